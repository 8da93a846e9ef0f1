// The submenu job: its three buttons' images and placement against frame 0, when they are shown
// and enabled (the submenu switch, saving and loading allowed, the core's state), the host call a
// click makes, and the saved placements.
#include "scene/submenu_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "graphics/anim_test_support.h"
#include "scene/doc_frame.h"
#include "support/archive_bytes.h"

namespace {

using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// The first two arguments of a host call. The defaulted comparison lets whole lists of calls be
// checked at once, order included.
struct HostCall {
  int32_t a;
  int32_t b;
  bool operator==(const HostCall&) const = default;
};

// Stands in for the scene: a test sets the public switches, the job reads them through the
// overrides, and the calls and drawn buttons are collected for checking.
class FakeSubmenuHost : public TSubmenuHost {
 public:
  FakeSubmenuHost() {
    // The buttons are placed against this area and hide while frame 0's blend is 0, so both must
    // be set before the job can draw.
    Frame0.SetArea(MakeRect(24, 440, 760, 576));
    Frame0.Blend = 255;
  }
  bool IsSuspended() override { return Suspended; }
  void ResetInput() override {
    // Drops the edges but leaves Held, so the click that was used is not seen again in the same
    // frame.
    Input.Released = Input.Pressed = 0;
    ++InputResets;
  }
  std::string GetSystemFolder() override { return "system"; }
  // The job puts the buttons it draws into this list. They stay the job's own; the list holds bare
  // pointers.
  std::vector<TDisplayObject*>* GetCursorLayer() override { return &Layer; }
  const TDisplayObject* GetScreenArea() override { return nullptr; }
  TSettings* GetSettings() override { return &Settings; }
  gDocFrame* GetFrame0() override { return &Frame0; }
  bool IsLogShown() override { return LogShown; }
  TWidgetInput GetWidgetInput() override { return Input; }
  TSize GetSceneSize() override { return {800, 600}; }
  bool IsSubmenuEnabled() override { return Enabled; }
  bool CanSave() override { return SaveAllowed; }
  bool CanLoad() override { return LoadAllowed; }
  int32_t CallHost(int32_t a, int32_t b, int32_t* c) override {
    EXPECT_EQ(c, nullptr);
    Calls.push_back({a, b});
    return 0;
  }

  void Frame(TWidgetInput input) {
    Input = input;
    // Emptied for each frame, so that the layer shows what the latest step drew and not what
    // earlier ones did.
    Layer.clear();
  }

  TSettings Settings;
  gDocFrame Frame0{0};
  bool Suspended = false;
  bool LogShown = false;
  bool Enabled = true;
  bool SaveAllowed = true;
  bool LoadAllowed = true;
  int32_t InputResets = 0;
  std::vector<HostCall> Calls;
  TWidgetInput Input;
  std::vector<TDisplayObject*> Layer;
};

// Pressed and Released are the changes of one frame, Held is the state during it. With the
// defaults the cursor only rests at p.
TWidgetInput At(TPoint p, uint32_t pressed = 0, uint32_t held = 0, uint32_t released = 0) {
  TWidgetInput input;
  input.Cursor = p;
  input.Pressed = pressed;
  input.Held = held;
  input.Released = released;
  input.Moved = true;
  return input;
}

class SubmenuTest : public ::testing::Test {
 protected:
  SubmenuTest() {
    anims_.AddImage("system\\b.png", 40, 30);
    // Each button: normal 40 x 20, pressed 30 x 30, no disabled image, hover 10 x 10: 40 x 30.
    for (const char* stem : {"smsave", "smload", "smcfg"}) {
      const std::string base = std::string("system\\") + stem;
      anims_.AddFile(base + ".as", "0 s 40 20\r\n0 i b.png 0 0\r\n");
      anims_.AddFile(base + "_on.as", "0 s 30 30\r\n0 i b.png 0 0\r\n");
      anims_.AddFile(base + "_over.as", "0 s 10 10\r\n0 i b.png 0 0\r\n");
    }
    // The animation files must be registered by now, since loading looks them up.
    job_.LoadImages();
    // Top left of frame 0's area, 50 pixels apart.
    for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) job_.SetButtonPlacement(i, 0x11, 50 * i, 0);
  }

