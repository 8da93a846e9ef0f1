// The PCM/compressed format description of a WAVE file's "fmt " chunk.
#pragma once

#include <cstdint>
#include <vector>

enum WaveFormatTag : uint16_t {
  WaveFormatPcm = 1,
  WaveFormatMsAdpcm = 2,
  WaveFormatALaw = 6,
  WaveFormatMuLaw = 7,
  WaveFormatImaAdpcm = 0x11,
  WaveFormatGsm610 = 0x31,
  WaveFormatMpegLayer3 = 0x55,
};

struct TWaveFormat {
  uint16_t formatTag = WaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  std::vector<uint8_t> extra;  // the bytes after the 18-byte header (cbSize of them)

  // PCM with the given shape; block align and byte rate computed.
  static TWaveFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels);
  // PCM of 8 or 16 bits, 1 or 2 channels, a rate of 100..384000 Hz, block align and byte rate
  // consistent with them.
  bool IsPlayablePcm() const;
  bool operator==(const TWaveFormat&) const = default;
};
