#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "engine/job_list.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"

namespace core_test {
namespace {

using Events = std::vector<std::string>;

class EngineTest : public EngineFixture {
 protected:
  // The entries of the log that start with prefix, in order.
  Events Only(const std::string& prefix) const {
    Events out;
    for (const std::string& e : engine_->log) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
};

// ---- before Init ----------------------------------------------------------------------------

TEST_F(EngineTest, WithoutSubsystemsEveryForwardingOperationAnswersNothing) {
  gEngine hub;
  EXPECT_EQ(gEngineHub, &hub);
  EXPECT_FALSE(hub.RunFrame());
  EXPECT_FALSE(hub.RunScript("", ""));
  EXPECT_EQ(hub.CallHost(1, 2, nullptr), 0);
  EXPECT_FALSE(hub.SuspendScript());
  EXPECT_TRUE(hub.IsMediaIdle());
  EXPECT_FALSE(hub.IsFullScreen());
  EXPECT_EQ(hub.GetCurrentDocFrame(), nullptr);
  EXPECT_EQ(hub.GetSize(), (TSize{0, 0}));
  EXPECT_EQ(hub.GetKind(), KindSystem);
  EXPECT_EQ(hub.Clone(), nullptr);
  hub.Pause();
  hub.Resume();
  hub.ResumeScript();
  hub.ResetAll();
  hub.ScriptWarning(WarnSePlay, "x");
  hub.Shutdown();
  ASSERT_NE(hub.GetSettings(), nullptr);
  EXPECT_EQ(hub.GetSettings()->Name, "data\\main.q9");
  EXPECT_NE(hub.GetScriptBank(), nullptr);
}

TEST_F(EngineTest, TheHubPointerFollowsTheLatestHub) {
  gEngine* first = engine_.get();
  EXPECT_EQ(gEngineHub, first);
  {
    gEngine second;
    EXPECT_EQ(gEngineHub, &second);
  }
  EXPECT_EQ(gEngineHub, nullptr);
}

// ---- Init -----------------------------------------------------------------------------------

TEST_F(EngineTest, InitCreatesTheSubsystemsInOrderThenResetsAndReadsTheCommonData) {
  Settings().Status.Volume = 100;
  Settings().ScreenSize = TSize{800, 600};
  ASSERT_TRUE(InitEngine());
  const Events creation = Only("create");
  EXPECT_EQ(creation, (Events{"create memory", "create graphic", "create doc", "create frame0",
                              "create frame1", "create frame2", "create frame3", "create frame4",
                              "create frame5", "create frame6", "create frame7", "create log",
                              "create sound", "create core"}));
  // After the core's own reset in its Init: the defaults hook, the reset of everything in its
  // order, the common data.
  Events after;
  bool seenDefaults = false;
  for (const std::string& e : engine_->log) {
    if (e == "defaults") seenDefaults = true;
    if (seenDefaults) after.push_back(e);
  }
  EXPECT_EQ(after, (Events{"defaults", "core.Reset", "graphic.Reset", "doc.Reset",
                           "sound.ResetAll", "memory.ResetAreaG", "core.ReadCommonData"}));
  // The banks were cleared: the definition bank numbers from 0, not from its first 1000.
  EXPECT_EQ(engine_->GetSpdBank()->GetNextNumber(), 0);
  EXPECT_TRUE(Core().IsGlobalLoaded());

  EXPECT_EQ(master_.GetLevel(), 100);
  EXPECT_EQ(engine_->GetSound()->GetMaster(), &master_);
  EXPECT_EQ(engine_->GetSize(), (TSize{800, 600}));
  EXPECT_EQ(engine_->GetGraphic()->GetLayerCount(), 256);
  EXPECT_EQ(engine_->GetScreen(), &screen_);
  EXPECT_EQ(engine_->GetInput(), &input_);
  EXPECT_EQ(engine_->GetWindow(), &window_);
  EXPECT_EQ(DocFrame(7).Index, 7);
  EXPECT_EQ(engine_->GetDocFrame(8), nullptr);
  EXPECT_EQ(engine_->GetDocFrame(-1), nullptr);
  EXPECT_TRUE(box_.GetShown().empty());
}

// Each failure shows its error's message and ends the start; what was made stays until
// Shutdown.
TEST_F(EngineTest, InitFailuresShowTheirErrorAndStop) {
  struct Case {
    const char* failing;  // a factory that gives nothing, or "map" for a missing map
    const char* message;
    const char* lastCreated;
  };
  const Case cases[] = {
      {"map", "error 100b: メモリマップファイル\"data\\main.q9m\"に問題があります", "create memory"},
      {"memory", "error 100b: メモリマップファイル\"data\\main.q9m\"に問題があります",
       "create memory"},
      {"graphic", "error 2001: システムのリソースが不足しています。", "create graphic"},
      {"doc", "error 2002: システムのリソースが不足しています。", "create doc"},
      {"frame3", "error 2002: システムのリソースが不足しています。", "create frame3"},
      {"log", "error 2002: システムのリソースが不足しています。", "create log"},
      {"sound", "error 2003: ", "create sound"},
      {"core", "error 2004: システムのリソースが不足しています。", "create core"},
  };
  const TErrorText* table = gErrorTable;
  gErrorTable = kBuiltinErrorTable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    engine_ = std::make_unique<TestEngine>();
    box_.Clear();
    if (std::string(c.failing) == "map") {
      disk_.Write("/game/data/main.q9m", "not a map");
    } else {
      WriteMap(kMap);
      engine_->failing = c.failing;
    }
    Settings().Product = "Prod";
    EXPECT_FALSE(InitEngine());
    ASSERT_EQ(box_.GetShown().size(), 1u);
    EXPECT_EQ(box_.GetShown()[0].text, c.message);
    EXPECT_EQ(box_.GetShown()[0].caption, "Prod");
    EXPECT_EQ(box_.GetShown()[0].type, platform::MessageBoxOk);
    EXPECT_EQ(engine_->log.back(), c.lastCreated);
    EXPECT_EQ(Only("defaults").size(), 0u);
    if (std::string(c.failing) == "map") {
      EXPECT_EQ(engine_->GetGraphic(), nullptr);
    }
    engine_->Shutdown();
    EXPECT_EQ(engine_->GetMemory(), nullptr);
    EXPECT_EQ(engine_->GetDoc(), nullptr);
  }
  gErrorTable = table;
}

// The engine's own hub has no scene: it refuses to start (ErrInitGraphics), and a core made
// under it has none of the scene's jobs, so their codes name no job and nothing is listed.
TEST_F(EngineTest, AHubWithoutASceneCannotStartAndItsCoreHasNoSceneJobs) {
  engine_.reset();
  const TErrorText* table = gErrorTable;
  gErrorTable = kBuiltinErrorTable;
  {
    gEngine hub;
    EXPECT_FALSE(hub.Init(&window_, &screen_, &master_, &input_));
    ASSERT_EQ(box_.GetShown().size(), 1u);
    EXPECT_EQ(box_.GetShown()[0].text, "error 2001: システムのリソースが不足しています。");
    EXPECT_EQ(hub.GetGraphic(), nullptr);
    EXPECT_EQ(hub.GetCore(), nullptr);

    gCore core;
    ASSERT_TRUE(core.Init());
    for (int32_t code : {JobTextOut, JobClick, JobMenu, JobLogView, JobTextOff, JobTextSkip,
                         JobTextAuto, JobSubmenu}) {
      SCOPED_TRACE(code);
      EXPECT_EQ(core.GetSingletonJob(code), nullptr);
      EXPECT_EQ(core.GetJobList()->JobByCode(code), nullptr);
    }
    EXPECT_EQ(core.GetTextOutJob(), nullptr);
    EXPECT_EQ(core.GetClickJob(), nullptr);
    EXPECT_NE(core.GetSingletonJob(JobWaitTime), nullptr);
    EXPECT_TRUE(core.GetJobList()->IsEmpty());
    core.Reset();
    core.Clear();
  }
  gErrorTable = table;
}

// The common data is written at shutdown only after it was read, so a failed start never
// replaces the player's read flags and play time with the defaults.
TEST_F(EngineTest, CommonDataIsWrittenOnlyAfterItWasRead) {
  ASSERT_TRUE(InitEngine());
  engine_->Shutdown();
  EXPECT_EQ(Only("core.WriteCommonData").size(), 1u);

  engine_ = std::make_unique<TestEngine>();
  engine_->failCommonRead = true;  // damaged common data: the start fails
  EXPECT_FALSE(InitEngine());
  EXPECT_EQ(box_.GetShown().size(), 1u);
  EXPECT_FALSE(Core().IsGlobalLoaded());
  engine_->Shutdown();
  EXPECT_EQ(Only("core.ReadCommonData").size(), 1u);
  EXPECT_EQ(Only("core.WriteCommonData").size(), 0u);
  EXPECT_EQ(Only("core.Clear").size(), 1u);
}

// ---- Shutdown and ResetAll ------------------------------------------------------------------

TEST_F(EngineTest, ShutdownTearsDownTheCoreFirstAndTheSceneLast) {
  ASSERT_TRUE(InitEngine());
  engine_->log.clear();
  engine_->Shutdown();
  EXPECT_EQ(engine_->log, (Events{"core.WriteCommonData", "core.Clear", "memory.Clear",
                                  "sound.Release", "doc.Clear", "graphic.ClearAll"}));
  EXPECT_EQ(engine_->GetCore(), nullptr);
  EXPECT_EQ(engine_->GetGraphic(), nullptr);
  EXPECT_EQ(engine_->GetSound(), nullptr);
  engine_->log.clear();
  engine_->Shutdown();  // nothing left
  EXPECT_TRUE(engine_->log.empty());
  EXPECT_FALSE(engine_->RunFrame());
}

TEST_F(EngineTest, ResetAllResetsEverySubsystemInOrder) {
  ASSERT_TRUE(InitEngine());
  engine_->log.clear();
  ASSERT_NE(engine_->GetSurfaceBank()->AcquireFill(0xFF102030u, 4, 4, -1), nullptr);
  engine_->GetAlphaChBank()->SetLoader([](const std::string&) {
    auto* mask = new TAlphaChannelEx();
    mask->CreateFilled(2, 2, 9);
    return mask;
  });
  ASSERT_NE(engine_->GetAlphaChBank()->Acquire("m.bmp"), nullptr);
  engine_->ResetAll();
  EXPECT_EQ(engine_->log, (Events{"core.Reset", "graphic.Reset", "doc.Reset", "sound.ResetAll",
                                  "memory.ResetAreaG"}));
  EXPECT_TRUE(engine_->GetSurfaceBank()->GetEntries().empty());
  EXPECT_EQ(engine_->GetSurfaceBank()->GetTotalSize(), 0u);
  EXPECT_TRUE(engine_->GetAlphaChBank()->GetEntries().empty());
  EXPECT_EQ(engine_->GetSpdBank()->GetNextNumber(), 0);
}

// ---- running scripts ------------------------------------------------------------------------

TEST_F(EngineTest, RunScriptStartsThreadZeroAndTakesTheFirstSnapshot) {
  WriteScript("other.q9", R"(
    VarGInt 0
    PushInt 1
    Assign
    Pop
.label HERE
    VarGInt 1
    PushInt 2
    Assign
    Pop
)");
  WriteMain(kIdleScript);
  ASSERT_TRUE(InitEngine());
  ASSERT_TRUE(engine_->RunScript("other.q9", "HERE"));
  EXPECT_EQ(Core().snapshots, 1);
  ASSERT_NE(Core().GetThread(0), nullptr);
  EXPECT_EQ(Core().GetThread(0)->GetScriptName(), "other.q9");
  EXPECT_FALSE(Frame());  // runs out after the label
  EXPECT_EQ(Int("gi", 0), 0);
  EXPECT_EQ(Int("gi", 1), 2);

  // The settings' main script at "START"; a missing script is a fatal error with its name.
  engine_->ResetAll();
  ASSERT_TRUE(engine_->RunScript("", ""));
  EXPECT_EQ(Core().GetThread(0)->GetScriptName(), "data\\main.q9");
  engine_->ResetAll();
  try {
    engine_->RunScript("missing.q9", "");
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrThreadLoad);
    EXPECT_EQ(e.GetArgument(), "missing.q9");
  }
}

// An assembled script runs through the hub on the virtual clock, frame by frame: it counts, builds
// a text, waits a second of game clock with one redraw per pass, and asks the host at the end.
TEST_F(EngineTest, AScriptRunsFrameByFrameOnTheVirtualClock) {
  Start(R"(
.label START
    ReadPointSnap1 0
    VarGInt 0
    PushInt 0
    Assign
    Pop
count:
    VarGInt 0
    PushInt 5
    Lt
    JumpIfZero @counted
    VarGInt 0
    PushInt 1
    AddAssign
    Pop
    Jump @count
counted:
    Cmd 0x1809, G.STR[0], "n=%d, %03d", G.INT[0], 7
    VarGInt 1
    VarCInt -10002
    Assign
    Pop
wait:
    Cmd 0x1206
    VarCInt -10002
    VarGInt 1
    Sub
    PushInt 1000
    Lt
    JumpIfNonZero @wait
    Cmd 0x1802, G.STR[0], "n=5, 007"
    VarGInt 2
    VarGInt -1
    Assign
    Pop
    Cmd 0xE000, 1, 2, 3
)");
  int32_t seen[3] = {};
  static int32_t* g_seen = nullptr;
  g_seen = seen;
  engine_->SetHostCallback(
      [](int32_t a, int32_t b, int32_t* c, uint32_t) {
        if (a == 99 && b == 3 && c != nullptr) {
          for (int i = 0; i < 3; ++i) g_seen[i] = c[i];
        }
        return 0;
      },
      0);

  int frames = 0;
  while (Frame()) {
    ++frames;
    clock_.Advance(16);
    ASSERT_LT(frames, 1000);
  }
  EXPECT_EQ(Int("gi", 0), 5);
  EXPECT_EQ(Str("gs", 0), "n=5, 007");
  EXPECT_EQ(Int("gi", 2), 0);  // the texts compared equal
  EXPECT_EQ(frames, 63);  // at 0, 16, ..., 992 ms into the wait
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 2);
  EXPECT_EQ(seen[2], 3);
  EXPECT_EQ(Core().snapshots, 2);
  EXPECT_EQ(Core().GetPlaySeconds(), 10);
}

