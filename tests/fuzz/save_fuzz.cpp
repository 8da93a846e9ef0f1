// Save slots and their headers through a running engine: the input is the file of slot 1. The
// headers are read as the save screen reads them, then the slot is loaded. A slot that is
// refused must leave the running game exactly as it was; a loaded one is played for a few frames
// and saved again.
#include <cstdint>
#include <string>
#include <iterator>
#include <vector>

#include "engine/core.h"
#include "engine/save.h"
#include "engine/sound_fade_jobs.h"
#include "fuzz/fuzz_engine.h"

namespace {

constexpr const char* kSlot = "/game/save/save01.sav";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
  e.Disk().Write(kSlot, data, size);
  gCore& core = e.Core();
  core.ReadSaveHeaders();
  (void)core.GetSaveHeader(0);

  // The game as it stands before the load. A refused slot leaves it so, and only a loaded one
  // moves it on, so it is taken again only after a load.
  static std::string before;
  static std::string snapshotBefore;
  static bool stale = true;
  if (stale) {
    before = e.State();
    snapshotBefore.assign(reinterpret_cast<const char*>(core.GetSnapshot().GetBuffer()),
                          core.GetSnapshot().GetSize());
    stale = false;
  }
  bool loaded = false;
  try {
    loaded = core.LoadSlot(0);
  } catch (TError&) {
    loaded = false;
  }
  if (!loaded) {
    // Refused: nothing of the game may have changed.
    const std::string snapshotAfter(
        reinterpret_cast<const char*>(core.GetSnapshot().GetBuffer()), core.GetSnapshot().GetSize());
    if (e.State() != before || snapshotAfter != snapshotBefore) __builtin_trap();
    return 0;
  }
  stale = true;
  e.Frames(3);
  core.TakeSnapshot();
  (void)core.SaveSlot(1);
  e.Restart();
  e.Frames(2);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
  gCore& core = e.Core();
  core.ReadSaveHeaders();
  core.SetSaveComment("seed");
  std::vector<std::string> seeds;
  if (core.SaveSlot(0)) {
    seeds.push_back(e.Disk().Read(kSlot));
  }
  e.Frames(3);
  if (core.SaveSlot(0)) {
    seeds.push_back(e.Disk().Read(kSlot));
  }
  // With sound fades running (their saved form holds the fade's values and elapsed time).
  auto* bgmFade = dynamic_cast<BgmFadeDwarf*>(core.GetSingletonJob(JobBgmFade));
  auto* seFade = dynamic_cast<SeFadeDwarf*>(core.GetSeFadeJob(3));
  if (bgmFade != nullptr && seFade != nullptr) {
    bgmFade->FadeTo(nullptr, 40, 6, 900);
    seFade->SetDefTime(700);
    seFade->FadeOut(nullptr, 0, 500);
    core.TakeSnapshot();
    if (core.SaveSlot(0)) {
      seeds.push_back(e.Disk().Read(kSlot));
    }
    bgmFade->Reset();
    seFade->Reset();
    core.TakeSnapshot();
  }
  e.Disk().Remove(kSlot);
  return seeds;
}
