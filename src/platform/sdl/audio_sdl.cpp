/*
 * Opens SDL's default output and lets SDL's callback pull sound from the mixer on its own thread;
 * device_ is nonzero while the output is open.
 */
#include "platform/sdl/audio_sdl.h"

#include <SDL.h>

namespace platform {

SdlAudioDevice::~SdlAudioDevice() { Close(); }

bool SdlAudioDevice::Open(const AudioFormat& primary) {
  if (device_ != 0) return true;
  if (!primary.IsValid()) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(primary.rate);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<uint8_t>(primary.channels);
  want.samples = 1024;
  want.callback = &SdlAudioDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // The format we ask for is the one we get: SDL converts for the hardware.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  channels_ = primary.channels;
  // SDL opens devices paused, so channels_ and the mixer's format are in place before the first
  // callback.
  mixer_.SetOutputFormat(primary);
  device_ = id;
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void SdlAudioDevice::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::Callback(void* self, uint8_t* stream, int length) {
  auto* device = static_cast<SdlAudioDevice*>(self);
  // Two bytes a sample: 4096 bytes of stereo are 4096 / (2 * 2) = 1024 frames.
  const uint32_t frames = static_cast<uint32_t>(length) / (2 * device->channels_);
  device->mixer_.Mix(reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace platform
