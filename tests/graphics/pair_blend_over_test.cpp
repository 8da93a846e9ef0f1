// An add or multiply fade drawn over the opaque picture under it in a draw list (the pass reads
// that picture's pixels instead of the target's, and the picture is left out there) gives the
// pixels of drawing every object in order, each fade picture on its own; and it is taken only
// where the picture under it is a plain opaque copy that holds the pictures' overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/display_group.h"
#include "graphics/kernels.h"
#include "graphics/pair_blend.h"
#include "graphics/screen.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::Pixels;

constexpr int32_t kW = 40;
constexpr int32_t kH = 18;

// Opaque noise, with some pixels black and some white; with alpha, the alpha bytes vary too.
std::unique_ptr<TArgbImage> Noise(std::mt19937& rng, int32_t w, int32_t h, bool alpha = false) {
  Pixels px(static_cast<size_t>(w * h));
  for (uint32_t& p : px) {
    const uint32_t r = rng();
    p = r % 9 == 0 ? 0xFF000000u : r % 9 == 1 ? 0xFFFFFFFFu : r | 0xFF000000u;
    if (alpha) p = (p & 0xFFFFFFu) | (rng() << 24);
  }
  return kernels_test::MakeImage(w, h, px);
}

// The list: a background, then the fade of a and b; other pictures only where a case puts them.
struct List {
  std::mt19937 rng{1818};
  std::unique_ptr<TArgbImage> backImage = Noise(rng, kW, kH);
  std::unique_ptr<TArgbImage> aImage = Noise(rng, kW, kH);
  std::unique_ptr<TArgbImage> bImage = Noise(rng, kW, kH);
  std::unique_ptr<TArgbImage> otherImage = Noise(rng, kW, kH);
  SprObjEx back;
  SprObjEx a;
  SprObjEx b;
  SprObjEx other;
  SprObjEx other2;
  BlendObjEx fade;
  TDisplayGroup group;
  std::unique_ptr<TArgbImage> drawn = Noise(rng, kW, kH);
  bool backIsTarget = false;  // the background draws from the image it is drawn into

  explicit List(int32_t mode) {
    back.SetImage(backImage.get());
    a.SetImage(aImage.get());
    b.SetImage(bImage.get());
    other.SetImage(otherImage.get());
    other2.SetImage(otherImage.get());
    fade.SetObjects(&a, &b, mode);
    fade.SetFadeLevel(100);
    group.SetSizeAndLayers(kW, kH, 3);
    group.AddChildAt(0, &back);
    group.AddChildAt(1, &fade);
  }
  void Resize(SprObjEx& sprite, std::unique_ptr<TArgbImage>& image, int32_t w, int32_t h) {
    image = Noise(rng, w, h);
    sprite.SetImage(image.get());
  }
};

