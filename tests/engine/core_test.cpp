#include "engine/core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "engine/job_list.h"
#include "engine/read_check.h"
#include "platform/platform.h"

namespace core_test {
namespace {

class CoreTest : public EngineFixture {};

// ---- the pass loop --------------------------------------------------------------------------

TEST_F(CoreTest, PassesGoOnUntilTheScreenChanges) {
  // Every statement yields twice (begin-command, command): the eighth pass makes the screen dirty.
  // Going on past the yields of plain commands, the thread yields in the first pass (the scene's
  // update has not run at this clock yet) and reaches the dirty screen in the second.
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn);
    gCore::SetPassContinuation(goOn);
    Start(R"(
.label START
    Cmd 0x2001
    Cmd 0x2001
    Cmd 0x2001
    Cmd 0x7001
loop:
    Cmd 0x2001
    Jump @loop
)");
    EXPECT_TRUE(Frame());
    EXPECT_EQ(Graphic().updates, goOn ? 2 : 8);
    EXPECT_EQ(Graphic().drawLists, 1);
    EXPECT_TRUE(Graphic().lastWithText);
    EXPECT_EQ(Core().commandCount, 4);
  }
  gCore::SetPassContinuation(true);
}

TEST_F(CoreTest, ARedrawRequestReturnsAFrame) {
  Start(R"(
.label START
    Cmd 0x1206
loop:
    Cmd 0x2001
    Jump @loop
)");
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Graphic().updates, 2);
}

TEST_F(CoreTest, ASuspendedCoreReturnsEveryPassWithoutSteppingTheThread) {
  Start(R"(
.label START
    Cmd 0x7003, 3
loop:
    Cmd 0x2001
    Jump @loop
)");
  EXPECT_TRUE(Frame());
  const int32_t commands = Core().commandCount;
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Frame());
  EXPECT_EQ(Core().commandCount, commands);
  Core().Resume(SuspendTextOff);
  Pass();
  EXPECT_TRUE(Pass());
  EXPECT_GT(Core().commandCount, commands);
}

TEST_F(CoreTest, TheEndOfTheCurrentThreadEndsTheLoop) {
  Start(R"(
.label START
    Cmd 0x2001
)");
  EXPECT_FALSE(Frame());
}

TEST_F(CoreTest, IdleRenderingWaitsForARedrawRequest) {
  Start(R"(
.label START
    Cmd 0x7001
    Cmd 0x2001
    Cmd 0x1206
loop:
    Cmd 0x2001
    Jump @loop
)");
  Core().SetIdleRender(true);
  EXPECT_TRUE(Frame());
  // Only the pass with the redraw request updated the scene; the dirty screen did not return.
  EXPECT_EQ(Graphic().updates, 1);
  EXPECT_EQ(Core().commandCount, 3);
}

TEST_F(CoreTest, WithoutFrameYieldingTheLoopRunsUntilTheThreadEnds) {
  Start(R"(
.label START
    Cmd 0x1207
    Cmd 0x7001
    Cmd 0x1206
    Cmd 0x2001
)");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(Graphic().drawLists, 0);
  EXPECT_EQ(Core().commandCount, 4);
}

// A pass that quits still shows its frame when frames are yielded; the next call ends at once.
TEST_F(CoreTest, QuitDuringAPassWithFrameYielding) {
  Start(R"(
.label START
    Cmd 0x1201
loop:
    Cmd 0x2001
    Jump @loop
)");
  EXPECT_TRUE(Frame());
  EXPECT_TRUE(Core().IsQuitRequested());
  const int32_t commands = Core().commandCount;
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Core().commandCount, commands);
}

TEST_F(CoreTest, QuitDuringAPassWithoutFrameYielding) {
  Start(R"(
.label START
    Cmd 0x1207
    Cmd 0x1201
loop:
    Cmd 0x2001
    Jump @loop
)");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(Core().commandCount, 2);
}

