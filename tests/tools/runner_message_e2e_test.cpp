// End to end through the headless runner: an assembled script uses the message commands to colour
// text, put ruby over a character, change the font size, the typing speed, the current frame and
// its area, print at once, and hide and show the frames; the PNG frames show each step. The
// backlog records the three pages; the injected wheel and Page Up open it and scroll it back page
// by page; it survives a save into a slot and a load, and shows the earlier pages again.
//
// A first run finds the frame the script reaches its end in (the virtual clock makes every run
// the same), so that the second run's input lands in known frames. Saving and loading go through
// the core from code between frames, as the save and load pages do.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/memory.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Shift-JIS あ as assembler escapes.
std::string Chars(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\\x82\\xA0";
  return s;
}

std::string Phase(int n) {
  return "    VarGInt 0\n    PushInt " + std::to_string(n) + "\n    Assign\n    Pop\n";
}

// About n frames of nothing.
std::string Delay(const std::string& label, int n) {
  return "    VarGInt 1\n    PushInt " + std::to_string(n) + "\n    Assign\n    Pop\n" + label +
         ":\n    Cmd 0x1206\n    VarGInt 1\n    VarGInt 1\n    PushInt 1\n    Sub\n    Assign\n"
         "    JumpIfNonZero @" + label + "\n";
}

std::string Script() {
  return ".label START\n"
         "    Cmd 0x1080, 7\n"  // the backlog records, one page an entry
         "    Cmd 0x1021\n"     // frame 0 opaque
         + Phase(1) +
         "    Cmd 0x100f, 0xFF0000\n"
         "    Cmd 0x1003, \"ab\"\n"
         "    Text \"" + Chars(4) + "\"\n"
         "    Cmd 0x1002\n"
         + Phase(2) +
         "    Cmd 0x100e, 40\n"
         "    Cmd 0x100f, 0x00FF00\n"
         "    Cmd 0x1025, 3\n"  // three times the message speed's interval
         "    Text \"" + Chars(3) + "\"\n"
         "    Cmd 0x1025, 1\n"
         "    Cmd 0x1020, 1\n"
         "    Cmd 0x1011, 100, 100, 400, 120\n"
         "    Cmd 0x1021\n"
         "    Cmd 0x100f, 0x0000FF\n"
         "    Cmd 0x1026\n"  // no delay: the whole text at once
         + Phase(3) +
         "    Text \"" + Chars(4) + "\"\n"
         + Delay("d3", 4) +
         "    Cmd 0x1040\n"
         + Phase(4) + Delay("d4", 4) +
         "    Cmd 0x1041\n"
         + Phase(5) + Delay("d5", 4) + Phase(6) +
         "loop:\n    Cmd 0x1206\n    Jump @loop\n";
}

constexpr int32_t kFrames = 60;

// Frame 0's area starts at (24, 440), frame 1's at (100, 100), the backlog's at (16, 16); the
// first line's cells start 9 pixels below the top; the fake glyphs fill each cell but its border.
int32_t CountCells(const PngPicture& p, int32_t left, int32_t top, int32_t cell, uint32_t colour,
                   int32_t max) {
  int32_t count = 0;
  while (count < max && p.At(left + count * cell + cell / 2, top + 9 + cell / 2) == colour) ++count;
  return count;
}

