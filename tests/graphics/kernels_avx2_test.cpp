// The AVX2 rows of the SIMD path against the scalar model and the SSE2 rows: every row on random
// rows of every length from 0 to 40 (so every tail after the eight-pixel steps), with alpha and
// coverage in runs of 0 and 255; a few hand-computed pixels; and whole kernels drawn on each row
// set. Skipped where the processor has no AVX2.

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
using kernels_test::SpecialPixel;

// The arguments of one row call; each row takes the ones it needs.
struct RowArgs {
  uint32_t* d;
  const uint32_t* s;
  const uint32_t* b;
  const uint8_t* cov;
  int32_t n;
  uint32_t w;    // primed weight 0..256
  uint32_t k;    // primed opacity of the combined rows, 0..255
  uint32_t key;  // colour key, and the colour of the one-colour rows
};

struct RowCase {
  const char* name;
  void (*call)(const TSimdRows& rows, const RowArgs& a);
};

const RowCase kRowCases[] = {
    {"copy", [](const TSimdRows& r, const RowArgs& a) { r.CopyOpaque(a.d, a.s, a.n); }},
    {"key", [](const TSimdRows& r, const RowArgs& a) { r.CopyKey(a.d, a.s, a.n, a.key); }},
    {"lerp", [](const TSimdRows& r, const RowArgs& a) { r.LerpRgb(a.d, a.s, a.n, a.w); }},
    {"lerp key",
     [](const TSimdRows& r, const RowArgs& a) { r.LerpRgbKey(a.d, a.s, a.n, a.key, a.w); }},
    {"source alpha", [](const TSimdRows& r, const RowArgs& a) { r.SrcAlpha(a.d, a.s, a.n, false); }},
    {"source alpha keeping d's alpha",
     [](const TSimdRows& r, const RowArgs& a) { r.SrcAlpha(a.d, a.s, a.n, true); }},
    {"source alpha k", [](const TSimdRows& r, const RowArgs& a) { r.SrcAlphaK(a.d, a.s, a.n, a.k); }},
    {"masked", [](const TSimdRows& r, const RowArgs& a) { r.Masked(a.d, a.s, a.cov, a.n); }},
    {"masked k",
     [](const TSimdRows& r, const RowArgs& a) { r.MaskedK(a.d, a.s, a.cov, a.n, a.k); }},
    {"blend colour",
     [](const TSimdRows& r, const RowArgs& a) { r.BlendColor(a.d, a.n, a.key, a.w); }},
    {"add", [](const TSimdRows& r, const RowArgs& a) { r.AddColor(a.d, a.n, a.key); }},
    {"subtract", [](const TSimdRows& r, const RowArgs& a) { r.SubtractColor(a.d, a.n, a.key); }},
    {"cross-fade",
     [](const TSimdRows& r, const RowArgs& a) { r.CrossFade(a.d, a.s, a.b, a.n, a.w); }},
    {"cross-fade source alpha",
     [](const TSimdRows& r, const RowArgs& a) { r.CrossFadeSrcAlpha(a.d, a.s, a.b, a.n, a.w); }},
};

class Avx2Rows : public ::testing::Test {
protected:
  void SetUp() override {
    if (SimdAvx2Rows() == nullptr) GTEST_SKIP() << "the processor has no AVX2";
  }
};

// One random row: destination, two sources and coverage, each with 0-7 pixels before the row
// (every start against the 32-byte boundaries) and eight after it (to catch writes past the end).
struct RandomRow {
  static constexpr size_t kAfter = 8;
  size_t before;
  Pixels d, s, b;
  std::vector<uint8_t> cov;