TEST_F(CoreTest, AHeldThreadSkipsItsStepsUntilTheJobEnds) {
  Start(R"(
.label START
    Cmd 0x7002, 4
    Cmd 0x2001
loop:
    Cmd 0x2001
    Jump @loop
)");
  Pass();  // begin-command
  Pass();  // the job starts and holds the thread
  EXPECT_EQ(Core().commandCount, 1);
  Pass();
  Pass();
  Pass();  // the job's fourth step ends it
  EXPECT_EQ(Core().commandCount, 1);
  Pass();
  Pass();
  EXPECT_EQ(Core().commandCount, 2);
}

// A clock that counts how the pass loop waits, reading the time of the fixture's clock.
class WaitCountingClock final : public platform::Clock {
 public:
  explicit WaitCountingClock(platform::Clock* time) : time_(time) {}
  uint32_t NowMs() override { return time_->NowMs(); }
  void SleepMs(uint32_t ms) override {
    ms == 0 ? ++yields : ++sleeps;
    time_->SleepMs(ms);
  }
  void IdleWait() override { ++idleWaits; }
  int32_t yields = 0;
  int32_t sleeps = 0;
  int32_t idleWaits = 0;

 private:
  platform::Clock* time_;
};

TEST_F(CoreTest, AFrameWaitingOnAJobPausesItsPassesInsteadOfSpinning) {
  Start(R"(
.label START
    Cmd 0x7002, 100000
loop:
    Cmd 0x2001
    Jump @loop
)");
  Pass();  // begin-command
  Pass();  // the job starts and holds the thread
  WaitCountingClock clock(platform::Services().clock);
  platform::ScopedService<platform::Clock> guard(&platform::ServiceSet::clock, &clock);
  const uint32_t before = clock.NowMs();
  EXPECT_TRUE(Frame());  // the frame ends although nothing changed
  // The first waiting passes only yield; the rest pause, and a pause does not move the time.
  EXPECT_EQ(clock.yields, gCore::kWaitingPassesBeforeIdle);
  EXPECT_EQ(clock.idleWaits, gCore::kWaitingPassLimit - gCore::kWaitingPassesBeforeIdle);
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_EQ(clock.NowMs(), before);
}

// ---- the clock and suspension ---------------------------------------------------------------

TEST_F(CoreTest, SuspensionWithSeveralReasonsFreezesTheClockAndAddsThePausedTimeOnce) {
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  const int32_t start = core.UpdateClock();

  EXPECT_FALSE(core.Suspend(SuspendBacklog));
  clock_.Advance(1000);
  EXPECT_FALSE(core.Suspend(SuspendHost));
  clock_.Advance(2000);
  EXPECT_TRUE(core.Suspend(SuspendHost));  // already set: the start stays
  core.Resume(SuspendBacklog);
  clock_.Advance(3000);
  EXPECT_EQ(core.UpdateClock(), start);
  EXPECT_TRUE(core.IsSuspendedBy(SuspendHost));
  EXPECT_FALSE(core.IsSuspendedByOther(SuspendHost));
  EXPECT_EQ(core.GetPausedTime(), 0);

  core.Resume(SuspendHost);
  EXPECT_FALSE(core.IsSuspended());
  EXPECT_EQ(core.GetPausedTime(), 6000);
  EXPECT_EQ(core.GetClock(), start);  // goes on from where it stood
  clock_.Advance(500);
  EXPECT_EQ(core.UpdateClock(), static_cast<int32_t>(static_cast<uint32_t>(start) + 500u));

  // Reasons outside 0..4 change nothing.
  EXPECT_FALSE(core.Suspend(5));
  EXPECT_FALSE(core.Suspend(-1));
  EXPECT_FALSE(core.IsSuspended());
}

