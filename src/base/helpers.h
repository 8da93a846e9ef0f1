// One-line helpers shared across the engine: empty operations used as the body of many virtual
// operations, the opaque colour builder, and the wrap-safe difference of two millisecond readings.
#pragma once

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
