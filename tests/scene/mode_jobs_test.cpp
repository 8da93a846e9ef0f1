// The message window's mode jobs and the backlog viewer: which button each shows when, what a
// click on it switches, the skip stop by an advance key, hiding and showing the window on its
// triggers, opening, scrolling and closing the backlog, its voice buttons, the images the jobs
// load, their saved forms, and the idle step against the full one.
#include "scene/mode_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "engine/job_list.h"
#include "graphics/anim_test_support.h"
#include "scene/doc_frame.h"
#include "scene/log_view_job.h"
#include "scene/submenu_job.h"
#include "scene/text_voice_job.h"
#include "support/archive_bytes.h"
#include "widget_input_support.h"

namespace {

using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using widget_input::At;

// The submenu's host is a mode-job host with four more calls.
class FakeModeHost : public TSubmenuHost {
 public:
  // The tests compute button positions from these areas, so changing the numbers here moves their
  // click points too. Both frames start opaque, which the jobs need to show anything.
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
  // The input is changed in place, so a job stepped later in the same frame sees the release
  // already gone. Held buttons stay, as a reset does not lift a key.
  void ResetInput() override {
    Input.Released = Input.Pressed = 0;
    Input.WheelSteps = 0;
    ++InputResets;
  }
  std::string GetSystemFolder() override { return "system"; }
  // The layer holds plain pointers to the jobs' buttons; tests compare them by address.
  std::vector<TDisplayObject*>* GetCursorLayer() override { return &Layer; }
  const TDisplayObject* GetScreenArea() override { return nullptr; }
  TSettings* GetSettings() override { return &Settings; }
  gDocFrame* GetFrame0() override { return &Frame0; }
  gDocFrame* GetLog() override { return &Log; }
  // True if some reason other than the given one is set. With just SuspendTextOff listed, asking
  // with SuspendTextOff gives false, so a job is not blocked by its own suspension.
  bool IsSuspendedByOther(int32_t reason) override {
    return std::any_of(Reasons.begin(), Reasons.end(), [&](int32_t r) { return r != reason; });
  }
  // A reason suspended twice is listed twice, but a single Resume removes both copies.
  void Suspend(int32_t reason) override { Reasons.push_back(reason); }
  void Resume(int32_t reason) override { Reasons.erase(std::remove(Reasons.begin(), Reasons.end(), reason), Reasons.end()); }
  bool IsSkipBlocked() override { return SkipBlocked; }
  bool IsLogShown() override { return LogShown; }
  void ShowLog() override {
    LogShown = true;
    Suspend(SuspendBacklog);
  }
  // The early return leaves the reasons alone when the log is not shown, so a SuspendBacklog that
  // a test put in by hand stays.
  void HideLog() override {
    if (!LogShown) return;
    LogShown = false;
    Resume(SuspendBacklog);
  }
  // Negative lines go back in history. From position 0, -1 gives 1; 1 at position 0 is clamped to
  // 0 and returns false, which the viewer takes as having passed the newest entry. The request is
  // recorded even when nothing moves.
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
  bool IsSubmenuEnabled() override { return SubmenuEnabled; }
  bool CanSave() override { return true; }
  bool CanLoad() override { return false; }
  // Records the first argument alone and leaves the output pointer untouched.
  int32_t CallHost(int32_t a, int32_t, int32_t*) override {
    HostCalls.push_back(a);
    return 0;
  }

  // One frame of input: the layer emptied first, as the core does.
  void Frame(TWidgetInput input) {
    // Must come before each step: with the layer emptied, what Drawn finds was drawn in this
    // frame.
    Input = input;
    Layer.clear();
  }

