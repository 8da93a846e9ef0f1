// The voice replay buttons: where a voice mark puts its button, when the buttons show, that a
// click replays the voice, that clearing the text removes them at the next pass, and the saved
// placement.
#include "scene/text_voice_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "graphics/anim_test_support.h"
#include "scene/doc_frame.h"
#include "support/archive_bytes.h"
#include "widget_input_support.h"

namespace {

using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using widget_input::At;

class FakeVoiceHost : public TModeJobHost {
 public:
  FakeVoiceHost() {
    Frame0.SetArea(MakeRect(24, 440, 760, 576));
    Frame0.Blend = 255;
  }
  int32_t GetClock() override { return 1000; }
  bool IsSuspended() override { return Suspended; }
  void ResetInput() override {
    Input.Released = Input.Pressed = 0;
    ++InputResets;
  }
  std::string GetSystemFolder() override { return "system"; }
  std::vector<TDisplayObject*>* GetCursorLayer() override { return &Layer; }
  const TDisplayObject* GetScreenArea() override { return nullptr; }
  TSettings* GetSettings() override { return &Settings; }
  gDocFrame* GetFrame0() override { return &Frame0; }
  gDocFrame* GetLog() override { return nullptr; }
  bool IsLogShown() override { return LogShown; }
  TWidgetInput GetWidgetInput() override { return Input; }
  TSize GetSceneSize() override { return {800, 600}; }
  void PlayVoice(const std::string& name) override { Voices.push_back(name); }

  void Frame(TWidgetInput input) {
    Input = input;
    Layer.clear();
  }

  TSettings Settings;
  gDocFrame Frame0{0};
  bool Suspended = false;
  bool LogShown = false;
  std::vector<std::string> Voices;
  int32_t InputResets = 0;
  TWidgetInput Input;
  std::vector<TDisplayObject*> Layer;
};

// Frame areas without a hub: frame 0 is the host's, frame 1 another one.
class TestVoiceJob : public TextVoiceDwarf {
 public:
  explicit TestVoiceJob(FakeVoiceHost* host) : TextVoiceDwarf(host), host_(host) {}

 protected:
  TRect FrameArea(int32_t frame) override {
    if (frame == 0) return host_->Frame0.Area;
    if (frame == 1) return MakeRect(100, 100, 300, 200);
    return {};
  }

 private:
  FakeVoiceHost* host_;
};

class TextVoiceTest : public ::testing::Test {
 protected:
  TextVoiceTest() {
    // Normal 24 x 16, pressed 20 x 20, no disabled image, hover 8 x 8: a button is 24 x 20.
    anims_.AddImage("system\\v.png", 24, 20);
    anims_.AddFile("system\\lgvoice.as", "0 s 24 16\r\n0 i v.png 0 0\r\n");
    anims_.AddFile("system\\lgvoice_on.as", "0 s 20 20\r\n0 i v.png 0 0\r\n");
    anims_.AddFile("system\\lgvoice_over.as", "0 s 8 8\r\n0 i v.png 0 0\r\n");
    job_.LoadImages();
  }

  void Pass(TWidgetInput input = {}) {
    host_.Frame(input);
    job_.Step();
  }
  bool Drawn(const TDisplayObject* object) const {
    return std::find(host_.Layer.begin(), host_.Layer.end(), object) != host_.Layer.end();
  }
  TextVoiceDwarf::Button* ButtonAt(size_t n) {
    auto it = job_.GetButtons().begin();
    std::advance(it, static_cast<long>(n));
    return it->second.get();
  }

