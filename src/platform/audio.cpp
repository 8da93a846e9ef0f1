/*
 * Plays sample buffers by mixing them in software into 16-bit output. CreateBuffer and Duplicate
 * make a voice and wrap it in an AudioBuffer, which registers it with the mixer until the buffer
 * is destroyed, so the mixer must outlive its buffers. Mix works in steps: each playing voice is
 * resampled, scaled and added to a float accumulator, which is then clamped and written out. One
 * mutex in the mixer guards the playback state of all voices. Positions reached and stops are
 * reported through AudioEvents, which has a mutex of its own.
 */
#include "platform/audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform {

// The four combinations of bits and channels allowed here are the ones MixStep has a MixVoice for.
bool AudioFormat::IsValid() const {
  return (bits == 8 || bits == 16) && (channels == 1 || channels == 2) && rate >= kMinAudioRate &&
         rate <= kMaxAudioRate;
}

// ---- events ---------------------------------------------------------------------------------

AudioEvents::AudioEvents(int count) : counts_(static_cast<size_t>(std::max(count, 1)), 0) {}

// Signals are counted, so three of them need three takes. The mixer calls this with its own mutex
// held; the order is always mixer first, then events. Waking happens after the unlock so the woken
// thread need not wait for this mutex. An index out of range is ignored.
void AudioEvents::Signal(int index) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= counts_.size()) return;
    ++counts_[static_cast<size_t>(index)];
  }
  wake_.notify_all();
}

// Takes one signal from the lowest index that has any, so a low index has priority over a high one
// whatever the order of arrival.
int AudioEvents::TryTake() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] > 0) {
      --counts_[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The predicate catches a signal sent before the wait began and ignores spurious wakeups. A
// timeout of 0 just polls. The lock is still held when the wait succeeds, so no other thread can
// take the signal before the scan below.
int AudioEvents::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto any = [this] {
    return std::any_of(counts_.begin(), counts_.end(), [](int c) { return c > 0; });
  };
  if (!wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), any)) return -1;
  for (size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] > 0) {
      --counts_[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

int AudioEvents::Pending(int index) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= counts_.size()) return 0;
  return counts_[static_cast<size_t>(index)];
}

// ---- voices ---------------------------------------------------------------------------------

namespace {

// The limit of 64 MiB also keeps frame indexes and byte offsets well within 32 bits.
constexpr uint32_t kMaxBufferBytes = 64u << 20;
// The fade's gain is recomputed every this many output frames.
constexpr uint32_t kFadeGranule = 16;

// Attenuation is in hundredths of a decibel: -2000 is -20 dB, a gain of 0.1, and -602 is about
// 0.5. The silence level gives exactly 0 instead of a tiny remainder, and values above 0 do not
// amplify.
float GainOf(int32_t attenuation) {
  if (attenuation <= kAudioSilence) return 0.0f;
  if (attenuation >= 0) return 1.0f;
  return std::pow(10.0f, static_cast<float>(attenuation) / 2000.0f);
}

}  // namespace

// The playback state of one buffer. Its methods take no lock: the caller holds the mixer's mutex.
// The sample data may be shared with duplicates, while everything else belongs to this voice.
struct AudioVoice {
  std::shared_ptr<std::vector<uint8_t>> data;  // fixed size once made
  AudioFormat format;
  uint32_t bytes = 0;
  uint32_t frames = 0;
  // The high half is the frame index and the low half the fraction: 0x180000000 is frame 1.5.
  uint64_t position = 0;  // frames, 32.32 fixed point
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  int32_t pan = 0;
  // 0 stands for the format's own rate.
  uint32_t frequency = 0;
  // Stop fade.
  bool fading = false;
  int32_t fadeStart = 0;  // the level the ramp goes down from
  int32_t fadeFrom = 0;   // the level the voice gets back after the ramp
  uint32_t fadeTotal = 0;
  uint32_t fadeDone = 0;
  // Notifications.
  std::shared_ptr<AudioEvents> events;
  std::vector<AudioBuffer::Notification> notes;
  int stopIndex = -1;
  // Feeding a ring while it plays.
  bool clearBehind = false;
  uint64_t passed = 0;

