// Archive members: decoding the context-prediction blocks against zlib's inflate of the same
// data (compressed by zlib at its default level), and the packer's encoder against zlib level 6,
// speed and size, measured interleaved in the same run. The second argument is the encoder's
// parse (0 greedy, 1 optimal). Counters: MB_s (ours, of output), zlib_MB_s, x_zlib (ours over
// zlib's speed), ratio and zlib_ratio (stored / original), pairs_MiB (run/match pairs per MiB of
// output, what the decoder's time goes with).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "resources/vxa_archive.h"

namespace {

using Clock = std::chrono::steady_clock;

// A data set like the game's: script text with markup, compiled-script-like records and a
// picture (an uncompressed 24-bit bitmap of soft gradients with a little noise), 1 MiB each.
std::vector<uint8_t> Corpus(int kind) {
  std::mt19937 random(11);
  std::vector<uint8_t> out;
  const size_t size = 1 << 20;
  if (kind == 0) {
    const char* words[] = {"\\c[1]", "「", "」", "彼女は", "静かに", "窓の外を", "見ていた。", "\\n", "\\w[30]",
                           "雨が", "降り", "続けている", "。", "name", "#sel", "\\r"};
    std::string text;
    while (text.size() < size) {
      text += words[random() % 16];
      if (random() % 7 == 0) text += std::to_string(random() % 1000);
    }
    out.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
  } else if (kind == 1) {
    while (out.size() < size) {
      const uint32_t op = 0x1000 + random() % 64;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(op >> (8 * k)));
      const uint32_t arg = random() % 300;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(arg >> (8 * k)));
    }
    out.resize(size);
  } else {
    const int width = 800;
    for (size_t p = 0; out.size() < size; ++p) {
      const int x = static_cast<int>(p % width);
      const int y = static_cast<int>(p / width);
      out.push_back(static_cast<uint8_t>(x / 4 + (random() % 4 == 0 ? 1 : 0)));
      out.push_back(static_cast<uint8_t>(y / 3));
      out.push_back(static_cast<uint8_t>((x + y) / 8));
    }
    out.resize(size);
  }
  return out;
}

const char* kNames[] = {"script_text", "compiled", "picture"};
const char* kParses[] = {"greedy", "optimal"};

packer::Parse ParseOf(const benchmark::State& state) {
  return state.range(1) == 0 ? packer::Parse::Greedy : packer::Parse::Optimal;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The run/match pairs (runs, counted with the match after them) in the compressed blocks.
double Pairs(const std::vector<uint8_t>& blocks) {
  double pairs = 0;
  for (size_t at = 0; at + 8 <= blocks.size();) {
    const uint32_t n = Le32(blocks.data() + at + 4);
    if (std::memcmp(blocks.data() + at, "VXA0", 4) == 0) {
      at += 8 + size_t{n};
      continue;
    }
    const uint32_t literals = Le32(blocks.data() + at + 16);
    const uint32_t bitBytes = Le32(blocks.data() + at + 20);
    VxaBitReader bits(blocks.data() + at + 24 + literals, bitBytes);
    for (uint64_t j = 0; j < n;) {
      uint32_t run = 0;
      uint32_t match = 0;
      if (!bits.ReadNumber(&run)) break;
      ++pairs;
      j += run;
      if (j >= n || !bits.ReadNumber(&match)) break;
      j += uint64_t{match} + 1;
    }
    at += 24 + size_t{literals} + bitBytes;
  }
  return pairs;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The counters of one interleaved measurement: speeds of output, their ratio, stored sizes.
void ReportPeers(benchmark::State& state, size_t bytes, double ours, double theirs, size_t ourSize,
                 size_t zlibSize) {
  const double mb = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["MB_s"] = mb / ours;
  state.counters["zlib_MB_s"] = mb / theirs;
  state.counters["x_zlib"] = theirs / ours;
  state.counters["ratio"] = static_cast<double>(ourSize) / static_cast<double>(bytes);
  state.counters["zlib_ratio"] = static_cast<double>(zlibSize) / static_cast<double>(bytes);
  state.SetLabel(std::string(kNames[state.range(0)]) + "/" + kParses[state.range(1)]);
}

void BM_DecodeVsInflate(benchmark::State& state) {
  const std::vector<uint8_t> data = Corpus(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> blocks =
      packer::EncodeBlocks(data.data(), data.size(), packer::BlockKind::Best, packer::kBlockBytes,
                           ParseOf(state));
  uLongf zlibSize = compressBound(data.size());
  std::vector<uint8_t> deflated(zlibSize);
  compress2(deflated.data(), &zlibSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  deflated.resize(zlibSize);
  std::vector<uint8_t> out(data.size());
  TVxaArchive archive;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    TZorMemoryStream in;
    in.Attach(const_cast<uint8_t*>(blocks.data()), static_cast<uint32_t>(blocks.size()));
    TZorMemoryStream sink;
    sink.Attach(out.data(), static_cast<uint32_t>(out.size()));
    archive.CopyDecompressed(sink, in, data.size());
    auto t1 = Clock::now();
    uLongf outSize = out.size();
    uncompress(out.data(), &outSize, deflated.data(), deflated.size());
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.data());
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
  }
  ReportPeers(state, data.size(), ours, theirs, blocks.size(), deflated.size());
  state.counters["pairs_MiB"] = Pairs(blocks) * (1 << 20) / static_cast<double>(data.size());
}
BENCHMARK(BM_DecodeVsInflate)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EncodeVsDeflate6(benchmark::State& state) {
  const std::vector<uint8_t> data = Corpus(static_cast<int>(state.range(0)));
  std::vector<uint8_t> deflated(compressBound(data.size()));
  double ours = 0;
  double theirs = 0;
  size_t ourSize = 0;
  size_t zlibSize = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const std::vector<uint8_t> blocks =
        packer::EncodeBlocks(data.data(), data.size(), packer::BlockKind::Best, packer::kBlockBytes,
                             ParseOf(state));
    auto t1 = Clock::now();
    uLongf size = deflated.size();
    compress2(deflated.data(), &size, data.data(), data.size(), 6);
    auto t2 = Clock::now();
    ourSize = blocks.size();
    zlibSize = size;
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
  }
  ReportPeers(state, data.size(), ours, theirs, ourSize, zlibSize);
}
BENCHMARK(BM_EncodeVsDeflate6)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
