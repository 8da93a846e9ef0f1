// The message window's mode jobs and the backlog viewer: which button each shows when, what a
// click on it switches, the skip stop by an advance key, hiding and showing the window on its
// triggers, opening, scrolling and closing the backlog, its voice buttons, the images the jobs
// load, and their saved forms.
#include "scene/mode_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "graphics/anim_test_support.h"
#include "scene/doc_frame.h"
#include "scene/log_view_job.h"
#include "support/archive_bytes.h"
#include "widget_input_support.h"

namespace {

using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using widget_input::At;

class FakeModeHost : public TModeJobHost {
 public:
  FakeModeHost() {
    Frame0.SetArea(MakeRect(24, 440, 760, 576));
    Frame0.Blend = 255;
    Log.SetArea(MakeRect(100, 50, 700, 500));
    Log.Blend = 255;
  }
  int32_t GetClock() override { return 1000; }
  bool IsSuspended() override { return !Reasons.empty(); }
  bool IsSkipping() override { return false; }
  void RequestRedraw() override { ++Redraws; }
  uint32_t GetAdvanceKeys() override { return BtnMouse1 | BtnDecide; }
  uint32_t GetReleasedButtons() override { return Input.Released; }
  void ResetInput() override {
    Input.Released = Input.Pressed = 0;
    Input.WheelSteps = 0;
    ++InputResets;
  }
  std::string GetSystemFolder() override { return "system"; }
  std::vector<TDisplayObject*>* GetCursorLayer() override { return &Layer; }
  const TDisplayObject* GetScreenArea() override { return nullptr; }
  TSettings* GetSettings() override { return &Settings; }
  gDocFrame* GetFrame0() override { return &Frame0; }
  gDocFrame* GetLog() override { return &Log; }
  bool IsSuspendedByOther(int32_t reason) override {
    return std::any_of(Reasons.begin(), Reasons.end(), [&](int32_t r) { return r != reason; });
  }
  void Suspend(int32_t reason) override { Reasons.push_back(reason); }
  void Resume(int32_t reason) override { Reasons.erase(std::remove(Reasons.begin(), Reasons.end(), reason), Reasons.end()); }
  bool IsSkipBlocked() override { return SkipBlocked; }
  bool IsLogShown() override { return LogShown; }
  void ShowLog() override {
    LogShown = true;
    Suspend(SuspendBacklog);
  }
  void HideLog() override {
    if (!LogShown) return;
    LogShown = false;
    Resume(SuspendBacklog);
  }
  bool ScrollLog(int32_t lines) override {
    Scrolls.push_back(lines);
    const int32_t to = std::clamp(ScrollPos - lines, 0, Entries);
    const bool moved = to != ScrollPos;
    ScrollPos = to;
    return moved;
  }
  void SetTextVisible(bool visible) override { TextVisible = visible; }
  void InvalidateScene() override { ++SceneInvalidations; }
  TWidgetInput GetWidgetInput() override { return Input; }
  uint32_t GetHeldButtons() override { return Input.Held; }
  bool IsFullScreen() override { return FullScreen; }
  TSize GetSceneSize() override { return {800, 600}; }
  void PlayVoice(const std::string& name) override { Voices.push_back(name); }

  // One frame of input: the layer emptied first, as the core does.
  void Frame(TWidgetInput input) {
    Input = input;
    Layer.clear();
  }

