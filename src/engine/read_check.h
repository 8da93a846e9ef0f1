// Read tracking: which message texts the player has already read, kept across games so that
// skipping can stop at unread text. Every compiled script numbers its read points; one bit per
// read point says whether the text after it was read. CheckTbl is the growable bit table, a
// ReadCheck the bits of one script, and the ReadCheckList (held by the script core and saved
// with the common data) all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TArchive;

// A table of bits in a heap block of Size bytes. Bit i lives in byte i >> 3 under the mask
// 1 << (i & 7). Bit counts are taken in 64 bits so that a byte count times 8 never overflows; a
// table holds at most INT32_MAX bytes.
class CheckTbl {
 public:
  CheckTbl() = default;
  CheckTbl(const CheckTbl&) = delete;
  CheckTbl& operator=(const CheckTbl&) = delete;
  virtual ~CheckTbl();

  // A new zero-filled table that holds bits bits (none for bits <= 0), replacing the old one.
  // False when the block cannot be allocated; the table is then empty.
  virtual bool Create(int64_t bits);
  // Grows the table to hold bits bits, keeping its bits; true without change when it holds them
  // already. False, with the table unchanged, when the block cannot be allocated.
  virtual bool Resize(int64_t bits);
  // Frees the block; Size becomes 0.
  virtual void Clear();
  // For derived tables that keep more than the bits; nothing here.
  virtual void ClearEntries();
  // Section "CheckTbl": "Size" (compact integer, bytes), then the bytes. Loading replaces the
  // table; a size that is negative or larger than the bytes left is damage (TError
  // ErrExchangeCode, see TArchive::RequireBytes).
  virtual void Serialize(TArchive* archive);
  // False for a bit outside the table.
  virtual bool Test(int64_t bit) const;
  // A bit beyond the table grows it first (a negative bit, or one the table cannot grow to, is
  // ignored).
  virtual void Set(int64_t bit);
  // A bit outside the table is clear already: nothing to do.
  virtual void Reset(int64_t bit);

  int32_t GetSize() const { return size_; }
  const uint8_t* GetData() const { return data_; }
  // Bits the table holds: Size x 8.
  int64_t GetBitCount() const { return int64_t{size_} * 8; }

  // The byte count for bits bits: (bits + 7) / 8, 0 for bits <= 0.
  static int64_t BytesForBits(int64_t bits);

 private:
  uint8_t* data_ = nullptr;  // std::calloc'd, null when Size is 0
  int32_t size_ = 0;
};

// The read bits of one script, by the script's name.
class ReadCheck : public CheckTbl {
 public:
  // Create (bits) and, when that succeeds, the name is kept.
  virtual bool Init(const std::string& scriptName, int64_t bits);
  // Section "ReadCheck": "Name" (string), then the CheckTbl section.
  void Serialize(TArchive* archive) override;

  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

// Every script's read bits, in creation order.
class ReadCheckList {
 public:
  ReadCheckList() = default;
  ReadCheckList(const ReadCheckList&) = delete;
  ReadCheckList& operator=(const ReadCheckList&) = delete;
  virtual ~ReadCheckList();

  // Deletes every entry.
  virtual void Clear();
  // Section "ReadCheckList": "Size" (compact integer, the number of entries), then each entry.
  // Loading appends the stored entries to the list (it does not clear it first); a count that is
  // negative or larger than the bytes left can hold is damage (TError ErrExchangeCode), and a
  // load that fails part-way appends nothing.
  virtual void Serialize(TArchive* archive);
  // The first entry of that name (compared byte for byte), grown to hold bits bits; a new entry
  // appended when there is none.
  virtual ReadCheck* FindOrCreate(const std::string& scriptName, int64_t bits);

  size_t GetCount() const { return entries_.size(); }
  ReadCheck* GetEntry(size_t index) const { return entries_[index].get(); }

 private:
  std::vector<std::unique_ptr<ReadCheck>> entries_;
};
