// The script VM against Lua 5.4 on the same loops, run alternately in one process.
//
// Each loop runs N = 10^6 rounds:
//   counter   s += i; i -= 1 until i == 0
//   array     a[k & 63] += k; k += 1 until k == N
//   string    t[k & 7] = "abc"; t[k & 7] .= "def" (two built-in string commands); k += 1
//   command   a cheap built-in command (one that does nothing); k += 1
//
// The project's loops are compiled scripts run by a thread inside the engine's own pass loop:
// the headless runner starts the whole scene engine on a game folder and the script runs in its
// first frame. The engine's start and first frame are measured on their own (the same script
// with one round) and taken off. Lua runs the same loop once with global variables and once with
// locals, with a do-nothing C function for the command loop.
//
// Counters: ns per round, and x_lua_globals / x_lua_locals, the ratio of the medians of the
// project's time and of Lua's time, the peers interleaved with the measured runs.
//
// BM_ThreadOnly_* run the counter and array loops on a bare thread (no pass loop), which shows
// the instruction loop alone: ns per instruction. BM_RealClockSleepZero is the sleep of 0 ms that
// every pass makes on the player's real clock (the runner's virtual clock does not sleep).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "base/stream.h"
#include "engine/memory.h"
#include "engine/script_bank.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "runner/runner.h"
#include "scriptasm/scriptasm.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRounds = 1000000;
constexpr int kRepetitions = 5;

// ---- the loops --------------------------------------------------------------------------------

const char* const kMap = R"(
.var G INT s
.var G INT i
.var G INT k
.var G INT a[64]
.var G STR t[8]
)";

std::string CounterScript(int32_t rounds) {
  return R"(
.label START
    VarGInt 1
    PushInt )" + std::to_string(rounds) + R"(
    Assign
    Pop
loop:
    VarGInt 0
    VarGInt 1
    AddAssign
    Pop
    VarGInt 1
    PushInt 1
    SubAssign
    JumpIfNonZero @loop
)";
}

// a is at index 3 of the G integers.
std::string ArrayScript(int32_t rounds) {
  return R"(
.label START
loop:
    VarGInt 3
    VarGInt 2
    PushInt 63
    BitAnd
    Index
    VarGInt 2
    AddAssign
    Pop
    VarGInt 2
    PushInt 1
    AddAssign
    PushInt )" + std::to_string(rounds) + R"(
    Ne
    JumpIfNonZero @loop
)";
}

std::string StringScript(int32_t rounds) {
  return R"(
.label START
loop:
    BeginCommand
    VarGStr 0
    VarGInt 2
    PushInt 7
    BitAnd
    Index
    PushStr "abc"
    Command 0x1801
    BeginCommand
    VarGStr 0
    VarGInt 2
    PushInt 7
    BitAnd
    Index
    PushStr "def"
    Command 0x1805
    VarGInt 2
    PushInt 1
    AddAssign
    PushInt )" + std::to_string(rounds) + R"(
    Ne
    JumpIfNonZero @loop
)";
}

std::string CommandScript(int32_t rounds) {
  return R"(
.label START
loop:
    Cmd 0x2001
    VarGInt 2
    PushInt 1
    AddAssign
    PushInt )" + std::to_string(rounds) + R"(
    Ne
    JumpIfNonZero @loop
)";
}

const char* const kLuaCounterGlobals = R"(
s = 0; i = N
repeat s = s + i; i = i - 1 until i == 0
return s)";
const char* const kLuaCounterLocals = R"(
local s, i = 0, N
repeat s = s + i; i = i - 1 until i == 0
return s)";
const char* const kLuaArrayGlobals = R"(
a = {}; for j = 1, 64 do a[j] = 0 end; k = 0
repeat a[(k & 63) + 1] = a[(k & 63) + 1] + k; k = k + 1 until k == N
return a[1])";
const char* const kLuaArrayLocals = R"(
local a = {}; for j = 1, 64 do a[j] = 0 end; local k = 0
repeat a[(k & 63) + 1] = a[(k & 63) + 1] + k; k = k + 1 until k == N
return a[1])";
const char* const kLuaStringGlobals = R"(
t = {}; k = 0
repeat t[(k & 7) + 1] = "abc"; t[(k & 7) + 1] = t[(k & 7) + 1] .. "def"; k = k + 1 until k == N
return t[1])";
const char* const kLuaStringLocals = R"(
local t = {}; local k = 0
repeat t[(k & 7) + 1] = "abc"; t[(k & 7) + 1] = t[(k & 7) + 1] .. "def"; k = k + 1 until k == N
return t[1])";
const char* const kLuaCommandGlobals = R"(
k = 0
repeat nop(); k = k + 1 until k == N
return k)";
const char* const kLuaCommandLocals = R"(
local nop = nop; local k = 0
repeat nop(); k = k + 1 until k == N
return k)";

