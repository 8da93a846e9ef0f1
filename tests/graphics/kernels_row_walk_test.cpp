// The kernel bodies that draw row by row (stretches gathered through a column table, masked
// generic and masked fill draws, masked draws onto alpha destinations) against their per-pixel
// walks (UsePerPixelWalk): every entry of every blit, stretch and fill table, both paths, every
// row set, several opacities, keys, tints, scale factors, mask shapes and fill colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::MaskFixture;
using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RowLimit;
using kernels_test::RowSets;

constexpr int32_t kSourceW = 37;
constexpr int32_t kSourceH = 8;
constexpr int32_t kTargetW = 90;
constexpr int32_t kTargetH = 18;
constexpr uint32_t kKey = 0x00FF00FFu;

struct PerPixelScope {
  PerPixelScope() { UsePerPixelWalk(true); }
  ~PerPixelScope() { UsePerPixelWalk(false); }
  PerPixelScope(const PerPixelScope&) = delete;
  PerPixelScope& operator=(const PerPixelScope&) = delete;
};

enum class Table { Blit, Stretch, FillBlit, FillStretch };

struct Case {
  Table table;
  bool destinationAlpha;
  uint32_t index;
  uint32_t opacity;
  uint32_t tint;     // tinting on when not white
  uint32_t fill;     // the fill tables' colour
  int32_t width;     // destination size of a stretch
  int32_t height;
  bool onItself;     // the source is the target
};

// Mask tiles: noise, runs of 0 and 255 with noise between, a one-row rule; tables identity, a
// ramp and noise.
std::vector<uint8_t> MaskBytes(std::mt19937& rng, size_t n, int shape) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    switch (shape) {
      case 0: b[i] = static_cast<uint8_t>(rng()); break;
      case 1: b[i] = (i / 5) % 3 == 0 ? 0 : (i / 5) % 3 == 1 ? 255 : static_cast<uint8_t>(rng()); break;
      default: b[i] = static_cast<uint8_t>(i * 7); break;
    }
  }
  return b;
}

Pixels Draw(const Case& c, const Pixels& sourcePixels, const Pixels& targetPixels,
            const TAlphaMask* mask) {
  auto target = kernels_test::MakeImage(kTargetW, kTargetH, targetPixels, c.destinationAlpha);
  auto source = kernels_test::MakeImage(kSourceW, kSourceH, sourcePixels, true);
  TBlitParams view;
  view.Image = c.onItself ? target.get() : source.get();
  view.Flag = c.index | (c.tint != 0xFFFFFFu ? ViewModulate : 0);
  view.ColorKey = kKey;
  view.ColorFill = c.fill;
  view.ModulateColor = (c.opacity << 24) | c.tint;
  view.Mask = mask;
  const TRect src{1, 1, kSourceW, kSourceH};
  const bool alpha = c.destinationAlpha;
  // Drawn onto itself, the first row drawn is the first row sampled: the walk reads pixels of
  // that row it has already drawn.
  const int32_t y = c.onItself ? 1 : 2;
  switch (c.table) {
    case Table::Blit:
      (alpha ? gBlitTableAlpha : gBlitTableOpaque)[c.index](target.get(), 3, y, view, src);
      break;
    case Table::Stretch:
      (alpha ? gStretchTableAlpha : gStretchTableOpaque)[c.index](target.get(), 3, y, view, src,
                                                                  c.width, c.height);
      break;
    case Table::FillBlit:
      (alpha ? gFillBlitTableAlpha : gFillBlitTableOpaque)[c.index](target.get(), 3, y, view, src);
      break;
    case Table::FillStretch:
      (alpha ? gFillStretchTableAlpha : gFillStretchTableOpaque)[c.index](
          target.get(), 3, y, view, src, c.width, c.height);
      break;
  }
  return kernels_test::Read(*target);
}

