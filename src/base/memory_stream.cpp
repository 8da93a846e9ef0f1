// TMemoryStream: a stream over a heap buffer that grows in whole KiB.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_stream.h"
#include "base/helpers.h"
#include "base/stream.h"

namespace {

// Reads n (1, 2 or 4) little-endian bytes at p as an unsigned value.
uint32_t LoadLittleEndian(const uint8_t* p, uint32_t n) {
  return n == 4 ? LoadLe32(p) : n == 2 ? LoadLe16(p) : p[0];
}

void StoreLittleEndian(uint8_t* p, uint32_t v, uint32_t n) {
  if (n == 4) {
    StoreLe32(p, v);
  } else if (n == 2) {
    StoreLe16(p, v);
  } else {
    p[0] = static_cast<uint8_t>(v);
  }
}

}  // namespace

TMemoryStream::TMemoryStream(TextEncoding encoding) : TStream(encoding) { inMemory_ = true; }

// Wraps memory the caller keeps: owns_ is false, so the destructor does not free it and Reserve
// refuses to grow it. Writes therefore stop at size bytes, and a null pointer counts as an empty
// buffer.
TMemoryStream::TMemoryStream(void* data, uint32_t size, uint32_t /*ignored*/, TextEncoding encoding)
    : TStream(encoding),
      owns_(false),
      buffer_(static_cast<uint8_t*>(data)),
      capacity_(data != nullptr ? size : 0),
      size_(data != nullptr ? size : 0) {
  inMemory_ = true;
}

TMemoryStream::~TMemoryStream() {
  if (owns_) std::free(buffer_);
}

// Seek may leave position_ past the end, where a plain subtraction would wrap to a huge count;
// both helpers give 0 there.
uint32_t TMemoryStream::Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
uint32_t TMemoryStream::Room() const { return position_ < capacity_ ? capacity_ - position_ : 0; }

uint32_t TMemoryStream::Read(void* dst, uint32_t bytes) {
  uint32_t n = std::min(bytes, Remaining());
  if (n > 0) {
    std::memmove(dst, buffer_ + position_, n);
    position_ += n;
    return n;
  }
  // Only a read that gets nothing marks the end. With 3 bytes left, a request for 10 returns 3 and
  // leaves eof_ alone; the next one returns 0 and sets it.
  eof_ = bytes > 0;
  return 0;
}

// Returns how many bytes may be stored at position_, growing the buffer through Reserve if needed.
// The caller stores at most that many and then calls CommitWrite, since nothing is counted as data
// before that.
uint32_t TMemoryStream::GrantWrite(uint32_t need) {
  if (readOnly_ || need == 0) return 0;
  uint32_t granted = need;
  // The sum is taken in 64 bits because position_ can be near the 32-bit limit after a Seek.
  if (capacity_ < static_cast<uint64_t>(position_) + need) granted = Reserve(need);
  return std::min(granted, Room());
}

void TMemoryStream::CommitWrite(uint32_t n) {
  if (n == 0) return;
  // Zeroes the gap left by a Seek past the end, so stale buffer bytes never become data. With
  // size_ 4 and position_ 10, a 2-byte write clears bytes 4 to 9 and makes size_ 12.
  if (position_ > size_) std::memset(buffer_ + size_, 0, position_ - size_);
  position_ += n;
  size_ = std::max(size_, position_);
}

uint32_t TMemoryStream::Write(const void* src, uint32_t bytes) {
  uint32_t n = GrantWrite(bytes);
  if (n == 0) return 0;
  std::memmove(buffer_ + position_, src, n);
  CommitWrite(n);
  return n;
}

bool TMemoryStream::Seek(int32_t offset, SeekOrigin origin) {
  // Positions wrap in 32 bits; one that lands outside the data is kept and handled by the reads
  // and writes.
  auto delta = static_cast<uint32_t>(offset);
  switch (origin) {
    case SeekBegin:
      position_ = delta;
      break;
    case SeekCurrent:
      position_ += delta;
      break;
    case SeekEnd:
      // A negative offset works through the wrap: with size_ 10 and offset -3, delta is 0xFFFFFFFD
      // and the sum is 7.
      position_ = size_ + delta;
      break;
    default:
      break;
  }
  eof_ = false;
  return true;
}

uint32_t TMemoryStream::Tell() { return position_; }
uint32_t TMemoryStream::GetSize() { return size_; }

// ---- typed values ------------------------------------------------------------------------

uint32_t TMemoryStream::ReadTyped(uint32_t n) {
  // Unlike Read, a typed read is all or nothing: with 3 bytes left, a 4-byte read returns 0, sets
  // eof_ and does not move. A stored 0 looks the same to the caller except for eof_.
  eof_ = Remaining() < n;
  if (eof_) return 0;
  uint32_t v = LoadLittleEndian(buffer_ + position_, n);
  position_ += n;
  return v;
}

