// End to end through the headless runner: the message window's mode jobs, the waits and effects
// and the backlog viewer, each checked in the PNG frames. Space hides the message window and a
// click brings it back (without advancing the text); a timed wait (0x1101) delays the text that
// follows and a click cuts it short; the auto button turns auto mode on and the page wait then
// ends by itself at the settings' time; a shake moves the scene vertically by the amounts its
// formula gives and comes back to rest; a fade goes to black and back; the wheel opens the
// backlog, scrolls it back and forward, and past the newest page closes it.
//
// The shake and the fade have no script commands yet: the test begins their jobs from code
// between frames, as the commands will.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "engine/wait_jobs.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr uint32_t kBlue = 0x2060A0;
constexpr uint32_t kMarker = 0xFF0000;  // a 20 x 20 square at (390, 290) on the background
constexpr uint32_t kCursor = 0xFFFF00;
// The page cursor (16 x 16) at the bottom right of frame 0's area (24, 440) - (760, 576).
constexpr TPoint kCursorProbe{760 - 8, 576 - 8};
constexpr uint32_t kAutoOn = 0x808080;   // the auto button (start)
constexpr uint32_t kAutoOff = 0xFF00FF;  // the auto button (stop)

using runner_fixture::Bytes;

using runner_fixture::kIdle;

using runner_fixture::SetDone;

class RunnerModeJobs : public ::testing::Test {
 protected:
  RunnerModeJobs() {
    disk_.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
    disk_.Write("/game/system/page.as", "0 s 16 16\r\n0 i p.png 0 0\r\n");
    disk_.Write("/game/system/txauto.as", "0 s 40 20\r\n0 i a.png 0 0\r\n");
    disk_.Write("/game/system/txauto_stop.as", "0 s 40 20\r\n0 i s.png 0 0\r\n");
    WritePicture("/game/system/p.png", 16, 16, kCursor);
    WritePicture("/game/system/a.png", 40, 20, kAutoOn);
    WritePicture("/game/system/s.png", 40, 20, kAutoOff);
    background_.CreateFilled(800, 600, 0xFF000000u | kBlue);
    background_.FillRect(MakeRect(390, 290, 410, 310), 0xFF000000u | kMarker);
  }

  // A picture of one colour in the game folder, loaded through the image bank.
  void WritePicture(const std::string& path, int32_t w, int32_t h, uint32_t rgb) {
    disk_.Write(path, picture_bytes::PngRgba(
                          w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFF000000u | rgb)));
  }

  runner::Result Run(const std::string& script, const std::string& input, int32_t frames,
                     std::function<void(int32_t, TSceneEngine&, TScreen&)> beforeCompose = nullptr,
                     std::function<void(TSettings&)> configure = nullptr) {
    disk_.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(script)));
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, frames, disk_.Host("/out"));
    options.variables = {"done"};
    options.configure = [configure](TSettings& settings) {
      settings.SystemFolder = "system";
      if (configure) configure(settings);
    };
    options.prepare = [this](TSceneEngine& engine) {
      runner_fixture::ShowOnLayer0(engine, &background_);
    };
    options.beforeCompose = std::move(beforeCompose);
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten(result);
    return result;
  }

  uint32_t Pixel(int32_t frame, TPoint p) const { return pictures_.at(static_cast<size_t>(frame)).At(p); }
  int32_t FirstFrameWith(TPoint p, uint32_t colour) const {
    for (size_t f = 0; f < pictures_.size(); ++f) {
      if (pictures_[f].At(p) == colour) return static_cast<int32_t>(f);
    }
    return -1;
  }
  // The marker's vertical offset in the frame: its first row in column 400, less 290.
  int32_t MarkerOffset(int32_t frame) const {
    for (int32_t y = 250; y < 350; ++y) {
      if (Pixel(frame, {400, y}) == kMarker) return y - 290;
    }
    return 1000;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<PngPicture> pictures_;
};

const std::string kPageWait = ".label START\n    Text \"Hello\"\n    Cmd 0x1105\n" + SetDone(1) + kIdle;

