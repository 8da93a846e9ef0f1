// Checks the generated code page 932 tables against their rules, and the look-ups built on them
// over every code and every UTF-16 unit.
#include "base/cp932_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/sjis.h"

namespace {

TEST(Cp932Table, SingleByteTableFollowsItsRules) {
  for (int b = 0; b < 256; ++b) {
    int expected = 0xFFFF;
    if (b < 0x80) expected = b;
    else if (b == 0x80) expected = 0x3F;
    else if (b >= 0xA1 && b <= 0xDF) expected = 0xFF61 + (b - 0xA1);
    EXPECT_EQ(kCp932SingleByte[b], expected) << std::hex << b;
  }
}

TEST(Cp932Table, PairsAreTheDoubleByteCodesOutsideTheUserArea) {
  ASSERT_EQ(kCp932PairCount, 7724);
  for (int i = 0; i < kCp932PairCount; ++i) {
    const Cp932Pair& pair = kCp932Pairs[i];
    SCOPED_TRACE(testing::Message() << std::hex << pair.sjis);
    if (i > 0) {
      EXPECT_LT(kCp932Pairs[i - 1].sjis, pair.sjis);
    }
    EXPECT_TRUE(IsSjisDoubleByteCode(pair.sjis));
    int lead = pair.sjis >> 8;
    EXPECT_FALSE(lead >= 0xF0 && lead <= 0xF9);
    EXPECT_NE(pair.utf16, 0);
    EXPECT_NE(pair.utf16, 0xFFFF);
  }
  // Hand-checked entries from each region of the code page.
  struct Known {
    int sjis;
    int utf16;
  };
  const Known known[] = {
      {0x8140, 0x3000}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E}, {0x8191, 0xFFE0}, {0x81A0, 0x25A1},
      {0x81BE, 0x222A}, {0x82A0, 0x3042}, {0x835C, 0x30BD}, {0x8740, 0x2460}, {0x879C, 0x222A},
      {0x889F, 0x4E9C}, {0xED40, 0x7E8A}, {0xEEEF, 0x2170}, {0xFA40, 0x2170}, {0xFA5C, 0x7E8A},
      {0xFC4B, 0x9ED1},
  };
  for (const Known& k : known) EXPECT_EQ(SjisCharToUtf16(k.sjis), k.utf16) << std::hex << k.sjis;
  EXPECT_EQ(kCp932Pairs[0].sjis, 0x8140);
  EXPECT_EQ(kCp932Pairs[kCp932PairCount - 1].sjis, 0xFC4B);
}

TEST(Cp932Table, EveryCodeConvertsToItsPairOrTheSubstitute) {
  std::vector<int> expected(0x10000, 0x25A1);
  for (int b = 1; b < 256; ++b) {
    if (kCp932SingleByte[b] != kCp932NoMapping) expected[b] = kCp932SingleByte[b];
  }
  for (const Cp932Pair& pair : kCp932Pairs) expected[pair.sjis] = pair.utf16;
  expected[0] = 0;
  int mismatches = 0;
  for (int code = 0; code < 0x10000; ++code) {
    if (SjisCharToUtf16(code) != expected[code] && ++mismatches < 10) {
      ADD_FAILURE() << std::hex << code << " gives " << SjisCharToUtf16(code);
    }
  }
  EXPECT_EQ(mismatches, 0);
  for (int code = 0xF040; code <= 0xF9FC; ++code) EXPECT_EQ(SjisCharToUtf16(code), 0x25A1);
}

TEST(Cp932Table, EveryUnitConvertsToItsLowestCodeOrTheSubstitute) {
  // The expected code of each unit: the lowest single byte, else the lowest pair code.
  std::map<int, std::vector<int>> codesOfUnit;
  for (const Cp932Pair& pair : kCp932Pairs) codesOfUnit[pair.utf16].push_back(pair.sjis);
  std::vector<int> expected(0x10000, 0x81A0);
  for (const auto& [unit, codes] : codesOfUnit) expected[unit] = codes.front();
  for (int b = 255; b > 0; --b) {
    if (kCp932SingleByte[b] != kCp932NoMapping) expected[kCp932SingleByte[b]] = b;
  }
  expected[0] = 0;
  int mismatches = 0;
  int several = 0;
  for (int unit = 0; unit < 0x10000; ++unit) {
    if (Utf16CharToSjis(unit) != expected[unit] && ++mismatches < 10) {
      ADD_FAILURE() << std::hex << unit << " gives " << Utf16CharToSjis(unit);
    }
    auto it = codesOfUnit.find(unit);
    if (it != codesOfUnit.end() && it->second.size() > 1) ++several;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(several, 0);

  // Units with several codes take the lowest: JIS X 0208 before the NEC special characters,
  // NEC-selected IBM extensions before the IBM extensions.
  EXPECT_EQ(Utf16CharToSjis(0x222A), 0x81BE);
  EXPECT_EQ(Utf16CharToSjis(0x2252), 0x81E0);
  EXPECT_EQ(Utf16CharToSjis(0xFFE2), 0x81CA);
  EXPECT_EQ(Utf16CharToSjis(0x2235), 0x81E6);
  EXPECT_EQ(Utf16CharToSjis(0x2170), 0xEEEF);
  EXPECT_EQ(Utf16CharToSjis(0x7E8A), 0xED40);
  // Single bytes win over pairs; "?" is 0x3F, not 0x80.
  EXPECT_EQ(Utf16CharToSjis(0x3F), 0x3F);
  EXPECT_EQ(Utf16CharToSjis(0xFF61), 0xA1);
  // The "no single-byte mapping" marker is no unit of its own.
  EXPECT_EQ(Utf16CharToSjis(0xFFFF), 0x81A0);
}

TEST(Cp932Table, MappedUnitsRoundTrip) {
  for (int unit = 1; unit < 0x10000; ++unit) {
    int code = Utf16CharToSjis(unit);
    if (code == 0x81A0 && unit != 0x25A1) continue;
    ASSERT_EQ(SjisCharToUtf16(code), unit) << std::hex << unit;
  }
}

}  // namespace