TEST(KernelRowWalk, EveryTableEntryMatchesThePerPixelWalk) {
  std::mt19937 rng(40);
  Pixels source = kernels_test::RandomPixels(rng, kSourceW * kSourceH);
  for (size_t i = 0; i < source.size(); i += 4) source[i] = kKey;
  const Pixels target = kernels_test::RandomPixels(rng, kTargetW * kTargetH);
  // A sprite's rows: a transparent run, an opaque run, then mixed alpha with keys (the spans
  // of one alpha that fill rows judge at once).
  Pixels sprite = kernels_test::RandomPixels(rng, kSourceW * kSourceH);
  for (int32_t y = 0; y < kSourceH; ++y) {
    for (int32_t x = 0; x < kSourceW; ++x) {
      uint32_t& p = sprite[static_cast<size_t>(y * kSourceW + x)];
      const int32_t edge = 17 + y % 3;
      if (x < edge) p &= 0x00FFFFFFu;
      if (x >= edge && x < 2 * edge) p |= 0xFF000000u;
      if (x >= 2 * edge && x % 4 == 0) p = kKey;
    }
  }

  struct Tile {
    int32_t w, h, pitch, shape;
  };
  const Tile tiles[] = {{7, 5, 8, 0}, {13, 3, 13, 1}, {64, 1, 64, 2}, {100, 20, 100, 0}};
  std::vector<std::unique_ptr<MaskFixture>> masks;
  for (size_t t = 0; t < std::size(tiles); ++t) {
    const Tile& tile = tiles[t];
    masks.push_back(std::make_unique<MaskFixture>(
        tile.w, tile.h, tile.pitch,
        MaskBytes(rng, static_cast<size_t>(tile.pitch * tile.h), tile.shape)));
    uint8_t* table = masks.back()->mask.table;
    for (int i = 0; i < 256; ++i) {
      if (t == 1) table[i] = static_cast<uint8_t>(255 - i);
      if (t == 3) table[i] = static_cast<uint8_t>(i < 100 ? 0 : i > 180 ? 255 : rng());
    }
  }

  struct Size {
    int32_t w, h;
  };
  // 1:1, 2x, 3x up, uneven up, down, wider and shorter.
  const Size sizes[] = {{36, 7}, {72, 14}, {86, 16}, {50, 11}, {20, 4}, {80, 3}};
  const uint32_t fills[] = {0xFF3080C0u, 0x80FF2010u};
  int variant = 0;
  std::vector<Case> cases;
  for (Table table : {Table::Blit, Table::Stretch, Table::FillBlit, Table::FillStretch}) {
    const bool scaled = table == Table::Stretch || table == Table::FillStretch;
    for (bool destinationAlpha : {false, true}) {
      for (uint32_t index = 0; index < 32; ++index) {
        for (uint32_t opacity : {1u, 128u, 254u, 255u}) {
          for (uint32_t tint : {0xFFFFFFu, 0x80C040u}) {
            const int nSizes = scaled ? 3 : 1;
            for (int s = 0; s < nSizes; ++s) {
              const Size size = sizes[(variant + s * 2) % std::size(sizes)];
              cases.push_back({table, destinationAlpha, index, opacity, tint,
                               fills[variant % 2], size.w, size.h, false});
              ++variant;
            }
          }
        }
      }
    }
  }
  // A source stretched onto itself keeps the per-pixel walk (a row drawn is sampled again).
  for (uint32_t index : {0u, BlitColorKey, BlitSourceAlpha, 2u, 6u, 11u, 14u, BlitMask | 2u}) {
    cases.push_back({Table::Stretch, false, index, 128, 0xFFFFFFu, fills[0], 40, 12, true});
    cases.push_back({Table::Stretch, true, index, 200, 0xFFFFFFu, fills[0], 40, 12, true});
  }

  int n = 0;
  for (const Case& c : cases) {
    const TAlphaMask* mask = &masks[static_cast<size_t>(n++) % masks.size()]->mask;
    for (const Pixels* drawn : {&source, &sprite}) {
      const Pixels& sourcePixels = c.onItself ? target : *drawn;
      for (bool simd : {false, true}) {
        // The reference on the same path: the draws with a SIMD rule of their own keep it.
        Pixels want;
        {
          PathScope path(simd);
          RowLimit limit(TSimdRowSet::Model);
          PerPixelScope perPixel;
          want = Draw(c, sourcePixels, target, mask);
        }
        for (TSimdRowSet set : RowSets()) {
          PathScope path(simd);
          RowLimit limit(set);
          const Pixels got = Draw(c, sourcePixels, target, mask);
          ASSERT_EQ(got, want) << "table " << static_cast<int>(c.table) << " alpha "
                               << c.destinationAlpha << " entry " << c.index << " k " << c.opacity
                               << " tint " << std::hex << c.tint << std::dec << " size " << c.width
                               << "x" << c.height << " itself " << c.onItself << " simd " << simd
                               << " set " << SimdRowSetName(set) << " mask " << (n - 1) % 4
                               << " sprite " << (drawn == &sprite);
        }
      }
    }
  }
}

}  // namespace
