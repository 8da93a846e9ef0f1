// The gray-level glyph blitter against the per-pixel rule it draws by, on every row set: glyph
// rows with runs of level 0 and full levels of every alignment, levels above 16, opaque and
// translucent colours, destinations with every kind of alpha.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"
#include "graphics/simd_model.h"

namespace {

using kernels_test::MakeImage;
using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RandomPixels;
using kernels_test::Read;

// The colour with the level's coverage as its alpha, over the pixel as the source-alpha rows
// draw onto alpha destinations at opacity 255.
uint32_t GlyphPixel(uint32_t d, uint32_t level, uint32_t colour) {
  const uint32_t a = AlphaOf(colour);
  const uint32_t coverage = gGlyphLevels[std::min<uint32_t>(level, 16)];
  const uint32_t s = WithAlpha(colour, a == 255 ? coverage : Div255(a * coverage));
  const uint32_t w = AlphaOf(s);
  if (w == 0) return d;
  if (w == 255) return s;
  return AlphaOf(d) > 0 ? BlendOver(d, s) : s;
}

// Levels in runs: 0s, full (16), above 16, and anti-aliased edges.
std::vector<uint8_t> GlyphLevels(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> levels(n);
  size_t i = 0;
  while (i < n) {
    const size_t run = 1 + rng() % 19;
    const uint32_t kind = rng() % 4;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      levels[i] = static_cast<uint8_t>(kind == 0   ? 0
                                       : kind == 1 ? 16
                                       : kind == 2 ? rng() % 17
                                                   : (rng() % 8 == 0 ? 17 + rng() % 239 : 16));
    }
  }
  return levels;
}

TEST(GlyphGray4, EveryRowSetGivesThePerPixelRule) {
  std::mt19937 rng(77);
  const uint32_t colours[] = {0xFFFFFFFFu, 0xFF102030u, 0x80FF00FFu, 0x01FFFFFFu, 0xFE000000u};
  const int32_t widths[] = {1, 7, 8, 9, 24, 31, 65, 140};
  for (uint32_t colour : colours) {
    for (int32_t width : widths) {
      const int32_t height = 5;
      const int32_t pitch = (width + 3) & ~3;
      const int32_t x = static_cast<int32_t>(rng() % 3);
      const std::vector<uint8_t> glyph = GlyphLevels(rng, static_cast<size_t>(pitch * height));
      const Pixels target = RandomPixels(rng, static_cast<size_t>((width + 4) * height));
      Pixels expected = target;
      for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
          uint32_t& p = expected[static_cast<size_t>(j * (width + 4) + x + i)];
          p = GlyphPixel(p, glyph[static_cast<size_t>(j * pitch + i)], colour);
        }
      }
      for (TSimdRowSet set : {TSimdRowSet::Model, TSimdRowSet::Sse2, TSimdRowSet::Avx2}) {
        PathScope path(true);
        LimitSimdRows(set);
        auto image = MakeImage(width + 4, height, target, true);
        BlitGlyphGray4(image->PixelAddress(x, 0), glyph.data(), width, height, image->Stride,
                       pitch, colour);
        LimitSimdRows(TSimdRowSet::Avx2);
        ASSERT_EQ(Read(*image), expected)
            << "colour " << std::hex << colour << std::dec << " width " << width << " rows "
            << SimdRowSetName(set);
      }
    }
  }
}

// Every level (and levels above 16) over destinations of every alpha with random channels, in
// rows of every length up to 19 (each tail length of the four- and eight-pixel rows), under
// colours of several alphas; and the same over opaque destinations with some transparent pixels
// among them (the rows' lerp onto opaque pixels). Each row ends at the edge of a glyph row whose padding is inked, and
// the pixels after the row must stay as they are.
TEST(GlyphGray4, EveryLevelOverEveryDestinationAlphaAndTail) {
  std::mt19937 rng(5);
  const uint32_t colours[] = {0xFFFFFFFFu, 0xFFE0C0A0u, 0xFE123456u, 0x80FF00FFu, 0x02FFFFFFu};
  constexpr int32_t kPixels = 19 * 256;
  for (int opaque = 0; opaque < 2; ++opaque) {
  for (uint32_t colour : colours) {
    for (int32_t width = 0; width <= 19; ++width) {
      const int32_t rows = width == 0 ? 1 : (kPixels + width - 1) / width;
      const int32_t pitch = width + 5;
      std::vector<uint8_t> glyph(static_cast<size_t>(pitch * rows), 16);
      Pixels target(static_cast<size_t>((width + 2) * rows));
      for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < width + 2; ++i) {
          const uint32_t index = static_cast<uint32_t>(j * width + i);
          const uint32_t alpha = opaque == 0 ? index % 256 : index % 5 == 0 ? 0 : 255;
          const uint32_t rgb = rng() & 0xFFFFFFu;
          target[static_cast<size_t>(j * (width + 2) + i)] = (alpha << 24) | rgb;
          if (i < width) glyph[static_cast<size_t>(j * pitch + i)] = static_cast<uint8_t>((index / 7) % 19);
        }
      }
      Pixels expected = target;
      for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < width; ++i) {
          uint32_t& p = expected[static_cast<size_t>(j * (width + 2) + i)];
          p = GlyphPixel(p, glyph[static_cast<size_t>(j * pitch + i)], colour);
        }
      }
      for (TSimdRowSet set : {TSimdRowSet::Model, TSimdRowSet::Sse2, TSimdRowSet::Avx2}) {
        PathScope path(true);
        LimitSimdRows(set);
        auto image = MakeImage(width + 2, rows, target, true);
        BlitGlyphGray4(image->PixelAddress(0, 0), glyph.data(), width, rows, image->Stride, pitch,
                       colour);
        LimitSimdRows(TSimdRowSet::Avx2);
        ASSERT_EQ(Read(*image), expected) << "colour " << std::hex << colour << std::dec
                                          << " width " << width << " rows "
                                          << SimdRowSetName(set) << " opaque " << opaque;
      }
    }
  }
  }
}

}  // namespace
