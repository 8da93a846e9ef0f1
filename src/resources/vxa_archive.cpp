#include "resources/vxa_archive.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "base/data_warning.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsMagic(const uint8_t* p, const char* magic) { return std::memcmp(p, magic, 4) == 0; }

[[noreturn]] void Corrupt() { throw ZorException{0, ZorException::kCorrupt, {}}; }

// A view of another stream that delivers at most a given number of bytes: a member's blocks are
// read from its own stored bytes and never from the member after it.
class LimitedStream : public TZorStream {
 public:
  LimitedStream(TZorStream& in, uint64_t limit) : in_(in), left_(limit) { end_ = 0; }
  uint32_t Read(void* dst, uint32_t n) override {
    const uint32_t want = n < left_ ? n : static_cast<uint32_t>(left_);
    const uint32_t got = want == 0 ? 0 : in_.Read(dst, want);
    left_ -= got;
    if (got < n) end_ = 1;
    return got;
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  bool Seek(uint64_t) override { return false; }
  int64_t Tell() override { return in_.Tell(); }

 private:
  TZorStream& in_;
  uint64_t left_;
};

// One block held in memory (size bytes from its magic on) decoded into output.
uint32_t DecodeBlockInMemory(uint8_t* output, const uint8_t* block, uint64_t size, uint32_t* table) {
  if (size < 8) Corrupt();
  const uint32_t n = Le32(block + 4);
  if (IsMagic(block, "VXA0")) {
    if (uint64_t{n} + 8 > kVxaWorkBufferBytes || uint64_t{n} + 8 > size) Corrupt();
    std::memcpy(output, block + 8, n);
    return n;
  }
  if (!IsMagic(block, "VXA1") || size < 24) Corrupt();
  const uint32_t literals = Le32(block + 12);
  const uint32_t area = Le32(block + 16);
  const uint32_t bitBytes = Le32(block + 20);
  if (n > kVxaWorkBufferBytes || literals > area ||
      24 + uint64_t{area} + bitBytes > kVxaWorkBufferBytes || 24 + uint64_t{area} + bitBytes > size) {
    Corrupt();
  }
  VxaBitReader bits(block + 24 + literals, bitBytes);
  TVxaArchive::DecodeLzpBlock(output, block + 24, literals, bits, n, table);
  return n;
}

}  // namespace

// ---- CRC-32 ---------------------------------------------------------------------------------

uint32_t TCrc32::Update(const void* data, uint32_t length, uint32_t crc) const {
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), length));
}

uint32_t TCrc32::Combine(uint32_t crc1, uint32_t crc2, uint64_t length2) const {
  return static_cast<uint32_t>(crc32_combine64(crc1, crc2, static_cast<z_off64_t>(length2)));
}

// ---- the number code ------------------------------------------------------------------------

bool VxaBitReader::ReadGamma(int k, uint32_t* value) {
  if (k < 0 || k > 32 || BitsLeft() < static_cast<uint64_t>(k)) return false;
  uint32_t v = 0;
  for (int b = 0; b < k; ++b) {
    v = (v << 1) | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u);
    ++bit_;
  }
  *value = v;
  return true;
}