// ---- pause, host calls, images --------------------------------------------------------------

TEST_F(EngineTest, PauseAndSuspendHoldTheCoreForTheirOwnReasons) {
  ASSERT_TRUE(InitEngine());
  engine_->Pause();
  EXPECT_TRUE(Core().IsSuspendedBy(SuspendInactive));
  EXPECT_FALSE(engine_->SuspendScript());
  EXPECT_TRUE(engine_->SuspendScript());
  engine_->Resume();
  EXPECT_FALSE(Core().IsSuspendedBy(SuspendInactive));
  EXPECT_TRUE(Core().IsSuspended());
  engine_->ResumeScript();
  EXPECT_FALSE(Core().IsSuspended());
  EXPECT_TRUE(engine_->IsMediaIdle());
  EXPECT_FALSE(engine_->GetGraphic()->GetMoviePlayer()->IsOpen());
}

TEST_F(EngineTest, CallHostPassesTheDataGivenWithTheCallback) {
  EXPECT_EQ(engine_->CallHost(0, 0, nullptr), 0);
  engine_->SetHostCallback(
      [](int32_t a, int32_t b, int32_t*, uint32_t data) {
        return a * 100 + b * 10 + static_cast<int32_t>(data);
      },
      7);
  EXPECT_EQ(engine_->CallHost(3, 2, nullptr), 327);
}

