// A full message page, 8 lines of 28 full-width characters, drawn character by character into a
// text surface with the message frames' default look (IPAGothic 24, shadow, anti-aliased), with
// the glyph cache empty at the start of every page (cold) and filled (warm). The warm page also
// runs with the glyph rows limited to SSE2 and to the scalar model.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/glyph.h"
#include "graphics/simd_model.h"
#include "platform/glyphs_freetype.h"
#include "platform/platform.h"

namespace {

constexpr int kLines = 8;
constexpr int kColumns = 28;
constexpr int kCell = 24;
constexpr int kLineAdvance = 33;  // 140 % of the font size

// Ordinary narrative text, cut into 8 lines of 28 characters.
std::vector<std::string> PageLines() {
  const std::string utf8 =
      "朝の光が窓から差し込み、机の上に置かれた古い手紙を静かに照らしていた。"
      "彼女はそれを手に取り、しばらく黙って見つめたあと、小さく息を吐いて封を"
      "切った。中には一枚の写真と、見覚えのある丁寧な文字で書かれた短い言葉が"
      "残されていた。「もう一度だけ、あの丘で会いましょう」。遠い夏の日の記憶"
      "が胸の奥で鮮やかに揺れ、時計の針の音だけが部屋の中に響いていた。外では"
      "鳥たちが鳴き交わし、風が木々の葉を揺らしている。約束の時間まではまだ少"
      "し余裕がある。彼女は上着を羽織り、鍵を握りしめて玄関の扉を開けた。空は"
      "驚くほど青く澄みわたり、街はいつもと変わらない穏やかな朝を迎えていた。";
  const std::string sjis = Utf8ToSjisString(utf8);
  std::vector<std::string> lines(kLines);
  const char* p = sjis.c_str();
  for (int line = 0; line < kLines; ++line) {
    for (int column = 0; column < kColumns && *p != 0; ++column) {
      int length = 1;
      ReadSjisChar(p, &length);
      lines[static_cast<size_t>(line)].append(p, static_cast<size_t>(length));
      p += length;
    }
  }
  return lines;
}

struct Page {
  platform::FreeTypeGlyphs glyphs;
  platform::ScopedService<platform::Glyphs> guard{&platform::ServiceSet::glyphs, &glyphs};
  TFont font;
  TGlyphRenderer renderer;
  TArgbImage surface;
  std::vector<std::string> lines = PageLines();

  Page() {
    font.Style = FontAntialias | FontShadow;
    font.EdgeColor = 0x00070707;
    font.CreateFont();
    surface.CreateFilled(kColumns * kCell + 16, kLines * kLineAdvance + 16, 0);
  }

  // One character at a time, as the message frames place them.
  void Draw() {
    char one[3] = {0, 0, 0};
    for (int line = 0; line < kLines; ++line) {
      const std::string& text = lines[static_cast<size_t>(line)];
      int x = 0;
      for (size_t i = 0; i < text.size(); i += 2) {
        one[0] = text[i];
        one[1] = text[i + 1];
        renderer.DrawTextImageFontColors(surface, x, line * kLineAdvance, font, one);
        x += kCell;
      }
    }
  }
};

// Draws the page once per iteration; `cold` empties the glyph cache before each page. The glyph
// rows are limited to `rows` (after the page exists), and the label names the set that ran.
void RunPages(benchmark::State& state, bool cold, TSimdRowSet rows = TSimdRowSet::Avx2) {
  Page page;
  page.Draw();
  LimitSimdRows(rows);
  const uint64_t before = page.glyphs.CacheStats().rasterised;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) page.glyphs.ClearCache();
    page.surface.Fill(0);
    state.ResumeTiming();
    page.Draw();
    benchmark::DoNotOptimize(page.surface.Pixels[0]);
  }
  state.SetLabel(SimdRowSetName(ActiveSimdRowSet()));
  LimitSimdRows(TSimdRowSet::Avx2);
  state.counters["glyphs/page"] = kLines * kColumns;
  state.counters["rasterised/page"] =
      benchmark::Counter(static_cast<double>(page.glyphs.CacheStats().rasterised - before),
                         benchmark::Counter::kAvgIterations);
}

void BM_PageCold(benchmark::State& state) { RunPages(state, true); }
BENCHMARK(BM_PageCold)->Unit(benchmark::kMicrosecond);

void BM_PageWarm(benchmark::State& state) { RunPages(state, false); }
BENCHMARK(BM_PageWarm)->Unit(benchmark::kMicrosecond);

void BM_PageWarmSse2(benchmark::State& state) { RunPages(state, false, TSimdRowSet::Sse2); }
BENCHMARK(BM_PageWarmSse2)->Unit(benchmark::kMicrosecond);

void BM_PageWarmModel(benchmark::State& state) { RunPages(state, false, TSimdRowSet::Model); }
BENCHMARK(BM_PageWarmModel)->Unit(benchmark::kMicrosecond);

}  // namespace
