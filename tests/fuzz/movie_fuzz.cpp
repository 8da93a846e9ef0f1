// Opening and playing a movie from bytes: the container and codec readers of the movie service
// behind the player. Every input must open or be refused, and an open one must play to its end
// or stop at a decoding error, within a bounded number of frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/av_library.h"
#include "platform/clock.h"
#include "platform/headless/movie_audio_capture.h"
#include "platform/movie.h"
#include "platform/movie_clip_writer.h"
#include "platform/movie_ffmpeg.h"
#include "platform/platform.h"

namespace {

struct Setup {
  platform::AvUse av;  // ffmpeg's libraries stay loaded between inputs
  platform::VirtualClock clock;
  platform::FfmpegMovies movies;
  platform::CaptureMovieAudio sink;
  Setup() { platform::Services().clock = &clock; }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& setup = TheSetup();
  setup.sink.samples.clear();
  std::unique_ptr<platform::Movie> movie =
      setup.movies.OpenBytes(std::vector<uint8_t>(data, data + size), &setup.sink);
  if (!movie) return 0;
  movie->SetOutputSize(64, 48);
  movie->Run();
  for (int frame = 0; frame < 64; ++frame) {
    if (movie->Update() != platform::MovieUpdate::Frame) break;
    setup.clock.Advance(40);
    if (setup.sink.samples.size() > (1u << 22)) setup.sink.samples.clear();
  }
  movie->Seek(0);
  movie->Update();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  using Spec = platform::MovieClipSpec;
  std::vector<std::string> seeds;
  const struct {
    Spec::Video video;
    Spec::Audio audio;
  } kinds[] = {{Spec::Video::Mpeg1, Spec::Audio::None},
               {Spec::Video::Mpeg1, Spec::Audio::Mp2},
               {Spec::Video::Mjpeg, Spec::Audio::Pcm}};
  for (const auto& kind : kinds) {
    Spec spec;
    spec.video = kind.video;
    spec.audio = kind.audio;
    spec.width = 32;
    spec.height = 16;
    spec.frames = 3;
    std::vector<uint8_t> bytes;
    std::string error;
    if (platform::WriteMovieClip(spec, &bytes, &error)) {
      seeds.emplace_back(bytes.begin(), bytes.end());
    }
  }
  seeds.emplace_back("RIFF\xff\xff\xff\x7f" "AVI LIST", 16);
  return seeds;
}
