// The over rows onto destinations with alpha (source alpha, constant opacity, the reduced-opacity
// copy) against their per-pixel operators on every row set, on rows made of runs: transparent
// and opaque sources (whole steps of the rows that only pick d or s, and steps where one
// register of the two is mixed), alphas next to 0 and 255, destinations transparent, opaque or
// anything between, with key and tint, at several opacities, starting at every offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"
#include "kernels_test_util.h"

namespace {

using kernels_test::Pixels;
using kernels_test::RowLimit;
using kernels_test::RowSets;

enum class Span { Transparent, Opaque, Edge, Any };

uint32_t AlphaOfRun(Span run, std::mt19937& rng) {
  switch (run) {
    case Span::Transparent: return 0;
    case Span::Opaque: return 255;
    case Span::Edge: {
      static const uint32_t kEdge[] = {0, 1, 2, 253, 254, 255};
      return kEdge[rng() % 6];
    }
    case Span::Any: break;
  }
  return rng() & 0xFF;
}

// Runs of 1 to 40 pixels of one kind each, colours random.
Pixels RunPixels(std::mt19937& rng, size_t n, const std::vector<Span>& kinds) {
  Pixels p;
  while (p.size() < n) {
    const Span run = kinds[rng() % kinds.size()];
    const size_t length = 1 + rng() % 40;
    for (size_t i = 0; i < length && p.size() < n; ++i) {
      p.push_back((AlphaOfRun(run, rng) << 24) | (rng() & 0xFFFFFFu));
    }
  }
  return p;
}

TEST(OntoAlphaRows, RunsOfEveryKindGiveThePerPixelOperatorOnEveryRowSet) {
  std::mt19937 rng(3030);
  const uint32_t key = 0x00FF00FFu;
  constexpr size_t kLength = 3000;
  const struct {
    const char* name;
    std::vector<Span> source;
    std::vector<Span> destination;
  } kCases[] = {
      {"sprite onto anything", {Span::Transparent, Span::Opaque, Span::Edge}, {Span::Any, Span::Edge}},
      {"sprite onto clear and solid",
       {Span::Transparent, Span::Opaque, Span::Any},
       {Span::Transparent, Span::Opaque}},
      {"spread onto spread", {Span::Any, Span::Edge}, {Span::Any, Span::Edge, Span::Transparent}},
      {"opaque onto anything", {Span::Opaque}, {Span::Any, Span::Transparent}},
  };
  for (const auto& c : kCases) {
    const Pixels d = RunPixels(rng, kLength, c.destination);
    Pixels s = RunPixels(rng, kLength, c.source);
    for (size_t i = 0; i < s.size(); i += 1 + rng() % 97) s[i] = key;
    for (TExactOp op : {TExactOp::OverAlpha, TExactOp::OverConst, TExactOp::CopyOver}) {
      for (uint32_t k : {1u, 2u, 128u, 254u, 255u}) {
        for (uint32_t tint : {0xFFFFFFFFu, 0xFF80FF40u, 0x80FF8040u, 0xFE7F01FFu}) {
          for (bool keyed : {false, true}) {
            const bool tinted = tint != 0xFFFFFFFFu;
            const TExactDraw draw{k, keyed, key, tinted, tint};
            // A row at each offset, so that steps start anywhere in the runs.
            for (int32_t offset = 0; offset < 4; ++offset) {
              const auto n = static_cast<int32_t>(kLength) - 4 - 7 * offset;
              Pixels want = d;
              for (int32_t i = offset; i < offset + n; ++i) {
                if (keyed && s[i] == key) continue;
                want[i] = ExactOpPixel(op, d[i], tinted ? ModulateArgb(s[i], tint) : s[i], k);
              }
              for (TSimdRowSet set : RowSets()) {
                RowLimit limit(set);
                Pixels out = d;
                RunExactOpRow(op, out.data() + offset, s.data() + offset, n, draw);
                size_t i = 0;
                while (i < out.size() && out[i] == want[i]) ++i;
                if (i < out.size()) {
                  ASSERT_EQ(out[i], want[i])
                      << c.name << " op " << static_cast<int>(op) << " k " << k << " tint "
                      << std::hex << tint << " keyed " << keyed << " offset " << offset
                      << " set " << SimdRowSetName(set) << " at " << std::dec << i << std::hex
                      << " d " << d[i] << " s " << s[i];
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
