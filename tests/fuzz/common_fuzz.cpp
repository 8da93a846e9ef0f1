// The common-data file through the engine: the input is "save\save00.sav", read as the engine
// reads it at start-up (read bits, voices, total time, the common variables, the seen flags), and
// written back. The engine runs no script, so nothing holds on to the read bits between inputs.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/read_check.h"
#include "fuzz/fuzz_engine.h"

namespace {

constexpr const char* kCommon = "/game/save/save00.sav";

// The core reads and writes the common data at start-up and shutdown; the harness calls the
// same operations directly.
struct CommonData : gCore {
  static void Read(gCore& core) { (core.*(&CommonData::ReadCommonData))(); }
  static void Write(gCore& core) { (core.*(&CommonData::WriteCommonData))(); }
};

gCore& IdleCore() {
  static gCore* core = [] {
    fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
    e.Engine().ResetAll();  // no thread, no script: only the common data is in use
    return &e.Core();
  }();
  return *core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gCore& core = IdleCore();
  fuzz::FuzzDisk::Get().Write(kCommon, data, size);
  core.GetReadCheckList().Clear();
  try {
    CommonData::Read(core);
  } catch (TError&) {
  }
  CommonData::Write(core);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
  gCore& core = e.Core();
  std::vector<std::string> seeds;
  for (int round = 0; round < 2; ++round) {
    CommonData::Write(core);
    seeds.push_back(e.Disk().Read(kCommon));
    e.Frames(3);  // later state: more read bits set
  }
  return seeds;
}
