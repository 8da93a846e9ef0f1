/*
 * Simulates a display with two byte buffers: Open picks a pixel layout and sizes them, Lock and
 * Fill reach the back buffer, and Present copies it whole to the shown one. Lock, Present,
 * Restore, Fill and SetBlackPalette each take one scripted answer from their own queue, and an
 * answer other than Ok is returned with the pixels untouched. Except for SetBlackPalette, those
 * calls fail on a closed display without using up an answer.
 */
#include "platform/headless/display_headless.h"

#include <algorithm>
#include <cstring>

namespace platform {

HeadlessDisplay::HeadlessDisplay() {
  for (int32_t depth : {16, 24, 32}) {
    modes.push_back({640, 480, depth});
    modes.push_back({800, 600, depth});
  }
}

DisplayStatus HeadlessDisplay::Take(std::deque<DisplayStatus>& answers) {
  if (answers.empty()) return DisplayStatus::Ok;
  const DisplayStatus answer = answers.front();
  answers.pop_front();
  return answer;
}

DisplayOpenResult HeadlessDisplay::Open(bool full, int32_t width, int32_t height, int32_t depth,
                                        int32_t backBuffers) {
  // Closing first means that a refused Open leaves the display closed, whatever was open before.
  Close();
  ++opens;
  if (failStep != DisplayOpenStep::None) return {failStep, failStatus};
  // With a limit of 1, a full-screen request for 2 back buffers is refused and one for 1 passes;
  // windowed opens ignore the limit.
  if (full && failBackBuffersAbove >= 0 && backBuffers > failBackBuffersAbove) {
    return {DisplayOpenStep::Primary, failStatus};
  }
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return {DisplayOpenStep::Offscreen, DisplayStatus::Failed};
  }
  current_ = format;
  // Full screen takes the depth of the mode with fixed masks for it; a depth other than 16, 24 or
  // 32 keeps the configured masks.
  if (full && !forceFormat && depth != format.depth) {
    current_.depth = depth;
    if (depth == 16) current_ = {16, 0xF800, 0x07E0, 0x001F};
    if (depth == 24) current_ = {24, 0xFF0000, 0xFF00, 0xFF};
    if (depth == 32) current_ = {32, 0xFF0000, 0xFF00, 0xFF};
  }
  const int32_t bytes = std::max(1, (current_.depth + 7) / 8);
  width_ = width;
  height_ = height;
  // Rounds up to a multiple of 8: 801 pixels of 3 bytes are 2403 bytes, giving a pitch of 2408.
  pitch_ = (width * bytes + 7) & ~7;  // rows padded, as real surfaces are
  back_.assign(static_cast<size_t>(pitch_) * height, 0);
  shown_.assign(back_.size(), 0);
  fullScreen = full;
  openedMode = {width, height, full ? depth : desktopDepth};
  backBufferCount = full ? backBuffers : 1;
  open_ = true;
  return {};
}

void HeadlessDisplay::Close() {
  if (!open_) return;
  ++closes;
  open_ = false;
  // Only the back buffer is dropped, so Shown keeps its content after closing.
  back_.clear();
}

bool HeadlessDisplay::GetPixelFormat(DisplayPixelFormat* out) {
  if (!open_) return false;
  *out = current_;
  return true;
}

DisplayStatus HeadlessDisplay::Lock(LockedBuffer* buffer) {
  ++locks;
  if (!open_) return DisplayStatus::Failed;
  const DisplayStatus answer = Take(lockAnswers);
  if (answer != DisplayStatus::Ok) return answer;
  locked_ = true;
  *buffer = {back_.data(), pitch_, width_, height_};
  return DisplayStatus::Ok;
}

DisplayStatus HeadlessDisplay::Present(bool blit) {
  ++presentCalls;
  if (!open_) return DisplayStatus::Failed;
  const DisplayStatus answer = Take(presentAnswers);
  if (answer != DisplayStatus::Ok) return answer;
  ++presents;
  if (blit) ++blits;
  shown_ = back_;
  return DisplayStatus::Ok;
}

DisplayStatus HeadlessDisplay::Restore() {
  ++restores;
  if (!open_) return DisplayStatus::Failed;
  return Take(restoreAnswers);
}

DisplayStatus HeadlessDisplay::Fill(int32_t x, int32_t y, int32_t width, int32_t height,
                                    uint32_t value) {
  if (!open_) return DisplayStatus::Failed;
  const DisplayStatus answer = Take(fillAnswers);
  if (answer != DisplayStatus::Ok) return answer;
  ++fills;
  fillValues.push_back(value);
  const int32_t bytes = std::max(1, (current_.depth + 7) / 8);
  const int32_t left = std::max(x, 0), top = std::max(y, 0);
  // The sum is made in 64 bits so that a large width cannot overflow; x = -10 with width 30 covers
  // columns 0 to 19.
  const auto right =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(x) + width, width_));
  const auto bottom =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) + height, height_));
  for (int32_t row = top; row < bottom; ++row) {
    for (int32_t col = left; col < right; ++col) {
      std::memcpy(&back_[static_cast<size_t>(row) * pitch_ + static_cast<size_t>(col) * bytes],
                  &value, static_cast<size_t>(std::min(bytes, 4)));
    }
  }
  return DisplayStatus::Ok;
}

DisplayStatus HeadlessDisplay::SetBlackPalette() {
  ++palettes;
  return Take(paletteAnswers);
}

}  // namespace platform
