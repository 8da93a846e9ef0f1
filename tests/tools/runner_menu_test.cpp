// End to end through the headless runner: an assembled script offers three choices with the menu
// commands and waits for the choice. The PNG frames show the items where the menu's layout puts
// them (TextSize 24: 384 x 36 items, 12 apart, the block centred across and 40 pixels above the
// middle), the selected look follows the injected pointer and the arrow keys, and the chosen
// value reaches "$SELECT"; the third item calls a subroutine that returns to the landing after
// the menu command. The decision sound (the settings' "SeDecide", a WAVE file written by the
// test) is heard on the capture device from the frame of the choice on, and not before. Cancel
// gives the cancel item where one is set, and nothing where none is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/layer_sprite.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr uint32_t kBlue = 0x2060A0;
constexpr int32_t kFrames = 20;
// Items 0..2: x 208..591, y 194..229, 242..277, 290..325.
constexpr int32_t kLeft = 208;
constexpr int32_t kRight = 591;
constexpr int32_t kTops[3] = {194, 242, 290};
constexpr int32_t kItemHeight = 36;

using runner_fixture::Bytes;

std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// 0.2 s of a constant mono level at 44.1 kHz.
std::string DecideWave() {
  std::string data;
  for (int i = 0; i < 8820; ++i) data += Le16(6000);
  const std::string fmt = Le16(1) + Le16(1) + Le32(44100) + Le32(88200) + Le16(2) + Le16(16);
  const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" +
                           Le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// The first stereo frame of the WAVE file's data that is not silent; -1 when all are.
int64_t FirstSound(const std::string& wav) {
  if (wav.size() < 44) return -2;
  for (size_t at = 44; at + 3 < wav.size(); at += 4) {
    if (wav[at] != 0 || wav[at + 1] != 0 || wav[at + 2] != 0 || wav[at + 3] != 0) {
      return static_cast<int64_t>((at - 44) / 4);
    }
  }
  return -1;
}

// The colour of a panel of the menu's default look over the background.
uint32_t PanelOver(uint32_t colour, int32_t blend) {
  TArgbImage image;
  image.CreateFilled(1, 1, 0xFF000000u | kBlue);
  TFillRect panel;
  panel.Setup(1, 1, colour, blend);
  panel.Draw(image);
  return image.GetPixel(0, 0) & 0xFFFFFFu;
}

class RunnerMenu : public ::testing::Test {
 protected:
  RunnerMenu() {
    disk_.Write("/game/data/main.q9m",
                Bytes(scriptasm::AssembleMapOrThrow(".var G INT called\n.var G INT after\n")));
    background_.CreateFilled(800, 600, 0xFF000000u | kBlue);
    disk_.Write("/game/se/decide.wav", DecideWave());
  }

  void WriteScript(bool cancelItem) {
    std::string source =
        ".label START\n"
        "    Cmd 0x1186\n"
        "    Cmd 0x1187, 10, \"One\"\n"
        "    Cmd 0x1187, 20, \"Two\"\n"
        "    Cmd 0x1190, @sub, \"Three\"\n";
    if (cancelItem) source += "    Cmd 0x1195, 99\n";
    source +=
        "    Cmd 0x1188\n"
        "    Landing 0\n"
        "    VarGInt 1\n"
        "    PushInt 1\n"
        "    Assign\n"
        "    Pop\n"
        "loop:\n"
        "    Cmd 0x1206\n"
        "    Jump @loop\n"
        "sub:\n"
        "    VarGInt 0\n"
        "    PushInt 1\n"
        "    Assign\n"
        "    Pop\n"
        "    Return\n";
    disk_.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(source)));
  }

  runner::Result Run(bool cancelItem, const std::string& input) {
    WriteScript(cancelItem);
    runner::Options options;
    options.gameFolder = "/game";
    std::string error;
    EXPECT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.variables = {"$SELECT", "called", "after"};
    options.wavPath = disk_.Host("/out.wav");
    options.configure = [](TSettings& settings) { settings.SeDecide = "se\\decide.wav"; };
    options.prepare = [this](TSceneEngine& engine) {
      runner_fixture::ShowOnLayer0(engine, &background_);
    };
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten(result);
    return result;
  }

  // -1: no item shows the selected look; else the one that does. Every item must show either
  // the selected or the normal panel where no text is.
  int32_t SelectedIn(int32_t frame) {
    const PngPicture& picture = pictures_.at(static_cast<size_t>(frame));
    int32_t selected = -1;
    for (int32_t i = 0; i < 3; ++i) {
      const uint32_t seen = picture.At(kLeft + 4, kTops[i] + 4);
      if (seen == selectedPanel_) {
        EXPECT_EQ(selected, -1) << "two items selected in frame " << frame;
        selected = i;
      } else {
        EXPECT_EQ(seen, normalPanel_) << "item " << i << " in frame " << frame;
      }
    }
    return selected;
  }

  bool MenuShownIn(int32_t frame) {
    return pictures_.at(static_cast<size_t>(frame)).At(kLeft + 4, kTops[0] + 4) != kBlue;
  }

  std::string Printed(const runner::Result& result, size_t index) {
    return result.variables.at(index).text;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<PngPicture> pictures_;
  const uint32_t selectedPanel_ = PanelOver(0xFF6060D4, 192);
  const uint32_t normalPanel_ = PanelOver(0xFF808080, 128);
};

