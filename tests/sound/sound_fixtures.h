// Sounds made at test time (PCM by code, WAVE files by a byte builder, Ogg Vorbis through
// libvorbisenc, compressed WAVE through libavcodec's encoders) and a fixture that opens the sound
// device on the capture backend, so every test hears exactly what the mixer produced.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "sound/sound_device.h"
#include "soundenc/sound_encoder.h"
#include "support/temp_disk.h"

namespace soundtest {

using soundenc::EncodeOgg;
using soundenc::EncodeWave;

inline std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline std::string Bytes(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) out += Le16(static_cast<uint16_t>(s));
  return out;
}

// Distinct sample values, so any dropped, repeated or shifted sample shows: frame i of channel c
// is ((i * 37 + c * 5000) mod 20000) - 10000.
inline std::vector<int16_t> Pattern(uint32_t frames, uint32_t channels, uint32_t start = 0) {
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  for (uint32_t i = start; i < start + frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      out.push_back(static_cast<int16_t>((i * 37u + c * 5000u) % 20000u) - 10000);
    }
  }
  return out;
}

inline std::vector<int16_t> Sine(uint32_t frames, uint32_t channels, uint32_t rate, double hz,
                                 double amplitude) {
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * M_PI * hz * i / rate);
    for (uint32_t c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lrint(v)));
  }
  return out;
}

inline std::vector<int16_t> Constant(uint32_t frames, uint32_t channels, int16_t value) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

// A RIFF WAVE image. The "fmt " chunk is 16 bytes for PCM and 18 + extra for other tags unless
// fmtBody is given; chunks in `before` come between "fmt " and "data", `after` follows it.
struct WaveSpec {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint16_t blockAlign = 0;   // 0: bits / 8 * channels
  uint32_t byteRate = 0;     // 0: rate * block align
  std::string extra;         // bytes after cbSize
  int32_t factSamples = -1;  // a "fact" chunk when >= 0
  std::string fmtBody;       // replaces the whole "fmt " body when not empty
  std::string before;
  std::string after;
  bool dataFirst = false;    // "data" before "fmt "
};

inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id + Le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

inline std::string WaveFile(const WaveSpec& s, const std::string& data) {
  const uint16_t align = s.blockAlign != 0 ? s.blockAlign : static_cast<uint16_t>(s.bits / 8 * s.channels);
  const uint32_t byteRate = s.byteRate != 0 ? s.byteRate : s.rate * align;
  std::string fmt = s.fmtBody;
  if (fmt.empty()) {
    fmt = Le16(s.tag) + Le16(s.channels) + Le32(s.rate) + Le32(byteRate) + Le16(align) +
          Le16(s.bits);
    if (s.tag != 1) fmt += Le16(static_cast<uint32_t>(s.extra.size())) + s.extra;
  }
  std::string body = "WAVE";
  std::string fact = s.factSamples >= 0 ? Chunk("fact", Le32(static_cast<uint32_t>(s.factSamples))) : "";
  if (s.dataFirst) {
    body += Chunk("data", data) + Chunk("fmt ", fmt) + fact + s.before + s.after;
  } else {
    body += Chunk("fmt ", fmt) + fact + s.before + Chunk("data", data) + s.after;
  }
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

inline std::string PcmWave(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels) {
  WaveSpec spec;
  spec.rate = rate;
  spec.channels = channels;
  return WaveFile(spec, Bytes(samples));
}

// Root-mean-square of one channel of interleaved samples over [from, to) frames.
inline double Rms(const std::vector<int16_t>& s, uint32_t channels, uint32_t channel, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < to && i * channels + channel < s.size(); ++i) {
    const double v = s[i * channels + channel];
    sum += v * v;
    ++n;
  }
  return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace soundtest

// A sound device on the capture backend (44.1 kHz, 16-bit stereo), a private disk with a game
// folder and a file locator rooted there.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.SetRoot("/game");
    ASSERT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0);
    ASSERT_NE(gSoundDevice, nullptr);
  }
  void TearDown() override {
    delete gSoundDevice;
  }

  // Writes a file of the game folder; its path as the sound classes take it.
  std::string Put(const std::string& name, const std::string& bytes) {
    disk_.Write("/game/" + name, bytes);
    return "/game/" + name;
  }
  // Renders frames and returns just those (interleaved stereo).
  std::vector<int16_t> Render(uint32_t frames) {
    const size_t at = capture_.Captured().size();
    capture_.Render(frames);
    return std::vector<int16_t>(capture_.Captured().begin() + static_cast<long>(at),
                                capture_.Captured().end());
  }

  TempDisk disk_;
  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  TFileLocator locator_;
};