class TextKindObject : public TFillRect {
 public:
  DisplayKind GetKind() const override { return KindText; }
};

TEST_F(EngineTest, ReleasingAnImageObjectHandsItsImageBackToTheBankOnce) {
  SurfaceBank& bank = *engine_->GetSurfaceBank();
  TArgbImage* image = bank.AcquireFill(0xFF00FF00u, 8, 8, -1);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(bank.AcquireObject(image), image);  // two references
  TSurfaceSprite sprite;
  sprite.SetImage(image);
  engine_->ReleaseImageObject(&sprite);
  engine_->ReleaseImageObject(&sprite);  // the sprite no longer holds it
  ASSERT_NE(bank.Find(image), nullptr);
  EXPECT_EQ(bank.Find(image)->RefCount, 1);

  // An image the bank does not hold stays with its owner (here the stack).
  TArgbImage own;
  own.CreateFilled(2, 2, 0);
  TSurfaceSprite owned;
  owned.SetImage(&own);
  engine_->ReleaseImageObject(&owned);
  EXPECT_EQ(owned.GetImage(), &own);

  TextKindObject text;
  TFillRect fill;
  engine_->ReleaseImageObject(&text);
  engine_->ReleaseImageObject(&fill);
  engine_->ReleaseImageObject(nullptr);
  EXPECT_EQ(bank.Find(image)->RefCount, 1);
}

}  // namespace
}  // namespace core_test