TEST_F(CoreTest, SuspensionAcrossTheClockWrap) {
  clock_.Set(0xFFFFF000u);
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  const int32_t start = core.UpdateClock();
  core.Suspend(SuspendInactive);
  clock_.Advance(0x2000);  // past the wrap
  core.Resume(SuspendInactive);
  EXPECT_EQ(core.GetPausedTime(), 0x2000);
  EXPECT_EQ(core.GetClock(), start);
}

// ---- play time ------------------------------------------------------------------------------

TEST_F(CoreTest, PlayTimeGrowsInTenSecondStepsOfTheGameClock) {
  Start(kIdleScript);
  Core().SetTotalGameTime(100);
  const uint32_t t0 = clock_.NowMs();
  struct Step {
    uint32_t at;  // ms after the reset
    int32_t seconds;
  };
  const Step steps[] = {{0, 10}, {9999, 10}, {10000, 20}, {19999, 20}, {20000, 30}, {25000, 30}};
  for (const Step& step : steps) {
    clock_.Set(t0 + step.at);
    Pass();
    EXPECT_EQ(Core().GetPlaySeconds(), step.seconds) << "at " << step.at;
  }
  EXPECT_EQ(Core().GetTotalGameTime(), 130u);

  // No time is counted while suspended.
  Core().Suspend(SuspendBacklog);
  clock_.Set(t0 + 60000);
  Pass();
  EXPECT_EQ(Core().GetPlaySeconds(), 30);
  Core().Resume(SuspendBacklog);
  Pass();
  EXPECT_EQ(Core().GetPlaySeconds(), 30);
  clock_.Advance(10000);
  Pass();
  EXPECT_EQ(Core().GetPlaySeconds(), 40);
}

TEST_F(CoreTest, PlayTimeKeepsCountingAcrossTheClockWrap) {
  clock_.Set(0xFFFFFFFFu - 4000);
  Start(kIdleScript);
  Pass();
  EXPECT_EQ(Core().GetPlaySeconds(), 10);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(3000);  // crosses the wrap on the second step
    Pass();
  }
  EXPECT_EQ(Core().GetPlaySeconds(), 10);  // 9 s since the last step
  clock_.Advance(1000);
  Pass();
  EXPECT_EQ(Core().GetPlaySeconds(), 20);
}

// ---- threads --------------------------------------------------------------------------------

TEST_F(CoreTest, SelectingTheNextThreadCountsUpwardAndWraps) {
  WriteScript("t.q9", kIdleScript);
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  ASSERT_TRUE(core.CreateThread(3, "t.q9", "", 0));
  ASSERT_TRUE(core.CreateThread(200, "t.q9", "", 0));
  EXPECT_FALSE(core.CreateThread(200, "t.q9", "", 0));  // taken
  EXPECT_FALSE(core.CreateThread(256, "t.q9", "", 0));
  EXPECT_FALSE(core.CreateThread(-1, "t.q9", "", 0));
  EXPECT_FALSE(core.CreateThread(7, "missing.q9", "", 0));
  EXPECT_EQ(core.GetThreadCount(), 2);

  EXPECT_EQ(core.SelectThread(200), 200);
  EXPECT_EQ(core.SelectThread(-1), 3);
  EXPECT_EQ(core.SelectThread(-1), 200);

  // Numbers outside 0..255 are ignored; an empty slot is selected all the same, and the next
  // search starts from it.
  EXPECT_EQ(core.SelectThread(999), 200);
  EXPECT_EQ(core.SelectThread(-2), 200);
  EXPECT_EQ(core.SelectThread(256), 200);
  EXPECT_EQ(core.SelectThread(4), 4);
  EXPECT_EQ(core.GetThreadNo(), 4);
  EXPECT_EQ(core.SelectThread(-1), 200);

  // With only the current thread it stays; the result is the last number tried.
  core.DeleteThread(3);
  EXPECT_EQ(core.SelectThread(-1), 199);
  EXPECT_EQ(core.GetThreadNo(), 200);
}