  FakeAnimHost anims_;
  FakeVoiceHost host_;
  TestVoiceJob job_{&host_};
};

TEST_F(TextVoiceTest, TwoMarksWithTheDefaultPlacementGiveTwoButtonsAtTheSamePlace) {
  EXPECT_EQ(job_.GetPlacement().Align, 0x55);
  job_.AddButton(0, "v001.ogg", 100, 10);
  job_.AddButton(0, "v002.ogg", 300, 40);
  ASSERT_EQ(job_.GetButtons().size(), 2u);
  EXPECT_EQ(ButtonAt(0)->GetSize(), (TSize{24, 20}));
  // Align 0x55 gives 0 on both axes: every button sits at (747, 485).
  EXPECT_EQ(ButtonAt(0)->GetPos(), (TPoint{747, 485}));
  EXPECT_EQ(ButtonAt(1)->GetPos(), (TPoint{747, 485}));
  EXPECT_FALSE(ButtonAt(0)->IsVisible()) << "a new button is hidden until the next pass";
  Pass();
  // Both drawn, the later one over the earlier.
  ASSERT_EQ(host_.Layer.size(), 2u);
  EXPECT_EQ(host_.Layer[0], ButtonAt(0));
  EXPECT_EQ(host_.Layer[1], ButtonAt(1));
  EXPECT_EQ(job_.GetNextKey(), 2);
}

TEST_F(TextVoiceTest, NibbleThreeTakesThePenPositionOnlyWhenTheButtonIsMade) {
  job_.SetPlacement(0x33, 5, -3);
  job_.AddButton(0, "a.ogg", 100, 10);
  job_.AddButton(1, "b.ogg", 7, 8);
  // Frame 0's area starts at (24, 440), frame 1's at (100, 100).
  EXPECT_EQ(ButtonAt(0)->GetPos(), (TPoint{24 + 100 + 5, 440 + 10 - 3}));
  EXPECT_EQ(ButtonAt(1)->GetPos(), (TPoint{100 + 7 + 5, 100 + 8 - 3}));
  // Placing again has no pen position: nibble 3 gives 0 (here y; x at the frame's left).
  job_.SetPlacement(0x31, 2, 4);
  EXPECT_EQ(ButtonAt(0)->GetPos(), (TPoint{24 + 2, 0 + 4}));
  EXPECT_EQ(ButtonAt(1)->GetPos(), (TPoint{100 + 2, 0 + 4}));
  // 0x22: the bottom right of each button's own frame.
  job_.SetPlacement(0x22, 0, 0);
  EXPECT_EQ(ButtonAt(1)->GetPos(), (TPoint{300 - 24, 200 - 20}));
}

TEST_F(TextVoiceTest, ButtonsHideWhileSuspendedWithoutTextOrUnderTheBacklog) {
  job_.AddButton(0, "a.ogg", 0, 0);
  struct Case {
    const char* name;
    bool suspended;
    int32_t blend;
    bool log;
    int32_t align;
    bool shown;
  };
  const Case cases[] = {
      {"running", false, 255, false, 0x55, true},
      {"core suspended", true, 255, false, 0x55, false},
      {"frame 0 transparent", false, 0, false, 0x55, false},
      {"backlog open", false, 255, true, 0x55, false},
      {"no placement", false, 255, false, BoxAlignNone, false},
  };
  for (const Case& c : cases) {
    host_.Suspended = c.suspended;
    host_.Frame0.Blend = c.blend;
    host_.LogShown = c.log;
    job_.SetPlacement(c.align, 747, 485);
    Pass();
    EXPECT_EQ(ButtonAt(0)->IsVisible(), c.shown) << c.name;
    EXPECT_EQ(Drawn(ButtonAt(0)), c.shown) << c.name;
  }
}

TEST_F(TextVoiceTest, AClickReplaysTheButtonsVoiceAndResetsTheInput) {
  job_.SetPlacement(0x11, 0, 0);  // frame 0's top left
  job_.AddButton(0, "first.ogg", 0, 0);
  job_.AddButton(0, "second.ogg", 0, 0);
  // The second one aside, so that each is hit alone.
  ButtonAt(1)->SetPos(24 + 100, 440);
  Pass();
  const TPoint second{24 + 100 + 5, 445};
  Pass(At(second, BtnMouse1, BtnMouse1));
  Pass(At(second, 0, 0, BtnMouse1));
  EXPECT_EQ(host_.Voices, (std::vector<std::string>{"second.ogg"}));
  EXPECT_GE(host_.InputResets, 1);
  // A right click plays nothing.
  const TPoint first{24 + 5, 445};
  Pass(At(first, BtnMouse2, BtnMouse2));
  Pass(At(first, 0, 0, BtnMouse2));
  EXPECT_EQ(host_.Voices.size(), 1u);
  Pass(At(first, BtnMouse1, BtnMouse1));
  Pass(At(first, 0, 0, BtnMouse1));
  EXPECT_EQ(host_.Voices.back(), "first.ogg");
}

TEST_F(TextVoiceTest, DiscardedButtonsGoAtTheNextPassAndResetDeletesThemAll) {
  job_.AddButton(0, "a.ogg", 0, 0);
  job_.AddButton(0, "b.ogg", 0, 0);
  Pass();
  job_.DiscardButtons();
  // A mark of the new page comes after the clearing and stays.
  job_.AddButton(0, "c.ogg", 0, 0);
  EXPECT_EQ(job_.GetButtons().size(), 3u);
  Pass();
  ASSERT_EQ(job_.GetButtons().size(), 1u);
  EXPECT_EQ(ButtonAt(0)->VoiceName, "c.ogg");
  EXPECT_EQ(host_.Layer.size(), 1u);
  // While suspended the marked buttons wait (the job does nothing but hide them).
  job_.DiscardButtons();
  host_.Suspended = true;
  Pass();
  EXPECT_EQ(job_.GetButtons().size(), 1u);

  job_.SetPlacement(0x11, 1, 2);
  job_.Reset();
  EXPECT_TRUE(job_.GetButtons().empty());
  EXPECT_EQ(job_.GetPlacement().Align, 0x55);
  EXPECT_EQ(job_.GetPlacement().X, 747);
  EXPECT_EQ(job_.GetPlacement().Y, 485);
  EXPECT_FALSE(job_.IsFinished());
  // Unload drops the images: a button made afterwards has nothing to show.
  job_.Unload();
  job_.AddButton(0, "d.ogg", 0, 0);
  EXPECT_EQ(ButtonAt(0)->GetSize(), (TSize{0, 0}));
}

TEST_F(TextVoiceTest, ThePlacementIsSavedAndTheButtonsArePlacedAgainAfterLoading) {
  job_.SetPlacement(0x12, -6, 9);
  const Bytes bytes = Store([&](TArchive* a) { job_.Serialize(a); });
  TestVoiceJob loaded(&host_);
  loaded.LoadImages();
  loaded.AddButton(0, "a.ogg", 0, 0);  // made by a frame's replay before the section is read
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetPlacement().Align, 0x12);
  EXPECT_EQ(loaded.GetPlacement().X, -6);
  EXPECT_EQ(loaded.GetPlacement().Y, 9);
  // 0x12: x at the right of frame 0 less the button's width, y at its top.
  EXPECT_EQ(loaded.GetButtons().begin()->second->GetPos(), (TPoint{760 - 24 - 6, 440 + 9}));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TestVoiceJob job(&host_);
    LoadFixture shortLoad(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    ExpectDamage([&] { job.Serialize(shortLoad.archive()); });
  }
}

}  // namespace
