#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace platform {

namespace {
uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

// The counter starts about 49 days into its cycle minus an hour-long margin, so it is never near 0
// and a long session still crosses the wrap like the original timer could.
RealClock::RealClock() : offset_(0x10000000u - static_cast<uint32_t>(MonotonicMs())) {}

uint32_t RealClock::NowMs() { return static_cast<uint32_t>(MonotonicMs()) + offset_; }

void RealClock::SleepMs(uint32_t ms) {
  // A sleep of 0 gives the processor to another ready thread and otherwise returns at once: the
  // core's pass loop sleeps 0 on every pass, and a nanosleep of 0 waits for a timer tick (tens
  // of microseconds) instead.
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec request{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void RealClock::IdleWait() {
  timespec request{0, 250000L};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace platform
