// The engine's archive format and its reader. An archive holds member files, stored as they are
// or as a sequence of blocks ("VXA0" raw, "VXA1" compressed with the order-2 context-prediction
// scheme), and a directory block ("VXA0", "VXA1" or "VXA3", optionally compressed, with a CRC-32)
// that names them. An optional 16-byte outer header "VXAX" points to the directory.
//
// TVxaArchive opens an archive, checks its directory against the bytes the file holds (every
// count, length, offset and size, in 64 bits, before anything is allocated), answers questions
// about its members and extracts them. Nothing is thrown out of it: damage inside the copy loops
// raises ZorException, which the extraction operations turn into failure.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "resources/zor_stream.h"

class TVxaHandle;

// The error of the archive reader's copy loops.
struct ZorException {
  enum : int {
    kCorrupt = 5,    // a read came up short, or compressed data is corrupt
    kShortWrite = 6  // a write came up short
  };
  int zero = 0;
  int code = 0;
  std::string text;
};

// The standard CRC-32 (zlib's).
class TCrc32 {
 public:
  virtual ~TCrc32() = default;
  // The CRC of the data continued from crc (0 to start).
  virtual uint32_t Update(const void* data, uint32_t length, uint32_t crc) const;
  virtual uint32_t Compute(const void* data, uint32_t length) const {
    return Update(data, length, 0);
  }
  // The CRC of A followed by B from the CRCs of A and B and the length of B.
  virtual uint32_t Combine(uint32_t crc1, uint32_t crc2, uint64_t length2) const;
};

// Event codes passed to the event callback.
enum : int {
  VxaEventBadHeader = 0x0C800400,
  VxaEventCrcError = 0x0C200400,
  VxaEventExtractBegin = 0x040A0800,
  VxaEventExtractEnd = 0x040B0800,
  VxaEventTooLarge = 0x0C880800,
};

// A member's directory entry in the "VXA3" layout.
struct TVxaEntry {
  uint32_t crc = 0;
  uint32_t extra = 0;  // kept with the entry, not read
  uint64_t time = 0;   // FILETIME
  uint64_t size = 0;   // uncompressed
  uint64_t stored = 0;
};

// The largest block a reader accepts, input (header included) and output alike.
inline constexpr uint32_t kVxaWorkBufferBytes = 0x40020;
// The block decoder's position table: an entry per two-byte context.
inline constexpr uint32_t kVxaTableEntries = 65536;
// Stored members move in steps of this size.
inline constexpr uint32_t kVxaCopyStep = 0x40000;
// Directory data (entries and names) beyond this is damage.
inline constexpr uint64_t kVxaMaxDirectoryBytes = uint64_t{1} << 28;

namespace vxa_detail {

// The next 57 or more bits from bit position `bit` of data (size bytes) at the top of word, most
// significant first; false within the last 8 bytes.
inline bool PeekBits(const uint8_t* data, uint32_t size, uint64_t bit, uint64_t& word) {
  const uint64_t byte = bit >> 3;
  if (byte + 8 > size) return false;
  std::memcpy(&word, data + byte, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);  // the bits are read most significant first
#endif
  word <<= (bit & 7);
  return true;
}

// The number code at bit position `bit` of data (size bytes), read from one 64-bit word with the
// zeros counted at once: true (with bit moved past the code) when the word holds the whole code,
// false when the careful reader must take it (codes of more than 28 zeros, the last 8 bytes).
inline bool FastNumber(const uint8_t* data, uint32_t size, uint64_t& bit, uint32_t& value) {
  uint64_t word;
  if (!PeekBits(data, size, bit, word)) return false;
  const int zeros = __builtin_clzll(word | 1);
  if (zeros > 28) return false;
  // The 1 bit and the z - 1 bits after it are the value itself (z bits); z = 0 gives 0.
  value = static_cast<uint32_t>(((word << zeros) >> 1) >> (63 - zeros));
  bit += zeros == 0 ? 1 : 2 * static_cast<uint64_t>(zeros);
  return true;
}

// The careful reader: one bit at a time, every bit checked against the end.
struct NumberAt {
  uint64_t bit;
  uint32_t value;
  bool ok;
};
NumberAt SlowNumber(const uint8_t* data, uint32_t size, uint64_t bit);

}  // namespace vxa_detail

// Reads the number code of the block format: the count z of zero bits before the next 1 bit
// (which is consumed; at 32 zeros counting stops without consuming one); z for z < 2, else
// 2^(z-1) + the next z - 1 bits. So 1 -> 0, 01 -> 1, 0010 -> 2, 0011 -> 3, 000100 -> 4.
class VxaBitReader {
 public:
  VxaBitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  // False when the code runs past the end of the bits.
  bool ReadNumber(uint32_t* value) {
    if (vxa_detail::FastNumber(data_, size_, bit_, *value)) return true;
    const vxa_detail::NumberAt number = vxa_detail::SlowNumber(data_, size_, bit_);
    if (!number.ok) return false;
    bit_ = number.bit;
    *value = number.value;
    return true;
  }
  // The next k bits (k <= 32), most significant first; false past the end.
  bool ReadGamma(int k, uint32_t* value);
  uint64_t BitsLeft() const { return uint64_t{size_} * 8 - bit_; }