  RandomRow(std::mt19937& rng, int32_t n, bool runs) : before(rng() % 8) {
    const size_t size = before + static_cast<size_t>(n) + kAfter;
    d = RandomPixels(rng, size);
    s = RandomPixels(rng, size);
    b = RandomPixels(rng, size);
    cov.resize(size);
    for (uint8_t& c : cov) c = static_cast<uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
    if (!runs) return;
    // Runs of transparent, opaque and keyed pixels and of coverage 0 and 255, as sprites and
    // wipe masks have them, at every offset from the eight-pixel steps.
    const uint32_t key = s[before];
    for (size_t i = 0; i < size;) {
      const size_t end = std::min(size, i + 1 + rng() % 36);
      const uint32_t kind = rng() % 4;
      for (size_t j = i; j < end; ++j) {
        if (kind == 0 || kind == 1) {
          const uint32_t alpha = kind == 0 ? 0u : 0xFF000000u;
          s[j] = (s[j] & 0xFFFFFFu) | alpha;
          b[j] = (b[j] & 0xFFFFFFu) | (rng() % 2 ? alpha : b[j] & 0xFF000000u);
          cov[j] = kind == 0 ? 0 : 255;
        } else if (kind == 2) {
          s[j] = key;
        }
      }
      i = end;
    }
  }
};

// Weights and opacities at the values the lane arithmetic treats specially, else random.
uint32_t PickWeight(std::mt19937& rng, uint32_t limit) {
  static const uint32_t kEdges[] = {0, 1, 127, 128, 129, 255, 256};
  const uint32_t w = rng() % 2 ? kEdges[rng() % 7] : rng() % (limit + 1);
  return std::min(w, limit);
}

TEST_F(Avx2Rows, EveryRowMatchesTheModelAndSse2AtEveryLength) {
  const TSimdRows* sets[] = {&gSimdModelRows, gSimdSse2Rows, SimdAvx2Rows()};
  for (const RowCase& rowCase : kRowCases) {
    std::mt19937 rng(77);
    for (int32_t n = 0; n <= 40; ++n) {
      for (int round = 0; round < 8; ++round) {
        const RandomRow row(rng, n, round % 2 != 0);
        const uint32_t w = PickWeight(rng, 256);
        const uint32_t k = PickWeight(rng, 255);
        const uint32_t key = round % 4 < 2 ? row.s[row.before] : SpecialPixel(rng);
        Pixels results[3];
        for (int set = 0; set < 3; ++set) {
          if (sets[set] == nullptr) continue;
          results[set] = row.d;
          const RowArgs args{results[set].data() + row.before,
                             row.s.data() + row.before,
                             row.b.data() + row.before,
                             row.cov.data() + row.before,
                             n,
                             w,
                             k,
                             key};
          rowCase.call(*sets[set], args);
        }
        ASSERT_EQ(results[2], results[0])
            << rowCase.name << ": AVX2 against the model, n " << n << " start " << row.before
            << " w " << w << " k " << k;
        if (gSimdSse2Rows != nullptr) {
          ASSERT_EQ(results[2], results[1])
              << rowCase.name << ": AVX2 against SSE2, n " << n << " start " << row.before
              << " w " << w << " k " << k;
        }
      }
    }
  }
}