vxa_detail::NumberAt vxa_detail::SlowNumber(const uint8_t* data, uint32_t size, uint64_t bit) {
  const uint64_t end = uint64_t{size} * 8;
  int zeros = 0;
  for (;;) {
    if (zeros == 32) break;
    if (bit >= end) return {bit, 0, false};
    const unsigned b = (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
    ++bit;
    if (b != 0) break;
    ++zeros;
  }
  if (zeros < 2) return {bit, static_cast<uint32_t>(zeros), true};
  if (end - bit < static_cast<uint64_t>(zeros - 1)) return {bit, 0, false};
  uint32_t rest = 0;
  for (int k = 0; k < zeros - 1; ++k) {
    rest = (rest << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
    ++bit;
  }
  return {bit, (uint32_t{1} << (zeros - 1)) + rest, true};
}

// ---- block decoding -------------------------------------------------------------------------
//
// The decoder keeps the format's meaning exactly (every position is recorded under the two bytes
// before it; a match copies from the last position recorded under the current context) with
// fewer steps per byte:
// - the context is kept in a register and taken from the bytes each run or match was copied
//   from (the literals, the match's source), never read back from the output just written;
// - the table is indexed by the two context bytes in memory order (a fixed permutation of the
//   contexts, so a pair of bytes is one 16-bit load);
// - the positions of a run of three to eight literals are recorded in eight slots without a
//   branch on its length: the slots past its end record its last position again, which leaves
//   the table as recording it once does;
// - a run and the match after it are read together from one table entry when both codes are
//   short;
// - runs and matches of up to 16 bytes are copied in one 16-byte step when at least 16 bytes of
//   output (and of literals) remain, longer ones in 16-byte steps; a match closer to its source
//   than a step is copied in steps that read only bytes already written, exactly as the byte by
//   byte copy reads them. Steps may write past the run or match but never past N: those bytes are
//   written again before anything reads them.
// Every length, position and bit is checked before it is used, as in the plain form.

namespace {

inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t step[16];
  std::memcpy(step, from, 16);
  std::memcpy(to, step, 16);
}

inline void Copy8(uint8_t* to, const uint8_t* from) {
  uint8_t step[8];
  std::memcpy(step, from, 8);
  std::memcpy(to, step, 8);
}

// Two bytes as a table index, the first in the low half.
inline uint32_t Pair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, 2);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  pair = __builtin_bswap16(pair);
#endif
  return pair;
}

// The index of the context that follows c when byte b is produced.
inline uint32_t Next(uint32_t c, uint8_t b) { return (c >> 8) | (uint32_t{b} << 8); }

// Records the r positions s.. of a run or match copied from src (out[s + v] == src[v]) whose
// first position has the context c; returns the context of position s + r.
inline uint32_t Record(uint32_t* table, uint32_t s, const uint8_t* src, uint32_t r, uint32_t c) {
  if (r == 0) return c;
  table[c] = s;
  const uint32_t c1 = Next(c, src[0]);
  if (r == 1) return c1;
  table[c1] = s + 1;
  for (uint32_t v = 2; v < r; ++v) table[Pair(src + v - 2)] = s + v;
  return Pair(src + r - 2);
}

// Record for r <= kSlots. Past the first two positions the slots go without a branch on r.
template <uint32_t kSlots>
inline uint32_t RecordShort(uint32_t* table, uint32_t s, const uint8_t* src, uint32_t r, uint32_t c) {
  if (r <= 2) {
    if (r == 0) return c;
    table[c] = s;
    const uint32_t c1 = Next(c, src[0]);
    if (r == 1) return c1;
    table[c1] = s + 1;
    return Pair(src);
  }
  table[c] = s;
  table[Next(c, src[0])] = s + 1;
  const uint32_t last = r - 1;
#pragma GCC unroll 16
  for (uint32_t u = 2; u < kSlots; ++u) {
    const uint32_t v = u < last ? u : last;
    table[Pair(src + v - 2)] = s + v;
  }
  return Pair(src + r - 2);
}

// Copies len bytes from out + p to out + j (p < j, the source may overlap the copy) as the byte
// by byte copy does; n is the block's size (j + len <= n).
inline void CopyMatch(uint8_t* out, uint32_t p, uint32_t j, uint32_t len, uint32_t n) {
  const uint32_t distance = j - p;
  uint8_t* to = out + j;
  const uint8_t* from = out + p;
  if (distance >= 16) {
    if (len <= 16 && n - j >= 16) {
      Copy16(to, from);
      return;
    }
    uint32_t k = 0;
    for (; k + 16 <= len; k += 16) Copy16(to + k, from + k);
    if (k < len && n - (j + k) >= 16) {
      Copy16(to + k, from + k);
      return;
    }
    for (; k < len; ++k) to[k] = from[k];
    return;
  }
  if (distance >= 8) {
    uint32_t k = 0;
    for (; k + 8 <= len; k += 8) Copy8(to + k, from + k);
    if (k < len && n - (j + k) >= 8) {
      Copy8(to + k, from + k);
      return;
    }
    for (; k < len; ++k) to[k] = from[k];
    return;
  }
  if (len <= 16 && n - j >= 16) {
    // Closer than eight bytes: the output repeats with the period d = distance, so a byte may
    // be copied from any multiple of d back. The first four bytes go one by one, the next four
    // from a multiple of d at least four back (written already), the next eight from a multiple
    // at least eight back; neither reaches before the match's source.
    static constexpr uint8_t kBack4[8] = {0, 4, 4, 6, 8, 5, 6, 7};
    static constexpr uint8_t kBack8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = from[3];
    uint8_t four[4];
    std::memcpy(four, to + 4 - kBack4[distance], 4);
    std::memcpy(to + 4, four, 4);
    Copy8(to + 8, to + 8 - kBack8[distance]);
    return;
  }
  for (uint32_t k = 0; k < len; ++k) to[k] = from[k];
}

