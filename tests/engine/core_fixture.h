// Shared fixture of the hub, core and command tests: a game folder in a temporary file system
// holding the main script and variable map a test assembles, the virtual clock, a scripted
// message box, a screen, an input manager, a sound master and a window, and a scene hub whose core
// is a test core that records what the engine does with it and runs a few test commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "base/error.h"
#include "engine/command_dispatch.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "scene/doc_frame.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/hub_devices.h"
#include "support/temp_disk.h"
#include "thread_fixture.h"

namespace core_test {

using thread_test::ErrorOf;

// G INT 0..7 "gi", G STR 0..3 "gs", C INT 0..3 "ci".
inline const char* const kMap = R"(
.var G INT gi[8]
.var G BOOL gb[4]
.var G STR gs[4]
.var C INT ci[4]
)";

// A script that idles for ever: every pass yields at a command that does nothing.
inline const char* const kIdleScript = R"(
.label START
loop:
    Cmd 0x2001
    Jump @loop
)";

// Test commands the test core runs itself.
inline constexpr int32_t kCmdInvalidate = 0x7001;  // () the screen gets a dirty area
inline constexpr int32_t kCmdHoldJob = 0x7002;     // (steps) a job holds the thread that long
inline constexpr int32_t kCmdSuspend = 0x7003;     // (reason) Suspend
inline constexpr int32_t kCmdStackSize = 0x7004;   // () records the stack depth below the marker

// A per-use job that holds its owner for a number of steps, then finishes.
class HoldingJob : public Dwarf {
 public:
  explicit HoldingJob(int32_t steps) : steps_(steps) {}
  int32_t GetJobCode() const override { return JobGrZome; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return false; }
  bool Start() override { return true; }
  bool Process() override {
    if (--steps_ <= 0) Finish();
    return true;
  }
  void Finish() override {
    finished_ = true;
    holdsThread_ = false;
  }

 private:
  int32_t steps_;
};

// What the test hub and its subsystems report, in the order it happened.
using EventLog = std::vector<std::string>;

class TestCore : public gCore {
 public:
  explicit TestCore(EventLog* log) : log_(log) {}

  void RunCommand(Thread& thread, int32_t number) override {
    ++commandCount;
    switch (number) {
      case kCmdInvalidate:
        if (gEngineHub->GetScreen() != nullptr) gEngineHub->GetScreen()->Invalidate();
        return;
      case kCmdHoldJob: {
        TCommandArgs args(thread);
        auto* job = new HoldingJob(args.Int(0, 1));
        job->SetThread(&thread);
        AddJob(job);
        return;
      }
      case kCmdSuspend: {
        TCommandArgs args(thread);
        Suspend(args.Int(0));
        return;
      }
      case kCmdStackSize:
        stackSizes.push_back(static_cast<int32_t>(thread.GetStack().GetSize()) - 1);
        return;
      default:
        gCore::RunCommand(thread, number);
    }
  }
  void SerializeSlot(TArchive* archive) override {
    ++snapshots;
    gCore::SerializeSlot(archive);
  }
  void Reset() override {
    log_->push_back("core.Reset");
    gCore::Reset();
  }
  void Clear() override {
    log_->push_back("core.Clear");
    gCore::Clear();
  }
  void ReadCommonData() override {
    log_->push_back("core.ReadCommonData");
    if (failCommonRead) ThrowError(ErrExchangeCode);
  }
  void WriteCommonData() override { log_->push_back("core.WriteCommonData"); }

  int32_t commandCount = 0;
  int32_t snapshots = 0;
  bool failCommonRead = false;
  std::vector<int32_t> stackSizes;

 private:
  EventLog* log_;
};

class LoggingMemory : public gMemory {
 public:
  explicit LoggingMemory(EventLog* log) : log_(log) {}
  void ResetAreaG() override {
    log_->push_back("memory.ResetAreaG");
    gMemory::ResetAreaG();
  }
  void Clear() override {
    log_->push_back("memory.Clear");
    gMemory::Clear();
  }

 private:
  EventLog* log_;
};

// The scene graphic manager, logging its resets and counting its steps and draw lists.
class LoggingGraphic : public gGraphic {
 public:
  explicit LoggingGraphic(EventLog* log) : log_(log) {}
  void Reset() override {
    log_->push_back("graphic.Reset");
    gGraphic::Reset();
  }
  void ClearAll() override {
    log_->push_back("graphic.ClearAll");
    gGraphic::ClearAll();
  }
  void Update() override {
    ++updates;
    gGraphic::Update();
  }
  bool BuildDrawList(bool withText) override {
    ++drawLists;
    lastWithText = withText;
    return gGraphic::BuildDrawList(withText);
  }

  int32_t updates = 0;
  int32_t drawLists = 0;
  bool lastWithText = false;

 private:
  EventLog* log_;
};

// The scene's document set, logging; `failFrames` makes it fail to make its frames.
class LoggingDoc : public gDoc {
 public:
  explicit LoggingDoc(EventLog* log, bool failFrames = false)
      : log_(log), failFrames_(failFrames) {}
  bool CreateFrames() override { return !failFrames_ && gDoc::CreateFrames(); }
  void Reset() override {
    log_->push_back("doc.Reset");
    gDoc::Reset();
  }
  void Clear() override {
    log_->push_back("doc.Clear");
    gDoc::Clear();
  }

