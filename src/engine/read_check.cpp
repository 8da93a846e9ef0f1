#include "engine/read_check.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/stream.h"
#include "base/archive.h"

namespace {

constexpr int64_t kMaxTableBytes = std::numeric_limits<int32_t>::max();
// The furthest bit that Set grows a table to hold (128 KiB of bits).
constexpr int64_t kMaxGrownBits = int64_t{1} << 20;

// A loaded length or count must fit in the bytes left; a negative one never does. Damage throws
// (TArchive::RequireBytes); false only on an archive that has failed already.
bool RequireStoredLength(TArchive* archive, int64_t bytes) {
  return archive->RequireBytes(bytes < 0 ? std::numeric_limits<uint64_t>::max()
                                  : static_cast<uint64_t>(bytes));
}

// The smallest stored ReadCheck: its two section tags, an empty name (the 4-byte length), and
// the CheckTbl section with its two tags and a one-byte size of 0.
constexpr uint64_t kMinStoredReadCheckBytes = 2 + 4 + 2 + 1 + 2 + 2;

}  // namespace

// CheckTbl

CheckTbl::~CheckTbl() { std::free(data_); }

int64_t CheckTbl::BytesForBits(int64_t bits) {
  if (bits <= 0) return 0;
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

bool CheckTbl::Create(int64_t bits) {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  const int64_t bytes = BytesForBits(bits);
  if (bytes == 0) return true;
  if (bytes > kMaxTableBytes) return false;
  data_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (data_ == nullptr) return false;
  size_ = static_cast<int32_t>(bytes);
  return true;
}

bool CheckTbl::Resize(int64_t bits) {
  if (GetBitCount() >= bits) return true;
  const int64_t bytes = BytesForBits(bits);
  if (bytes > kMaxTableBytes) return false;
  auto* grown = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (grown == nullptr) return false;
  if (size_ > 0) std::memcpy(grown, data_, static_cast<size_t>(size_));
  std::free(data_);
  data_ = grown;
  size_ = static_cast<int32_t>(bytes);
  return true;
}

void CheckTbl::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

void CheckTbl::ClearEntries() {}

void CheckTbl::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "CheckTbl");
  if (archive->IsStoring()) {
    int32_t size = size_;
    archive->SerializeCompactInt("Size", &size);
    archive->SerializeBytes("CheckData", data_, static_cast<uint32_t>(size_));
    return;
  }
  Clear();
  int32_t size = 0;
  archive->SerializeCompactInt("Size", &size);
  if (!RequireStoredLength(archive, size)) return;
  if (!Create(int64_t{size} * 8)) {
    // No room for the bits: step over them so that the rest of the archive stays in step.
    archive->GetStream()->Seek(size, SeekCurrent);
    return;
  }
  archive->SerializeBytes("CheckData", data_, static_cast<uint32_t>(size_));
}

bool CheckTbl::Test(int64_t bit) const {
  if (bit < 0 || bit >= GetBitCount()) return false;
  return (data_[bit >> 3] & (1u << (bit & 7))) != 0;
}

void CheckTbl::Set(int64_t bit) {
  if (bit < 0) return;
  // Growing is for a bit just past the table (a script loaded before with fewer read points);
  // a far bit from a damaged script would make the table, and every common-data file after it,
  // megabytes long.
  if (bit >= GetBitCount() && (bit >= kMaxGrownBits || !Resize(bit + 1))) return;
  data_[bit >> 3] = static_cast<uint8_t>(data_[bit >> 3] | (1u << (bit & 7)));
}

void CheckTbl::Reset(int64_t bit) {
  if (bit < 0 || bit >= GetBitCount()) return;
  data_[bit >> 3] = static_cast<uint8_t>(data_[bit >> 3] & ~(1u << (bit & 7)));
}

// ReadCheck

bool ReadCheck::Init(const std::string& scriptName, int64_t bits) {
  if (!Create(bits)) return false;
  name_ = scriptName;
  return true;
}

void ReadCheck::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "ReadCheck");
  archive->SerializeString("Name", &name_);
  CheckTbl::Serialize(archive);
}

// ReadCheckList

ReadCheckList::~ReadCheckList() = default;

void ReadCheckList::Clear() { entries_.clear(); }

void ReadCheckList::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "ReadCheckList");
  if (archive->IsStoring()) {
    auto count = static_cast<int32_t>(entries_.size());
    archive->SerializeCompactInt("Size", &count);
    for (const auto& entry : entries_) entry->Serialize(archive);
    return;
  }
  int32_t count = 0;
  archive->SerializeCompactInt("Size", &count);
  const int64_t least = count < 0 ? -1 : count * static_cast<int64_t>(kMinStoredReadCheckBytes);
  if (!RequireStoredLength(archive, least)) return;
  std::vector<std::unique_ptr<ReadCheck>> loaded;
  loaded.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<ReadCheck>();
    entry->Serialize(archive);
    loaded.push_back(std::move(entry));
  }
  for (auto& entry : loaded) entries_.push_back(std::move(entry));
}

ReadCheck* ReadCheckList::FindOrCreate(const std::string& scriptName, int64_t bits) {
  for (const auto& entry : entries_) {
    if (entry->GetName() == scriptName) {
      entry->Resize(bits);
      return entry.get();
    }
  }
  auto entry = std::make_unique<ReadCheck>();
  entry->Init(scriptName, bits);
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}
