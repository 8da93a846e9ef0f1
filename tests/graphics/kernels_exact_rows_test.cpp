// The add and multiply rows against the per-pixel operators they stand in for: every opacity,
// pixel pairs covering every channel value on both sides, and every row length around the
// four-pixel steps; then whole blits through the dispatch table on both row sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"

namespace {

struct RowLimit {
  explicit RowLimit(TSimdRowSet set) { LimitSimdRows(set); }
  ~RowLimit() { LimitSimdRows(TSimdRowSet::Avx2); }
};

TEST(ExactRows, AddAndMultiplyGiveThePerPixelOperatorsAtEveryOpacity) {
  std::mt19937 rng(7);
  // Channel pairs: every value against every other in some channel, alpha bytes of all kinds.
  std::vector<uint32_t> d(256 * 4);
  std::vector<uint32_t> s(256 * 4);
  for (uint32_t i = 0; i < d.size(); ++i) {
    const uint32_t a = i & 0xFF;
    const uint32_t b = (i * 37 + 11) & 0xFF;
    d[i] = (rng() & 0xFF000000u) | (a << ((i % 3) * 8)) | (rng() & 0x00FF00FFu);
    s[i] = (rng() & 0xFF000000u) | (b << ((i % 3) * 8)) | (i % 17 == 0 ? 0 : rng() & 0x0000FF00u);
    if (i % 29 == 0) s[i] &= 0xFF000000u;  // RGB 0: left as it was by add
  }
  const TSimdRowSet sets[] = {TSimdRowSet::Model, TSimdRowSet::Sse2};
  for (TSimdRowSet set : sets) {
    RowLimit limit(set);
    const TExactRows rows = ExactRows();
    for (uint32_t k = 1; k <= 255; ++k) {
      std::vector<uint32_t> add = d;
      std::vector<uint32_t> mul = d;
      rows.Add(add.data(), s.data(), static_cast<int32_t>(d.size()), k);
      rows.Multiply(mul.data(), s.data(), static_cast<int32_t>(d.size()), k);
      for (size_t i = 0; i < d.size(); ++i) {
        ASSERT_EQ(add[i], PixelAdd(d[i], s[i], k)) << "add k " << k << " at " << i;
        ASSERT_EQ(mul[i], PixelMultiply(d[i], s[i], k)) << "multiply k " << k << " at " << i;
      }
    }
    // Row lengths around the steps: nothing outside the row is touched.
    for (int32_t n = 0; n <= 9; ++n) {
      std::vector<uint32_t> row(12, 0x12345678u);
      rows.Add(row.data() + 1, s.data(), n, 200);
      for (int32_t i = 0; i < 12; ++i) {
        const bool inside = i >= 1 && i <= n;
        EXPECT_EQ(row[i], inside ? PixelAdd(0x12345678u, s[i - 1], 200) : 0x12345678u)
            << "n " << n << " at " << i;
      }
    }
  }
}

// Source alpha onto alpha destinations: every pair of source and destination alpha, with colour
// channels spread over all values, at the opacities that take each branch.
TEST(ExactRows, OverAlphaGivesTheSourceAlphaBlitOntoAlphaAtEveryAlphaPair) {
  std::mt19937 rng(5);
  std::vector<uint32_t> d;
  std::vector<uint32_t> s;
  for (uint32_t da = 0; da < 256; ++da) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      d.push_back((da << 24) | (rng() & 0xFFFFFFu));
      s.push_back((sa << 24) | (rng() & 0xFFFFFFu));
    }
  }
  // Colour extremes with the alpha extremes.
  for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFF00FFu}) {
    for (uint32_t a : {0u, 1u, 254u, 255u}) {
      for (uint32_t b : {0u, 1u, 254u, 255u}) {
        d.push_back((a << 24) | c);
        s.push_back((b << 24) | (0xFFFFFFu ^ c));
      }
    }
  }
  for (TSimdRowSet set : {TSimdRowSet::Model, TSimdRowSet::Sse2}) {
    RowLimit limit(set);
    for (uint32_t k : {255u, 254u, 128u, 1u}) {
      std::vector<uint32_t> out = d;
      ExactRows().OverAlpha(out.data(), s.data(), static_cast<int32_t>(d.size()), k);
      for (size_t i = 0; i < d.size(); ++i) {
        const uint32_t w = k == 255 ? s[i] >> 24 : Div255((s[i] >> 24) * k);
        uint32_t want = d[i];
        if (w != 0) {
          const uint32_t c = WithAlpha(s[i], w);
          want = k == 255 && w == 255 ? s[i] : (d[i] >> 24) > 0 ? BlendOver(d[i], c) : c;
        }
        ASSERT_EQ(out[i], want) << "k " << k << " at " << i;
      }
    }
  }
}

TEST(ExactRows, BlitsInAddAndMultiplyModeAreTheSameOnEveryRowSet) {
  std::mt19937 rng(11);
  TArgbImage source;
  ASSERT_TRUE(source.Create(37, 9));
  for (int32_t i = 0; i < 37 * 9; ++i) source.Pixels[i] = rng();
  for (uint32_t mode : {BlendAdd, BlendMultiply}) {
    for (uint32_t k : {0u, 1u, 128u, 255u}) {
      std::vector<uint32_t> results[2];
      for (int set = 0; set < 2; ++set) {
        RowLimit limit(set == 0 ? TSimdRowSet::Model : TSimdRowSet::Sse2);
        TArgbImage target;
        ASSERT_TRUE(target.Create(40, 12));
        std::mt19937 fill(3);
        for (int32_t i = 0; i < 40 * 12; ++i) target.Pixels[i] = fill() | 0xFF000000u;
        TBlitParams view;
        view.Image = &source;
        view.Flag = mode;
        view.ModulateColor = (k << 24) | 0xFFFFFFu;
        gBlitTableOpaque[mode](&target, 2, 1, view, TRect{1, 0, 36, 9});
        results[set].assign(target.Pixels, target.Pixels + 40 * 12);
      }
      EXPECT_EQ(results[0], results[1]) << "mode " << mode << " k " << k;
    }
  }
}

}  // namespace
