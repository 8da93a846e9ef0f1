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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;

// The exit status once the process ended within the time, else -1.
int WaitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Each channel within the tolerance.
bool Near(uint32_t pixel, uint32_t colour, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(pixel >> shift & 0xFF) - int(colour >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

class PlayX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    root_ = fs::temp_directory_path() / ("play_x11_" + std::to_string(getpid()));
    fs::remove_all(root_);
    game_ = root_ / "game";
    runtime_ = root_ / "run";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // A copy of the sample game (the player writes its settings and saves into its folder),
    // played in a window.
    fs::copy(VN_SAMPLE_GAME_DIR, game_, fs::copy_options::recursive);
    fs::create_directories(game_ / "save");
    std::ofstream(game_ / "save" / "game.ini", std::ios::binary) << "[Status]\r\nWindowed=1\r\n";
  }
  void TearDown() override {
    if (pid_ > 0 && WaitFor(pid_, 0) < 0) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, 5);
    }
    if (x_ != nullptr) XCloseDisplay(x_);
    fs::remove_all(root_);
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

  Window AwaitWindow() {
    const Atom pidAtom = XInternAtom(x_, "_NET_WM_PID", 0);
    for (int i = 0; i < 1200; ++i) {
      Window rootWindow = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      Window found = 0;
      if (XQueryTree(x_, DefaultRootWindow(x_), &rootWindow, &parent, &children, &count) != 0) {
        for (unsigned k = 0; k < count && found == 0; ++k) {
          Atom type = 0;
          int format = 0;
          unsigned long items = 0, after = 0;
          unsigned char* data = nullptr;
          if (XGetWindowProperty(x_, children[k], pidAtom, 0, 1, 0, XA_CARDINAL, &type, &format, &items, &after,
                                 &data) == Success &&
              data != nullptr && items == 1 && format == 32 &&
              static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid_) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(x_, children[k], &attributes) != 0 && attributes.map_state == IsViewable) {
              found = children[k];
            }
          }
          if (data != nullptr) XFree(data);
        }
        if (children != nullptr) XFree(children);
      }
      if (found != 0) return found;
      if (WaitFor(pid_, 0) >= 0) return 0;  // ended without a window
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // The window's pixels (0xRRGGBB), empty when it cannot be read.
  std::vector<uint32_t> Grab(int32_t* width, int32_t* height) {
    std::vector<uint32_t> pixels;
    XSync(x_, 0);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_, window_, &attributes) == 0 || attributes.map_state != IsViewable) return pixels;
    XImage* image = XGetImage(x_, window_, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (image == nullptr) return pixels;
    *width = attributes.width;
    *height = attributes.height;
    pixels.resize(size_t(*width) * *height);
    for (int32_t y = 0; y < *height; ++y) {
      for (int32_t x = 0; x < *width; ++x) pixels[size_t(y) * *width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return pixels;
  }

  void Close() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window_, 0, NoEventMask, &event);
    XFlush(x_);
  }

  ::Display* x_ = nullptr;
  fs::path root_, game_, runtime_;
  pid_t pid_ = -1;
  Window window_ = 0;
};

TEST_F(PlayX11Test, ShowsTheTitleInARealWindowAndEndsWhenTheWindowCloses) {
#if !__has_include("game/title_screen.h")
  GTEST_SKIP() << "the title screen is not in this build: ./scripts/play cannot show it yet";
#endif
  Play();
  window_ = AwaitWindow();
  ASSERT_NE(window_, 0u) << "no window shown (exit status " << WaitFor(pid_, 0) << ")";
  // The logos pass in about five seconds; then the title picture: the dawn sky at the top, the
  // sea at the bottom, and the white lettering of the title in its place.
  bool title = false;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> shot;
  for (int i = 0; i < 600 && !title; ++i) {
    shot = Grab(&w, &h);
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
  Close();
  EXPECT_EQ(WaitFor(pid_, 60), 0);
  pid_ = -1;
}

}  // namespace
