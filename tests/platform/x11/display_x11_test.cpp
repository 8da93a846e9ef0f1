// The real display on an X server (run under xvfb-run by ctest): a known frame goes through the
// display device and SDL into the window, and the window's pixels are read back from the X
// server. Then full screen, where the 800 x 600 picture is letterboxed and the pointer mapped
// back, and the window again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "graphics/display_device.h"
#include "graphics/surface_image.h"
#include "platform/clock.h"
#include "platform/sdl/display_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's short macro names clash with the test framework's.
#undef None
#undef Bool
#undef Status

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
// Quadrant colours of the test frame (0x00RRGGBB).
constexpr uint32_t kTopLeft = 0xFF2040, kTopRight = 0x20C060, kBottomLeft = 0x3050E0,
                   kBottomRight = 0xF0F0F0;

class NullWindow : public TDisplayWindow {
 public:
  intptr_t SendMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

struct Shot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class DisplayX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "x11");
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    device_.SetDisplay(&display_);
    ASSERT_TRUE(frame_.CreateBlack(TSize{kWidth, kHeight}));
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t c = y < kHeight / 2 ? (x < kWidth / 2 ? kTopLeft : kTopRight)
                                           : (x < kWidth / 2 ? kBottomLeft : kBottomRight);
        *frame_.PixelAddress(x, y) = 0x80000000u | c;  // the alpha byte never shows
      }
    }
  }

  void Show() {
    ASSERT_TRUE(frame_.AttachSurface(device_.GetDisplay()));
    ASSERT_EQ(frame_.PixelFormatCode, PixFmtXrgb32);
    frame_.Upload(device_.GetDisplay());
    ASSERT_TRUE(device_.Present(false));
  }

  // The window's pixels as the X server holds them, taken once `ready` holds for them (the
  // server shows a new frame or size a little later), presenting again in between.
  Shot Grab(const std::function<bool(const Shot&)>& ready) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Shot shot;
    EXPECT_TRUE(SDL_GetWindowWMInfo(display_.Window(), &info));
    EXPECT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* x = info.info.x11.display;
    const Window window = info.info.x11.window;
    for (int attempt = 0; attempt < 100; ++attempt) {
      SDL_PumpEvents();
      device_.Present(false);
      XSync(x, 0);
      XWindowAttributes attributes;
      if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
          shot.width = attributes.width;
          shot.height = attributes.height;
          shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
          for (int32_t py = 0; py < shot.height; ++py) {
            for (int32_t px = 0; px < shot.width; ++px) {
              shot.pixels[static_cast<size_t>(py) * shot.width + px] =
                  static_cast<uint32_t>(XGetPixel(image, px, py)) & 0xFFFFFF;
            }
          }
          XDestroyImage(image);
          if (ready(shot)) return shot;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shot;
  }

  static bool Windowed(const Shot& s) {
    return s.width == kWidth && s.height == kHeight && s.At(10, 10) == kTopLeft;
  }

  platform::VirtualClock clock_;  // the device's start-up wait passes at once
  platform::ScopedService<platform::Clock> clockGuard_{&platform::ServiceSet::clock, &clock_};
  platform::SdlDisplay display_;
  NullWindow window_;
  TDisplayDevice device_;
  TSurfaceImage frame_;
};

TEST_F(DisplayX11Test, TheFrameReachesTheWindowInAWindowAndLetterboxedInFullScreen) {
  ASSERT_EQ(device_.InitMode(&window_, false, kWidth, kHeight, 32), 0u);
  EXPECT_EQ(device_.Depth, 32);
  Show();
  Shot shot = Grab(Windowed);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  struct Point {
    int32_t x, y;
    uint32_t colour;
  };
  const Point points[] = {{0, 0, kTopLeft},       {399, 299, kTopLeft},   {400, 0, kTopRight},
                          {799, 299, kTopRight},   {0, 300, kBottomLeft},  {399, 599, kBottomLeft},
                          {400, 300, kBottomRight}, {799, 599, kBottomRight}};
  for (const Point& p : points) {
    EXPECT_EQ(shot.At(p.x, p.y), p.colour) << p.x << "," << p.y;
  }
  int32_t px = 400, py = 300;
  display_.MapPointer(&px, &py);
  EXPECT_EQ(px, 400);
  EXPECT_EQ(py, 300);

  // Full screen on the 1280 x 800 server: 800 x 600 scaled by 4/3 to 1067 x 800, centred.
  ASSERT_FALSE(device_.HasMode(1, 1, 32));
  device_.Release(false);
  ASSERT_EQ(device_.InitMode(&window_, true, kWidth, kHeight, 16), 0u);
  EXPECT_TRUE(display_.IsFullScreen());
  EXPECT_TRUE(device_.HasMode(kWidth, kHeight, 32));
  EXPECT_EQ(device_.Depth, 32);  // 16 and 24 are not offered: the fallback ends in 32
  Show();
  shot = Grab([](const Shot& s) {
    return s.width == 1280 && s.height == 800 && s.At(640, 200) == kTopRight;
  });
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 800);
  EXPECT_EQ(shot.At(10, 400), 0u);     // the bar on the left
  EXPECT_EQ(shot.At(1270, 400), 0u);   // and on the right
  EXPECT_EQ(shot.At(120, 10), kTopLeft);
  EXPECT_EQ(shot.At(1160, 790), kBottomRight);
  EXPECT_EQ(shot.At(500, 600), kBottomLeft);
  // The pointer is mapped back to the 800 x 600 picture.
  struct Mapped {
    int32_t wx, wy, lx, ly;
  };
  const Mapped mapped[] = {{640, 400, 400, 300}, {107, 0, 0, 0}, {1172, 799, 799, 599},
                           {0, 400, 0, 300}};
  for (const Mapped& m : mapped) {
    int32_t x = m.wx, y = m.wy;
    display_.MapPointer(&x, &y);
    EXPECT_NEAR(x, m.lx, 1) << m.wx << "," << m.wy;
    EXPECT_NEAR(y, m.ly, 1) << m.wx << "," << m.wy;
  }

  // And back to the window.
  device_.Release(false);
  ASSERT_EQ(device_.InitMode(&window_, false, kWidth, kHeight, 32), 0u);
  EXPECT_FALSE(display_.IsFullScreen());
  Show();
  shot = Grab(Windowed);
  ASSERT_EQ(shot.width, kWidth);
  EXPECT_EQ(shot.At(799, 599), kBottomRight);
  EXPECT_EQ(shot.At(0, 0), kTopLeft);
}

TEST_F(DisplayX11Test, SoundOpensOnTheDummyDriver) {
  ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  EXPECT_NE(device, 0u) << SDL_GetError();
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