// A run and the match after it read together: the codes of both, when they lie within the next
// kPairBits bits, from one table entry indexed by those bits.
constexpr int kPairBits = 11;

struct PairCode {
  uint8_t run;
  uint8_t match;
  uint8_t runBits;   // the run's code
  uint8_t pairBits;  // both codes; 0 when they do not both end within kPairBits bits
};

// The number code at bit at of the kPairBits-bit value x (most significant first), by the
// careful reader's rule; false when it does not end within x.
bool NumberIn(uint32_t x, int& at, uint32_t& value) {
  const auto bitAt = [&](int k) { return (x >> (kPairBits - 1 - k)) & 1u; };
  int zeros = 0;
  while (at + zeros < kPairBits && bitAt(at + zeros) == 0) ++zeros;
  if (at + zeros >= kPairBits) return false;
  const int length = zeros == 0 ? 1 : 2 * zeros;  // the 1 bit is the value's highest bit
  if (at + length > kPairBits) return false;
  uint32_t v = 0;
  for (int k = zeros; k < length; ++k) v = (v << 1) | bitAt(at + k);
  value = zeros == 0 ? 0 : v;
  at += length;
  return true;
}

struct PairTable {
  PairCode codes[1 << kPairBits];
  PairTable() {
    for (uint32_t x = 0; x < (1u << kPairBits); ++x) {
      PairCode code{0, 0, 0, 0};
      int at = 0;
      uint32_t run = 0;
      uint32_t match = 0;
      if (NumberIn(x, at, run)) {
        code.run = static_cast<uint8_t>(run);
        code.runBits = static_cast<uint8_t>(at);
        if (NumberIn(x, at, match)) {
          code.match = static_cast<uint8_t>(match);
          code.pairBits = static_cast<uint8_t>(at);
        }
      }
      codes[x] = code;
    }
  }
};

const PairTable kPairTable;

}  // namespace

bool TVxaArchive::DecodeLzpBlock(uint8_t* out, const uint8_t* literals, uint32_t literalCount,
                                 VxaBitReader& bits, uint32_t n, uint32_t* table) {
  // Unset entries read as 0xFFFFFFFF, which no position j reaches: "unset or not below j" is one
  // comparison.
  std::memset(table, 0xFF, sizeof(uint32_t) * kVxaTableEntries);
  const uint8_t* const data = bits.data_;
  const uint32_t size = bits.size_;
  uint64_t bit = bits.bit_;
  const auto number = [&]() -> uint32_t {
    uint32_t value;
    if (vxa_detail::FastNumber(data, size, bit, value)) return value;
    const vxa_detail::NumberAt slow = vxa_detail::SlowNumber(data, size, bit);
    if (!slow.ok) Corrupt();
    bit = slow.bit;
    return slow.value;
  };
  uint32_t j = 0;
  uint32_t i = 0;
  uint32_t c = 0;  // the table index of position j's context
  while (j < n) {
    uint32_t run;
    uint32_t match = 0;
    uint32_t matchBits = 0;  // of a match read with the run; 0 when it is still to be read
    uint64_t word;
    if (vxa_detail::PeekBits(data, size, bit, word)) {
      const PairCode code = kPairTable.codes[word >> (64 - kPairBits)];
      if (code.pairBits != 0) {
        run = code.run;
        match = code.match;
        bit += code.runBits;
        matchBits = code.pairBits - code.runBits;
      } else {
        run = number();
      }
    } else {
      run = number();
    }
    if (run > n - j || run > literalCount - i) Corrupt();
    const uint8_t* const from = literals + i;
    if (run <= 16 && n - j >= 16 && literalCount - i >= 16) {
      Copy16(out + j, from);
      c = run <= 8 ? RecordShort<8>(table, j, from, run, c) : Record(table, j, from, run, c);
    } else {
      std::memcpy(out + j, from, run);
      c = Record(table, j, from, run, c);
    }
    j += run;
    i += run;
    if (j >= n) break;
    if (matchBits != 0) {
      bit += matchBits;
    } else {
      match = number();
    }
    if (match >= n - j) Corrupt();  // copies match + 1 bytes
    const uint32_t p = table[c];
    if (p >= j) Corrupt();
    const uint32_t len = match + 1;
    CopyMatch(out, p, j, len, n);
    // The match's bytes are those from p on (read after the copy, as the copy left them).
    c = Record(table, j, out + p, len, c);
    j += len;
  }
  bits.bit_ = bit;
  return true;
}

