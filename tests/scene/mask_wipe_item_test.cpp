// The mask wipe's draw item: it draws exactly what the two pictures draw one after the other,
// in one pass where the pictures allow it and picture by picture where they do not. What it
// claims to cover lets a scene leave the background out outside the wipe's band.
#include "scene/mask_wipe_item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/display_group.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"

namespace {

// Pictures, rule channel and drawing target share this size by default, so an unmoved wipe covers
// the target exactly and each case states its departure from that.
constexpr int32_t kW = 48;
constexpr int32_t kH = 20;

// Takes the caller's generator, so successive calls give different but repeatable pictures.
// Without alpha the top byte is forced to 0xFF. The caller owns the result. Creation is checked
// with EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<TArgbImage> NoiseImage(std::mt19937& rng, int32_t w, int32_t h, bool alpha) {
  auto image = std::make_unique<TArgbImage>();
  EXPECT_TRUE(image->Create(w, h));
  for (int32_t i = 0; i < w * h; ++i) image->Pixels[i] = rng() | (alpha ? 0u : 0xFF000000u);
  image->SetAlphaChannel(alpha);
  return image;
}

// A half-way wipe: the rule image's ramp with noise, mask A the old picture's (type 2) and
// mask B the new one's (type 1), step 8.
struct Wipe {
  // Must stay ahead of the images: members are initialised in declaration order and both
  // NoiseImage calls draw from it. The fixed seed makes each Wipe start out identical.
  std::mt19937 rng{5};
  TAlphaChannel channel;
  TAlphaMask maskA;
  TAlphaMask maskB;
  std::unique_ptr<TArgbImage> oldImage = NoiseImage(rng, kW, kH, false);
  std::unique_ptr<TArgbImage> newImage = NoiseImage(rng, kW, kH, false);
  // The sprites are given raw pointers to the images and masks above. Being declared after them,
  // they are destroyed first.
  SprObjEx before;
  SprObjEx after;

  Wipe() {
    channel.Create(kW, kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        // Rows are stepped by the channel's pitch, not by kW. The sum is cut to a byte: column 24
        // gives 127 to 142, while column 47 gives 249 to 264, where values from 256 on wrap to 0
        // and up.
        channel.data[y * channel.pitch + x] = static_cast<uint8_t>(x * 255 / kW + rng() % 16);
      }
    }
    for (TAlphaMask* mask : {&maskA, &maskB}) {
      mask->channel = &channel;
      mask->type = mask == &maskA ? 2 : 1;
      mask->step = 8;
      // Built after type and step are set. The cases below that change step or opacity also build
      // the table again.
      mask->BuildTable(1100);
    }
    before.SetImage(oldImage.get());
    after.SetImage(newImage.get());
    before.SetMask(&maskA);
    after.SetMask(&maskB);
  }
};

// Copies the pixels so that two images compare by value. It reads Width * Height pixels in one
// run, which needs rows stored without gaps.
std::vector<uint32_t> Pixels(const TArgbImage& image) {
  return std::vector<uint32_t>(image.Pixels, image.Pixels + image.Width * image.Height);
}

