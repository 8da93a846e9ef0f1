// Fuzz harness of the WAVE readers: the in-memory walk of the static sounds, the chunk reader of
// the streams with the compressed-WAVE converter behind it, and a static sound loaded from the
// bytes and played for a moment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/av_library.h"
#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "sound/acm_converter.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/wave_reader.h"
#include "soundenc/sound_encoder.h"

namespace {

// Sends the same bytes down three separate paths: a parse that hands back a pointer to the
// samples, a reader whose data the converter turns into 16-bit stereo at 44100 Hz, and a sound
// buffer that is played and rendered. Bytes refused by one path still go to the next. The capture
// device is installed as the audio service before the sound device is created, and both stay for
// the whole process.
struct Setup {
  platform::AvUse av;  // ffmpeg's libraries stay loaded between inputs
  platform::CaptureAudioDevice capture;
  Setup() {
    platform::Services().audio = &capture;
    CreateSoundDevice(nullptr, nullptr, 44100, 16, true);
  }
};

std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Interleaves the channels and keeps samples within -8000 to 7999: frame 1, channel 1 gives (911 +
// 77) % 16000 - 8000 = -7012.
std::vector<int16_t> Tone(uint32_t frames, int channels) {
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>((i * 911 + c * 77) % 16000) - 8000);
  }
  return out;
}

std::string Pcm(uint32_t rate, uint16_t bits, uint16_t channels, const std::string& data) {
  // Bytes per frame: 16 bits in 2 channels give 2 * 2 = 4, and so 176400 bytes per second at 44100
  // Hz.
  const uint32_t align = bits / 8u * channels;
  const std::string fmt = Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
  return soundenc::RiffWave(fmt, -1, data);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  const std::vector<int16_t> tone = Tone(400, 2);
  seeds.push_back(Pcm(44100, 16, 2, std::string(reinterpret_cast<const char*>(tone.data()), tone.size() * 2)));
  seeds.push_back(Pcm(11025, 8, 1, std::string(300, '\x90')));
  const std::vector<int16_t> mono = Tone(2000, 1);
  for (const auto& [name, tag] : {std::pair<const char*, uint16_t>{"adpcm_ms", 2}, {"adpcm_ima_wav", 0x11},
                                  {"pcm_mulaw", 7}, {"libgsm_ms", 0x31}}) {
    std::string file = soundenc::EncodeWave(name, tag, mono, 8000, 1);
    // An empty result is skipped, so the seeds may hold fewer than four encoded files.
    if (!file.empty()) seeds.push_back(file);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size > (1u << 20)) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  TWaveFormat format;
  const uint8_t* pcm = nullptr;
  uint32_t pcmSize = 0;
  if (ParseRiffWave(data, n, &format, &pcm, &pcmSize)) {
    // Reading the last byte tests that pointer and size agree with real memory; volatile keeps the
    // compiler from dropping the read.
    volatile uint8_t sink = 0;
    if (pcmSize > 0) sink = static_cast<uint8_t>(sink + pcm[pcmSize - 1]);
    (void)sink;
  }

  TWaveReader reader;
  if (reader.OpenMemory(data, n)) {
    TAcmStreamConverter converter;
    converter.SetSource(&reader);
    converter.SetFormats(reader.GetFormat(), reader.GetDataSize(), TWaveFormat::Pcm(44100, 16, 2), 8192);
    if (converter.Open() == 1) {
      static uint8_t out[16384];
      // The 8 MiB cap ends a conversion that keeps producing; the last read may pass it by less
      // than one 16384-byte buffer.
      uint64_t total = 0;
      uint32_t got;
      while (total < (8u << 20) && (got = converter.Read(out, sizeof out)) > 0) total += got;
    }
  }

  TSoundBuffer sound;
  if (sound.LoadMemory(data, n, 2)) {
    sound.Play(true, -1);
    sound.Play(false, -1);
    setup.capture.Render(512);
    // The capture device lives across inputs, so what it recorded is dropped each time.
    setup.capture.ClearCaptured();
    sound.Stop(-1);
    sound.Unload();
  }
  return 0;
}
