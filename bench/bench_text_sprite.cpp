// A text sprite of 40 full-width characters rebuilt (its text changed, so it renders again) and
// drawn onto the 800 x 600 screen image, with the glyph cache emptied before each rebuild (cold)
// or kept (warm). Glyphs come from FreeType (IPAGothic) when it is there, else the fake source.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_glyph_source.h"
#include "graphics/argb_image.h"
#include "graphics/text_sprite.h"

namespace {

constexpr int kCharacters = 40;

// 40 full-width characters: hiragana from "あ" on, shifted by `start` so that each rebuild is a
// new text (the same glyphs in another order).
std::string FullWidthText(int start) {
  std::string text;
  for (int i = 0; i < kCharacters; ++i) {
    const int k = (i + start) % 80;
    text += static_cast<char>(0x82);
    text += static_cast<char>(0x9F + k);
  }
  return text;
}

void RunTextSprite(benchmark::State& state, bool cold) {
  BenchGlyphSource source;
  TFont font;
  font.Style = FontAntialias | FontShadow;
  font.Height = 24;
  font.CreateFont();
  font.NeedsCreate = false;
  TTextSprite sprite;
  sprite.SetFont(&font);
  sprite.SetPos(10, 280);
  TArgbImage screen;
  screen.CreateFilled(800, 600, 0xFF204060);
  const std::string texts[2] = {FullWidthText(0), FullWidthText(1)};
  int which = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      source.ClearCache();
      state.ResumeTiming();
    }
    sprite.SetText(texts[which]);
    which ^= 1;
    sprite.Draw(screen);
    benchmark::DoNotOptimize(screen.Pixels[0]);
  }
  state.SetLabel(source.real ? "FreeType" : "fake glyphs");
  state.counters["characters"] = kCharacters;
}

void BM_TextSpriteCold(benchmark::State& state) { RunTextSprite(state, true); }
BENCHMARK(BM_TextSpriteCold)->Unit(benchmark::kMicrosecond);

void BM_TextSpriteWarm(benchmark::State& state) { RunTextSprite(state, false); }
BENCHMARK(BM_TextSpriteWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
