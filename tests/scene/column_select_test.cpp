#include "scene/column_select.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The same from half rows (column 2j's pixel at even[j], column 2j + 1's at odd[j]), the row long
// enough for the widest step after any head: each column's pixel from its half row, the set bits
// added, nothing written outside [left, right). The halves are exactly as long as the columns
// need, so that a read past them is seen by the address checker.
TEST(InterleaveColumns, EveryUnitTakesEachColumnFromItsHalfRowAndWritesNothingElse) {
  constexpr int32_t kWidth = 75;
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
            // Half j of each parity covers columns [left, right) only.
            const int32_t evenFirst = (left + 1) / 2;
            const int32_t evenEnd = (right + 1) / 2;
            const int32_t oddFirst = left / 2;
            const int32_t oddEnd = right / 2;
            // (An empty half gets one pixel, so that its address is a real one.)
            std::vector<uint32_t> even(static_cast<size_t>(std::max(1, evenEnd - evenFirst)));
            std::vector<uint32_t> odd(static_cast<size_t>(std::max(1, oddEnd - oddFirst)));
            for (int32_t j = evenFirst; j < evenEnd; ++j) {
              even[j - evenFirst] = 0xE0000000u | static_cast<uint32_t>(2 * j);
            }
            for (int32_t j = oddFirst; j < oddEnd; ++j) {
              odd[j - oddFirst] = 0x0D000000u | static_cast<uint32_t>(2 * j + 1);
              if (j % 3 == 0) odd[j - oddFirst] &= 0x00FFFFFFu;
            }
            for (uint32_t& p : room) p = kUntouched;
            // (Addresses as integers: column 0 of a half row may lie before its first pixel.)
            auto column0 = [](std::vector<uint32_t>& half, int32_t first) {
              return reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(half.data()) -
                                                       sizeof(uint32_t) * first);
            };
            InterleaveColumnsAt(unit, room + at, column0(even, evenFirst), column0(odd, oddFirst),
                                left, right, set);
            std::vector<uint32_t> expected(kWidth + 8, kUntouched);
            for (int32_t c = left; c < right; ++c) {
              expected[at + c] = ((c & 1) != 0 ? (0x0D000000u | static_cast<uint32_t>(c)) &
                                                     ((c / 2) % 3 == 0 ? 0x00FFFFFFu : ~0u)
                                               : 0xE0000000u | static_cast<uint32_t>(c)) |
                                 set;
            }
            ASSERT_EQ(std::vector<uint32_t>(room, room + kWidth + 8), expected);
          }
        }
      }
    }
  }
}
