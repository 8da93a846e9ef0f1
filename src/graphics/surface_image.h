// The ARGB image that knows the pixel layout of the display's back buffer and converts its
// 32-bit pixels into it once per frame. The screen is one.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "graphics/argb_image.h"
#include "graphics/pixel_convert.h"

namespace platform {
class Display;
}

class TSurfaceImage : public TArgbImage {
 public:
  // Bounded retries of a busy lock, so a display that stays busy cannot hang a frame.
  static constexpr int32_t kBusyRetries = 100000;

  // CreateFilled(cx, cy, 0xFF000000).
  virtual bool CreateBlack(TSize size);
  // Keeps the surface (not owned) and analyses its layout; true when that succeeded and the
  // depth is above 8.
  virtual bool AttachSurface(platform::Display* surface);
  // Converts the whole image into the surface (lock retried while busy; nothing when the lock
  // fails or the code has no converter). Only the part that lies inside the surface is written.
  virtual void Upload(platform::Display* surface);
  // Reads the surface's depth and masks, their shifts, scales and bit deficits, and the code.
  bool AnalysePixelFormat(platform::Display* surface);

  platform::Display* Surface = nullptr;
  int32_t PixelFormatCode = PixFmtUnknown;
  int32_t Depth = 0;
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  int32_t RedShift = 0, GreenShift = 0, BlueShift = 0;
  int32_t RedScale = 0, GreenScale = 0, BlueScale = 0;
  int32_t RedDeficit = 0, GreenDeficit = 0, BlueDeficit = 0;
};
