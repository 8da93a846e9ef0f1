// The values on a script thread's operand stack. A value is an integer or string immediate, or a
// reference to an INT, BOOL or STR variable (area and index) of the variable store. A variable
// value never copies its variable: every read and every write goes to the store at that moment,
// so a system variable (negative index) is evaluated again at each read.
//
// What each kind allows (anything else throws TError):
//
//   class       area / type   GetInt          GetString       OffsetIndex  SetInt        SetString
//   TIntValue   3 / 0         the value       0x1004          0x1004       0x1004        0x1004
//   TStrValue   3 / 2         0x1004          the string      0x1004       0x1004        0x1004
//   TIntVar     area / 0      the variable    0x1006          index += d   stores v      0x1006
//   TBoolVar    area / 1      0 or 1          0x1006          index += d   stores v != 0 0x1006
//   TStrVar     area / 2      0x1003          the variable    index += d   0x1003        stores s
//
// Saved form (positional, through the archive): "Type" (one byte), "Area" (one byte), then
// "INT" (compact integer) for an integer immediate, "STRING" (string) for a string immediate, or
// "VAR" (the index, compact integer) for a variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/variable_map.h"

class TArchive;
class gMemory;

class TValue {
 public:
  // The concrete class, for the instruction loop's fast paths (no virtual call to find it).
  enum Kind : uint8_t { KindInt, KindStr, KindIntVar, KindBoolVar, KindStrVar };

  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  virtual ~TValue() = default;

  // Values come from and go back to per-thread free lists, one per object size: a script pushes
  // and pops a value for almost every instruction, and the general allocator would be most of
  // its time.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  Kind GetKind() const { return kind_; }

  // Stores the whole value: "Type", "Area" and the value's own part.
  virtual void Write(TArchive* archive) = 0;
  // Loads the value's own part; "Type" and "Area" have been read by ReadValue.
  virtual void Read(TArchive* archive) = 0;
  virtual int32_t GetArea() const = 0;
  virtual int32_t GetType() const = 0;
  virtual int32_t GetInt() = 0;
  virtual std::string GetString() = 0;
  // Moves a variable reference delta elements on (array element access) and returns the value
  // itself.
  virtual TValue* OffsetIndex(int32_t delta) = 0;
  // Store into the variable; each returns what it was given (SetString the caller's own text).
  virtual const std::string& SetString(const std::string& text) = 0;
  virtual int32_t SetInt(int32_t value) = 0;
  // GetString of a value that is deleted next: an immediate gives its own text up.
  virtual std::string TakeString() { return GetString(); }
  // SetString(GetString() + text), with the same errors; a string variable appends in place.
  virtual void AppendString(const std::string& text) { SetString(GetString() + text); }

 protected:
  explicit TValue(Kind kind) : kind_(kind) {}
  // "Type" and "Area" of the saved form.
  void WriteKind(TArchive* archive) const;

 private:
  Kind kind_;
};

// An integer immediate. Immediates of type BOOL are integer immediates too (type 0).
class TIntValue final : public TValue {
 public:
  explicit TIntValue(int32_t value = 0) : TValue(KindInt), value_(value) {}

  void Write(TArchive* archive) override;
  void Read(TArchive* archive) override;
  int32_t GetArea() const override { return AreaImmediate; }
  int32_t GetType() const override { return ValueInt; }
  int32_t GetInt() override { return value_; }
  std::string GetString() override;
  TValue* OffsetIndex(int32_t delta) override;
  const std::string& SetString(const std::string& text) override;
  int32_t SetInt(int32_t value) override;

  // The immediate itself (SetInt is the store into a variable, which an immediate refuses).
  int32_t Value() const { return value_; }
  void Replace(int32_t value) { value_ = value; }

 private:
  int32_t value_;
};

// A string immediate.
class TStrValue final : public TValue {
 public:
  explicit TStrValue(std::string text = {}) : TValue(KindStr), text_(std::move(text)) {}

  void Write(TArchive* archive) override;
  void Read(TArchive* archive) override;
  int32_t GetArea() const override { return AreaImmediate; }
  int32_t GetType() const override { return ValueStr; }
  int32_t GetInt() override;
  std::string GetString() override { return text_; }
  std::string TakeString() override { return std::move(text_); }
  // The immediate's own text (the instruction loop decodes into it, commands take it).
  std::string& Text() { return text_; }
  TValue* OffsetIndex(int32_t delta) override;
  const std::string& SetString(const std::string& text) override;
  int32_t SetInt(int32_t value) override;

 private:
  std::string text_;
};

// The part the three variable classes share: the store, the area and the index.
class TVarValue : public TValue {
 public:
  TVarValue(Kind kind, gMemory* memory, int32_t area, int32_t index)
      : TValue(kind), memory_(memory), area_(area), index_(index) {}

  void Write(TArchive* archive) override;
  void Read(TArchive* archive) override;
  int32_t GetArea() const override { return area_; }
  TValue* OffsetIndex(int32_t delta) override;

  int32_t GetIndex() const { return index_; }
  // The same as GetArea, without the virtual call.
  int32_t VarArea() const { return area_; }
  gMemory* GetMemory() const { return memory_; }

 protected:
  gMemory* memory_;  // not owned
  int32_t area_;
  int32_t index_;
};

class TIntVar final : public TVarValue {
 public:
  TIntVar(gMemory* memory, int32_t area, int32_t index)
      : TVarValue(KindIntVar, memory, area, index) {}

  int32_t GetType() const override { return ValueInt; }
  int32_t GetInt() override;
  std::string GetString() override;
  const std::string& SetString(const std::string& text) override;
  int32_t SetInt(int32_t value) override;
};

