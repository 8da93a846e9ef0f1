/*
 * Mixes audio on demand into a growing capture buffer, in steps of at most kStep frames.
 */
#include "platform/headless/audio_headless.h"

#include <algorithm>

namespace platform {

bool CaptureAudioDevice::Open(const AudioFormat& primary) {
  if (!primary.IsValid()) return false;
  channels_ = primary.channels;
  rate_ = primary.rate;
  mixer_.SetOutputFormat(primary);
  open_ = true;
  return true;
}

void CaptureAudioDevice::Render(uint32_t frames) {
  if (!open_) return;
  while (frames > 0) {
    const uint32_t step = std::min(frames, kStep);
    const size_t at = captured_.size();
    captured_.resize(at + static_cast<size_t>(step) * channels_);
    mixer_.Mix(captured_.data() + at, step);
    frames -= step;
    // The hook runs after each step, so 600 frames call it at 256, 512 and 600.
    if (hook_) hook_();
  }
}

}  // namespace platform
