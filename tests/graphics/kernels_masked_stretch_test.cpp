// The SIMD masked blit and the SIMD stretches against a per-pixel model of the lane arithmetic
// (coverage or sample looked up pixel by pixel, as the kernels once gathered them), on every row
// set, for mask shapes with runs, tile seams and one-row rules, several opacities, up- and
// down-scaling and a source drawn onto itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"
#include "graphics/simd_model.h"

namespace {

using kernels_test::MakeImage;
using kernels_test::MaskFixture;
using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RandomPixels;
using kernels_test::Read;

constexpr TSimdRowSet kSets[] = {TSimdRowSet::Model, TSimdRowSet::Sse2, TSimdRowSet::Avx2};

// The SIMD path on one row set for a scope.
class RowSetScope {
 public:
  explicit RowSetScope(TSimdRowSet set) : path_(true) { LimitSimdRows(set); }
  ~RowSetScope() { LimitSimdRows(TSimdRowSet::Avx2); }
  RowSetScope(const RowSetScope&) = delete;
  RowSetScope& operator=(const RowSetScope&) = delete;

 private:
  PathScope path_;
};

// Mask bytes of one of several shapes: noise, runs of 0 and 255 with some noise between, long
// runs (whole 16-pixel spans of one kind), all one value.
std::vector<uint8_t> MaskBytes(std::mt19937& rng, size_t n, int shape) {
  std::vector<uint8_t> bytes(n);
  size_t i = 0;
  while (i < n) {
    const size_t run = shape == 2 ? 8 + rng() % 40 : 1 + rng() % 20;
    const uint32_t pick = rng() % 3;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      if (shape == 0) {
        bytes[i] = static_cast<uint8_t>(rng());
      } else if (shape == 3) {
        bytes[i] = 200;
      } else {
        bytes[i] = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng());
      }
    }
  }
  return bytes;
}

// The masked blit of the SIMD path, pixel by pixel.
void ModelMaskedBlit(Pixels& d, int32_t dw, int32_t x, int32_t y, const Pixels& s, int32_t sw,
                     const TRect& src, const MaskFixture& mask, uint32_t k) {
  for (int32_t j = 0; j < src.Height(); ++j) {
    for (int32_t i = 0; i < src.Width(); ++i) {
      uint32_t& out = d[static_cast<size_t>((y + j) * dw + x + i)];
      const uint32_t sp = s[static_cast<size_t>((src.top + j) * sw + src.left + i)];
      const uint32_t c = SimdWeight(mask.At(x + i, y + j));
      out = k == 255 ? SimdLerpAll(out, sp, c) : SimdLerpRgb(out, sp, SimdCombine(c, SimdWeight(k)));
    }
  }
}

TEST(SimdMaskedBlit, EveryRowSetMatchesThePerPixelModel) {
  std::mt19937 rng(30);
  struct Tile {
    int32_t w, h, pitch;
  };
  // A one-row rule narrower than the draw, small tiles, a mask wider and taller than the draw.
  const Tile tiles[] = {{32, 1, 32}, {3, 5, 4}, {1, 1, 4}, {90, 40, 92}, {17, 2, 20}};
  const uint32_t opacities[] = {255, 254, 128, 1};
  const TRect sources[] = {{0, 0, 64, 9}, {5, 3, 52, 20}, {1, 1, 2, 2}, {2, 0, 63, 30}};
  int round = 0;
  for (const Tile& tile : tiles) {
    for (int shape = 0; shape < 4; ++shape) {
      for (int table = 0; table < 5; ++table) {
      for (uint32_t k : opacities) {
        const TRect& src = sources[static_cast<size_t>(round++) % 4];
        const int32_t x = static_cast<int32_t>(rng() % 7);
        const int32_t y = static_cast<int32_t>(rng() % 5);
        const Pixels target = RandomPixels(rng, 80 * 40);
        const Pixels source = RandomPixels(rng, 64 * 30);
        MaskFixture mask(tile.w, tile.h, tile.pitch,
                         MaskBytes(rng, static_cast<size_t>(tile.pitch * tile.h), shape));
        // The identity, a falling and a rising ramp (monotone: runs are judged by their
        // smallest and largest value) at some position and step, or noise with many entries 0
        // and 255.
        // Positions that put the coverage of channel values 0, 200 and 255 just inside 0..255
        // as well as anywhere. Last, a window (0, a rising edge, 255, a falling edge, 0): not
        // monotone, with long runs of 0 and 255 that spans are judged by.
        const int64_t step = 1 + rng() % 9;
        const int64_t near[] = {253, 2, 200 * step + 252, 200 * step + 1, 255 * step + 254,
                                static_cast<int64_t>(rng() % 2400)};
        const int64_t position = near[rng() % 6];
        for (int v = 0; v < 256; ++v) {
          const auto ramp = static_cast<uint8_t>(std::clamp<int64_t>(position - step * v, 0, 255));
          mask.mask.table[v] = static_cast<uint8_t>(
              table == 0   ? v
              : table == 1 ? ramp
              : table == 2 ? 255 - ramp
              : table == 3 ? (rng() % 3 == 0 ? rng() : (rng() % 2) * 255)
                           : std::min<int64_t>(ramp, std::clamp<int64_t>(step * v - 300, 0, 255)));
        }
        Pixels expected = target;
        ModelMaskedBlit(expected, 80, x, y, source, 64, src, mask, k);
        for (TSimdRowSet set : kSets) {
          RowSetScope scope(set);
          auto t = MakeImage(80, 40, target);
          auto s = MakeImage(64, 30, source, true);
          TBlitParams v;
          v.Image = s.get();
          v.Flag = BlitMask;
          v.ModulateColor = (k << 24) | 0xFFFFFFu;
          v.Mask = &mask.mask;
          gBlitTableOpaque[BlitMask](t.get(), x, y, v, src);
          ASSERT_EQ(Read(*t), expected) << "tile " << tile.w << "x" << tile.h << " shape " << shape
                                        << " table " << table << " opacity " << k << " rows "
                                        << SimdRowSetName(set);
        }
      }
      }
    }
  }
}