  uint32_t PlayByte() const {
    return static_cast<uint32_t>(position >> 32) * format.BlockAlign();
  }
  // Counts `advanced` frames passed from frame `start`, and silences them for a fed ring.
  void Pass(uint32_t start, uint64_t advanced) {
    passed += advanced;
    // The count above is kept for every voice; only the clearing is optional. With it on, a feeder
    // that falls behind is heard as silence instead of the old sound coming round again.
    if (!clearBehind || advanced == 0 || frames == 0) return;
    const uint32_t align = format.BlockAlign();
    // 8-bit samples are unsigned with their midpoint at 128, while 16-bit samples are signed, so
    // zero bytes are silence.
    const uint8_t silence = format.bits == 8 ? 0x80 : 0;
    uint8_t* base = data->data();
    uint32_t at = start % frames;
    // Never more than one lap is cleared. In a ring of 100 frames, 25 frames from frame 90 clear
    // 90 to 99 and then 0 to 14.
    uint64_t left = std::min<uint64_t>(advanced, frames);
    while (left > 0) {
      const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(left, frames - at));
      std::memset(base + static_cast<size_t>(at) * align, silence, static_cast<size_t>(run) * align);
      left -= run;
      at = 0;
    }
  }
  void SignalStop() {
    if (events && stopIndex >= 0) events->Signal(stopIndex);
  }
  // Ends a fade: stopped, rewound, the volume back.
  void FinishFade() {
    fading = false;
    playing = false;
    position = 0;
    volume = fadeFrom;
    SignalStop();
  }
  // Signals the notifications passed while moving `advanced` frames from frame `start`.
  void Notify(uint32_t start, uint64_t advanced) {
    if (!events || notes.empty() || advanced == 0 || frames == 0) return;
    const uint32_t align = format.BlockAlign();
    for (const AudioBuffer::Notification& note : notes) {
      // An offset inside a trailing partial frame is moved to the last whole frame, which playback
      // can reach.
      const uint32_t f = std::min(note.offset / align, frames - 1);
      uint64_t d = (static_cast<uint64_t>(f) + frames - start) % frames;
      // A note on the starting frame counts as a full lap away, so a pass that ended on it and the
      // next pass that starts there do not both signal it.
      if (d == 0) d = frames;
      if (d > advanced) continue;
      // A looping voice may pass a note several times in one step. With 100 frames, start 90 and a
      // note at frame 5, d is 15: advancing 20 frames signals once, and 120 frames signals twice.
      const uint64_t count = looping ? 1 + (advanced - d) / frames : 1;
      for (uint64_t i = 0; i < count; ++i) events->Signal(note.event);
    }
  }
};

AudioBuffer::AudioBuffer(AudioMixer* mixer, std::unique_ptr<AudioVoice> voice)
    : mixer_(mixer), voice_(std::move(voice)) {
  mixer_->Add(voice_.get());
}

// Remove waits for a mix in progress, and voice_ is freed only after this body, so the mixer never
// holds a pointer to a freed voice.
AudioBuffer::~AudioBuffer() { mixer_->Remove(voice_.get()); }

// Size and format are fixed before the voice is registered, so both are read without the lock.
uint32_t AudioBuffer::GetSize() const { return voice_->bytes; }
AudioFormat AudioBuffer::GetFormat() const { return voice_->format; }

