// A thread going on within a pass where a command call would yield, on the scene's hub: what
// the core looks at before it lets the thread go on, and twin runs of one script with and without
// going on that give the same frames, screen updates, saves, variables and threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "engine/command_dispatch.h"
#include "engine/core.h"
#include "engine/job.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/screen_fader.h"
#include "resources/image_filter.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/archive_bytes.h"
#include "support/hub_devices.h"
#include "support/picture_bytes.h"

namespace {

// A command of the test's own that runs gProbe (not plain: the thread yields after it).
constexpr int32_t kCmdProbe = 0x7e01;
std::function<void(gCore&, Thread&)> gProbe;
void CmdProbe(gCore& core, Thread& thread, TCommandArgs&) {
  if (gProbe) gProbe(core, thread);
}
constexpr TCommandEntry kProbeCommands[] = {{kCmdProbe, 0, kAnyArgCount, CmdProbe}};

class PassContinuationTest : public HubDevicesTest {
 public:
  PassContinuationTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    AddPictureFilters(locator_);
    disk_.Write("/game/a.png", picture_bytes::PngRgba(40, 30, std::vector<uint32_t>(1200, ~0u)));
    RegisterCommandFamily(kProbeCommands);
  }
  ~PassContinuationTest() override {
    hub_.reset();
    gProbe = nullptr;
    gCore::SetPassContinuation(true);
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  void StartHub(const std::string& map, const std::string& script) {
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(map));
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(script));
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    hub_->GetSettings()->Status.TextInterval = 0;
    screen_.ClearDirty();
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    ASSERT_TRUE(hub_->RunScript("", ""));
  }

  gCore& Core() { return *hub_->GetCore(); }

  // Runs probe once inside a command, after a no-op that lets a pass go by (so that the scene's
  // update has run at this clock).
  void RunProbe(const std::function<void(gCore&, Thread&)>& probe) {
    int probes = 0;
    gProbe = [&](gCore& core, Thread& thread) {
      ++probes;
      probe(core, thread);
    };
    StartHub(".var G INT done\n", ".label START\n    Cmd 0x2001\n    Cmd 0x7e01\n");
    for (int i = 0; i < 3 && probes == 0 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
    }
    EXPECT_EQ(probes, 1);
  }
  TScreen& Screen() { return screen_; }
  platform::VirtualClock& Clock() { return clock_; }
  TInputManager& Input() { return input_; }

  std::unique_ptr<TSceneEngine> hub_;
};

