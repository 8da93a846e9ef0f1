/*
 * Checks the base integer, colour and byte-order helpers against worked-out literals. The cases
 * sit at the edges where behaviour changes: channels outside one byte, a tick counter passing
 * zero, results just past the int32 range, and loads at odd addresses.
 */
#include "base/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(Helpers, MakeOpaqueColorKeepsTheLowByteOfEachChannel) {
  struct Case {
    int r, g, b;
    uint32_t color;
  };
  // A channel is cut to its low byte, not clamped: 0x112 gives 0x12 and 0x100 gives 0.
  const Case cases[] = {
      {0x12, 0x34, 0x56, 0xFF123456u},
      {0x112, 0, 0, 0xFF120000u},
      {-1, 0x100, 0x1FF, 0xFFFF00FFu},
      {0, 0, 0, 0xFF000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeOpaqueColor(c.r, c.g, c.b), c.color) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(Helpers, TickDifferenceCrossesTheWrap) {
  // The earlier tick comes first: 0x10 steps to reach zero plus 0x10 after it make 0x20.
  EXPECT_EQ(GetTickDifference(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(GetTickDifference(100u, 250u), 150u);
  EXPECT_EQ(GetTickDifference(7u, 7u), 0u);
}

TEST(Helpers, ArithmeticWrapsAt32Bits) {
  EXPECT_EQ(WrapAdd32(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapAdd32(-5, 3), -2);
  EXPECT_EQ(WrapSub32(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(WrapSub32(3, 5), -2);
  EXPECT_EQ(WrapMul32(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapMul32(INT32_MAX, 2), -2);
  // INT32_MIN has no positive counterpart, so negation and absolute value both hand it back.
  EXPECT_EQ(WrapNeg32(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapAbs32(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapAbs32(-7), 7);
  EXPECT_EQ(WrapToInt32(int64_t{INT32_MAX} + 1), INT32_MIN);
  EXPECT_EQ(WrapToInt32(int64_t{0x100000005}), 5);
  // The low 32 bits of -0x100000001 are 0xFFFFFFFF, which is -1.
  EXPECT_EQ(WrapToInt32(-int64_t{0x100000001}), -1);
}

TEST(Helpers, SaturationClampsToTheInt32Range) {
  EXPECT_EQ(SaturateToInt32(int64_t{INT32_MAX} + 1), INT32_MAX);
  EXPECT_EQ(SaturateToInt32(int64_t{INT32_MIN} - 1), INT32_MIN);
  EXPECT_EQ(SaturateToInt32(-42), -42);
  EXPECT_EQ(TruncateToInt32(-2.9), -2);
  EXPECT_EQ(TruncateToInt32(3.0e9), INT32_MAX);
  EXPECT_EQ(TruncateToInt32(-3.0e9), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(2147483647.0), INT32_MAX);
  EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
}

TEST(Helpers, LittleEndianValuesAtAnyAlignment) {
  const uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF};
  EXPECT_EQ(LoadLe32(bytes + 1), 0x12345678u);
  EXPECT_EQ(LoadLe32(bytes + 3), 0xFFFE1234u);
  EXPECT_EQ(LoadLe16(bytes + 1), 0x5678u);
  EXPECT_EQ(LoadLe16(bytes + 5), 0xFFFEu);

  // Zeroed so that out[0] reveals a store that begins too early.
  uint8_t out[7] = {};
  StoreLe32(out + 1, 0x89ABCDEFu);
  StoreLe16(out + 5, 0x10FEDCu);  // only the low 16 bits are stored
  const uint8_t expected[] = {0x00, 0xEF, 0xCD, 0xAB, 0x89, 0xDC, 0xFE};
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