// Thread 0 starts thread 5 and deletes itself; it is gone after that step, and thread 5 takes
// over at the next pass.
TEST_F(CoreTest, AThreadThatDeletesItselfGoesAfterItsStep) {
  WriteScript("worker.q9", R"(
.label WORK
    VarGInt 1
    PushInt 42
    Assign
    Pop
loop:
    Cmd 0x2001
    Jump @loop
)");
  Start(R"(
.label START
    Cmd 0x1701, 5, "worker.q9", "WORK", 0
    Cmd 0x1702, 0
    VarGInt 0
    PushInt 1
    Assign
    Pop
    Cmd 0x2001
)");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Pass());
  EXPECT_EQ(Core().GetThread(0), nullptr);
  EXPECT_EQ(Core().GetThreadCount(), 1);
  EXPECT_EQ(Core().GetThreadNo(), 0);
  EXPECT_TRUE(Pass());
  // Thread 5 runs while the empty slot 0 stays selected.
  EXPECT_EQ(Core().GetThreadNo(), 0);
  EXPECT_EQ(Int("gi", 1), 42);
  EXPECT_EQ(Int("gi", 0), 0);  // thread 0 never ran after its deletion
}

// A script selects a slot before it starts a thread there: the passes in between run the other
// threads, and the new thread runs from the pass after its creation.
TEST_F(CoreTest, ASlotSelectedBeforeItsThreadStartsRunsThatThreadOnceStarted) {
  WriteScript("worker.q9", R"(
.label WORK
loop:
    VarGInt 1
    VarGInt 1
    PushInt 1
    Add
    Assign
    Pop
    Cmd 0x2001
    Jump @loop
)");
  Start(R"(
.label START
    Cmd 0x1703, 7
    Cmd 0x1701, 7, "worker.q9", "WORK", 0
    VarGInt 0
    PushInt 1
    Assign
    Pop
    Cmd 0x2001
)");
  for (int i = 0; i < 12 && Core().GetThread(7) == nullptr; ++i) EXPECT_TRUE(Pass());
  ASSERT_NE(Core().GetThread(7), nullptr);
  EXPECT_EQ(Core().GetThreadNo(), 7);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Pass());
  EXPECT_GT(Int("gi", 1), 0);
  EXPECT_EQ(Int("gi", 0), 0);  // thread 0 was not stepped again
}

TEST_F(CoreTest, WithNoThreadLeftTheLoopEnds) {
  Start(R"(
.label START
    Cmd 0x1702, 0
    Cmd 0x2001
)");
  EXPECT_TRUE(Pass());
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Core().GetThreadCount(), 0);
  EXPECT_FALSE(Pass());
}

// The host resets the engine from inside a command of the running thread: the thread outlives
// its own step, and the restarted thread 0 runs from the next pass.
TEST_F(CoreTest, AResetDuringTheRunningThreadsStepWaitsForTheStepToEnd) {
  Start(R"(
.label START
    VarCInt 0
    VarCInt 0
    PushInt 1
    Add
    Assign
    Pop
    Cmd 0xE000, 1
loop:
    Cmd 0x2001
    Jump @loop
)");
  engine_->SetHostCallback(
      [](int32_t, int32_t, int32_t*, uint32_t) {
        gEngineHub->GetCore()->ReturnToTitle(false);
        return 0;
      },
      0);
  Pass();
  Pass();  // the host call: thread 0 is replaced while it runs
  ASSERT_NE(Core().GetThread(0), nullptr);
  EXPECT_EQ(Core().GetThreadCount(), 1);
  EXPECT_EQ(Int("ci"), 1);
  Pass();
  EXPECT_EQ(Int("ci"), 2);  // the new thread 0 ran from "START"
}

