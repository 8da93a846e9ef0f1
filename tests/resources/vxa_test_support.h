// Byte builders for archive tests: little-endian fields, bit strings written as text, and a
// hand-made block, so that the reader is checked against bytes written independently of the
// packer as well as against the packer's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxa_bytes {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void Put64(Bytes& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
inline void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
inline void Set32(Bytes& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// "0011 0010" -> the bytes of those bits, most significant first, padded with zeros (spaces are
// ignored).
inline Bytes BitString(const std::string& bits) {
  Bytes out;
  int count = 0;
  uint8_t acc = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    acc = static_cast<uint8_t>((acc << 1) | (c == '1'));
    if (++count == 8) {
      out.push_back(acc);
      acc = 0;
      count = 0;
    }
  }
  if (count != 0) out.push_back(static_cast<uint8_t>(acc << (8 - count)));
  return out;
}

// A "VXA1" block of n output bytes with the literals and the bit stream.
inline Bytes CompressedBlock(uint32_t n, const std::string& literals, const Bytes& bits) {
  Bytes out;
  PutText(out, "VXA1");
  Put32(out, n);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(literals.size()));
  Put32(out, static_cast<uint32_t>(literals.size()));
  Put32(out, static_cast<uint32_t>(bits.size()));
  PutText(out, literals);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

inline Bytes RawBlock(const std::string& data) {
  Bytes out;
  PutText(out, "VXA0");
  Put32(out, static_cast<uint32_t>(data.size()));
  PutText(out, data);
  return out;
}

inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace vxa_bytes
