// The headless runner's input file, frame lists and PNG writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "platform/input.h"
#include "runner/runner.h"

namespace {

using runner::InputAction;
using runner::InputEvent;

// The input mixes a comment line, a blank line, a trailing comment, doubled spaces, mixed case and
// a CRLF ending, with frames out of order, so one parse covers the layout rules along with every
// action.
TEST(RunnerInput, ParsesEveryActionAndSortsByFrame) {
  const std::string text =
      "# a comment line\n"
      "\n"
      "12 key-down enter      # names ignore case\n"
      "3  MOUSE-MOVE 400 -20\n"
      "3  click middle\n"
      "12 key-up 0x1C\n"
      "0  wheel -120\n"
      "7  mouse-down right\n"
      "8  mouse-up left\r\n";
  std::vector<InputEvent> events;
  std::string error;
  ASSERT_TRUE(runner::ParseInput(text, "in.txt", &events, &error)) << error;
  // Nine lines give seven events, since the comment line and the blank line yield none. This has
  // to be an ASSERT because the checks below index events up to 6.
  ASSERT_EQ(events.size(), 7u);
  // Frame order; within frame 3 and frame 12 the order of the file.
  const std::vector<int32_t> frames = {0, 3, 3, 7, 8, 12, 12};
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].frame, frames[i]) << i;
  EXPECT_EQ(events[0].action, InputAction::Wheel);
  EXPECT_EQ(events[0].delta, -120);
  EXPECT_EQ(events[1].action, InputAction::MouseMove);
  EXPECT_EQ(events[1].x, 400);
  EXPECT_EQ(events[1].y, -20);
  EXPECT_EQ(events[2].action, InputAction::Click);
  EXPECT_EQ(events[2].button, platform::MouseButton::Middle);
  EXPECT_EQ(events[3].action, InputAction::MouseDown);
  EXPECT_EQ(events[3].button, platform::MouseButton::Right);
  EXPECT_EQ(events[4].action, InputAction::MouseUp);
  EXPECT_EQ(events[4].button, platform::MouseButton::Left);
  EXPECT_EQ(events[5].action, InputAction::KeyDown);
  EXPECT_EQ(events[5].key, platform::kKeyEnter);
  EXPECT_EQ(events[5].line, 3);
  EXPECT_EQ(events[6].action, InputAction::KeyUp);
  // The scan code 0x1C gives the same key as the name "enter" above.
  EXPECT_EQ(events[6].key, platform::kKeyEnter);
}

TEST(RunnerInput, RefusesABadLineByNumberAndKeepsNothing) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Several cases sit just past a limit: 99999999999 does not fit an int32_t frame, 0x100 is one
  // more than a uint8_t key can hold, and 40000 exceeds 32767.
  const Case cases[] = {
      {"x key-down Enter", "in:2: 'x' is no frame number"},
      {"-1 key-down Enter", "in:2: '-1' is no frame number"},
      {"99999999999 key-down Enter", "in:2: '99999999999' is no frame number"},
      {"3", "in:2: an action must follow the frame number"},
      {"3 jump", "in:2: unknown action 'jump'"},
      {"3 key-down Entr", "in:2: unknown key 'Entr'"},
      {"3 key-down 0x100", "in:2: unknown key '0x100'"},
      {"3 key-down", "in:2: key-down takes 1 operand"},
      {"3 mouse-move 1", "in:2: mouse-move takes 2 operands"},
      {"3 mouse-move 1 y", "in:2: mouse-move takes two whole numbers"},
      {"3 click thumb", "in:2: unknown mouse button 'thumb' (left, right or middle)"},
      {"3 wheel 40000", "in:2: wheel takes a whole number from -32768 to 32767"},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> events;
    std::string error;
    EXPECT_FALSE(runner::ParseInput(std::string("1 key-down A\n") + c.line, "in", &events, &error))
        << c.line;
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(events.empty()) << c.line;
  }
}

