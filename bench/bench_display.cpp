// Display and movie costs, each with its peer measured in the same run, interleaved:
//   BM_UploadPresent: an 800 x 600 frame converted into the real display (SDL streaming texture)
//     and presented, against SDL_UpdateTexture of the same bytes into a plain streaming texture
//     and the same render calls ("x_sdl_update"). Needs an X server: run under xvfb-run.
//   BM_MovieFrame: one 800 x 600 movie frame decoded and converted to ARGB by the movie service,
//     against libavcodec decoding the same packets alone ("x_decode"; the goal is under 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "graphics/display_device.h"
#include "graphics/surface_image.h"
#include "platform/clock.h"
#include "platform/movie.h"
#include "platform/movie_clip_writer.h"
#include "platform/movie_ffmpeg.h"
#include "platform/sdl/display_sdl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 800, kHeight = 600;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Answers 0 to every message, which gives InitMode a window without a message loop behind it.
class NullWindow : public TDisplayWindow {
 public:
  intptr_t SendMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

void BM_UploadPresent(benchmark::State& state) {
  // Checked before any display object is built. A skipped benchmark must also return before its
  // timing loop.
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server: run under xvfb-run -a");
    return;
  }
  platform::VirtualClock clock;
  // Declared after the clock it installs, so it is destroyed first and the service pointer does
  // not outlast the clock.
  platform::ScopedService<platform::Clock> clockGuard(&platform::ServiceSet::clock, &clock);
  platform::SdlDisplay display;
  NullWindow window;
  TDisplayDevice device;
  device.SetDisplay(&display);
  if (device.InitMode(&window, false, kWidth, kHeight, 32) != 0) {
    state.SkipWithError(("the display did not open: " + std::string(SDL_GetError())).c_str());
    return;
  }
  TSurfaceImage frame;
  frame.CreateBlack(TSize{kWidth, kHeight});
  for (int32_t i = 0; i < kWidth * kHeight; ++i) {
    // The product wraps at 32 bits and is shifted before the OR, so it fills only the 24 colour
    // bits and alpha stays 0xFF. Pixel 1 gives 0x9E3779B1 >> 8, stored as 0xFF9E3779.
    frame.Pixels[i] = 0xFF000000u | (static_cast<uint32_t>(i) * 2654435761u >> 8);
  }
  frame.AttachSurface(&display);

  // The peer: its own window, renderer and streaming texture.
  SDL_Window* peerWindow = SDL_CreateWindow("peer", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN);
  // Index -1 takes the first driver that fits, and flags 0 do not ask for vsync, which would add
  // waiting to the peer's time.
  SDL_Renderer* renderer = SDL_CreateRenderer(peerWindow, -1, 0);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  double ours = 0, peer = 0;
  // Both sides run in each iteration, so a change in machine load falls on both sums. The
  // benchmark's own time covers the two together.
  for (auto _ : state) {
    auto start = Clock::now();
    frame.Upload(&display);
    device.Present(false);
    ours += Seconds(start);

    start = Clock::now();
    // The last argument is the row pitch in bytes: 800 pixels x 4 = 3200.
    SDL_UpdateTexture(texture, nullptr, frame.Pixels, kWidth * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    peer += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_ours"] = ours / n * 1e3;
  state.counters["ms_sdl_update"] = peer / n * 1e3;
  // A ratio of the summed times, since the iteration count cancels out; above 1 means our path is
  // the slower one.
  state.counters["x_sdl_update"] = ours / peer;
  // The texture goes before its renderer, because destroying the renderer also frees its textures.
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(peerWindow);
}
BENCHMARK(BM_UploadPresent)->Unit(benchmark::kMillisecond);

// libavcodec alone over the same bytes: demux and decode every frame.
struct PlainDecoder {
  // A read position over borrowed bytes; the vector must outlive the AVIOContext that reads
  // through it.
  struct Buffer {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
  };
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* b = static_cast<Buffer*>(opaque);
    // The end is reported as AVERROR_EOF, since a read callback must not return 0 for it.
    if (b->pos >= b->bytes->size()) return AVERROR_EOF;
    // The last read may be short: with requests of 32768, a 40000-byte clip gives 32768, then
    // 7232, then the end.
    const size_t n = std::min(static_cast<size_t>(size), b->bytes->size() - b->pos);
    std::memcpy(buf, b->bytes->data() + b->pos, n);
    b->pos += n;
    return static_cast<int>(n);
  }
  // Frames decoded.
  static int DecodeAll(const std::vector<uint8_t>& bytes, double* seconds) {
    Buffer buffer{&bytes};
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(32768));
    // Write flag 0 makes the context read-only, and without a seek callback the demuxer has to
    // read forward.
    AVIOContext* io = avio_alloc_context(ioBuffer, 32768, 0, &buffer, Read, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    // Set before opening, so that libavformat reads through this context instead of opening a file
    // by name.
    format->pb = io;
    avformat_open_input(&format, nullptr, nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    // Must precede avcodec_open2. One thread keeps the decoding work on the thread being timed.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    const auto start = Clock::now();
    while (av_read_frame(format, packet) >= 0) {
      // One packet can yield no frame or several, so the decoder is emptied after each send.
      if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) {
        while (avcodec_receive_frame(context, frame) >= 0) ++frames;
      }
      av_packet_unref(packet);
    }
    // A null packet starts draining; without it, frames the decoder still holds back would be
    // missing from the count.
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) >= 0) ++frames;
    *seconds += Seconds(start);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    // Closing the input leaves a caller's own context alone, so it is freed here. The buffer is
    // taken from io because libavformat may have replaced the one first allocated.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return frames;
  }
};

void BM_MovieFrame(benchmark::State& state) {
  platform::MovieClipSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.frames = 10;
  std::vector<uint8_t> clip;
  std::string error;
  // The clip is written once, outside the loop, so encoding is never timed.
  if (!platform::WriteMovieClip(spec, &clip, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::VirtualClock clock;
  platform::ScopedService<platform::Clock> clockGuard(&platform::ServiceSet::clock, &clock);
  platform::FfmpegMovies movies;
  double ours = 0, peer = 0;
  int oursFrames = 0, peerFrames = 0;
  for (auto _ : state) {
    auto movie = movies.OpenBytes(clip, nullptr);
    if (!movie) {
      state.SkipWithError("the clip did not open");
      return;
    }
    movie->Run();
    // Opening and starting the movie stay outside the time, as opening and probing do in
    // DecodeAll.
    const auto start = Clock::now();
    while (movie->Update() == platform::MovieUpdate::Frame) {
      benchmark::DoNotOptimize(movie->Frame());
      ++oursFrames;
      // Nothing else here moves the virtual clock, so frames are paced without real waiting. The
      // loop ends at the first Update that does not return Frame.
      clock.Advance(40);
    }
    ours += Seconds(start);
    peerFrames += PlainDecoder::DecodeAll(clip, &peer);
  }
  state.counters["ms_per_frame"] = ours / oursFrames * 1e3;
  state.counters["ms_decode_only"] = peer / peerFrames * 1e3;
  // Each side is divided by its own frame count. For example, 0.06 s over 20 frames is 3 ms, and
  // against a peer at 2.5 ms that gives 1.2.
  state.counters["x_decode"] = (ours / oursFrames) / (peer / peerFrames);
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond);

}  // namespace
