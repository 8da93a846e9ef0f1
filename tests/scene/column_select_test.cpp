#include "scene/column_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Every unit, every start and end inside a row of a few vector widths, with and without bits to
// set (some source pixels lack their alpha byte): odd columns from one row, even ones from the
// other, the set bits added, nothing written outside [left, right).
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
  for (uint32_t set : {0u, 0xFF000000u}) {
    for (int32_t unit = 0; unit <= 2; ++unit) {
      for (int32_t left = 0; left <= 20; ++left) {
        for (int32_t right = left; right <= kWidth; ++right) {
          SCOPED_TRACE(::testing::Message() << "unit " << unit << " columns " << left << ".."
                                            << right << " set " << set);
          std::vector<uint32_t> out(kWidth, kUntouched);
          SelectColumnsByParityAt(unit, out.data(), even.data(), odd.data(), left, right, set);
          std::vector<uint32_t> expected(kWidth, kUntouched);
          for (int32_t c = left; c < right; ++c) {
            expected[c] = ((c & 1) != 0 ? odd[c] : even[c]) | set;
          }
          ASSERT_EQ(out, expected);
        }
      }
    }
  }
}
