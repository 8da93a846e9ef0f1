// What the runner tests expect of a frame's pixels: the interpolation of the layers and
// transitions, a channel-wise mix at an opacity level, and a comparison within a tolerance
// (the plain and the SIMD kernels differ by rounding).
#pragma once

#include <cstdint>
#include <cstdlib>

namespace frame_math {

// a + (b - a) x p / 8192, in 64 bits, truncated toward zero.
inline int32_t Lerp(int32_t a, int32_t b, int32_t p) {
  return static_cast<int32_t>(a + (static_cast<int64_t>(b) - a) * p / 8192);
}

// Each channel (0x00RRGGBB) of a + (b - a) x level / 255.
inline uint32_t Mix(uint32_t a, uint32_t b, int32_t level) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF);
    const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(ca + (cb - ca) * level / 255) << shift;
  }
  return out;
}

// Whether every channel of the two colours differs by at most the tolerance.
inline bool Near(uint32_t got, uint32_t want, int32_t tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int32_t>((got >> shift) & 0xFF) -
                 static_cast<int32_t>((want >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

}  // namespace frame_math
