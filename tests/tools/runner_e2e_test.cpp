// End to end through the headless runner: an assembled script types two lines of Japanese text
// into message frame 0 over a scene layer that holds a test picture; the frames come back as PNG
// pictures, read here with libpng, and show the picture, the pacing of the text (TextInterval
// 3334: 33 ms a character, so with 16 ms frames a new unit every third frame) and an advance
// release that completes the text at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/png_picture.h"
#include "support/sjis_escape.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

// The two lines, seven characters each.
constexpr const char* kLine1 = "吾輩は猫である";
constexpr const char* kLine2 = "名前はまだ無い";
constexpr int32_t kLineChars = 7;
// The units the text output job writes: the characters of line 1, the line feed, line 2.
constexpr int32_t kUnits = kLineChars + 1 + kLineChars;
// TextInterval 3334 gives 33 ms a character: a unit every third 16 ms frame.
constexpr int32_t kFramesPerUnit = 3;
constexpr int32_t kFrames = kFramesPerUnit * kUnits + 4;

// The test picture: a blue screen with an orange block.
constexpr uint32_t kBlue = 0x2060A0;
constexpr uint32_t kOrange = 0xE04020;
constexpr TRect kBlock{100, 50, 300, 250};
constexpr uint32_t kWhite = 0xFFFFFF;

// Frame 0's area is (24, 440) - (760, 576) on the 800 x 600 screen; with the default attributes
// (24-pixel font, line height 140 %) the first line's cells start 9 pixels below the top and the
// second line 33 pixels further down, each cell 24 pixels wide. The fake glyphs fill the middle
// of every cell.
constexpr int32_t kTextLeft = 24;
constexpr int32_t kLineTop[2] = {440 + 9, 440 + 9 + 33};
constexpr int32_t kCell = 24;

std::string Script() {
  // The text ("\n" in the markup is a line feed, written "\\n" in the assembler), then "done"
  // is set and the script idles, asking for a frame every pass.
  return ".label START\n"
         "    Text \"" + EscapedSjis(kLine1) + "\\\\n" + EscapedSjis(kLine2) + "\"\n"
         "    VarGInt 0\n"
         "    PushInt 1\n"
         "    Assign\n"
         "    Pop\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

using Picture = PngPicture;

// The characters drawn on a line: cells whose middle is white, counted from the left (a gap
// ends the count).
int32_t CharactersOn(const Picture& picture, int32_t line) {
  int32_t count = 0;
  while (count < kLineChars &&
         picture.At(kTextLeft + count * kCell + kCell / 2, kLineTop[line] + kCell / 2) == kWhite) {
    ++count;
  }
  return count;
}

struct Visible {
  int32_t line1;
  int32_t line2;
  bool operator==(const Visible&) const = default;
};

// What is visible after `units` units.
Visible AfterUnits(int32_t units) {
  const int32_t u = std::min(units, kUnits);
  return {std::min(u, kLineChars), std::max(0, u - kLineChars - 1)};
}

std::ostream& operator<<(std::ostream& out, const Visible& v) {
  return out << "{" << v.line1 << ", " << v.line2 << "}";
}

class RunnerEndToEnd : public ::testing::Test {
 protected:
  RunnerEndToEnd() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=3334\r\n");
    picture_.CreateFilled(800, 600, 0xFF000000u | kBlue);
    picture_.FillRect(kBlock, 0xFF000000u | kOrange);
  }

  // Runs every frame with the input, writing every frame; the pictures by frame number.
  runner::Result RunWith(const std::string& input) {
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.variables = {"done"};
    options.prepare = [this](TSceneEngine& engine) {
      // The scene commands arrive later: layer 0 shows the picture, frame 0 is shown.
      runner_fixture::ShowOnLayer0(engine, &picture_);
      engine.GetDocuments()->GetFrame(0)->SetBlend(255);
    };
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten<Picture>(result);
    return result;
  }

  // The test picture shows where no text is: inside the block, beside it, and in the message
  // frame's area right of the text.
  void ExpectPicture(const Picture& picture, int32_t frame) {
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.height, 600u);
    EXPECT_EQ(picture.At(150, 100), kOrange) << "frame " << frame;
    EXPECT_EQ(picture.At(299, 249), kOrange) << "frame " << frame;
    EXPECT_EQ(picture.At(300, 100), kBlue) << "frame " << frame;
    EXPECT_EQ(picture.At(0, 0), kBlue) << "frame " << frame;
    EXPECT_EQ(picture.At(700, 560), kBlue) << "frame " << frame;
    EXPECT_EQ(picture.At(799, 599), kBlue) << "frame " << frame;
  }

  TempDisk disk_;
  TArgbImage picture_;
  std::vector<Picture> pictures_;
};

TEST_F(RunnerEndToEnd, TypesOneUnitEveryDueIntervalOverThePicture) {
  const runner::Result result = RunWith("");
  ASSERT_EQ(result.framesRun, kFrames);
  EXPECT_EQ(result.framesPresented, kFrames);  // every frame reached the display
  ASSERT_EQ(pictures_.size(), static_cast<size_t>(kFrames));
  for (int32_t f = 0; f < kFrames; ++f) {
    const Picture& picture = pictures_[static_cast<size_t>(f)];
    ExpectPicture(picture, f);
    // The first unit goes out at once, then one every third frame.
    const Visible expected = AfterUnits(f / kFramesPerUnit + 1);
    EXPECT_EQ((Visible{CharactersOn(picture, 0), CharactersOn(picture, 1)}), expected)
        << "frame " << f;
  }
  ASSERT_EQ(result.variables.size(), 1u);
  EXPECT_TRUE(result.variables[0].found);
  EXPECT_EQ(result.variables[0].text, "1");
}

struct AdvanceCase {
  const char* name;
  const char* input;
  int32_t completedAt;  // the frame whose picture first shows the whole text
};

class RunnerAdvance : public RunnerEndToEnd, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(RunnerAdvance, AnAdvanceReleaseCompletesTheTextAtOnce) {
  const AdvanceCase& c = GetParam();
  const runner::Result result = RunWith(c.input);
  ASSERT_EQ(pictures_.size(), static_cast<size_t>(kFrames));
  for (int32_t f = 0; f < kFrames; ++f) {
    const Picture& picture = pictures_[static_cast<size_t>(f)];
    ExpectPicture(picture, f);
    // Paced until the release (a press alone changes nothing), all of it from then on.
    const Visible expected =
        f < c.completedAt ? AfterUnits(f / kFramesPerUnit + 1) : AfterUnits(kUnits);
    EXPECT_EQ((Visible{CharactersOn(picture, 0), CharactersOn(picture, 1)}), expected)
        << "frame " << f;
  }
  ASSERT_EQ(result.variables.size(), 1u);
  EXPECT_EQ(result.variables[0].text, "1");
}

INSTANTIATE_TEST_SUITE_P(
    Releases, RunnerAdvance,
    ::testing::Values(
        AdvanceCase{"MouseButton", "9 mouse-down left\n10 mouse-up left\n", 10},
        // A click shorter than a frame: pressed in frame 10 by the latch, released in 11.
        AdvanceCase{"ShortClick", "10 click left\n", 11},
        AdvanceCase{"DecideKey", "5 key-down Enter\n7 key-up Enter\n", 7},
        // The secondary button advances nothing.
        AdvanceCase{"SecondaryButton", "4 mouse-down right\n5 mouse-up right\n", kFrames}),
    [](const ::testing::TestParamInfo<AdvanceCase>& param) { return param.param.name; });

}  // namespace
