#include "base/timer_thread.h"

#include <chrono>
#include <utility>

#include "platform/platform.h"

namespace {

// Waits for the other thread to change a flag. This waits on a thread, not on time, so it does
// not go through the platform clock: under a virtual clock it must not move the worker's time.
template <typename Predicate>
void WaitFor(Predicate done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A backlog of this many intervals or more is dropped instead of caught up.
constexpr uint32_t kMaxBacklogIntervals = 30;

}  // namespace

TTimerThread::TTimerThread() {
  thread_ = std::thread([this] { Main(); });
  threadId_ = thread_.get_id();
  WaitFor([this] { return alive_.load(); });
}

TTimerThread::~TTimerThread() {
  Pause(true);
  run_ = false;
  WaitFor([this] { return !alive_.load(); });
  thread_.join();
}

void TTimerThread::Set(int intervalMs, int sleepMs, int user, Callback callback) {
  Pause(true);
  interval_ = intervalMs;
  sleepStep_ = sleepMs;
  user_ = user;
  callback_ = std::move(callback);
}

bool TTimerThread::Resume() {
  if (!callback_) return false;
  paused_ = false;
  return true;
}

bool TTimerThread::Pause(bool wait) {
  bool wasRunning = !paused_.exchange(true);
  if (wait && alive_ && std::this_thread::get_id() != threadId_) {
    WaitFor([this] { return !inCallback_.load(); });
  }
  return wasRunning;
}

bool TTimerThread::IsRunning() { return !paused_; }

int TTimerThread::GetPriority() { return priority_; }

void TTimerThread::SetPriority(int priority) { priority_ = priority; }

void TTimerThread::Main() {
  alive_ = true;
  uint32_t base = platform::NowMs();
  uint32_t now = base;
  while (run_) {
    uint32_t interval = static_cast<uint32_t>(interval_.load());
    // Also leaves the wait when the owner ends the worker, so that ending never waits a whole
    // interval.
    while (run_ && now - base < interval) {
      platform::SleepMs(static_cast<uint32_t>(sleepStep_.load()));
      now = platform::NowMs();
    }
    uint32_t nextBase = now - base < kMaxBacklogIntervals * interval ? base + interval : now - interval;
    // The in-call flag goes up before the pause flag is read (both sequentially consistent), so
    // a Pause that saw no call running cannot be followed by a call.
    inCallback_ = true;
    if (!paused_) callback_(now, user_);
    inCallback_ = false;
    base = nextBase;
  }
  alive_ = false;
}