  bool Drawn(int32_t button) {
    // Compared by address: the layer must hold the job's own button object, not an equal one.
    const TDisplayObject* object = &job_.GetButton(button);
    return std::find(host_.Layer.begin(), host_.Layer.end(), object) != host_.Layer.end();
  }

  // One frame. The default input has no mouse button down or released.
  void Step(TWidgetInput input = {}) {
    host_.Frame(input);
    job_.Step();
  }

  // Down in one frame, up in the next, over the button.
  void Click(int32_t button) {
    // A point 5 pixels inside the button's top left corner in the fixture's placement: button 2
    // starts at 24 + 100, so x is 129. A button that a test has moved is not followed.
    const TPoint p{24 + 50 * button + 5, 445};
    Step(At(p, BtnMouse1, BtnMouse1));
    // The release needs a frame of its own, since a click is a press followed by a release over
    // the button.
    Step(At(p, 0, 0, BtnMouse1));
  }

  FakeAnimHost anims_;
  // Declared before job_, which keeps its address, so the host is built first and destroyed last.
  FakeSubmenuHost host_;
  SubmenuDwarf job_{&host_};
};

TEST_F(SubmenuTest, ButtonsAreLoadedAndPlacedAgainstFrame0) {
  EXPECT_EQ(job_.GetJobCode(), JobSubmenu);
  EXPECT_TRUE(job_.IsResident());
  EXPECT_TRUE(job_.IsSingleton());
  for (const char* name : {"system\\smsave.as", "system\\smload_on.as", "system\\smcfg_disable.as",
                           "system\\smcfg_over.as"}) {
    // The job asks for the disabled picture too, although the fixture has none, and must manage
    // without it.
    EXPECT_NE(std::find(anims_.opened.begin(), anims_.opened.end(), name), anims_.opened.end())
        << name;
  }
  for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) {
    // The size covers the largest width and height among the states: 40 from the normal picture,
    // 30 from the pressed one.
    EXPECT_EQ(job_.GetButton(i).GetSize(), (TSize{40, 30}));
    EXPECT_EQ(job_.GetButton(i).GetPos(), (TPoint{24 + 50 * i, 440}));
  }
  // 0x22: the bottom right, then the offset; other indices change nothing.
  job_.SetButtonPlacement(1, 0x22, -5, 3);
  // The button's far corner meets the area's, then the offset is added: x = 760 - 40 - 5 = 715 and
  // y = 576 - 30 + 3 = 549.
  EXPECT_EQ(job_.GetButton(1).GetPos(), (TPoint{760 - 40 - 5, 576 - 30 + 3}));
  job_.SetButtonPlacement(3, 0x11, 1, 1);
  job_.SetButtonPlacement(-1, 0x11, 1, 1);
  // Valid indices are 0 to 2. Had 3 or -1 been bent into that range, an end button would now have
  // X = 1.
  EXPECT_EQ(job_.GetPlacement(0).X, 0);
  EXPECT_EQ(job_.GetPlacement(2).X, 100);

  // A reset hides every button again.
  job_.Reset();
  // The layer is filled only by a step, so one is needed to see that nothing is drawn.
  Step();
  EXPECT_TRUE(host_.Layer.empty());
  for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) {
    EXPECT_EQ(job_.GetPlacement(i).Align, BoxAlignNone);
  }
}

TEST_F(SubmenuTest, EachButtonCallsTheHostWithItsCode) {
  for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) Click(i);
  EXPECT_EQ(host_.Calls, (std::vector<HostCall>{{1, 0}, {2, 0}, {3, 0}}));
  // One reset per click, so the release that pressed a button cannot also act elsewhere in the
  // scene.
  EXPECT_EQ(host_.InputResets, 3);
  // A right click calls nothing.
  const TPoint p{30, 445};
  // The point lies over button 0, so the mouse button is what makes the difference.
  Step(At(p, BtnMouse2, BtnMouse2));
  Step(At(p, 0, 0, BtnMouse2));
  EXPECT_EQ(host_.Calls.size(), 3u);
}

