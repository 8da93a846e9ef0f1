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
  EXPECT_EQ(WrapNeg32(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapAbs32(INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapAbs32(-7), 7);
  EXPECT_EQ(WrapToInt32(int64_t{INT32_MAX} + 1), INT32_MIN);
  EXPECT_EQ(WrapToInt32(int64_t{0x100000005}), 5);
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

}  // namespace