// The wrapping 16-bit products give lerp256 exactly for every pair of lane values and every
// weight. Each pixel carries a different pair (d, s) in each lane: pair p is d = p & 0xFF,
// s = p >> 8. Coverage 1..254 weights all four lanes with every primed weight but 0, 128 and
// 256; the constant-weight row gives those to the colour lanes (only they ever see 128).
TEST_F(Avx2Rows, LerpIsExactForEveryLaneValueAndWeight) {
  const TSimdRows& avx2 = *SimdAvx2Rows();
  constexpr uint32_t kPairs = 65536;
  // Rows holding every pair, `lanes` pairs to a pixel (the lanes left over 0).
  auto makeRows = [](uint32_t lanes, Pixels& d, Pixels& s) {
    const size_t n = (kPairs + lanes - 1) / lanes;
    d.assign(n, 0);
    s.assign(n, 0);
    for (uint32_t p = 0; p < kPairs; ++p) {
      const int shift = static_cast<int>(8 * (p % lanes));
      d[p / lanes] |= (p & 0xFF) << shift;
      s[p / lanes] |= (p >> 8) << shift;
    }
  };
  // The first pair whose lane differs from the formula, or -1.
  auto firstWrong = [](const Pixels& out, uint32_t lanes, uint32_t w) -> int64_t {
    for (uint32_t p = 0; p < kPairs; ++p) {
      const uint32_t got = (out[p / lanes] >> (8 * (p % lanes))) & 0xFF;
      if (got != SimdLerpLane(p & 0xFF, p >> 8, w)) return p;
    }
    return -1;
  };
  Pixels d, s, out;
  makeRows(3, d, s);
  for (uint32_t w : {0u, 128u, 256u}) {
    out = d;
    avx2.LerpRgb(out.data(), s.data(), static_cast<int32_t>(out.size()), w);
    ASSERT_EQ(firstWrong(out, 3, w), -1) << "weight " << w;
  }
  makeRows(4, d, s);
  std::vector<uint8_t> cov(d.size());
  for (uint32_t c = 1; c < 255; ++c) {
    out = d;
    std::fill(cov.begin(), cov.end(), static_cast<uint8_t>(c));
    avx2.Masked(out.data(), s.data(), cov.data(), static_cast<int32_t>(out.size()));
    ASSERT_EQ(firstWrong(out, 4, SimdWeight(c)), -1) << "coverage " << c;
  }
}