TEST_F(RunnerModeJobs, SpaceHidesTheWindowAndAClickShowsItWithoutAdvancing) {
  // Text cells of the fake glyphs start at (24, 449); the first cell's middle.
  const TPoint text{24 + 12, 449 + 12};
  const runner::Result result = Run(kPageWait,
                                    "10 key-down Space\n11 key-up Space\n"
                                    "20 click left\n",
                                    30);
  const int32_t start = FirstFrameWith(kCursorProbe, kCursor);
  ASSERT_GE(start, 0);
  ASSERT_LT(start, 10);
  ASSERT_NE(Pixel(9, text), kBlue) << "the text is drawn";
  for (int32_t f = start; f < 30; ++f) {
    const bool hidden = f >= 11 && f < 21;
    EXPECT_EQ(Pixel(f, kCursorProbe) == kCursor, !hidden) << "frame " << f;
    EXPECT_EQ(Pixel(f, text) == kBlue, hidden) << "frame " << f;
  }
  EXPECT_EQ(result.variables.at(0).text, "0") << "the click that showed the window is used up";
}

TEST_F(RunnerModeJobs, ATimedWaitDelaysTheTextAndAClickCutsItShort) {
  const std::string script =
      ".label START\n    Cmd 0x1101, 480\n    Text \"Hello\"\n    Cmd 0x1105\n" + SetDone(1) + kIdle;
  Run(kPageWait, "", 50);
  const int32_t plain = FirstFrameWith(kCursorProbe, kCursor);
  ASSERT_GE(plain, 0);
  struct Case {
    const char* name;
    std::string input;
    int32_t shownAt;
  };
  const Case cases[] = {
      // 30 frames of 16 ms; the thread goes on in the frame after the wait ended.
      {"480 ms", "", plain + 31},
      {"a click", "10 click left\n", plain + 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(script, c.input, 50);
    const int32_t shown = FirstFrameWith(kCursorProbe, kCursor);
    EXPECT_GE(shown, c.shownAt - 1);
    EXPECT_LE(shown, c.shownAt + 1);
  }
}

TEST_F(RunnerModeJobs, TheAutoButtonTurnsAutoModeOnAndThePageWaitEndsByItself) {
  // The button above frame 0's area, at (24, 410).
  const std::string script = ".label START\n    Cmd 0x101f, 2, 0x11, 0, -30\n    Text \"Hello\"\n"
                             "    Cmd 0x1105\n" + SetDone(1) + kIdle;
  const TPoint button{24 + 20, 410 + 10};
  const runner::Result result = Run(script, "0 mouse-move 44 420\n10 click left\n", 60, nullptr,
                                    [](TSettings& s) {
                                      s.Status.AutoTextTimeout = 800;
                                      s.Status.AutoTextTimeoutVoice = 0;
                                    });
  const int32_t start = FirstFrameWith(kCursorProbe, kCursor);
  ASSERT_GE(start, 0);
  ASSERT_LT(start, 5);
  EXPECT_EQ(Pixel(5, button), kAutoOn);
  // Clicked in frame 10, released in 11: the stop button from frame 11 on.
  EXPECT_EQ(Pixel(12, button), kAutoOff);
  // 800 ms after the wait began: 50 frames.
  const int32_t ended = start + 50;
  EXPECT_EQ(Pixel(ended - 2, kCursorProbe), kCursor);
  EXPECT_NE(Pixel(ended + 1, kCursorProbe), kCursor);
  EXPECT_EQ(result.variables.at(0).text, "1");
}

TEST_F(RunnerModeJobs, TheShakeMovesTheSceneAlongItsAngleAndComesToRest) {
  auto begin = [](int32_t frame, TSceneEngine& engine, TScreen&) {
    if (frame != 10) return;
    gCore& core = *engine.GetCore();
    auto* quake = dynamic_cast<QuakeDwarf*>(core.GetSingletonJob(JobQuake));
    ASSERT_NE(quake, nullptr);
    quake->Begin(nullptr, 3, 100, 10, 90, false);
    core.AddJob(quake);
  };
  Run(".label START\n" + std::string(kIdle), "", 34, begin);
  for (int32_t f = 0; f <= 10; ++f) EXPECT_EQ(MarkerOffset(f), 0) << "frame " << f;
  // t = 16, 32, 48, 64 ms: 10 x sin(2 pi t / 100) x (120 - 120 t / 300) %, in the table's steps.
  const int32_t expected[] = {9, 9, 1, -8};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(MarkerOffset(11 + k), expected[k]) << "frame " << 11 + k;
  }
  // 304 ms (frame 29) and after: at rest.
  for (int32_t f = 29; f < 34; ++f) EXPECT_EQ(MarkerOffset(f), 0) << "frame " << f;
}

