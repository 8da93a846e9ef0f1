// The one-pass draw of two add or multiply sprites against drawing each on its own: the same
// pixels over positions, source rectangles, clips and opacities, on every row set, and nothing
// drawn for the draws it leaves to the caller.
#include "graphics/pair_blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::Pixels;
using kernels_test::RowLimit;
using kernels_test::RowSets;

// Checks that drawing two blended sprites in one pass gives the same pixels as drawing them one
// after the other. Cases() lists pairs of sprite setups with their levels, and Prepare turns each
// setup into a live sprite. For each blend mode, case and row set, the main test starts two
// targets from the same random pixels, passes one to DrawPairBlended and draws on the other with
// two DrawBlended calls. Where the pair draw is expected to decline, its target must stay as it
// was. A last test turns the pair draw off and on again.
constexpr int32_t kW = 24;
constexpr int32_t kH = 16;

// The defaults describe an untinted, unscaled picture of the target's size at the origin with full
// opacity, so a case changes only what it is about.
struct ViewSetup {
  int32_t w = kW;
  int32_t h = kH;
  int32_t x = 0;
  int32_t y = 0;
  TRect src{};  // empty: the whole image
  int32_t subBlend = 255;
  int32_t blend = 255;
  uint32_t extraFlags = 0;
  bool scaled = false;
  bool visible = true;
  bool tinted = false;
};

// By default the levels 128 and 127 add up to 255, as in a fade between two pictures. The pair
// draw must return the value of fused, which also decides whether the pixels are compared with the
// two separate draws or with the untouched target.
struct Case {
  const char* name = "";
  ViewSetup a;
  ViewSetup b;
  int32_t la = 128;
  int32_t lb = 127;
  TRect clip{};  // empty: none
  bool targetAlpha = false;
  // Sprite a is passed as both pictures, each time with its own level, and the setup of b has no
  // effect on the result.
  bool sameObject = false;
  bool aFromTarget = false;
  bool otherModeB = false;
  bool fused = true;
};

ViewSetup At(int32_t w, int32_t h, int32_t x, int32_t y) {
  ViewSetup v;
  v.w = w;
  v.h = h;
  v.x = x;
  v.y = y;
  return v;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Each case starts from a fresh default Case, so no change leaks into the next one.
  auto add = [&](const char* name, auto&& change) {
    Case c;
    c.name = name;
    change(c);
    cases.push_back(c);
  };
  add("the same rectangle", [](Case&) {});
  add("b moved right and down, partly off the target", [](Case& c) { c.b = At(kW, kH, 5, 3); });
  // a covers columns 0 to 19 and rows 0 to 13 of the target once cut, b covers columns 2 to 21 and
  // rows 1 to 12, so they overlap in columns 2 to 19 and rows 1 to 12.
  add("a at a negative position", [](Case& c) {
    c.a = At(kW, kH, -4, -2);
    c.b = At(20, 12, 2, 1);
  });
  // b covers columns 7 to 16 and rows 5 to 10, which leaves parts of a alone on all four sides of
  // the overlap.
  add("a small b inside a", [](Case& c) { c.b = At(10, 6, 7, 5); });
  add("a small a inside b", [](Case& c) { c.a = At(9, 7, 3, 8); });
  // The rectangles give a 17 by 12 pixels and b 11 by 7. Placed at (6, 4), b ends at column 16,
  // the last column of a.
  add("source sub-rectangles", [](Case& c) {
    c.a.src = TRect{3, 2, 20, 14};
    c.b.src = TRect{1, 1, 12, 9};
    c.b.x = 6;
    c.b.y = 4;
  });
  // The clip cuts both pictures: column 2 shows a alone, and the overlap runs from column 3 to 18
  // and from row 3 to 12.
  add("the target's clip", [](Case& c) {
    c.b = At(kW, kH, 3, -1);
    c.clip = TRect{2, 3, 19, 13};
  });
  // 254 and 1 are still drawn in one pass, while the cases below show that 255 or 0 for a is not.
  add("levels at the ends of the range", [](Case& c) {
    c.la = 254;
    c.lb = 1;
  });
  add("SubBlend and Blend below full", [](Case& c) {
    c.la = 100;
    c.lb = 155;
    c.a.subBlend = 200;
    c.a.blend = 180;
    c.b.subBlend = 90;
  });
  add("one object drawn twice", [](Case& c) { c.sameObject = true; });
  // Draws left to the caller.
  auto notFused = [&](const char* name, auto&& change) {
    // The change runs first and fused is cleared after it, so the case is always expected to be
    // declined.
    add(name, [&](Case& c) {
      change(c);
      c.fused = false;
    });
  };
  notFused("a at level 0", [](Case& c) {
    c.la = 0;
    c.lb = 255;
  });
  // 1 scaled by 200/255 is about 0.78, which is less than one level.
  notFused("a's level and SubBlend below one step", [](Case& c) {
    c.la = 1;
    c.a.subBlend = 200;
  });
  notFused("b's Blend 0", [](Case& c) { c.b.blend = 0; });
  notFused("a at full opacity", [](Case& c) { c.la = 255; });
  // a ends before column 10 and b starts at column 12, so there is no overlap to draw in one pass.
  notFused("rectangles apart", [](Case& c) {
    c.a = At(10, kH, 0, 0);
    c.b = At(10, kH, 12, 0);
  });
  // b starts at x = 24, the first column past the right edge.
  notFused("b outside the target", [](Case& c) { c.b = At(kW, kH, kW, 0); });
  notFused("keyed b", [](Case& c) { c.b.extraFlags = BlitColorKey; });
  notFused("a with source alpha", [](Case& c) { c.a.extraFlags = BlitSourceAlpha; });
  notFused("scaled b", [](Case& c) { c.b.scaled = true; });
  notFused("tinted a", [](Case& c) { c.a.tinted = true; });
  notFused("invisible b", [](Case& c) { c.b.visible = false; });
  notFused("a target with alpha", [](Case& c) { c.targetAlpha = true; });
  notFused("a drawn from the target", [](Case& c) { c.aFromTarget = true; });
  notFused("b in another mode", [](Case& c) { c.otherModeB = true; });
  return cases;
}