// Entry i of a step table: floor(i * step / count).
int32_t Step(int32_t i, int32_t step, int32_t count) {
  return static_cast<int32_t>(static_cast<int64_t>(i) * step / count);
}

enum class StretchKind { Copy, Key, SrcAlpha };

// One pixel of the scaled SIMD draws.
uint32_t ModelStretchPixel(StretchKind kind, uint32_t d, uint32_t s, uint32_t k, uint32_t key) {
  switch (kind) {
    case StretchKind::Copy:
      return k == 255 ? s | 0xFF000000u : SimdLerpRgb(d, s, SimdWeight(k));
    case StretchKind::Key:
      if (s == key) return d;
      return k == 255 ? s : SimdLerpRgb(d, s, SimdWeight(k));
    case StretchKind::SrcAlpha:
      if (k == 255) return AlphaOf(s) == 255 ? s : SimdLerpAll(d, s, SimdWeight(AlphaOf(s)));
      return SimdLerpRgb(d, s, SimdCombine(SimdWeight(AlphaOf(s)), SimdWeight(k)));
  }
  return d;
}

// The scaled draw row by row, each row sampled from the source as it is when the row is drawn
// (the source may be the target).
void ModelStretch(StretchKind kind, TArgbImage& target, int32_t x, int32_t y,
                  const TArgbImage& source, const TRect& src, int32_t w, int32_t h, uint32_t k,
                  uint32_t key) {
  for (int32_t j = 0; j < h; ++j) {
    const uint32_t* s = source.PixelAddress(src.left, src.top + Step(j, src.Height(), h));
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int32_t i = 0; i < w; ++i) row[static_cast<size_t>(i)] = s[Step(i, src.Width(), w)];
    uint32_t* d = target.PixelAddress(x, y + j);
    for (int32_t i = 0; i < w; ++i) d[i] = ModelStretchPixel(kind, d[i], row[static_cast<size_t>(i)], k, key);
  }
}

TEST(SimdStretch, EveryRowSetMatchesThePerPixelModel) {
  std::mt19937 rng(18);
  struct Case {
    TRect src;
    int32_t w, h;
  };
  // 2 x and 3 x up, an uneven upscale, a downscale, rows up and columns down.
  const Case cases[] = {{{0, 0, 20, 10}, 40, 20}, {{3, 2, 10, 7}, 21, 15},
                        {{1, 1, 8, 6}, 19, 23},   {{0, 0, 30, 24}, 11, 7},
                        {{2, 3, 29, 5}, 13, 25}};
  const uint32_t opacities[] = {255, 200, 1};
  const StretchKind kinds[] = {StretchKind::Copy, StretchKind::Key, StretchKind::SrcAlpha};
  const uint32_t flags[] = {0, BlitColorKey, BlitSourceAlpha};
  for (const Case& c : cases) {
    for (size_t kind = 0; kind < 3; ++kind) {
      for (uint32_t k : opacities) {
        for (bool alphaTarget : {false, true}) {
          // Onto alpha destinations only the copies at opacity 255 take the SIMD path.
          if (alphaTarget && (k != 255 || kinds[kind] == StretchKind::SrcAlpha)) continue;
          const Pixels target = RandomPixels(rng, 48 * 32);
          Pixels source = RandomPixels(rng, 32 * 28);
          const uint32_t key = source[5];
          for (size_t i = 0; i < source.size(); i += 3) source[i] = key;
          auto modelTarget = MakeImage(48, 32, target, alphaTarget);
          auto modelSource = MakeImage(32, 28, source, true);
          ModelStretch(kinds[kind], *modelTarget, 2, 3, *modelSource, c.src, c.w, c.h, k, key);
          for (TSimdRowSet set : kSets) {
            RowSetScope scope(set);
            auto t = MakeImage(48, 32, target, alphaTarget);
            auto s = MakeImage(32, 28, source, true);
            TBlitParams v;
            v.Image = s.get();
            v.Flag = flags[kind];
            v.ColorKey = key;
            v.ModulateColor = (k << 24) | 0xFFFFFFu;
            (alphaTarget ? gStretchTableAlpha : gStretchTableOpaque)[flags[kind]](
                t.get(), 2, 3, v, c.src, c.w, c.h);
            ASSERT_EQ(Read(*t), Read(*modelTarget))
                << "kind " << kind << " opacity " << k << " " << c.w << "x" << c.h << " rows "
                << SimdRowSetName(set);
          }
        }
      }
    }
  }
}

TEST(SimdStretch, SourceDrawnOntoItselfSamplesWhatEarlierRowsWrote) {
  std::mt19937 rng(3);
  const Pixels pixels = RandomPixels(rng, 24 * 24);
  const TRect src{0, 0, 8, 8};
  for (uint32_t k : {255u, 100u}) {
    auto model = MakeImage(24, 24, pixels);
    ModelStretch(StretchKind::Copy, *model, 0, 0, *model, src, 24, 23, k, 0);
    for (TSimdRowSet set : kSets) {
      RowSetScope scope(set);
      auto image = MakeImage(24, 24, pixels);
      TBlitParams v;
      v.Image = image.get();
      v.ModulateColor = (k << 24) | 0xFFFFFFu;
      gStretchTableOpaque[0](image.get(), 0, 0, v, src, 24, 23);
      ASSERT_EQ(Read(*image), Read(*model)) << "opacity " << k << " rows " << SimdRowSetName(set);
    }
  }
}

}  // namespace
