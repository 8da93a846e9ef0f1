/*
 * Typed reads and writes are built on the virtual Read and Write, so files and memory blocks share
 * one byte order whatever the machine's own. A file name passes through ZorMakeAbsolute and
 * GetDiskPath before the platform's file service opens it; ReadWholeFile takes the same route and
 * then fills a buffer. A memory stream moves one position within its capacity, and an owned block
 * grows from Write and Seek. The base directory is a single string for the whole process, copied
 * and replaced under a lock.
 */
#include "resources/zor_stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/file_stream.h"
#include "base/sjis.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialisation.
TZorLock& BaseLock() {
  static TZorLock lock;
  return lock;
}

std::string& BaseDirectory() {
  static std::string base;
  return base;
}

}  // namespace

// ---- TZorStream -----------------------------------------------------------------------------

uint8_t TZorStream::ReadU8() {
  uint8_t b[1];
  return Read(b, 1) == 1 ? b[0] : 0;
}

uint32_t TZorStream::WriteU8(uint8_t value) { return Write(&value, 1); }

uint16_t TZorStream::ReadU16() {
  uint8_t b[2];
  // A stored 0 and a short read look the same to the caller, and bytes taken by a short read stay
  // consumed.
  if (Read(b, 2) != 2) return 0;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TZorStream::WriteU16(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return Write(b, 2);
}

uint32_t TZorStream::ReadU32() {
  uint8_t b[4];
  if (Read(b, 4) != 4) return 0;
  // The top byte is widened to unsigned first, because 0x80 or more shifted left by 24 does not
  // fit a signed int.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
}

uint32_t TZorStream::WriteU32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return Write(b, 4);
}

std::string TZorStream::ReadCounted(uint32_t length) {
  // Read in pieces, so that a length the data cannot hold never allocates more than was there.
  std::string s;
  char piece[4096];
  while (length > 0) {
    const uint32_t want = length < sizeof piece ? length : sizeof piece;
    const uint32_t got = Read(piece, want);
    // A short piece discards what was gathered, so the result is the whole string or nothing. A
    // length of 10000 is read as 4096, 4096 and 1808 bytes.
    if (got != want) return {};
    s.append(piece, got);
    length -= got;
  }
  return s;
}

std::string TZorStream::ReadString() {
  uint8_t b[4];
  if (Read(b, 4) != 4) return {};
  return ReadCounted(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
}

void TZorStream::WriteString(const std::string& s) {
  WriteU32(static_cast<uint32_t>(s.size()));
  Write(s.data(), static_cast<uint32_t>(s.size()));
}

std::string TZorStream::ReadString2() {
  uint8_t b[2];
  if (Read(b, 2) != 2) return {};
  return ReadCounted(static_cast<uint32_t>(b[0] | (b[1] << 8)));
}

void TZorStream::WriteString2(const std::string& s) {
  // The reduced length drives both writes, so prefix and data agree: a string of 65537 bytes is
  // stored as length 1 and one byte.
  const auto length = static_cast<uint16_t>(s.size());
  WriteU16(length);
  Write(s.data(), length);
}

// ---- TZorFileStream -------------------------------------------------------------------------

TZorFileStream::TZorFileStream() = default;

TZorFileStream::~TZorFileStream() { Close(); }

bool TZorFileStream::Open(const std::string& name, int mode) {
  Close();
  // Name and mode are stored before anything can fail, so Reopen can try the same name after a
  // failed open.
  name_ = name;
  mode_ = mode;
  if (mode < ZorRead || mode > ZorCreateReadWrite) return false;
  // Indexed by mode, so the order must follow ZorOpenMode and the range check has to come first.
  static constexpr platform::FileAccess kAccess[] = {
      platform::FileAccess::Read, platform::FileAccess::Write, platform::FileAccess::ReadWrite,
      platform::FileAccess::Write, platform::FileAccess::ReadWrite};
  const platform::FileCreation creation = mode >= ZorCreate ? platform::FileCreation::CreateAlways
                                                            : platform::FileCreation::OpenExisting;
  const std::string path = GetDiskPath(ZorMakeAbsolute(name));
  if (path.empty()) return false;
  file_ = platform::Services().files->Open(path, kAccess[mode], creation, nullptr);
  if (!file_) return false;
  const int64_t size = file_->Size();
  size_ = size < 0 ? 0 : static_cast<uint64_t>(size);
  if (size_ != 0) end_ = 0;
  return true;
}

bool TZorFileStream::Reopen(int mode) {
  if (name_.empty()) return false;
  const std::string name = name_;
  return Open(name, mode);
}

bool TZorFileStream::Close() {
  // Only the file goes; the size and a buffer filled by ReadWholeFile remain until FreeBuffer.
  file_.reset();
  return true;
}

void TZorFileStream::FreeBuffer() {
  Close();
  buffer_.reset();
  size_ = 0;
}

uint32_t TZorFileStream::Read(void* dst, uint32_t n) {
  if (!file_ || n == 0) return 0;
  const int64_t got = file_->Read(dst, n);
  if (got < 0) return 0;
  // Only a read that gets 0 bytes sets the flag; one that takes the file's last bytes, or fails,
  // leaves it alone.
  if (got == 0) end_ = 1;
  return static_cast<uint32_t>(got);
}

uint32_t TZorFileStream::Write(const void* src, uint32_t n) {
  if (!file_ || n == 0) return 0;
  const int64_t put = file_->Write(src, n);
  return put < 0 ? 0 : static_cast<uint32_t>(put);
}

bool TZorFileStream::Seek(uint64_t position) {
  if (!file_ || position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return false;
  }
  return file_->Seek(static_cast<int64_t>(position), platform::SeekFrom::Begin) >= 0;
}

int64_t TZorFileStream::Tell() {
  if (!file_) return 0;
  const int64_t at = file_->Seek(0, platform::SeekFrom::Current);
  return at < 0 ? 0 : at;
}

uint64_t TZorFileStream::GetSize() {
  if (mode_ != ZorRead && file_) {
    const int64_t size = file_->Size();
    if (size >= 0) size_ = static_cast<uint64_t>(size);
  }
  return size_;
}

bool TZorFileStream::ReadWholeFile(const std::string& name) {
  if (!OpenName(name)) return false;
  // Checked before the narrowing below, where a size of exactly 4 GiB would turn into 0.
  if (size_ >= (uint64_t{1} << 32)) {
    Close();
    return false;
  }
  const auto size = static_cast<uint32_t>(size_);
  // An empty file still gets one byte, so a null buffer means that nothing was loaded. After
  // success the file stays open.
  buffer_.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!buffer_ || (size != 0 && Read(buffer_.get(), size) != size)) {
    buffer_.reset();
    Close();
    return false;
  }
  return true;
}

