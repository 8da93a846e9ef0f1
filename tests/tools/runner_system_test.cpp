// End to end through the headless runner: the system, wait, menu and thread commands as a
// script uses them. The submenu's three buttons, placed and switched on by commands, show in the
// PNG frames (disabled where saving or loading is not allowed) and a click on each calls the host
// program with its code; a wait until a clock time holds the script until then; a choice made in
// a menu the script offers decides which way the script goes on; a second thread started and
// selected by command runs beside the first.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/layer_sprite.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr uint32_t kBlue = 0x2060A0;
constexpr uint32_t kSave = 0xFF0000;
constexpr uint32_t kLoad = 0x00FF00;
constexpr uint32_t kConfig = 0x0000FF;
constexpr uint32_t kDisabled = 0x808080;

using runner_fixture::Bytes;

using runner_fixture::kIdle;

std::string Set(int index, int n) {
  return "    VarGInt " + std::to_string(index) + "\n    PushInt " + std::to_string(n) +
         "\n    Assign\n    Pop\n";
}

// The host calls of the run, as (a, b) pairs.
std::vector<std::pair<int32_t, int32_t>> gHostCalls;

int32_t RecordHostCall(int32_t a, int32_t b, int32_t*, uint32_t) {
  gHostCalls.emplace_back(a, b);
  return 0;
}

class RunnerSystem : public ::testing::Test {
 protected:
  RunnerSystem() {
    disk_.Write("/game/data/main.q9m",
                Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n.var G INT chose\n"
                                                    ".var G INT at\n.var G INT other\n")));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
    const struct {
      const char* stem;
      uint32_t colour;
    } buttons[] = {{"smsave", kSave}, {"smload", kLoad}, {"smcfg", kConfig}};
    for (const auto& b : buttons) {
      const std::string stem = b.stem;
      disk_.Write("/game/system/" + stem + ".as", "0 s 40 20\r\n0 i " + stem + ".png 0 0\r\n");
      disk_.Write("/game/system/" + stem + "_disable.as", "0 s 40 20\r\n0 i grey.png 0 0\r\n");
      WritePicture("/game/system/" + stem + ".png", 40, 20, b.colour);
    }
    WritePicture("/game/system/grey.png", 40, 20, kDisabled);
    background_.CreateFilled(800, 600, 0xFF000000u | kBlue);
  }

  void WritePicture(const std::string& path, int32_t w, int32_t h, uint32_t rgb) {
    disk_.Write(path, picture_bytes::PngRgba(
                          w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFF000000u | rgb)));
  }

  runner::Result Run(const std::string& script, const std::string& input, int32_t frames,
                     std::function<void(int32_t, TSceneEngine&, TScreen&)> beforeCompose = nullptr) {
    disk_.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(script)));
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, frames, disk_.Host("/out"));
    options.variables = {"done", "chose", "at", "other"};
    options.configure = [](TSettings& settings) { settings.SystemFolder = "system"; };
    options.prepare = [this](TSceneEngine& engine) {
      gHostCalls.clear();
      engine.SetHostCallback(&RecordHostCall, 0);
      runner_fixture::ShowOnLayer0(engine, &background_);
    };
    options.beforeCompose = std::move(beforeCompose);
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten(result);
    return result;
  }

  uint32_t Pixel(int32_t frame, TPoint p) const { return pictures_.at(static_cast<size_t>(frame)).At(p); }

  static std::string Printed(const runner::Result& result, size_t index) {
    return result.variables.at(index).text;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<PngPicture> pictures_;
};

// The buttons 30 pixels above frame 0's area (24, 440), 50 pixels apart; a fourth placement
// names no button and is ignored.
std::string SubmenuScript(int32_t recordMode) {
  return ".label START\n"
         "    Cmd 0x1281, 1\n"
         "    Cmd 0x1302, " + std::to_string(recordMode) + "\n"
         "    Cmd 0x1282, 0, 0x11, 0, -30\n"
         "    Cmd 0x1282, 1, 0x11, 50, -30\n"
         "    Cmd 0x1282, 2, 0x11, 100, -30\n"
         "    Cmd 0x1282, 3, 0x11, 150, -30\n"
         "    Text \"Hello\"\n"
         "    Cmd 0x1105\n" + Set(0, 1) + kIdle;
}

