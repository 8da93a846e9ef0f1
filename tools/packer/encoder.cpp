// The greedy encoder of the order-2 context-prediction blocks. It keeps the decoder's table of
// last positions per two-byte context and, at each position, takes the match the table predicts
// when its first byte is right, as long as it goes; otherwise the byte becomes a literal.
#include <cstring>
#include <memory>

#include "packer/packer.h"

namespace packer {
namespace {

constexpr uint32_t kWorkBytes = 0x40020;  // the reader's work buffer
constexpr uint32_t kUnset = 0xFFFFFFFFu;

class BitWriter {
 public:
  void Bit(unsigned b) {
    acc_ = static_cast<uint8_t>((acc_ << 1) | (b & 1));
    if (++count_ == 8) {
      bytes_.push_back(acc_);
      acc_ = 0;
      count_ = 0;
    }
  }
  // The number code: 1 for 0; else as many zeros as v has bits, then the bits of v.
  void Number(uint32_t v) {
    if (v == 0) {
      Bit(1);
      return;
    }
    int width = 0;
    for (uint32_t x = v; x != 0; x >>= 1) ++width;
    for (int k = 0; k < width; ++k) Bit(0);
    for (int k = width - 1; k >= 0; --k) Bit((v >> k) & 1);
  }
  std::vector<uint8_t> Finish() {
    if (count_ != 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    count_ = 0;
    acc_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  int count_ = 0;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void AppendRaw(std::vector<uint8_t>& out, const uint8_t* data, uint32_t n) {
  out.insert(out.end(), {'V', 'X', 'A', '0'});
  Put32(out, n);
  out.insert(out.end(), data, data + n);
}

}  // namespace

std::vector<uint8_t> EncodeCompressedBlock(const uint8_t* data, uint32_t n) {
  if (n == 0 || n > kBlockBytes) return {};
  std::unique_ptr<uint32_t[]> table(new uint32_t[65536]);
  std::memset(table.get(), 0xFF, sizeof(uint32_t) * 65536);
  std::vector<uint8_t> literals;
  literals.reserve(n);
  BitWriter bits;
  uint32_t j = 0;
  uint32_t c = 0;
  uint32_t pending = 0;  // literals since the last match
  while (j < n) {
    const uint32_t p = table[c];
    if (p != kUnset && data[p] == data[j]) {
      uint32_t length = 1;
      while (j + length < n && data[p + length] == data[j + length]) ++length;
      bits.Number(pending);
      pending = 0;
      bits.Number(length - 1);
      for (uint32_t k = 0; k < length; ++k) {
        table[c] = j;
        c = ((c << 8) | data[j]) & 0xFFFF;
        ++j;
      }
    } else {
      literals.push_back(data[j]);
      ++pending;
      table[c] = j;
      c = ((c << 8) | data[j]) & 0xFFFF;
      ++j;
    }
  }
  if (pending > 0) bits.Number(pending);
  const std::vector<uint8_t> stream = bits.Finish();
  if (24 + uint64_t{literals.size()} + stream.size() > kWorkBytes) return {};
  std::vector<uint8_t> block;
  block.reserve(24 + literals.size() + stream.size());
  block.insert(block.end(), {'V', 'X', 'A', '1'});
  Put32(block, n);
  Put32(block, 0);
  Put32(block, static_cast<uint32_t>(literals.size()));
  Put32(block, static_cast<uint32_t>(literals.size()));
  Put32(block, static_cast<uint32_t>(stream.size()));
  block.insert(block.end(), literals.begin(), literals.end());
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

std::vector<uint8_t> EncodeBlocks(const uint8_t* data, size_t size, BlockKind kind,
                                  uint32_t blockBytes) {
  if (blockBytes == 0 || blockBytes > kBlockBytes) blockBytes = kBlockBytes;
  std::vector<uint8_t> out;
  for (size_t at = 0; at < size;) {
    const auto n = static_cast<uint32_t>(size - at < blockBytes ? size - at : blockBytes);
    if (kind == BlockKind::Raw) {
      AppendRaw(out, data + at, n);
    } else {
      std::vector<uint8_t> block = EncodeCompressedBlock(data + at, n);
      if (block.empty() || (kind == BlockKind::Best && block.size() >= uint64_t{n} + 8)) {
        AppendRaw(out, data + at, n);
      } else {
        out.insert(out.end(), block.begin(), block.end());
      }
    }
    at += n;
  }
  return out;
}

}  // namespace packer
