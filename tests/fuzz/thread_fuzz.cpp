// Random bytecode run by a script thread of the running engine: the input is the code of a
// compiled script (with a read-point count and a small integer table around it), started as
// thread 9 beside the game's own threads and run for a few frames. Every thread yields after a
// small instruction budget here, so code that never yields only costs its frames.
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/compiled_script.h"
#include "engine/core.h"
#include "engine/thread.h"
#include "fuzz/fuzz_engine.h"
#include "scriptasm/scriptasm.h"

namespace {

constexpr int32_t kThread = 9;
constexpr int kFrames = 8;

void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A compiled script around the code: 16 read points, no labels, entries 0, 5, 10, 15.
std::string ScriptFile(const uint8_t* code, size_t size) {
  std::string file = "Q9CD0460fuzz\x1B";
  Le32(file, 16);
  Le32(file, 0);
  Le32(file, 4);
  for (uint32_t entry : {0u, 5u, 10u, 15u}) Le32(file, entry);
  file.push_back('\x1B');
  file.append(reinterpret_cast<const char*>(code), size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzEngine& e = [] () -> fuzz::FuzzEngine& {
    Thread::NewThreadStepBudget() = 4096;
    fuzz::FuzzEngine& engine = fuzz::FuzzEngine::Get();
    engine.Restart();
    return engine;
  }();
  e.Disk().Write("/game/data/fuzz.q9", ScriptFile(data, size));
  e.Restart();
  if (!e.Core().CreateThread(kThread, "data\\fuzz.q9", "", 0)) return 0;
  e.Frames(kFrames);
  e.Core().DeleteThread(kThread);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const char* const sources[] = {
      "    PushInt 3\n    PushInt 4\n    Add\n    VarGInt 1\n    Assign\n    Pop\n"
      "    Cmd 0x2001\n    Return\n",
      "loop:\n    VarGInt 2\n    Inc\n    Pop\n    ReadPoint 1\n    Cmd 0x2001\n    Jump @loop\n",
      "    PushStr \"a\"\n    VarGStr 0\n    Assign\n    Pop\n    Call @sub\n    Landing 0\n"
      "    Return\nsub:\n    VarGBool 3\n    PushInt 1\n    Assign\n    Pop\n    Return\n",
      "    Cmd 0x1202, \"title\"\n    Cmd 0x1701, 4, \"data\\\\main.q9\", \"SIDE\", 1\n"
      "    PushInt 0\n    JumpIfZero @end\n    Text \"x\"\nend:\n    Return\n",
  };
  std::vector<std::string> seeds;
  for (const char* source : sources) {
    const std::vector<uint8_t> bytes = scriptasm::AssembleScriptOrThrow(source);
    std::vector<uint8_t> copy = bytes;
    TMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), 0);
    TCompiledScript script;
    if (!script.Read("seed", stream) || script.GetCode() == nullptr) continue;
    TMemoryStream* code = script.GetCode();
    seeds.emplace_back(reinterpret_cast<const char*>(code->GetBuffer()), code->GetSize());
  }
  return seeds;
}