// Hand-computed pixels, each filling a row of eight so that the eight-pixel step computes it.
TEST_F(Avx2Rows, SourceAlphaAndCrossFadeGiveTheLaneResults) {
  struct Case {
    uint32_t d, s, b;
    bool crossFade;
    uint32_t t;
    uint32_t expected;
  };
  const Case cases[] = {
      // White at alpha 128 (weight 129) over opaque black: colour (255 * 129) >> 8 = 128, alpha
      // (255 * 127 + 128 * 129) >> 8 = 191.
      {0xFF000000u, 0x80FFFFFFu, 0, false, 0, 0xBF808080u},
      // Black at alpha 64 over white: the step down rounds toward minus infinity,
      // (255 * 192) >> 8 = 191 and alpha (255 * 192 + 64 * 64) >> 8 = 207.
      {0xFFFFFFFFu, 0x40000000u, 0, false, 0, 0xCFBFBFBFu},
      // Alpha 255 stores the source's colour and keeps d's alpha; alpha 0 leaves d.
      {0x12345678u, 0xFF9ABCDEu, 0, false, 0, 0x129ABCDEu},
      {0x12345678u, 0x009ABCDEu, 0, false, 0, 0x12345678u},
      // Cross-fade with weight 100: 0x10 + ((0xF0 - 0x10) * 100 >> 8) = 0x67, and
      // 0xF0 + ((0x10 - 0xF0) * 100 >> 8) = 0x98 (the step -87.5 becomes -88); a's alpha.
      {0, 0x7F10F010u, 0xFFF010F0u, true, 100, 0x7F679867u},
  };
  for (const Case& c : cases) {
    for (int set = 0; set < 3; ++set) {
      const TSimdRows* rows = set == 0 ? &gSimdModelRows : set == 1 ? gSimdSse2Rows : SimdAvx2Rows();
      if (rows == nullptr) continue;
      Pixels d(8, c.d);
      const Pixels s(8, c.s);
      const Pixels b(8, c.b);
      if (c.crossFade) {
        rows->CrossFade(d.data(), s.data(), b.data(), 8, c.t);
      } else {
        rows->SrcAlpha(d.data(), s.data(), 8, true);
      }
      EXPECT_EQ(d, Pixels(8, c.expected)) << std::hex << "set " << set << " d " << c.d << " s "
                                          << c.s;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole SIMD kernels on the three row sets.

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 3 ? rng() : (rng() % 2) * 255);
  return bytes;
}

// Draws through the kernel tables and the rectangle and cross-fade operations onto one target,
// on the given row set, and returns the target.
Pixels DrawOnRowSet(TSimdRowSet set, uint32_t seed) {
  std::mt19937 rng(seed);
  const bool alpha = seed % 2 != 0;
  auto target = MakeImage(45, 9, RandomPixels(rng, 45 * 9), alpha);
  auto source = MakeImage(41, 7, RandomPixels(rng, 41 * 7), true);
  auto fadeB = MakeImage(41, 7, RandomPixels(rng, 41 * 7), true);
  MaskFixture mask(13, 5, 16, RandomBytes(rng, 16 * 5));
  for (int i = 0; i < 256; ++i) mask.mask.table[i] = static_cast<uint8_t>(rng() % 3 ? rng() : 255);

  PathScope path(true);
  LimitSimdRows(set);
  for (uint32_t index : {0u, BlitColorKey, BlitSourceAlpha, BlitMask}) {
    const uint32_t k = rng() % 2 ? 255 : rng() % 256;
    TBlitParams v;
    v.Image = source.get();
    v.Flag = index;
    v.ModulateColor = (k << 24) | 0xFFFFFFu;
    v.ColorKey = source->GetPixel(3, 2);
    v.Mask = &mask.mask;
    const TRect src{2, 1, 39, 6};
    (alpha ? gBlitTableAlpha : gBlitTableOpaque)[index](target.get(), 3, 1, v, src);
    if (index != BlitMask) {
      (alpha ? gStretchTableAlpha : gStretchTableOpaque)[index](target.get(), 1, 2, v, src, 43,
                                                                 7);
    }
  }
  const uint32_t colour = SpecialPixel(rng);
  BlendRectRows(target->PixelAddress(1, 1), 43, 3, target->Stride, colour);
  AddRectRows(target->PixelAddress(2, 0), 41, 5, target->Stride, colour);
  SubtractRectRows(target->PixelAddress(0, 2), 45, 2, target->Stride, colour ^ 0x00FFFFFF);
  for (bool sourceAlpha : {false, true}) {
    TBlitParams va;
    va.Image = source.get();
    va.Flag = sourceAlpha ? BlitSourceAlpha : 0;
    TBlitParams vb = va;
    vb.Image = fadeB.get();
    CrossFadeBlit(target.get(), 1, 0, va, 0, 1, vb, 2, 0, 39, 6, 255, rng() % 256);
  }
  return Read(*target);
}

TEST_F(Avx2Rows, KernelsDrawTheSameImagesOnEveryRowSet) {
  for (uint32_t seed = 0; seed < 24; ++seed) {
    const Pixels model = DrawOnRowSet(TSimdRowSet::Model, seed);
    EXPECT_EQ(DrawOnRowSet(TSimdRowSet::Sse2, seed), model) << "SSE2, seed " << seed;
    EXPECT_EQ(DrawOnRowSet(TSimdRowSet::Avx2, seed), model) << "AVX2, seed " << seed;
  }
}

// The row set follows the limit and is the fastest one by default.
TEST_F(Avx2Rows, SelectionFollowsTheLimit) {
  PathScope path(true);
  EXPECT_EQ(ActiveSimdRowSet(), TSimdRowSet::Avx2);
  EXPECT_EQ(&SimdRows(), SimdAvx2Rows());
  LimitSimdRows(TSimdRowSet::Sse2);
  EXPECT_EQ(ActiveSimdRowSet(), gSimdSse2Rows ? TSimdRowSet::Sse2 : TSimdRowSet::Model);
  UseSimdModel(true);
  EXPECT_EQ(&SimdRows(), &gSimdModelRows);
  EXPECT_STREQ(SimdRowSetName(ActiveSimdRowSet()), "model");
  UseSimdModel(false);
  EXPECT_STREQ(SimdRowSetName(ActiveSimdRowSet()), "avx2");
}

}  // namespace
