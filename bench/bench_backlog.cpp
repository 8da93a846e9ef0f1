// The backlog: a page of message text (8 lines of 28 full-width characters) recorded by a message
// frame and mirrored into the backlog, in page mode and in line mode (the mirror's cost is the
// command appended twice plus the backlog's layout walk); and a backlog page of 10 entries laid
// out again from its history and drawn (Relayout, then Open), in both modes.
//
// The real FreeType source draws when it can make a font (IPAGothic); otherwise the fake source
// stands in, and the label says so.
#include <benchmark/benchmark.h>

#include <string>

#include "base/geometry.h"
#include "base/sjis.h"
#include "bench_glyph_source.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"

namespace {

constexpr int kLines = 8;
constexpr int kCharsPerLine = 28;

// One line of different kanji.
std::string Line(int seed) {
  std::string s;
  for (int i = 0; i < kCharsPerLine; ++i) AppendSjisCharToString(s, 0x889F + (seed * 7 + i) % 90);
  return s;
}

const std::string& PageText() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < kLines; ++i) s += Line(i) + "\\n";
    return s;
  }();
  return text;
}

using Source = BenchGlyphSource;

Source& TheSource() {
  static Source source;
  return source;
}

gDocLog& LogOf(gDoc& doc) { return *static_cast<gDocLog*>(doc.GetLogFrame()); }

// Mode 7: page mode, 1: line mode (both recording); 6, recording off, is the peer: the frame's
// own recording and drawing without the mirror.
void BM_MirrorPageIntoBacklog(benchmark::State& state) {
  Source& source = TheSource();
  gDoc doc;
  doc.CreateFrames();
  LogOf(doc).Mode = static_cast<int32_t>(state.range(0));
  gDocFrame& frame = *doc.GetFrame(0);
  frame.SetBlend(255);
  int pages = 0;
  for (auto _ : state) {
    frame.CmdString(PageText().c_str());
    frame.NewPage();
    if (++pages == 256) {
      state.PauseTiming();
      LogOf(doc).Rebuild(0);
      pages = 0;
      state.ResumeTiming();
    }
  }
  const int64_t mode = state.range(0);
  state.SetLabel(std::string(mode == 7 ? "page mode" : mode == 1 ? "line mode" : "peer: recording off") +
                 (source.real ? ", FreeType" : ", fake glyphs"));
}
BENCHMARK(BM_MirrorPageIntoBacklog)->Arg(7)->Arg(1)->Arg(6);

// A history of 40 lines; the view holds 10 of them (line mode: an area of 10 lines), or one page
// of 10 lines (page mode).
void BM_LayOutAndDrawBacklogPage(benchmark::State& state) {
  Source& source = TheSource();
  gDoc doc;
  doc.CreateFrames();
  gDocLog& log = LogOf(doc);
  const bool pageMode = state.range(0) == 7;
  log.Mode = static_cast<int32_t>(state.range(0));
  log.SetArea(MakeRect(16, 16, 784, 16 + 10 * 33));
  gDocFrame& frame = *doc.GetFrame(0);
  for (int page = 0; page < 4; ++page) {
    for (int i = 0; i < 10; ++i) frame.CmdString((Line(page * 10 + i) + "\\n").c_str());
    frame.NewPage();
  }
  for (auto _ : state) {
    log.Relayout();
    log.Open();
    // Page mode opens at the page begun by the last page end, still empty: the page before it.
    if (pageMode) log.Scroll(-1);
    benchmark::DoNotOptimize(log.GetSurfaceImage());
  }
  state.SetLabel(std::string(pageMode ? "page mode" : "line mode") +
                 (source.real ? ", FreeType" : ", fake glyphs"));
}
BENCHMARK(BM_LayOutAndDrawBacklogPage)->Arg(7)->Arg(1);

}  // namespace