  TSettings Settings;
  gDocFrame Frame0{0};
  gDocFrame Log{8};
  std::vector<int32_t> Reasons;
  bool SkipBlocked = false;
  bool LogShown = false;
  bool TextVisible = true;
  bool FullScreen = false;
  int32_t Entries = 3;  // entries the backlog can scroll back
  int32_t ScrollPos = 0;
  std::vector<int32_t> Scrolls;
  std::vector<std::string> Voices;
  int32_t Redraws = 0;
  int32_t InputResets = 0;
  int32_t SceneInvalidations = 0;
  TWidgetInput Input;
  std::vector<TDisplayObject*> Layer;
};

// Button images: each stem's normal image is 40 x 20; "_on" 30 x 30; "_disable" is missing;
// "_over" 10 x 10. A button is thus 40 x 30.
void AddButtonFiles(FakeAnimHost& anims, const std::string& stem) {
  anims.AddFile("system\\" + stem + ".as", "0 s 40 20\r\n0 i b.png 0 0\r\n");
  anims.AddFile("system\\" + stem + "_on.as", "0 s 30 30\r\n0 i b.png 0 0\r\n");
  anims.AddFile("system\\" + stem + "_over.as", "0 s 10 10\r\n0 i b.png 0 0\r\n");
}

class ModeJobsTest : public ::testing::Test {
 protected:
  ModeJobsTest() {
    anims_.AddImage("system\\b.png", 40, 30);
    for (const char* stem : {"txauto", "txauto_stop", "txskip", "txskip_stop", "txoff", "lgon",
                             "lgup", "lgdown", "lgskip", "lgoff", "lgvoice"}) {
      AddButtonFiles(anims_, stem);
    }
  }

  bool Drawn(const TDisplayObject* object) const {
    return std::find(host_.Layer.begin(), host_.Layer.end(), object) != host_.Layer.end();
  }

  // A click at p: down in one frame, up in the next; each frame steps the job.
  void Click(Dwarf& job, TPoint p) {
    host_.Frame(At(p, BtnMouse1, BtnMouse1));
    job.Step();
    host_.Frame(At(p, 0, 0, BtnMouse1));
    job.Step();
  }