TEST_F(CoreTest, DeletingAThreadTakesItAwayFromItsJobs) {
  WriteScript("t.q9", kIdleScript);
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  ASSERT_TRUE(core.CreateThread(4, "t.q9", "", 0));
  auto* job = new HoldingJob(3);
  job->SetThread(core.GetThread(4));
  core.AddJob(job);
  core.GetTextOutJob()->SetThread(core.GetThread(4));
  core.DeleteThread(4);
  EXPECT_EQ(job->GetThread(), nullptr);
  EXPECT_EQ(core.GetTextOutJob()->GetThread(), nullptr);
  core.DeleteThread(4);    // empty slot
  core.DeleteThread(300);  // outside 0..255
  core.DeleteThread(-7);
  core.GetJobList()->StepJobs();  // the job steps without its owner
  EXPECT_EQ(core.GetThreadCount(), 0);
}

// ---- snapshots ------------------------------------------------------------------------------

TEST_F(CoreTest, SnapshotsFollowTheStockRequestPolicy) {
  struct Case {
    int32_t policy;
    int32_t taken;  // by the two read points, kind 0 then kind 1
  };
  for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.policy);
    engine_.reset();
    Start(R"(
.label START
    Cmd 0x1305, G.INT[0]
    ReadPointSnap0 0
    ReadPointSnap1 1
loop:
    Cmd 0x2001
    Jump @loop
)");
    Memory().SetIntByName("gi", c.policy);
    EXPECT_EQ(Core().snapshots, 1);  // the one right after the start
    for (int i = 0; i < 6; ++i) Pass();
    EXPECT_EQ(Core().GetStockRequest(), c.policy);
    EXPECT_EQ(Core().snapshots, 1 + c.taken);
  }
}

TEST_F(CoreTest, ALaterRequestReplacesAPendingSnapshot) {
  Start(kIdleScript);
  Core().SetStockRequest(1);
  EXPECT_TRUE(Core().RequestSnapshot(1));
  EXPECT_FALSE(Core().RequestSnapshot(0));
  const int32_t before = Core().snapshots;
  Pass();
  EXPECT_EQ(Core().snapshots, before);
  EXPECT_TRUE(Core().RequestSnapshot(1));
  Pass();
  EXPECT_EQ(Core().snapshots, before + 1);
  EXPECT_FALSE(Core().IsSnapshotPending());
}

// ---- read points and skipping ---------------------------------------------------------------

TEST_F(CoreTest, SkippingStopsAtUnreadText) {
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  TSettings& settings = Settings();
  ReadCheck* check = core.GetReadCheck("main", 8);
  ASSERT_NE(check, nullptr);

  // A text counts as read once the script moves on to the next read point.
  core.EnterReadPoint(check, 0);
  EXPECT_TRUE(core.IsCurrentPointUnread());
  EXPECT_FALSE(check->Test(0));
  core.EnterReadPoint(check, 1);
  EXPECT_TRUE(check->Test(0));
  core.EnterReadPoint(check, 0);
  EXPECT_FALSE(core.IsCurrentPointUnread());

  // Blocked after a reset until the script allows it.
  settings.Status.SkipMessage = true;
  EXPECT_TRUE(core.IsSkipBlocked());
  EXPECT_FALSE(core.IsSkipping());
  core.SetSkipBlock(SkipBlockScript, false);
  EXPECT_TRUE(core.IsSkipping());

  // At unread text skip mode ends, and a held skip key for all text decides.
  core.EnterReadPoint(check, 5);
  settings.HeldSkipAll = true;
  EXPECT_TRUE(core.IsSkipping());
  EXPECT_FALSE(settings.Status.SkipMessage);
  settings.HeldSkipAll = false;
  EXPECT_FALSE(core.IsSkipping());

  // A held skip key for read text skips read text only; a point without bits is unread.
  settings.HeldSkipRead = true;
  core.EnterReadPoint(check, 0);
  EXPECT_TRUE(core.IsSkipping());
  core.EnterReadPoint(nullptr, 0);
  EXPECT_FALSE(core.IsSkipping());
  core.SetSkipBlock(SkipBlockMenu, true);
  core.EnterReadPoint(check, 0);
  EXPECT_FALSE(core.IsSkipping());
}