  TSettings Settings;
  gDocFrame Frame0{0};
  gDocFrame Log{8};
  // The suspend reasons in force; the core counts as suspended while the list is not empty.
  std::vector<int32_t> Reasons;
  bool SkipBlocked = false;
  bool LogShown = false;
  bool TextVisible = true;
  bool FullScreen = false;
  int32_t Entries = 3;  // entries the backlog can scroll back
  // How far back the backlog is scrolled: 0 is the newest entry, Entries the oldest.
  int32_t ScrollPos = 0;
  std::vector<int32_t> Scrolls;
  std::vector<std::string> Voices;
  bool SubmenuEnabled = true;
  std::vector<int32_t> HostCalls;
  int32_t Redraws = 0;
  int32_t InputResets = 0;
  int32_t SceneInvalidations = 0;
  TWidgetInput Input;
  std::vector<TDisplayObject*> Layer;
};

// Button images: each stem's normal image is 40 x 20; "_on" 30 x 30; "_disable" is missing;
// "_over" 10 x 10. A button is thus 40 x 30.
void AddButtonFiles(FakeAnimHost& anims, const std::string& stem) {
  // Width and height are taken as separate maximums: 40 comes from the normal image and 30 from
  // "_on", so no single image has the button's size.
  anims.AddFile("system\\" + stem + ".as", "0 s 40 20\r\n0 i b.png 0 0\r\n");
  anims.AddFile("system\\" + stem + "_on.as", "0 s 30 30\r\n0 i b.png 0 0\r\n");
  anims.AddFile("system\\" + stem + "_over.as", "0 s 10 10\r\n0 i b.png 0 0\r\n");
}

class ModeJobsTest : public ::testing::Test {
 protected:
  ModeJobsTest() {
    // One picture serves every stem; the sizes that matter to the tests are those in the .as
    // files.
    anims_.AddImage("system\\b.png", 40, 30);
    for (const char* stem : {"txauto", "txauto_stop", "txskip", "txskip_stop", "txoff", "lgon",
                             "lgup", "lgdown", "lgskip", "lgoff", "lgvoice", "smsave", "smload",
                             "smcfg"}) {
      AddButtonFiles(anims_, stem);
    }
  }

  // Compares addresses, so it tells the two buttons of one job apart even when they share a
  // position.
  bool Drawn(const TDisplayObject* object) const {
    return std::find(host_.Layer.begin(), host_.Layer.end(), object) != host_.Layer.end();
  }