// Gives direct pointers into the samples, in two parts when the range wraps: in a buffer of 1000
// bytes, 300 bytes from offset 900 are 100 at 900 and 200 at the start. If the range wraps and
// part2 is null the result is false, although part1 and size1 have been filled in.
bool AudioBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* size1,
                       uint8_t** part2, uint32_t* size2) {
  const uint32_t size = voice_->bytes;
  if (offset >= size || bytes > size) return false;
  uint8_t* base = voice_->data->data();
  const uint32_t first = std::min(bytes, size - offset);
  *part1 = base + offset;
  *size1 = first;
  if (part2 != nullptr) *part2 = bytes > first ? base : nullptr;
  if (size2 != nullptr) *size2 = bytes - first;
  return part2 != nullptr || bytes == first;
}

// Continues from the current position; it does not rewind. Playing during a fade cancels it and
// restores the volume without a stop signal.
void AudioBuffer::Play(bool loop) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  AudioVoice& v = *voice_;
  if (v.fading) {
    v.fading = false;
    v.volume = v.fadeFrom;
  }
  v.looping = loop;
  // A buffer smaller than one frame, such as 3 bytes of 16-bit stereo, has no frames and never
  // starts.
  v.playing = v.frames > 0;
}

// A plain stop keeps the position, so Play resumes there, whereas stopping during a fade ends it
// at once and rewinds. A voice that is not playing sends no signal.
void AudioBuffer::Stop() {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  AudioVoice& v = *voice_;
  if (v.fading) {
    v.FinishFade();
    return;
  }
  if (!v.playing) return;
  v.playing = false;
  v.SignalStop();
}

void AudioBuffer::StopWithFade(uint32_t ms) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  AudioVoice& v = *voice_;
  if (!v.playing || v.fading) return;
  // The fade is measured in output frames, whatever the voice's own rate: 50 ms at 44100 Hz is
  // 2205 frames. The product is taken in 64 bits so a long fade does not overflow.
  const uint32_t total =
      static_cast<uint32_t>(static_cast<uint64_t>(mixer_->output_.rate) * ms / 1000);
  v.fadeStart = v.volume;
  v.fadeFrom = v.volume;
  // A fade shorter than one frame ends here, since fadeTotal is a divisor in the ramp.
  if (total == 0) {
    v.fading = true;
    v.FinishFade();
    return;
  }
  v.fading = true;
  v.fadeTotal = total;
  v.fadeDone = 0;
}

// A fading voice already counts as stopped here, while IsSounding stays true until the ramp ends.
bool AudioBuffer::IsPlaying() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->playing && !voice_->fading;
}

bool AudioBuffer::IsLooping() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->looping;
}

bool AudioBuffer::IsSounding() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->playing;
}

void AudioBuffer::GetPositions(uint32_t* play, uint32_t* write) const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  const AudioVoice& v = *voice_;
  const uint32_t p = v.PlayByte();
  if (play != nullptr) *play = p;
  if (write != nullptr) {
    // A step of the mixer ahead of the play cursor.
    const uint64_t lead = static_cast<uint64_t>(AudioMixer::kMaxStep) * v.format.BlockAlign();
    *write = v.bytes == 0 ? 0 : static_cast<uint32_t>((p + lead) % v.bytes);
  }
}

// Rounds down to a whole frame, so 10 bytes with 4-byte frames lands on frame 2, and limits the
// result to the last frame. The jump signals no notifications and adds nothing to the passed
// frames.
void AudioBuffer::SetPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  AudioVoice& v = *voice_;
  const uint32_t frame = v.frames == 0 ? 0 : std::min(bytes / v.format.BlockAlign(), v.frames - 1);
  v.position = static_cast<uint64_t>(frame) << 32;
}

void AudioBuffer::SetVolume(int32_t attenuation) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  const int32_t value = std::clamp(attenuation, kAudioSilence, 0);
  // The ramp runs from fadeStart, so a change made during a fade does not disturb it.
  if (voice_->fading) {
    voice_->fadeFrom = value;  // the value it gets back after the fade
  } else {
    voice_->volume = value;
  }
}

// During a fade this is the level that will be restored, not the momentary level of the ramp.
int32_t AudioBuffer::GetVolume() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->fading ? voice_->fadeFrom : voice_->volume;
}