// ---- the cancel button ----------------------------------------------------------------------

int32_t g_hostCalls = 0;
int32_t g_hostA = -1;

int32_t CountingHost(int32_t a, int32_t, int32_t*, uint32_t data) {
  ++g_hostCalls;
  g_hostA = a;
  return static_cast<int32_t>(data);
}

TEST_F(CoreTest, ACancelClickEndsAutoModeBeforeItOpensTheMenu) {
  input_.Init(1);
  Start(kIdleScript);
  g_hostCalls = 0;
  engine_->SetHostCallback(CountingHost, 7);
  Core().SetSubmenuEnabled(true);
  Settings().CancelEndsAuto = true;
  Settings().Status.AutoText = true;

  input_.Input.Released = BtnMouse2;
  Pass();
  EXPECT_FALSE(Settings().Status.AutoText);
  EXPECT_EQ(g_hostCalls, 0);
  EXPECT_EQ(input_.Released(), 0u);  // the click is used up

  input_.Input.Released = BtnCancel;
  Pass();
  EXPECT_EQ(g_hostCalls, 1);
  EXPECT_EQ(g_hostA, 0);
  EXPECT_EQ(input_.Released(), 0u);

  // Without the submenu a cancel click does nothing.
  Core().SetSubmenuEnabled(false);
  input_.Input.Released = BtnCancel;
  Pass();
  EXPECT_EQ(g_hostCalls, 1);
}

// ---- message windows ------------------------------------------------------------------------

TEST_F(CoreTest, ShowTextShowsAndHidesFramesByTheirVisibleMode) {
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  gDoc& doc = Doc();
  CountingFrame& current = DocFrame(doc.GetFrameNo());

  // The current frame's bit 0 is off: it keeps its opacity, but the text still becomes visible.
  current.VisibleMode = 0x3E;
  doc.SetTextVisible(false);
  core.ShowText(1, true, nullptr);
  EXPECT_EQ(current.Blend, 0);
  EXPECT_TRUE(doc.IsTextVisible());
  current.VisibleMode = 63;
  core.ShowText(1, true, nullptr);
  EXPECT_EQ(current.Blend, 255);
  EXPECT_EQ(current.blendChanges, 1);
  core.ShowText(1, true, nullptr);  // already shown: unchanged
  EXPECT_EQ(current.blendChanges, 1);

  // Other masks: every frame sharing a bit.
  for (int32_t i = 0; i < 8; ++i) DocFrame(i).Blend = 255;
  DocFrame(3).VisibleMode = 0x1F;
  core.ShowText(32, false, nullptr);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(DocFrame(i).Blend, i == 3 ? 255 : 0) << i;

  // A job given joins the list.
  auto* job = new HoldingJob(1);
  core.ShowText(16, false, job);
  EXPECT_TRUE(core.GetJobList()->Contains(job));
  core.GetJobList()->StepJobs();
  EXPECT_FALSE(core.GetJobList()->Contains(job));
}

// ---- confirmations and warnings -------------------------------------------------------------

TEST_F(CoreTest, QuitAndReturnToTitleAskWhenConfirmationIsWanted) {
  Start(R"(
.label START
loop:
    Cmd 0x2001
    Jump @loop
)");
  Settings().Product = "Prod";
  box_.QueueAnswer(platform::AnswerNo);
  Core().Quit(true);
  EXPECT_FALSE(Core().IsQuitRequested());
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_EQ(box_.GetShown()[0].text, "ゲームを終了します。\nよろしいですか？");
  EXPECT_EQ(box_.GetShown()[0].caption, "Prod");
  EXPECT_EQ(box_.GetShown()[0].type, platform::MessageBoxYesNo);

  box_.QueueAnswer(platform::AnswerNo);
  Memory().SetIntByName("gi", 9);
  Core().ReturnToTitle(true);
  EXPECT_EQ(box_.GetShown()[1].text, "タイトルに戻ります。\nよろしいですか？");
  EXPECT_EQ(Int("gi"), 9);

  // YES: the engine is reset and thread 0 starts again.
  box_.QueueAnswer(platform::AnswerYes);
  Core().ReturnToTitle(true);
  EXPECT_EQ(Int("gi"), 0);
  ASSERT_NE(Core().GetThread(0), nullptr);
  EXPECT_TRUE(Core().IsRedrawRequested());

  box_.QueueAnswer(platform::AnswerYes);
  Core().Quit(true);
  EXPECT_TRUE(Core().IsQuitRequested());
}