TEST_F(RunnerSystem, TheSubmenuButtonsCallTheHost) {
  const TPoint centres[3] = {{44, 420}, {94, 420}, {144, 420}};
  struct Case {
    const char* name;
    int32_t recordMode;
    uint32_t shown[3];
    std::vector<std::pair<int32_t, int32_t>> calls;
    const char* done;  // a click on a disabled button is no button click: it ends the page wait
  };
  const Case cases[] = {
      {"save and load", 1, {kSave, kLoad, kConfig}, {{1, 0}, {2, 0}, {3, 0}}, "0"},
      {"load only", 2, {kDisabled, kLoad, kConfig}, {{2, 0}, {3, 0}}, "1"},
      {"neither", 0, {kDisabled, kDisabled, kConfig}, {{3, 0}}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const runner::Result result = Run(SubmenuScript(c.recordMode),
                                      "12 mouse-move 44 420\n14 click left\n"
                                      "16 mouse-move 94 420\n18 click left\n"
                                      "20 mouse-move 144 420\n22 click left\n"
                                      "24 mouse-move 400 100\n",
                                      30);
    ASSERT_EQ(pictures_.size(), 30u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Pixel(10, centres[i]), c.shown[i]) << i;
    EXPECT_EQ(Pixel(10, {194, 420}), kBlue) << "no fourth button";
    EXPECT_EQ(gHostCalls, c.calls);
    // The clicks on enabled buttons are used up: the page wait goes on.
    EXPECT_EQ(Printed(result, 0), c.done);
  }
}

// 0x1102 waits until the clock reaches a time: the script reads the clock, waits until 400 ms
// later, and marks the frame it went on in.
TEST_F(RunnerSystem, AWaitUntilAClockTimeHoldsTheScriptUntilThen) {
  const std::string script =
      ".label START\n"
      "    VarGInt 2\n"
      "    VarGInt -10002\n"  // @TIMER
      "    PushInt 400\n"
      "    Add\n"
      "    Assign\n"
      "    Pop\n"
      "    Cmd 0x1102, G.INT[2]\n" + Set(0, 1) +
      // A time already passed (a second before the first wait's end) ends at the wait's first
      // step.
      "    VarGInt 1\n"
      "    VarGInt 2\n"
      "    PushInt 1000\n"
      "    Sub\n"
      "    Assign\n"
      "    Pop\n"
      "    Cmd 0x1102, G.INT[1]\n" + Set(3, 1) + kIdle;
  int32_t waited = -1;
  int32_t startedAt = -1;
  const runner::Result result =
      Run(script, "", 45, [&](int32_t frame, TSceneEngine& engine, TScreen&) {
        gMemory* memory = engine.GetMemory();
        if (startedAt < 0 && memory->GetIntByName("at") != 0) startedAt = frame;
        if (waited < 0 && memory->GetIntByName("done") == 1) waited = frame;
      });
  ASSERT_GE(startedAt, 0);
  ASSERT_GE(waited, 0);
  // 400 ms are 25 frames of 16 ms.
  EXPECT_GE(waited - startedAt, 24);
  EXPECT_LE(waited - startedAt, 27);
  EXPECT_EQ(Printed(result, 3), "1");
}

// The menu's choice ("$SELECT") decides the script's way: the default item (the second) taken by
// Enter, or the cancel item by Escape.
TEST_F(RunnerSystem, TheScriptGoesTheWayTheChoiceSays) {
  const std::string script =
      ".label START\n"
      "    Cmd 0x1186\n"
      "    Cmd 0x1187, 10, \"One\"\n"
      "    Cmd 0x1187, 20, \"Two\"\n"
      "    Cmd 0x119d\n"
      "    Cmd 0x1195, 99\n"
      "    Cmd 0x1188\n"
      "    Landing 0\n"
      "    VarGInt -2\n"  // $SELECT
      "    PushInt 20\n"
      "    Eq\n"
      "    JumpIfZero @other\n" + Set(1, 2) +
      "    Jump @loop\n"
      "other:\n" + Set(1, 1) + kIdle;
  struct Case {
    const char* input;
    const char* chose;
  };
  for (const Case& c : {Case{"5 key-down Enter\n6 key-up Enter\n", "2"},
                        Case{"5 key-down Escape\n6 key-up Escape\n", "1"}}) {
    SCOPED_TRACE(c.input);
    const runner::Result result = Run(script, c.input, 12);
    EXPECT_EQ(Printed(result, 1), c.chose);
  }
  // Before the choice the script waits at the menu.
  const runner::Result waiting = Run(script, "", 12);
  EXPECT_EQ(Printed(waiting, 1), "0");
}

// Thread 0 selects slot 4 before it starts a thread there; from then on thread 4 runs and
// counts to 5, then selects thread 0, which goes on (setting "other") while thread 4 waits.
TEST_F(RunnerSystem, AThreadStartedInASelectedSlotRunsInItsTurn) {
  const std::string script =
      ".label START\n"
      "    Cmd 0x1703, 4\n"
      "    Cmd 0x1701, 4, \"data\\\\main.q9\", \"WORKER\", 0\n" + Set(3, 1) + kIdle +
      ".label WORKER\n"
      "count:\n"
      "    VarGInt 2\n"
      "    VarGInt 2\n"
      "    PushInt 1\n"
      "    Add\n"
      "    Assign\n"
      "    Pop\n"
      "    VarGInt 2\n"
      "    PushInt 5\n"
      "    Eq\n"
      "    JumpIfZero @count\n"
      "    Cmd 0x1703, 0\n"
      "    Cmd 0x1206\n"
      "    Jump @count\n";
  const runner::Result result = Run(script, "", 10);
  EXPECT_EQ(Printed(result, 2), "5") << "thread 4 ran until it selected thread 0";
  EXPECT_EQ(Printed(result, 3), "1") << "thread 0 ran again once selected";
}

}  // namespace
