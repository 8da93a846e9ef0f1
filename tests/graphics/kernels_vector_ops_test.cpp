// The operator rows against the per-pixel operators on every row set (model, SSE2, AVX2 where
// the processor has it): every pair of source and destination alpha, every pair of channel
// values, several opacities, with key and tint; then whole blits through the dispatch tables
// against the per-pixel walk of the same draw (a 1:1 stretch) and against formulas written out
// here.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::PathScope;
using kernels_test::Pixels;
using kernels_test::RowLimit;
using kernels_test::RowSets;

const TExactOp kAllOps[] = {
    TExactOp::Lerp,           TExactOp::Blend,           TExactOp::Add,
    TExactOp::AddAlpha,       TExactOp::Subtract,        TExactOp::SubtractAlpha,
    TExactOp::Multiply,       TExactOp::MultiplyAlpha,   TExactOp::OverConst,
    TExactOp::OverAlpha,      TExactOp::AddOnAlpha,      TExactOp::AddAlphaOnAlpha,
    TExactOp::SubtractOnAlpha, TExactOp::SubtractAlphaOnAlpha, TExactOp::MultiplyOnAlpha,
    TExactOp::MultiplyAlphaOnAlpha, TExactOp::LerpSolid, TExactOp::LerpByAlpha,
    TExactOp::CopyOver};

const uint32_t kOpacities[] = {0, 1, 2, 127, 128, 200, 254, 255};

// Destination and source pairs: every alpha pair with random colours, then every pair of
// channel values (in all three colour channels at once and in one channel alone) under a spread
// of alphas, then colour and alpha extremes.
struct PixelPairs {
  Pixels d;
  Pixels s;
};

PixelPairs AllPairs() {
  std::mt19937 rng(30);
  PixelPairs p;
  for (uint32_t da = 0; da < 256; ++da) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      p.d.push_back((da << 24) | (rng() & 0xFFFFFFu));
      p.s.push_back((sa << 24) | (rng() & 0xFFFFFFu));
    }
  }
  static const uint32_t kAlphas[] = {0, 1, 128, 254, 255};
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t da = kAlphas[(a + b) % 5];
      const uint32_t sa = kAlphas[(a * 3 + b) % 5];
      p.d.push_back((da << 24) | (a * 0x010101u));
      p.s.push_back((sa << 24) | (b * 0x010101u));
      const int shift = static_cast<int>((a + b) % 3) * 8;
      p.d.push_back((rng() & 0xFF000000u) | (a << shift) | (rng() & ~(0xFFu << shift) & 0xFFFFFFu));
      p.s.push_back((rng() & 0xFF000000u) | (b << shift));
    }
  }
  for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFF00FFu, 0x00FF00u}) {
    for (uint32_t a : {0u, 1u, 254u, 255u}) {
      for (uint32_t b : {0u, 1u, 254u, 255u}) {
        p.d.push_back((a << 24) | c);
        p.s.push_back((b << 24) | (0xFFFFFFu ^ c));
        p.d.push_back((a << 24) | c);
        p.s.push_back((b << 24) | c);
      }
    }
  }
  return p;
}

TEST(VectorOps, EveryOperatorRowGivesThePerPixelOperatorOnEveryRowSet) {
  const PixelPairs p = AllPairs();
  const auto n = static_cast<int32_t>(p.d.size());
  for (TExactOp op : kAllOps) {
    for (uint32_t k : kOpacities) {
      Pixels want(p.d.size());
      for (size_t i = 0; i < p.d.size(); ++i) want[i] = ExactOpPixel(op, p.d[i], p.s[i], k);
      for (TSimdRowSet set : RowSets()) {
        RowLimit limit(set);
        Pixels out = p.d;
        RunExactOpRow(op, out.data(), p.s.data(), n, TExactDraw{k});
        for (size_t i = 0; i < out.size(); ++i) {
          ASSERT_EQ(out[i], want[i])
              << "op " << static_cast<int>(op) << " k " << k << " set " << SimdRowSetName(set)
              << " d " << std::hex << p.d[i] << " s " << p.s[i];
        }
      }
    }
  }
}

