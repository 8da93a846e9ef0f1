#include "base/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"

namespace {

using std::chrono::milliseconds;

// The worker sleeps on a virtual clock, so its time moves only by its own sleeps (and by what a
// callback adds): schedules are exact and a long wait takes no real time. The test thread never
// sleeps on that clock.
class TimerThreadTest : public ::testing::Test {
protected:
  // Waits in real time for the worker, with a generous limit so that a fault fails, not hangs.
  template <typename Predicate>
  static bool WaitFor(Predicate done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
  }

  platform::VirtualClock clock;
  platform::ScopedService<platform::Clock> useClock{&platform::ServiceSet::clock, &clock};
};

// Records the calls; after `limit` calls the callback pauses the timer itself.
struct Recorder {
  std::mutex mutex;
  std::vector<uint32_t> times;
  std::vector<int> users;
  std::atomic<int> count{0};
};

TEST_F(TimerThreadTest, CallsOncePerIntervalOnTheStartSchedule) {
  const uint32_t start = clock.NowMs();
  Recorder calls;
  TTimerThread timer;
  timer.Set(1000, 100, 42, [&](uint32_t now, int user) {
    std::lock_guard<std::mutex> hold(calls.mutex);
    calls.times.push_back(now);
    calls.users.push_back(user);
    if (++calls.count == 6) timer.Pause(false);
  });
  ASSERT_TRUE(timer.Resume());
  ASSERT_TRUE(WaitFor([&] { return calls.count == 6; }));
  std::lock_guard<std::mutex> hold(calls.mutex);
  for (size_t i = 0; i < calls.times.size(); ++i) {
    EXPECT_EQ((calls.times[i] - start) % 1000u, 0u) << i;
    if (i > 0) {
      EXPECT_EQ(calls.times[i] - calls.times[i - 1], 1000u) << i;
    }
    EXPECT_EQ(calls.users[i], 42);
  }
}

// A callback that holds the worker up: a short delay is caught up with calls at once, a backlog
// of 30 intervals or more is dropped.
TEST_F(TimerThreadTest, ABlockedCallbackIsCaughtUpOrItsBacklogDropped) {
  struct Case {
    uint32_t blockMs;
    std::vector<uint32_t> offsets;  // times of the following calls after the blocked one
  };
  const Case cases[] = {
      {0, {1000, 2000, 3000}},
      {5000, {5100, 5100, 5100, 5100, 5100, 6000, 7000}},
      {40000, {40100, 40100, 41100, 42100, 43100}},
  };
  for (const Case& c : cases) {
    Recorder calls;
    const int total = 1 + static_cast<int>(c.offsets.size());
    TTimerThread timer;
    timer.Set(1000, 100, 0, [&](uint32_t now, int) {
      std::lock_guard<std::mutex> hold(calls.mutex);
      calls.times.push_back(now);
      if (calls.times.size() == 1) clock.Advance(c.blockMs);
      if (++calls.count == total) timer.Pause(false);
    });
    ASSERT_TRUE(timer.Resume());
    ASSERT_TRUE(WaitFor([&] { return calls.count == total; }));
    std::lock_guard<std::mutex> hold(calls.mutex);
    std::vector<uint32_t> offsets;
    for (size_t i = 1; i < calls.times.size(); ++i) offsets.push_back(calls.times[i] - calls.times[0]);
    EXPECT_EQ(offsets, c.offsets) << "blocked " << c.blockMs << " ms";
  }
}

TEST_F(TimerThreadTest, SetPausesAndResumeNeedsACallback) {
  TTimerThread timer;
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(timer.Resume());
  EXPECT_FALSE(timer.IsRunning());

  std::atomic<int> count{0};
  timer.Set(10, 1, 0, [&](uint32_t, int) { ++count; });
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(timer.Resume());
  EXPECT_TRUE(timer.IsRunning());
  ASSERT_TRUE(WaitFor([&] { return count > 0; }));

  timer.Set(10, 1, 0, [&](uint32_t, int) { ++count; });
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(timer.Resume());
  EXPECT_TRUE(timer.Pause(true));
  EXPECT_FALSE(timer.Pause(true));
  int stopped = count;
  std::this_thread::sleep_for(milliseconds(20));  // the worker keeps cycling, paused
  EXPECT_EQ(count, stopped);

  timer.SetPriority(2);
  EXPECT_EQ(timer.GetPriority(), 2);
}

TEST_F(TimerThreadTest, PauseWaitsForARunningCallback) {
  std::atomic<bool> entered{false};
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  TTimerThread timer;
  timer.Set(1000, 100, 0, [&](uint32_t, int) {
    inside = true;
    entered = true;
    while (!release) std::this_thread::sleep_for(milliseconds(1));
    inside = false;
  });
  timer.Resume();
  ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

  std::atomic<bool> returned{false};
  bool wasRunning = false;
  bool insideOnReturn = true;
  std::thread pauser([&] {
    wasRunning = timer.Pause(true);
    insideOnReturn = inside;
    returned = true;
  });
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(returned);
  release = true;
  pauser.join();
  EXPECT_TRUE(wasRunning);
  EXPECT_FALSE(insideOnReturn);
}

TEST(TimerThread, EndsPromptlyOnTheRealClock) {
  platform::RealClock real;
  platform::ScopedService<platform::Clock> useClock(&platform::ServiceSet::clock, &real);
  auto begin = std::chrono::steady_clock::now();
  {
    TTimerThread timer;
    timer.Set(60000, 5, 0, [](uint32_t, int) {});
    timer.Resume();
  }
  // Ending does not wait out the minute-long interval.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

}  // namespace