class RunnerMessages : public ::testing::Test {
 protected:
  RunnerMessages() {
    disk_.Write("/game/data/main.q9m",
                runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT phase\n.var G INT wait\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    // 16 ms a character: one unit a frame.
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=1600\r\n");
    background_.CreateFilled(800, 600, 0xFF202020u);
  }

  const PngPicture& At(int32_t frame) {
    auto it = pictures_.find(frame);
    if (it == pictures_.end()) {
      PngPicture picture;
      EXPECT_TRUE(ReadPng(written_.at(static_cast<size_t>(frame)), &picture)) << frame;
      it = pictures_.emplace(frame, std::move(picture)).first;
    }
    return it->second;
  }
  // The frames of a phase, in order.
  std::vector<int32_t> FramesOf(int32_t phase) const {
    std::vector<int32_t> frames;
    for (size_t f = 0; f < phases_.size(); ++f) {
      if (phases_[f] == phase) frames.push_back(static_cast<int32_t>(f));
    }
    return frames;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<int32_t> phases_;  // the script's phase when each frame was composed
  std::vector<std::string> written_;
  std::map<int32_t, PngPicture> pictures_;
};

TEST_F(RunnerMessages, TheMessageCommandsShowInTheFramesAndTheBacklogKeepsThePages) {
  TSceneEngine* engine = nullptr;
  int32_t done = -1;  // the first frame of phase 6
  {
    runner::Options first;
    first.gameFolder = "/game";
    first.frames = kFrames;
    first.prepare = [&](TSceneEngine& e) { engine = &e; };
    first.onFrame = [&](int32_t frame, const TArgbImage&) {
      if (done < 0 && engine->GetMemory()->GetIntByName("phase") == 6) done = frame;
    };
    ASSERT_TRUE(runner::Run(first).ok);
    ASSERT_GE(done, 0) << "the script did not reach its end";
  }
  // Input in frame f shows in frame f + 1: the wheel opens the backlog on the newest page, Page Up
  // goes one page back, the wheel another; after the load the wheel opens it again and two Page
  // Ups reach the oldest page.
  std::map<std::string, int32_t> at = {{"open", done + 3},      {"back1", done + 7},
                                       {"back2", done + 10},    {"saved", done + 12},
                                       {"loaded", done + 15},   {"reopened", done + 18},
                                       {"oldest", done + 25}};
  const std::string input = "0 mouse-move 400 300\n" +
                            std::to_string(done + 2) + " wheel 120\n" +
                            std::to_string(done + 5) + " key-down PageUp\n" +
                            std::to_string(done + 6) + " key-up PageUp\n" +
                            std::to_string(done + 9) + " wheel 120\n" +
                            std::to_string(done + 17) + " wheel 120\n" +
                            std::to_string(done + 20) + " key-down PageUp\n" +
                            std::to_string(done + 21) + " key-up PageUp\n" +
                            std::to_string(done + 22) + " key-down PageUp\n" +
                            std::to_string(done + 23) + " key-up PageUp\n";
  const int32_t second = done;
  done = -1;
  bool saved = false;
  bool loaded = false;
  runner::Options options;
  options.gameFolder = "/game";
  options.frames = second + 27;
  std::string error;
  ASSERT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
  for (int32_t f = 0; f < options.frames; ++f) options.pngFrames.insert(f);
  options.pngFolder = disk_.Host("/out");
  options.prepare = [&](TSceneEngine& e) {
    engine = &e;
    // The layer commands arrive later: layer 0 shows a gray background under the frames.
    runner_fixture::ShowOnLayer0(e, &background_);
  };
  options.onFrame = [&](int32_t frame, const TArgbImage&) {
    const int32_t phase = engine->GetMemory()->GetIntByName("phase");
    phases_.push_back(phase);
    if (phase == 6 && done < 0) done = frame;
    if (done < 0) return;
    gDoc& docs = *engine->GetDocuments();
    gCore& core = *engine->GetCore();
    // The save and the load show in the next frame.
    if (frame == done + 11) {
      docs.HideLog();
      core.ReadSaveHeaders();  // as the save page does
      core.TakeSnapshot();
      saved = core.SaveSlot(0);
      docs.GetFrame(0)->NewPage();  // changed after the save
      docs.GetFrame(1)->NewPage();
    }
    if (frame == done + 14) loaded = core.LoadSlot(0);
  };
  const runner::Result result = runner::Run(options);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.written.size(), static_cast<size_t>(options.frames));
  written_ = result.written;
  ASSERT_EQ(done, second) << "the second run went otherwise";
  EXPECT_TRUE(saved);
  EXPECT_TRUE(loaded);

  // Phase 1: red, one character a frame, ruby over the first.
  const std::vector<int32_t> typing = FramesOf(1);
  ASSERT_GE(typing.size(), 4u);
  int32_t last = 0;
  for (const int32_t f : typing) {
    const int32_t n = CountCells(At(f), 24, 440, 24, kRed, 4);
    EXPECT_GE(n, last) << "frame " << f;
    EXPECT_LE(n, last + 1) << "frame " << f;
    last = n;
  }
  const PngPicture& page1 = At(FramesOf(2).front());
  EXPECT_EQ(CountCells(page1, 24, 440, 24, kRed, 4), 0);  // the new page is empty
  const PngPicture& typed1 = At(typing.back());
  EXPECT_EQ(CountCells(typed1, 24, 440, 24, kRed, 4), 4);
  // The ruby: 9 pixels high, centred over the first cell (x + 7), 9 pixels above it.
  EXPECT_EQ(typed1.At(24 + 7 + 2, 440 + 4), kRed);
  EXPECT_NE(typed1.At(24 + 24 + 7 + 2, 440 + 4), kRed);  // no ruby over the second

  // Phase 2: 40-pixel green characters, one every third frame.
  const std::vector<int32_t> slow = FramesOf(2);
  ASSERT_GE(slow.size(), 6u);
  std::map<int32_t, int32_t> framesWithCount;
  for (const int32_t f : slow) ++framesWithCount[CountCells(At(f), 24, 440, 40, kGreen, 3)];
  EXPECT_GE(framesWithCount[1], 3);
  EXPECT_GE(framesWithCount[2], 3);

  // Phase 3: frame 1 in its own area, blue, the whole text at once; frame 0 keeps its page.
  const std::vector<int32_t> framed = FramesOf(3);
  ASSERT_FALSE(framed.empty());
  for (const int32_t f : framed) {
    EXPECT_EQ(CountCells(At(f), 100, 100, 24, kBlue, 4), 4) << "frame " << f;
    EXPECT_EQ(CountCells(At(f), 24, 440, 40, kGreen, 3), 3) << "frame " << f;
    EXPECT_EQ(At(f).At(24 + 40 + 35, 449 + 35), kGreen);  // a 40-pixel cell
  }
  // Phase 4: every frame hidden; phase 5: shown again.
  for (const int32_t f : FramesOf(4)) {
    EXPECT_EQ(CountCells(At(f), 100, 100, 24, kBlue, 4), 0) << "frame " << f;
    EXPECT_EQ(CountCells(At(f), 24, 440, 40, kGreen, 3), 0) << "frame " << f;
  }
  for (const int32_t f : FramesOf(5)) {
    EXPECT_EQ(CountCells(At(f), 100, 100, 24, kBlue, 4), 4) << "frame " << f;
    EXPECT_EQ(CountCells(At(f), 24, 440, 40, kGreen, 3), 3) << "frame " << f;
  }

  // The backlog over the screen: the newest page, then one back, then the oldest with its ruby;
  // while it is shown the message frames are not drawn.
  const PngPicture& open = At(at["open"]);
  EXPECT_EQ(CountCells(open, 16, 16, 24, kBlue, 4), 4);
  EXPECT_EQ(CountCells(open, 100, 100, 24, kBlue, 4), 0);
  EXPECT_EQ(CountCells(open, 24, 440, 40, kGreen, 3), 0);
  EXPECT_EQ(CountCells(At(at["back1"]), 16, 16, 40, kGreen, 3), 3);
  const PngPicture& oldest = At(at["back2"]);
  EXPECT_EQ(CountCells(oldest, 16, 16, 24, kRed, 4), 4);
  EXPECT_EQ(oldest.At(16 + 7 + 2, 16 + 4), kRed);

  // Changed after the save, then loaded: the frames and the backlog come back.
  EXPECT_EQ(CountCells(At(at["saved"]), 100, 100, 24, kBlue, 4), 0);
  EXPECT_EQ(CountCells(At(at["loaded"]), 100, 100, 24, kBlue, 4), 4);
  EXPECT_EQ(CountCells(At(at["loaded"]), 24, 440, 40, kGreen, 3), 3);
  EXPECT_EQ(CountCells(At(at["reopened"]), 16, 16, 24, kBlue, 4), 4);
  EXPECT_EQ(CountCells(At(at["oldest"]), 16, 16, 24, kRed, 4), 4);
}

}  // namespace
