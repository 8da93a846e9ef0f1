// Every (source colour, weight, destination colour, destination alpha) of the over onto a
// destination with alpha, through the real rows of every row set this processor has, against
// the plain per-pixel operator. Per (weight, destination alpha) one row holds all 65536 pairs of
// channel values, each value in all three colour channels (so every lane position sees it).
// Prints the number of differing pixels per row set and exits 1 if any.
//
//   kernelcheck_over_alpha [threads]

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"

namespace {

uint64_t CheckSet(TSimdRowSet set, int threads) {
  LimitSimdRows(set);
  std::atomic<uint32_t> next{0};
  std::atomic<uint64_t> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<uint32_t> d(65536);
      std::vector<uint32_t> s(65536);
      std::vector<uint32_t> want(65536);
      for (uint32_t pair = next++; pair < 65536; pair = next++) {
        const uint32_t sa = pair >> 8;
        const uint32_t da = pair & 0xFF;
        for (uint32_t i = 0; i < 65536; ++i) {
          const uint32_t sc = i >> 8;
          const uint32_t dc = i & 0xFF;
          s[i] = (sa << 24) | (sc * 0x010101u);
          d[i] = (da << 24) | (dc * 0x010101u);
          want[i] = ExactOpPixel(TExactOp::OverAlpha, d[i], s[i], 255);
        }
        RunExactOpRow(TExactOp::OverAlpha, d.data(), s.data(), 65536, TExactDraw{255});
        uint64_t n = 0;
        for (uint32_t i = 0; i < 65536; ++i) n += d[i] != want[i];
        if (n != 0) {
          std::fprintf(stderr, "%s: sa %u da %u: %llu differ\n", SimdRowSetName(set), sa, da,
                       static_cast<unsigned long long>(n));
        }
        bad += n;
      }
    });
  }
  for (auto& w : workers) w.join();
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  uint64_t total = 0;
  for (TSimdRowSet set : {TSimdRowSet::Sse2, TSimdRowSet::Avx2}) {
    const uint64_t bad = CheckSet(set, threads);
    std::printf("%s: %llu pixels differ\n", SimdRowSetName(ActiveSimdRowSet()),
                static_cast<unsigned long long>(bad));
    total += bad;
  }
  return total == 0 ? 0 : 1;
}
