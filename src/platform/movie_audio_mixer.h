// Movie sound through the sound mixer: a looping ring voice of one second in the movie's format
// on the mixer of an audio device, fed by Write ahead of the play cursor.
//
// - The sound starts a short lead after the first Write (two mixer steps: the cursor cannot reach
//   what is being written), and the ring never takes more than it has room for: samples that
//   would overwrite sound not yet played are dropped. Write runs on the thread that updates the
//   movie (the game's frame), and on a device rendered by hand that same thread moves the cursor,
//   so waiting for room could only stall the frame; a full ring means the movie's sound runs a
//   second ahead of the output, and dropping the excess keeps it from drifting further.
// - The mixer silences what its cursor has passed, so when the movie's sound is late (or has
//   ended) the ring plays silence, never old sound. A Write goes on where the last one ended
//   while that is at least a mixer step ahead of the cursor; otherwise a lead ahead again.
// - Flush stops the voice and clears the ring; SetVolume is the voice's attenuation.
//
// No voice is made while the device is closed (the game runs without sound): Write drops
// everything. The device must outlive the sink. The calls may come from any thread; none of them
// waits for the audio callback beyond the mixer's short lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/movie.h"

namespace platform {

class AudioBuffer;
class AudioDevice;

class MixerMovieAudio final : public MovieAudioSink {
public:
  static constexpr uint32_t kRingMs = 1000;

  explicit MixerMovieAudio(AudioDevice* device) : device_(device) {}
  ~MixerMovieAudio() override;
  MixerMovieAudio(const MixerMovieAudio&) = delete;
  MixerMovieAudio& operator=(const MixerMovieAudio&) = delete;

  // A voice for 16-bit sound at rate Hz with 1 or 2 channels (anything else: no voice).
  void Begin(int32_t rate, int32_t channels) override;
  void Write(const int16_t* samples, size_t frames) override;
  void Flush() override;
  bool SetVolume(int32_t volume) override;

  bool HasVoice() const;
  // The ring's length and the frames Write dropped because it was full.
  uint32_t RingFrames() const;
  uint64_t DroppedFrames() const;

private:
  // Stops the voice and clears the ring (the lock held).
  void Reset();

  AudioDevice* device_;
  mutable std::mutex mutex_;
  std::unique_ptr<AudioBuffer> voice_;
  uint32_t channels_ = 0;
  uint32_t ringFrames_ = 0;
  uint32_t step_ = 0;        // a mixer step of the voice's frames; a fresh Write starts two ahead
  uint64_t base_ = 0;        // the voice's passed frames at the last reset
  uint64_t written_ = 0;     // end of the queued sound, in frames since the last reset
  uint64_t dropped_ = 0;
  int32_t volume_ = 0;
};

}  // namespace platform
