// Fuzz harness of the Ogg Vorbis path: the decoder of the static sounds (through a static Ogg
// sound loaded from the bytes) and the vorbisfile stream of the music channel, opened from a
// file of the bytes and played with its refill step for a moment.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/sound_stream.h"
#include "soundenc/sound_encoder.h"

namespace {

struct Setup {
  platform::CaptureAudioDevice capture;
  platform::TempDirFiles files;
  std::string host;
  Setup() {
    platform::Services().audio = &capture;
    platform::Services().files = &files;
    CreateSoundDevice(nullptr, nullptr, 44100, 16, true);
    host = files.HostPath("/game/fuzz.ogg");
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ignored);
  }
};

std::vector<int16_t> Tone(uint32_t frames, int channels) {
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>((i * 523 + c * 99) % 12000) - 6000);
  }
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  seeds.push_back(soundenc::EncodeOgg(Tone(3000, 1), 22050, 1, 0.3f));
  seeds.push_back(soundenc::EncodeOgg(Tone(5000, 2), 44100, 2, 0.1f));
  seeds.push_back(soundenc::EncodeOgg(Tone(4000, 2), 8000, 2, -0.1f));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size > (1u << 20)) return 0;
  const uint32_t n = static_cast<uint32_t>(size);

  // The static sounds' decoder, through a static Ogg sound.
  {
    TOggSoundBuffer sound;
    if (sound.LoadMemory(data, n, 1)) {
      sound.Play(false, 0);
      setup.capture.Render(256);
    }
  }

  {
    std::ofstream file(setup.host, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TOggStream stream;
  if (stream.LoadFile("/game/fuzz.ogg;is100", 1)) {
    stream.Play(true, 0);
    setup.capture.Render(9000);  // past the first segment: the refill step runs
    stream.StopNow(0);
    stream.Play(false, 0);
    setup.capture.Render(1024);
    stream.Stop(0);
  }
  setup.capture.ClearCaptured();
  return 0;
}
