#include "scene/column_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Every unit, every start and end inside a row of a few vector widths, the row starting at every
// pixel of a vector block (so that the aligned blocks begin on odd and even columns), with and
// without bits to set (some source pixels lack their alpha byte): odd columns from one row, even
// ones from the other, the set bits added, nothing written outside [left, right).
TEST(SelectColumnsByParity, EveryUnitTakesEachColumnFromItsRowAndWritesNothingElse) {
  constexpr int32_t kWidth = 41;
  std::vector<uint32_t> even(kWidth);
  std::vector<uint32_t> odd(kWidth);
  for (int32_t c = 0; c < kWidth; ++c) {
    even[c] = 0xE0000000u | static_cast<uint32_t>(c);
    odd[c] = 0x0D000000u | static_cast<uint32_t>(c);
    if (c % 3 == 0) odd[c] &= 0x00FFFFFFu;
  }
  constexpr uint32_t kUntouched = 0x12345678u;
  alignas(32) uint32_t room[kWidth + 8];
  for (uint32_t set : {0u, 0xFF000000u}) {
    for (int32_t unit = 0; unit <= 2; ++unit) {
      for (int32_t at = 0; at < 8; ++at) {
        for (int32_t left = 0; left <= 20; ++left) {
          for (int32_t right = left; right <= kWidth; ++right) {
            SCOPED_TRACE(::testing::Message() << "unit " << unit << " row at " << at
                                              << " columns " << left << ".." << right << " set "
                                              << set);
            for (uint32_t& p : room) p = kUntouched;
            uint32_t* out = room + at;
            SelectColumnsByParityAt(unit, out, even.data(), odd.data(), left, right, set);
            std::vector<uint32_t> expected(kWidth + 8, kUntouched);
            for (int32_t c = left; c < right; ++c) {
              expected[at + c] = ((c & 1) != 0 ? odd[c] : even[c]) | set;
            }
            ASSERT_EQ(std::vector<uint32_t>(room, room + kWidth + 8), expected);
          }
        }
      }
    }
  }
}