// ---- Lua --------------------------------------------------------------------------------------

int LuaNop(lua_State*) { return 0; }

class LuaPeer {
 public:
  explicit LuaPeer(const char* source) : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    lua_pushinteger(state_, kRounds);
    lua_setglobal(state_, "N");
    lua_pushcfunction(state_, LuaNop);
    lua_setglobal(state_, "nop");
    ok_ = luaL_loadstring(state_, source) == LUA_OK;
    if (ok_) ref_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  LuaPeer(const LuaPeer&) = delete;
  LuaPeer& operator=(const LuaPeer&) = delete;
  ~LuaPeer() { lua_close(state_); }

  bool Ok() const { return ok_; }
  // One run of the chunk; seconds.
  double Run() {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, ref_);
    const auto start = Clock::now();
    const bool ok = lua_pcall(state_, 0, 1, 0) == LUA_OK;
    const auto end = Clock::now();
    if (!ok) ok_ = false;
    lua_settop(state_, 0);
    return std::chrono::duration<double>(end - start).count();
  }

 private:
  lua_State* state_;
  bool ok_ = false;
  int ref_ = LUA_NOREF;
};

// ---- the engine -------------------------------------------------------------------------------

void WriteFile(platform::TempDirFiles& files, const std::string& name, const Bytes& bytes) {
  std::ofstream out(files.HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A game folder with the loop script (N rounds) and a second one of one round.
class EngineLoop {
 public:
  explicit EngineLoop(const std::function<std::string(int32_t)>& script) {
    WriteFile(files_, "/game/loop.q9m", scriptasm::AssembleMapOrThrow(kMap));
    const scriptasm::AssembleResult full = scriptasm::AssembleScript(script(kRounds));
    const scriptasm::AssembleResult one = scriptasm::AssembleScript(script(1));
    ok_ = full.ok() && one.ok();
    if (!ok_) return;
    WriteFile(files_, "/game/loop.q9", full.bytes);
    WriteFile(files_, "/game/one.q9", one.bytes);
  }

  bool Ok() const { return ok_; }
  // One run of the engine on the script: seconds from the start of the engine's first frame to
  // the end of the run.
  double Run(const char* script) {
    runner::Options options;
    options.gameFolder = "/game";
    options.script = script;
    options.map = "loop.q9m";
    options.frames = 2;
    Clock::time_point start;
    options.prepare = [&start](TSceneEngine&) { start = Clock::now(); };
    const runner::Result result = runner::Run(options);
    const auto end = Clock::now();
    if (!result.ok || !result.scriptEnded) ok_ = false;
    return std::chrono::duration<double>(end - start).count();
  }

 private:
  platform::TempDirFiles files_;
  platform::ScopedService<platform::Files> guard_{&platform::ServiceSet::files, &files_};
  bool ok_ = false;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void CompareWithLua(benchmark::State& state, const std::function<std::string(int32_t)>& script,
                    const char* luaGlobals, const char* luaLocals) {
  EngineLoop engine(script);
  LuaPeer globals(luaGlobals);
  LuaPeer locals(luaLocals);
  if (!engine.Ok() || !globals.Ok() || !locals.Ok()) {
    state.SkipWithError("a loop does not load");
    return;
  }
  std::vector<double> project;
  std::vector<double> base;
  std::vector<double> luaG;
  std::vector<double> luaL;
  for (auto _ : state) {
    for (int r = 0; r < kRepetitions; ++r) {
      project.push_back(engine.Run("loop.q9"));
      luaG.push_back(globals.Run());
      base.push_back(engine.Run("one.q9"));
      luaL.push_back(locals.Run());
    }
  }
  if (!engine.Ok() || !globals.Ok() || !locals.Ok()) {
    state.SkipWithError("a loop failed");
    return;
  }
  const double loop = std::max(Median(project) - Median(base), 1e-9);
  state.counters["ns_per_round"] = loop * 1e9 / kRounds;
  state.counters["lua_globals_ns"] = Median(luaG) * 1e9 / kRounds;
  state.counters["lua_locals_ns"] = Median(luaL) * 1e9 / kRounds;
  state.counters["x_lua_globals"] = loop / Median(luaG);
  state.counters["x_lua_locals"] = loop / Median(luaL);
  state.counters["engine_start_ms"] = Median(base) * 1e3;
}

void BM_CounterLoop(benchmark::State& state) {
  CompareWithLua(state, CounterScript, kLuaCounterGlobals, kLuaCounterLocals);
}
void BM_ArrayLoop(benchmark::State& state) {
  CompareWithLua(state, ArrayScript, kLuaArrayGlobals, kLuaArrayLocals);
}
void BM_StringLoop(benchmark::State& state) {
  CompareWithLua(state, StringScript, kLuaStringGlobals, kLuaStringLocals);
}
void BM_CommandLoop(benchmark::State& state) {
  CompareWithLua(state, CommandScript, kLuaCommandGlobals, kLuaCommandLocals);
}
BENCHMARK(BM_CounterLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the bare thread --------------------------------------------------------------------------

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

void ThreadOnly(benchmark::State& state, const std::string& source, int64_t instructions) {
  platform::TempDirFiles files;
  platform::ScopedService<platform::Files> filesGuard(&platform::ServiceSet::files, &files);
  TFileLocator locator;
  locator.SetRoot("/game");
  const scriptasm::AssembleResult script = scriptasm::AssembleScript(source);
  if (!script.ok()) {
    state.SkipWithError("the script does not assemble");
    return;
  }
  WriteFile(files, "/game/loop.q9", script.bytes);

  BenchHost host;
  Bytes map = scriptasm::AssembleMapOrThrow(kMap);
  TMemoryStream mapStream(map.data(), static_cast<uint32_t>(map.size()), 0);
  TScriptCursor* keep = host.memory.LoadMemoryMapFrom(mapStream) ? host.bank.Acquire("loop.q9")
                                                                 : nullptr;
  if (keep == nullptr) {
    state.SkipWithError("the script or the map does not load");
    return;
  }
  for (auto _ : state) {
    host.memory.ResetAreaG();
    Thread thread(&host);
    thread.Start(0, "loop.q9", "", 0);
    while (thread.Step()) {
    }
    benchmark::DoNotOptimize(host.memory.GetInt(AreaG, 0));
  }
  host.bank.Release(keep);
  state.counters["ns_per_instruction"] = benchmark::Counter(
      static_cast<double>(instructions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int32_t kThreadRounds = 10000;

void BM_ThreadOnly_Counter(benchmark::State& state) {
  ThreadOnly(state, CounterScript(kThreadRounds), 4 + int64_t{kThreadRounds} * 8);
}
void BM_ThreadOnly_Array(benchmark::State& state) {
  ThreadOnly(state, ArrayScript(kThreadRounds), int64_t{kThreadRounds} * 14);
}
BENCHMARK(BM_ThreadOnly_Counter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreadOnly_Array)->Unit(benchmark::kMicrosecond);

// The player's clock sleeping 0 ms, as the core's pass loop does on every pass (twice for each
// built-in command that yields at its begin and at its call, which a plain command does only
// while the pass has something else to do): the floor of a pass in the
// player, where the benchmarks above run on the runner's virtual clock.
void BM_RealClockSleepZero(benchmark::State& state) {
  platform::RealClock clock;
  for (auto _ : state) clock.SleepMs(0);
}
BENCHMARK(BM_RealClockSleepZero);

// A set and a get by name among 2,000 declared variables, as the game screens and some commands
// reach variables.
void BM_LookupByName(benchmark::State& state) {
  std::string source;
  for (int i = 0; i < 2000; ++i) source += ".var G INT variable" + std::to_string(i) + "\n";
  Bytes map = scriptasm::AssembleMapOrThrow(source);
  TMemoryStream stream(map.data(), static_cast<uint32_t>(map.size()), 0);
  gMemory memory;
  if (!memory.LoadMemoryMapFrom(stream)) {
    state.SkipWithError("the map does not load");
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; i < 2000; i += 7) names.push_back("variable" + std::to_string((i * 13) % 2000));
  size_t next = 0;
  for (auto _ : state) {
    const std::string& name = names[next];
    next = next + 1 == names.size() ? 0 : next + 1;
    memory.SetIntByName(name, static_cast<int32_t>(next));
    benchmark::DoNotOptimize(memory.GetIntByName(name));
  }
  state.counters["ns_per_set_and_get"] = benchmark::Counter(
      1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LookupByName);

}  // namespace