 private:
  EventLog* log_;
  bool failFrames_;
};

// A message frame of the scene that counts the opacity changes the core asks for.
class CountingFrame : public gDocFrame {
 public:
  using gDocFrame::gDocFrame;
  void SetBlend(int32_t blend) override {
    gDocFrame::SetBlend(blend);
    ++blendChanges;
  }
  int32_t blendChanges = 0;
};

class LoggingMusic : public gMusic {
 public:
  LoggingMusic(TSettings* settings, EventLog* log) : gMusic(settings), log_(log) {}
  void ResetAll() override {
    log_->push_back("sound.ResetAll");
    gMusic::ResetAll();
  }
  void Release() override {
    log_->push_back("sound.Release");
    gMusic::Release();
  }

 private:
  EventLog* log_;
};

// A hub whose factories make the logging subsystems and the test core; a factory named in
// `failing` ("memory", "graphic", "doc", "frame3", "log", "sound", "core") gives null.
class TestEngine : public TSceneEngine {
 public:
  // The subsystems report into `log`, so they go before it does.
  ~TestEngine() override { Shutdown(); }

  std::unique_ptr<gMemory> CreateMemory() override {
    log.push_back("create memory");
    if (failing == "memory") return nullptr;
    return std::make_unique<LoggingMemory>(&log);
  }
  std::unique_ptr<TSceneGraphicsBase> CreateGraphic() override {
    log.push_back("create graphic");
    if (failing == "graphic") return nullptr;
    return std::make_unique<LoggingGraphic>(&log);
  }
  std::unique_ptr<TDocumentSetBase> CreateDoc() override {
    log.push_back("create doc");
    return std::make_unique<LoggingDoc>(&log, failing == "doc");
  }
  std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override {
    log.push_back("create frame" + std::to_string(index));
    if (failing == "frame" + std::to_string(index)) return nullptr;
    return std::make_unique<CountingFrame>(index);
  }
  std::unique_ptr<TDocFrameBase> CreateDocLog() override {
    log.push_back("create log");
    if (failing == "log") return nullptr;
    return std::make_unique<gDocLog>();
  }
  std::unique_ptr<gMusic> CreateSound() override {
    log.push_back("create sound");
    if (failing == "sound") return nullptr;
    return std::make_unique<LoggingMusic>(GetSettings(), &log);
  }
  std::unique_ptr<gCore> CreateCore() override {
    log.push_back("create core");
    if (failing == "core") return nullptr;
    auto core = std::make_unique<TestCore>(&log);
    core->failCommonRead = failCommonRead;
    return core;
  }
  void InitDefaults() override {
    log.push_back("defaults");
    TSceneEngine::InitDefaults();
  }

  EventLog log;
  std::string failing;
  bool failCommonRead = false;
};

class EngineFixture : public HubDevicesTest {
 protected:
  EngineFixture() : engine_(std::make_unique<TestEngine>()) {
    locator_.ResetRoot();
    WriteMap(kMap);
  }

  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }
  void WriteMap(const std::string& source) {
    WriteFile("data/main.q9m", scriptasm::AssembleMapOrThrow(source));
  }
  void WriteScript(const std::string& name, const std::string& source) {
    WriteFile(name, scriptasm::AssembleScriptOrThrow(source));
  }
  void WriteMain(const std::string& source) { WriteScript("data/main.q9", source); }

  // Creates and initialises the hub.
  bool InitEngine() {
    if (!engine_) engine_ = std::make_unique<TestEngine>();
    return engine_->Init(&window_, &screen_, &master_, &input_);
  }
  // Init and RunScript on the main script.
  // The screen starts clean, as after the first presented frame: the scene's start-up drawing
  // does not count as a change made by the script.
  void Start(const std::string& mainSource) {
    WriteMain(mainSource);
    ASSERT_TRUE(InitEngine());
    ASSERT_TRUE(engine_->RunScript("", ""));
    screen_.ClearDirty();
  }

  // One frame as the game runs it: the result of the core's main loop, after which the frame
  // is presented (the dirty areas are consumed).
  bool Frame() {
    const bool shown = engine_->RunFrame();
    screen_.ClearDirty();
    return shown;
  }
  // A frame whose screen already changed: the main loop makes exactly one pass.
  bool Pass() {
    screen_.Invalidate();
    return Frame();
  }

  TestCore& Core() { return static_cast<TestCore&>(*engine_->GetCore()); }
  // The test hub's scene, and the scene's documents and frames.
  LoggingGraphic& Graphic() { return static_cast<LoggingGraphic&>(*engine_->GetGraphic()); }
  gDoc& Doc() { return static_cast<gDoc&>(*engine_->GetDoc()); }
  CountingFrame& DocFrame(int32_t index) {
    return static_cast<CountingFrame&>(*engine_->GetDocFrame(index));
  }
  gMemory& Memory() { return *engine_->GetMemory(); }
  TSettings& Settings() { return *engine_->GetSettings(); }
  int32_t Int(const std::string& name, int32_t element = 0) {
    return Memory().GetIntByName(name, element);
  }
  std::string Str(const std::string& name, int32_t element = 0) {
    return Memory().GetStringByName(name, element);
  }

  std::unique_ptr<TestEngine> engine_;
};

}  // namespace core_test
