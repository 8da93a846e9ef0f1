// The headless display: a back buffer in memory in any pixel layout, a copy of what the last
// Present showed, counters, and scripted answers so tests can make any call busy, lost or failed.
#pragma once

#include <deque>
#include <vector>

#include "platform/display.h"

namespace platform {

class HeadlessDisplay final : public Display {
public:
  // 32-bit 0xFF0000 / 0xFF00 / 0xFF, modes 640x480 and 800x600 in 16, 24 and 32 bits.
  HeadlessDisplay();

  std::vector<DisplayMode> ListModes() override { return modes; }
  int32_t DesktopDepth() override { return desktopDepth; }
  DisplayOpenResult Open(bool fullScreen, int32_t width, int32_t height, int32_t depth,
                         int32_t backBuffers) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool GetPixelFormat(DisplayPixelFormat* out) override;
  DisplayStatus Lock(LockedBuffer* buffer) override;
  void Unlock() override { locked_ = false; }
  DisplayStatus Present(bool blit) override;
  DisplayStatus Restore() override;
  DisplayStatus Fill(int32_t x, int32_t y, int32_t width, int32_t height,
                     uint32_t value) override;
  DisplayStatus SetBlackPalette() override;
  void MapPointer(int32_t*, int32_t*) override {}

  // Sets the layout of the back buffer made by the next Open (in full screen its depth follows
  // the mode unless forceFormat is set).
  void SetFormat(const DisplayPixelFormat& f) { format = f; }

  // The bytes of the back buffer and of the buffer last presented.
  const std::vector<uint8_t>& BackBuffer() const { return back_; }
  const std::vector<uint8_t>& Shown() const { return shown_; }
  int32_t Pitch() const { return pitch_; }

  // Configuration, read by the next calls.
  std::vector<DisplayMode> modes;
  int32_t desktopDepth = 32;
  DisplayPixelFormat format{32, 0xFF0000, 0xFF00, 0xFF};
  bool forceFormat = false;
  DisplayOpenStep failStep = DisplayOpenStep::None;  // Open fails at this step
  DisplayStatus failStatus = DisplayStatus::Failed;
  int32_t failBackBuffersAbove = -1;  // Primary fails while more back buffers are asked
  // Answers taken one by one before the call does its work (Ok when empty).
  std::deque<DisplayStatus> presentAnswers, lockAnswers, restoreAnswers, fillAnswers,
      paletteAnswers;

  // What happened.
  bool fullScreen = false;
  DisplayMode openedMode;
  int32_t backBufferCount = 0;
  int32_t opens = 0, closes = 0, presents = 0, presentCalls = 0, blits = 0, restores = 0,
          locks = 0, fills = 0, palettes = 0;
  std::vector<uint32_t> fillValues;

private:
  static DisplayStatus Take(std::deque<DisplayStatus>& answers);

  bool open_ = false;
  bool locked_ = false;
  DisplayPixelFormat current_{};
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  std::vector<uint8_t> back_, shown_;
};

}  // namespace platform