 private:
  friend class TVxaArchive;  // the block decoder reads the bits in place

  const uint8_t* data_;
  uint32_t size_;
  uint64_t bit_ = 0;  // the next bit to read
};

class TVxaArchive {
 public:
  using ProgressFn = int (*)(uint64_t done, uint64_t size, TVxaHandle* handle);
  using EventFn = int (*)(int code, const std::string& text, TVxaHandle* handle);

  TVxaArchive();
  TVxaArchive(const TVxaArchive&) = delete;
  TVxaArchive& operator=(const TVxaArchive&) = delete;
  virtual ~TVxaArchive();

  // Opens the file and reads its directory; false (with a warning naming the archive for a
  // damaged one) when it does not open.
  bool Open();
  bool ReadDirectory(uint64_t position);
  int GetCount();
  std::string GetName(int i);
  uint32_t GetCrc(int i);
  uint64_t GetStoredSize(int i);
  uint64_t GetOriginalSize(int i);
  FileTime GetTime(int i);
  // The member's uncompressed bytes into buffer (at least GetOriginalSize bytes).
  bool ExtractToBuffer(int i, void* buffer);
  bool ExtractToStream(TZorStream& out, int i);
  void Close();
  void Reset();
  void SetFileName(const std::string& name);
  const std::string& GetFileName() const { return fileName_; }
  // The event callback's answer; -1 without one.
  int ReportEvent(int code, const std::string& text);

  void SetKeepOpen(bool on) { keepOpen_ = on; }
  void SetProgressCallback(ProgressFn fn) { progress_ = fn; }
  void SetEventCallback(EventFn fn) { event_ = fn; }
  void SetOwner(TVxaHandle* owner) { owner_ = owner; }
  bool IsDirectoryRead() const { return directoryRead_; }
  bool HasCrcError() const { return crcError_; }
  bool AreMembersCompressed() const { return compressed_; }
  bool HasNoData() const { return noData_; }
  uint64_t GetDataStart() const { return dataStart_; }
  uint64_t GetTotalSize() const { return totalSize_; }

  // Block decoding (usable on its own for tests and tools).
  // Decodes one block held in memory (size bytes, header included) into output (room for
  // kVxaWorkBufferBytes); returns the block's output size. Damage throws ZorException.
  static uint32_t ReadBlockToBuffer(void* output, const uint8_t* block, uint32_t size);
  // The literal and match steps of one "VXA1" block into out (n bytes); table holds
  // kVxaTableEntries positions. Damage throws ZorException.
  static bool DecodeLzpBlock(uint8_t* out, const uint8_t* literals, uint32_t literalCount,
                             VxaBitReader& bits, uint32_t n, uint32_t* table);
  // Reads the next block from in and decodes it into output; its output size.
  uint32_t ReadBlock(void* output, TZorStream& in);
  static void ReadExact(void* buffer, TZorStream& in, uint32_t n);
  void CopyStored(TZorStream& out, TZorStream& in, uint64_t size);
  void CopyDecompressed(TZorStream& out, TZorStream& in, uint64_t size);

 private:
  // True when the stream is open (opening it on demand).
  bool EnsureStream();
  bool EnsureDirectory();
  bool ValidIndex(int i);
  // Reports a broken archive (the open then fails).
  bool Broken(const std::string& what);
  // Entries and names from the directory data (n entries, then names); legacy: "VXA0"/"VXA1".
  bool ParseDirectory(const uint8_t* data, uint64_t size, uint32_t count, bool legacy);
  // The compressed directory data (blocks expanding to expanded bytes) decoded.
  bool Expand(const uint8_t* data, uint64_t size, uint64_t expanded, std::vector<uint8_t>* out);
  bool CheckDataArea();
  void Progress();

  bool keepOpen_ = false;
  bool compressed_ = false;
  bool noData_ = false;
  bool crcCheck_ = true;
  std::string fileName_;
  std::unique_ptr<TZorFileStream> stream_;
  bool directoryRead_ = false;
  bool crcError_ = false;
  uint32_t count_ = 0;
  uint64_t dataStart_ = 0;
  int32_t base_ = 0;
  std::vector<std::string> names_;
  std::vector<TVxaEntry> entries_;
  std::vector<uint64_t> offsets_;  // each member's start in the data area
  uint64_t totalSize_ = 0;
  TCrc32 crc_;
  ProgressFn progress_ = nullptr;
  EventFn event_ = nullptr;
  TVxaHandle* owner_ = nullptr;
  uint64_t memberSize_ = 0;
  uint64_t done_ = 0;
  // Work space of ReadBlock, made on first use: one block's input and the position table.
  std::unique_ptr<uint8_t[]> blockInput_;
  std::unique_ptr<uint32_t[]> table_;
  // The copy loops' buffer, made on first use.
  std::unique_ptr<uint8_t[]> copyBuffer_;
  uint8_t* CopyBuffer();
};
