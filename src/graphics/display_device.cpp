/*
 * Opens a display in full-screen or windowed mode, then draws to it by locked pixel copies and
 * fills and shows the result. Init has to succeed first: it picks the depth, opens the display and
 * sets the Opened flag that the drawing and restoring methods test before they touch the display.
 * Locks, fills and page flips pass through Settle, which repeats busy calls and restores lost
 * surfaces. The window is told by message when surfaces are about to go and when they are back, so
 * it can follow their lifetime.
 */
#include "graphics/display_device.h"

#include <algorithm>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/pixel_convert.h"
#include "graphics/surface_image.h"
#include "platform/platform.h"

using platform::DisplayOpenStep;
using platform::DisplayStatus;

namespace {
constexpr int32_t kBusyRetries = TSurfaceImage::kBusyRetries;
}

TDisplayDevice::~TDisplayDevice() { Release(true); }

// Four statuses name a cause and override the step; any other status falls back to stepCode, which
// tells only where opening failed.
uint32_t TDisplayDevice::MapError(DisplayStatus status, uint32_t stepCode) const {
  switch (status) {
    case DisplayStatus::OutOfMemory: return ErrDisplayOutOfMemory;
    case DisplayStatus::OutOfVideoMemory: return ErrDDrawOutOfVideoMemory;
    case DisplayStatus::NoHardware: return ErrDDrawNoHardware;
    case DisplayStatus::UnsupportedMode: return ErrDDrawUnsupportedMode;
    default: return stepCode;
  }
}

void TDisplayDevice::Notify(uint32_t message) {
  if (Window != nullptr) Window->SendMessage(message, 0, 0);
}

uint32_t TDisplayDevice::InitMode(TDisplayWindow* window, bool fullScreen, int32_t width,
                                  int32_t height, int32_t depth) {
  return Init(window, fullScreen, TDisplayMode{width, height, depth});
}

uint32_t TDisplayDevice::Init(TDisplayWindow* window, bool fullScreen, TDisplayMode mode) {
  if (window == nullptr) return ErrNoWindowHandle;
  Window = window;
  FullScreen = fullScreen;
  Width = mode.Width;
  Height = mode.Height;
  // Depth 0 asks for the default of 16 bits. In windowed mode the desktop depth replaces this
  // value further down.
  Depth = mode.Depth == 0 ? 16 : mode.Depth;
  if (Display == nullptr) Display = platform::Services().display;
  if (Display == nullptr) return ErrDDrawCreate;

  platform::DisplayOpenResult opened;
  if (FullScreen) {
    Modes.clear();
    for (const platform::DisplayMode& m : Display->ListModes()) {
      // Compares with the last kept mode only, so duplicates are dropped when they come one after
      // another in the list.
      if (!Modes.empty() && Modes.back().Width == m.width && Modes.back().Height == m.height &&
          Modes.back().Depth == m.depth) {
        continue;
      }
      Modes.push_back({m.width, m.height, m.depth});
    }
    if (Modes.empty()) return ErrDDrawNoModes;
    // The search starts at the first entry equal to the wanted depth and moves right, so 24 tries
    // 24, 32, 24, 16 and 32 tries 32, 24, 16. A depth not listed, such as 8, ends in
    // ErrDDrawNoDepth.
    static constexpr int32_t kFallback[] = {16, 24, 32, 24, 16};
    const int32_t* first = std::find(std::begin(kFallback), std::end(kFallback), Depth);
    if (first == std::end(kFallback)) return ErrDDrawNoDepth;
    const int32_t* found = std::find_if(
        first, std::end(kFallback), [&](int32_t depth) { return HasMode(Width, Height, depth); });
    if (found == std::end(kFallback)) return ErrDDrawNoDepth;
    Depth = *found;
    opened = Display->Open(true, Width, Height, Depth, BackBufferCount);
    // A primary surface that fails with another back buffer count gets a second attempt with a
    // single back buffer.
    if (opened.failedStep == DisplayOpenStep::Primary && BackBufferCount != 1) {
      opened = Display->Open(true, Width, Height, Depth, 1);
    }
  } else {
    Depth = Display->DesktopDepth();
    opened = Display->Open(false, Width, Height, Depth, 1);
  }
  if (!opened.ok()) {
    uint32_t step = ErrDDrawPrimary;
    switch (opened.failedStep) {
      case DisplayOpenStep::SetMode: step = ErrDDrawSetMode; break;
      case DisplayOpenStep::Primary: step = ErrDDrawPrimary; break;
      case DisplayOpenStep::BackBuffer:
        step = FullScreen ? ErrDDrawBackBuffer : ErrDDrawOffscreen;
        break;
      case DisplayOpenStep::Offscreen: step = ErrDDrawOffscreen; break;
      case DisplayOpenStep::Clipper: step = ErrDDrawClipper; break;
      case DisplayOpenStep::None: break;
    }
    return MapError(opened.status, step);
  }
  // Must be set before Restore, which refuses to work while it is false. If Restore then fails it
  // stays set, so Release still closes the display.
  Opened = true;
  platform::SleepMs(500);
  if (!Restore()) return ErrDDrawRestore;
  return ErrDisplayOk;
}

void TDisplayDevice::Release(bool releaseDisplay) {
  if (Display == nullptr) return;
  // Sent before Close, while the surfaces still exist. With releaseDisplay false the Display
  // pointer is kept and a later Init reuses it.
  Notify(WmDisplayReleasing);
  if (Opened) Display->Close();
  Opened = false;
  if (releaseDisplay) Display = nullptr;
}