void AudioBuffer::SetPan(int32_t pan) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  voice_->pan = std::clamp(pan, kAudioPanLeft, kAudioPanRight);
}

int32_t AudioBuffer::GetPan() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->pan;
}

void AudioBuffer::SetFrequency(uint32_t hz) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  // The lower limit keeps a voice moving forward; 0 goes back to the format's rate, which
  // GetFrequency then reports.
  voice_->frequency = hz == 0 ? 0 : std::clamp<uint32_t>(hz, 100, 384000);
}

uint32_t AudioBuffer::GetFrequency() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->frequency == 0 ? voice_->format.rate : voice_->frequency;
}

void AudioBuffer::SetClearBehind(bool clear) {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  voice_->clearBehind = clear;
}

// A running total across loops; stopping, rewinding or setting the position does not reset it.
uint64_t AudioBuffer::GetPassedFrames() const {
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  return voice_->passed;
}

bool AudioBuffer::SetNotifications(std::shared_ptr<AudioEvents> events,
                                   const std::vector<Notification>& positions, int stopIndex) {
  // All offsets are checked before anything changes, so a failed call leaves the earlier
  // notifications in place.
  for (const Notification& note : positions) {
    if (note.offset >= voice_->bytes) return false;
  }
  std::lock_guard<std::mutex> guard(mixer_->mutex_);
  voice_->events = std::move(events);
  voice_->notes = positions;
  voice_->stopIndex = stopIndex;
  return true;
}

// The copy shares the samples, so data written through one buffer is heard in both. It takes over
// volume, pan and frequency but starts stopped at frame 0, without looping, notifications or
// clearing behind.
std::unique_ptr<AudioBuffer> AudioBuffer::Duplicate() {
  auto copy = std::make_unique<AudioVoice>();
  {
    std::lock_guard<std::mutex> guard(mixer_->mutex_);
    copy->data = voice_->data;
    copy->format = voice_->format;
    copy->bytes = voice_->bytes;
    copy->frames = voice_->frames;
    copy->volume = voice_->fading ? voice_->fadeFrom : voice_->volume;
    copy->pan = voice_->pan;
    copy->frequency = voice_->frequency;
  }
  // Must stay outside the locked block: the constructor calls Add, which locks the same
  // non-recursive mutex.
  return std::unique_ptr<AudioBuffer>(new AudioBuffer(mixer_, std::move(copy)));
}

// ---- mixer ----------------------------------------------------------------------------------

AudioMixer::AudioMixer() : work_(static_cast<size_t>(kMaxStep) * 2, 0.0f) {
  // The first 64 voices join without a reallocation while the mutex is held; more are still
  // accepted.
  voices_.reserve(64);
}

AudioMixer::~AudioMixer() = default;

void AudioMixer::SetOutputFormat(const AudioFormat& format) {
  std::lock_guard<std::mutex> guard(mutex_);
  output_.rate = format.rate;
  // The depth is fixed because Mix writes 16-bit samples, and any channel count other than 1
  // becomes stereo.
  output_.bits = 16;
  output_.channels = format.channels == 1 ? 1 : 2;
}

AudioFormat AudioMixer::GetOutputFormat() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return output_;
}

// Gives null for a format that is not valid, or for a size of zero or above the limit. The buffer
// starts out silent, and bytes past the last whole frame are never played.
std::unique_ptr<AudioBuffer> AudioMixer::CreateBuffer(const AudioFormat& format, uint32_t bytes) {
  if (!format.IsValid() || bytes == 0 || bytes > kMaxBufferBytes) return nullptr;
  auto voice = std::make_unique<AudioVoice>();
  voice->data = std::make_shared<std::vector<uint8_t>>(bytes, format.bits == 8 ? 0x80 : 0);
  voice->format = format;
  voice->bytes = bytes;
  voice->frames = bytes / format.BlockAlign();
  return std::unique_ptr<AudioBuffer>(new AudioBuffer(this, std::move(voice)));
}

