// The display service: one output for the game window, either full screen or in a window, with a
// lockable back buffer (pitch and pixel masks reported) that Present shows. Results are status
// values; the numbers of the failures are those the display device maps to its error codes.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

enum class DisplayStatus : uint32_t {
  Ok = 0,
  StillDrawing = 0x8876021Cu,      // busy: try the same call again
  SurfaceLost = 0x887601C2u,       // the buffers must be restored
  OutOfMemory = 0x8007000Eu,
  OutOfVideoMemory = 0x8876017Cu,
  NoHardware = 0x88760233u,
  UnsupportedMode = 0x8876024Eu,
  Failed = 0x80004005u,
};

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;  // bits per pixel
  bool operator==(const DisplayMode&) const = default;
};

struct DisplayPixelFormat {
  int32_t depth = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
};

// The step of opening that failed.
enum class DisplayOpenStep { None, SetMode, Primary, BackBuffer, Offscreen, Clipper };

struct DisplayOpenResult {
  DisplayOpenStep failedStep = DisplayOpenStep::None;
  DisplayStatus status = DisplayStatus::Ok;
  bool ok() const { return failedStep == DisplayOpenStep::None; }
};

// The back buffer while locked: `pitch` bytes between rows.
struct LockedBuffer {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class Display {
public:
  virtual ~Display() = default;

  // The full-screen modes offered, in the order found.
  virtual std::vector<DisplayMode> ListModes() = 0;
  // Bits per pixel of the desktop, the depth of the windowed form.
  virtual int32_t DesktopDepth() = 0;
  // Shows the output: in full screen at width x height x depth with backBuffers buffers in the
  // chain, or in a window whose back buffer is width x height in the desktop's depth. An open
  // output is closed first.
  virtual DisplayOpenResult Open(bool fullScreen, int32_t width, int32_t height, int32_t depth,
                                 int32_t backBuffers) = 0;
  // Gives the buffers back; the window stays. Nothing when closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // The back buffer's layout; false when closed.
  virtual bool GetPixelFormat(DisplayPixelFormat* format) = 0;
  virtual DisplayStatus Lock(LockedBuffer* buffer) = 0;
  virtual void Unlock() = 0;
  // Shows the back buffer (flip, or a copy when blit is set).
  virtual DisplayStatus Present(bool blit) = 0;
  // Makes lost buffers usable again.
  virtual DisplayStatus Restore() = 0;
  // Fills the whole back buffer, or x, y, width, height of it, with a value in its own format.
  virtual DisplayStatus Fill(int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t value) = 0;
  // Palettised modes: sets a palette of 256 black entries.
  virtual DisplayStatus SetBlackPalette() = 0;
  // Maps a pointer position in the window to the back buffer's coordinates (full screen is
  // scaled and letterboxed).
  virtual void MapPointer(int32_t* x, int32_t* y) = 0;
};

}  // namespace platform