bool TDisplayDevice::Restore() {
  if (Display == nullptr || !Opened) return false;
  if (Display->Restore() != DisplayStatus::Ok) return false;
  // Init's full-screen search accepts only 16, 24 and 32 bits, so after Init a depth of 8 comes
  // from an 8-bit desktop.
  if (Depth == 8) Display->SetBlackPalette();
  Notify(WmDisplayRestored);
  return true;
}

// Makes the call once and then up to kBusyRetries more times while it reports StillDrawing. After
// a lost surface it restores but does not repeat the call: false means the operation was not done,
// and the caller has to draw again.
template <typename Call>
bool TDisplayDevice::Settle(Call call) {
  DisplayStatus status = call();
  for (int32_t tries = 0; status == DisplayStatus::StillDrawing && tries < kBusyRetries; ++tries) {
    status = call();
  }
  if (status == DisplayStatus::SurfaceLost) {
    Restore();
    return false;
  }
  return status == DisplayStatus::Ok;
}

bool TDisplayDevice::Present(bool blit) {
  if (Display == nullptr || !Opened) return false;
  // The two blit paths report the result of one attempt; only the flip below goes through Settle.
  if (!FullScreen) return Display->Present(true) == DisplayStatus::Ok;
  if (blit) return Display->Present(true) == DisplayStatus::Ok;
  return Settle([&] { return Display->Present(false); });
}

bool TDisplayDevice::BltFast(int32_t x, int32_t y, const TArgbImage& source,
                             const TRect& sourceRect, uint32_t) {
  if (Display == nullptr || !Opened || source.Pixels == nullptr) return false;
  TSurfaceImage layout;
  if (!layout.AnalysePixelFormat(Display)) return false;
  RowConverter convert = FindRowConverter(layout.PixelFormatCode, gUseMmx != 0);
  if (convert == nullptr) return false;
  platform::LockedBuffer locked;
  // Every return after this point has to pass Unlock, so the checks that can fail come before the
  // lock.
  if (!Settle([&] { return Display->Lock(&locked); })) return false;
  // The source rectangle cut to the source, then the destination cut to the buffer.
  int64_t left = std::max<int64_t>(sourceRect.left, 0);
  int64_t top = std::max<int64_t>(sourceRect.top, 0);
  int64_t right = std::min<int64_t>(sourceRect.right, source.Width);
  int64_t bottom = std::min<int64_t>(sourceRect.bottom, source.Height);
  // Cutting the source on the left moves the destination by the same amount: sourceRect.left -5
  // with x 20 gives left 0 and dx 25. The 64-bit values keep these sums from overflowing.
  int64_t dx = static_cast<int64_t>(x) + (left - sourceRect.left);
  int64_t dy = static_cast<int64_t>(y) + (top - sourceRect.top);
  // A negative destination skips source pixels instead: dx -10 with left 0 becomes left 10 and dx
  // 0.
  if (dx < 0) { left -= dx; dx = 0; }
  if (dy < 0) { top -= dy; dy = 0; }
  right = std::min<int64_t>(right, left + (locked.width - dx));
  bottom = std::min<int64_t>(bottom, top + (locked.height - dy));
  // Nothing left after the cuts counts as success: no pixels are copied and the result is still
  // true.
  if (right > left && bottom > top) {
    // Rounds up to whole bytes, so a depth of 15 gives 2 bytes per pixel.
    const int32_t bytes = (layout.Depth + 7) / 8;
    convert(locked.bits + dy * locked.pitch + dx * bytes, locked.pitch,
            source.PixelAddress(static_cast<int32_t>(left), static_cast<int32_t>(top)),
            source.Stride, static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
  }
  Display->Unlock();
  return true;
}

bool TDisplayDevice::FillRect(const TRect& rect, uint32_t colour) {
  if (Display == nullptr || !Opened) return false;
  return Settle([&] {
    return Display->Fill(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         colour);
  });
}

bool TDisplayDevice::Fill(uint32_t colour) {
  if (Display == nullptr || !Opened) return false;
  return Settle([&] { return Display->Fill(0, 0, Width, Height, colour); });
}

// Fills, flips and fills again so that the buffer the flip brings up for drawing is cleared too.
// The three results are ignored and the return value is true even when the display is not open.
bool TDisplayDevice::Clear(uint32_t colour) {
  Fill(colour);
  Present(false);
  Fill(colour);
  return true;
}

uint32_t TDisplayDevice::FlipToGdiSurface() { return 0; }

bool TDisplayDevice::HasMode(int32_t width, int32_t height, int32_t depth) const {
  return std::any_of(Modes.begin(), Modes.end(), [&](const TDisplayMode& m) {
    return m.Width == width && m.Height == height && m.Depth == depth;
  });
}

// True also when there is nothing to reset: another depth or a display that is not open. A lost
// surface is restored directly on Display, so the window gets no WmDisplayRestored, and the
// palette is then set once more.
bool TDisplayDevice::ResetPalette() {
  if (Depth != 8 || Display == nullptr || !Opened) return true;
  DisplayStatus status = Display->SetBlackPalette();
  if (status != DisplayStatus::SurfaceLost) return status == DisplayStatus::Ok;
  Display->Restore();
  status = Display->SetBlackPalette();
  return status == DisplayStatus::Ok;
}
