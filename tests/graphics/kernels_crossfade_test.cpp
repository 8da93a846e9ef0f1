// The cross-fade of two views and the area-averaging resampler.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"
#include "graphics/kernels_vector_ops.h"

namespace {

using kernels_test::PathScope;

// An image holding the given pixels.
std::unique_ptr<TArgbImage> Image(int32_t w, int32_t h, const std::vector<uint32_t>& px,
                                  bool alpha = false) {
  return kernels_test::MakeImage(w, h, px, alpha);
}

struct FadeCase {
  const char* what;
  bool simd;
  bool destinationAlpha;
  uint32_t d;
  uint32_t a;
  uint32_t flagA;
  uint32_t b;
  uint32_t flagB;
  uint32_t opacity;
  uint32_t level;
  uint32_t want;
};

constexpr uint32_t kKey = 0x00ABCDEF;

TEST(CrossFadeBlit, PerPixelRules) {
  const FadeCase cases[] = {
      {"opaque views, plain lerp", false, false, 0xFF000000, 0xFFFF0000, 0, 0xFF0000FF, 0, 255,
       128, 0xFF7F0080},
      {"opaque views, simd lerp256 with 129", true, false, 0xFF000000, 0xFFFF0000, 0, 0xFF0000FF,
       0, 255, 128, 0xFF7E0080},
      {"level 0 shows a", false, true, 0x00000000, 0x80FF0000, 0, 0xFF0000FF, 0, 255, 0,
       0xFFFF0000},
      {"opacity 0 draws nothing", false, false, 0xFF123456, 0xFFFF0000, 0, 0xFF0000FF, 0, 0, 128,
       0xFF123456},
      {"a invisible: colour b at aB g t / 65025", false, false, 0xFF000000, 0x00FFFFFF,
       BlitSourceAlpha, 0xC80000FF, 0, 255, 100, 0xFF000064},
      {"both invisible", false, false, 0xFF123456, 0x00FFFFFF, BlitSourceAlpha, 0x00FFFFFF,
       BlitSourceAlpha, 255, 100, 0xFF123456},
      {"a keyed under source alpha counts as invisible", false, false, 0xFF000000, kKey,
       BlitSourceAlpha | BlitColorKey, 0xFF0000FF, 0, 255, 100, 0xFF000064},
      // L = 127 * 100, R = 128 * 200: N = 171, K = 200 * 38300 / 65025 = 117.
      {"weighted mix below full opacity", false, false, 0xFF808080, 0x64FF0000, BlitSourceAlpha,
       0xC80000FF, BlitSourceAlpha, 200, 128, 0xFF6B4593},
      {"weighted mix onto alpha, K = 150", false, true, 0x80FFFFFF, 0x64FF0000, BlitSourceAlpha,
       0xC80000FF, BlitSourceAlpha, 255, 128, 0xCA663499},
      // Each source over d by its own alpha, then mixed: the specialised rows at opacity 255.
      {"two sources over an opaque destination", false, false, 0xFF808080, 0x64FF0000,
       BlitSourceAlpha, 0xC80000FF, BlitSourceAlpha, 255, 128, 0xFF663498},
      {"the same with lerp256 steps", true, false, 0xFF808080, 0x64FF0000, BlitSourceAlpha,
       0xC80000FF, BlitSourceAlpha, 255, 128, 0xFF653499},
      // Without source alpha a keyed pixel shows the destination.
      {"keyed a without source alpha", false, false, 0xFF102030, kKey, BlitColorKey, 0xFF0000FF,
       0, 255, 100, 0xFF091381},
      {"keyed a, simd gives the plain result", true, false, 0xFF102030, kKey, BlitColorKey,
       0xFF0000FF, 0, 255, 100, 0xFF091381},
      {"onto alpha, sources taken as opaque", false, true, 0x40102030, 0x00FF0000, 0, 0x000000FF,
       0, 128, 64, 0x9F610326},
  };
  for (const FadeCase& c : cases) {
    auto target = Image(1, 1, {c.d}, c.destinationAlpha);
    auto a = Image(2, 1, {0, c.a});
    auto b = Image(1, 2, {0, c.b});
    PathScope path(c.simd);
    TBlitParams va;
    va.Image = a.get();
    va.Flag = c.flagA;
    va.ColorKey = kKey;
    TBlitParams vb;
    vb.Image = b.get();
    vb.Flag = c.flagB;
    vb.ColorKey = kKey;
    CrossFadeBlit(target.get(), 0, 0, va, 1, 0, vb, 0, 1, 1, 1, c.opacity, c.level);
    EXPECT_EQ(target->GetPixel(0, 0), c.want) << c.what;
  }
}

TEST(CrossFadeBlit, DrawsOnlyItsArea) {
  for (bool simd : {false, true}) {
    auto target = Image(5, 4, std::vector<uint32_t>(20, 0xFF000000));
    auto a = Image(3, 3, std::vector<uint32_t>(9, 0xFFFFFFFF));
    auto b = Image(3, 3, std::vector<uint32_t>(9, 0x80FFFFFF));
    PathScope path(simd);
    for (uint32_t flags : {0u, BlitSourceAlpha}) {
      TBlitParams va;
      va.Image = a.get();
      va.Flag = flags;
      TBlitParams vb = va;
      vb.Image = b.get();
      for (uint32_t opacity : {128u, 255u}) {
        CrossFadeBlit(target.get(), 1, 2, va, 0, 1, vb, 1, 0, 3, 2, opacity, 200);
        for (int32_t y = 0; y < 4; ++y) {
          for (int32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2;
            EXPECT_EQ(target->GetPixel(x, y) != 0xFF000000u, inside) << x << "," << y;
          }
        }
      }
    }
  }
}

// Sprite-like rows: runs of transparent, opaque and mixed-alpha pixels, some equal to the key.
kernels_test::Pixels SpriteRows(std::mt19937& rng, size_t n) {
  kernels_test::Pixels px(n);
  size_t i = 0;
  while (i < n) {
    const uint32_t kind = rng() % 3;
    const size_t run = 1 + rng() % 40;
    for (size_t j = 0; j < run && i < n; ++j, ++i) {
      const uint32_t c = rng() & 0xFFFFFFu;
      px[i] = kind == 0 ? c : kind == 1 ? c | 0xFF000000u : kernels_test::SpecialPixel(rng);
      if (rng() % 61 == 0) px[i] = kKey;
    }
  }
  return px;
}

// Cross-fades with a source-alpha side go over rows in spans (empty, covered on both sides,
// mixed); they must give the per-pixel rule's pixels for every flag pair, opacity and level, on
// rows of every length around the span width and on every row set.
TEST(CrossFadeBlit, SourceAlphaSidesInSpansMatchThePerPixelRule) {
  std::mt19937 rng(30);
  constexpr int32_t kW = 45;
  constexpr int32_t kH = 3;
  const auto n = static_cast<size_t>(kW * kH);
  const kernels_test::Pixels pa = SpriteRows(rng, n);
  const kernels_test::Pixels pb = SpriteRows(rng, n);
  // b (drawn from the same place as a) mostly covers where a does, so that long runs are covered
  // on both sides.
  const kernels_test::Pixels pbLike = [&] {
    kernels_test::Pixels px = pa;
    for (size_t i = 0; i < n; ++i) {
      if (rng() % 9 == 0) px[i] = pb[i];
    }
    return px;
  }();
  const kernels_test::Pixels pd = kernels_test::RandomPixels(rng, n);
  const uint32_t flagPairs[][2] = {
      {BlitSourceAlpha, BlitSourceAlpha},
      {BlitSourceAlpha, 0},
      {0, BlitSourceAlpha},
      {BlitSourceAlpha | BlitColorKey, BlitSourceAlpha},
      {BlitSourceAlpha, BlitColorKey},
  };
  for (TSimdRowSet set : kernels_test::RowSets()) {
    kernels_test::RowLimit limit(set);
    for (bool simd : {false, true}) {
      PathScope path(simd);
      for (bool destinationAlpha : {false, true}) {
        for (const auto& flags : flagPairs) {
          for (const kernels_test::Pixels* bPixels : {&pb, &pbLike}) {
            auto a = Image(kW, kH, pa);
            auto b = Image(kW, kH, *bPixels);
            TBlitParams va;
            va.Image = a.get();
            va.Flag = flags[0];
            va.ColorKey = kKey;
            TBlitParams vb = va;
            vb.Image = b.get();
            vb.Flag = flags[1];
            const int32_t bx = bPixels == &pbLike ? 2 : 0;
            for (uint32_t opacity : {1u, 128u, 254u, 255u}) {
              for (uint32_t level : {0u, 1u, 100u, 254u, 255u}) {
                for (int32_t width : {0, 1, 7, 8, 9, 15, 16, 17, 19, kW - 2}) {
                  auto want = Image(kW, kH, pd, destinationAlpha);
                  auto got = Image(kW, kH, pd, destinationAlpha);
                  UsePerPixelWalk(true);
                  CrossFadeBlit(want.get(), 1, 0, va, 2, 0, vb, bx, 0, width, kH, opacity, level);
                  UsePerPixelWalk(false);
                  CrossFadeBlit(got.get(), 1, 0, va, 2, 0, vb, bx, 0, width, kH, opacity, level);
                  ASSERT_EQ(kernels_test::Read(*got), kernels_test::Read(*want))
                      << "set " << static_cast<int>(set) << " simd " << simd << " alpha "
                      << destinationAlpha << " flags " << flags[0] << "/" << flags[1]
                      << " opacity " << opacity << " level " << level << " width " << width;
                }
              }
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// StretchFiltered.

// Blue channels of a one-row stretch of opaque pixels with the given blue values.
std::vector<uint32_t> FilteredRow(const std::vector<uint32_t>& blue, int32_t width) {
  std::vector<uint32_t> px;
  for (uint32_t v : blue) px.push_back(0xFF000000u | v);
  auto source = Image(static_cast<int32_t>(px.size()), 1, px);
  auto target = Image(width, 1, std::vector<uint32_t>(static_cast<size_t>(width), 0));
  EXPECT_TRUE(StretchFiltered(target.get(), 0, 0, *source,
                              TRect{0, 0, static_cast<int32_t>(px.size()), 1}, width, 1));
  std::vector<uint32_t> out;
  for (int32_t x = 0; x < width; ++x) {
    EXPECT_EQ(target->GetPixel(x, 0) >> 24, 255u);
    out.push_back(target->GetPixel(x, 0) & 0xFF);
  }
  return out;
}

TEST(StretchFiltered, AveragesAreas) {
  struct Case {
    const char* what;
    std::vector<uint32_t> blue;
    int32_t width;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"halving", {0, 100, 200, 50}, 2, {50, 125}},
      // Spans of 384/256 pixels: (a * 256 + b * 128) / 384 and (b * 128 + c * 256) / 384.
      {"three to two", {0, 255, 0}, 2, {85, 85}},
      {"same size", {1, 2, 3}, 3, {1, 2, 3}},
      // Enlarging: span 0..170 lies in pixel 0; 170..341 takes 86 of pixel 0 and 85 of pixel 1
      // over its own length 171; 341..512 lies in pixel 1.
      {"two to three", {0, 255}, 3, {0, 126, 255}},
      // A flat colour stays flat however it is enlarged (no overshoot past 255).
      {"flat white enlarged", {255, 255}, 3, {255, 255, 255}},
      {"flat enlarged 300 times", {77}, 300, std::vector<uint32_t>(300, 77)},
  };
  for (const Case& c : cases) EXPECT_EQ(FilteredRow(c.blue, c.width), c.want) << c.what;
}

TEST(StretchFiltered, BothPassesAndPlacement) {
  auto source = Image(3, 2, {0x00000000, 0xFF000000, 0xFFFFFFFF, 0x04080C10, 0xFF000000,
                             0xFF2040FF});
  auto target = Image(3, 3, std::vector<uint32_t>(9, 0x12345678));
  // The 2 x 2 block at (1, 0) averaged into one pixel at (1, 1), every channel including alpha.
  ASSERT_TRUE(StretchFiltered(target.get(), 1, 1, *source, TRect{1, 0, 3, 2}, 1, 1));
  EXPECT_EQ(target->GetPixel(1, 1), 0xFF474F7Fu);
  for (int32_t i = 0; i < 9; ++i) {
    if (i != 4) {
      EXPECT_EQ(target->Pixels[i], 0x12345678u);
    }
  }
  // Enlarging far on both axes keeps every pixel of a one-pixel source.
  auto one = Image(1, 1, {0x80402010});
  auto big = Image(2, 600, std::vector<uint32_t>(1200, 0));
  ASSERT_TRUE(StretchFiltered(big.get(), 0, 0, *one, TRect{0, 0, 1, 1}, 2, 600));
  for (int32_t i = 0; i < 1200; ++i) ASSERT_EQ(big->Pixels[i], 0x80402010u);
}

TEST(StretchFiltered, RefusesEmptyRequests) {
  auto source = Image(2, 2, {1, 2, 3, 4});
  auto target = Image(2, 2, {9, 9, 9, 9});
  EXPECT_FALSE(StretchFiltered(target.get(), 0, 0, *source, TRect{1, 0, 1, 2}, 2, 2));
  EXPECT_FALSE(StretchFiltered(target.get(), 0, 0, *source, TRect{0, 0, 2, 2}, 0, 2));
  EXPECT_FALSE(StretchFiltered(target.get(), 0, 0, *source, TRect{0, 0, 2, 2}, 2, -1));
  EXPECT_EQ(target->Pixels[0], 9u);
}

}  // namespace
