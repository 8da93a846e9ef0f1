// The real audio device: an SDL2 audio device in the primary format whose callback runs the
// mixer. The callback only mixes (no allocation, no file access, the mixer's short lock).
#pragma once

#include <cstdint>

#include "platform/audio.h"

namespace platform {

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() = default;
  ~SdlAudioDevice() override;

  // Initialises SDL's audio part and opens the default output with 16-bit samples at the
  // primary format's rate and channels (SDL converts when the hardware differs). False when
  // SDL has no output (SDL_AUDIODRIVER may name another driver, "dummy" for machines without
  // sound).
  bool Open(const AudioFormat& primary) override;
  void Close() override;
  bool IsOpen() const override { return device_ != 0; }

 private:
  static void Callback(void* self, uint8_t* stream, int length);

  uint32_t device_ = 0;
  uint32_t channels_ = 2;
};

}  // namespace platform