  FakeAnimHost anims_;
  FakeModeHost host_;
};

TEST_F(ModeJobsTest, ButtonsTakeTheLargestLoadedImageAndArePlacedAgainstFrame0) {
  TextAutoDwarf job(&host_);
  job.LoadImages();
  EXPECT_EQ(job.GetButton(0).GetSize(), (TSize{40, 30}));
  EXPECT_EQ(job.GetButton(1).GetSize(), (TSize{40, 30}));
  EXPECT_FALSE(job.GetButton(0).IsVisible());
  // 0x22: the bottom right of frame 0's area (24, 440) - (760, 576), then the offset.
  job.SetPlacement(0x22, -5, 3);
  EXPECT_EQ(job.GetButton(0).GetPos(), (TPoint{760 - 40 - 5, 576 - 30 + 3}));
  // A stem without any image gives a button of size 0.
  anims_.RemoveFile("system\\txoff.as");
  anims_.RemoveFile("system\\txoff_on.as");
  anims_.RemoveFile("system\\txoff_over.as");
  TextOffDwarf off(&host_);
  off.LoadImages();
  EXPECT_EQ(off.GetButton().GetSize(), (TSize{0, 0}));
}

TEST_F(ModeJobsTest, TheAutoButtonShowsTheOtherStateAndSwitchesAutoMode) {
  TextAutoDwarf job(&host_);
  job.LoadImages();
  job.Reset();
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(host_.Layer.empty()) << "no button with the default placement";

  job.SetPlacement(0x11, 0, 0);  // top left of frame 0: (24, 440)
  const TPoint on{30, 450};
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(Drawn(&job.GetButton(0)));
  EXPECT_FALSE(Drawn(&job.GetButton(1)));
  Click(job, on);
  EXPECT_TRUE(host_.Settings.Status.AutoText);
  EXPECT_GE(host_.InputResets, 1);
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(Drawn(&job.GetButton(1)));
  EXPECT_FALSE(job.GetButton(0).IsVisible());
  Click(job, on);
  EXPECT_FALSE(host_.Settings.Status.AutoText);

  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case hidden[] = {
      {"suspended", [&] { host_.Reasons = {SuspendTextOff}; }},
      {"frame 0 transparent", [&] { host_.Frame0.Blend = 0; }},
      {"backlog shown", [&] { host_.LogShown = true; }},
  };
  for (const Case& c : hidden) {
    SCOPED_TRACE(c.name);
    FakeModeHost fresh;
    std::swap(host_.Reasons, fresh.Reasons);
    host_.Frame0.Blend = 255;
    host_.LogShown = false;
    c.set();
    host_.Frame({});
    job.Step();
    EXPECT_TRUE(host_.Layer.empty());
    EXPECT_FALSE(job.GetButton(0).IsVisible());
    EXPECT_FALSE(job.GetButton(1).IsVisible());
  }
}

TEST_F(ModeJobsTest, AnAdvanceKeyStopsSkippingAndItsReleaseIsSwallowed) {
  TextSkipDwarf job(&host_);
  job.LoadImages();
  job.SetPlacement(0x11, 0, 0);
  EXPECT_FALSE(job.TakeSkipStart()) << "skip mode off: nothing to stop";
  EXPECT_FALSE(job.IsStopPending());

  host_.Settings.Status.SkipMessage = true;
  EXPECT_FALSE(job.TakeSkipStart());
  EXPECT_TRUE(job.TakeSkipStart()) << "the second press finds the stop pending";
  host_.Frame(At({400, 300}, 0, BtnDecide));  // Enter still held
  job.Step();
  EXPECT_FALSE(host_.Settings.Status.SkipMessage);
  EXPECT_TRUE(job.IsStopPending());
  EXPECT_TRUE(host_.Layer.empty()) << "no button while the stop is pending";
  const int32_t resets = host_.InputResets;
  host_.Frame(At({400, 300}, 0, 0, BtnDecide));  // released
  job.Step();
  EXPECT_FALSE(job.IsStopPending());
  EXPECT_EQ(host_.InputResets, resets + 1);
  EXPECT_EQ(host_.Input.Released, 0u) << "the release does not reach the text";

  // While a menu blocks skipping, the start button is drawn disabled.
  host_.SkipBlocked = true;
  host_.Frame({});
  job.Step();
  ASSERT_TRUE(Drawn(&job.GetButton(0)));
  EXPECT_FALSE(job.GetButton(0).IsEnabled());
  host_.SkipBlocked = false;
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(job.GetButton(0).IsEnabled());
  Click(job, {30, 450});
  EXPECT_TRUE(host_.Settings.Status.SkipMessage);
}

TEST_F(ModeJobsTest, TheWindowHidesOnItsTriggersAndComesBack) {
  struct Case {
    const char* name;
    int32_t bits;
    bool fullScreen;
    TWidgetInput hideInput;
    int32_t reason;  // -1: it stays shown
    TWidgetInput stayInput;  // still hidden after this
    TWidgetInput showInput;
  };
  const TWidgetInput none = At({400, 300});
  const Case cases[] = {
      {"Space", 4, false, At({400, 300}, 0, 0, BtnSpace), TextOffDwarf::ReasonKey, none,
       At({400, 300}, 0, 0, BtnMouse1)},
      {"Space released again", 4, false, At({400, 300}, 0, 0, BtnSpace), TextOffDwarf::ReasonKey,
       none, At({400, 300}, 0, 0, BtnSpace)},
      {"Space without bit 2", 3, false, At({400, 300}, 0, 0, BtnSpace), -1, none, none},
      {"the bottom row in full screen", 1, true, At({400, 599}), TextOffDwarf::ReasonBottomRow,
       At({400, 599}, 0, 0, BtnMouse1), At({400, 598})},
      {"the bottom row in a window", 1, false, At({400, 599}), -1, none, none},
      {"outside the window", 2, false, At({-1, 300}), TextOffDwarf::ReasonOutside,
       At({900, 300}, 0, 0, BtnSpace), At({10, 10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModeHost host;
    TextOffDwarf job(&host);
    job.Reset();
    host.Settings.Status.TextOff = c.bits;
    host.FullScreen = c.fullScreen;
    host.Frame(c.hideInput);
    job.Step();
    if (c.reason < 0) {
      EXPECT_FALSE(job.IsHidden());
      EXPECT_TRUE(host.Reasons.empty());
      continue;
    }
    ASSERT_TRUE(job.IsHidden());
    EXPECT_EQ(job.GetReason(), c.reason);
    EXPECT_FALSE(host.TextVisible);
    EXPECT_EQ(host.Reasons, std::vector<int32_t>{SuspendTextOff});
    host.Frame(c.stayInput);
    job.Step();
    EXPECT_TRUE(job.IsHidden());
    host.Frame(c.showInput);
    job.Step();
    EXPECT_FALSE(job.IsHidden());
    EXPECT_TRUE(host.TextVisible);
    EXPECT_TRUE(host.Reasons.empty());
    EXPECT_GE(host.InputResets, 1);
  }
}

TEST_F(ModeJobsTest, TheHideButtonHidesAndIsNotDrawnWhileTheBacklogIsOpen) {
  TextOffDwarf job(&host_);
  job.LoadImages();
  job.SetPlacement(0x11, 0, 0);
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(Drawn(&job.GetButton()));
  Click(job, {30, 450});
  EXPECT_TRUE(job.IsHidden());
  EXPECT_EQ(job.GetReason(), TextOffDwarf::ReasonKey);
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(host_.Layer.empty());
  job.ShowWindow();
  host_.Reasons = {SuspendBacklog};
  host_.Frame(At({400, 300}, 0, 0, BtnSpace));
  job.Step();
  EXPECT_FALSE(job.IsHidden()) << "nothing happens while the backlog holds the core";
  EXPECT_TRUE(host_.Layer.empty());
  // A frame that cannot hide (Blend 0) is not hidden.
  host_.Reasons.clear();
  host_.Frame0.Blend = 0;
  job.HideWindow();
  EXPECT_FALSE(job.IsHidden());
}

TEST_F(ModeJobsTest, PlacementsAreSavedAndACutShortSectionIsDamage) {
  TextSkipDwarf saved(&host_);
  saved.LoadImages();
  saved.SetPlacement(0x21, -7, 9);
  const Bytes bytes = Store([&](TArchive* a) { saved.Serialize(a); });
  TextSkipDwarf loaded(&host_);
  loaded.LoadImages();
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetPlacement().Align, 0x21);
  EXPECT_EQ(loaded.GetPlacement().X, -7);
  EXPECT_EQ(loaded.GetPlacement().Y, 9);
  EXPECT_EQ(loaded.GetButton(0).GetPos(), saved.GetButton(0).GetPos());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TextSkipDwarf job(&host_);
    LoadFixture shortLoad(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    ExpectDamage([&] { job.Serialize(shortLoad.archive()); });
  }

  LogViewDwarf view(&host_);
  view.SetButtonPlacement(5, 0x13, 4, -4);
  view.SetButtonPlacement(6, 0x11, 1, 1);  // no such placement: ignored
  const Bytes viewBytes = Store([&](TArchive* a) { view.Serialize(a); });
  LogViewDwarf viewLoaded(&host_);
  LoadFixture viewLoad(viewBytes);
  viewLoaded.Serialize(viewLoad.archive());
  EXPECT_EQ(viewLoaded.GetButtonPlacement(5).Align, 0x13);
  EXPECT_EQ(viewLoaded.GetButtonPlacement(5).X, 4);
  EXPECT_EQ(viewLoaded.GetButtonPlacement(1).Align, 0x12);
  EXPECT_EQ(viewLoaded.GetButtonPlacement(1).Y, -24);
}

// ---- the backlog viewer ----

class LogViewTest : public ModeJobsTest {
 protected:
  LogViewTest() {
    job_.LoadImages();
    host_.Log.DocNum = 12;
  }
  void Pass(TWidgetInput input) {
    host_.Frame(input);
    job_.Step();
  }
  static TWidgetInput Wheel(int32_t steps) {
    TWidgetInput input = At({400, 300});
    input.WheelSteps = steps;
    return input;
  }
  LogViewDwarf job_{&host_};
};

TEST_F(LogViewTest, TheWheelOpensScrollsAndClosesTheBacklog) {
  // Empty: nothing opens.
  host_.Log.DocNum = 0;
  Pass(Wheel(1));
  EXPECT_FALSE(host_.LogShown);
  host_.Log.DocNum = 12;
  Pass(Wheel(-1));
  EXPECT_FALSE(host_.LogShown) << "forward does not open it";

  Pass(Wheel(1));
  ASSERT_TRUE(host_.LogShown);
  EXPECT_TRUE(host_.Scrolls.empty()) << "opening does not scroll";
  EXPECT_TRUE(host_.Layer.size() == 4) << "the four backlog buttons are drawn";
  EXPECT_FALSE(job_.GetButton(0).IsVisible()) << "the open button has no place by default";
  Pass(Wheel(2));
  Pass(At({400, 300}, 0, 0, BtnPageUp));
  EXPECT_EQ(host_.Scrolls, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(host_.ScrollPos, 2);
  Pass(At({400, 300}, 0, 0, BtnDecide));  // an advance key scrolls forward
  Pass(Wheel(-1));
  EXPECT_EQ(host_.ScrollPos, 0);
  EXPECT_TRUE(host_.LogShown);
  Pass(Wheel(-1));  // past the newest entry
  EXPECT_FALSE(host_.LogShown);
  EXPECT_TRUE(host_.Reasons.empty());

  Pass(At({400, 300}, 0, 0, BtnPageUp));
  ASSERT_TRUE(host_.LogShown);
  Pass(At({400, 300}, 0, 0, BtnMouse2));  // cancel closes it
  EXPECT_FALSE(host_.LogShown);
}

TEST_F(LogViewTest, RunToTheEndScrollsAPassAtATimeUntilTheBacklogCloses) {
  host_.ScrollPos = 3;
  Pass(Wheel(1));
  ASSERT_TRUE(host_.LogShown);
  // The run-to-end button sits at 0x21 + (24, 0): x = 100 + 24, y = 500 - 30.
  Click(job_, {130, 480});
  ASSERT_TRUE(job_.IsRunningToEnd());
  host_.Scrolls.clear();
  for (int32_t i = 0; i < 10 && host_.LogShown; ++i) Pass({});
  EXPECT_EQ(host_.Scrolls, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_FALSE(host_.LogShown);
  EXPECT_FALSE(job_.IsRunningToEnd());

  // Any scroll input, advance or cancel key stops it.
  for (TWidgetInput stop : {Wheel(1), At({400, 300}, 0, 0, BtnCancel)}) {
    host_.ScrollPos = 3;
    Pass(Wheel(1));
    ASSERT_TRUE(host_.LogShown);
    Click(job_, {130, 480});
    Pass(stop);
    EXPECT_FALSE(job_.IsRunningToEnd());
    host_.HideLog();
  }
}

TEST_F(LogViewTest, AVoiceButtonPerMarkReplaysItsVoiceAndLeavesTheBacklogOpen) {
  host_.Log.VoiceMarks = {{"v001", 0, 10}, {"v002", 0, 70}};
  Pass(Wheel(1));
  ASSERT_TRUE(host_.LogShown);
  ASSERT_EQ(job_.GetVoiceButtons().size(), 2u);
  // Align 0x31: x from the centre nibble... the low nibble 1 is the area's left, the high nibble
  // 3 the mark's line; then (-24, 0).
  const TVoiceButton& second = *job_.GetVoiceButtons()[1];
  EXPECT_EQ(second.GetPos(), (TPoint{100 - 24, 50 + 70}));
  EXPECT_EQ(second.VoiceName, "v002");
  EXPECT_TRUE(second.IsVisible());
  Click(job_, {100 - 24 + 5, 50 + 70 + 5});
  EXPECT_EQ(host_.Voices, std::vector<std::string>{"v002"});
  EXPECT_TRUE(host_.LogShown) << "the click is used up: no scroll, no close";
  EXPECT_TRUE(host_.Scrolls.empty());
  // Closed: the voice buttons go out of sight.
  host_.HideLog();
  Pass({});
  EXPECT_FALSE(job_.GetVoiceButtons()[0]->IsVisible());
}

TEST_F(LogViewTest, NothingWhileAnotherReasonHoldsTheCoreOrFrame0IsHidden) {
  host_.Reasons = {SuspendTextOff};
  Pass(Wheel(1));
  EXPECT_FALSE(host_.LogShown);
  host_.Reasons.clear();
  host_.Frame0.Blend = 0;
  Pass(Wheel(1));
  EXPECT_FALSE(host_.LogShown);
}

}  // namespace
