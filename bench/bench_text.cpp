// A full page of message text (8 lines of 28 full-width characters) typed into a message frame
// and drawn glyph by glyph: cold (the glyph cache empty, every glyph rasterised from its outline)
// and warm (every glyph found in the cache). Both go the whole way through the frame: recording,
// markup, placement with line breaking, and drawing with the default shadow.
//
// The warm page also runs with the glyph rows limited to SSE2 and to the scalar model.
//
// The real FreeType source draws when it can make a font (IPAGothic); otherwise the fake source
// stands in, and the label says so.
#include <benchmark/benchmark.h>

#include <string>

#include "base/geometry.h"
#include "base/sjis.h"
#include "bench_glyph_source.h"
#include "graphics/simd_model.h"
#include "scene/doc_frame.h"

namespace {

constexpr int kLines = 8;
constexpr int kCharsPerLine = 28;

// 224 different kanji from the start of the first level, so that a cold page rasterises 224
// glyphs. A line of a 736-pixel area holds 28 of them and breaks by itself.
const std::string& PageText() {
  static const std::string text = [] {
    std::string s;
    int lead = 0x88;
    int trail = 0x9F;
    for (int i = 0; i < kLines * kCharsPerLine; ++i) {
      AppendSjisCharToString(s, lead << 8 | trail);
      ++trail;
      if (trail == 0x7F) ++trail;
      if (trail > 0xFC) {
        ++lead;
        trail = 0x40;
      }
    }
    return s;
  }();
  return text;
}

using Source = BenchGlyphSource;

Source& TheSource() {
  static Source source;
  return source;
}

// A frame 736 pixels wide and tall enough for eight lines at the defaults (9 + 8 * 33).
struct PageFrame {
  PageFrame() {
    frame.Reset();
    frame.SetArea(TRect{24, 40, 760, 320});
  }
  // One page: a new page, then the whole text.
  void Type() {
    frame.NewPage();
    frame.CmdString(PageText().c_str());
  }
  gDocFrame frame{0};
};

void Report(benchmark::State& state, const PageFrame& page) {
  state.SetLabel(std::string(TheSource().real ? "FreeType" : "fake source (no FreeType face)") +
                 ", " + SimdRowSetName(ActiveSimdRowSet()) + " rows");
  state.counters["chars"] = benchmark::Counter(static_cast<double>(page.frame.DocNum));
  state.counters["lines"] = benchmark::Counter(static_cast<double>((page.frame.Y - 9) / 33));
  state.SetItemsProcessed(state.iterations() * kLines * kCharsPerLine);
}

void BM_PageCold(benchmark::State& state) {
  Source& source = TheSource();
  PageFrame page;
  for (auto _ : state) {
    state.PauseTiming();
    source.ClearCache();
    state.ResumeTiming();
    page.Type();
    benchmark::DoNotOptimize(page.frame.GetSurfaceImage()->Pixels);
  }
  Report(state, page);
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMicrosecond);

// The warm page with the glyph rows limited to `rows` once the frame exists.
void RunWarmPages(benchmark::State& state, TSimdRowSet rows) {
  TheSource();
  PageFrame page;
  page.Type();  // every glyph of the page is cached now
  LimitSimdRows(rows);
  for (auto _ : state) {
    page.Type();
    benchmark::DoNotOptimize(page.frame.GetSurfaceImage()->Pixels);
  }
  Report(state, page);
  LimitSimdRows(TSimdRowSet::Avx2);
}

void BM_PageWarm(benchmark::State& state) { RunWarmPages(state, TSimdRowSet::Avx2); }
BENCHMARK(BM_PageWarm)->Unit(benchmark::kMicrosecond);

void BM_PageWarmSse2(benchmark::State& state) { RunWarmPages(state, TSimdRowSet::Sse2); }
BENCHMARK(BM_PageWarmSse2)->Unit(benchmark::kMicrosecond);

void BM_PageWarmModel(benchmark::State& state) { RunWarmPages(state, TSimdRowSet::Model); }
BENCHMARK(BM_PageWarmModel)->Unit(benchmark::kMicrosecond);

// The same page drawn again from its stream, as loading a saved game does.
void BM_PageReplayWarm(benchmark::State& state) {
  TheSource();
  PageFrame page;
  page.Type();
  for (auto _ : state) {
    page.frame.Replay();
    benchmark::DoNotOptimize(page.frame.GetSurfaceImage()->Pixels);
  }
  Report(state, page);
}
BENCHMARK(BM_PageReplayWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