// Each case draws the same start picture twice, once with the two sprites directly and once
// through the item, then compares the results. A case also fixes which path the item must take, so
// a wrong fall-back to two draws fails even when the pixels match.
TEST(MaskWipeItem, DrawsWhatThePicturesDrawOneAfterTheOther) {
  struct Case {
    const char* what;
    bool asOne;
    std::function<void(Wipe&)> change;
    // Gives the target an alpha channel, which is a property of the target and so cannot be set
    // through change.
    bool alphaTarget = false;
  };
  const Case cases[] = {
      {"opaque pictures on each other", true, [](Wipe&) {}},
      {"both moved and clipped", true,
       [](Wipe& w) {
         // Both pictures take the same position, so they still lie on each other. They lose 5
         // columns at the left edge and 3 rows at the bottom.
         w.before.SetPos(-5, 3);
         w.after.SetPos(-5, 3);
       }},
      {"translucent layer", true,
       [](Wipe& w) {
         w.before.SubBlend = 128;
         w.after.SubBlend = 128;
       }},
      {"different blend levels", true,
       [](Wipe& w) {
         // The levels may differ and one pass must still do, so it has to weigh each picture by
         // its own level.
         w.before.SetBlend(90);
         w.after.SetBlend(255);
       }},
      {"a one-row rule", true,
       [](Wipe& w) {
         // Just the stated height shrinks; the data stays as filled, and its first row has to
         // serve all 20 rows of the pictures.
         w.channel.Height = 1;
       }},
      {"pictures apart", false, [](Wipe& w) { w.after.SetPos(1, 0); }},
      {"a keyed picture", false,
       [](Wipe& w) {
         // The key is taken from one of the picture's own pixels, so at least that pixel is left
         // undrawn and the case cannot pass by matching nothing.
         w.before.SetFlags(w.before.GetFlags() | BlitColorKey);
         w.before.SetColorKey(w.oldImage->Pixels[3]);
       }},
      {"a picture with alpha", false,
       [](Wipe& w) {
         // The pixels keep their 0xFF alpha bytes. The image's flag alone is enough to rule out
         // the single pass.
         w.newImage->SetAlphaChannel(true);
         w.after.SetImage(w.newImage.get());
       }},
      {"a zoomed picture", false, [](Wipe& w) { w.after.SetDstSize(kW * 2, kH); }},
      {"a smaller picture", false, [](Wipe& w) { w.after.SetSrcRect(TRect{0, 0, kW - 3, kH}); }},
      {"an added picture", false, [](Wipe& w) { w.after.SetBlendMode(BlendAdd); }},
      {"a hidden picture", false, [](Wipe& w) { w.before.SetVisible(false); }},
      {"a picture at level 0", false, [](Wipe& w) { w.after.SubBlend = 0; }},
      {"without masks", false,
       [](Wipe& w) {
         w.before.SetMask(nullptr);
         w.after.SetMask(nullptr);
       }},
      {"a target with alpha", false, [](Wipe&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh wipe for each case, so no change carries over into the next.
    Wipe wipe;
    c.change(wipe);
    std::mt19937 rng(9);
    const std::unique_ptr<TArgbImage> start = NoiseImage(rng, kW, kH, c.alphaTarget);
    TArgbImage expected;
    ASSERT_TRUE(expected.Create(kW, kH));
    expected.SetAlphaChannel(c.alphaTarget);
    // Both targets must start from the same pixels, since masked and translucent draws keep part
    // of what lies below.
    std::copy(start->Pixels, start->Pixels + kW * kH, expected.Pixels);
    const int32_t blendBefore = wipe.before.GetBlend();
    // The reference result. The order matters: the new picture is blended over what the old one
    // left.
    wipe.before.Draw(expected);
    wipe.after.Draw(expected);
    TMaskWipeItem item;
    item.SetPictures(&wipe.before, &wipe.after);
    item.Draw(*start);
    EXPECT_EQ(item.DrewAsOne(), c.asOne);
    // Exact equality with no tolerance, so the single pass has to round just as two separate draws
    // do.
    EXPECT_EQ(Pixels(*start), Pixels(expected));
    // Drawing must leave the picture's own blend level as it was, for instance 90 in the case of
    // different levels.
    EXPECT_EQ(wipe.before.GetBlend(), blendBefore);
  }
}

TEST(MaskWipeItem, AnOffsetDrawAndASinglePictureDrawEachPicture) {
  Wipe wipe;
  std::mt19937 rng(3);
  const std::unique_ptr<TArgbImage> target = NoiseImage(rng, kW, kH, false);
  TArgbImage expected;
  ASSERT_TRUE(expected.Create(kW, kH));
  std::copy(target->Pixels, target->Pixels + kW * kH, expected.Pixels);
  wipe.before.DrawOffset(expected, 4, 2);
  wipe.after.DrawOffset(expected, 4, 2);
  TMaskWipeItem item;
  item.SetPictures(&wipe.before, &wipe.after);
  item.DrawOffset(*target, 4, 2);
  EXPECT_EQ(Pixels(*target), Pixels(expected));
  // The offset applies to that draw alone; the picture must not be left standing at (4, 2).
  EXPECT_EQ(wipe.before.GetPos(), (TPoint{0, 0}));

  // Goes on with the same two targets, equal up to here, so a mismatch above also shows below. The
  // item must accept a missing first picture and draw the other one by itself.
  wipe.after.Draw(expected);
  item.SetPictures(nullptr, &wipe.after);
  item.Draw(*target);
  EXPECT_FALSE(item.DrewAsOne());
  EXPECT_EQ(Pixels(*target), Pixels(expected));
  EXPECT_EQ(item.GetSize(), (TSize{kW, kH}));
}

// The scene's list: an opaque background, then the wipe, sometimes with a picture between them
// or on top. Whatever part of the background the item's cover lets the list leave out, the
// pixels are those of drawing every object in order.
struct Scene {
  // Seeded differently from Wipe, so the background's noise is not the noise of the wipe's
  // pictures and a wrongly omitted background shows up as differing pixels.
  std::mt19937 rng{11};
  std::unique_ptr<TArgbImage> backImage = NoiseImage(rng, kW, kH, false);
  std::unique_ptr<TArgbImage> otherImage = NoiseImage(rng, kW, kH, false);
  SprObjEx back;
  SprObjEx other;  // not in the lists unless a case adds it
  TMaskWipeItem item;
  // Declared after the objects it lists, so it is destroyed before them.
  TDisplayGroup group;
  std::unique_ptr<TArgbImage> drawn = NoiseImage(rng, kW, kH, false);

  // The item is given pointers to the wipe's sprites, so the Wipe has to outlive the Scene.
  explicit Scene(Wipe& wipe) {
    back.SetImage(backImage.get());
    other.SetImage(otherImage.get());
    item.SetPictures(&wipe.before, &wipe.after);
    // Layer 0 holds the background and layer 1 the wipe; layer 2 stays free for a case that puts a
    // picture on top.
    group.SetSizeAndLayers(kW, kH, 3);
    group.AddChildAt(0, &back);
    group.AddChildAt(1, &item);
  }
};

// Checks two things for each case: whether the item claims an opaque area at all, and that the
// group's drawing, which may rely on that claim, equals a plain draw of every object in turn.
TEST(MaskWipeItem, ABackgroundLeftOutUnderItsCoverChangesNoPixel) {
  struct Case {
    const char* what;
    bool claims;  // the item claims part of the target
    std::function<void(Wipe&, Scene&)> change;
  };
  // Raises step from the wipe's 8 to 256 on both masks and builds their tables again at the given
  // position.
  const auto hardEdged = [](Wipe& w, int32_t position) {
    for (TAlphaMask* mask : {&w.maskA, &w.maskB}) {
      mask->step = 256;
      mask->BuildTable(position);
    }
  };
  const auto at = [](Wipe& w, int32_t position) {
    for (TAlphaMask* mask : {&w.maskA, &w.maskB}) mask->BuildTable(position);
  };
  // The band on rows 6..8 only, right of column 20.
  const auto fewRows = [](Wipe& w) {
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        // Sets 120 in columns 21 to 47 of rows 6, 7 and 8, which is 81 values, and 0 elsewhere.
        // The masks' tables stay as they were built.
        w.channel.data[y * w.channel.pitch + x] = y >= 6 && y < 9 && x > 20 ? 120 : 0;
      }
    }
  };
  const Case cases[] = {
      {"a soft band across the middle", true, [](Wipe&, Scene&) {}},
      {"the band at the left edge", true, [&](Wipe& w, Scene&) { at(w, 330); }},
      {"the band at the right edge", true, [&](Wipe& w, Scene&) { at(w, 2100); }},
      {"before the start", true, [&](Wipe& w, Scene&) { at(w, 0); }},
      {"hard edges", true, [&](Wipe& w, Scene&) { hardEdged(w, 3 * 256); }},
      {"hard edges, a one-row rule tiled", true,
       [&](Wipe& w, Scene&) {
         // Seven columns go into 48 six times with 6 left over, so the last repeat is cut short.
         // The pitch is unchanged.
         w.channel.Width = 7;
         w.channel.Height = 1;
         hardEdged(w, 80 * 256);
       }},
      {"a rule image tiled across", false, [](Wipe& w, Scene&) { w.channel.Width = 20; }},
      {"a shorter rule image", true, [](Wipe& w, Scene&) { w.channel.Height = 6; }},
      {"a band on a few rows", true, [&](Wipe& w, Scene&) { fewRows(w); }},
      {"a band on a few rows, a background on those rows only", true,
       [&](Wipe& w, Scene& s) {
         fewRows(w);
         // Four rows placed at row 5 cover rows 5 to 8, so the background holds the band's rows 6
         // to 8 and little else.
         s.back.SetSrcRect(TRect{0, 0, kW, 4});
         s.back.SetPos(0, 5);
       }},
      {"pictures moved and clipped", true,
       [](Wipe& w, Scene&) {
         w.before.SetPos(-9, 4);
         w.after.SetPos(-9, 4);
       }},
      {"a clipped target", true,
       [](Wipe&, Scene& s) { s.drawn->SetClip(TRect{5, 2, 40, 15}); }},
      {"translucent layer", false,
       [](Wipe& w, Scene&) {
         // The background shows through a translucent layer, so nothing may be claimed, although
         // the test above requires such a pair to be drawn in one pass. The two questions are
         // separate.
         w.before.SubBlend = 200;
         w.after.SubBlend = 200;
       }},
      {"the new picture below full opacity", false,
       [](Wipe& w, Scene&) { w.after.SetBlend(254); }},
      {"a mask below full opacity", false,
       [](Wipe& w, Scene&) {
         for (TAlphaMask* mask : {&w.maskA, &w.maskB}) {
           mask->opacity = 180;
           mask->BuildTable(1100);
         }
       }},
      {"pictures apart", false, [](Wipe& w, Scene&) { w.after.SetPos(1, 0); }},
      {"the group moved", false, [](Wipe&, Scene& s) { s.group.SetPos(2, -1); }},
      // The background itself.
      {"a background whose alpha bytes vary", true,
       [](Wipe&, Scene& s) {
         // The image stays marked as having no alpha channel; just its top bytes become arbitrary,
         // and they must not change which pixels count as covered.
         for (int32_t i = 0; i < kW * kH; ++i) s.backImage->Pixels[i] = s.rng();
       }},
      {"a background moved, larger than the target", true,
       [](Wipe&, Scene& s) {
         // At 57 by 25 and placed at (-6, -4) it reaches column 50 and row 20, so it still covers
         // the whole target. The assignment frees the old image, so the sprite must get the new
         // one before anything is drawn.
         s.backImage = NoiseImage(s.rng, kW + 9, kH + 5, false);
         s.back.SetImage(s.backImage.get());
         s.back.SetPos(-6, -4);
       }},
      {"a background from inside its image", true,
       [](Wipe&, Scene& s) {
         s.backImage = NoiseImage(s.rng, kW + 9, kH + 5, false);
         s.back.SetImage(s.backImage.get());
         // The source starts at (7, 3) but lands at (0, 0), so a partial draw of the background
         // has to shift its source area by the same amount.
         s.back.SetSrcRect(TRect{7, 3, 7 + kW, 3 + kH});
       }},
      {"a background on the clipped rows only", true,
       [](Wipe&, Scene& s) {
         s.drawn->SetClip(TRect{5, 2, 40, 15});
         // Thirteen rows from row 2 are rows 2 to 14, exactly those inside the clip.
         s.back.SetSrcRect(TRect{0, 0, kW, 13});
         s.back.SetPos(0, 2);
       }},
      {"a background short of the band's rows", true,
       [](Wipe&, Scene& s) { s.back.SetPos(0, 3); }},
      {"a background short of the band's columns", true,
       [](Wipe&, Scene& s) { s.back.SetSrcRect(TRect{0, 0, kW - 1, kH}); }},
      {"a keyed background", true,
       [](Wipe&, Scene& s) {
         // Keyed pixels let the target's old noise through. The item still makes its claim,
         // because the claim concerns the wipe and not what lies under it.
         s.back.SetFlags(s.back.GetFlags() | BlitColorKey);
         s.back.SetColorKey(s.backImage->Pixels[5]);
       }},
      {"a translucent background", true, [](Wipe&, Scene& s) { s.back.SubBlend = 100; }},
      {"a picture between the background and the wipe", true,
       [](Wipe&, Scene& s) {
         s.other.SetSrcRect(TRect{0, 0, 12, 6});
         s.other.SetPos(20, 7);
         // Added to layer 0 after the background, so it is drawn over it and under the wipe. It
         // covers columns 20 to 31 and rows 7 to 12.
         s.group.AddChildAt(0, &s.other);
       }},
      {"a picture on the band", true,
       [](Wipe&, Scene& s) {
         s.other.SetSrcRect(TRect{0, 0, 12, 6});
         s.other.SetPos(20, 7);
         s.group.AddChildAt(2, &s.other);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wipe wipe;
    Scene scene(wipe);
    c.change(wipe, scene);
    TArgbImage& drawn = *scene.drawn;
    TArgbImage expected;
    ASSERT_TRUE(expected.Create(kW, kH));
    std::copy(drawn.Pixels, drawn.Pixels + kW * kH, expected.Pixels);
    // Clip and flags are copied along with the pixels, since some cases set a clip on the target
    // and the reference must be cut the same way.
    expected.Clip = drawn.Clip;
    expected.Flags = drawn.Flags;
    const TDisplayGroup& group = scene.group;
    // Asked before drawing and with the group's position, which is how the moved group comes to
    // claim nothing.
    const TDisplayObject::TDrawCover cover = scene.item.GetDrawCover(drawn, group.X, group.Y);
    EXPECT_TRUE(cover.PixelsOnly);
    // Tests just whether something is claimed. Whether the claimed area is too large is left to
    // the pixel comparison below.
    EXPECT_EQ(!IsRectEmpty(cover.Opaque), c.claims);
    scene.group.Draw(drawn);
    for (const TDisplayGroup::TLayer& list : group.Layers) {
      for (TDisplayObject* object : list) {
        const bool isItem = object == &scene.item;
        // In the reference the item is replaced by its two pictures, old before new; any other
        // object fills the first place and leaves the second null.
        TDisplayObject* const drawnInTurn[] = {isItem ? &wipe.before : object,
                                               isItem ? &wipe.after : nullptr};
        for (TDisplayObject* child : drawnInTurn) {
          if (child == nullptr) continue;
          if (group.X != 0 || group.Y != 0) {
            child->DrawOffset(expected, group.X, group.Y);
          } else {
            child->Draw(expected);
          }
        }
      }
    }
    EXPECT_EQ(Pixels(drawn), Pixels(expected));
    // A group that narrows the clip to leave out part of the background has to put it back.
    EXPECT_EQ(drawn.Clip, expected.Clip);
  }
}

}  // namespace
