// The Ogg Vorbis decoder of the static sounds: pages from an engine stream through libogg,
// packets through libvorbis, delivered as interleaved 16-bit PCM (each float sample times 32767,
// truncated toward zero and clamped).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/wave_format.h"

class TStream;

class TOggDecoder {
 public:
  TOggDecoder();
  ~TOggDecoder();
  TOggDecoder(const TOggDecoder&) = delete;
  TOggDecoder& operator=(const TOggDecoder&) = delete;

  void SetSource(TStream* stream) { source_ = stream; }
  // Starts at the beginning of the source. True.
  bool Begin();
  // Up to bytes of PCM (a null buffer drops them); 0 at the end, or when the headers cannot be
  // read.
  uint32_t Read(void* buffer, uint32_t bytes);
  void End();

  // Valid once the headers were read (the first Read).
  const TWaveFormat& GetFormat() const { return format_; }
  bool HasFormat() const { return formatKnown_; }

  // The sample conversion: float to 16 bits.
  static int16_t ConvertSample(float sample);

 private:
  struct State;
  bool ReadHeaders();
  // Reads up to 4096 bytes of the source into the sync buffer; the bytes read.
  uint32_t Feed();
  void ClearStreamState();

  TStream* source_ = nullptr;
  std::unique_ptr<State> ogg_;
  std::vector<uint8_t> pcm_;  // 8192 bytes
  uint32_t leftover_ = 0;     // bytes of pcm_ not delivered yet, from leftoverAt_
  uint32_t leftoverAt_ = 0;
  int32_t samplesPerChunk_ = 4096;
  bool endOfStream_ = false;
  int32_t state_ = 0;
  bool headersFailed_ = false;
  bool formatKnown_ = false;
  TWaveFormat format_;
};