// The sixteen operators of the blend modes are the plain path's own.
TEST(VectorOps, TheModeOperatorsAreThePlainOperators) {
  std::mt19937 rng(31);
  for (uint32_t destinationAlpha = 0; destinationAlpha < 2; ++destinationAlpha) {
    for (uint32_t mode = 0; mode < 8; mode += 2) {
      for (bool sourceAlpha : {false, true}) {
        const TPixelOp pixel = SelectPixelOp(mode, sourceAlpha, destinationAlpha != 0);
        TExactOp op;
        ASSERT_TRUE(ExactOpOf(pixel, &op));
        for (int i = 0; i < 2000; ++i) {
          const uint32_t d = kernels_test::SpecialPixel(rng);
          const uint32_t s = kernels_test::SpecialPixel(rng);
          const uint32_t k = kOpacities[i % 8];
          ASSERT_EQ(ExactOpPixel(op, d, s, k), pixel(d, s, k));
        }
      }
    }
  }
  TExactOp op;
  EXPECT_FALSE(ExactOpOf(nullptr, &op));
}

TEST(VectorOps, KeyAndTintAreAppliedPerPixelOnEveryRowSet) {
  std::mt19937 rng(32);
  const uint32_t key = 0x00FF00FFu;
  Pixels d(4099);
  Pixels s(4099);
  for (size_t i = 0; i < d.size(); ++i) {
    d[i] = kernels_test::SpecialPixel(rng);
    s[i] = i % 5 == 0 ? key : kernels_test::SpecialPixel(rng);
  }
  for (TExactOp op : kAllOps) {
    for (uint32_t k : {1u, 128u, 255u}) {
      for (uint32_t tint : {0xFFFFFFFFu, 0x80FF8040u, 0xFF000000u, 0x01FFFFFFu}) {
        for (bool keyed : {false, true}) {
          const bool tinted = tint != 0xFFFFFFFFu;
          const TExactDraw draw{k, keyed, key, tinted, tint};
          Pixels want = d;
          for (size_t i = 0; i < d.size(); ++i) {
            if (keyed && s[i] == key) continue;
            want[i] = ExactOpPixel(op, d[i], tinted ? ModulateArgb(s[i], tint) : s[i], k);
          }
          for (TSimdRowSet set : RowSets()) {
            RowLimit limit(set);
            Pixels out = d;
            RunExactOpRow(op, out.data(), s.data(), static_cast<int32_t>(d.size()), draw);
            ASSERT_EQ(out, want) << "op " << static_cast<int>(op) << " k " << k << " tint "
                                 << std::hex << tint << " keyed " << keyed << " set "
                                 << SimdRowSetName(set);
          }
        }
      }
    }
  }
}

// Every row length around the register widths: the pixels of the row change, no other.
TEST(VectorOps, RowsTouchOnlyTheirPixels) {
  std::mt19937 rng(33);
  const Pixels s = kernels_test::RandomPixels(rng, 40);
  for (TSimdRowSet set : RowSets()) {
    RowLimit limit(set);
    for (TExactOp op : {TExactOp::Add, TExactOp::OverAlpha, TExactOp::MultiplyAlphaOnAlpha}) {
      for (int32_t n = 0; n <= 19; ++n) {
        Pixels row(24, 0x80123456u);
        RunExactOpRow(op, row.data() + 2, s.data(), n, TExactDraw{200});
        for (int32_t i = 0; i < 24; ++i) {
          const bool inside = i >= 2 && i < 2 + n;
          EXPECT_EQ(row[i], inside ? ExactOpPixel(op, 0x80123456u, s[i - 2], 200) : 0x80123456u)
              << SimdRowSetName(set) << " op " << static_cast<int>(op) << " n " << n << " at "
              << i;
        }
      }
    }
  }
}

// ---- Whole blits.

constexpr int32_t kW = 37;
constexpr int32_t kH = 7;
constexpr uint32_t kKey = 0x00FF00FFu;

struct BlitCase {
  bool destinationAlpha;
  uint32_t index;  // table entry
  uint32_t opacity;
  uint32_t tint;   // RGB of the modulate colour; tinting on when not white
};

