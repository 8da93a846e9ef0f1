// Headless audio devices: the null device (Open fails, so the game runs silent, as it does on a
// machine without sound output) and the capture device, which mixes only when a caller renders
// a number of frames and keeps everything it rendered, so sound tests are repeatable and need no
// hardware.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/audio.h"

namespace platform {

class NullAudioDevice final : public AudioDevice {
 public:
  bool Open(const AudioFormat& /*primary*/) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
};

class CaptureAudioDevice final : public AudioDevice {
 public:
  // The frames of one render step; the render hook runs after each.
  static constexpr uint32_t kStep = 256;

  bool Open(const AudioFormat& primary) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool DrivenByHand() const override { return true; }
  void SetRenderHook(std::function<void()> hook) override { hook_ = std::move(hook); }

  // Mixes frames frames (nothing when closed) and appends them to the capture.
  void Render(uint32_t frames);
  // Interleaved 16-bit samples of every rendered frame.
  const std::vector<int16_t>& Captured() const { return captured_; }
  void ClearCaptured() { captured_.clear(); }
  std::vector<int16_t> TakeCaptured() { return std::exchange(captured_, {}); }
  uint32_t Channels() const { return channels_; }
  uint32_t Rate() const { return rate_; }

 private:
  bool open_ = false;
  uint32_t channels_ = 2;
  uint32_t rate_ = 44100;
  std::function<void()> hook_;
  std::vector<int16_t> captured_;
};

}  // namespace platform
