// One-line helpers shared across the engine: empty operations used as the body of many virtual
// operations, the opaque colour builder, the wrap-safe difference of two millisecond readings,
// 32-bit integer arithmetic that wraps or saturates instead of overflowing, and little-endian
// 16- and 32-bit values in byte buffers.
#pragma once

#include <cmath>
#include <cstdint>

// Does nothing; the body of virtual operations that a class leaves empty.
inline void NoOperation() {}

// Does nothing with its two arguments; the body of empty two-argument virtual operations.
inline void IgnoreTwoArguments(int, int) {}

// An opaque 0xAARRGGBB colour from three channels; each channel keeps only its low 8 bits.
inline uint32_t MakeOpaqueColor(int r, int g, int b) {
  return 0xFF000000u | (static_cast<uint32_t>(r) & 0xFFu) << 16 |
         (static_cast<uint32_t>(g) & 0xFFu) << 8 | (static_cast<uint32_t>(b) & 0xFFu);
}

// The milliseconds from one clock reading to a later one, correct across the 32-bit wrap.
inline uint32_t GetTickDifference(uint32_t from, uint32_t to) { return to - from; }

// 32-bit arithmetic that wraps as a 32-bit register does (positions, sizes and script values may
// be anything, and a signed overflow must not happen).
constexpr int32_t WrapAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// -a; INT32_MIN stays INT32_MIN.
constexpr int32_t WrapNeg32(int32_t a) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
// |a|; INT32_MIN stays INT32_MIN.
constexpr int32_t WrapAbs32(int32_t a) { return a < 0 ? WrapNeg32(a) : a; }
// The low 32 bits of a wider result, as a 32-bit register would hold them.
constexpr int32_t WrapToInt32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A wider result clamped to the int32 range.
constexpr int32_t SaturateToInt32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}
// A floating-point result truncated toward zero and clamped to the int32 range (NaN gives 0), so
// that any factor a script gives yields a defined size.
inline int32_t TruncateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Little-endian values in a byte buffer, whatever the host's byte order or the pointer's
// alignment. The caller has checked that the bytes are there.
constexpr uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8);
}
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr void StoreLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void StoreLe32(uint8_t* p, uint32_t v) {
  StoreLe16(p, v);
  StoreLe16(p + 2, v >> 16);
}