// Inside a command, with the pass otherwise quiet, the core lets the thread go on; each of the
// things a pass or the start of the next would act on makes it refuse.
TEST_F(PassContinuationTest, TheCoreRefusesWhenThePassWouldDoSomething) {
  using Setup = std::function<void(PassContinuationTest&, gCore&, Thread&)>;
  struct Case {
    const char* name;
    Setup setup;
  };
  const Case cases[] = {
      {"RedrawRequested", [](auto&, gCore& core, Thread&) { core.RequestRedraw(); }},
      {"QuitRequested", [](auto&, gCore& core, Thread&) { core.Quit(false); }},
      {"ReturnToTitleRequested", [](auto&, gCore& core, Thread&) { core.RequestReturnToTitle(); }},
      {"SnapshotDue", [](auto&, gCore& core, Thread&) { EXPECT_TRUE(core.RequestSnapshot(1)); }},
      {"Suspended", [](auto&, gCore& core, Thread&) { core.Suspend(SuspendHost); }},
      {"ThreadHeld", [](auto&, gCore&, Thread& thread) { thread.SetHold(true); }},
      {"AnotherThreadNext", [](auto&, gCore& core, Thread&) { core.SelectThread(5); }},
      {"AJobThatWouldStep",
       [](auto&, gCore& core, Thread&) { core.AddJob(core.GetSingletonJob(JobWaitTime)); }},
      {"MessageWindowShown", [](auto&, gCore& core, Thread&) { core.ShowText(1, true, nullptr); }},
      {"ScreenDirty", [](PassContinuationTest& t, gCore&, Thread&) { t.Screen().Invalidate(); }},
      {"ClockMoved", [](PassContinuationTest& t, gCore&, Thread&) { t.Clock().Advance(1); }},
      {"CancelReleased",
       [](PassContinuationTest& t, gCore&, Thread&) { t.Input().Input.Released = BtnCancel; }},
      {"SkipStartPressed",
       [](PassContinuationTest& t, gCore&, Thread&) {
         t.hub_->GetSettings()->Status.SkipMessage = true;
         t.Input().Input.Pressed = t.hub_->GetSettings()->AdvanceKeys;
       }},
      {"FaderRunning",
       [](PassContinuationTest& t, gCore&, Thread&) {
         t.hub_->GetGraphic()->GetScreenFader()->Start(1, 100, 0xFF000000u, -1);
         t.Screen().ClearDirty();
       }},
      {"AnimationsSteppedAtAnotherClock",
       [](auto&, gCore& core, Thread&) {
         TAnimScriptSprite::StepAllOfType(0, static_cast<uint32_t>(core.GetClock()) - 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunProbe([&](gCore& core, Thread& thread) {
      EXPECT_TRUE(core.MayContinuePass(thread, false)) << "nothing to do before the setup";
      c.setup(*this, core, thread);
      EXPECT_FALSE(core.MayContinuePass(thread, false));
    });
    hub_.reset();
    input_.Input.Released = input_.Input.Pressed = 0;
  }

  // A running animation of the scene's type, on its own (a new sprite joins the walk).
  RunProbe([&](gCore& core, Thread& thread) {
    EXPECT_TRUE(core.MayContinuePass(thread, false));
    TAnimScriptSprite sprite;
    EXPECT_FALSE(core.MayContinuePass(thread, false));
  });

  // Outside a pass (no Run going on) nothing goes on.
  EXPECT_FALSE(Core().MayContinuePass(*Core().GetCurrentThread(), true));
}

// Plain work between every kind of pass: a layer moving, text shown and waited on, the window
// hidden, snapshots, a timer read, a redraw request, a second thread that takes turns with the
// first. Frame by frame the screen updates, the saved slot, the variables and both threads must
// be the same with and without going on.
TEST_F(PassContinuationTest, GoingOnChangesNoFrameSaveOrThread) {
  const std::string map = R"(
.var G INT done
.var G INT k
.var G INT t[8]
.var G STR s[4]
)";
  const std::string script = R"(
.label START
    Cmd 0x1501, 3, "a.png", 10, 20
    Cmd 0x101f, 0, 0x12
    Cmd 0x1701, 1, "data\\main.q9", "SIDE", 0
round:
    Cmd 0x1801, G.STR[0], "ab"
    Cmd 0x1805, G.STR[0], "cd"
    Cmd 0x2001, 1, 2
    Cmd 0xF001, 5
    VarGInt 2
    VarGInt 1
    PushInt 7
    BitAnd
    Index
    VarGInt -10002
    Assign
    Pop
    Cmd 0x1803, G.STR[0]
    ReadPointSnap1 3
    Cmd 0x1808, G.STR[1], G.INT[-1]
    Cmd 0x150a, 3, 40, 50, 48
    Cmd 0x1801, G.STR[2], "x"
    Cmd 0x1805, G.STR[2], G.STR[1]
    Cmd 0x1703
    Cmd 0x1805, G.STR[3], "m"
    Text "ab"
    Cmd 0x1805, G.STR[3], "y"
    Cmd 0x1101, 20
    Cmd 0x1040
    Cmd 0x1805, G.STR[3], "z"
    Cmd 0x1206
    Cmd 0x1805, G.STR[3], "r"
    Cmd 0x1501, 4, "a.png", 30, 20
    Cmd 0x1805, G.STR[3], "w"
    ReadPoint 4
    Cmd 0x1802, G.STR[0], G.STR[3]
    VarGInt 1
    PushInt 1
    AddAssign
    PushInt 5
    Ne
    JumpIfNonZero @round
    VarGInt 0
    PushInt 1
    Assign
    Pop
    Return
.label SIDE
side:
    Cmd 0x1805, G.STR[3], "s"
    Cmd 0x1703
    Cmd 0x1805, G.STR[3], "S"
    Jump @side
)";
  auto run = [&](bool on) {
    gCore::SetPassContinuation(on);
    clock_.Set(platform::VirtualClock::kDefaultStart);
    const uint64_t before = gCore::PassContinuations();
    StartHub(map, script);
    std::vector<std::string> frames;
    for (int i = 0; i < 300 && hub_->RunFrame(); ++i) {
      std::string frame = "dirty";
      for (const TRect& r : screen_.GetDirtyRects()) {
        frame += ' ' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
                 std::to_string(r.right) + ',' + std::to_string(r.bottom);
      }
      gMemory& memory = *hub_->GetMemory();
      frame += "\nk " + std::to_string(memory.GetIntByName("k")) + " result " +
               std::to_string(Core().GetResult()) + " strings";
      for (int32_t s = 0; s < 4; ++s) frame += " '" + memory.GetString(AreaG, s) + "'";
      frame += "\nthreads";
      for (int32_t n = 0; n < 2; ++n) {
        if (const Thread* thread = Core().GetThread(n)) {
          frame += ' ' + std::to_string(thread->GetPosition()) + '/' +
                   std::to_string(thread->GetStack().GetSize()) + '/' +
                   std::to_string(thread->IsHold());
        }
      }
      frame += " current " + std::to_string(Core().GetThreadNo()) + "\nslot";
      const archive_bytes::Bytes slot =
          archive_bytes::Store([&](TArchive* a) { Core().SerializeSlot(a); });
      for (uint8_t byte : slot) frame += ' ' + std::to_string(byte);
      frame += "\nsnapshot " + std::to_string(Core().GetSnapshot().GetSize());
      frames.push_back(frame);
      screen_.ClearDirty();
      clock_.Advance(16);
    }
    EXPECT_EQ(hub_->GetMemory()->GetIntByName("done"), 1);
    const uint64_t continued = gCore::PassContinuations() - before;
    if (on) {
      EXPECT_GT(continued, 20u) << "the thread should have gone on past plain commands";
    } else {
      EXPECT_EQ(continued, 0u);
    }
    hub_.reset();
    return frames;
  };
  const std::vector<std::string> going = run(true);
  const std::vector<std::string> yielding = run(false);
  ASSERT_EQ(going.size(), yielding.size());
  for (size_t i = 0; i < going.size(); ++i) ASSERT_EQ(going[i], yielding[i]) << "frame " << i;
}

}  // namespace