int AudioMixer::VoiceCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(voices_.size());
}

void AudioMixer::Add(AudioVoice* voice) {
  std::lock_guard<std::mutex> guard(mutex_);
  voices_.push_back(voice);
}

void AudioMixer::Remove(AudioVoice* voice) {
  std::lock_guard<std::mutex> guard(mutex_);
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

// The output must have room for frames times the output channels. The work is cut into steps
// because the accumulator holds only kMaxStep stereo frames. The mutex is held for the whole call,
// so calls that change a buffer take effect between calls to Mix.
void AudioMixer::Mix(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> guard(mutex_);
  const uint32_t channels = output_.channels;
  while (frames > 0) {
    const uint32_t step = std::min(frames, kMaxStep);
    MixStep(out, step);
    out += static_cast<size_t>(step) * channels;
    frames -= step;
  }
}

namespace {

// One channel of one frame as float -1..1, for a format known at compile time.
template <int Bits, int Channels>
inline float Fetch(const uint8_t* data, uint32_t frame, int channel) {
  constexpr uint32_t kAlign = Bits / 8 * Channels;
  const uint8_t* p = data + static_cast<size_t>(frame) * kAlign;
  const int c = Channels == 2 ? channel : 0;
  if constexpr (Bits == 8) {
    // Maps 0 to -1, 128 to 0 and 255 to just under 1.
    return (static_cast<float>(p[c]) - 128.0f) * (1.0f / 128.0f);
  } else {
    // Puts the sample together from little-endian bytes, so neither alignment nor the machine's
    // byte order matters.
    const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[2 * c]) |
                                           static_cast<uint16_t>(p[2 * c + 1] << 8));
    return static_cast<float>(v) * (1.0f / 32768.0f);
  }
}

}  // namespace

// Adds frames output frames of the voice into acc (interleaved stereo).
template <int Bits, int Channels>
void AudioMixer::MixVoice(AudioVoice& v, float* acc, uint32_t frames) {
  const uint32_t outRate = output_.rate == 0 ? 44100 : output_.rate;
  const uint32_t hz = v.frequency == 0 ? v.format.rate : v.frequency;
  // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 Hz gives 0x80000000,
  // half a frame, so each source frame lasts two output frames.
  const uint64_t step = (static_cast<uint64_t>(hz) << 32) / outRate;
  const uint32_t startFrame = static_cast<uint32_t>(v.position >> 32);
  const uint8_t* data = v.data->data();
  uint64_t advanced = 0;  // whole frames passed, for the notifications

  auto gains = [&v](int32_t volume, float* left, float* right) {
    // Pan only lowers the opposite side: a pan of 1000 leaves the right channel alone and scales
    // the left by about 0.32.
    const float g = GainOf(volume);
    *left = g * (v.pan > 0 ? GainOf(-v.pan) : 1.0f);
    *right = g * (v.pan < 0 ? GainOf(v.pan) : 1.0f);
  };
  auto fadeVolume = [&v] {
    // The ramp is linear in attenuation and ends at -10000: from -2000, half way through, it
    // stands at -2000 - 8000 / 2 = -6000. The product needs 64 bits, as a long fade would overflow
    // 32.
    return v.fadeStart - static_cast<int32_t>(static_cast<int64_t>(v.fadeStart + 10000) *
                                              v.fadeDone / v.fadeTotal);
  };
  float gl = 0.0f;
  float gr = 0.0f;
  gains(v.fading ? fadeVolume() : v.volume, &gl, &gr);

  for (uint32_t i = 0; i < frames; ++i) {
    if (v.fading) {
      if (v.fadeDone >= v.fadeTotal) {
        v.Pass(startFrame, advanced);
        v.FinishFade();
        return;
      }
      if (v.fadeDone % kFadeGranule == 0) gains(fadeVolume(), &gl, &gr);
      ++v.fadeDone;
    }
    const uint32_t index = static_cast<uint32_t>(v.position >> 32);
    const uint32_t frac = static_cast<uint32_t>(v.position);
    float left = Fetch<Bits, Channels>(data, index, 0);
    float right = Channels == 2 ? Fetch<Bits, Channels>(data, index, 1) : left;
    if (frac != 0) {
      // The last frame blends into the first when looping, which keeps the seam smooth; otherwise
      // it blends with itself so nothing past the end is read.
      const uint32_t next = index + 1 < v.frames ? index + 1 : (v.looping ? 0 : index);
      // Linear interpolation: between samples 0.2 and 0.6, a fraction of 0.25 gives 0.3.
      const float t = static_cast<float>(frac) * (1.0f / 4294967296.0f);
      left += (Fetch<Bits, Channels>(data, next, 0) - left) * t;
      const float nextRight = Channels == 2 ? Fetch<Bits, Channels>(data, next, 1)
                                            : Fetch<Bits, Channels>(data, next, 0);
      right += (nextRight - right) * t;
    }
    acc[2 * i] += left * gl;
    acc[2 * i + 1] += right * gr;

    const uint64_t before = v.position >> 32;
    v.position += step;
    // Counts crossed frame boundaries, so moving from 3.75 to 5.25 adds 2. It is done before the
    // wrap below, so full laps are included.
    advanced += (v.position >> 32) - before;
    if ((v.position >> 32) >= v.frames) {
      if (v.looping) {
        // A step may pass several ends of a short buffer played fast.
        v.position %= static_cast<uint64_t>(v.frames) << 32;
      } else {
        v.Notify(startFrame, advanced);
        v.Pass(startFrame, advanced);
        v.playing = false;
        v.position = 0;
        v.SignalStop();
        return;
      }
    }
  }
  // Notifications for the whole step go out together here, so they are no finer in time than one
  // step. They need the saved start frame, as the position has moved on.
  v.Notify(startFrame, advanced);
  v.Pass(startFrame, advanced);
}

