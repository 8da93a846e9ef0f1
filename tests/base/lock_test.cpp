/*
 * Checks that TLock can be nested by its holder and keeps other threads out.
 */
#include "base/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Lock, TheHolderMayTakeItAgain) {
  TLock lock;
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  // Still held once: another thread gets it only after the last Unlock.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    lock.Lock();
    taken = true;
    lock.Unlock();
  });
  // Gives the other thread time to block in Lock; a late start cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken);
  lock.Unlock();
  other.join();
  EXPECT_TRUE(taken);
}

TEST(Lock, ExcludesOtherThreads) {
  TLock lock;
  // A plain int, so the total of 4 * 10000 depends on the lock alone.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        lock.Lock();
        lock.Lock();
        ++counter;
        lock.Unlock();
        lock.Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
