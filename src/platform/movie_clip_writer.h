// Short movie clips made with libavcodec's encoders, for the tests, the benchmarks and the fuzz
// seeds: every frame one solid colour (or a pattern), with an optional sound track of a constant
// tone, muxed into an AVI in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MovieClipSpec {
  enum class Video { Mpeg1, Mjpeg };
  enum class Audio { None, Pcm, Mp2 };
  Video video = Video::Mpeg1;
  Audio audio = Audio::None;
  int32_t width = 64;
  int32_t height = 48;
  int32_t frames = 10;
  int32_t fps = 25;
  // Frame i is colours[i % size] (0xRRGGBB); empty: a moving gradient pattern.
  std::vector<uint32_t> colours;
  int32_t sampleRate = 44100;
  int32_t channels = 2;
  int16_t amplitude = 8000;  // the tone's first sample value (a square wave)
};

// The clip's bytes; false with a message when an encoder is missing or fails.
bool WriteMovieClip(const MovieClipSpec& spec, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace platform
