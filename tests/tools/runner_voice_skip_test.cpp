// End to end through the headless runner: skip mode runs through the pages read in an earlier run
// (read tracking in the common data decides) and stops at the first unread one; a click that
// ends a page wait stops the voice only while the voice timeout is on (0x1622 / 0x1623); and a
// voice recorded in the backlog is replayed from the backlog viewer's voice button (in the
// captured sound).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/memory.h"
#include "runner/runner.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/constant_wave.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"

namespace {

using wave_bytes::ConstantWave;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kVoiceButton = 0x00FFFF;

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const char* const kIdle = "loop:\n    Cmd 0x1206\n    Jump @loop\n";

// page = n
std::string SetPage(int n) {
  return "    VarGInt 0\n    PushInt " + std::to_string(n) + "\n    Assign\n    Pop\n";
}

class RunnerVoiceSkip : public ::testing::Test {
 protected:
  RunnerVoiceSkip() {
    disk_.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(".var G INT page\n")));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
  }

  struct Run {
    std::string script;
    std::string input;
    int32_t frames = 60;
    bool wav = false;
    bool png = false;
    std::string saves;
    std::function<void(TSettings&)> configure;
  };

  runner::Result Start(const Run& run) {
    disk_.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(run.script)));
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = run.frames;
    options.saveFolder = run.saves;
    std::string error;
    EXPECT_TRUE(runner::ParseInput(run.input, "input", &options.input, &error)) << error;
    if (run.png) {
      for (int32_t f = 0; f < run.frames; ++f) options.pngFrames.insert(f);
      options.pngFolder = disk_.Host("/out");
    }
    if (run.wav) options.wavPath = disk_.Host("/out.wav");
    options.variables = {"page"};
    options.configure = [run](TSettings& settings) {
      settings.SystemFolder = "system";
      if (run.configure) run.configure(settings);
    };
    pages_.clear();
    options.beforeCompose = [this](int32_t, TSceneEngine& engine, TScreen&) {
      pages_.push_back(engine.GetMemory()->GetIntByName("page"));
    };
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_.clear();
    for (const std::string& path : result.written) {
      PngPicture picture;
      EXPECT_TRUE(ReadPng(path, &picture)) << path;
      pictures_.push_back(std::move(picture));
    }
    samples_.clear();
    if (run.wav) {
      const std::string wav = disk_.Read("/out.wav");
      for (size_t at = 44; at + 1 < wav.size(); at += 4) {
        samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[at]) |
                                                static_cast<uint8_t>(wav[at + 1]) << 8));
      }
    }
    return result;
  }

  // The left channel at a time of the run (ms).
  int32_t LevelAt(double ms) const {
    const size_t frame = static_cast<size_t>(ms * kRate / 1000.0);
    return frame < samples_.size() ? samples_[frame] : -99999;
  }
  // The first frame (of 16 ms) from `from` in which the level reaches `level`; -1 if none.
  int32_t FirstFrameAt(int32_t from, int32_t level) const {
    for (size_t i = static_cast<size_t>(from) * kRate * 16 / 1000; i < samples_.size(); ++i) {
      if (samples_[i] == level) return static_cast<int32_t>(i * 1000 / kRate / 16);
    }
    return -1;
  }
  // The first frame from `from` in which the page counter has the value; -1 if none.
  int32_t FirstPageFrame(int32_t value) const {
    for (size_t f = 0; f < pages_.size(); ++f) {
      if (pages_[f] == value) return static_cast<int32_t>(f);
    }
    return -1;
  }

  TempDisk disk_;
  std::vector<PngPicture> pictures_;
  std::vector<int16_t> samples_;  // left channel
  std::vector<int32_t> pages_;    // "page" in every frame
};

// Three pages, each behind a read point; the page counter tells which page wait holds.
const std::string kThreePages = ".label START\n    Cmd 0x1018, 1\n"
                                "    ReadPoint 0\n    Text \"A\"\n    Cmd 0x1105\n" + SetPage(1) +
                                "    ReadPoint 1\n    Text \"B\"\n    Cmd 0x1105\n" + SetPage(2) +
                                "    ReadPoint 2\n    Text \"C\"\n    Cmd 0x1105\n" + SetPage(3) +
                                kIdle;

TEST_F(RunnerVoiceSkip, SkipModeRunsThroughReadPagesAndStopsAtTheFirstUnreadOne) {
  const std::string saves = disk_.Host("/saves");
  // The first run reads pages 1 and 2 (two clicks) and stops in the wait of page 3.
  Run first;
  first.script = kThreePages;
  first.input = "10 click left\n20 click left\n";
  first.frames = 40;
  first.saves = saves;
  ASSERT_EQ(Start(first).variables.at(0).text, "2");

  // Skip mode on from the start: pages 1 and 2 go by without a click, page 3 (never passed) is
  // unread and waits; skip mode is off afterwards.
  Run second;
  second.script = kThreePages;
  second.frames = 40;
  second.saves = saves;
  second.configure = [](TSettings& s) { s.Status.SkipMessage = true; };
  const runner::Result skipped = Start(second);
  ASSERT_EQ(skipped.variables.at(0).text, "2");
  const int32_t reached = FirstPageFrame(2);
  ASSERT_GE(reached, 0);
  EXPECT_LT(reached, 10) << "no click was needed (the first run took until frame 21)";

  // Without the first run's read marks, skip mode stops at once at page 1.
  Run fresh;
  fresh.script = kThreePages;
  fresh.frames = 20;
  fresh.configure = [](TSettings& s) { s.Status.SkipMessage = true; };
  EXPECT_EQ(Start(fresh).variables.at(0).text, "0");
}