void Prepare(SprObjEx& sprite, const ViewSetup& v, TArgbImage* image, uint32_t mode) {
  sprite.SetImage(image);
  if (!IsRectEmpty(v.src)) sprite.SetSrcRect(v.src);
  if (v.scaled) sprite.SetZoom(2.0f, 1.0f);
  sprite.SetFlags(sprite.GetFlags() | mode | v.extraFlags | (v.tinted ? ViewModulate : 0u));
  if (v.tinted) sprite.SetModulateRGB(200, 100, 50);
  // The key is set for every sprite but counts only with BlitColorKey. Taking it from the image's
  // first pixel makes sure that at least one pixel matches.
  sprite.SetColorKey(image->Pixels[0]);
  sprite.SetPos(v.x, v.y);
  sprite.SubBlend = v.subBlend;
  sprite.SetBlend(v.blend);
  sprite.SetVisible(v.visible);
}

TEST(PairBlend, GivesThePixelsOfDrawingEachPictureInTurn) {
  // The fixed seed makes each run draw the same pictures, so a failure can be repeated.
  std::mt19937 rng(181);
  for (uint32_t mode : {BlendAdd, BlendMultiply}) {
    for (const Case& c : Cases()) {
      for (TSimdRowSet set : RowSets()) {
        SCOPED_TRACE(std::string(mode == BlendAdd ? "add " : "multiply ") + c.name + " " +
                     SimdRowSetName(set));
        RowLimit limit(set);
        auto imageA = kernels_test::MakeImage(
            c.a.w, c.a.h, kernels_test::RandomPixels(rng, static_cast<size_t>(c.a.w * c.a.h)));
        auto imageB = kernels_test::MakeImage(
            c.b.w, c.b.h, kernels_test::RandomPixels(rng, static_cast<size_t>(c.b.w * c.b.h)));
        const Pixels start = kernels_test::RandomPixels(rng, kW * kH);
        auto fused = kernels_test::MakeImage(kW, kH, start, c.targetAlpha);
        auto inTurn = kernels_test::MakeImage(kW, kH, start, c.targetAlpha);
        if (!IsRectEmpty(c.clip)) {
          fused->SetClip(c.clip);
          inTurn->SetClip(c.clip);
        }
        const uint32_t modeB = c.otherModeB ? BlendNormal : mode;
        // Drawn once into each target, with a taken from that target where the case says.
        auto draw = [&](TArgbImage& target, bool pair) {
          // The sprites are built anew for each call, so the second draw cannot inherit state from
          // the first.
          SprObjEx a, b;
          Prepare(a, c.a, c.aFromTarget ? &target : imageA.get(), mode);
          Prepare(b, c.b, imageB.get(), modeB);
          SprObjEx& second = c.sameObject ? a : b;
          const int32_t blendA = a.GetBlend();
          const int32_t blendB = second.GetBlend();
          if (pair) {
            const bool drawn = DrawPairBlended(target, a, c.la, second, c.lb);
            // The pair draw must leave each sprite's own Blend as it found it, whether it draws or
            // declines.
            EXPECT_EQ(a.GetBlend(), blendA);
            EXPECT_EQ(second.GetBlend(), blendB);
            return drawn;
          }
          a.DrawBlended(target, c.la);
          second.DrawBlended(target, c.lb);
          return false;
        };
        const Pixels untouched = kernels_test::Read(*fused);
        EXPECT_EQ(draw(*fused, true), c.fused);
        if (!c.fused) {
          // A caller that gets false draws the two sprites itself, so a partly drawn target would
          // be blended twice.
          EXPECT_EQ(kernels_test::Read(*fused), untouched);
          continue;
        }
        draw(*inTurn, false);
        EXPECT_EQ(kernels_test::Read(*fused), kernels_test::Read(*inTurn));
        // Without this check, two draws that both did nothing would pass as equal.
        EXPECT_NE(kernels_test::Read(*fused), untouched);
      }
    }
  }
}

TEST(PairBlend, OffDrawsNothing) {
  auto image = kernels_test::FilledImage(4, 4, 0xFF808080u);
  auto target = kernels_test::FilledImage(4, 4, 0xFF101010u);
  SprObjEx a, b;
  Prepare(a, At(4, 4, 0, 0), image.get(), BlendAdd);
  Prepare(b, At(4, 4, 0, 0), image.get(), BlendAdd);
  // The switch outlives this call and affects later draws, so it is turned on again below. The
  // check between is an EXPECT, which continues after a failure and so still reaches that line.
  UsePairBlend(false);
  EXPECT_FALSE(DrawPairBlended(*target, a, 100, b, 155));
  UsePairBlend(true);
  EXPECT_EQ(*target->PixelAddress(1, 1), 0xFF101010u);
  EXPECT_TRUE(DrawPairBlended(*target, a, 100, b, 155));
  // The expected value applies the two levels one after the other, a's 100 first and then b's 155
  // on that result.
  EXPECT_EQ(*target->PixelAddress(1, 1), PixelAdd(PixelAdd(0xFF101010u, 0xFF808080u, 100),
                                                  0xFF808080u, 155));
}

}  // namespace