uint32_t TMemoryStream::WriteTyped(uint32_t value, uint32_t n) {
  // A write inside the data or at its end with room in the buffer (every field of an archive
  // being stored, nearly) does directly what GrantWrite and CommitWrite do there.
  if (!readOnly_ && position_ <= size_ && Room() >= n) {
    StoreLittleEndian(buffer_ + position_, value, n);
    position_ += n;
    size_ = std::max(size_, position_);
    return n;
  }
  // A partial grant stores nothing, so a value is never cut in half; Write, by contrast, stores as
  // much as fits.
  if (GrantWrite(n) < n) return 0;
  StoreLittleEndian(buffer_ + position_, value, n);
  CommitWrite(n);
  return n;
}

uint8_t TMemoryStream::ReadUInt8() { return static_cast<uint8_t>(ReadTyped(1)); }
int8_t TMemoryStream::ReadInt8() { return static_cast<int8_t>(ReadUInt8()); }
uint16_t TMemoryStream::ReadUInt16() { return static_cast<uint16_t>(ReadTyped(2)); }
int16_t TMemoryStream::ReadInt16() { return static_cast<int16_t>(ReadUInt16()); }
uint32_t TMemoryStream::ReadUInt32() { return ReadTyped(4); }
int32_t TMemoryStream::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }

uint32_t TMemoryStream::WriteUInt8(uint8_t value) { return WriteTyped(value, 1); }
uint32_t TMemoryStream::WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }
uint32_t TMemoryStream::WriteUInt16(uint16_t value) { return WriteTyped(value, 2); }
uint32_t TMemoryStream::WriteInt16(int16_t value) {
  return WriteUInt16(static_cast<uint16_t>(value));
}
uint32_t TMemoryStream::WriteUInt32(uint32_t value) { return WriteTyped(value, 4); }
uint32_t TMemoryStream::WriteInt32(int32_t value) {
  return WriteUInt32(static_cast<uint32_t>(value));
}

// ---- copying -----------------------------------------------------------------------------

uint32_t TMemoryStream::CopyFrom(TStream& src, uint32_t count) {
  uint32_t n = GrantWrite(count);
  if (n == 0) return 0;
  // The source delivers straight into the buffer; only what it delivered counts.
  uint32_t got = std::min(src.Read(buffer_ + position_, n), n);
  CommitWrite(got);
  return got;
}

// ---- buffer management -------------------------------------------------------------------

bool TMemoryStream::Attach(void* data, uint32_t size, bool owns) {
  // Attaching the buffer already held must not free it, as it stays in use.
  if (owns_ && buffer_ != nullptr && buffer_ != data) std::free(buffer_);
  buffer_ = static_cast<uint8_t*>(data);
  capacity_ = size_ = data != nullptr ? size : 0;
  position_ = 0;
  owns_ = owns;
  // A subclass that lends read-only memory has to set this flag again after Attach.
  readOnly_ = false;
  return true;
}

void* TMemoryStream::Detach(bool shrink) {
  void* data = buffer_;
  // An empty stream skips the shrink, because realloc to size 0 may free the block. If realloc
  // fails, the larger block is still valid and is returned instead.
  if (shrink && owns_ && data != nullptr && size_ > 0 && size_ < capacity_) {
    if (void* smaller = std::realloc(data, size_)) data = smaller;
  }
  // The caller now holds the pointer, so the stream must forget it or the destructor would free an
  // owned buffer a second time.
  buffer_ = nullptr;
  capacity_ = size_ = position_ = 0;
  return data;
}

uint8_t* TMemoryStream::GetBuffer() const { return buffer_; }

uint8_t* TMemoryStream::GetCurrent() const {
  if (position_ > capacity_) return nullptr;
  return buffer_ + position_;
}

uint32_t TMemoryStream::Reserve(uint32_t need) {
  if (!owns_ || readOnly_) return Room();
  // Rounds down to whole KiB and adds two, which leaves over 1 KiB spare so that small writes
  // seldom reallocate. Position 1000 with need 100 gives 1100 / 1024 = 1, then 3 * 1024 = 3072.
  uint64_t target = ((static_cast<uint64_t>(position_) + need) / 1024 + 2) * 1024;
  if (capacity_ >= target || target > kMaxMemoryStreamBytes) return Room();
  void* grown = std::realloc(buffer_, static_cast<size_t>(target));
  // A failed realloc leaves the old buffer intact, so the room still in it can be used.
  if (grown == nullptr) return Room();
  buffer_ = static_cast<uint8_t*>(grown);
  capacity_ = static_cast<uint32_t>(target);
  return need;
}

void TMemoryStream::FreeBuffer() {
  if (owns_) std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = size_ = position_ = 0;
}

bool TMemoryStream::LoadFile(const char* name) {
  if (name == nullptr) return false;
  TFileStream file;
  if (!file.Open(name, FileRead | FileOpenExisting)) return false;
  CopyFrom(file, file.GetSize());
  Seek(0, SeekBegin);
  return true;
}

// Keeps the buffer and its capacity, so refilling the stream needs no new allocation; FreeBuffer
// is the one that lets go of the memory.
void TMemoryStream::Clear() { position_ = size_ = 0; }
