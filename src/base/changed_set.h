// The numbers of the elements of a fixed table (the 256 layers, background parts, sound fades) that
// may differ from their reset state. Every way to reach an element for a change marks it; a reset
// resets the marked elements and empties the set. So an element that is not marked is in its
// reset state, and a walk that skips elements in their reset state (saving the modified ones,
// drawing the shown ones, resetting) may visit the marked ones alone, in increasing order, with
// the same result as a walk over the whole table.
//
// VisitEvery() turns that off process-wide: every walk visits the whole table again, the plain
// form the tests compare the marked walks with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TChangedSetMode {
 public:
  static bool& VisitEvery() {
    static bool every = false;
    return every;
  }
};

template <size_t N>
class TChangedSet {
 public:
  // A new table is not in its reset state yet: every element is marked.
  TChangedSet() { MarkAll(); }

  void Mark(size_t index) {
    if (index < N) words_[index / 64] |= uint64_t{1} << (index % 64);
  }
  void MarkAll() {
    words_.fill(~uint64_t{0});
    if (N % 64 != 0) words_.back() = (uint64_t{1} << (N % 64)) - 1;
  }
  void Clear() { words_.fill(0); }
  // Adds the other set's marks.
  void Merge(const TChangedSet& other) {
    for (size_t w = 0; w < kWords; ++w) words_[w] |= other.words_[w];
  }
  bool IsMarked(size_t index) const {
    return index < N && (words_[index / 64] >> (index % 64) & 1) != 0;
  }

  // f(index) for every marked index (every index 0..N-1 under VisitEvery), in increasing order.
  // Marks made by f during the walk are kept but not visited.
  template <typename F>
  void ForEach(F f) const {
    if (TChangedSetMode::VisitEvery()) {
      for (size_t i = 0; i < N; ++i) f(i);
      return;
    }
    const std::array<uint64_t, kWords> words = words_;
    for (size_t w = 0; w < kWords; ++w) {
      for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        f(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
      }
    }
  }

 private:
  static constexpr size_t kWords = (N + 63) / 64;
  std::array<uint64_t, kWords> words_{};
};