TEST(PairBlendOver, TheFadeOverThePictureUnderItGivesThePixelsOfDrawingEachObjectInTurn) {
  struct Case {
    const char* what;
    bool over;  // the fade is drawn over the picture under it
    std::function<void(List&)> change;
  };
  const Case cases[] = {
      {"all of the target's size", true, [](List&) {}},
      {"pictures smaller and moved", true,
       [](List& l) {
         l.Resize(l.a, l.aImage, 22, 11);
         l.a.SetPos(3, 2);
         l.Resize(l.b, l.bImage, 25, 12);
         l.b.SetPos(9, 5);
       }},
      {"pictures partly off the target", true,
       [](List& l) {
         l.a.SetPos(-7, 3);
         l.b.SetPos(5, -4);
       }},
      {"the layer at part opacity", true, [](List& l) { l.fade.SetSubBlend(128); }},
      {"fade levels near the ends", true, [](List& l) { l.fade.SetFadeLevel(1); }},
      {"a background moved, larger than the target", true,
       [](List& l) {
         l.Resize(l.back, l.backImage, kW + 9, kH + 5);
         l.back.SetPos(-6, -4);
       }},
      {"a background from inside its image", true,
       [](List& l) {
         l.Resize(l.back, l.backImage, kW + 9, kH + 5);
         l.back.SetSrcRect(TRect{7, 3, 7 + kW, 3 + kH});
       }},
      {"a background holding just the overlap", true,
       [](List& l) {
         l.a.SetPos(4, 3);
         l.b.SetPos(-2, 1);
         l.back.SetSrcRect(TRect{1, 2, 1 + kW - 6, 2 + kH - 3});
         l.back.SetPos(4, 3);
       }},
      {"a background whose alpha bytes vary", true,
       [](List& l) {
         l.backImage = Noise(l.rng, kW, kH, true);
         l.back.SetImage(l.backImage.get());
       }},
      {"the background is the first picture's image", true,
       [](List& l) { l.back.SetImage(l.aImage.get()); }},
      {"a clipped target", true, [](List& l) { l.drawn->SetClip(TRect{5, 2, 33, 15}); }},
      {"a clipped target, the background on the clipped rows only", true,
       [](List& l) {
         l.drawn->SetClip(TRect{5, 2, 33, 15});
         l.back.SetSrcRect(TRect{0, 0, kW, 13});
         l.back.SetPos(0, 2);
       }},
      {"an opaque picture between them that hides the background", true,
       [](List& l) { l.group.AddChildAt(0, &l.other); }},
      {"an opaque picture over part of the fade", true,
       [](List& l) {
         l.other.SetSrcRect(TRect{0, 0, 12, 6});
         l.other.SetPos(20, 7);
         l.group.AddChildAt(2, &l.other);
       }},
      {"pictures smaller, an opaque picture over part of them", true,
       [](List& l) {
         l.Resize(l.a, l.aImage, 22, 11);
         l.a.SetPos(3, 2);
         l.Resize(l.b, l.bImage, 25, 12);
         l.b.SetPos(9, 5);
         l.other.SetSrcRect(TRect{0, 0, 12, 6});
         l.other.SetPos(20, 7);
         l.group.AddChildAt(2, &l.other);
       }},
      {"opaque pictures over the fade's left and right", true,
       [](List& l) {
         l.other.SetSrcRect(TRect{0, 0, 10, kH});
         l.other2.SetSrcRect(TRect{0, 0, 8, kH});
         l.other2.SetPos(kW - 8, 0);
         l.group.AddChildAt(2, &l.other);
         l.group.AddChildAt(2, &l.other2);
       }},
      // Not taken.
      {"a background short of the overlap", false, [](List& l) { l.back.SetPos(2, 0); }},
      {"a background short of the overlap's rows", false,
       [](List& l) { l.back.SetSrcRect(TRect{0, 0, kW, kH - 1}); }},
      {"a small picture between them", false,
       [](List& l) {
         l.other.SetSrcRect(TRect{0, 0, 12, 6});
         l.other.SetPos(20, 7);
         l.group.AddChildAt(0, &l.other);
       }},
      {"a keyed background", false,
       [](List& l) {
         l.back.SetFlags(l.back.GetFlags() | BlitColorKey);
         l.back.SetColorKey(l.backImage->Pixels[5]);
       }},
      {"a background with source alpha", false,
       [](List& l) { l.back.SetFlags(l.back.GetFlags() | BlitSourceAlpha); }},
      {"a translucent background", false, [](List& l) { l.back.SubBlend = 100; }},
      {"a background below full blend", false, [](List& l) { l.back.SetBlend(200); }},
      {"a tinted background", false,
       [](List& l) {
         l.back.SetFlags(l.back.GetFlags() | ViewModulate);
         l.back.SetModulateColor(0xFF80C040u);
       }},
      {"a scaled background", false, [](List& l) { l.back.SetDstSize(kW + 4, kH); }},
      {"an invisible background", false, [](List& l) { l.back.SetVisible(false); }},
      {"a background drawn from the target", false, [](List& l) { l.backIsTarget = true; }},
      {"a picture over all of the fade", false, [](List& l) { l.group.AddChildAt(2, &l.other); }},
      {"the group moved", false, [](List& l) { l.group.SetPos(2, -1); }},
      {"fade at its start", false, [](List& l) { l.fade.SetFadeLevel(0); }},
      {"pictures apart", false,
       [](List& l) {
         l.Resize(l.a, l.aImage, 10, kH);
         l.Resize(l.b, l.bImage, 10, kH);
         l.b.SetPos(20, 0);
       }},
  };
  struct Path {
    const char* name;
    bool simd;
    TSimdRowSet rows;
  };
  std::vector<Path> paths{{"plain", false, TSimdRowSet::Avx2}};
  for (TSimdRowSet set : kernels_test::RowSets()) paths.push_back({"simd", true, set});
  for (const int32_t mode : {static_cast<int32_t>(BlendAdd), static_cast<int32_t>(BlendMultiply)}) {
    for (const Path& path : paths) {
      kernels_test::PathScope scope(path.simd);
      kernels_test::RowLimit limit(path.rows);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (mode == BlendAdd ? " add " : " multiply ") +
                     path.name + " " + SimdRowSetName(path.rows));
        List list(mode);
        c.change(list);
        TArgbImage& drawn = *list.drawn;
        TArgbImage expected;
        ASSERT_TRUE(expected.Create(kW, kH));
        std::copy(drawn.Pixels, drawn.Pixels + kW * kH, expected.Pixels);
        expected.Clip = drawn.Clip;
        expected.Flags = drawn.Flags;
        const TDisplayGroup& group = list.group;
        // Every object in order, the fade's pictures one at a time.
        UsePairBlend(false);
        if (list.backIsTarget) list.back.SetImage(&expected);
        for (const TDisplayGroup::TLayer& layer : group.Layers) {
          for (TDisplayObject* object : layer) {
            if (group.X != 0 || group.Y != 0) {
              object->DrawOffset(expected, group.X, group.Y);
            } else {
              object->Draw(expected);
            }
          }
        }
        UsePairBlend(true);
        if (list.backIsTarget) list.back.SetImage(&drawn);
        const uint64_t overBefore = PairBlendOverDraws();
        list.group.Draw(drawn);
        EXPECT_EQ(PairBlendOverDraws() - overBefore, c.over && path.simd ? 1u : 0u);
        EXPECT_EQ(Pixels(drawn.Pixels, drawn.Pixels + kW * kH),
                  Pixels(expected.Pixels, expected.Pixels + kW * kH));
        EXPECT_EQ(drawn.Clip, expected.Clip);
        EXPECT_EQ(drawn.Flags, expected.Flags);
      }
    }
  }
}