uint32_t TVxaArchive::ReadBlockToBuffer(void* output, const uint8_t* block, uint32_t size) {
  std::unique_ptr<uint32_t[]> table(new uint32_t[kVxaTableEntries]);
  return DecodeBlockInMemory(static_cast<uint8_t*>(output), block, size, table.get());
}

void TVxaArchive::ReadExact(void* buffer, TZorStream& in, uint32_t n) {
  if (n != 0 && in.Read(buffer, n) != n) Corrupt();
}

uint32_t TVxaArchive::ReadBlock(void* output, TZorStream& in) {
  if (!blockInput_) blockInput_.reset(new uint8_t[kVxaWorkBufferBytes]);
  if (!table_) table_.reset(new uint32_t[kVxaTableEntries]);
  uint8_t* block = blockInput_.get();
  ReadExact(block, in, 8);
  const uint32_t n = Le32(block + 4);
  if (IsMagic(block, "VXA0")) {
    if (uint64_t{n} + 8 > kVxaWorkBufferBytes) Corrupt();
    ReadExact(output, in, n);
    return n;
  }
  if (!IsMagic(block, "VXA1")) Corrupt();
  ReadExact(block + 8, in, 16);
  const uint32_t area = Le32(block + 16);
  const uint32_t bitBytes = Le32(block + 20);
  if (24 + uint64_t{area} + bitBytes > kVxaWorkBufferBytes) Corrupt();
  ReadExact(block + 24, in, area + bitBytes);
  return DecodeBlockInMemory(static_cast<uint8_t*>(output), block, 24 + uint64_t{area} + bitBytes,
                             table_.get());
}

void TVxaArchive::Progress() {
  if (progress_ != nullptr) progress_(done_, memberSize_, owner_);
}

uint8_t* TVxaArchive::CopyBuffer() {
  if (!copyBuffer_) copyBuffer_.reset(new uint8_t[kVxaWorkBufferBytes]);
  return copyBuffer_.get();
}

void TVxaArchive::CopyStored(TZorStream& out, TZorStream& in, uint64_t size) {
  uint8_t* const buffer = CopyBuffer();
  uint64_t remaining = size;
  while (remaining > 0) {
    const uint32_t chunk = remaining < kVxaCopyStep ? static_cast<uint32_t>(remaining) : kVxaCopyStep;
    ReadExact(buffer, in, chunk);
    if (out.Write(buffer, chunk) != chunk) {
      throw ZorException{0, ZorException::kShortWrite, {}};
    }
    done_ += chunk;
    Progress();
    remaining -= chunk;
  }
}

void TVxaArchive::CopyDecompressed(TZorStream& out, TZorStream& in, uint64_t size) {
  uint8_t* const buffer = CopyBuffer();
  uint64_t remaining = size;
  while (remaining > 0) {
    const uint32_t n = ReadBlock(buffer, in);
    if (n == 0 || n > remaining) Corrupt();
    if (out.Write(buffer, n) != n) throw ZorException{0, ZorException::kShortWrite, {}};
    done_ += n;
    Progress();
    remaining -= n;
  }
}