Pixels Draw(const BlitCase& c, bool stretch, const Pixels& sourcePixels,
            const Pixels& targetPixels) {
  auto source = kernels_test::MakeImage(kW, kH, sourcePixels, true);
  auto target = kernels_test::MakeImage(kW + 5, kH + 3, targetPixels, c.destinationAlpha);
  TBlitParams view;
  view.Image = source.get();
  view.Flag = c.index | (c.tint != 0xFFFFFFu ? ViewModulate : 0);
  view.ColorKey = kKey;
  view.ModulateColor = (c.opacity << 24) | c.tint;
  const TRect src{1, 1, kW, kH};
  if (stretch) {
    const auto& table = c.destinationAlpha ? gStretchTableAlpha : gStretchTableOpaque;
    table[c.index](target.get(), 3, 2, view, src, kW - 1, kH - 1);
  } else {
    const auto& table = c.destinationAlpha ? gBlitTableAlpha : gBlitTableOpaque;
    table[c.index](target.get(), 3, 2, view, src);
  }
  return kernels_test::Read(*target);
}

struct BlitImages {
  Pixels source;
  Pixels target;
};

BlitImages MakeBlitImages() {
  std::mt19937 rng(34);
  BlitImages images;
  images.source = kernels_test::RandomPixels(rng, kW * kH);
  for (size_t i = 0; i < images.source.size(); i += 4) images.source[i] = kKey;
  images.target = kernels_test::RandomPixels(rng, (kW + 5) * (kH + 3));
  return images;
}

// The draws without a SIMD rule of their own give, unscaled, what the per-pixel walk of the same
// draw gives (a stretch at 1:1 walks pixel by pixel), on both paths and every row set; so do the
// plain path's copies and source-alpha blits.
TEST(VectorOps, BlitsWithoutASimdRuleMatchThePerPixelWalk) {
  const BlitImages images = MakeBlitImages();
  std::vector<BlitCase> cases;
  for (uint32_t opacity : {1u, 128u, 254u, 255u}) {
    for (uint32_t index = 2; index < 16; ++index) {
      if (index == BlitSourceAlpha || index == (BlitSourceAlpha | BlitColorKey)) continue;
      cases.push_back({false, index, opacity, 0xFFFFFFu});
      cases.push_back({false, index, opacity, 0x80C040u});
      cases.push_back({true, index, opacity, 0xFFFFFFu});
    }
    for (uint32_t tint : {0xFFFFFFu, 0x80C040u}) {
      cases.push_back({false, BlitSourceAlpha, opacity, 0x80C040u});
      cases.push_back({true, BlitSourceAlpha, opacity, tint});
      cases.push_back({true, BlitSourceAlpha | BlitColorKey, opacity, tint});
    }
    if (opacity < 255) {
      cases.push_back({true, 0, opacity, 0xFFFFFFu});
      cases.push_back({true, BlitColorKey, opacity, 0xFFFFFFu});
      cases.push_back({false, 0, opacity, 0xFFFFFFu});
    }
    cases.push_back({false, BlitColorKey, opacity, 0xFFFFFFu});
    cases.push_back({false, BlitSourceAlpha, opacity, 0xFFFFFFu});
  }
  for (const BlitCase& c : cases) {
    // The stretch onto alpha destinations has no tint in its generic kernel.
    if (c.destinationAlpha && c.index != BlitSourceAlpha && c.tint != 0xFFFFFFu) continue;
    // Untinted copies and source-alpha blits onto opaque destinations have a SIMD rule: only the
    // plain path's are compared.
    const bool plainOnly = !c.destinationAlpha && c.tint == 0xFFFFFFu &&
                           (c.index == 0 || c.index == BlitColorKey || c.index == BlitSourceAlpha);
    Pixels want;
    {
      PathScope path(false);
      RowLimit limit(TSimdRowSet::Model);
      UsePerPixelWalk(true);  // the stretch draws row by row otherwise
      want = Draw(c, true, images.source, images.target);
      UsePerPixelWalk(false);
    }
    for (bool simd : {false, true}) {
      if (simd && plainOnly) continue;
      for (TSimdRowSet set : RowSets()) {
        PathScope path(simd);
        RowLimit limit(set);
        EXPECT_EQ(Draw(c, false, images.source, images.target), want)
            << "alpha " << c.destinationAlpha << " entry " << c.index << " k " << c.opacity
            << " tint " << std::hex << c.tint << " simd " << simd << " set "
            << SimdRowSetName(set);
      }
    }
  }
}

