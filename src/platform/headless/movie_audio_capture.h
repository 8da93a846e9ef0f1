// A movie audio sink that keeps what arrives, for tests (and the headless runner).
#pragma once

#include <vector>

#include "platform/movie.h"

namespace platform {

class CaptureMovieAudio final : public MovieAudioSink {
public:
  void Begin(int32_t r, int32_t c) override {
    rate = r;
    channels = c;
    ++begins;
  }
  void Write(const int16_t* s, size_t frames) override {
    samples.insert(samples.end(), s, s + frames * static_cast<size_t>(channels));
  }
  void Flush() override { ++flushes; }
  bool SetVolume(int32_t v) override {
    if (v < -10000 || v > 0) return false;
    volume = v;
    return true;
  }

  int32_t rate = 0, channels = 0, begins = 0, flushes = 0, volume = 0;
  std::vector<int16_t> samples;
};

}  // namespace platform
