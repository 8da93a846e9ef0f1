/*
 * Checks that the real clock moves forward by at least the time slept, that the virtual clock
 * moves by exactly the amount slept or added, and that a scoped service restores the earlier
 * clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(RealClock, StartsFarFromZeroAndMovesForward) {
  platform::RealClock clock;
  uint32_t first = clock.NowMs();
  EXPECT_GT(first, 1000000u);
  clock.SleepMs(5);
  uint32_t later = clock.NowMs();
  EXPECT_GE(later - first, 5u);  // unsigned difference, as the engine computes it
  EXPECT_LT(later - first, 5000u);
}

TEST(VirtualClock, SleepAdvancesAndWraps) {
  platform::VirtualClock clock(0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 passes 2^32 by 0x10, so the 32-bit time reads 0x10.
  clock.SleepMs(0x20);
  EXPECT_EQ(clock.NowMs(), 0x10u);
  clock.Advance(5);
  EXPECT_EQ(clock.NowMs(), 0x15u);
}

TEST(Services, ScopedServiceSwapsOneService) {
  platform::VirtualClock mine(1234);
  platform::Clock* before = platform::Services().clock;
  {
    platform::ScopedService<platform::Clock> guard(&platform::ServiceSet::clock, &mine);
    EXPECT_EQ(platform::NowMs(), 1234u);
    platform::SleepMs(6);
    EXPECT_EQ(mine.NowMs(), 1240u);
  }
  EXPECT_EQ(platform::Services().clock, before);
}

}  // namespace
