// One typical frame composed through the screen with a full redraw: an opaque 800 x 600
// background, three 400 x 600 character sprites with source alpha and a translucent 760 x 140
// message window. Reported per frame, with the ratio to a memcpy of one 800 x 600 frame
// ("x_memcpy"). Argument: 0 the plain kernels, 1 the SIMD kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

uint32_t Next(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

// An image of noise; with alpha, a character-like figure: transparent around an ellipse, opaque
// inside it, with a soft edge.
std::unique_ptr<TArgbImage> MakeImage(int32_t w, int32_t h, bool figure, uint32_t seed) {
  auto image = std::make_unique<TArgbImage>();
  image->Create(w, h);
  uint32_t state = seed;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t alpha = 255;
      if (figure) {
        const double dx = (x - w / 2.0) / (w * 0.4);
        const double dy = (y - h * 0.55) / (h * 0.5);
        const double d = dx * dx + dy * dy;
        alpha = d < 0.8 ? 255 : d < 1.0 ? static_cast<uint32_t>((1.0 - d) * 5 * 255) : 0;
      }
      *image->PixelAddress(x, y) = alpha << 24 | (Next(&state) & 0xFFFFFFu);
    }
  }
  image->SetAlphaChannel(figure);
  return image;
}

// Time of one memcpy of a frame: the best of several runs.
double MemcpyFrameSeconds() {
  static const double seconds = [] {
    std::vector<uint8_t> from(kFrameBytes, 1), to(kFrameBytes);
    double best = 1e9;
    for (int run = 0; run < 200; ++run) {
      const auto start = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), kFrameBytes);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    return best;
  }();
  return seconds;
}

void BM_ComposeFrame(benchmark::State& state) {
  EnableMmx(state.range(0) != 0);
  TScreen screen;
  screen.SetSizeAndLayers(kWidth, kHeight, 256);

  auto background = MakeImage(kWidth, kHeight, false, 1);
  std::vector<std::unique_ptr<TArgbImage>> figures;
  for (uint32_t i = 0; i < 3; ++i) figures.push_back(MakeImage(400, 600, true, 2 + i));
  auto window = MakeImage(760, 140, false, 9);
  for (int32_t i = 0; i < 760 * 140; ++i)
    window->Pixels[i] = (window->Pixels[i] & 0xFFFFFF) | 0xA0000000u;
  window->SetAlphaChannel(true);

  SprObjEx bg;
  bg.SetImage(background.get());
  SprObjEx characters[3];
  for (int i = 0; i < 3; ++i) {
    characters[i].SetImage(figures[static_cast<size_t>(i)].get());
    characters[i].SetPos(-100 + 250 * i, 0);
    characters[i].SetDepth(1 + i);
  }
  SprObjEx message;
  message.SetImage(window.get());
  message.SetPos(20, 440);
  message.SetDepth(10);

  auto composeFrame = [&] {
    screen.ClearLayers();
    screen.AddChild(&bg);
    for (SprObjEx& c : characters) screen.AddChild(&c);
    screen.AddChild(&message);
    screen.Invalidate();
    screen.Flush();
  };
  // The scene must really be drawn: the background right of the last figure, the middle of that
  // figure (opaque there, above the window) and the window over it.
  composeFrame();
  auto rgb = [](const TArgbImage& image, int32_t x, int32_t y) {
    return *image.PixelAddress(x, y) & 0xFFFFFFu;
  };
  if (rgb(screen, 799, 0) != rgb(*background, 799, 0) ||
      rgb(screen, 600, 300) != rgb(*figures[2], 200, 300) ||
      rgb(screen, 580, 500) == rgb(*figures[2], 180, 500)) {
    state.SkipWithError("the scene was not composed");
  }

  double composing = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    composeFrame();
    benchmark::DoNotOptimize(screen.Pixels);
    benchmark::ClobberMemory();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    composing += took.count();
  }
  const double perFrame = composing / static_cast<double>(state.iterations());
  state.counters["ms_per_frame"] = perFrame * 1e3;
  state.counters["x_memcpy"] = perFrame / MemcpyFrameSeconds();
  EnableMmx(true);
}
BENCHMARK(BM_ComposeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 1), to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