TEST(RunnerInput, KnowsKeysByNameAndByScanCode) {
  uint8_t key = 0;
  ASSERT_TRUE(runner::FindKey("Escape", &key));
  EXPECT_EQ(key, platform::kKeyEscape);
  ASSERT_TRUE(runner::FindKey("numpadenter", &key));
  EXPECT_EQ(key, platform::kKeyNumpadEnter);
  ASSERT_TRUE(runner::FindKey("F12", &key));
  EXPECT_EQ(key, platform::kKeyF12);
  ASSERT_TRUE(runner::FindKey("0xD0", &key));
  EXPECT_EQ(key, platform::kKeyDown);
  // Zero fits in a byte but is still refused as a key.
  EXPECT_FALSE(runner::FindKey("0x0", &key));
  EXPECT_FALSE(runner::FindKey("", &key));
  EXPECT_FALSE(runner::FindKey("DownBit", &key));
}

TEST(RunnerInput, ReadsFrameLists) {
  std::set<int32_t> frames;
  std::string error;
  ASSERT_TRUE(runner::ParseFrameList("0,3,10-12,3", &frames, &error)) << error;
  // Ranges include both ends, so 10-12 gives three frames, and the repeated 3 is kept once.
  EXPECT_EQ(frames, (std::set<int32_t>{0, 3, 10, 11, 12}));
  // A bad part spoils the whole list: "1," must not leave the 1 behind. The last entry is well
  // formed but spans 2000001 frames, and is refused as well.
  for (const char* bad : {"", "1,", "a", "5-3", "-2", "1-", "0-2000000"}) {
    std::set<int32_t> none;
    EXPECT_FALSE(runner::ParseFrameList(bad, &none, &error)) << bad;
    EXPECT_TRUE(none.empty()) << bad;
  }
}

// Gives each test its own folder, named after the test. The constructor deletes leftovers of an
// aborted run first, because the tests compare the complete folder listing. The destructor also
// runs after a failed ASSERT, which only leaves the test body.
class RunnerPng : public ::testing::Test {
 protected:
  RunnerPng() {
    folder_ = std::filesystem::temp_directory_path() /
              ("runner_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~RunnerPng() override { std::filesystem::remove_all(folder_); }

  // Lists direct entries only, subfolders included, in no guaranteed order. The tests expect one
  // name at most; comparing several would need a sort.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::filesystem::path folder_;
};

TEST_F(RunnerPng, WritesTheRgbBytesAndLeavesNoTemporaryFile) {
  TArgbImage image;
  ASSERT_TRUE(image.CreateFilled(3, 2, 0xFF102030u));
  image.FillRect(TRect{2, 1, 3, 2}, 0x80A0B0C0u);  // alpha is dropped
  const std::string path = (folder_ / "a.png").string();
  std::string error;
  ASSERT_TRUE(runner::WritePng(image, path, &error)) << error;
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.png"}));
  // Written again over the old file.
  ASSERT_TRUE(runner::WritePng(image, path, &error)) << error;
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.png"}));

  // The PNG signature and the header chunk: 3 x 2, 8 bits, colour type 2 (RGB).
  std::string bytes;
  {
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[64];
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    bytes.assign(buffer, n);
  }
  // 26 bytes reach through the colour type: 8 signature, 4 chunk length, 4 chunk type, 4 width, 4
  // height, 1 depth, 1 colour type.
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  // Width and height are big-endian. The explicit length 10 is needed because the literal starts
  // with a zero byte, where a plain C string would end.
  EXPECT_EQ(bytes.substr(16, 10), std::string("\0\0\0\x03\0\0\0\x02\x08\x02", 10));
}

TEST_F(RunnerPng, AFolderThatIsMissingFailsWithoutLeavingAnything) {
  TArgbImage image;
  ASSERT_TRUE(image.CreateFilled(2, 2, 0xFF000000u));
  std::string error;
  const std::string path = (folder_ / "missing" / "a.png").string();
  EXPECT_FALSE(runner::WritePng(image, path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // The listing would also show a "missing" folder, so this proves that the writer did not create
  // the parent either.
  EXPECT_TRUE(Names().empty());

  // An image that was never given a size is refused before any file appears, even though the
  // folder exists.
  TArgbImage empty;
  EXPECT_FALSE(runner::WritePng(empty, (folder_ / "b.png").string(), &error));
  EXPECT_TRUE(Names().empty());
}

}  // namespace