class TBoolVar final : public TVarValue {
 public:
  TBoolVar(gMemory* memory, int32_t area, int32_t index)
      : TVarValue(KindBoolVar, memory, area, index) {}

  int32_t GetType() const override { return ValueBool; }
  int32_t GetInt() override;
  std::string GetString() override;
  const std::string& SetString(const std::string& text) override;
  // Stores value != 0 and returns value unchanged.
  int32_t SetInt(int32_t value) override;
};

class TStrVar final : public TVarValue {
 public:
  TStrVar(gMemory* memory, int32_t area, int32_t index)
      : TVarValue(KindStrVar, memory, area, index) {}

  int32_t GetType() const override { return ValueStr; }
  int32_t GetInt() override;
  std::string GetString() override;
  const std::string& SetString(const std::string& text) override;
  int32_t SetInt(int32_t value) override;
  void AppendString(const std::string& text) override;
};

// The free lists behind TValue's operator new and delete: one per object size in steps of 8
// bytes up to kLargest, each kept to kMaxFree blocks so that a burst of values gives its memory
// back. Thread-local and without a destructor: values deleted while statics are torn down still
// find their list, and what a list holds when its thread ends is bounded. Sanitizer builds use
// the general allocator, so that a value used after it was deleted is still found.
#if defined(__SANITIZE_ADDRESS__)
#define VN_VALUE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_VALUE_POOL 0
#endif
#endif
#ifndef VN_VALUE_POOL
#define VN_VALUE_POOL 1
#endif

namespace value_pool {
inline constexpr size_t kLargest = 64;
inline constexpr size_t kMaxFree = 4096;
struct Block {
  Block* next;
};
struct List {
  Block* head;
  size_t count;
};
inline thread_local List lists[kLargest / 8];
inline size_t ListOf(size_t size) { return (size + 7) / 8 - 1; }
}  // namespace value_pool

inline void* TValue::operator new(size_t size) {
#if VN_VALUE_POOL
  if (size <= value_pool::kLargest) {
    value_pool::List& list = value_pool::lists[value_pool::ListOf(size)];
    if (value_pool::Block* block = list.head) {
      list.head = block->next;
      --list.count;
      return block;
    }
    return ::operator new((size + 7) & ~size_t{7});
  }
#endif
  return ::operator new(size);
}

inline void TValue::operator delete(void* block, size_t size) {
#if VN_VALUE_POOL
  if (size <= value_pool::kLargest) {
    value_pool::List& list = value_pool::lists[value_pool::ListOf(size)];
    if (list.count < value_pool::kMaxFree) {
      auto* free = static_cast<value_pool::Block*>(block);
      free->next = list.head;
      list.head = free;
      ++list.count;
      return;
    }
    ::operator delete(block);
    return;
  }
#endif
  (void)size;
  ::operator delete(block);
}

// A new value: in the immediate area an integer 0 (type INT or BOOL) or an empty string (type
// STR); in any other area a variable of that type at (area, index). A type other than INT, BOOL
// and STR throws TError ErrMemoryAccess.
std::unique_ptr<TValue> CreateValue(gMemory* memory, int32_t type, int32_t area, int32_t index);

// Loads one saved value: "Type" and "Area" (unsigned bytes), then the value's own part. An area
// other than G, C, T and the immediate area is damage (TError ErrExchangeCode); a type other than
// INT, BOOL and STR throws ErrMemoryAccess, as CreateValue does.
std::unique_ptr<TValue> ReadValue(gMemory* memory, TArchive* archive);

// A thread's operand stack: a growable array of owned values. Push appends and takes ownership;
// Pop removes the last value and hands its ownership to the caller. The destructor deletes the
// remaining values from the top down.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  virtual ~ValueStack();

  // Section "ValueStack": "Capacity" and "Size" (compact integers), then each value from the
  // bottom up in its saved form. Loading deletes the values held and reads "Size" values; the
  // saved capacity is only a hint (the reservation never exceeds what the saved values can
  // fill), and a size that is negative or larger than the bytes left could hold is damage
  // (TError ErrExchangeCode). Variables read belong to memory.
  virtual void Serialize(TArchive* archive, gMemory* memory);

  [[gnu::always_inline]] void Push(std::unique_ptr<TValue> value) {
    values_.push_back(value.get());
    value.release();
  }
  // The same for a value handed over as a plain pointer.
  [[gnu::always_inline]] void Push(TValue* value) { values_.push_back(value); }
  // The top value, now owned by the caller; null when the stack is empty.
  [[gnu::always_inline]] TValue* Pop() {
    if (values_.empty()) return nullptr;
    TValue* value = values_.back();
    values_.pop_back();
    return value;
  }
  // The top value (still owned by the stack); null when empty.
  [[gnu::always_inline]] TValue* Top() const { return values_.empty() ? nullptr : values_.back(); }
  // The value at depth position i (0 = bottom).
  [[gnu::always_inline]] TValue* At(size_t i) const { return values_[i]; }
  // Makes the array grow as n more pushes would make it grow, without pushing: the capacity is
  // part of the saved form, so code that skips pushes it would have made and undone keeps it.
  [[gnu::always_inline]] void GrowAsIfPushed(size_t n) {
    if (values_.size() + n <= values_.capacity()) return;
    const size_t size = values_.size();
    for (size_t i = 0; i < n; ++i) values_.push_back(nullptr);
    values_.resize(size);
  }
  [[gnu::always_inline]] size_t GetSize() const { return values_.size(); }
  size_t GetCapacity() const { return values_.capacity(); }
  bool IsEmpty() const { return values_.empty(); }
  // Deletes every value, from the top down.
  void Clear();

 private:
  std::vector<TValue*> values_;
};