  // A click at p: down in one frame, up in the next; each frame steps the job.
  void Click(Dwarf& job, TPoint p) {
    // A button needs the press in one step and the release in a later one, so both frames are
    // played. It must already be shown, which is why tests step the job once before they click.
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
  // The button's own size is taken off the corner before the offset is added: x is 760 - 40 - 5 =
  // 715 and y is 576 - 30 + 3 = 549.
  EXPECT_EQ(job.GetButton(0).GetPos(), (TPoint{760 - 40 - 5, 576 - 30 + 3}));
  // A stem without any image gives a button of size 0.
  anims_.RemoveFile("system\\txoff.as");
  // "_disable" does not exist to begin with, so removing these three leaves the stem without an
  // image.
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
  // The button covers (24, 440) to (64, 470), so this point is inside it for both states, which
  // share one place.
  const TPoint on{30, 450};
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(Drawn(&job.GetButton(0)));
  EXPECT_FALSE(Drawn(&job.GetButton(1)));
  Click(job, on);
  EXPECT_TRUE(host_.Settings.Status.AutoText);
  EXPECT_GE(host_.InputResets, 1);
  // The click changes the setting; a further step is played before the drawn button is checked.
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
  // Each entry sets one cause by itself that must keep both buttons out of sight.
  const Case hidden[] = {
      {"suspended", [&] { host_.Reasons = {SuspendTextOff}; }},
      {"frame 0 transparent", [&] { host_.Frame0.Blend = 0; }},
      {"backlog shown", [&] { host_.LogShown = true; }},
  };
  for (const Case& c : hidden) {
    SCOPED_TRACE(c.name);
    // Swapping with a new host's empty list clears the reasons, and the next two lines undo the
    // other causes, so that no case hides the buttons for the one before it.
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
  // With skip mode on, the first call marks the stop as pending and returns false. Skip mode
  // itself goes off at the next step.
  EXPECT_FALSE(job.TakeSkipStart());
  EXPECT_TRUE(job.TakeSkipStart()) << "the second press finds the stop pending";
  host_.Frame(At({400, 300}, 0, BtnDecide));  // Enter still held
  job.Step();
  EXPECT_FALSE(host_.Settings.Status.SkipMessage);
  // The stop stays pending until the key comes up, so the release of the key that stopped the
  // skipping can be caught.
  EXPECT_TRUE(job.IsStopPending());
  EXPECT_TRUE(host_.Layer.empty()) << "no button while the stop is pending";
  const int32_t resets = host_.InputResets;
  host_.Frame(At({400, 300}, 0, 0, BtnDecide));  // released
  job.Step();
  EXPECT_FALSE(job.IsStopPending());
  // Exactly one more reset: the release is cleared in the step that sees it, and the pending stop
  // ends with it.
  EXPECT_EQ(host_.InputResets, resets + 1);
  EXPECT_EQ(host_.Input.Released, 0u) << "the release does not reach the text";

  // While a menu blocks skipping, the start button is drawn disabled.
  host_.SkipBlocked = true;
  host_.Frame({});
  job.Step();
  // A blocked button keeps its place and is still drawn; only its enabled state changes.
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
    // The value for Status.TextOff. As the cases show, 1 stands for the bottom row in full screen,
    // 2 for the pointer outside the window and 4 for Space.
    int32_t bits;
    bool fullScreen;
    TWidgetInput hideInput;
    int32_t reason;  // -1: it stays shown
    TWidgetInput stayInput;  // still hidden after this
    TWidgetInput showInput;
  };
  const TWidgetInput none = At({400, 300});
  // A window hidden by the key returns on a click or on Space. One hidden by the pointer ignores
  // both and returns when the pointer does: with 600 rows, row 599 hides it and row 598 brings it
  // back.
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
    // A host of its own for each case, so that reasons and reset counts do not carry over.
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
    // Hiding suspends the core for exactly one reason, which showing the window must take back.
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
  // The button gives the same reason as Space, so the window then comes back in the same way.
  EXPECT_EQ(job.GetReason(), TextOffDwarf::ReasonKey);
  host_.Frame({});
  job.Step();
  EXPECT_TRUE(host_.Layer.empty());
  // Shown again by a direct call, then the reasons are replaced: the Space below must fail because
  // of the backlog alone and not because the window was hidden already.
  job.ShowWindow();
  host_.Reasons = {SuspendBacklog};
  host_.Frame(At({400, 300}, 0, 0, BtnSpace));
  job.Step();
  EXPECT_FALSE(job.IsHidden()) << "nothing happens while the backlog holds the core";
  EXPECT_TRUE(host_.Layer.empty());
  // A frame that cannot hide (Blend 0) is not hidden.
  host_.Reasons.clear();
  host_.Frame0.Blend = 0;
  // Called directly, so the refusal is in HideWindow itself and not just in the step that reads
  // the triggers.
  job.HideWindow();
  EXPECT_FALSE(job.IsHidden());
}

TEST_F(ModeJobsTest, PlacementsAreSavedAndACutShortSectionIsDamage) {
  TextSkipDwarf saved(&host_);
  saved.LoadImages();
  saved.SetPlacement(0x21, -7, 9);
  // Serialize works in both directions; the archive decides whether it writes or reads.
  const Bytes bytes = Store([&](TArchive* a) { saved.Serialize(a); });
  TextSkipDwarf loaded(&host_);
  loaded.LoadImages();
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetPlacement().Align, 0x21);
  EXPECT_EQ(loaded.GetPlacement().X, -7);
  EXPECT_EQ(loaded.GetPlacement().Y, 9);
  // SetPlacement was not called on the loaded job, so equal positions show that loading also moves
  // the buttons.
  EXPECT_EQ(loaded.GetButton(0).GetPos(), saved.GetButton(0).GetPos());
  // Tries each proper prefix, from no bytes to one byte short, so a cut inside a field is met as
  // well as one between fields.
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
  // Button 1 was not placed by the test: it keeps its default through saving and loading, and the
  // refused button 6 did not spill into it.
  EXPECT_EQ(viewLoaded.GetButtonPlacement(1).Align, 0x12);
  EXPECT_EQ(viewLoaded.GetButtonPlacement(1).Y, -24);
}

// ---- the backlog viewer ----

class LogViewTest : public ModeJobsTest {
 protected:
  // The base fixture has added the image files by now, so they can be loaded here. A DocNum above
  // 0 makes the backlog count as filled, without which it does not open.
  LogViewTest() {
    job_.LoadImages();
    host_.Log.DocNum = 12;
  }
  void Pass(TWidgetInput input) {
    host_.Frame(input);
    job_.Step();
  }
  // A positive number of steps goes back in history, a negative one forward.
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
  // Two wheel steps in one frame scroll by a single entry: with the page-up key after it the
  // record is -1, -1 and the position 2.
  Pass(Wheel(2));
  Pass(At({400, 300}, 0, 0, BtnPageUp));
  EXPECT_EQ(host_.Scrolls, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(host_.ScrollPos, 2);
  // Two moves forward, from 2 to 1 to 0. Both still move, so the backlog stays open.
  Pass(At({400, 300}, 0, 0, BtnDecide));  // an advance key scrolls forward
  Pass(Wheel(-1));
  EXPECT_EQ(host_.ScrollPos, 0);
  EXPECT_TRUE(host_.LogShown);
  // At position 0 ScrollLog returns false, and a forward scroll that cannot move closes the
  // viewer.
  Pass(Wheel(-1));  // past the newest entry
  EXPECT_FALSE(host_.LogShown);
  EXPECT_TRUE(host_.Reasons.empty());

  Pass(At({400, 300}, 0, 0, BtnPageUp));
  ASSERT_TRUE(host_.LogShown);
  Pass(At({400, 300}, 0, 0, BtnMouse2));  // cancel closes it
  EXPECT_FALSE(host_.LogShown);
}

TEST_F(LogViewTest, RunToTheEndScrollsAPassAtATimeUntilTheBacklogCloses) {
  // Starts at the oldest of the three entries, so the run has its full length to go.
  host_.ScrollPos = 3;
  Pass(Wheel(1));
  ASSERT_TRUE(host_.LogShown);
  // The run-to-end button sits at 0x21 + (24, 0): x = 100 + 24, y = 500 - 30.
  Click(job_, {130, 480});
  ASSERT_TRUE(job_.IsRunningToEnd());
  host_.Scrolls.clear();
  for (int32_t i = 0; i < 10 && host_.LogShown; ++i) Pass({});
  // Three passes move from 3 to 0; the fourth finds nothing newer and closes the backlog, which
  // also ends the run.
  EXPECT_EQ(host_.Scrolls, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_FALSE(host_.LogShown);
  EXPECT_FALSE(job_.IsRunningToEnd());

  // Any scroll input, advance or cancel key stops it.
  for (TWidgetInput stop : {Wheel(1), At({400, 300}, 0, 0, BtnCancel)}) {
    // The run before left the position at 0, from where a run would end at once.
    host_.ScrollPos = 3;
    Pass(Wheel(1));
    ASSERT_TRUE(host_.LogShown);
    Click(job_, {130, 480});
    Pass(stop);
    EXPECT_FALSE(job_.IsRunningToEnd());
    // Leaves the backlog closed whichever input stopped the run, so that the next wheel step opens
    // it; a second HideLog would do nothing.
    host_.HideLog();
  }
}

TEST_F(LogViewTest, AVoiceButtonPerMarkReplaysItsVoiceAndLeavesTheBacklogOpen) {
  // The last number of a mark is its line's offset from the top of the area: 70 puts the second
  // button at y = 50 + 70 = 120.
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
  // Five pixels inside the second button, well clear of the first one 60 pixels above it.
  Click(job_, {100 - 24 + 5, 50 + 70 + 5});
  EXPECT_EQ(host_.Voices, std::vector<std::string>{"v002"});
  EXPECT_TRUE(host_.LogShown) << "the click is used up: no scroll, no close";
  EXPECT_TRUE(host_.Scrolls.empty());
  // Closed: the voice buttons go out of sight.
  host_.HideLog();
  // Hiding the log does not touch the buttons by itself; they go out of sight in the next step.
  Pass({});
  EXPECT_FALSE(job_.GetVoiceButtons()[0]->IsVisible());
}

// The log is filled and the wheel step is one that opens it elsewhere, so only the suspension or
// the transparent frame can be what stops it here.
TEST_F(LogViewTest, NothingWhileAnotherReasonHoldsTheCoreOrFrame0IsHidden) {
  host_.Reasons = {SuspendTextOff};
  Pass(Wheel(1));
  EXPECT_FALSE(host_.LogShown);
  host_.Reasons.clear();
  host_.Frame0.Blend = 0;
  Pass(Wheel(1));
  EXPECT_FALSE(host_.LogShown);
}

// ---- the idle step ----

// A job in the walk between the message jobs that changes what they read, once.
class MeddlerJob : public Dwarf {
 public:
  int32_t GetJobCode() const override { return JobQuake; }
  bool IsResident() const override { return true; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  // The action is dropped after it has run, so a change set for one pass does not come back in the
  // next.
  bool Process() override {
    if (Act) Act();
    Act = nullptr;
    return true;
  }
  void Finish() override {}

  std::function<void()> Act;
};

// Every dirty rectangle the buttons report.
class DirtyLog : public TScreenLink {
 public:
  // Rectangles are written as they arrive, so order and repetition are compared as well.
  void AddDirtyRect(const TRect& r) override {
    Text << '[' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ']';
  }
  TSize GetScreenSize() const override { return {800, 600}; }
  std::ostringstream Text;
};

// The five message jobs and the voice buttons in a walk, with a meddler between the hide job and
// the skip job.
struct MessageJobs {
  // The jobs share one host, which must outlive this struct. Their order in the list matters: a
  // change by the meddler comes too late for the log and hide jobs in that pass but is seen by the
  // skip, auto, submenu and voice jobs.
  explicit MessageJobs(FakeModeHost& h)
      : host(h), log(&h), off(&h), skip(&h), autoJob(&h), submenu(&h), voice(&h), list(nullptr) {
    for (TResidentJobBase* job : std::initializer_list<TResidentJobBase*>{
             &log, &off, &skip, &autoJob, &submenu, &voice}) {
      job->LoadImages();
    }
    host.Log.DocNum = 12;
    host.Log.VoiceMarks = {{"v001", 0, 10}, {"v002", 0, 70}};
    for (Dwarf* job :
         std::initializer_list<Dwarf*>{&log, &off, &middle, &skip, &autoJob, &submenu, &voice}) {
      list.Add(job);
    }
  }

  // The order is fixed, as State and Apply refer to buttons by index. The list is built anew on
  // each call because voice buttons come and go, and the pointers hold only until then.
  std::vector<TImageButton*> Buttons() {
    std::vector<TImageButton*> all;
    for (int32_t i = 0; i < LogViewDwarf::kButtonCount; ++i) all.push_back(&log.GetButton(i));
    for (const auto& mark : log.GetVoiceButtons()) all.push_back(mark.get());
    all.push_back(&off.GetButton());
    for (int32_t i = 0; i < 2; ++i) all.push_back(&skip.GetButton(i));
    for (int32_t i = 0; i < 2; ++i) all.push_back(&autoJob.GetButton(i));
    for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) all.push_back(&submenu.GetButton(i));
    for (const auto& [key, button] : voice.GetButtons()) all.push_back(button.get());
    return all;
  }

  // Everything a pass may change: the buttons, what is drawn, the host's record, the jobs'
  // own state and their saved bytes.
  std::string State() {
    std::ostringstream out;
    const std::vector<TImageButton*> buttons = Buttons();
    for (const TImageButton* b : buttons) {
      // The flag is cast to int so that it prints as a number.
      out << int{b->GetVisibleFlag()} << b->IsEnabled() << b->IsHover() << b->IsPressed()
          << b->IsLeftDown() << '@' << b->GetX() << ',' << b->GetY() << ' ';
    }
    out << "\ndrawn:";
    for (const TDisplayObject* drawn : host.Layer) {
      // An index is written in place of the address, so that the texts of two separate sets of
      // jobs can be compared. An object that is not one of the buttons gives the length of the
      // list.
      out << ' ' << (std::find(buttons.begin(), buttons.end(), drawn) - buttons.begin());
    }
    out << "\nhost: reasons";
    for (int32_t r : host.Reasons) out << ' ' << r;
    out << " log " << host.LogShown << " at " << host.ScrollPos << " scrolls " << host.Scrolls.size()
        << " text " << host.TextVisible << " voices " << host.Voices.size() << " calls "
        << host.HostCalls.size() << " redraws " << host.Redraws << " resets " << host.InputResets
        << " invalidations " << host.SceneInvalidations << " auto " << host.Settings.Status.AutoText
        << " skip " << host.Settings.Status.SkipMessage << " input " << host.Input.Released << ','
        << host.Input.Pressed;
    out << "\njobs: " << off.IsHidden() << off.GetReason() << skip.IsStopPending()
        << log.IsRunningToEnd() << " voice buttons";
    for (const auto& [key, button] : voice.GetButtons()) out << ' ' << key << button->IsChecked();
    out << "\nsaved:";
    for (Dwarf* job :
         std::initializer_list<Dwarf*>{&log, &off, &skip, &autoJob, &submenu, &voice}) {
      // The saved form is part of the state, so a step that changes something just in the save is
      // noticed too.
      for (uint8_t byte : Store([&](TArchive* a) { job->Serialize(a); })) out << ' ' << int{byte};
    }
    return out.str();
  }

  // Each job's shown count against a recount of its buttons' own Visible flags; empty when
  // every count agrees.
  std::string StaleCounts() {
    std::ostringstream out;
    // Counts the flags afresh and compares them with the number the job keeps; an imbalance
    // between showing and hiding a button appears here with the job's name.
    auto check = [&out](const char* name, const Dwarf& job, std::vector<const TImageButton*> own) {
      const auto shown = std::count_if(own.begin(), own.end(),
                                       [](const TImageButton* b) { return b->GetVisibleFlag(); });
      if (job.GetShownCount() != static_cast<uint32_t>(shown)) {
        out << name << " counts " << job.GetShownCount() << " of " << shown << "; ";
      }
    };
    std::vector<const TImageButton*> own;
    for (int32_t i = 0; i < LogViewDwarf::kButtonCount; ++i) own.push_back(&log.GetButton(i));
    for (const auto& mark : log.GetVoiceButtons()) own.push_back(mark.get());
    check("log", log, own);
    check("off", off, {&off.GetButton()});
    check("skip", skip, {&skip.GetButton(0), &skip.GetButton(1)});
    check("auto", autoJob, {&autoJob.GetButton(0), &autoJob.GetButton(1)});
    own.clear();
    for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) own.push_back(&submenu.GetButton(i));
    check("submenu", submenu, own);
    own.clear();
    for (const auto& [key, button] : voice.GetButtons()) own.push_back(button.get());
    check("voice", voice, own);
    return out.str();
  }

  FakeModeHost& host;
  LogViewDwarf log;
  TextOffDwarf off;
  TextSkipDwarf skip;
  TextAutoDwarf autoJob;
  SubmenuDwarf submenu;
  TextVoiceDwarf voice;
  MeddlerJob middle;
  TJobList list;
};

// What happens before a pass, drawn at random: the same for both twins.
struct PassEvents {
  int32_t frameBlend = -1;          // frame 0's Blend set before the pass (-1: unchanged)
  int32_t meddlerBlend = -1;        // set by the middle meddler during the walk
  int32_t suspend = -1;             // a reason set (-2: all cleared)
  int32_t log = -1;                 // 1 ShowLog, 0 HideLog
  int32_t place = -1;               // which job is placed again, and where
  int32_t voiceAdd = -1;            // a voice button added at this pen position
  bool voiceDiscard = false;        // every voice button marked for removal
  // Used by whichever job place selects, and without effect when place is -1.
  int32_t align = 0;
  int32_t showButton = -1;          // a button shown or hidden from outside
  bool show = true;
  bool autoText = false;
  bool flipAuto = false;
  bool skipStart = false;
  bool submenuOff = false;
  TWidgetInput input;
};

// The draws come from one generator in sequence, so adding, removing or reordering one changes the
// events of every later pass.
PassEvents DrawEvents(std::mt19937& random, int32_t buttonCount) {
  auto chance = [&](int32_t percent) { return static_cast<int32_t>(random() % 100) < percent; };
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  PassEvents e;
  // The blend stays until it is set again, so a small chance per pass still gives long stretches
  // of hidden passes, which is where the idle step applies.
  if (chance(12)) e.frameBlend = chance(50) ? 0 : 255;
  if (chance(4)) e.meddlerBlend = chance(50) ? 0 : 255;
  // Half of these clear the reasons; otherwise suspended stretches would pile up and little else
  // would be tested.
  if (chance(5)) e.suspend = chance(50) ? -2 : pick(kSuspendReasonCount);
  if (chance(4)) e.log = pick(2);
  if (chance(4)) e.voiceAdd = pick(300);
  e.voiceDiscard = chance(3);
  if (chance(8)) {
    e.place = pick(6);
    const int32_t aligns[] = {BoxAlignNone, 0x11, 0x12, 0x21, 0x22};
    e.align = aligns[pick(5)];
  }
  if (chance(3)) {
    e.showButton = pick(buttonCount);
    e.show = chance(70);
  }
  e.flipAuto = chance(3);
  e.skipStart = chance(3);
  e.submenuOff = chance(5);
  const uint32_t buttons[] = {0, BtnMouse1, BtnMouse2, BtnSpace, BtnDecide, BtnPageUp};
  // Half of the points are anywhere on the screen. The others fall in x 24..103 and y 440..499,
  // over the top left of frame 0, where placement 0x11 puts the buttons.
  TPoint at{pick(800), pick(600)};
  if (chance(50)) at = {24 + pick(80), 440 + pick(60)};  // on frame 0's buttons
  e.input = At(at, chance(30) ? buttons[pick(6)] : 0, chance(20) ? buttons[pick(6)] : 0,
               chance(30) ? buttons[pick(6)] : 0);
  if (chance(5)) e.input.WheelSteps = chance(50) ? 1 : -1;
  return e;
}

void Apply(MessageJobs& jobs, const PassEvents& e) {
  FakeModeHost& host = jobs.host;
  if (e.frameBlend >= 0) host.Frame0.Blend = e.frameBlend;
  // The event is captured by value because the action runs later, during the walk.
  if (e.meddlerBlend >= 0) jobs.middle.Act = [&host, e] { host.Frame0.Blend = e.meddlerBlend; };
  if (e.suspend == -2) host.Reasons.clear();
  if (e.suspend >= 0) host.Suspend(e.suspend);
  if (e.log == 1) host.ShowLog();
  if (e.log == 0) host.HideLog();
  // The offsets 0, 40 and 80 put the three buttons of width 40 side by side when they share an
  // alignment.
  switch (e.place) {
    case 0: jobs.autoJob.SetPlacement(e.align, 0, 0); break;
    case 1: jobs.skip.SetPlacement(e.align, 40, 0); break;
    case 2: jobs.off.SetPlacement(e.align, 80, 0); break;
    // The low two bits of the alignment choose the submenu button: 0x11 gives button 1, 0x22 gives
    // button 2.
    case 3: jobs.submenu.SetButtonPlacement(e.align & 3, e.align, 0, 30); break;
    case 4: jobs.log.SetButtonPlacement(0, e.align, 0, 0); break;
    case 5: jobs.voice.SetPlacement(e.align, 10, 5); break;
    default: break;
  }
  if (e.voiceAdd >= 0) jobs.voice.AddButton(0, "v" + std::to_string(e.voiceAdd), e.voiceAdd, 4);
  if (e.voiceDiscard) jobs.voice.DiscardButtons();
  // Fetched after the voice changes above, which can alter the list.
  const std::vector<TImageButton*> buttons = jobs.Buttons();
  // The index was drawn without knowing how many voice buttons there would be, so one past the end
  // is skipped.
  if (e.showButton >= 0 && static_cast<size_t>(e.showButton) < buttons.size()) {
    buttons[static_cast<size_t>(e.showButton)]->SetVisible(e.show);
  }
  if (e.flipAuto) host.Settings.Status.AutoText = !host.Settings.Status.AutoText;
  if (e.skipStart) {
    // TakeSkipStart marks a stop only while skip mode is on, so the mode is set first.
    host.Settings.Status.SkipMessage = true;
    jobs.skip.TakeSkipStart();
  }
  // Set on every pass, so the submenu is off for just the one pass that asks for it.
  host.SubmenuEnabled = !e.submenuOff;
  // 7 switches on all three triggers for hiding: the bottom row, the pointer outside and Space.
  host.Settings.Status.TextOff = 7;
  // Comes last: it sets this pass's input and empties the layer just before the walk.
  host.Frame(e.input);
}

TEST_F(ModeJobsTest, TheIdleStepLeavesWhatTheFullStepLeaves) {
  DirtyLog dirty;
  // Puts the global link back even when an ASSERT leaves the test early. It is declared after the
  // log and so destroyed before it, and the link does not outlast its target.
  struct LinkScope {
    TScreenLink* previous = gScreenLink;
    ~LinkScope() { gScreenLink = previous; }
  } linkScope;
  gScreenLink = &dirty;
  // The rectangles a walk reports.
  auto walk = [&dirty](MessageJobs& jobs) {
    dirty.Text.str("");
    jobs.list.StepJobs();
    return dirty.Text.str();
  };
  // Each twin makes its passes on its own (nothing else walks between two of its passes).
  std::mt19937 random(31);
  std::vector<PassEvents> events;
  // The events are drawn once, before both runs, so the two get the same list. The seed is fixed,
  // so a failing pass number can be found again.
  for (int32_t pass = 0; pass < 3000; ++pass) events.push_back(DrawEvents(random, 20));
  auto run = [&](bool idleSteps) {
    // The host is declared before the jobs and destroyed after them, as they hold a pointer to it.
    FakeModeHost host;
    MessageJobs jobs(host);
    std::vector<std::string> states;
    int32_t hidden = 0;
    TMessageButtonJob::SetIdleSteps(idleSteps);
    for (const PassEvents& e : events) {
      Apply(jobs, e);
      // The walk's check reads the counts: they must never go stale.
      EXPECT_EQ(jobs.StaleCounts(), "") << "before pass " << states.size();
      // Counted after the events and before the walk, so a blend that the meddler sets counts from
      // the next pass on.
      hidden += host.Frame0.Blend == 0 ? 1 : 0;
      const std::string rects = walk(jobs);
      EXPECT_EQ(jobs.StaleCounts(), "") << "after pass " << states.size();
      // The rectangles are compared apart from the state, because a button could be moved and put
      // back within one pass and leave no other trace.
      states.push_back(jobs.State() + "\ndirty: " + rects);
    }
    TMessageButtonJob::SetIdleSteps(true);
    return std::make_pair(states, hidden);
  };
  const auto [quick, hiddenPasses] = run(true);
  const auto full = run(false).first;
  for (size_t pass = 0; pass < events.size(); ++pass) {
    // Stops at the first difference, since the later passes build on the state it left.
    ASSERT_EQ(quick[pass], full[pass]) << "pass " << pass;
  }
  EXPECT_GT(hiddenPasses, 300) << "the walk should spend a good share of passes hidden";

  // Outside a walk, a step finds frame 0 for itself: a change between two direct steps counts.
  FakeModeHost directHost;
  MessageJobs direct(directHost);
  direct.skip.SetPlacement(0x11, 40, 0);
  directHost.Frame0.Blend = 0;
  directHost.Frame({});
  // This step sees a transparent frame 0. If its finding were kept for the next job, the skip
  // button below would stay hidden although the frame is opaque again.
  direct.autoJob.Step();
  directHost.Frame0.Blend = 255;
  direct.skip.Step();
  EXPECT_TRUE(direct.skip.GetButton(0).IsVisible());
}

}  // namespace
