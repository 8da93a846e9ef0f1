// For the tests that run a program on an X server (under xvfb-run): the program's top-level
// windows found by their _NET_WM_PID, a window's pixels read back, the close button pressed as a
// window manager presses it, and a child process waited for.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <csignal>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstdint>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace x11_test {

// The exit status once the process ended within the time (0: just look), else -1.
inline int WaitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20 || i == 0; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (seconds == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Whether the process has ended; it is left to WaitFor to collect.
inline bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A window's picture, 0xRRGGBB a pixel; empty (width 0) when it could not be read.
struct Shot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The top-level windows of the process (SDL names its windows with _NET_WM_PID).
inline std::vector<Window> WindowsOf(::Display* x, pid_t pid) {
  std::vector<Window> found;
  Window rootWindow = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &rootWindow, &parent, &children, &count) == 0) return found;
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", 0);
  for (unsigned i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, 0, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1 && format == 32 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      found.push_back(children[i]);
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

inline bool Viewable(::Display* x, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The process's window once it is shown, looking every 50 ms as often as asked; 0 when none
// came, or at once when the process ended without one.
inline Window AwaitWindow(::Display* x, pid_t pid, int tries) {
  for (int i = 0; i < tries; ++i) {
    for (Window w : WindowsOf(x, pid)) {
      if (Viewable(x, w)) return w;
    }
    if (Ended(pid)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

inline Shot Grab(::Display* x, Window window) {
  Shot shot;
  XSync(x, 0);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, window, &attributes) == 0 || attributes.map_state != IsViewable) return shot;
  XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t xx = 0; xx < shot.width; ++xx) {
      shot.pixels[static_cast<size_t>(y) * shot.width + xx] = static_cast<uint32_t>(XGetPixel(image, xx, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return shot;
}

// The close button: WM_DELETE_WINDOW, as a window manager sends it.
inline void Close(::Display* x, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", 0);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", 0));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, 0, NoEventMask, &event);
  XFlush(x);
}

// A test that runs a program on the X server: the connection, a temporary folder (game_ for the
// game folder, runtime_ for the program's XDG_RUNTIME_DIR), and the program's process and window,
// which TearDown ends and removes when the test did not.
class ProgramTest : public ::testing::Test {
 protected:
  // Opens the display and makes the folders under a name of the test's own.
  void Open(const std::string& name) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    // A window of the program may go away between listing the windows and reading one (SDL
    // makes and destroys windows while it starts): the request then fails, and the window is
    // skipped, instead of the default handler ending the test.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    root_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    game_ = root_ / "game";
    runtime_ = root_ / "run";
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    if (pid_ > 0 && WaitFor(pid_, 0) < 0) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, 5);
    }
    if (x_ != nullptr) XCloseDisplay(x_);
    std::filesystem::remove_all(root_);
  }

  ::Display* x_ = nullptr;
  std::filesystem::path root_, game_, runtime_;
  pid_t pid_ = -1;
  Window window_ = 0;
};

}  // namespace x11_test
