// One entry of a resource bank: a loaded object shared by reference count and looked up by its
// name (or number). The banks keep their entries in a list in use order and own the objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

template <typename T>
class TBankEntry {
 public:
  TBankEntry(int32_t number, std::string name, std::unique_ptr<T> object)
      : Number(number), Name(std::move(name)), Object(std::move(object)) {}
  TBankEntry(const TBankEntry&) = delete;
  TBankEntry& operator=(const TBankEntry&) = delete;
  virtual ~TBankEntry() = default;

  int32_t Number = 0;
  int32_t RefCount = 0;
  std::string Name;
  int32_t Size = 0;  // bytes counted against the bank's budget (unused by banks without one)
  std::unique_ptr<T> Object;
};