// ---- TZorMemoryStream -----------------------------------------------------------------------

TZorMemoryStream::TZorMemoryStream(uint32_t capacity) {
  if (capacity == 0) return;
  data_ = static_cast<uint8_t*>(std::calloc(capacity, 1));
  if (data_ != nullptr) capacity_ = capacity;
}

TZorMemoryStream::~TZorMemoryStream() { Release(); }

void TZorMemoryStream::Release() {
  // The flag must still describe the old block here, so Attach clears it only after this call.
  if (owned_) std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  position_ = 0;
}

bool TZorMemoryStream::Attach(void* data, uint32_t size) {
  Release();
  data_ = static_cast<uint8_t*>(data);
  capacity_ = data == nullptr ? 0 : size;
  position_ = 0;
  owned_ = false;
  end_ = 0;
  return true;
}

bool TZorMemoryStream::Grow(uint64_t need) {
  if (!owned_) return false;
  if (need > 0x80000000u) return false;
  uint64_t capacity = capacity_ == 0 ? 8 : capacity_;
  while (capacity < need) capacity *= 2;
  // Doubling can overshoot the 2 GiB limit: 0x60000000 becomes 0xC0000000 and is cut to
  // 0x80000000, which still covers the checked need.
  if (capacity > 0x80000000u) capacity = 0x80000000u;
  auto* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
  // A failed realloc leaves the old block valid, and data_ still points to it.
  if (grown == nullptr) return false;
  // Only the added part is cleared, so bytes skipped by a Seek read as 0.
  std::memset(grown + capacity_, 0, capacity - capacity_);
  data_ = grown;
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

uint32_t TZorMemoryStream::Read(void* dst, uint32_t n) {
  const uint32_t left = position_ < capacity_ ? capacity_ - position_ : 0;
  const uint32_t count = n < left ? n : left;
  if (count > 0) std::memcpy(dst, data_ + position_, count);
  position_ += count;
  if (position_ >= capacity_) end_ = 1;
  return count;
}

uint32_t TZorMemoryStream::Write(const void* src, uint32_t n) {
  // The sum is taken in 64 bits so that it cannot wrap. Without growth the write is cut to the
  // room left: 8 bytes at position 6 of an attached 10-byte block store 4.
  if (owned_ && uint64_t{position_} + n > capacity_) Grow(uint64_t{position_} + n);
  const uint32_t left = position_ < capacity_ ? capacity_ - position_ : 0;
  const uint32_t count = n < left ? n : left;
  if (count > 0) std::memcpy(data_ + position_, src, count);
  position_ += count;
  if (position_ >= capacity_) end_ = 1;
  return count;
}

bool TZorMemoryStream::Seek(uint64_t position) {
  if (position > 0x7FFFFFFFu) return false;
  // The position must lie inside the block, hence the extra byte: Seek(8) on 8 owned bytes asks
  // for 9 and gets 16.
  if (owned_ && position >= capacity_) Grow(position + 1);
  if (position >= capacity_) {
    end_ = 1;
    return false;
  }
  position_ = static_cast<uint32_t>(position);
  end_ = 0;
  return true;
}

// ---- paths ----------------------------------------------------------------------------------

std::string ZorJoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return a + b;
  const int lastSlash = FindLastSjisChar(a.c_str(), '\\');
  const int lastColon = FindLastSjisChar(a.c_str(), ':');
  const int last = static_cast<int>(a.size()) - 1;
  // The searches step by Shift-JIS characters, since a trail byte can have the value of a
  // backslash.
  if (lastSlash == last || lastColon == last) return a + b;
  return a + "\\" + b;
}

void ZorSetBaseDirectory(const std::string& base) {
  BaseLock().Lock();
  BaseDirectory() = base;
  BaseLock().Unlock();
}

std::string ZorMakeAbsolute(const std::string& path) {
  BaseLock().Lock();
  const std::string base = BaseDirectory();
  BaseLock().Unlock();
  if (base.empty()) return path;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return path;
  if (FindSjisChar(path.c_str(), ':') >= 0) return path;
  if (!path.empty() && path[0] == '\\') {
    // With base C:\game, \data\a.bin becomes C:\data\a.bin; a base without a colon leaves the path
    // as it is.
    const int colon = FindLastSjisChar(base.c_str(), ':');
    return (colon >= 0 ? base.substr(0, static_cast<size_t>(colon) + 1) : std::string()) + path;
  }
  return ZorJoinPath(base, path);
}