TEST_F(CoreTest, AReturnToTitleRequestIsCarriedOutAtTheNextPass) {
  Start(R"(
.label START
    VarCInt 0
    VarCInt 0
    PushInt 1
    Add
    Assign
    Pop
    Cmd 0x1203
loop:
    Cmd 0x2001
    Jump @loop
)");
  Pass();
  Pass();
  EXPECT_EQ(Int("ci"), 1);
  Pass();  // the reset runs, then the restarted thread adds 1 again
  EXPECT_EQ(Int("ci"), 2);
  EXPECT_TRUE(box_.GetShown().empty());  // no confirmation
}

TEST_F(CoreTest, ScriptWarningsShowOnlyWhileEnabled) {
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  core.ShowScriptWarning(WarnBgmPlay, "bgm01.ogg");
  EXPECT_TRUE(box_.GetShown().empty());

  core.SetWarningsEnabled(true);
  box_.QueueAnswer(platform::AnswerOk);
  core.ShowScriptWarning(WarnBgmPlay, "bgm01.ogg");
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_EQ(box_.GetShown()[0].text,
            "Error : \n#bgm.play で指定された\"bgm01.ogg\"を開くことができません。\n\n"
            "今後，このメッセージを表示しない場合は，CANCELを押してください。");
  EXPECT_EQ(box_.GetShown()[0].type, platform::MessageBoxOkCancel);
  EXPECT_TRUE(core.AreWarningsEnabled());

  // CANCEL turns them off; a code without a text gives an empty one.
  box_.QueueAnswer(platform::AnswerCancel);
  core.ShowScriptWarning(0x0FFF, "x");
  EXPECT_EQ(box_.GetShown()[1].text,
            "Error : \n\n\n今後，このメッセージを表示しない場合は，CANCELを押してください。");
  EXPECT_FALSE(core.AreWarningsEnabled());
  core.ShowScriptWarning(WarnSePlay, "se.wav");
  EXPECT_EQ(box_.GetShown().size(), 2u);
}

// A missing label in a goto raises a warning and the script goes on.
TEST_F(CoreTest, ScriptsContinueAfterAWarning) {
  Start(R"(
.label START
    PushStr "NOWHERE"
    LabelGoto
    VarGInt 0
    PushInt 5
    Assign
    Pop
    Cmd 0x2001
)");
  Core().SetWarningsEnabled(true);
  Pass();
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_NE(box_.GetShown()[0].text.find("#sgoto"), std::string::npos);
  Pass();
  EXPECT_EQ(Int("gi"), 5);
}

// ---- reset, singletons and system variables -------------------------------------------------

