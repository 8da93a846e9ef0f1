// The SIMD path: its lane arithmetic, the SSE2 rows against the scalar model on random data, the
// SIMD kernels on both row sets, and the places where the SIMD path agrees with the plain one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// ---------------------------------------------------------------------------------------------
// Lane arithmetic.

TEST(SimdLanes, WeightsAndLerp) {
  EXPECT_EQ(SimdWeight(0), 0u);
  EXPECT_EQ(SimdWeight(127), 127u);
  EXPECT_EQ(SimdWeight(128), 129u);
  EXPECT_EQ(SimdWeight(255), 256u);
  EXPECT_EQ(SimdCombine(256, 256), 256u);
  EXPECT_EQ(SimdCombine(129, 200), 100u);
  // (0 * 127 + 255 * 129) >> 8 = 128, (255 * 64) >> 8 = 63 where the plain path gives 64.
  EXPECT_EQ(SimdLerpAll(0x00000000, 0xFFFFFFFF, 129), 0x80808080u);
  EXPECT_EQ(SimdLerpRgb(0x12000000, 0xFFFFFFFF, 64), 0x123F3F3Fu);
  EXPECT_EQ(LerpOpaque(0x12000000, 0xFFFFFFFF, 64), 0xFF404040u);
  EXPECT_EQ(SimdLerpRgb(0x12345678, 0x9ABCDEF0, 256), 0x12BCDEF0u);
  EXPECT_EQ(SimdAddBytes(0x00F01020, 0x80203040), 0x80FF4060u);
  EXPECT_EQ(SimdSubtractBytes(0x00102030, 0x80201020), 0x00001010u);
  EXPECT_EQ(SimdScaleRgb(0xFFFF8040, 129), 0x00804020u);
}

