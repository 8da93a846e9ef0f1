// The pair rows against the two per-pixel operators drawn in turn, on every row set (model,
// SSE2, AVX2 where the processor has it): each source alone over every pair of channel values
// under every opacity, both sources together over mixed pixels, row lengths and opacity pairs,
// and the blit's refusals; the rows and the blit over an opaque copy's source likewise.
#include "graphics/kernels_pair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::Pixels;
using kernels_test::RowLimit;
using kernels_test::RowSets;

struct OpCase {
  const char* name;
  TPairOp op;
  TPixelOp pixel;
  uint32_t identity;  // a source that leaves the destination under the operator at any opacity
};

const OpCase kOps[] = {
    {"add", TPairOp::Add, PixelAdd, 0x7F000000u},
    {"multiply", TPairOp::Multiply, PixelMultiply, 0x00FFFFFFu},
};

// The pair of the two operators in turn, written out here.
TArgbColor InTurn(const OpCase& c, TArgbColor d, TArgbColor a, TArgbColor b, uint32_t ka,
                  uint32_t kb) {
  return c.pixel(c.pixel(d, a, ka), b, kb);
}

// Every pair of channel values (d, s): in all three colour channels at once, with alphas that
// vary with the pair.
struct ChannelPairs {
  Pixels d;
  Pixels s;
};

ChannelPairs AllChannelPairs() {
  static const uint32_t kAlphas[] = {0, 1, 128, 254, 255};
  ChannelPairs p;
  for (uint32_t x = 0; x < 256; ++x) {
    for (uint32_t y = 0; y < 256; ++y) {
      p.d.push_back((kAlphas[(x + y) % 5] << 24) | (x * 0x010101u));
      p.s.push_back((kAlphas[(x * 3 + y) % 5] << 24) | (y * 0x010101u));
    }
  }
  return p;
}

// The operator of one source alone, as the first and as the second of the pair, for every
// opacity the rows take: the other source leaves the pixel as it is. The rows over an opaque
// copy's source take the first place, reading the destination pixels from another row.
TEST(PairRows, EachSourceAloneGivesItsOperatorOverEveryChannelPairAndOpacity) {
  const ChannelPairs p = AllChannelPairs();
  const auto n = static_cast<int32_t>(p.d.size());
  const Pixels identity(p.d.size(), 0);
  for (const OpCase& c : kOps) {
    Pixels other(p.d.size(), c.identity);
    for (uint32_t k = kPairMinOpacity; k <= kPairMaxOpacity; ++k) {
      const uint32_t otherK = 255 - k;
      Pixels want(p.d.size());
      for (size_t i = 0; i < want.size(); ++i) want[i] = c.pixel(p.d[i], p.s[i], k);
      for (TSimdRowSet set : RowSets()) {
        if (set == TSimdRowSet::Model) continue;  // the model rows are the operators in turn
        RowLimit limit(set);
        Pixels first = p.d;
        PairRow(c.op)(first.data(), p.s.data(), other.data(), n, k, otherK);
        Pixels second = p.d;
        PairRow(c.op)(second.data(), other.data(), p.s.data(), n, otherK, k);
        // Over an opaque copy's source: p.d is read, and the row written is another.
        Pixels over(p.d.size(), 0x5A5A5A5Au);
        PairOverRow(c.op)(over.data(), p.d.data(), p.s.data(), other.data(), n, k, otherK);
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(over[i], c.pixel(p.d[i] | 0xFF000000u, p.s[i], k))
              << c.name << " over, k " << k << " set " << SimdRowSetName(set) << std::hex
              << " u " << p.d[i] << " s " << p.s[i];
          ASSERT_EQ(first[i], want[i]) << c.name << " first, k " << k << " set "
                                       << SimdRowSetName(set) << std::hex << " d " << p.d[i]
                                       << " s " << p.s[i];
          ASSERT_EQ(second[i], want[i]) << c.name << " second, k " << k << " set "
                                        << SimdRowSetName(set) << std::hex << " d " << p.d[i]
                                        << " s " << p.s[i];
        }
      }
    }
  }
}

