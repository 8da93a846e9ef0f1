// The display device on the headless display: depth fallback, error codes, the present rules
// and the window notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/display_device.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/display_headless.h"

namespace {

using platform::DisplayStatus;

// Drops both parameters and keeps only the message ids in arrival order. Tests compare the whole
// vector or its last entry, so a repeated, missing or reordered notification fails them.
class RecordingWindow : public TDisplayWindow {
 public:
  intptr_t SendMessage(uint32_t message, uintptr_t, intptr_t) override {
    messages.push_back(message);
    return 0;
  }
  std::vector<uint32_t> messages;
};

// gtest builds a new fixture for each test, so scripted answers and counters never carry over.
// Members are destroyed in reverse order: device_ stays last so that it goes first, while the
// display, window and clock still exist.
class DisplayDeviceTest : public ::testing::Test {
 protected:
  DisplayDeviceTest() { device_.SetDisplay(&display_); }

  platform::VirtualClock clock_;
  // Puts the virtual clock in the service set while the fixture lives, so a wait inside the device
  // can be measured on clock_.
  platform::ScopedService<platform::Clock> clockGuard_{&platform::ServiceSet::clock, &clock_};
  platform::HeadlessDisplay display_;
  RecordingWindow window_;
  TDisplayDevice device_;
};

TEST_F(DisplayDeviceTest, MapErrorReplacesOnlyTheFourKnownStatuses) {
  struct Case {
    DisplayStatus status;
    uint32_t code;
  };
  // The first four statuses have codes of their own; the other three return the fallback passed
  // in. Ok is among them and does not give 0, so success has to be checked before mapping.
  const Case cases[] = {
      {DisplayStatus::NoHardware, ErrDDrawNoHardware},
      {DisplayStatus::OutOfMemory, ErrDisplayOutOfMemory},
      {DisplayStatus::OutOfVideoMemory, ErrDDrawOutOfVideoMemory},
      {DisplayStatus::UnsupportedMode, ErrDDrawUnsupportedMode},
      {DisplayStatus::Failed, ErrDDrawSetMode},
      {DisplayStatus::SurfaceLost, ErrDDrawSetMode},
      {DisplayStatus::Ok, ErrDDrawSetMode},
  };
  for (const Case& c : cases) EXPECT_EQ(device_.MapError(c.status, ErrDDrawSetMode), c.code);
}

TEST_F(DisplayDeviceTest, FullScreenDepthFallsBackThroughTheModeList) {
  struct Case {
    std::vector<platform::DisplayMode> modes;
    int32_t asked;
    uint32_t result;
    int32_t depth;  // the depth in force on success
  };
  const std::vector<platform::DisplayMode> only32 = {{800, 600, 32}};
  const std::vector<platform::DisplayMode> only16 = {{800, 600, 16}, {800, 600, 16}};
  const std::vector<platform::DisplayMode> all = {{800, 600, 16}, {800, 600, 24}, {800, 600, 32}};
  const Case cases[] = {
      {only32, 16, 0, 32},                 // 16, 24, 32: ends in 32 bits
      {only32, 0, 0, 32},                  // 0 means 16
      {only16, 32, 0, 16},                 // 32, 24, 16
      {all, 24, 0, 24},
      {only32, 15, ErrDDrawNoDepth, 0},    // not a depth of the list
      {{{640, 480, 32}}, 16, ErrDDrawNoDepth, 0},  // no depth offers the size
      {{}, 16, ErrDDrawNoModes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // The list is replaced before InitMode because each call must see the modes of its own case,
    // not those of the previous one.
    display_.modes = c.modes;
    EXPECT_EQ(device_.InitMode(&window_, true, 800, 600, c.asked), c.result);
    if (c.result == 0) {
      EXPECT_EQ(device_.Depth, c.depth);
      EXPECT_EQ(display_.openedMode, (platform::DisplayMode{800, 600, c.depth}));
      EXPECT_TRUE(display_.fullScreen);
    }
    // Runs after failed cases too. Passing false keeps the display attached, which the next
    // InitMode needs.
    device_.Release(false);
  }
  // Equal neighbours are listed once.
  display_.modes = only16;
  ASSERT_EQ(device_.InitMode(&window_, true, 800, 600, 16), 0u);
  EXPECT_EQ(device_.Modes.size(), 1u);
  EXPECT_TRUE(device_.HasMode(800, 600, 16));
  EXPECT_FALSE(device_.HasMode(800, 600, 32));
}

TEST_F(DisplayDeviceTest, InitFailuresGiveTheStepCodeOrTheMappedOne) {
  EXPECT_EQ(device_.InitMode(nullptr, false, 800, 600, 32), ErrNoWindowHandle);

  struct Case {
    bool fullScreen;
    platform::DisplayOpenStep step;
    DisplayStatus status;
    uint32_t code;
  };
  // The first two rows fail at the same step: Failed has no code of its own and yields the step's
  // code, while UnsupportedMode overrides it. The later OutOfMemory row does the same for the
  // offscreen step.
  const Case cases[] = {
      {true, platform::DisplayOpenStep::SetMode, DisplayStatus::Failed, ErrDDrawSetMode},
      {true, platform::DisplayOpenStep::SetMode, DisplayStatus::UnsupportedMode,
       ErrDDrawUnsupportedMode},
      {true, platform::DisplayOpenStep::Primary, DisplayStatus::Failed, ErrDDrawPrimary},
      {true, platform::DisplayOpenStep::BackBuffer, DisplayStatus::Failed, ErrDDrawBackBuffer},
      {false, platform::DisplayOpenStep::Offscreen, DisplayStatus::Failed, ErrDDrawOffscreen},
      {false, platform::DisplayOpenStep::Offscreen, DisplayStatus::OutOfMemory,
       ErrDisplayOutOfMemory},
      {false, platform::DisplayOpenStep::Clipper, DisplayStatus::Failed, ErrDDrawClipper},
  };
  // There is no Release between the cases, so a failed InitMode must leave the device fit for
  // another attempt.
  for (const Case& c : cases) {
    display_.failStep = c.step;
    display_.failStatus = c.status;
    EXPECT_EQ(device_.InitMode(&window_, c.fullScreen, 800, 600, 32), c.code);
  }
  display_.failStep = platform::DisplayOpenStep::None;
  // Opening now succeeds and the closing restore is what fails, so InitMode can still return an
  // error after every open step has passed.
  display_.restoreAnswers = {DisplayStatus::SurfaceLost};
  EXPECT_EQ(device_.InitMode(&window_, false, 800, 600, 32), ErrDDrawRestore);

  // Without a display service there is nothing to create.
  TDisplayDevice none;
  // This device never got SetDisplay, and the guard empties the service slot until the test ends,
  // so InitMode finds no display from either source.
  platform::ScopedService<platform::Display> noDisplay(&platform::ServiceSet::display, nullptr);
  EXPECT_EQ(none.InitMode(&window_, false, 800, 600, 32), ErrDDrawCreate);
}

TEST_F(DisplayDeviceTest, AFailingChainIsAskedOnceMoreWithOneBackBuffer) {
  // Chains with more than one back buffer fail. The first open asks for more and is refused, the
  // second asks for one and succeeds, hence two opens but a single restored message.
  display_.failBackBuffersAbove = 1;
  const uint32_t before = clock_.NowMs();
  ASSERT_EQ(device_.InitMode(&window_, true, 800, 600, 32), 0u);
  EXPECT_EQ(display_.backBufferCount, 1);
  EXPECT_EQ(display_.opens, 2);
  EXPECT_EQ(clock_.NowMs() - before, 500u);  // the wait before the closing restore
  EXPECT_EQ(window_.messages, (std::vector<uint32_t>{WmDisplayRestored}));
}

TEST_F(DisplayDeviceTest, WindowedUsesTheDesktopDepthAndSwitchesModesWithReleaseAndInit) {
  display_.desktopDepth = 24;
  // The pixel format is set to the same 24 bits as the desktop depth. The 16 asked for below is
  // ignored in windowed mode.
  display_.SetFormat({24, 0xFF0000, 0xFF00, 0xFF});
  ASSERT_EQ(device_.InitMode(&window_, false, 800, 600, 16), 0u);
  EXPECT_EQ(device_.Depth, 24);
  EXPECT_FALSE(display_.fullScreen);

  device_.Release(false);
  EXPECT_EQ(window_.messages.back(), WmDisplayReleasing);
  EXPECT_FALSE(display_.IsOpen());
  EXPECT_EQ(device_.GetDisplay(), &display_);  // the mode switch keeps the display
  ASSERT_EQ(device_.InitMode(&window_, true, 800, 600, 32), 0u);
  EXPECT_TRUE(display_.fullScreen);
  device_.Release(true);
  EXPECT_EQ(device_.GetDisplay(), nullptr);
  device_.Release(true);  // nothing without a display
  // Two full cycles give four messages. The last Release(true) adds none, since the one before it
  // already let go of the display.
  EXPECT_EQ(window_.messages,
            (std::vector<uint32_t>{WmDisplayRestored, WmDisplayReleasing, WmDisplayRestored,
                                   WmDisplayReleasing}));
}

TEST_F(DisplayDeviceTest, PresentRetriesBusyFlipsAndRestoresLostBuffers) {
  EXPECT_FALSE(device_.Present(false));  // nothing open
  ASSERT_EQ(device_.InitMode(&window_, true, 800, 600, 32), 0u);
  // Scripted answers are used up one per call, and later calls succeed: two busy flips and one
  // good one make three calls.
  display_.presentAnswers = {DisplayStatus::StillDrawing, DisplayStatus::StillDrawing};
  EXPECT_TRUE(device_.Present(false));
  EXPECT_EQ(display_.presentCalls, 3);

  // Taken after InitMode, which restores once itself, so only the difference counts.
  const int32_t restores = display_.restores;
  display_.presentAnswers = {DisplayStatus::SurfaceLost};
  // The buffers are restored but the result is still false: this frame was not shown, and the
  // caller has to draw it again.
  EXPECT_FALSE(device_.Present(false));
  EXPECT_EQ(display_.restores, restores + 1);
  EXPECT_EQ(window_.messages.back(), WmDisplayRestored);

  // One failure is scripted, so a retry would have succeeded and returned true.
  display_.presentAnswers = {DisplayStatus::Failed};
  EXPECT_FALSE(device_.Present(false));
  // The blit form and the windowed form are not retried.
  display_.presentAnswers = {DisplayStatus::StillDrawing};
  // The busy answer is reported at once and not counted as a blit; the next call finds no scripted
  // answer left and makes the only one.
  EXPECT_FALSE(device_.Present(true));
  EXPECT_TRUE(device_.Present(true));
  EXPECT_EQ(display_.blits, 1);
}

TEST_F(DisplayDeviceTest, ClearFillsBothBuffersAndBltFastClipsToTheBackBuffer) {
  display_.modes = {{4, 3, 32}};
  ASSERT_EQ(device_.InitMode(&window_, true, 4, 3, 32), 0u);
  // One busy answer comes first, yet Clear succeeds with exactly two recorded fills: the refused
  // attempt is repeated and leaves no entry.
  display_.fillAnswers = {DisplayStatus::StillDrawing};
  EXPECT_TRUE(device_.Clear(0x00123456u));
  EXPECT_EQ(display_.fillValues, (std::vector<uint32_t>{0x00123456u, 0x00123456u}));
  EXPECT_EQ(display_.presents, 1);
  // Pixels are stored low byte first, so 0x00123456 begins with 0x56.
  EXPECT_EQ(display_.Shown()[0], 0x56);
  EXPECT_TRUE(device_.FillRect(TRect{1, 1, 2, 2}, 0x00ABCDEFu));
  // Pixel (1, 1) lies one pitch down and one four-byte pixel to the right.
  EXPECT_EQ(display_.BackBuffer()[display_.Pitch() + 4], 0xEF);
  display_.fillAnswers = {DisplayStatus::SurfaceLost};
  EXPECT_FALSE(device_.Fill(0));

  // A 3 x 3 picture placed at (2, -1): only its lower right 2 x 2 lands, at (2, 0).
  TArgbImage picture;
  ASSERT_TRUE(picture.CreateFilled(3, 3, 0xFF0000FFu));
  *picture.PixelAddress(0, 1) = 0xFFFF0000u;
  *picture.PixelAddress(1, 1) = 0xFF00FF00u;
  // Source row 0 falls at y = -1 and column 2 at x = 4, both outside the 4 x 3 buffer. Source (0,
  // 1) therefore lands at (2, 0), (1, 1) at (3, 0) and (0, 2) at (2, 1).
  EXPECT_TRUE(device_.BltFast(2, -1, picture, TRect{0, 0, 3, 3}, 0));
  auto pixel = [&](int32_t x, int32_t y) {
    uint32_t v;
    // The buffer is addressed in bytes, so memcpy reads the 32-bit value without alignment or
    // aliasing trouble. Rows are stepped by the pitch, which need not equal width times 4.
    std::memcpy(&v, &display_.BackBuffer()[static_cast<size_t>(y) * display_.Pitch() + x * 4], 4);
    return v;
  };
  // The picture's alpha of 0xFF arrives as 0 in the buffer.
  EXPECT_EQ(pixel(2, 0), 0x00FF0000u);
  EXPECT_EQ(pixel(3, 0), 0x0000FF00u);
  EXPECT_EQ(pixel(2, 1), 0x000000FFu);
  // Also shows that the failed Fill(0) wrote nothing here.
  EXPECT_EQ(pixel(1, 0), 0x00123456u);  // untouched since the clear
}

TEST_F(DisplayDeviceTest, PalettesAreSetOnlyInEightBitModes) {
  ASSERT_EQ(device_.InitMode(&window_, false, 8, 8, 32), 0u);
  // Outside 8-bit modes this succeeds without reaching the display, so callers need not check the
  // depth first.
  EXPECT_TRUE(device_.ResetPalette());
  EXPECT_EQ(display_.palettes, 0);
  display_.desktopDepth = 8;
  display_.SetFormat({8, 0, 0, 0});
  ASSERT_EQ(device_.InitMode(&window_, false, 8, 8, 8), 0u);
  EXPECT_EQ(display_.palettes, 1);  // the restore at the end of Init
  display_.paletteAnswers = {DisplayStatus::SurfaceLost};
  EXPECT_TRUE(device_.ResetPalette());  // restored and set again
  // A second loss in a row ends in false; the call does not keep trying until the display
  // recovers.
  display_.paletteAnswers = {DisplayStatus::SurfaceLost, DisplayStatus::SurfaceLost};
  EXPECT_FALSE(device_.ResetPalette());
}

// The screen is a surface image: it attaches to the device's back buffer and uploads into it.
TEST_F(DisplayDeviceTest, TheScreenUploadsItsBackImageIntoTheDevice) {
  display_.SetFormat({16, 0x7C00, 0x03E0, 0x001F});
  ASSERT_EQ(device_.InitMode(&window_, false, 2, 2, 16), 0u);
  TScreen screen;
  ASSERT_TRUE(screen.SetSizeAndLayers(2, 2, 4));
  // Attaching comes after InitMode and takes the pixel format from the display: the 5-5-5 masks
  // set above select PixFmtRgb555.
  ASSERT_TRUE(screen.AttachSurface(device_.GetDisplay()));
  EXPECT_EQ(screen.PixelFormatCode, PixFmtRgb555);
  // The qualified name calls the base class's Fill on the image itself, whatever TScreen declares
  // under that name.
  screen.TArgbImage::Fill(0xFFFF8040u);
  screen.Upload(device_.GetDisplay());
  ASSERT_TRUE(device_.Present(false));
  // Red 0xFF becomes 31, green 0x80 becomes 16 and blue 0x40 becomes 8, each losing its low three
  // bits. Packed as 5-5-5 that is 0x7C00 + 0x0200 + 0x0008 = 0x7E08, stored low byte first.
  EXPECT_EQ(display_.Shown()[0], 0x08);
  EXPECT_EQ(display_.Shown()[1], 0x7E);
}

}  // namespace