TEST_F(RunnerModeJobs, AFadeGoesToBlackAndBack) {
  auto begin = [](int32_t frame, TSceneEngine& engine, TScreen&) {
    if (frame != 10 && frame != 40) return;
    gCore& core = *engine.GetCore();
    auto* fade = dynamic_cast<ScreenFadeDwarf*>(core.GetSingletonJob(JobScreenFade));
    ASSERT_NE(fade, nullptr);
    fade->Begin(nullptr, frame == 10 ? 1 : 0, 320, 0xFF000000u);
    core.AddJob(fade);
  };
  Run(".label START\n" + std::string(kIdle), "", 70, begin);
  const TPoint probe{100, 100};
  auto blue = [&](int32_t f) { return static_cast<int32_t>(Pixel(f, probe) & 0xFF); };
  EXPECT_EQ(Pixel(10, probe), kBlue);
  // Darker every frame of the fade out, black from its end (20 frames) on.
  for (int32_t f = 11; f <= 30; ++f) EXPECT_LE(blue(f), blue(f - 1)) << "frame " << f;
  EXPECT_GT(blue(20), 0x20);
  EXPECT_LT(blue(20), 0x80);
  for (int32_t f = 31; f <= 40; ++f) EXPECT_EQ(Pixel(f, probe), 0u) << "frame " << f;
  // And back.
  for (int32_t f = 42; f <= 60; ++f) EXPECT_GE(blue(f), blue(f - 1)) << "frame " << f;
  for (int32_t f = 61; f < 70; ++f) EXPECT_EQ(Pixel(f, probe), kBlue) << "frame " << f;
}

TEST_F(RunnerModeJobs, TheWheelOpensScrollsAndClosesTheBacklog) {
  // Two pages recorded into the backlog: four red characters, then three green ones.
  const std::string script = ".label START\n"
                             "    Cmd 0x1080, 7\n"
                             "    Cmd 0x1021\n"
                             "    Cmd 0x100f, 0xFF0000\n"
                             "    Text \"\\x82\\xA0\\x82\\xA0\\x82\\xA0\\x82\\xA0\"\n"
                             "    Cmd 0x1105\n"
                             "    Cmd 0x100f, 0x00FF00\n"
                             "    Text \"\\x82\\xA0\\x82\\xA0\\x82\\xA0\"\n"
                             "    Cmd 0x1105\n" + SetDone(1) + kIdle;
  const runner::Result result = Run(script,
                                    "5 click left\n"
                                    "15 wheel 120\n"
                                    "20 wheel 120\n"
                                    "25 wheel -120\n"
                                    "30 wheel -120\n",
                                    36);
  // The backlog's area starts at (16, 16), the frame's at (24, 440); first cells' middles.
  const TPoint log{16 + 12, 16 + 9 + 12};
  const TPoint frame{24 + 12, 440 + 9 + 12};
  EXPECT_EQ(Pixel(14, frame), 0x00FF00u);
  EXPECT_EQ(Pixel(14, log), kBlue);
  // Opened on the newest page; the message frame is not drawn meanwhile.
  EXPECT_EQ(Pixel(16, log), 0x00FF00u);
  EXPECT_NE(Pixel(16, frame), 0x00FF00u);
  EXPECT_EQ(Pixel(21, log), 0xFF0000u) << "one page back";
  EXPECT_EQ(Pixel(26, log), 0x00FF00u) << "forward again";
  // Past the newest page: closed, the frame back, the wait still waiting.
  EXPECT_EQ(Pixel(31, log), kBlue);
  EXPECT_EQ(Pixel(31, frame), 0x00FF00u);
  EXPECT_EQ(result.variables.at(0).text, "0");
}

}  // namespace
