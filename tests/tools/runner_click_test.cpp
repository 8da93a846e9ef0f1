// End to end through the headless runner: an assembled script prints a line and waits for a click
// at the page end. The page cursor, an ".as" animation of three cells (160 ms each) in the
// system folder, animates in the PNG frames at its script's times; a click or Enter ends the
// wait; in auto mode the wait ends by itself after the settings' time. A button widget shows its
// normal, hover and pressed images as the injected pointer moves and presses, and its receiver
// hears each click once. Pictures are read back with libpng.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "graphics/argb_image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/widget.h"
#include "runner/runner.h"
#include "engine/core.h"
#include "scene/click_jobs.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/scene_engine.h"
#include "scene/widget_input.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr uint32_t kBlue = 0x2060A0;
constexpr uint32_t kCells[3] = {0xFF0000, 0x00FF00, 0xFFFF00};
constexpr int32_t kCellFrames = 10;  // 160 ms a cell at 16 ms a frame
// The page cursor (16 x 16) sits at the bottom right of frame 0's area (24, 440) - (760, 576).
constexpr TPoint kCursorProbe{760 - 8, 576 - 8};

// The button: 40 x 20 at (600, 100); its three state images.
constexpr TRect kButton{600, 100, 640, 120};
constexpr uint32_t kNormal = 0x808080;
constexpr uint32_t kHover = 0xFF00FF;
constexpr uint32_t kPressed = 0x00FFFF;

using Picture = PngPicture;

class Clicks : public TButtonReceiver {
 public:
  void OnButton(int32_t id, int32_t code, int32_t) override {
    if (code == WidgetLeftClick) clicks.push_back(id);
  }
  std::vector<int32_t> clicks;
};

using runner_fixture::Bytes;

class RunnerClick : public ::testing::Test {
 protected:
  static constexpr int32_t kFrames = 52;

  RunnerClick() {
    disk_.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9",
                Bytes(scriptasm::AssembleScriptOrThrow(".label START\n"
                                                       "    Text \"Hello\"\n"
                                                       "    Cmd 0x1105\n"
                                                       "    VarGInt 0\n"
                                                       "    PushInt 1\n"
                                                       "    Assign\n"
                                                       "    Pop\n"
                                                       "loop:\n"
                                                       "    Cmd 0x1206\n"
                                                       "    Jump @loop\n")));
    // Text at once, so the wait begins in the first frames.
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
    disk_.Write("/game/system/page.as",
                "0 s 16 16\r\n0 i p0.png 0 0\r\n160 i p1.png 0 0\r\n320 i p2.png 0 0\r\n"
                "480 j 0\r\n");
    for (int32_t i = 0; i < 3; ++i) {
      disk_.Write("/game/system/p" + std::to_string(i) + ".png",
                  picture_bytes::PngRgba(16, 16, std::vector<uint32_t>(256, 0xFF000000u | kCells[i])));
    }
  }

  // Runs the script with the input; every frame is written and read back.
  runner::Result Run(const std::string& input, bool autoMode = false,
                     std::function<void(int32_t, TSceneEngine&, TScreen&)> beforeCompose = nullptr) {
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.variables = {"done"};
    options.configure = [autoMode](TSettings& settings) {
      settings.SystemFolder = "system";
      if (autoMode) {
        settings.Status.AutoText = true;
        settings.Status.AutoTextTimeout = 500;
        settings.Status.AutoTextTimeoutVoice = 0;
      }
    };
    options.prepare = [this](TSceneEngine& engine) {
      bank_ = engine.GetSurfaceBank();
      runner_fixture::ShowOnLayer0(engine, bank_->AcquireFill(0xFF000000u | kBlue, 800, 600, -1));
    };
    options.beforeCompose = [this, beforeCompose = std::move(beforeCompose)](
                                int32_t frame, TSceneEngine& engine, TScreen& screen) {
      if (beforeCompose) beforeCompose(frame, engine, screen);
      if (frame + 1 == kFrames) {
        cursorRefs_ = 0;
        for (const auto& entry : bank_->GetEntries()) {
          if (!entry->Name.empty()) cursorRefs_ += entry->RefCount;
        }
      }
    };
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten<Picture>(result);
    // The cursor holds one cell at a time: every cell it showed before was given back.
    EXPECT_LE(cursorRefs_, 1) << "an image the cursor took was not given back";
    return result;
  }

  // The first frame that shows the cursor.
  int32_t FirstCursorFrame() const {
    for (size_t f = 0; f < pictures_.size(); ++f) {
      if (pictures_[f].At(kCursorProbe) == kCells[0]) return static_cast<int32_t>(f);
    }
    return -1;
  }

  // The cursor animates from frame `from` until (not including) frame `until`, then is gone.
  void ExpectCursorBetween(int32_t from, int32_t until) {
    for (int32_t f = 0; f < static_cast<int32_t>(pictures_.size()); ++f) {
      const uint32_t seen = pictures_[static_cast<size_t>(f)].At(kCursorProbe);
      if (f < from || f >= until) {
        EXPECT_EQ(seen, kBlue) << "frame " << f;
      } else {
        EXPECT_EQ(seen, kCells[((f - from) / kCellFrames) % 3]) << "frame " << f;
      }
    }
  }

  TempDisk disk_;
  SurfaceBank* bank_ = nullptr;
  int32_t cursorRefs_ = 0;
  std::vector<Picture> pictures_;
};