// Mixed pixels (alpha extremes, sources without colour, white and black) under the opacity
// pairs of a cross-fade (ka + kb = 255) and a grid of others; every row length up to five
// registers at every start within one, so that every row's tail is taken; the pixels beside the
// row are left alone. The same over an opaque copy's source, written to another row.
TEST(PairRows, BothSourcesGiveTheOperatorsInTurnAtEveryLengthAndStart) {
  std::mt19937 rng(18);
  constexpr int32_t kLen = 48;
  constexpr int32_t kPad = 8;
  const size_t size = kLen + 2 * kPad;
  struct Weights {
    uint32_t ka;
    uint32_t kb;
  };
  std::vector<Weights> weights;
  for (uint32_t k = 1; k <= 254; ++k) weights.push_back({255 - k, k});
  static const uint32_t kGrid[] = {1, 2, 3, 127, 128, 129, 200, 253, 254};
  for (uint32_t ka : kGrid) {
    for (uint32_t kb : kGrid) weights.push_back({ka, kb});
  }
  for (const OpCase& c : kOps) {
    for (size_t wi = 0; wi < weights.size(); ++wi) {
      const Weights& w = weights[wi];
      // Destinations of mixed alphas, opaque ones (a screen), and ones of high alphas below 255.
      Pixels d = kernels_test::RandomPixels(rng, size);
      for (uint32_t& p : d) {
        if (wi % 3 == 1) p |= 0xFF000000u;
        if (wi % 3 == 2) p = (p & 0xFFFFFFu) | ((0x80u + rng() % 0x7F) << 24);
      }
      Pixels a = kernels_test::RandomPixels(rng, size);
      Pixels b = kernels_test::RandomPixels(rng, size);
      const Pixels other = kernels_test::RandomPixels(rng, size);
      // Some sources without colour, one side or both.
      for (size_t i = 0; i < size; i += 5) a[i] &= 0xFF000000u;
      for (size_t i = 0; i < size; i += 3) b[i] &= 0xFF000000u;
      for (TSimdRowSet set : RowSets()) {
        RowLimit limit(set);
        for (int32_t start = kPad - 1; start <= kPad; ++start) {
          for (int32_t len = 0; len <= kLen - 8; len += (len < 20 ? 1 : 7)) {
            Pixels out = d;
            PairRow(c.op)(out.data() + start, a.data() + start, b.data() + start, len, w.ka,
                          w.kb);
            // Over d as an opaque copy's source, into a row of its own.
            Pixels over = other;
            PairOverRow(c.op)(over.data() + start, d.data() + start, a.data() + start,
                              b.data() + start, len, w.ka, w.kb);
            for (size_t i = 0; i < size; ++i) {
              const bool inside = static_cast<int32_t>(i) >= start &&
                                  static_cast<int32_t>(i) < start + len;
              const uint32_t want = inside ? InTurn(c, d[i], a[i], b[i], w.ka, w.kb) : d[i];
              ASSERT_EQ(out[i], want) << c.name << " ka " << w.ka << " kb " << w.kb << " set "
                                      << SimdRowSetName(set) << " start " << start << " len "
                                      << len << " i " << i << std::hex << " d " << d[i]
                                      << " a " << a[i] << " b " << b[i];
              const uint32_t wantOver =
                  inside ? InTurn(c, d[i] | 0xFF000000u, a[i], b[i], w.ka, w.kb) : other[i];
              ASSERT_EQ(over[i], wantOver)
                  << c.name << " over, ka " << w.ka << " kb " << w.kb << " set "
                  << SimdRowSetName(set) << " start " << start << " len " << len << " i " << i
                  << std::hex << " u " << d[i] << " a " << a[i] << " b " << b[i];
            }
          }
        }
      }
      for (size_t i = 0; i < size; ++i) {
        ASSERT_EQ(PairPixel(c.op, d[i], a[i], b[i], w.ka, w.kb),
                  InTurn(c, d[i], a[i], b[i], w.ka, w.kb));
      }
    }
  }
}

TEST(PairBlit, DrawsTheAreasRowByRowAndRefusesWhatTheRowsDoNotTake) {
  std::mt19937 rng(5);
  auto a = kernels_test::MakeImage(6, 5, kernels_test::RandomPixels(rng, 30));
  auto b = kernels_test::MakeImage(7, 4, kernels_test::RandomPixels(rng, 28));
  auto under = kernels_test::MakeImage(6, 6, kernels_test::RandomPixels(rng, 36));
  struct Case {
    const char* name;
    bool targetAlpha;
    uint32_t ka;
    uint32_t kb;
    bool drawn;
  };
  const Case cases[] = {
      {"in range", false, 100, 155, true},
      {"range ends", false, 1, 254, true},
      {"first at 0", false, 0, 200, false},
      {"second at 255", false, 200, 255, false},
      {"target with alpha", true, 100, 155, false},
  };
  for (const OpCase& op : kOps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op.name) + " " + c.name);
      const Pixels before = kernels_test::RandomPixels(rng, 40);
      auto target = kernels_test::MakeImage(8, 5, before, c.targetAlpha);
      // 4 x 3 from a at (2, 1) and from b at (1, 0), onto the target at (3, 2).
      EXPECT_EQ(PairBlit(target.get(), 3, 2, *a, 2, 1, *b, 1, 0, 4, 3, op.op, c.ka, c.kb),
                c.drawn);
      // The same over the 4 x 3 area of under at (1, 2), onto a target of its own.
      auto over = kernels_test::MakeImage(8, 5, before, c.targetAlpha);
      EXPECT_EQ(PairBlitOver(over.get(), 3, 2, *under, 1, 2, *a, 2, 1, *b, 1, 0, 4, 3, op.op,
                             c.ka, c.kb),
                c.drawn);
      for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
          const uint32_t d = before[static_cast<size_t>(y * 8 + x)];
          uint32_t want = d;
          uint32_t wantOver = d;
          if (c.drawn && x >= 3 && x < 7 && y >= 2) {
            const uint32_t pa = *a->PixelAddress(x - 1, y - 1);
            const uint32_t pb = *b->PixelAddress(x - 2, y - 2);
            want = InTurn(op, d, pa, pb, c.ka, c.kb);
            wantOver = InTurn(op, *under->PixelAddress(x - 2, y) | 0xFF000000u, pa, pb, c.ka,
                              c.kb);
          }
          EXPECT_EQ(*target->PixelAddress(x, y), want) << x << "," << y;
          EXPECT_EQ(*over->PixelAddress(x, y), wantOver) << "over " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
