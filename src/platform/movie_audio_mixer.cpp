#include "platform/movie_audio_mixer.h"

#include <algorithm>
#include <cstring>

#include "platform/audio.h"

namespace platform {

MixerMovieAudio::~MixerMovieAudio() {
  std::lock_guard<std::mutex> guard(mutex_);
  voice_.reset();
}

void MixerMovieAudio::Begin(int32_t rate, int32_t channels) {
  std::lock_guard<std::mutex> guard(mutex_);
  voice_.reset();
  written_ = 0;
  AudioFormat format;
  format.bits = 16;
  if (rate < 100 || rate > 384000 || (channels != 1 && channels != 2)) return;
  format.rate = static_cast<uint32_t>(rate);
  format.channels = static_cast<uint16_t>(channels);
  if (device_ == nullptr || !device_->IsOpen()) return;
  AudioMixer& mixer = device_->Mixer();
  const uint32_t outRate = std::max<uint32_t>(mixer.GetOutputFormat().rate, 1);
  // A mixer step in the voice's frames: the most the cursor moves while a Write copies.
  const uint64_t step =
      (static_cast<uint64_t>(AudioMixer::kMaxStep) * format.rate + outRate - 1) / outRate;
  step_ = static_cast<uint32_t>(step);
  ringFrames_ = std::max<uint32_t>(format.rate * kRingMs / 1000, 8 * step_);
  voice_ = mixer.CreateBuffer(format, ringFrames_ * format.BlockAlign());
  if (voice_ == nullptr) return;
  channels_ = format.channels;
  voice_->SetClearBehind(true);
  voice_->SetVolume(volume_);
  base_ = voice_->GetPassedFrames();
}

void MixerMovieAudio::Write(const int16_t* samples, size_t frames) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (voice_ == nullptr || samples == nullptr || frames == 0) return;
  const bool starting = !voice_->IsSounding();
  const uint64_t played = voice_->GetPassedFrames() - base_;
  // The sound goes on where the last Write ended, unless the cursor is there already or
  // within a mixer step of it (late, or the first Write): the ring behind the cursor is
  // silence, and the sound goes on a lead ahead of it.
  if (written_ < played + step_) written_ = played + 2 * step_;
  const uint64_t room = played + ringFrames_ - written_;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, room));
  dropped_ += frames - n;
  if (n > 0) {
    const uint32_t align = static_cast<uint32_t>(channels_) * 2;
    uint8_t* p1 = nullptr;
    uint8_t* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    const uint32_t at = static_cast<uint32_t>(written_ % ringFrames_) * align;
    if (voice_->Lock(at, n * align, &p1, &n1, &p2, &n2)) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
      std::memcpy(p1, bytes, n1);
      if (p2 != nullptr && n2 > 0) std::memcpy(p2, bytes + n1, n2);
      voice_->Unlock();
      written_ += n;
    }
  }
  if (starting) voice_->Play(true);
}

void MixerMovieAudio::Reset() {
  written_ = 0;
  if (voice_ == nullptr) return;
  voice_->Stop();  // from here on the mixer leaves the ring alone
  uint8_t* p1 = nullptr;
  uint32_t n1 = 0;
  if (voice_->Lock(0, voice_->GetSize(), &p1, &n1, nullptr, nullptr)) {
    std::memset(p1, 0, n1);
    voice_->Unlock();
  }
  voice_->SetPosition(0);
  base_ = voice_->GetPassedFrames();
}

void MixerMovieAudio::Flush() {
  std::lock_guard<std::mutex> guard(mutex_);
  Reset();
}

bool MixerMovieAudio::SetVolume(int32_t volume) {
  if (volume < kAudioSilence || volume > 0) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  volume_ = volume;
  if (voice_ != nullptr) voice_->SetVolume(volume);
  return true;
}

bool MixerMovieAudio::HasVoice() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return voice_ != nullptr;
}

uint32_t MixerMovieAudio::RingFrames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return voice_ != nullptr ? ringFrames_ : 0;
}

uint64_t MixerMovieAudio::DroppedFrames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return dropped_;
}

}  // namespace platform