TEST_F(RunnerMenu, PointerAndArrowsMoveTheSelectionAndEnterChooses) {
  ASSERT_NE(selectedPanel_, normalPanel_);
  const runner::Result result = Run(false,
                                    "2 mouse-move 400 260\n"
                                    "4 key-down Down\n5 key-up Down\n"
                                    "7 key-down Up\n8 key-up Up\n"
                                    "10 key-down Up\n11 key-up Up\n"
                                    "13 key-down Enter\n14 key-up Enter\n");
  ASSERT_EQ(pictures_.size(), static_cast<size_t>(kFrames));

  // The layout: each item's panel exactly covers its rectangle, the background shows around it.
  const PngPicture& first = pictures_[1];
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int32_t top = kTops[i];
    const int32_t bottom = top + kItemHeight - 1;
    EXPECT_EQ(first.At(kLeft, top), normalPanel_);
    EXPECT_EQ(first.At(kRight, bottom), normalPanel_);
    EXPECT_EQ(first.At(kLeft - 1, top), kBlue);
    EXPECT_EQ(first.At(kRight + 1, bottom), kBlue);
    EXPECT_EQ(first.At(kLeft, top - 1), kBlue);
    EXPECT_EQ(first.At(kLeft, bottom + 1), kBlue);
    // The text (solid glyph blocks) in the middle of the item is neither panel nor background.
    const uint32_t middle = first.At(400, top + kItemHeight / 2);
    EXPECT_NE(middle, normalPanel_);
    EXPECT_NE(middle, kBlue);
  }

  struct Expect {
    int32_t frame;
    int32_t selected;
  };
  for (const Expect& e : {Expect{1, -1}, Expect{2, 1}, Expect{4, 1}, Expect{5, 2}, Expect{8, 1},
                          Expect{11, 0}, Expect{13, 0}}) {
    EXPECT_EQ(SelectedIn(e.frame), e.selected) << "frame " << e.frame;
  }
  EXPECT_FALSE(MenuShownIn(14));
  EXPECT_FALSE(MenuShownIn(kFrames - 1));
  EXPECT_EQ(Printed(result, 0), "10");
  EXPECT_EQ(Printed(result, 1), "0");
  EXPECT_EQ(Printed(result, 2), "1");
  // 705.6 output frames a frame: silence until frame 13, the decision sound by frame 16.
  const int64_t heard = FirstSound(disk_.Read("/out.wav"));
  EXPECT_GE(heard, 13 * 705);
  EXPECT_LT(heard, 16 * 706);
}

TEST_F(RunnerMenu, CancelChoosesTheCancelItemWhereOneIsSet) {
  const runner::Result cancelled = Run(true, "3 key-down Escape\n4 key-up Escape\n");
  EXPECT_TRUE(MenuShownIn(3));
  EXPECT_FALSE(MenuShownIn(4));
  EXPECT_EQ(Printed(cancelled, 0), "99");
  EXPECT_EQ(Printed(cancelled, 2), "1");

  // Without a cancel item Escape does nothing; a click on the third item calls its subroutine,
  // which comes back to the landing after the menu command.
  const runner::Result called = Run(false,
                                    "3 key-down Escape\n4 key-up Escape\n"
                                    "8 mouse-move 400 308\n"
                                    "10 click left\n");
  EXPECT_TRUE(MenuShownIn(6));
  EXPECT_EQ(SelectedIn(9), 2);
  EXPECT_FALSE(MenuShownIn(12));
  EXPECT_EQ(Printed(called, 0), "-1");
  EXPECT_EQ(Printed(called, 1), "1");
  EXPECT_EQ(Printed(called, 2), "1");
}

}  // namespace
