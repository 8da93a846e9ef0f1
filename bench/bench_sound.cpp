// The sound paths: the mixer with 32 playing voices mixing one second of 44.1 kHz stereo (goal:
// under 10 ms, under 1 % of a core: counter "core_percent"), and Ogg Vorbis decoding through the
// music stream's source (vorbisfile over an engine file stream) against libvorbisfile decoding
// the same file directly with stdio, interleaved in the same run (goal: overhead under 10 %:
// counter "x_vorbisfile" under 1.10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "sound/sound_stream.h"
#include "soundenc/sound_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

platform::AudioFormat Format(uint32_t rate, uint16_t bits, uint16_t channels) {
  platform::AudioFormat f;
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  return f;
}

void BM_Mix32Voices(benchmark::State& state) {
  platform::AudioMixer mixer;
  mixer.SetOutputFormat(Format(44100, 16, 2));
  // Voices of every shape the game plays: 16-bit stereo at the output rate, 16-bit mono at
  // 22.05 kHz, 8-bit mono at 11.025 kHz, panned and attenuated, looping.
  std::vector<std::unique_ptr<platform::AudioBuffer>> voices;
  const platform::AudioFormat shapes[] = {Format(44100, 16, 2), Format(22050, 16, 1),
                                          Format(11025, 8, 1), Format(48000, 16, 2)};
  for (int i = 0; i < 32; ++i) {
    const platform::AudioFormat f = shapes[i % 4];
    auto b = mixer.CreateBuffer(f, f.rate * f.BlockAlign() * 2);
    uint8_t* p = nullptr;
    uint32_t n = 0;
    b->Lock(0, b->GetSize(), &p, &n, nullptr, nullptr);
    for (uint32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(k * 31 + i);
    b->SetVolume(-100 * (i % 20));
    b->SetPan((i % 5 - 2) * 1500);
    b->Play(true);
    voices.push_back(std::move(b));
  }
  std::vector<int16_t> out(44100 * 2);
  const auto start = Clock::now();
  for (auto _ : state) {
    mixer.Mix(out.data(), 44100);
    benchmark::DoNotOptimize(out.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() /
                         static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  // One second of sound mixed: the share of a core the mixer takes.
  state.counters["core_percent"] = 100.0 * seconds;
}
BENCHMARK(BM_Mix32Voices)->Unit(benchmark::kMillisecond);

struct OggFile {
  std::string host;
  std::string path;  // of the file service
};

const OggFile& TestOgg() {
  static const OggFile file = [] {
    static platform::TempDirFiles files;
    platform::Services().files = &files;
    std::vector<int16_t> pcm;
    for (uint32_t i = 0; i < 44100 * 10; ++i) {
      const double t = i / 44100.0;
      pcm.push_back(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * t) + 3000 * std::sin(2 * 3.14159265358979 * 1234 * t)));
      pcm.push_back(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 330 * t)));
    }
    OggFile f;
    f.path = "/game/bench.ogg";
    f.host = files.HostPath(f.path);
    std::filesystem::create_directories(std::filesystem::path(f.host).parent_path());
    std::ofstream(f.host, std::ios::binary) << soundenc::EncodeOgg(pcm, 44100, 2, 0.4f);
    return f;
  }();
  return file;
}

// Our stream's source: open, read everything in segment-sized steps.
uint64_t DecodeOurs(const OggFile& f) {
  TOggStream stream;
  if (stream.SourceOpen(f.path) != 0) return 0;
  std::vector<uint8_t> buffer(32768);
  uint64_t total = 0;
  uint32_t got = 0;
  do {
    stream.SourceRead(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    total += got;
  } while (got > 0);
  stream.SourceClose();
  return total;
}

uint64_t DecodeDirect(const OggFile& f) {
  FILE* file = std::fopen(f.host.c_str(), "rb");
  OggVorbis_File vf;
  if (file == nullptr || ov_open(file, &vf, nullptr, 0) < 0) return 0;
  std::vector<char> buffer(32768);
  uint64_t total = 0;
  int section = 0;
  while (true) {
    uint64_t chunk = 0;
    while (chunk < buffer.size()) {
      const long got = ov_read(&vf, buffer.data() + chunk, static_cast<int>(buffer.size() - chunk), 0, 2, 1, &section);
      if (got <= 0) break;
      chunk += static_cast<uint64_t>(got);
    }
    if (chunk == 0) break;
    total += chunk;
  }
  ov_clear(&vf);  // closes the file
  return total;
}

void BM_OggStreamDecode(benchmark::State& state) {
  const OggFile& f = TestOgg();
  double ours = 0;
  double direct = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(DecodeOurs(f));
    auto t1 = Clock::now();
    state.PauseTiming();
    benchmark::DoNotOptimize(DecodeDirect(f));
    auto t2 = Clock::now();
    state.ResumeTiming();
    ours += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
  }
  if (DecodeOurs(f) != DecodeDirect(f)) state.SkipWithError("the two decodes differ in length");
  state.counters["x_vorbisfile"] = direct > 0 ? ours / direct : 0;
}
BENCHMARK(BM_OggStreamDecode)->Unit(benchmark::kMillisecond);

}  // namespace
