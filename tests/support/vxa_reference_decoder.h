// The block format's decoder in its plainest form, for checking the reader's fast decoder: one
// bit at a time, one byte at a time, the table updated at every byte with the context kept as
// the two bytes before it. It shares no code with the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vxa_reference {

class Bits {
 public:
  Bits(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  // False past the end.
  bool Bit(unsigned* b) {
    if (at_ >= size_ * 8) return false;
    *b = (data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u;
    ++at_;
    return true;
  }
  // The number code: z zeros (at most 32, the 1 after them consumed), then z - 1 more bits.
  bool Number(uint32_t* value) {
    int zeros = 0;
    for (;;) {
      if (zeros == 32) break;
      unsigned b = 0;
      if (!Bit(&b)) return false;
      if (b != 0) break;
      ++zeros;
    }
    if (zeros < 2) {
      *value = static_cast<uint32_t>(zeros);
      return true;
    }
    uint32_t rest = 0;
    for (int k = 0; k < zeros - 1; ++k) {
      unsigned b = 0;
      if (!Bit(&b)) return false;
      rest = (rest << 1) | b;
    }
    *value = (uint32_t{1} << (zeros - 1)) + rest;
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

// The output of a "VXA1" block's payload (n bytes from the literals and the bits), or nothing
// when the block is corrupt.
inline std::optional<std::vector<uint8_t>> Decode(const uint8_t* literals, uint32_t literalCount,
                                                  const uint8_t* bitData, uint32_t bitBytes, uint32_t n) {
  std::vector<uint8_t> out(n);
  std::vector<int32_t> table(65536, -1);  // positions stay below 2^31
  Bits bits(bitData, bitBytes);
  uint64_t j = 0;
  uint64_t i = 0;
  uint32_t c = 0;
  while (j < n) {
    uint32_t run = 0;
    if (!bits.Number(&run) || j + run > n || i + run > literalCount) return std::nullopt;
    for (uint32_t k = 0; k < run; ++k) {
      out[j] = literals[i++];
      table[c] = static_cast<int32_t>(j);
      c = ((c << 8) | out[j]) & 0xFFFF;
      ++j;
    }
    if (j >= n) break;
    uint32_t match = 0;
    if (!bits.Number(&match) || j + uint64_t{match} + 1 > n) return std::nullopt;
    int64_t p = table[c];
    if (p < 0 || static_cast<uint64_t>(p) >= j) return std::nullopt;
    for (uint64_t k = 0; k <= match; ++k) {
      out[j] = out[static_cast<size_t>(p++)];
      table[c] = static_cast<int32_t>(j);
      c = ((c << 8) | out[j]) & 0xFFFF;
      ++j;
    }
  }
  return out;
}

}  // namespace vxa_reference
