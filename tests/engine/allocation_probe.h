// The largest single heap allocation made while a piece of code runs, for tests that a reader
// never allocates by a damaged count. It needs the AddressSanitizer runtime's allocation hooks;
// without it the probe reports that it cannot measure and the caller skips.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define VN_TEST_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_TEST_ALLOCATION_HOOKS 1
#endif
#endif

#if defined(VN_TEST_ALLOCATION_HOOKS)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace allocation_probe {

inline std::atomic<bool> gArmed{false};
inline std::atomic<size_t> gLargest{0};

inline void OnMalloc(const volatile void*, size_t size) {
  if (!gArmed.load(std::memory_order_relaxed)) return;
  size_t seen = gLargest.load(std::memory_order_relaxed);
  while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
  }
}

inline void OnFree(const volatile void*) {}

// Runs fn; returns the largest allocation it made, or nothing when allocations cannot be watched
// in this build.
template <typename Fn>
std::optional<size_t> LargestAllocationDuring(Fn&& fn) {
#if defined(VN_TEST_ALLOCATION_HOOKS)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  if (!installed) {
    fn();
    return std::nullopt;
  }
  struct Armed {
    Armed() { gArmed = true; }
    ~Armed() { gArmed = false; }
  };
  gLargest = 0;
  {
    Armed armed;
    fn();
  }
  return gLargest.load();
#else
  fn();
  return std::nullopt;
#endif
}

}  // namespace allocation_probe