// ---- the archive ----------------------------------------------------------------------------

TVxaArchive::TVxaArchive() = default;

TVxaArchive::~TVxaArchive() { Close(); }

int TVxaArchive::ReportEvent(int code, const std::string& text) {
  return event_ != nullptr ? event_(code, text, owner_) : -1;
}

bool TVxaArchive::Broken(const std::string& what) {
  DataWarning("archive \"" + fileName_ + "\" is damaged and is not used: " + what);
  return false;
}

void TVxaArchive::Close() {
  stream_.reset();
  names_.clear();
  entries_.clear();
  offsets_.clear();
  count_ = 0;
  totalSize_ = 0;
  directoryRead_ = false;
}

void TVxaArchive::Reset() {
  Close();
  keepOpen_ = false;
}

void TVxaArchive::SetFileName(const std::string& name) {
  fileName_ = name;
  directoryRead_ = false;
}

bool TVxaArchive::EnsureStream() {
  if (stream_ && stream_->IsOpen()) return true;
  stream_ = std::make_unique<TZorFileStream>();
  if (!stream_->Open(fileName_, ZorRead)) {
    stream_.reset();
    return false;
  }
  return true;
}

bool TVxaArchive::EnsureDirectory() { return directoryRead_ || Open(); }

bool TVxaArchive::ValidIndex(int i) {
  return EnsureDirectory() && i >= 0 && static_cast<uint32_t>(i) < count_;
}

bool TVxaArchive::Open() {
  Close();
  crcError_ = false;
  compressed_ = false;
  noData_ = false;
  if (!EnsureStream()) return false;
  const bool ok = [&] {
    const uint64_t fileSize = stream_->GetSize();
    uint8_t head[16];
    if (!stream_->Seek(static_cast<uint64_t>(base_)) || stream_->Read(head, 16) != 16 ||
        std::memcmp(head, "VXA", 3) != 0) {
      return false;
    }
    uint64_t position = static_cast<uint64_t>(base_);
    const bool outer = IsMagic(head, "VXAX");
    if (outer) {
      if (Le32(head + 4) != 0) {
        ReportEvent(VxaEventBadHeader, {});
        return false;
      }
      const uint64_t offset = Le64(head + 8);
      if (offset > fileSize || fileSize - offset < 16) return Broken("the directory lies outside the file");
      position += offset;
    }
    uint8_t block[16];
    if (!stream_->Seek(position) || stream_->Read(block, 16) != 16 ||
        std::memcmp(block, "VXA", 3) != 0) {
      return false;
    }
    if (IsMagic(block, "VXA3")) return ReadDirectory(position);
    if (IsMagic(block, "VXA1")) {
      noData_ = true;
    } else if (!IsMagic(block, "VXA0")) {
      if (ReportEvent(VxaEventBadHeader, {}) != 0) return false;
    }
    const uint32_t flags = Le32(block + 4);
    const uint32_t count = Le32(block + 8);
    const uint32_t blockSize = Le32(block + 12);
    dataStart_ = outer ? 16 : blockSize;
    if (blockSize < 16 || blockSize > fileSize || position + blockSize > fileSize) {
      return Broken("the directory block size does not fit the file");
    }
    const bool withCrc = (flags & 2) != 0;
    if (withCrc && blockSize < 20) return Broken("the directory block is too small for its CRC");
    std::vector<uint8_t> rest(blockSize - 16);
    if (!rest.empty() && stream_->Read(rest.data(), static_cast<uint32_t>(rest.size())) != rest.size()) {
      return Broken("the directory block is cut short");
    }
    uint64_t dataSize = rest.size();
    if (withCrc) {
      dataSize -= 4;
      if (crcCheck_) {
        uint32_t crc = crc_.Update(block, 16, 0);
        crc = crc_.Update(rest.data(), static_cast<uint32_t>(dataSize), crc);
        if (crc != Le32(rest.data() + dataSize)) {
          crcError_ = true;
          if (ReportEvent(VxaEventCrcError, {}) != 0) return false;
        }
      }
    }
    if ((flags & 1) == 0) return ParseDirectory(rest.data(), dataSize, count, true);
    if (dataSize < 4) return Broken("the compressed directory has no size");
    std::vector<uint8_t> expanded;
    if (!Expand(rest.data() + 4, dataSize - 4, Le32(rest.data()), &expanded)) return false;
    return ParseDirectory(expanded.data(), expanded.size(), count, true);
  }();
  if (!ok) {
    Close();
    return false;
  }
  if (!CheckDataArea()) {
    Close();
    return false;
  }
  directoryRead_ = true;
  if (!keepOpen_) stream_.reset();
  return true;
}

