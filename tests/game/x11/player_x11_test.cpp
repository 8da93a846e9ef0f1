// The player program on an X server (ctest runs it under xvfb-run): it starts on a game folder
// made here, the keys sent with xdotool lead through the title screen to a new game, its window
// shows the first page of text (read back from the X server), an Enter
// sent with xdotool goes on to the next page, Alt+Enter switches to full screen and back, a
// second copy started meanwhile ends at once without a window, and closing the window ends the
// program with exit status 0 and the window options written to "save\game.ini".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scriptasm/scriptasm.h"

#include "support/x11_window.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 800, kHeight = 600;
// Frame 0's text area, where the first line of a page is typed.
constexpr int32_t kTextLeft = 24, kTextTop = 440, kTextRight = 500, kTextBottom = 480;

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A black 800 x 600 picture: a bottom-up 8-bit BMP with one palette entry.
std::string BlackBmp() {
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  };
  const uint32_t bits = 800 * 600;
  const uint32_t offset = 14 + 40 + 4;
  return "BM" + le(offset + bits, 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(800, 4) +
         le(600, 4) + le(1, 2) + le(8, 2) + le(0, 4) + le(bits, 4) + le(0, 4) + le(0, 4) +
         le(1, 4) + le(0, 4) + le(0, 4) + std::string(bits, '\0');
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct Shot : x11_test::Shot {
  // Pixels of the text area that differ from the screen's corner (the background: black, or
  // what the last fade left where the story draws nothing).
  int32_t LitInText() const {
    int32_t lit = 0;
    if (width < kTextRight || height < kTextBottom) return 0;
    const uint32_t background = At(10, 10);
    for (int32_t y = kTextTop; y < kTextBottom; ++y) {
      for (int32_t x = kTextLeft; x < kTextRight; ++x) lit += At(x, y) != background ? 1 : 0;
    }
    return lit;
  }
  bool SameText(const Shot& other) const {
    for (int32_t y = kTextTop; y < kTextBottom; ++y) {
      for (int32_t x = kTextLeft; x < kTextRight; ++x) {
        if (At(x, y) != other.At(x, y)) return false;
      }
    }
    return true;
  }
};

pid_t Start(const fs::path& game, const fs::path& runtime) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    execl(PLAYER_BINARY, PLAYER_BINARY, game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

using x11_test::WaitFor;

// Alt held while Enter goes down and up, released last.
constexpr const char* kAltEnter = "keydown Alt_L key Return keyup Alt_L";

class PlayerX11Test : public x11_test::ProgramTest {
 protected:
  void SetUp() override {
    Open("player_x11");
    if (HasFatalFailure()) return;
    WriteFile(game_ / "script.pak" / "main.q9m",
              Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    WriteFile(game_ / "script.pak" / "main.q9",
              Bytes(scriptasm::AssembleScriptOrThrow(".label START\n"
                                                     "    Text \"First\"\n"
                                                     "    Cmd 0x1105\n"
                                                     "    Text \"Second page of text\"\n"
                                                     "    Cmd 0x1105\n"
                                                     "loop:\n"
                                                     "    Cmd 0x1206\n"
                                                     "    Jump @loop\n")));
    // The backgrounds of the title picture, the title menu and the character select.
    for (const char* name : {"10_title00.bmp", "10_title000.bmp", "10_select00.bmp"}) {
      WriteFile(game_ / "image.pak" / name, BlackBmp());
    }
    // In a window, the text typed at once.
    WriteFile(game_ / "save" / "game.ini",
              "[Status]\r\nWindowed=1\r\nSkipCondition=0\r\n[Q9Status]\r\nTextInterval=0\r\n");
  }

  Shot Grab() {
    Shot shot;
    static_cast<x11_test::Shot&>(shot) = x11_test::Grab(x_, window_);
    return shot;
  }

  // A screenshot for which `ready` holds, taken within about ten seconds (an empty one if none).
  Shot Await(const std::function<bool(const Shot&)>& ready) {
    for (int i = 0; i < 200; ++i) {
      Shot shot = Grab();
      if (shot.width > 0 && ready(shot)) return shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Shot{};
  }

  // xdotool commands after the window got the focus ("key Return").
  void Keys(const std::string& keys) {
    const std::string command = std::string(XDOTOOL_BINARY) + " windowfocus --sync " +
                                std::to_string(window_) + " " + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static bool Windowed(const Shot& s) { return s.width == kWidth && s.height == kHeight; }

  // A key held for a tenth of a second (longer than a frame), then a pause.
  void Press(const std::string& key, int32_t pauseMs) {
    Keys("keydown " + key + " sleep 0.1 keyup " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }

  // Through the title to a new game (the folder's title pictures are black backgrounds, and the
  // fades between the pages white): the logos end on white, the title picture fades in
  // from it, a decide goes to the menu, "new game" fades to white and the character select
  // fades in from it, the first character, and the story starts after a last white fade.
  // Mostly white: a fade of 300 ms is at its whitest for a frame or two only.
  static bool White(const Shot& s) {
    return Windowed(s) && (s.At(kWidth / 2, kHeight / 2) & 0xFF) >= 0x60;
  }
  static bool Black(const Shot& s) { return Windowed(s) && s.At(kWidth / 2, kHeight / 2) == 0u; }
  void StartNewGame() {
    ASSERT_TRUE(White(Await(White))) << "the logos did not end on white";
    ASSERT_TRUE(Black(Await(Black))) << "the title picture did not fade in";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Press("Return", 500);
    Press("Down", 300);
    Press("Return", 0);
    ASSERT_TRUE(White(Await(White))) << "no fade to the character select";
    ASSERT_TRUE(Black(Await(Black))) << "the character select did not fade in";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Press("Left", 300);
    Press("Return", 0);
  }
};

TEST_F(PlayerX11Test, PlaysTheFirstPagesTogglesFullScreenAndEndsWithTheWindow) {
  pid_ = Start(game_, runtime_);
  window_ = x11_test::AwaitWindow(x_, pid_, 200);
  ASSERT_NE(window_, 0u) << "no window shown";
  StartNewGame();

  // The first page: the text is typed in frame 0's area, the rest of the screen stays as the
  // story's fade-in from the title's white left it (the script draws no background).
  const Shot first = Await([](const Shot& s) { return Windowed(s) && s.LitInText() > 20; });
  ASSERT_TRUE(Windowed(first)) << "no text seen in the window";
  EXPECT_EQ(first.At(10, 10), first.At(kWidth - 10, 200));
  EXPECT_EQ(first.At(10, 10), first.At(kWidth - 10, kHeight - 10));

  // A second copy ends at once, with status 0 and no window of its own.
  const pid_t second = Start(game_, runtime_);
  EXPECT_EQ(WaitFor(second, 30), 0);
  EXPECT_TRUE(x11_test::WindowsOf(x_, second).empty());

  // Enter goes on to the next page.
  Keys("key Return");
  const Shot next = Await([&](const Shot& s) {
    return Windowed(s) && s.LitInText() > 20 && !s.SameText(first);
  });
  ASSERT_TRUE(Windowed(next)) << "the text did not go on";

  // Alt+Enter: full screen over the whole X screen, the picture letterboxed; again: the window.
  const int32_t screenW = DisplayWidth(x_, DefaultScreen(x_));
  const int32_t screenH = DisplayHeight(x_, DefaultScreen(x_));
  Keys(kAltEnter);
  const Shot full = Await([&](const Shot& s) {
    return s.width == screenW && s.height == screenH && s.At(20, screenH / 2) == 0u;
  });
  ASSERT_EQ(full.width, screenW) << "no full screen";
  // 1280 x 800 shows 800 x 600 scaled to 1067 x 800: black bars at the sides.
  EXPECT_EQ(full.At(20, screenH / 2), 0u);
  Keys(kAltEnter);
  const Shot back = Await(Windowed);
  ASSERT_TRUE(Windowed(back)) << "no way back to the window";

  // Closing the window ends the program normally and writes the options.
  x11_test::Close(x_, window_);
  EXPECT_EQ(WaitFor(pid_, 60), 0);
  pid_ = -1;
  const std::string ini = ReadFile(game_ / "save" / "game.ini");
  EXPECT_NE(ini.find("Windowed=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SkipCondition=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MsgBox=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowPos="), std::string::npos) << ini;
}

}  // namespace
