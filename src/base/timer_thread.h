// A worker thread that calls a function at a fixed interval on the platform clock. It starts
// paused; Set stores the schedule and the callback, Resume lets the calls begin. The callback runs
// on the worker thread; Pause(true) returns only once no call is running.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class TTimerThread {
public:
  // Called with the clock reading that made the call due and the user value given to Set.
  using Callback = std::function<void(uint32_t now, int user)>;

  TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Pauses, waits for a running call, and ends the worker.
  virtual ~TTimerThread();
  // Pauses (waiting for a running call) and stores the schedule; the timer stays paused.
  virtual void Set(int intervalMs, int sleepMs, int user, Callback callback);
  // Unpauses; false (and still paused) when no callback is set.
  virtual bool Resume();
  // Pauses; with wait, returns only after a running call has returned. True when it was running.
  virtual bool Pause(bool wait);
  virtual bool IsRunning();
  virtual int GetPriority();
  virtual void SetPriority(int priority);

private:
  void Main();

  std::atomic<bool> paused_{true};
  std::atomic<bool> inCallback_{false};
  std::atomic<bool> run_{true};
  std::thread thread_;
  std::thread::id threadId_;
  std::atomic<bool> alive_{false};
  std::atomic<int> user_{0};
  std::atomic<int> interval_{1000};
  std::atomic<int> sleepStep_{100};
  // Written only while paused and no call runs; read by the worker only inside a call.
  Callback callback_;
  std::atomic<int> priority_{0};
};
