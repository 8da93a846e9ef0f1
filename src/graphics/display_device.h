// The display device of the one game window: full screen with a mode from the mode list (depth
// fallback 16, 24, 32, 24, 16) or a window in the desktop's depth, on the platform's display
// service. The game creates it, switches modes by Release(false) and Init, presents once a frame
// and restores lost buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "platform/display.h"

// Error codes of Init.
enum TDisplayError : uint32_t {
  ErrDisplayOk = 0,
  ErrNoWindowHandle = 0x2001001,
  ErrComInterface = 0x1001003,
  ErrDDrawCreate = 0x3004101,
  ErrDDrawCoopLevel = 0x3004102,
  ErrDDrawNoModes = 0x3004103,
  ErrDDrawNoDepth = 0x3004104,
  ErrDDrawSetMode = 0x3004105,
  ErrDDrawPrimary = 0x3004106,
  ErrDDrawBackBuffer = 0x3004107,
  ErrDDrawOffscreen = 0x3004108,
  ErrDDrawClipper = 0x3004109,
  ErrDDrawClipperWindow = 0x3004110,
  ErrDDrawSetClipper = 0x3004111,
  ErrDDrawRestore = 0x3004112,
  ErrDDrawNoHardware = 0x3004113,
  ErrDDrawUnsupportedMode = 0x3004114,
  ErrDDrawOutOfVideoMemory = 0x3004115,
  ErrDisplayOutOfMemory = 0x1000001,
};

// Messages sent to the window: buffers were restored (redraw everything), buffers are about to
// be released.
inline constexpr uint32_t WmDisplayRestored = 0x400 + 1000;
inline constexpr uint32_t WmDisplayReleasing = 0x400 + 1001;

// The window the device belongs to, as far as the device talks to it.
class TDisplayWindow {
 public:
  virtual ~TDisplayWindow() = default;
  virtual intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

struct TDisplayMode {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 0;
};

class TArgbImage;

class TDisplayDevice {
 public:
  TDisplayDevice() = default;
  virtual ~TDisplayDevice();
  TDisplayDevice(const TDisplayDevice&) = delete;
  TDisplayDevice& operator=(const TDisplayDevice&) = delete;

  // Creates everything for the window in the mode; 0 or an error code. Depth 0 means 16. The
  // display service in force is taken when the device has none yet (SetDisplay).
  virtual uint32_t Init(TDisplayWindow* window, bool fullScreen, TDisplayMode mode);
  virtual uint32_t InitMode(TDisplayWindow* window, bool fullScreen, int32_t width,
                            int32_t height, int32_t depth);
  // Sends WmDisplayReleasing and gives the buffers back (full screen: the desktop mode returns);
  // the display service itself is dropped only when asked. Nothing without a display.
  virtual void Release(bool releaseDisplay);
  virtual bool Restore();
  // Shows the back buffer; busy answers are retried, a lost buffer is restored and gives false.
  virtual bool Present(bool blit);
  // The step's code, or the code that one of four statuses stands for.
  virtual uint32_t MapError(platform::DisplayStatus status, uint32_t stepCode) const;
  // Converts the rectangle of the image into the back buffer at (x, y), clipped to it.
  virtual bool BltFast(int32_t x, int32_t y, const TArgbImage& source, const TRect& sourceRect,
                       uint32_t flags);
  // Fill values are in the back buffer's own format.
  virtual bool FillRect(const TRect& rect, uint32_t colour);
  virtual bool Fill(uint32_t colour);
  // Fill, Present, Fill: both buffers of the chain are cleared. True.
  virtual bool Clear(uint32_t colour);
  // Message boxes need no flip here: 0.
  virtual uint32_t FlipToGdiSurface();
  virtual bool HasMode(int32_t width, int32_t height, int32_t depth) const;
  virtual bool ResetPalette();

  // Stores the client area (screen coordinates) the windowed present goes to.
  void UpdateClientRect(const TRect& client) { ClientRect = client; }
  // Uses this display service (not owned) in place of the one in force.
  void SetDisplay(platform::Display* display) { Display = display; }
  platform::Display* GetDisplay() const { return Display; }

  int32_t Width = 0, Height = 0, Depth = 0;
  TDisplayWindow* Window = nullptr;
  TRect ClientRect{};
  bool EmulationOnly = false;
  bool FullScreen = true;
  bool BackBufferInVideoMemory = true;
  int32_t BackBufferCount = 2;
  platform::Display* Display = nullptr;
  bool Opened = false;  // the output holds buffers (primary and back buffer)
  std::vector<TDisplayMode> Modes;

 private:
  // Repeats the call while the display is busy (bounded); a lost buffer is restored and the
  // call fails, as does any other failure.
  template <typename Call>
  bool Settle(Call call);
  void Notify(uint32_t message);
};