// A click that ends a page wait stops the voice only while the voice timeout is on.
TEST_F(RunnerVoiceSkip, TheVoiceTimeoutDecidesWhetherAClickStopsTheVoice) {
  disk_.Write("/game/voice.wav", ConstantWave(kRate, 4000));  // 1 s
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1623\n"
               "    Cmd 0x1620, \"voice.wav\"\n"
               "    Text \"A\"\n    Cmd 0x1105\n" + SetPage(1) +
               "    Cmd 0x1622\n"
               "    Cmd 0x1620, \"voice.wav\"\n"
               "    Text \"B\"\n    Cmd 0x1105\n" + SetPage(2) + kIdle;
  run.input = "10 click left\n40 click left\n";
  run.frames = 80;
  run.wav = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "2");
  const int32_t first = FirstPageFrame(1);
  const int32_t second = FirstPageFrame(2);
  ASSERT_GT(first, 9);
  ASSERT_GT(second, first);
  // Off: the first voice sounds on after its wait ended (until the second one replaces it).
  EXPECT_EQ(LevelAt(first * 16.0 + 100), 4000);
  // On: the second click stops the voice with the wait, well before its second is over.
  EXPECT_EQ(LevelAt(second * 16.0 + 100), 0);
  EXPECT_EQ(LevelAt(second * 16.0 - 100), 4000);
}

// The voice recorded with a backlog entry is replayed by the entry's voice button.
TEST_F(RunnerVoiceSkip, AVoiceIsReplayedFromTheBacklog) {
  disk_.Write("/game/voice.wav", ConstantWave(kRate * 3 / 10, 4000));  // 300 ms
  disk_.Write("/game/system/lgvoice.as", "0 s 20 20\r\n0 i v.png 0 0\r\n");
  disk_.Write("/game/system/v.png",
              picture_bytes::PngRgba(20, 20, std::vector<uint32_t>(400, 0xFF000000u | kVoiceButton)));
  const std::string script = ".label START\n"
                             "    Cmd 0x1080, 7\n"
                             "    Cmd 0x1088, 5, 0x33, 0, 0\n"
                             "    Cmd 0x1620, \"voice.wav\"\n"
                             "    Text \"\\x82\\xA0\\x82\\xA0\"\n"
                             "    Cmd 0x1105\n" + SetPage(1) +
                             "    Text \"\\x82\\xA2\"\n"
                             "    Cmd 0x1105\n" + SetPage(2) + kIdle;
  // Find the voice button: the backlog opened by the wheel (on the newest page) and scrolled
  // back to the first page shows it.
  Run look;
  look.script = script;
  look.input = "30 click left\n40 wheel 120\n42 wheel 120\n";
  look.frames = 45;
  look.png = true;
  Start(look);
  const PngPicture& shown = pictures_.at(44);
  int32_t bx = -1, by = -1;
  for (int32_t y = 0; y < 600 && bx < 0; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      if (shown.At(x, y) == kVoiceButton) {
        bx = x + 10;
        by = y + 10;
        break;
      }
    }
  }
  ASSERT_GE(bx, 0) << "the voice button is shown with the backlog";
  for (int32_t f = 0; f < 40; ++f) {
    ASSERT_NE(pictures_.at(static_cast<size_t>(f)).At(bx, by), kVoiceButton) << "only in the backlog";
  }

  // Now click it: the voice plays again.
  Run replay;
  replay.script = script;
  replay.input = "30 click left\n40 wheel 120\n42 wheel 120\n44 mouse-move " + std::to_string(bx) + " " +
                 std::to_string(by) + "\n50 click left\n";
  replay.frames = 90;
  replay.wav = true;
  Start(replay);
  // The voice of the first page, once, from the start.
  const int32_t played = FirstFrameAt(0, 4000);
  ASSERT_GE(played, 0);
  ASSERT_LT(played, 5);
  for (double t = 500; t < 49 * 16.0; t += 10) ASSERT_EQ(LevelAt(t), 0) << t;
  // Replayed after the click on its button (released in frame 51), 300 ms long.
  const int32_t again = FirstFrameAt(45, 4000);
  ASSERT_GE(again, 50);
  EXPECT_LE(again, 53);
  EXPECT_EQ(LevelAt(again * 16.0 + 250), 4000);
  EXPECT_EQ(LevelAt(again * 16.0 + 400), 0);
  EXPECT_EQ(pages_.back(), 1) << "the backlog holds the script";
}

}  // namespace