// Which buttons are drawn, which are enabled, and which clicks reach the host.
TEST_F(SubmenuTest, TheSwitchAndTheRecordStateEnableTheButtons) {
  struct Case {
    const char* name;
    bool enabled, save, load;
    // Saving needs the switch and CanSave, loading the switch and CanLoad; the third button
    // depends on the switch alone.
    bool expect[3];
  };
  const Case cases[] = {
      {"all allowed", true, true, true, {true, true, true}},
      {"submenu off", false, true, true, {false, false, false}},
      {"no saving", true, false, true, {false, true, true}},
      {"nothing recorded", true, false, false, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Enabled = c.enabled;
    host_.SaveAllowed = c.save;
    host_.LoadAllowed = c.load;
    host_.Calls.clear();
    std::vector<HostCall> expected;
    for (int32_t i = 0; i < SubmenuDwarf::kButtonCount; ++i) {
      // The buttons take up the host's switches during a step, so one must pass before their state
      // is read.
      Step();
      EXPECT_TRUE(Drawn(i)) << i;  // drawn, enabled or not
      EXPECT_EQ(job_.GetButton(i).IsEnabled(), c.expect[i]) << i;
      Click(i);
      // A disabled button is still clicked but must add no call, so the final comparison also
      // catches calls too many.
      if (c.expect[i]) expected.push_back({SubmenuDwarf::kHostCodes[i], 0});
    }
    EXPECT_EQ(host_.Calls, expected);
  }
}

TEST_F(SubmenuTest, ButtonsHideWhileTheWindowIsNotThere) {
  job_.SetButtonPlacement(1, BoxAlignNone, 0, 0);
  Step();
  EXPECT_TRUE(Drawn(0));
  EXPECT_FALSE(Drawn(1)) << "Align 0xFFFF: no button";
  EXPECT_TRUE(Drawn(2));
  // Clicks where button 1 stood before it lost its placement; nothing may answer there.
  Click(1);
  EXPECT_TRUE(host_.Calls.empty());

  struct Case {
    const char* name;
    bool suspended, log;
    int32_t blend;
  };
  for (const Case& c : {Case{"suspended", true, false, 255}, Case{"backlog", false, true, 255},
                        Case{"frame 0 hidden", false, false, 0}}) {
    SCOPED_TRACE(c.name);
    host_.Suspended = c.suspended;
    host_.LogShown = c.log;
    host_.Frame0.Blend = c.blend;
    Step();
    EXPECT_TRUE(host_.Layer.empty());
    EXPECT_FALSE(job_.GetButton(0).IsVisible());
    Click(0);
    EXPECT_TRUE(host_.Calls.empty());
    // Restored so that each case hides the buttons for one reason only.
    host_.Suspended = host_.LogShown = false;
    host_.Frame0.Blend = 255;
  }
}

TEST_F(SubmenuTest, PlacementsAreSavedAndDamageIsRefused) {
  job_.SetButtonPlacement(1, 0x22, -5, 3);
  job_.SetButtonPlacement(2, BoxAlignNone, 0, 0);
  const Bytes bytes = Store([&](TArchive* a) { job_.Serialize(a); });
  // Written by hand: the job base (no thread, no flags), then per button Align, X, Y.
  const Bytes expected = {
      'D', 'w', 0xFF, 0x00, 'D', 'w',                         // "Dwarf"
      'S', 'u',                                               // "SubmenuDwarf"
      0x11, 0x00, 0x00, 0x00, 0x00,                           // 0x11, 0, 0
      0x22, 0xFB, 0xFF, 0x03, 0x00,                           // 0x22, -5, 3
      0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0xFFFF, 0, 0
      'S', 'u'};
  // An alignment such as 0x11 takes one byte, while 0xFFFF takes a 0x80 byte and four more, so the
  // last button needs 9 bytes instead of 5. The offsets are two bytes each, low byte first: -5 is
  // FB FF.
  EXPECT_EQ(bytes, expected);

  SubmenuDwarf loaded(&host_);
  // Alignment 0x22 depends on the button's size, so the loaded job needs the same images to arrive
  // at the same position.
  loaded.LoadImages();
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetPlacement(1).Align, 0x22);
  EXPECT_EQ(loaded.GetPlacement(1).X, -5);
  EXPECT_EQ(loaded.GetPlacement(2).Align, BoxAlignNone);
  EXPECT_EQ(loaded.GetButton(1).GetPos(), job_.GetButton(1).GetPos());
  // Tries each length from 0 to one byte short of the whole, so a cut inside a tag, an alignment
  // or an offset is covered. A new job each time keeps a partial load from affecting the next.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SubmenuDwarf job(&host_);
    LoadFixture shortLoad(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    ExpectDamage([&] { job.Serialize(shortLoad.archive()); });
  }
}

}  // namespace