TEST_F(CoreTest, InitListsTheResidentJobsOnceAndResetKeepsThem) {
  ASSERT_TRUE(InitEngine());
  gCore& core = Core();
  TJobList& list = *core.GetJobList();
  ASSERT_EQ(list.GetCount(), 5u);
  std::vector<int32_t> codes;
  for (Dwarf* job : list.GetJobs()) codes.push_back(job->GetJobCode());
  EXPECT_EQ(codes, (std::vector<int32_t>{JobLogView, JobTextOff, JobTextSkip, JobTextAuto,
                                         JobSubmenu}));
  list.Add(new HoldingJob(5));
  core.Init();  // nothing missing: nothing new
  EXPECT_EQ(list.GetCount(), 5u);
  for (int32_t code = JobTextOut; code <= JobScreenFade; ++code) {
    EXPECT_NE(core.GetSingletonJob(code), nullptr) << code;
  }
  // The voice job is the game's.
  EXPECT_EQ(core.GetSingletonJob(JobTextVoice), nullptr);
  EXPECT_NE(core.GetSingletonJob(JobBgmFade), nullptr);
  EXPECT_EQ(core.GetSeFadeJob(255)->GetJobCode(), JobSeFade + 255);
  EXPECT_EQ(core.GetSeFadeJob(256), nullptr);
}

TEST_F(CoreTest, ResetStartsTheGameStateOver) {
  Settings().Title = "Game Title";
  Start(kIdleScript);
  gCore& core = Core();
  core.SetResult(5);
  core.SetSelect(6);
  core.SetCursor(false);
  core.SetYieldFrames(false);
  core.SetIdleRender(true);
  core.SetSubmenuEnabled(true);
  core.SetRecordEnabled(1);
  core.SetStockRequest(2);
  core.SetActorNo(3);
  core.RequestReturnToTitle();
  core.SetTotalGameTime(70);
  core.Suspend(SuspendHost);
  core.AddMenuTextItem(0, 1, "a");
  engine_->GetWindow()->SetTitle("other");

  core.Reset();
  EXPECT_EQ(core.GetResult(), 0);
  EXPECT_EQ(core.GetSelect(), 0);
  EXPECT_TRUE(core.GetCursor());
  EXPECT_TRUE(core.IsYieldFrames());
  EXPECT_TRUE(core.IsRedrawRequested());
  EXPECT_FALSE(core.IsSubmenuEnabled());
  EXPECT_FALSE(core.CanLoad());
  EXPECT_EQ(core.GetStockRequest(), 0);
  EXPECT_EQ(core.GetActorNo(), 0);
  EXPECT_FALSE(core.IsSuspended());
  EXPECT_EQ(core.GetThreadCount(), 0);
  EXPECT_EQ(core.GetThread(0), nullptr);
  EXPECT_EQ(core.GetSuspendSkip(), SkipBlockScript);
  EXPECT_EQ(core.GetMenu()->GetCount(), 0);
  EXPECT_EQ(core.GetTitle(), "Game Title");
  EXPECT_EQ(engine_->GetWindow()->GetTitle(), "Game Title");
  // Kept across a reset.
  EXPECT_EQ(core.GetTotalGameTime(), 70u);
  // So is the pending return to the title, which starts thread 0 again.
  EXPECT_TRUE(Pass());
  EXPECT_NE(core.GetThread(0), nullptr);
}

TEST_F(CoreTest, TheCoreSuppliesTheSystemVariables) {
  Start(R"(
.label START
    VarGInt 0
    VarCInt -10002
    Assign
    Pop
    VarGInt 1
    VarGInt -11003
    Assign
    Pop
    Cmd 0x1801, G.STR[0], G.STR[-11300]
    VarGInt -1
    PushInt 77
    Assign
    Pop
loop:
    Cmd 0x2001
    Jump @loop
)");
  clock_.Advance(1234);
  Pass();
  EXPECT_EQ(Int("gi", 0), Core().GetClock());
  Pass();
  Pass();
  EXPECT_EQ(Int("gi", 1), 1);
  EXPECT_EQ(Str("gs", 0), "data\\main.q9");
  EXPECT_EQ(Core().GetResult(), 77);
  EXPECT_EQ(Memory().GetIntByName("$RESULT"), 77);
  EXPECT_TRUE(Memory().GetBoolByName("$THREAD.EXIST", 0));
  EXPECT_FALSE(Memory().GetBoolByName("$THREAD.EXIST", 1));
}

}  // namespace
}  // namespace core_test
