// The instruction loop of a script thread on a tight arithmetic loop:
//
//       gi[1] = N
//   loop:
//       gi[0] += gi[1]
//       gi[1] -= 1
//       if (gi[1] != 0) goto loop
//
// eight instructions per round. Reports the time per executed instruction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/memory.h"
#include "engine/script_bank.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/file_locator.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kRounds = 10000;
constexpr int64_t kInstructionsPerRound = 8;
constexpr int64_t kInstructions = 4 + kRounds * kInstructionsPerRound;

void PutInt32(Bytes& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Op(Bytes& code, uint8_t opcode) { code.push_back(opcode); }
void Op(Bytes& code, uint8_t opcode, int32_t operand) {
  code.push_back(opcode);
  PutInt32(code, operand);
}

// A compiled script with no labels, no landings and no read points around the loop.
Bytes LoopScript() {
  Bytes code;
  Op(code, OpVarGInt, 1);
  Op(code, OpPushInt, kRounds);
  Op(code, OpAssign);
  Op(code, OpPop);
  const auto loop = static_cast<int32_t>(code.size());
  Op(code, OpVarGInt, 0);
  Op(code, OpVarGInt, 1);
  Op(code, OpAddAssign);
  Op(code, OpPop);
  Op(code, OpVarGInt, 1);
  Op(code, OpPushInt, 1);
  Op(code, OpSubAssign);
  Op(code, OpJumpIfNonZero, loop);

  Bytes file = {'Q', '9', 'C', 'D', '0', '4', '6', '0', 0x1B};
  PutInt32(file, 0);  // read points
  PutInt32(file, 0);  // labels
  PutInt32(file, 0);  // integer table
  file.push_back(0x1B);
  file.insert(file.end(), code.begin(), code.end());
  return file;
}

// A variable map with two integers in area G and nothing else.
Bytes TwoIntegerMap() {
  Bytes map = {'Q', '9', 'M', 'M', '0', '4', '6', '0', 0x1B};
  for (int table = 0; table < 9; ++table) {
    PutInt32(map, table == 0 ? 2 : 0);  // storage count
    PutInt32(map, 0);                   // declarations
  }
  for (int list = 0; list < 9; ++list) PutInt32(map, 0);  // no initial values
  return map;
}

class BenchHost : public ThreadHost {
 public:
  gMemory* GetMemory() override { return &memory; }
  ScriptBank* GetScriptBank() override { return &bank; }
  void OutputText(Thread&, const std::string&) override {}
  void RunCommand(Thread&, int32_t) override {}
  void EnterReadPoint(ReadCheck*, int32_t) override {}
  bool RequestSnapshot(int32_t) override { return false; }
  void ScriptWarning(int32_t, const std::string&) override {}

  gMemory memory;
  ScriptBank bank;
};

void BM_ArithmeticLoop(benchmark::State& state) {
  platform::TempDirFiles files;
  platform::ScopedService<platform::Files> filesGuard(&platform::ServiceSet::files, &files);
  TFileLocator locator;
  locator.SetRoot("/game");
  {
    const Bytes script = LoopScript();
    std::ofstream out(files.HostPath("/game/loop.q9"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(script.data()),
              static_cast<std::streamsize>(script.size()));
  }

  BenchHost host;
  Bytes map = TwoIntegerMap();
  TMemoryStream mapStream(map.data(), static_cast<uint32_t>(map.size()), 0);
  if (!host.memory.LoadMemoryMapFrom(mapStream)) {
    state.SkipWithError("the variable map does not load");
    return;
  }
  // Keeps the script loaded between runs.
  TScriptCursor* keep = host.bank.Acquire("loop.q9");
  if (keep == nullptr) {
    state.SkipWithError("the script does not load");
    return;
  }

  for (auto _ : state) {
    host.memory.SetInt(AreaG, 0, 0);
    Thread thread(&host);
    thread.Start(0, "loop.q9", "", 0);
    while (thread.Step()) {
    }
    benchmark::DoNotOptimize(host.memory.GetInt(AreaG, 0));
  }
  if (host.memory.GetInt(AreaG, 0) != static_cast<int32_t>(int64_t{kRounds} * (kRounds + 1) / 2)) {
    state.SkipWithError("the loop computed a wrong sum");
  }
  host.bank.Release(keep);

  state.SetItemsProcessed(state.iterations() * kInstructions);
  state.counters["ns_per_instruction"] = benchmark::Counter(
      static_cast<double>(kInstructions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
