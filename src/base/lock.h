// A recursive lock: the thread that holds it may take it again, and must release it as often.
#pragma once

#include <mutex>

class TLock {
public:
  TLock() = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

  virtual void Lock();
  virtual void Unlock();
  virtual ~TLock();

private:
  std::recursive_mutex mutex_;
};
