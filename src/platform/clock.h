// Clock backends: the monotonic system clock, and a virtual clock for tests that only moves when
// it is slept on or advanced by hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

// CLOCK_MONOTONIC in milliseconds, offset so that the first reading is far from 0 (a counter
// that starts near 0 would hide wrap and "time minus something" faults).
class RealClock final : public Clock {
public:
  RealClock();
  uint32_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  // A quarter of a millisecond asleep.
  void IdleWait() override;

private:
  uint32_t offset_;
};

// A clock that stands still until SleepMs or Advance moves it. Safe to read from several threads.
class VirtualClock final : public Clock {
public:
  explicit VirtualClock(uint32_t start = kDefaultStart) : now_(start) {}
  uint32_t NowMs() override { return now_.load(std::memory_order_relaxed); }
  void SleepMs(uint32_t ms) override { Advance(ms); }
  // Nothing: the clock moves only when a test moves it.
  void IdleWait() override {}
  void Advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }
  void Set(uint32_t now) { now_.store(now, std::memory_order_relaxed); }

  // Far from 0 and a few minutes before the 32-bit wrap, so tests that run long cross it.
  static constexpr uint32_t kDefaultStart = 0xFFF00000u;

private:
  std::atomic<uint32_t> now_;
};

}  // namespace platform