TEST_F(RunnerClick, ThePageCursorAnimatesUntilAClick) {
  // The cursor's cells at program times 0, 160, 320 and again after the jump at 480.
  const runner::Result waiting = Run("");
  const int32_t start = FirstCursorFrame();
  ASSERT_GE(start, 0);
  ASSERT_LT(start, 5);
  ExpectCursorBetween(start, kFrames);
  EXPECT_EQ(waiting.variables.at(0).text, "0");

  struct Case {
    const char* name;
    std::string input;
    int32_t endsAt;  // the frame whose picture no longer shows the cursor
  };
  const Case cases[] = {
      {"mouse", "40 mouse-down left\n42 mouse-up left\n", 42},
      {"short click", "40 click left\n", 41},
      {"Enter", "40 key-down Enter\n41 key-up Enter\n", 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runner::Result result = Run(c.input);
    ASSERT_EQ(FirstCursorFrame(), start);
    ExpectCursorBetween(start, c.endsAt);
    EXPECT_EQ(result.variables.at(0).text, "1");
  }
}

TEST_F(RunnerClick, AutoModeEndsTheWaitAfterTheSettingsTime) {
  const runner::Result result = Run("", true);
  const int32_t start = FirstCursorFrame();
  ASSERT_GE(start, 0);
  // 500 ms after the wait began: 32 frames of 16 ms (31 x 16 = 496 is not yet enough).
  ExpectCursorBetween(start, start + 32);
  EXPECT_EQ(result.variables.at(0).text, "1");
}

TEST_F(RunnerClick, AButtonFollowsThePointerAndReportsEachClickOnce) {
  TArgbImage normal, hover, pressed;
  normal.CreateFilled(40, 20, 0xFF000000u | kNormal);
  hover.CreateFilled(40, 20, 0xFF000000u | kHover);
  pressed.CreateFilled(40, 20, 0xFF000000u | kPressed);
  SprObjEx normalSprite, hoverSprite, pressedSprite;
  normalSprite.SetImage(&normal);
  hoverSprite.SetImage(&hover);
  pressedSprite.SetImage(&pressed);
  Clicks receiver;
  TImageButton button;
  for (SprObjEx* s : {&normalSprite, &hoverSprite, &pressedSprite}) s->SetPos(kButton.left, kButton.top);
  button.SetupWithImages4(nullptr, &receiver, 9, 0, kButton.left, kButton.top, kButton.Width(),
                          kButton.Height(), &normalSprite, &pressedSprite, nullptr, &hoverSprite);
  auto drive = [&](int32_t frame, TSceneEngine& engine, TScreen& screen) {
    if (frame == 0) button.Invalidate();
    button.UpdateFromInput(WidgetInputOf(*engine.GetInput()));
    screen.AddChildAt(2, &button);
  };
  Run("0 mouse-move 10 10\n"
      "5 mouse-move 610 110\n"
      "8 mouse-down left\n"
      "10 mouse-move 700 300\n"   // off the button while pressed: no click
      "12 mouse-up left\n"
      "15 mouse-move 620 105\n"
      "18 mouse-down left\n"
      "20 mouse-up left\n"        // a click
      "25 click left\n"           // a short click: pressed in 25, released in 26
      "30 mouse-move 10 10\n",
      false, drive);
  const TPoint probe{620, 110};
  auto expected = [](int32_t f) {
    if (f < 5) return kNormal;
    if (f < 8) return kHover;
    if (f < 10) return kPressed;
    if (f < 15) return kNormal;
    if (f < 18) return kHover;
    if (f < 20) return kPressed;
    if (f < 25) return kHover;
    if (f < 26) return kPressed;
    if (f < 30) return kHover;
    return kNormal;
  };
  for (int32_t f = 0; f < kFrames; ++f) {
    EXPECT_EQ(pictures_[static_cast<size_t>(f)].At(probe), expected(f)) << "frame " << f;
  }
  EXPECT_EQ(receiver.clicks, (std::vector<int32_t>{9, 9}));
}

// The click jump: armed with a position, a click anywhere makes the script jump there while the
// script goes on running; -1, or a cancel, leaves the script's flow alone.
TEST(RunnerClickGoto, AClickJumpsTheRunningScript) {
  struct Case {
    const char* name;
    const char* arm;  // the commands that arm (or disarm) the jump
    const char* done;
  };
  const Case cases[] = {
      {"armed", "    Cmd 0x1106, @jumped\n", "1"},
      {"re-armed", "    Cmd 0x1106, @loop\n    Cmd 0x1106, @jumped\n", "1"},
      {"minus one", "    Cmd 0x1106, -1\n", "0"},
      {"cancelled", "    Cmd 0x1106, @jumped\n    Cmd 0x1109\n", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDisk disk;
    disk.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk.Write("/game/data/main.q9",
               Bytes(scriptasm::AssembleScriptOrThrow(std::string(".label START\n") + c.arm +
                                                      "loop:\n"
                                                      "    Cmd 0x1206\n"
                                                      "    Jump @loop\n"
                                                      "jumped:\n"
                                                      "    VarGInt 0\n"
                                                      "    PushInt 1\n"
                                                      "    Assign\n"
                                                      "    Pop\n"
                                                      "    Jump @loop\n")));
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = 12;
    std::string error;
    ASSERT_TRUE(runner::ParseInput("5 click left\n", "input", &options.input, &error)) << error;
    options.variables = {"done"};
    const runner::Result result = runner::Run(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.framesRun, 12);
    EXPECT_EQ(result.variables.at(0).text, c.done);
  }
}

// The timeout and placement commands reach the click wait with their argument rules.
TEST(RunnerClickCommands, TimeoutsAndPlacementReachTheClickWait) {
  TempDisk disk;
  disk.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
  disk.Write("/game/data/main.q9",
             Bytes(scriptasm::AssembleScriptOrThrow(".label START\n"
                                                    "    Cmd 0x1107, 2, 500\n"
                                                    "    Cmd 0x1108, 1, 0x33, 4, -3\n"
                                                    "    Cmd 0x1108, 0, 0x11, 9\n"
                                                    "    Cmd 0x1108, 1\n"  // too few: ignored values
                                                    "loop:\n"
                                                    "    Cmd 0x1206\n"
                                                    "    Jump @loop\n")));
  runner::Options options;
  options.gameFolder = "/game";
  options.frames = 3;
  ClickDwarf* job = nullptr;
  options.beforeCompose = [&](int32_t frame, TSceneEngine& engine, TScreen&) {
    if (frame < 2) return;  // the script's first instructions run over the first frames
    job = dynamic_cast<ClickDwarf*>(engine.GetCore()->GetClickJob());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetType(), 2);
    EXPECT_EQ(job->GetTimeout(), 500);
    EXPECT_EQ(job->GetVoiceTimeout(), 0);
    // Frame 0's page cursor (1): the later command with too few arguments set (0, 0, 0, 0) on
    // the line cursor (0), after the line cursor's own placement.
    EXPECT_EQ(job->GetAlign(1), 0x33);
    EXPECT_EQ(job->GetAlign(0), 0);
  };
  const runner::Result result = runner::Run(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_NE(job, nullptr);
}

}  // namespace
