#include "scene/picture_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Every unit, every run length up to a few of the widest steps, the run starting at every pixel
// of a vector block in the target and at several in the source, with and without bits to set
// (some source pixels lack their alpha byte): each pixel of the run is its source pixel with the
// bits added, and nothing before or after the run is written.
TEST(CopyPictureRun, EveryUnitCopiesTheRunAtEveryAlignmentAndWritesNothingElse) {
  constexpr int32_t kLongest = 80;
  constexpr int32_t kRoom = kLongest + 32;
  constexpr uint32_t kUntouched = 0x12345678u;
  // 32-byte aligned blocks, so that each start offset is a known misalignment.
  alignas(32) uint32_t source[kRoom];
  for (int32_t i = 0; i < kRoom; ++i) {
    source[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101);
    if (i % 3 == 0) source[i] &= 0x00FFFFFFu;
  }
  for (uint32_t set : {0u, 0xFF000000u}) {
    for (int32_t unit = 0; unit <= 2; ++unit) {
      for (int32_t to = 0; to < 8; ++to) {
        for (int32_t from : {0, 1, 3, 6}) {
          for (int32_t n = 0; n <= kLongest; ++n) {
            SCOPED_TRACE(::testing::Message() << "unit " << unit << " target at " << to
                                              << " source at " << from << " n " << n
                                              << " set " << set);
            alignas(32) uint32_t out[kRoom];
            for (uint32_t& p : out) p = kUntouched;
            CopyPictureRunAt(unit, out + to, source + from, n, set);
            std::vector<uint32_t> expected(kRoom, kUntouched);
            for (int32_t i = 0; i < n; ++i) expected[to + i] = source[from + i] | set;
            ASSERT_EQ(std::vector<uint32_t>(out, out + kRoom), expected);
          }
        }
      }
    }
  }
}