// lerp256 with k' and the plain division by 255 never differ by more than one, and agree at the
// ends.
TEST(SimdLanes, LerpWithinOneOfThePlainPath) {
  for (uint32_t k = 0; k < 256; ++k) {
    const uint32_t w = SimdWeight(k);
    for (uint32_t d = 0; d < 256; ++d) {
      for (uint32_t s = 0; s < 256; ++s) {
        const int plain = static_cast<int>((d * (255 - k) + s * k) / 255);
        const int simd = static_cast<int>(SimdLerpLane(d, s, w));
        if (std::abs(plain - simd) > 1 || ((k == 0 || k == 255) && plain != simd)) {
          FAIL() << d << " " << s << " " << k;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// SSE2 rows against the model.

class SimdRowsDiff : public ::testing::Test {
protected:
  void SetUp() override {
    if (gSimdSse2Rows == nullptr) GTEST_SKIP() << "no SSE2 rows in this build";
  }

  // Runs op on copies of the same random row with the model and the SSE2 rows, for lengths
  // around the four-pixel step, at an unaligned start.
  template <class Op>
  void Compare(const char* what, Op op) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 120; ++round) {
      // Short rows around the four-pixel step, and long rows whose alpha and coverage come in
      // runs of 0 and 255 as sprites and wipe masks have them.
      const bool runs = round >= 60;
      const int32_t n = runs ? 24 + round % 40 : round % 20;
      const Pixels d = RandomPixels(rng, static_cast<size_t>(n) + 1);
      Pixels s = RandomPixels(rng, static_cast<size_t>(n) + 1);
      const Pixels b = RandomPixels(rng, static_cast<size_t>(n) + 1);
      std::vector<uint8_t> cov(static_cast<size_t>(n) + 1);
      for (uint8_t& c : cov) c = static_cast<uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
      if (runs) {
        for (size_t i = 0; i < s.size();) {
          const size_t len = 1 + rng() % 12;
          const uint32_t kind = rng() % 3;
          for (size_t j = i; j < std::min(s.size(), i + len); ++j) {
            if (kind < 2) {
              s[j] = (s[j] & 0xFFFFFFu) | (kind == 0 ? 0u : 0xFF000000u);
              cov[j] = kind == 0 ? 0 : 255;
            }
          }
          i += len;
        }
      }
      const uint32_t w = rng() % 257;
      const uint32_t k = rng() % 255;  // primed weights below 256 for the combined rows
      const uint32_t key = s[rng() % s.size()];
      Pixels dm = d;
      Pixels ds = d;
      op(gSimdModelRows, dm.data() + 1, s.data() + 1, b.data() + 1, cov.data() + 1, n, w, k, key);
      op(*gSimdSse2Rows, ds.data() + 1, s.data() + 1, b.data() + 1, cov.data() + 1, n, w, k, key);
      ASSERT_EQ(dm, ds) << what << " n " << n << " w " << w << " k " << k;
    }
  }
};

using Rows = TSimdRows;

TEST_F(SimdRowsDiff, EveryRowMatchesTheModel) {
  Compare("copy", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                     const uint8_t*, int32_t n, uint32_t, uint32_t, uint32_t) {
    r.CopyOpaque(d, s, n);
  });
  Compare("key", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                    const uint8_t*, int32_t n, uint32_t, uint32_t, uint32_t key) {
    r.CopyKey(d, s, n, key);
  });
  Compare("lerp", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                     const uint8_t*, int32_t n, uint32_t w, uint32_t, uint32_t) {
    r.LerpRgb(d, s, n, w);
  });
  Compare("lerp key", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                         const uint8_t*, int32_t n, uint32_t w, uint32_t, uint32_t key) {
    r.LerpRgbKey(d, s, n, key, w);
  });
  for (bool keep : {false, true}) {
    Compare("source alpha", [keep](const Rows& r, uint32_t* d, const uint32_t* s,
                                   const uint32_t*, const uint8_t*, int32_t n, uint32_t,
                                   uint32_t, uint32_t) { r.SrcAlpha(d, s, n, keep); });
  }
  Compare("source alpha k", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                               const uint8_t*, int32_t n, uint32_t, uint32_t k, uint32_t) {
    r.SrcAlphaK(d, s, n, k);
  });
  Compare("masked", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                       const uint8_t* c, int32_t n, uint32_t, uint32_t, uint32_t) {
    r.Masked(d, s, c, n);
  });
  Compare("masked k", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t*,
                         const uint8_t* c, int32_t n, uint32_t, uint32_t k, uint32_t) {
    r.MaskedK(d, s, c, n, k);
  });
  // The one-colour rows take the colour from the key argument.
  Compare("blend colour", [](const Rows& r, uint32_t* d, const uint32_t*, const uint32_t*,
                             const uint8_t*, int32_t n, uint32_t w, uint32_t, uint32_t c) {
    r.BlendColor(d, n, c, w);
  });
  Compare("add", [](const Rows& r, uint32_t* d, const uint32_t*, const uint32_t*,
                    const uint8_t*, int32_t n, uint32_t, uint32_t, uint32_t c) {
    r.AddColor(d, n, c);
  });
  Compare("subtract", [](const Rows& r, uint32_t* d, const uint32_t*, const uint32_t*,
                         const uint8_t*, int32_t n, uint32_t, uint32_t, uint32_t c) {
    r.SubtractColor(d, n, c);
  });
  Compare("cross-fade", [](const Rows& r, uint32_t* d, const uint32_t* s, const uint32_t* b,
                           const uint8_t*, int32_t n, uint32_t w, uint32_t, uint32_t) {
    r.CrossFade(d, s, b, n, w);
  });
  Compare("cross-fade alpha", [](const Rows& r, uint32_t* d, const uint32_t* s,
                                 const uint32_t* b, const uint8_t*, int32_t n, uint32_t w,
                                 uint32_t, uint32_t) { r.CrossFadeSrcAlpha(d, s, b, n, w); });
}

