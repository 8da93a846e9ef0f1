// A WAVE file of one constant level (44.1 kHz, 16-bit, stereo), for tests that follow sounds in
// the mixer's output: the mix of several such sounds at full volume is the sum of their levels,
// so every sample tells which of them sound.
#pragma once

#include <cstdint>
#include <string>

namespace wave_bytes {

inline std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline std::string ConstantWave(uint32_t frames, int16_t level) {
  std::string data;
  data.reserve(static_cast<size_t>(frames) * 4);
  for (uint32_t i = 0; i < frames * 2; ++i) data += Le16(static_cast<uint16_t>(level));
  const std::string fmt = Le16(1) + Le16(2) + Le32(44100) + Le32(44100 * 4) + Le16(4) + Le16(16);
  const std::string body =
      "WAVEfmt " + Le32(16) + fmt + "data" + Le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

}  // namespace wave_bytes
