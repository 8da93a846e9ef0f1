// Animation scripts: compiling a 1,000-line ".as" script and stepping a sprite through the whole
// of it; and a frame of 100 animated sprites on the 800 x 600 screen, each stepped and drawn (the
// sprites' pictures are 1 x 1, so that the pixel blits, measured by the kernel benchmarks, do not
// hide the stepping and the drawing around them). The time per iteration is the time of one frame,
// against the goal of 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/argb_image.h"
#include "graphics/as_script.h"

namespace {

// Images of one pixel, by name.
class BenchHost : public TAnimScriptHost {
 public:
  BenchHost() : previous_(TAnimScriptHost::Install(this)) {
    for (int i = 0; i < 8; ++i) {
      auto image = std::make_unique<TArgbImage>();
      image->CreateFilled(1, 1, 0xFF102030u + static_cast<uint32_t>(i));
      images_.push_back(std::move(image));
    }
  }
  ~BenchHost() override { TAnimScriptHost::Install(previous_); }
  TArgbImage* AcquireImage(const std::string& name) override {
    return images_[static_cast<size_t>(name.back() - '0') % images_.size()].get();
  }

 private:
  TAnimScriptHost* previous_;
  std::vector<std::unique_ptr<TArgbImage>> images_;
};

// 1,000 lines: images, offsets, moves, blend levels and tests every 10 ms, a loop at the end.
std::string ThousandLines() {
  std::string text = "0 s 32 32\r\n";
  for (int i = 1; i < 999; ++i) {
    const std::string t = std::to_string(i * 10);
    switch (i % 6) {
      case 0: text += t + " i cell" + std::to_string(i % 8) + ".png 1 2\r\n"; break;
      case 1: text += t + " o 1 -1\r\n"; break;
      case 2: text += t + " m 2 0 ; step right\r\n"; break;
      case 3: text += t + " b " + std::to_string(i % 256) + "\r\n"; break;
      case 4: text += t + " f x > 100000 0\r\n"; break;
      default: text += t + " w\r\n"; break;
    }
  }
  text += "9990 j 0\r\n";
  return text;
}

void BM_CompileAndStepThousandLines(benchmark::State& state) {
  BenchHost host;
  const std::string text = ThousandLines();
  AnisObjEx sprite;
  for (auto _ : state) {
    TMemoryStream stream;
    stream.Write(text.data(), static_cast<uint32_t>(text.size()));
    stream.Seek(0, SeekBegin);
    sprite.Visible = 0;
    if (!sprite.LoadFromStream(&stream, "anim", "bench.as")) state.SkipWithError("no program");
    sprite.SetVisible(true);
    // Every statement once: 10 ms steps over the 10 s of the program.
    for (uint32_t now = 1; now <= 10001; now += 10) sprite.Step(now);
    benchmark::DoNotOptimize(sprite.CurLine);
  }
  state.counters["lines"] = 1000;
}
BENCHMARK(BM_CompileAndStepThousandLines)->Unit(benchmark::kMicrosecond);

void BM_HundredSpritesPerFrame(benchmark::State& state) {
  BenchHost host;
  TArgbImage screen;
  screen.CreateFilled(800, 600, 0xFF000000u);
  // A cursor-like loop of three cells, each sprite started at another time.
  const std::string text =
      "0 i c0.png 0 0\r\n48 i c1.png 0 0\r\n96 i c2.png 1 1\r\n144 m 1 0\r\n192 j 0\r\n";
  std::vector<std::unique_ptr<AnisObjEx>> sprites;
  for (int i = 0; i < 100; ++i) {
    auto sprite = std::make_unique<AnisObjEx>();
    TMemoryStream stream;
    stream.Write(text.data(), static_cast<uint32_t>(text.size()));
    stream.Seek(0, SeekBegin);
    sprite->Visible = 0;
    sprite->LoadFromStream(&stream, "sys", "cursor.as");
    sprite->SetPos((i % 10) * 80, (i / 10) * 60);
    sprite->SetVisible(true);
    sprite->Step(1 + static_cast<uint32_t>(i));
    sprites.push_back(std::move(sprite));
  }
  uint32_t now = 1000;
  for (auto _ : state) {
    now += 16;
    TAnimScriptSprite::StepAllOfType(0, now);
    for (auto& sprite : sprites) sprite->Draw(screen);
    benchmark::ClobberMemory();
  }
  state.counters["sprites"] = 100;
}
BENCHMARK(BM_HundredSpritesPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