// The tinted copy and keyed copy onto opaque destinations, written out: the tinted source with
// alpha 255, lerped by the opacity below 255.
TEST(VectorOps, TintedCopiesMatchTheirFormula) {
  const BlitImages images = MakeBlitImages();
  const uint32_t tint = 0x4080FFu;
  for (uint32_t index : {0u, BlitColorKey}) {
    for (uint32_t opacity : {1u, 100u, 255u}) {
      const uint32_t m = (opacity << 24) | tint;
      Pixels want = images.target;
      for (int32_t j = 0; j < kH - 1; ++j) {
        for (int32_t i = 0; i < kW - 1; ++i) {
          const uint32_t s = images.source[static_cast<size_t>((j + 1) * kW + i + 1)];
          uint32_t& d = want[static_cast<size_t>((j + 2) * (kW + 5) + i + 3)];
          if (index == BlitColorKey && s == kKey) continue;
          const uint32_t c = ModulateArgb(s, m) | 0xFF000000u;
          d = opacity == 255 ? c : LerpOpaque(d, c, opacity);
        }
      }
      for (TSimdRowSet set : RowSets()) {
        RowLimit limit(set);
        EXPECT_EQ(Draw({false, index, opacity, tint}, false, images.source, images.target), want)
            << "entry " << index << " k " << opacity << " set " << SimdRowSetName(set);
      }
    }
  }
}

// A cross-fade of two sides without source alpha, keyed or below full opacity, onto both kinds
// of destination: the rule written out per pixel.
TEST(VectorOps, CrossFadesWithoutSourceAlphaMatchTheirRule) {
  std::mt19937 rng(35);
  constexpr int32_t kFadeW = 300;  // more than one chunk of the row buffers
  constexpr int32_t kFadeH = 3;
  Pixels pa = kernels_test::RandomPixels(rng, kFadeW * kFadeH);
  Pixels pb = kernels_test::RandomPixels(rng, kFadeW * kFadeH);
  const Pixels pd = kernels_test::RandomPixels(rng, kFadeW * kFadeH);
  for (size_t i = 0; i < pa.size(); i += 3) pa[i] = kKey;
  for (size_t i = 0; i < pb.size(); i += 5) pb[i] = kKey;
  auto ia = kernels_test::MakeImage(kFadeW, kFadeH, pa);
  auto ib = kernels_test::MakeImage(kFadeW, kFadeH, pb);
  for (bool destinationAlpha : {false, true}) {
    for (bool keyed : {false, true}) {
      for (uint32_t g : {1u, 100u, 255u}) {
        for (uint32_t t : {0u, 77u, 255u}) {
          if (!keyed && g == 255) continue;  // the rows with a rule of their own
          Pixels want = pd;
          for (size_t i = 0; i < want.size(); ++i) {
            const uint32_t d = pd[i];
            const uint32_t a = keyed && pa[i] == kKey ? d : pa[i];
            const uint32_t b = keyed && pb[i] == kKey ? d : pb[i];
            if (destinationAlpha) {
              const uint32_t c = PixelOverAlpha(a | 0xFF000000u, b | 0xFF000000u, t);
              want[i] = g == 255 ? c : PixelOverAlpha(d, c, g);
            } else {
              const uint32_t c = PixelBlend(a, b, t);
              want[i] = g == 255 ? c : PixelBlend(d, c, g);
            }
          }
          for (TSimdRowSet set : RowSets()) {
            RowLimit limit(set);
            auto target = kernels_test::MakeImage(kFadeW, kFadeH, pd, destinationAlpha);
            TBlitParams va;
            va.Image = ia.get();
            va.Flag = keyed ? BlitColorKey : 0;
            va.ColorKey = kKey;
            TBlitParams vb = va;
            vb.Image = ib.get();
            CrossFadeBlit(target.get(), 0, 0, va, 0, 0, vb, 0, 0, kFadeW, kFadeH, g, t);
            EXPECT_EQ(kernels_test::Read(*target), want)
                << "alpha " << destinationAlpha << " keyed " << keyed << " g " << g << " t " << t
                << " set " << SimdRowSetName(set);
          }
        }
      }
    }
  }
}

}  // namespace