bool TVxaArchive::ReadDirectory(uint64_t position) {
  const uint64_t fileSize = stream_->GetSize();
  uint8_t head[32];
  if (!stream_->Seek(position) || stream_->Read(head, 32) != 32) {
    return Broken("the directory header is cut short");
  }
  const uint32_t flags = Le32(head + 4);
  compressed_ = (flags & 0x10) != 0;
  noData_ = (flags & 0x100) != 0;
  dataStart_ = 16;
  const uint64_t blockSize = Le64(head + 8);
  if (blockSize < 32 || blockSize > fileSize || position > fileSize - blockSize) {
    return Broken("the directory block size does not fit the file");
  }
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  std::memcpy(block.data(), head, 32);
  if (blockSize > 32 &&
      stream_->Read(block.data() + 32, static_cast<uint32_t>(blockSize - 32)) != blockSize - 32) {
    return Broken("the directory block is cut short");
  }
  const uint32_t stored = Le32(block.data() + 20);
  std::memset(block.data() + 20, 0, 4);
  uint32_t crc = 0;
  for (uint64_t at = 0; at < blockSize;) {
    const uint64_t piece = blockSize - at < 0x40000000u ? blockSize - at : 0x40000000u;
    crc = crc_.Update(block.data() + at, static_cast<uint32_t>(piece), crc);
    at += piece;
  }
  if (crc != stored) {
    crcError_ = true;
    if (ReportEvent(VxaEventCrcError, {}) != 0) return false;
  }
  const uint32_t count = Le32(block.data() + 24);
  if ((flags & 1) == 0) return ParseDirectory(block.data() + 32, blockSize - 32, count, false);
  if (blockSize < 40) return Broken("the compressed directory has no size");
  std::vector<uint8_t> expanded;
  if (!Expand(block.data() + 40, blockSize - 40, Le32(block.data() + 32), &expanded)) return false;
  return ParseDirectory(expanded.data(), expanded.size(), count, false);
}