// The lerp rows on every pair of lane values under every weight: each pixel carries a different
// pair (d, s) in each colour lane (pair p: d = p & 0xFF, s = p >> 8). The source-alpha rows take
// the weight from the source's own alpha, so they run once per alpha, every row of one alpha
// (the transparent and opaque ones skipped and copied in whole blocks), with the destination's
// alpha counting through every value.
TEST_F(SimdRowsDiff, LerpRowsAreExactForEveryLaneValueAndWeight) {
  constexpr uint32_t kPairs = 65536;
  const size_t size = (kPairs + 2) / 3;
  Pixels dRow(size, 0);
  Pixels sRow(size, 0);
  for (uint32_t p = 0; p < kPairs; ++p) {
    const int shift = static_cast<int>(8 * (p % 3));
    dRow[p / 3] |= (p & 0xFF) << shift;
    sRow[p / 3] |= (p >> 8) << shift;
  }
  for (size_t i = 0; i < size; ++i) dRow[i] |= static_cast<uint32_t>(i * 37 % 256) << 24;
  const auto len = static_cast<int32_t>(size);
  struct Case {
    const char* name;
    uint32_t last;  // weights 0..last
    void (*call)(const Rows& r, uint32_t* d, const uint32_t* s, int32_t n, uint32_t w);
  };
  const Case cases[] = {
      {"lerp", 256, [](const Rows& r, uint32_t* d, const uint32_t* s, int32_t n,
                       uint32_t w) { r.LerpRgb(d, s, n, w); }},
      // The destination is written, the sources are d's and s's rows.
      {"cross-fade", 256, [](const Rows& r, uint32_t* d, const uint32_t* s, int32_t n,
                             uint32_t w) { r.CrossFade(d, d, s, n, w); }},
      {"source alpha", 255, [](const Rows& r, uint32_t* d, const uint32_t* s, int32_t n,
                               uint32_t a) {
         std::vector<uint32_t> sa(s, s + n);
         for (uint32_t& p : sa) p = (p & 0xFFFFFFu) | a << 24;
         r.SrcAlpha(d, sa.data(), n, false);
       }},
      {"source alpha keeping d's alpha", 255,
       [](const Rows& r, uint32_t* d, const uint32_t* s, int32_t n, uint32_t a) {
         std::vector<uint32_t> sa(s, s + n);
         for (uint32_t& p : sa) p = (p & 0xFFFFFFu) | a << 24;
         r.SrcAlpha(d, sa.data(), n, true);
       }},
  };
  for (const Case& c : cases) {
    for (uint32_t w = 0; w <= c.last; ++w) {
      Pixels model = dRow;
      Pixels sse2 = dRow;
      c.call(gSimdModelRows, model.data(), sRow.data(), len, w);
      c.call(*gSimdSse2Rows, sse2.data(), sRow.data(), len, w);
      const auto diff = std::mismatch(model.begin(), model.end(), sse2.begin());
      ASSERT_TRUE(diff.first == model.end())
          << c.name << " weight " << w << " pixel " << (diff.first - model.begin());
    }
  }
}

