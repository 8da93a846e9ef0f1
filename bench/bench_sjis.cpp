// Shift-JIS <-> UTF-16 conversion of a long message-like text.
#include <benchmark/benchmark.h>

#include <string>

#include "base/cp932_tables.h"
#include "base/sjis.h"

namespace {

// About a megabyte of text: runs of kanji and kana from across the code page, ASCII words,
// half-width katakana and line ends, in a fixed pseudo-random order.
const std::string& LongText() {
  static const std::string text = [] {
    std::string s;
    uint32_t state = 12345;
    auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return state >> 8;
    };
    while (s.size() < (1u << 20)) {
      switch (next() % 4) {
        case 0:
          s += "Hello, world. ";
          break;
        case 1:
          s.push_back(static_cast<char>(0xA1 + next() % 0x3F));
          break;
        case 2:
          s += "\r\n";
          break;
        default:
          for (int i = 0; i < 8; ++i) {
            AppendSjisCharToString(s, kCp932Pairs[next() % kCp932PairCount].sjis);
          }
          break;
      }
    }
    return s;
  }();
  return text;
}

void BM_SjisToUtf16String(benchmark::State& state) {
  const std::string& text = LongText();
  for (auto _ : state) {
    std::u16string utf16 = SjisToUtf16String(text);
    benchmark::DoNotOptimize(utf16.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SjisToUtf16String);

void BM_Utf16ToSjisString(benchmark::State& state) {
  const std::u16string utf16 = SjisToUtf16String(LongText());
  for (auto _ : state) {
    std::string sjis = Utf16ToSjisString(utf16);
    benchmark::DoNotOptimize(sjis.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(utf16.size() * sizeof(char16_t)));
}
BENCHMARK(BM_Utf16ToSjisString);

}  // namespace
