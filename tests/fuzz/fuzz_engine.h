// One engine for a whole fuzz run, set up as the save tests set one up: a private game folder
// with an assembled variable map and main script, the headless services, a small screen, and a
// scene engine hub (real scene, documents and frames). Made on first use and never torn down
// (the process ends with the run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "app/window.h"
#include "platform/window.h"
#include "fuzz/fuzz_support.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "sound/sound_channel.h"

namespace fuzz {

// The game the engine runs: variables of each area and a main script that sets some state,
// takes a snapshot at a read point and then idles a frame at a time.
inline const char* const kGameMap = R"(
.var G INT gi[8]
.var G BOOL gb[40]
.var G STR gs[4]
.var C INT ci[4]
.var C STR cs[2]
.var T INT ti[4]
)";

inline const char* const kGameScript = R"(
.label START
    Cmd 0x1801, G.STR[1], "first"
    VarGInt 0
    PushInt 42
    Assign
    Pop
    Cmd 0x1701, 3, "data\\main.q9", "SIDE", 7
    Cmd 0x2103, 2, "Speaker"
    Cmd 0x1202, "Saved title"
    Cmd 0x1281, 1
    ReadPointSnap0 0
loop:
    Cmd 0x2001
    Jump @loop
.label SIDE
side:
    Cmd 0x2002
    Jump @side
)";

class FuzzEngine {
public:
  // The engine, started on kGameScript and run for a few frames.
  static FuzzEngine& Get() {
    static FuzzEngine* engine = new FuzzEngine();
    return *engine;
  }

  TSceneEngine& Engine() { return *engine_; }
  gCore& Core() { return *engine_->GetCore(); }
  FuzzDisk& Disk() { return disk_; }
  platform::VirtualClock& Clock() { return clock_; }

  // Frames of the script core, as the runner runs them; a TError ends the run early.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      clock_.Advance(16);
      // As the save tests run passes: the screen is dirty, so each frame is one pass.
      screen_.Invalidate();
      input_.Update();
      bool running = false;
      try {
        running = engine_->RunFrame();
      } catch (TError&) {
      }
      screen_.ClearDirty();
      if (!running) break;
    }
    box_.Clear();
  }

  // Starts the game again from its script (after inputs that ended or broke it).
  void Restart() {
    engine_->ResetAll();
    try {
      engine_->RunScript("", "");
    } catch (TError&) {
    }
    box_.Clear();
  }

  // The bytes of an archive written by save(archive).
  template <typename Save>
  static std::string Saved(Save save) {
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      save(&archive);
    }
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
  }

  // The core's state as a snapshot would hold it now.
  std::string State() {
    return Saved([&](TArchive* archive) { Core().SerializeSlot(archive); });
  }

private:
  FuzzEngine() {
    platform::Services().clock = &clock_;
    platform::Services().messageBox = &box_;
    platform::Services().glyphs = &glyphs_;
    platform::Services().input = &devices_;
    const std::vector<uint8_t> map = scriptasm::AssembleMapOrThrow(kGameMap);
    const std::vector<uint8_t> script = scriptasm::AssembleScriptOrThrow(kGameScript);
    disk_.Write("/game/data/main.q9m", map.data(), map.size());
    disk_.Write("/game/data/main.q9", script.data(), script.size());
    locator_.SetRoot("/game");
    input_.Init(2);
    engine_ = std::make_unique<TSceneEngine>();
    TSettings& settings = *engine_->GetSettings();
    settings.ScreenSize = {64, 48};
    settings.RecordMax = 2;
    screen_.SetSizeAndLayers(64, 48, 8);
    if (!engine_->Init(&window_, &screen_, &master_, &input_)) __builtin_trap();
    Restart();
    Frames(4);
  }

  FuzzDisk& disk_ = FuzzDisk::Get();
  platform::VirtualClock clock_;
  platform::ScriptedMessageBox box_;
  platform::FakeGlyphs glyphs_;
  platform::HeadlessInput devices_;
  TFileLocator locator_;
  TInputManager input_;
  platform::HeadlessWindow windowService_;
  TWindow window_{"test", &windowService_};
  TSoundMaster master_;
  TScreen screen_;
  std::unique_ptr<TSceneEngine> engine_;
};

}  // namespace fuzz
