// A per-frame pool: a fixed array of copies of a prototype and a cursor. Rewind puts the cursor
// back at the first element (once per frame); Next hands out the next element, or null once all
// are taken: the pool never grows.
#pragma once

#include <cstddef>
#include <memory>

template <typename T>
class TSpritePool {
 public:
  explicit TSpritePool(size_t capacity) : capacity_(capacity), items_(new T[capacity]) {}

  void Rewind() { next_ = 0; }
  T* Next() { return next_ < capacity_ ? &items_[next_++] : nullptr; }
  size_t Capacity() const { return capacity_; }
  size_t Taken() const { return next_; }

 private:
  size_t capacity_;
  size_t next_ = 0;
  std::unique_ptr<T[]> items_;
};
