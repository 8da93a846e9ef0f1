// ./scripts/play on the sample game on an X server (ctest runs it under xvfb-run): the player's
// window shows the title (pixels read back from the X server at chosen places: the sky and the
// sea of the title picture, the title's lettering), and closing the window ends it with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_window.h"

namespace {

namespace fs = std::filesystem;
using x11_test::WaitFor;

// Each channel within the tolerance.
bool Near(uint32_t pixel, uint32_t colour, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(pixel >> shift & 0xFF) - int(colour >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

class PlayX11Test : public x11_test::ProgramTest {
 protected:
  void SetUp() override {
    Open("play_x11");
    if (HasFatalFailure()) return;
    // A copy of the sample game (the player writes its settings and saves into its folder),
    // played in a window.
    fs::copy(VN_SAMPLE_GAME_DIR, game_, fs::copy_options::recursive);
    fs::create_directories(game_ / "save");
    std::ofstream(game_ / "save" / "game.ini", std::ios::binary) << "[Status]\r\nWindowed=1\r\n";
  }
  // ./scripts/play GAME, on this build (the script execs the player, so the pid stays).
  void Play() {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("VN_PLAY_BUILD", VN_BUILD_DIR, 1);
      const std::string script = std::string(VN_SOURCE_DIR) + "/scripts/play";
      execl("/bin/bash", "bash", script.c_str(), game_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
};

TEST_F(PlayX11Test, ShowsTheTitleInARealWindowAndEndsWhenTheWindowCloses) {
  Play();
  window_ = x11_test::AwaitWindow(x_, pid_, 1200);
  ASSERT_NE(window_, 0u) << "no window shown (exit status " << WaitFor(pid_, 0) << ")";
  // The logos pass in about five seconds; then the title picture: the dawn sky at the top, the
  // sea at the bottom, and the white lettering of the title in its place.
  bool title = false;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> shot;
  for (int i = 0; i < 600 && !title; ++i) {
    const x11_test::Shot grabbed = x11_test::Grab(x_, window_);
    w = grabbed.width;
    h = grabbed.height;
    shot = grabbed.pixels;
    if (w == 800 && h == 600) {
      int32_t lettering = 0;
      for (int32_t y = 80; y < 150; ++y) {
        for (int32_t x = 130; x < 670; ++x) lettering += Near(shot[size_t(y) * w + x], 0xFFFFFF, 20);
      }
      title = Near(shot[10 * w + 10], 0x3C4C8C, 24) && Near(shot[595 * w + 10], 0x202848, 24) && lettering > 500;
    }
    if (!title) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(title) << "the title did not appear; last pixels: sky " << std::hex
                     << (shot.empty() ? 0 : shot[10 * w + 10]) << ", sea " << (shot.empty() ? 0 : shot[595 * w + 10]);
  x11_test::Close(x_, window_);
  EXPECT_EQ(WaitFor(pid_, 60), 0);
  pid_ = -1;
}

}  // namespace