// Runs with the mutex held by Mix, and frames must not exceed kMaxStep.
void AudioMixer::MixStep(int16_t* out, uint32_t frames) {
  float* acc = work_.data();
  std::fill(acc, acc + static_cast<size_t>(frames) * 2, 0.0f);
  for (AudioVoice* vp : voices_) {
    AudioVoice& v = *vp;
    if (!v.playing || v.frames == 0) continue;
    // 8-bit mono and stereo are 0 and 1, 16-bit mono and stereo 2 and 3. Choosing once per voice
    // keeps format tests out of the sample loop.
    const int shape = (v.format.bits == 8 ? 0 : 2) + (v.format.channels == 2 ? 1 : 0);
    switch (shape) {
      case 0: MixVoice<8, 1>(v, acc, frames); break;
      case 1: MixVoice<8, 2>(v, acc, frames); break;
      case 2: MixVoice<16, 1>(v, acc, frames); break;
      default: MixVoice<16, 2>(v, acc, frames); break;
    }
  }

  const float scale = 32768.0f;
  if (output_.channels == 1) {
    for (uint32_t i = 0; i < frames; ++i) {
      // Mono output averages the two sides: 0.5 and 0.25 become 0.375, written as 12288.
      const float s = (acc[2 * i] + acc[2 * i + 1]) * 0.5f * scale;
      out[i] = static_cast<int16_t>(std::lrint(std::clamp(s, -32768.0f, 32767.0f)));
    }
  } else {
    for (uint32_t i = 0; i < frames * 2; ++i) {
      const float s = acc[i] * scale;
      // Clamping happens after all voices are summed, so loud passages flatten instead of wrapping
      // to the opposite sign: a sum of 1.5 would be 49152 and is written as 32767.
      out[i] = static_cast<int16_t>(std::lrint(std::clamp(s, -32768.0f, 32767.0f)));
    }
  }
}

}  // namespace platform