bool TVxaArchive::Expand(const uint8_t* data, uint64_t size, uint64_t expanded,
                         std::vector<uint8_t>* out) {
  if (expanded > kVxaMaxDirectoryBytes) return Broken("the directory is too large");
  TZorMemoryStream in;
  in.Attach(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  TZorMemoryStream grown;
  const uint64_t savedSize = memberSize_;
  const uint64_t savedDone = done_;
  memberSize_ = 0;
  done_ = 0;
  bool ok = true;
  try {
    CopyDecompressed(grown, in, expanded);
  } catch (const ZorException&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  memberSize_ = savedSize;
  done_ = savedDone;
  if (!ok) return Broken("the compressed directory is corrupt");
  out->assign(grown.GetData(), grown.GetData() + expanded);
  return true;
}

bool TVxaArchive::ParseDirectory(const uint8_t* data, uint64_t size, uint32_t count, bool legacy) {
  if (uint64_t{count} * 32 > size) return Broken("the entry count does not fit the directory");
  const uint8_t* names = data + uint64_t{count} * 32;
  const uint8_t* end = data + size;
  names_.reserve(count);
  entries_.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* e = data + uint64_t{k} * 32;
    uint64_t length = 0;
    if (end - names < 2) return Broken("the member names are cut short");
    if (!legacy || names[1] < 0x20) {
      length = Le16(names);
      names += 2;
    } else {
      length = names[0];
      names += 1;
    }
    if (static_cast<uint64_t>(end - names) < length) return Broken("the member names are cut short");
    names_.emplace_back(reinterpret_cast<const char*>(names), static_cast<size_t>(length));
    names += length;
    TVxaEntry entry;
    if (legacy) {
      const uint32_t flags = Le32(e);
      entry.crc = Le32(e + 4);
      entry.stored = Le32(e + 12);
      entry.size = Le32(e + 16);
      entry.extra = Le32(e + 20);
      entry.time = Le32(e + 24);
      if ((flags & 1) != 0) compressed_ = true;
    } else {
      entry.crc = Le32(e);
      entry.extra = Le32(e + 4);
      entry.time = Le64(e + 8);
      entry.size = Le64(e + 16);
      entry.stored = Le64(e + 24);
    }
    totalSize_ += entry.size;
    entries_.push_back(entry);
  }
  count_ = count;
  return true;
}

bool TVxaArchive::CheckDataArea() {
  const uint64_t fileSize = stream_->GetSize();
  offsets_.assign(count_, 0);
  uint64_t at = 0;
  const uint64_t start = dataStart_ + static_cast<uint64_t>(base_);
  for (uint32_t k = 0; k < count_; ++k) {
    offsets_[k] = at;
    if (noData_) continue;
    const TVxaEntry& e = entries_[k];
    if (start > fileSize || e.stored > fileSize - start - at) {
      return Broken("member \"" + names_[k] + "\" lies outside the file");
    }
    at += e.stored;
  }
  return true;
}

int TVxaArchive::GetCount() { return EnsureDirectory() ? static_cast<int>(count_) : 0; }

std::string TVxaArchive::GetName(int i) { return ValidIndex(i) ? names_[static_cast<size_t>(i)] : std::string(); }

uint32_t TVxaArchive::GetCrc(int i) { return ValidIndex(i) ? entries_[static_cast<size_t>(i)].crc : 0; }

uint64_t TVxaArchive::GetStoredSize(int i) {
  return ValidIndex(i) ? entries_[static_cast<size_t>(i)].stored : 0;
}

uint64_t TVxaArchive::GetOriginalSize(int i) {
  return ValidIndex(i) ? entries_[static_cast<size_t>(i)].size : 0;
}

FileTime TVxaArchive::GetTime(int i) {
  return ValidIndex(i) ? FileTime{entries_[static_cast<size_t>(i)].time} : FileTime{};
}

bool TVxaArchive::ExtractToBuffer(int i, void* buffer) {
  if (!ValidIndex(i)) return false;
  const std::string& name = names_[static_cast<size_t>(i)];
  ReportEvent(VxaEventExtractBegin, name);
  const uint64_t size = entries_[static_cast<size_t>(i)].size;
  if (size >= (uint64_t{1} << 32)) {
    ReportEvent(VxaEventTooLarge, name);
    return false;
  }
  TZorMemoryStream out;
  out.Attach(buffer, static_cast<uint32_t>(size));
  if (!ExtractToStream(out, i)) return false;
  ReportEvent(VxaEventExtractEnd, name);
  return true;
}

bool TVxaArchive::ExtractToStream(TZorStream& out, int i) {
  if (!ValidIndex(i)) return false;
  const TVxaEntry& entry = entries_[static_cast<size_t>(i)];
  memberSize_ = entry.size;
  done_ = 0;
  if (entry.size == 0 || noData_) return true;
  if (!EnsureStream()) return false;
  const uint64_t position = dataStart_ + static_cast<uint64_t>(base_) + offsets_[static_cast<size_t>(i)];
  bool ok = stream_->Seek(position);
  if (ok) {
    LimitedStream in(*stream_, entry.stored);
    try {
      if (compressed_) {
        CopyDecompressed(out, in, entry.size);
      } else {
        if (entry.size > entry.stored) Corrupt();
        CopyStored(out, in, entry.size);
      }
    } catch (const ZorException&) {
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!keepOpen_) stream_.reset();
  return ok;
}
