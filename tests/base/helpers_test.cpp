#include "base/helpers.h"

#include <gtest/gtest.h>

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

}  // namespace
