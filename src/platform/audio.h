// The audio service: our own mixer in place of DirectSound. Sound buffers ("voices") hold 8- or
// 16-bit PCM with one or two channels at any rate; the mixer resamples them to the device's
// output format, applies volume (hundredths of a dB of attenuation), pan and frequency, adds them
// up in float and writes saturated 16-bit samples. Duplicates share their sample memory. Play
// and write positions, lock with wrap, position notifications (delivered as counting events, so
// none is lost) and a stop fade that the mixer ramps are what the sound classes use.
//
// A device is one of three backends: the SDL2 audio device (the player), the null device whose
// Open fails (silence: the game goes on without sound), and the capture device that a test or
// the headless runner advances by hand, rendering a given number of frames into memory.
//
// Threads: every operation of a buffer may be called from any thread; each takes the mixer's
// lock for a short, bounded time. The mixer itself never allocates and never touches files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// The sample rates a voice may have.
inline constexpr uint32_t kMinAudioRate = 100;
inline constexpr uint32_t kMaxAudioRate = 384000;

struct AudioFormat {
  uint32_t rate = 44100;
  uint16_t bits = 16;     // 8 (unsigned) or 16 (signed little-endian)
  uint16_t channels = 2;  // 1 or 2
  uint32_t BlockAlign() const { return static_cast<uint32_t>(bits / 8) * channels; }
  // 8 or 16 bits, 1 or 2 channels, a rate of 100 Hz to 384 kHz.
  bool IsValid() const;
};

// Attenuation limits in hundredths of a dB (DirectSound's units), and the pan range.
inline constexpr int32_t kAudioSilence = -10000;
inline constexpr int32_t kAudioPanLeft = -10000;
inline constexpr int32_t kAudioPanRight = 10000;

// A set of counting events: Signal adds one to an event's count, Take removes one. A waiter
// wakes for any event with a count; no signal is ever lost or merged.
class AudioEvents {
 public:
  explicit AudioEvents(int count);
  void Signal(int index);
  // The lowest index whose count is above 0, decremented; -1 when none is.
  int TryTake();
  // As TryTake, waiting up to timeoutMs for a signal; -1 on timeout.
  int Wait(uint32_t timeoutMs);
  int Pending(int index);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> counts_;
};

class AudioMixer;
struct AudioVoice;

// One voice of the mixer. Made by AudioMixer::CreateBuffer or Duplicate; the destructor takes it
// out of the mixer.
class AudioBuffer {
 public:
  ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;

  uint32_t GetSize() const;
  AudioFormat GetFormat() const;

  // The region [offset, offset + bytes) of the ring: the part up to the end of the buffer and
  // the part that wraps to its start (null and 0 when it does not wrap). False for an offset
  // beyond the buffer or more bytes than it holds. Unlock ends the access (nothing to do here:
  // the memory is the mixer's own).
  bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* size1, uint8_t** part2,
            uint32_t* size2);
  void Unlock() {}

  // Starts (or continues) playing from the play position; a pending stop fade is cancelled and
  // the volume it saved is back.
  void Play(bool loop);
  // Stops at once, keeping the position; signals the stop notification when it was playing.
  void Stop();
  // Ramps the volume linearly in hundredths of a dB from its value to silence over ms
  // milliseconds of output, then stops, rewinds to 0 and sets the volume back. IsPlaying is
  // false from the call on.
  void StopWithFade(uint32_t ms);
  bool IsPlaying() const;
  bool IsLooping() const;
  // Still producing output (a fading voice too).
  bool IsSounding() const;

  // Byte offsets of the play cursor and of the first byte that is safe to write.
  void GetPositions(uint32_t* play, uint32_t* write) const;
  void SetPosition(uint32_t bytes);

  void SetVolume(int32_t attenuation);  // clamped to -10000..0
  int32_t GetVolume() const;
  void SetPan(int32_t pan);             // clamped to -10000..10000
  int32_t GetPan() const;
  // Playback rate in Hz; 0 = the data's own rate. Clamped to 100..384000.
  void SetFrequency(uint32_t hz);
  uint32_t GetFrequency() const;

  // A ring that is fed while it plays: with this set, the mixer writes silence over every frame
  // its cursor has passed, so a ring that is not refilled in time plays silence, never the old
  // sound. The sample memory must not be shared with a duplicate.
  void SetClearBehind(bool clear);
  // The frames the play cursor has moved over since the voice was made (never wraps), so a
  // feeder knows exactly how far it got, even after a wait longer than the ring.
  uint64_t GetPassedFrames() const;

  // Notifications: when the play cursor passes one of the byte offsets, the event of that entry
  // is signalled; when the voice stops (by Stop, at the end of a fade or at the end of
  // non-looping data), the event stopIndex is (-1: none). Replaces earlier positions.
  struct Notification {
    uint32_t offset;
    int event;
  };
  bool SetNotifications(std::shared_ptr<AudioEvents> events,
                        const std::vector<Notification>& positions, int stopIndex);

  // A new voice sharing this one's sample memory, stopped at position 0, with this one's
  // volume, pan and frequency.
  std::unique_ptr<AudioBuffer> Duplicate();

 private:
  friend class AudioMixer;
  AudioBuffer(AudioMixer* mixer, std::unique_ptr<AudioVoice> voice);

  AudioMixer* mixer_;
  std::unique_ptr<AudioVoice> voice_;
};

// The mixer: owns nothing but the list of its voices and a fixed work area.
class AudioMixer {
 public:
  // The largest number of frames mixed in one step; longer requests are done in steps.
  static constexpr uint32_t kMaxStep = 1024;

  AudioMixer();
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // The output format (16 bits, 1 or 2 channels). Set by the device on Open.
  void SetOutputFormat(const AudioFormat& format);
  AudioFormat GetOutputFormat() const;

  // A stopped voice of bytes bytes (silence), or null for an invalid format or size (0 or more
  // than 64 MiB).
  std::unique_ptr<AudioBuffer> CreateBuffer(const AudioFormat& format, uint32_t bytes);

  // Mixes frames frames of every playing voice into out (interleaved 16-bit, the output
  // channels). Allocation-free; called by the device's callback or by a capture render.
  void Mix(int16_t* out, uint32_t frames);

  int VoiceCount();

 private:
  friend class AudioBuffer;
  void Add(AudioVoice* voice);
  void Remove(AudioVoice* voice);
  void MixStep(int16_t* out, uint32_t frames);
  template <int Bits, int Channels>
  void MixVoice(AudioVoice& voice, float* acc, uint32_t frames);

  mutable std::mutex mutex_;
  AudioFormat output_;
  std::vector<AudioVoice*> voices_;
  std::vector<float> work_;  // kMaxStep * 2, sized once
};

// A sound output device.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Opens the output in the given primary format (16-bit is used whatever the bits); false
  // when there is no output, which callers treat as "no sound".
  virtual bool Open(const AudioFormat& primary) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // True for a device that renders only when a caller asks (the capture device): the sound
  // classes then do their refill work in the render hook instead of in threads of their own.
  virtual bool DrivenByHand() const { return false; }
  // Called on the rendering thread after every step of a render by hand (nothing for devices
  // with a real output). The hook may call buffer operations.
  virtual void SetRenderHook(std::function<void()> hook) { (void)hook; }

  AudioMixer& Mixer() { return mixer_; }

 protected:
  AudioMixer mixer_;
};

}  // namespace platform
