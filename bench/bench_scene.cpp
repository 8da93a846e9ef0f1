// A typical scene composed from scratch: an 800 x 600 background, three character sprites with
// soft edges, a message window picture and a message frame holding a page of text (the real
// glyphs, IPAGothic), set up by a script through the headless runner. Each iteration builds the
// scene's draw list anew, invalidates the whole screen and composes it (the screen's Flush: every
// layer drawn into the frame), timed interleaved with the peer, a memcpy of the 1.92 MB frame
// ("x_memcpy"). Goal: under 1 ms, about 15 x memcpy. A second variant composes the same scene
// while the background changes by a cross-fade.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/screen.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
// The frame the scene is measured at: the script has built it and the text is on the page.
constexpr int32_t kMeasuredFrame = 12;

std::string Escaped(const std::string& sjis) {
  std::string out;
  char hex[8];
  for (unsigned char c : sjis) {
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Five lines of ordinary narrative text (the frame breaks them), as assembler escapes.
std::string PageText() {
  return Escaped(Utf8ToSjisString(
      "朝の光が窓から差し込み、机の上に置かれた古い手紙を静かに照らしていた。"
      "彼女はそれを手に取り、しばらく黙って見つめたあと、小さく息を吐いて封を"
      "切った。中には一枚の写真と、見覚えのある丁寧な文字で書かれた短い言葉が"
      "残されていた。「もう一度だけ、あの丘で会いましょう」。"));
}

std::string Script(bool crossFade) {
  std::string s =
      ".label START\n"
      "    Cmd 0x1508, 0, \"bg.png\"\n"
      "    Cmd 0x1501, 10, \"c1.png\", 40, 100\n"
      "    Cmd 0x1501, 11, \"c2.png\", 260, 80\n"
      "    Cmd 0x1501, 12, \"c3.png\", 480, 100\n"
      "    Cmd 0x1501, 20, \"window.png\", 20, 392\n"
      "    Cmd 0x1011, 50, 410, 700, 185\n"
      "    Cmd 0x1026\n";
  if (crossFade) {
    // A cross-fade of the background over 400 ms, not holding the script: near its half way
    // when the scene is measured.
    s += "    Cmd 0x1581, 5, 1, 400\n"
         "    Cmd 0x1508, 0, \"bg2.png\", 5, 1\n";
  }
  s += "    Text \"" + PageText() + "\"\n"
       "loop:\n"
       "    Cmd 0x1206\n"
       "    Jump @loop\n";
  return s;
}

template <typename Bytes>
void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A character: an opaque body with a soft edge of 16 pixels fading to transparent.
std::vector<uint32_t> Character(int32_t w, int32_t h, uint32_t colour) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      const uint32_t a = edge >= 16 ? 255u : static_cast<uint32_t>(edge * 16);
      pixels[static_cast<size_t>(y) * w + x] = a << 24 | ((colour & 0xFFFFFF) ^ static_cast<uint32_t>((x ^ y) & 0x0F));
    }
  }
  return pixels;
}

struct Game {
  platform::PosixFiles files;
  platform::ScopedService<platform::Files> guard{&platform::ServiceSet::files, &files};
  fs::path folder = fs::temp_directory_path() / ("bench_scene_" + std::to_string(getpid()));

  explicit Game(bool crossFade) {
    WriteFile(folder / "data" / "main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    WriteFile(folder / "data" / "main.q9", scriptasm::AssembleScriptOrThrow(Script(crossFade)));
    std::vector<uint32_t> bg(kPixels);
    std::vector<uint32_t> bg2(kPixels);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        bg[static_cast<size_t>(y) * kWidth + x] =
            0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8;
        bg2[static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | static_cast<uint32_t>((x + y) & 0xFF);
      }
    }
    WriteFile(folder / "bg.png", picture_bytes::PngRgba(kWidth, kHeight, bg));
    WriteFile(folder / "bg2.png", picture_bytes::PngRgba(kWidth, kHeight, bg2));
    WriteFile(folder / "c1.png", picture_bytes::PngRgba(280, 500, Character(280, 500, 0xC04020)));
    WriteFile(folder / "c2.png", picture_bytes::PngRgba(280, 520, Character(280, 520, 0x20C040)));
    WriteFile(folder / "c3.png", picture_bytes::PngRgba(280, 500, Character(280, 500, 0x4020C0)));
    std::vector<uint32_t> window(760u * 200u, 0xB0101830u);
    WriteFile(folder / "window.png", picture_bytes::PngRgba(760, 200, window));
  }
  ~Game() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_TypicalScene(benchmark::State& state, bool crossFade) {
  Game game(crossFade);
  std::vector<uint32_t> from(kPixels, 0xFF336699u);
  std::vector<uint32_t> to(kPixels);
  double compose = 0;
  double copy = 0;
  bool measured = false;
  runner::Options options;
  options.gameFolder = game.folder.string();
  options.frames = kMeasuredFrame + 1;
  options.realGlyphs = true;
  // VN_BENCH_SCENE_PNG=folder: the measured frame is written there, to look at.
  if (const char* png = std::getenv("VN_BENCH_SCENE_PNG")) {
    options.pngFolder = png;
    options.pngFrames.insert(kMeasuredFrame);
  }
  options.beforeCompose = [&](int32_t frame, TSceneEngine& engine, TScreen& screen) {
    if (frame != kMeasuredFrame) return;
    gGraphic* scene = engine.GetSceneGraphic();
    gSprite* background = scene->GetSprite(0);
    if (crossFade != (background->RunningEffect != nullptr)) {
      state.SkipWithError("the background is not changing as the variant says");
      return;
    }
    measured = true;
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(to.data(), from.data(), kPixels * 4);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      const auto t1 = std::chrono::steady_clock::now();
      scene->ClearLayers();
      scene->BuildDrawList(true);
      screen.Invalidate();
      screen.Flush();
      benchmark::DoNotOptimize(screen.Pixels);
      benchmark::ClobberMemory();
      const auto t2 = std::chrono::steady_clock::now();
      copy += Seconds(t0, t1);
      compose += Seconds(t1, t2);
    }
  };
  const runner::Result result = runner::Run(options);
  if (!result.ok || !measured) {
    state.SkipWithError(("the scene did not run: " + result.error).c_str());
    return;
  }
  state.counters["x_memcpy"] = compose / copy;
  state.counters["compose_us"] =
      benchmark::Counter(compose * 1e6 / static_cast<double>(state.iterations()));
  state.counters["memcpy_us"] =
      benchmark::Counter(copy * 1e6 / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(BM_TypicalScene, Still, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TypicalScene, BackgroundCrossFade, true)->Unit(benchmark::kMicrosecond);

}  // namespace