// The source-alpha rows work in blocks of sixteen pixels that are skipped when all are
// transparent, copied when all are opaque and lerped otherwise, then in fours, then in the model
// rows: runs of transparent and opaque pixels of every length from 1 to 40 at every start, with
// one odd pixel (alpha 1 or 254) at times inside them, on rows of 0 to 80 pixels.
TEST_F(SimdRowsDiff, SourceAlphaBlocksMatchTheModelAroundRuns) {
  std::mt19937 rng(4321);
  for (int32_t n = 0; n <= 80; ++n) {
    for (int round = 0; round < 12; ++round) {
      const size_t start = static_cast<size_t>(round) % 16;
      const size_t size = start + static_cast<size_t>(n) + 4;
      const Pixels d = RandomPixels(rng, size);
      Pixels s = RandomPixels(rng, size);
      for (size_t i = 0; i < size;) {
        const size_t end = std::min(size, i + 1 + rng() % 40);
        const uint32_t kind = rng() % 3;
        for (size_t j = i; j < end && kind < 2; ++j) {
          s[j] = (s[j] & 0xFFFFFFu) | (kind == 0 ? 0u : 0xFF000000u);
        }
        if (kind < 2 && rng() % 3 == 0) {
          const size_t odd = i + rng() % (end - i);
          s[odd] = (s[odd] & 0xFFFFFFu) | (kind == 0 ? 1u << 24 : 254u << 24);
        }
        i = end;
      }
      for (bool keep : {false, true}) {
        Pixels model = d;
        Pixels sse2 = d;
        gSimdModelRows.SrcAlpha(model.data() + start, s.data() + start, n, keep);
        gSimdSse2Rows->SrcAlpha(sse2.data() + start, s.data() + start, n, keep);
        ASSERT_EQ(model, sse2) << "n " << n << " start " << start << " keep " << keep;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole SIMD kernels on the SSE2 rows and on the model rows.

// Random bytes for a mask.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

struct KernelRun {
  std::unique_ptr<TArgbImage> target;
  std::unique_ptr<TArgbImage> source;
  MaskFixture mask;

  KernelRun(std::mt19937& rng, bool alpha)
      : target(MakeImage(23, 9, RandomPixels(rng, 23 * 9), alpha)),
        source(MakeImage(19, 7, RandomPixels(rng, 19 * 7), true)),
        mask(7, 5, 8, RandomBytes(rng, 8 * 5)) {
    for (int i = 0; i < 256; ++i) {
      mask.mask.table[i] = static_cast<uint8_t>(rng() % 3 ? rng() : 255);
    }
  }
};

TEST(SimdKernels, ModelAndTheFastestRowsGiveTheSameImages) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    const bool alpha = round % 2 != 0;
    const uint32_t index = std::vector<uint32_t>{0, 1, 8, 16}[static_cast<size_t>(round / 2) % 4];
    const uint32_t k = round % 5 == 0 ? 255 : rng() % 256;
    const bool scaled = round % 3 == 0;
    Pixels results[2];
    for (int model = 0; model < 2; ++model) {
      std::mt19937 same(static_cast<uint32_t>(round));
      KernelRun run(same, alpha);
      PathScope path(true, model == 1);
      TBlitParams v;
      v.Image = run.source.get();
      v.Flag = index;
      v.ModulateColor = (k << 24) | 0xFFFFFFu;
      v.ColorKey = run.source->GetPixel(3, 2);
      v.Mask = &run.mask.mask;
      const TRect src{2, 1, 17, 6};
      if (scaled) {
        (alpha ? gStretchTableAlpha : gStretchTableOpaque)[index](run.target.get(), 1, 2, v, src,
                                                                   21, 7);
      } else {
        (alpha ? gBlitTableAlpha : gBlitTableOpaque)[index](run.target.get(), 3, 1, v, src);
      }
      results[model] = Read(*run.target);
    }
    ASSERT_EQ(results[0], results[1]) << "round " << round << " entry " << index;
  }
}

TEST(SimdKernels, RectRowsAndCrossFadeOnBothRowSets) {
  std::mt19937 rng(5);
  for (int round = 0; round < 24; ++round) {
    const uint32_t colour = SpecialPixel(rng);
    const uint32_t level = rng() % 256;
    const Pixels start = RandomPixels(rng, 13 * 5);
    const Pixels pa = RandomPixels(rng, 13 * 5);
    const Pixels pb = RandomPixels(rng, 13 * 5);
    Pixels results[2];
    for (int model = 0; model < 2; ++model) {
      auto target = MakeImage(13, 5, start);
      auto a = MakeImage(13, 5, pa);
      auto b = MakeImage(13, 5, pb);
      PathScope path(true, model == 1);
      BlendRectRows(target->PixelAddress(1, 1), 11, 3, target->Stride, colour);
      AddRectRows(target->PixelAddress(2, 0), 9, 5, target->Stride, colour);
      SubtractRectRows(target->PixelAddress(0, 2), 13, 2, target->Stride, colour ^ 0x00FFFFFF);
      TBlitParams va;
      va.Image = a.get();
      va.Flag = round % 2 ? BlitSourceAlpha : 0;
      TBlitParams vb = va;
      vb.Image = b.get();
      CrossFadeBlit(target.get(), 1, 0, va, 0, 1, vb, 2, 0, 11, 4, 255, level);
      results[model] = Read(*target);
    }
    ASSERT_EQ(results[0], results[1]) << "round " << round;
  }
}

// ---------------------------------------------------------------------------------------------
// SIMD against plain where they agree, and by how much they differ elsewhere.

Pixels DrawOnPath(bool simd, const Pixels& target, const Pixels& source, uint32_t flag,
                  uint32_t k, const TAlphaMask* mask = nullptr) {
  auto t = MakeImage(11, 4, target);
  auto s = MakeImage(11, 4, source);
  PathScope path(simd);
  TBlitParams v;
  v.Image = s.get();
  v.Flag = flag;
  v.ModulateColor = (k << 24) | 0xFFFFFFu;
  v.ColorKey = source[5];
  v.Mask = mask;
  gBlitTableOpaque[flag](t.get(), 0, 0, v, TRect{0, 0, 11, 4});
  return Read(*t);
}

TEST(SimdAgainstPlain, AgreementAndOneStepDifferences) {
  std::mt19937 rng(3);
  const Pixels target = RandomPixels(rng, 44);
  const Pixels source = RandomPixels(rng, 44);
  // The keyed copy at full opacity is the same on both paths.
  EXPECT_EQ(DrawOnPath(false, target, source, BlitColorKey, 255),
            DrawOnPath(true, target, source, BlitColorKey, 255));
  // The copy differs only in the alpha byte.
  {
    const Pixels plain = DrawOnPath(false, target, source, 0, 255);
    const Pixels simd = DrawOnPath(true, target, source, 0, 255);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i] | 0xFF000000u, simd[i]);
  }
  // Masks of coverage 0 and 255 only: the same colours.
  MaskFixture mask(3, 1, 4, {0, 255, 255, 0});
  {
    const Pixels plain = DrawOnPath(false, target, source, BlitMask, 255, &mask.mask);
    const Pixels simd = DrawOnPath(true, target, source, BlitMask, 255, &mask.mask);
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i] & 0xFFFFFFu, simd[i] & 0xFFFFFFu) << i;
    }
  }
  // Lerps under an opacity: every colour channel within one, the alpha byte kept from d.
  for (uint32_t flag : {0u, BlitSourceAlpha}) {
    const Pixels plain = DrawOnPath(false, target, source, flag, 100);
    const Pixels simd = DrawOnPath(true, target, source, flag, 100);
    bool anyDifference = false;
    for (size_t i = 0; i < plain.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        const int p = static_cast<int>((plain[i] >> shift) & 0xFF);
        const int s = static_cast<int>((simd[i] >> shift) & 0xFF);
        EXPECT_LE(std::abs(p - s), 1) << i;
        anyDifference |= p != s;
      }
      EXPECT_EQ(simd[i] >> 24, target[i] >> 24) << i;
    }
    EXPECT_TRUE(anyDifference);
  }
}

TEST(SimdTables, TileAndStepTables) {
  const int32_t* cols = BuildColumnTileTable(5, 3, 5);
  EXPECT_EQ(std::vector<int32_t>(cols, cols + 5), (std::vector<int32_t>{2, 0, 1, 2, 0}));
  const int32_t* rows = BuildRowTileTable(3, 2, 12, 4);
  EXPECT_EQ(std::vector<int32_t>(rows, rows + 4), (std::vector<int32_t>{12, 0, 12, 0}));
  const int32_t* step = BuildColumnStepTable(6, 2);
  EXPECT_EQ(std::vector<int32_t>(step, step + 6), (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  const int32_t* offsets = BuildRowStepTable(3, 7, 40);
  EXPECT_EQ(std::vector<int32_t>(offsets, offsets + 3), (std::vector<int32_t>{0, 80, 160}));
  // Requests beyond the initial capacity grow the tables.
  const int32_t* wide = BuildColumnStepTable(5000, 2500);
  EXPECT_EQ(wide[4999], 2499);
}

}  // namespace