// The screen's partial redraw: each dirty rectangle redrawn on its own draws the fade over the
// picture under it through that rectangle, with the pixels of drawing everything in order there
// and nothing drawn outside.
TEST(PairBlendOver, EachDirtyRectangleRedrawnOnItsOwnGivesThePixelsOfDrawingEachObjectInTurn) {
  for (const int32_t mode : {static_cast<int32_t>(BlendAdd), static_cast<int32_t>(BlendMultiply)}) {
    SCOPED_TRACE(mode);
    List list(mode);
    list.Resize(list.a, list.aImage, 30, 14);
    list.a.SetPos(2, 1);
    list.b.SetPos(6, 3);
    TScreen screen;
    ASSERT_TRUE(screen.SetSizeAndLayers(kW, kH, 3));
    std::copy(list.drawn->Pixels, list.drawn->Pixels + kW * kH, screen.Pixels);
    screen.AddChildAt(0, &list.back);
    screen.AddChildAt(1, &list.fade);
    // Every object in order onto a copy of the screen, the fade's pictures one at a time.
    TArgbImage all;
    ASSERT_TRUE(all.Create(kW, kH));
    std::copy(screen.Pixels, screen.Pixels + kW * kH, all.Pixels);
    UsePairBlend(false);
    for (TDisplayObject* object : {static_cast<TDisplayObject*>(&list.back),
                                   static_cast<TDisplayObject*>(&list.fade)}) {
      object->Draw(all);
    }
    UsePairBlend(true);
    // The first two meet the pictures' overlap; the third lies right of a, partly off the
    // screen, where b is drawn alone over the background.
    const TRect dirty[] = {{1, 1, 9, 5}, {20, 8, 31, 12}, {35, 14, 45, 20}};
    Pixels want(screen.Pixels, screen.Pixels + kW * kH);
    for (const TRect& r : dirty) {
      screen.InvalidateRect(r);
      for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, kH); ++y) {
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, kW); ++x) {
          want[static_cast<size_t>(y * kW + x)] = all.Pixels[y * kW + x];
        }
      }
    }
    const uint64_t overBefore = PairBlendOverDraws();
    screen.Flush();
    EXPECT_EQ(PairBlendOverDraws() - overBefore, 2u);
    EXPECT_EQ(Pixels(screen.Pixels, screen.Pixels + kW * kH), want);
    screen.ClearLayers();
  }
}

}  // namespace
