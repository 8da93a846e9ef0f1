/*
 * Makes the bytes of one sound or movie item. A movie goes straight through the clip writer; the
 * other kinds first become interleaved 16-bit samples with a rate and a channel count, and are
 * then encoded by the extension of the name. Music and effects are synthesised in two float
 * buffers at kRate, while a voice takes its rate and channels from the WAVE file that espeak-ng
 * writes.
 */
#include "samplegame/sounds.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/movie_clip_writer.h"
#include "soundenc/sound_encoder.h"

extern char** environ;

namespace samplegame {

namespace {

constexpr uint32_t kRate = 44100;
constexpr float kPi = 3.14159265f;

// Semitone 9 is the A at 440 Hz, so 0 gives 440 * 2^(-9/12), about 261.6 Hz.
float Note(int32_t semitone) { return 440.0f * std::pow(2.0f, (semitone - 9) / 12.0f); }  // 0 = C4

// Stereo samples of a float buffer pair, limited.
std::vector<int16_t> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<int16_t> out(left.size() * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    // Overlapping tones add up and can pass 1.0; without the clamp the conversion to 16 bits would
    // overflow. `right` must be at least as long as `left`.
    out[2 * i] = static_cast<int16_t>(std::clamp(left[i], -1.0f, 1.0f) * 30000);
    out[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -1.0f, 1.0f) * 30000);
  }
  return out;
}

// A soft plucked tone added to both channels.
void Pluck(std::vector<float>& l, std::vector<float>& r, size_t start, float seconds, float freq, float level, float pan) {
  // Cuts the tone at the end of the buffer. The inner min keeps the unsigned subtraction from
  // wrapping when `start` lies past the end; n is then 0.
  const size_t n = std::min(l.size() - std::min(start, l.size()), size_t(seconds * kRate));
  for (size_t i = 0; i < n; ++i) {
    const float t = float(i) / kRate;
    // The attack reaches full level after 5 ms, and the decay is down to exp(-3), about 5%, when
    // `seconds` have passed.
    const float env = std::min(t * 200.0f, 1.0f) * std::exp(-t * 3.0f / seconds);
    const float v = level * env * (std::sin(2 * kPi * freq * t) + 0.3f * std::sin(4 * kPi * freq * t) + 0.1f * std::sin(6 * kPi * freq * t));
    l[start + i] += v * (1 - pan);
    r[start + i] += v * pan;
  }
}

// A piece: a chord progression with arpeggios, a bass and a melody made from the seed.
std::vector<int16_t> Music(const Item& item) {
  const float seconds = std::clamp(item.Int("seconds", 8), 1, 60) * 1.0f;
  const int32_t key = item.Int("key", 0);
  const float beat = 60.0f / std::clamp(item.Int("tempo", 96), 40, 200);
  const bool minor = item.Get("mood") == "minor";
  const size_t n = size_t(seconds * kRate);
  std::vector<float> l(n), r(n);
  // Each row is one bar's chord, in semitones from the key; the bars cycle through the four rows.
  static const int32_t kMajor[4][3] = {{0, 4, 7}, {-3, 0, 4}, {5, 9, 12}, {7, 11, 14}};
  static const int32_t kMinor[4][3] = {{0, 3, 7}, {-4, 0, 3}, {5, 8, 12}, {7, 10, 14}};
  const auto& chords = minor ? kMinor : kMajor;
  // The generator wraps modulo 2^32, so a seed gives the same number sequence on each build. The
  // low bits of such a generator repeat quickly, hence the shift by 8.
  uint32_t state = static_cast<uint32_t>(item.Int("seed", key + 7)) * 2654435761u + 1;
  auto rnd = [&]() { state = state * 1664525u + 1013904223u; return state >> 8; };
  int32_t bar = 0;
  // A bar starts only if its first beat fits, and Pluck cuts what runs over. At tempo 96 a beat is
  // 0.625 s and a bar 2.5 s, so 8 seconds hold bars at 0, 2.5 and 5; one at 7.5 would need 8.125.
  for (float t = 0; t + beat <= seconds; t += beat * 4, ++bar) {
    const auto& chord = chords[bar % 4];
    Pluck(l, r, size_t(t * kRate), beat * 4, Note(key + chord[0] - 24), 0.25f, 0.5f);
    for (int32_t k = 0; k < 8; ++k) {
      const size_t at = size_t((t + k * beat / 2) * kRate);
      // k / 3 lifts the chord by an octave after each three notes: with key 0 and the chord 0, 4,
      // 7 the semitones are -12, -8, -5, 0, 4, 7, 12, 16. The notes alternate between left and
      // right.
      Pluck(l, r, at, beat * 1.5f, Note(key + chord[k % 3] + (k / 3) * 12 - 12), 0.09f, k % 2 ? 0.3f : 0.7f);
    }
    for (int32_t k = 0; k < 4; ++k) {
      // About one beat in three is a rest. A rest draws one number and a note three, so a change
      // to the draws here alters the melody that follows for every seed.
      if (rnd() % 3 == 0) continue;
      const int32_t step = chord[rnd() % 3] + ((rnd() % 2) ? 12 : 0);
      Pluck(l, r, size_t((t + k * beat) * kRate), beat * 0.9f, Note(key + step), 0.12f, 0.5f);
    }
  }
  // Fade the ends so the loop is clean.
  for (size_t i = 0; i < std::min(n, size_t(kRate / 20)); ++i) {
    // The ramp is 2205 samples, or 50 ms, and the gain is 0 on the very first and last sample.
    const float g = float(i) / (kRate / 20);
    l[i] *= g, r[i] *= g, l[n - 1 - i] *= g, r[n - 1 - i] *= g;
  }
  return Interleave(l, r);
}

std::vector<int16_t> Effect(const Item& item) {
  const std::string style = item.Get("style", "click");
  const float seconds = std::clamp(item.Int("ms", 200), 20, 5000) / 1000.0f;
  const size_t n = size_t(seconds * kRate);
  std::vector<float> l(n), r(n);
  if (style == "chime") {
    Pluck(l, r, 0, seconds, Note(12 + item.Int("pitch", 0)), 0.3f, 0.5f);
    Pluck(l, r, size_t(0.06f * kRate), seconds * 0.9f, Note(19 + item.Int("pitch", 0)), 0.25f, 0.5f);
  } else if (style == "wave") {
    // The fixed start value makes the noise the same on each build.
    uint32_t s = 99;
    float low = 0;
    for (size_t i = 0; i < n; ++i) {
      s = s * 1664525u + 1013904223u;
      // The shift leaves 23 bits, which a float holds exactly; they are scaled to the range from
      // -1 to 1.
      const float noise = (float(s >> 9) / float(1 << 23)) * 2 - 1;
      // A simple low-pass filter: the output moves 5% of the way to the new noise value at each
      // sample, which dulls the hiss.
      low += (noise - low) * 0.05f;
      const float t = float(i) / kRate;
      // Rises from 0 to 1 at half time and falls back to 0, so the sound starts and ends silent.
      const float swell = 0.5f - 0.5f * std::cos(2 * kPi * t / seconds);
      l[i] = low * swell * 0.9f;
      r[i] = low * swell * 0.7f;
    }
  } else if (style == "bell") {
    for (int32_t k = 0; k < 3; ++k) Pluck(l, r, size_t(k * 0.25f * kRate), seconds - k * 0.25f, Note(24 - k * 5), 0.3f, 0.5f);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const float t = float(i) / kRate;
      // The phase is quadratic in t, so the heard pitch falls twice as fast as the factor
      // suggests: 1200 - 6000t Hz, which reaches 0 at 0.2 s, the default length.
      const float v = std::sin(2 * kPi * (1200 - 3000 * t) * t) * std::exp(-t * 40) * 0.4f;
      l[i] = r[i] = v;
    }
  }
  return Interleave(l, r);
}

// espeak-ng's WAVE output: the samples of its "data" chunk and its rate.
bool ReadWave(const std::string& bytes, std::vector<int16_t>* samples, uint32_t* rate, int* channels) {
  // Walks the chunks after the 12-byte RIFF header. "fmt " has to come before "data", because the
  // result at "data" is whether a 16-bit mono or stereo format was already seen.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  // Copies the bytes because a chunk may lie at an unaligned offset. The value is taken in host
  // order, which has to be little-endian as in the file.
  auto le32 = [&](size_t p) { uint32_t v; std::memcpy(&v, bytes.data() + p, 4); return v; };
  bool format = false;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    uint32_t size = le32(at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      uint16_t ch, bits;
      std::memcpy(&ch, bytes.data() + body + 2, 2);
      std::memcpy(&bits, bytes.data() + body + 14, 2);
      *channels = ch;
      *rate = le32(body + 4);
      format = bits == 16 && (ch == 1 || ch == 2);
    } else if (id == "data") {
      // A size larger than the rest of the file is cut to the bytes present, so the samples that
      // are there still come through.
      size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - body));
      samples->resize(size / 2);
      std::memcpy(samples->data(), bytes.data() + body, samples->size() * 2);
      return format;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
    at = body + size + (size & 1);
  }
  return false;
}

bool Speak(const Item& item, const std::string& scratch, std::vector<int16_t>* samples, uint32_t* rate,
           int* channels, std::string* error) {
  // The process id keeps builds that share the scratch folder apart. Calls within one process use
  // the same name and must not overlap.
  const std::string out = scratch + "/voice-" + std::to_string(getpid()) + ".wav";
  const std::string text = item.Get("text");
  const std::string pitch = std::to_string(item.Int("pitch", 50));
  const std::string speed = std::to_string(item.Int("speed", 150));
  const std::string voice = item.Get("voice", "ja");
  // The arguments go to the program without a shell, so the text needs no quoting, and "--" keeps
  // a text that begins with a dash from being read as an option.
  const char* argv[] = {"espeak-ng", "-v", voice.c_str(), "-p", pitch.c_str(), "-s", speed.c_str(),
                        "-w", out.c_str(), "--", text.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    *error = item.name + ": espeak-ng cannot be started (is the Debian package espeak-ng installed?)";
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Removed before the status is looked at, so a failed run leaves no file behind. If none was
  // written, `bytes` is empty and ReadWave refuses it.
  unlink(out.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ReadWave(bytes, samples, rate, channels)) {
    *error = item.name + ": espeak-ng gave no speech";
    return false;
  }
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string PcmWave(const std::vector<int16_t>& samples, uint32_t rate, int channels) {
  std::string fmt;
  auto put = [&](uint32_t v, int bytes) { for (int i = 0; i < bytes; ++i) fmt.push_back(char(v >> (8 * i))); };
  put(1, 2);
  put(uint32_t(channels), 2);
  put(rate, 4);
  // Bytes per second, then bytes per sample frame: 44100 Hz stereo gives 176400 and 4.
  put(rate * 2 * uint32_t(channels), 4);
  put(2 * uint32_t(channels), 2);
  put(16, 2);
  return soundenc::RiffWave(fmt, -1, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
}

}  // namespace

bool MakeSound(const Item& item, const std::string& scratch, std::string* bytes, std::string* error) {
  if (item.kind == "movie") {
    platform::MovieClipSpec spec;
    spec.width = item.Int("w", 320);
    spec.height = item.Int("h", 240);
    spec.frames = item.Int("frames", 50);
    spec.fps = item.Int("fps", 25);
    spec.audio = platform::MovieClipSpec::Audio::None;
    std::vector<uint8_t> clip;
    if (!platform::WriteMovieClip(spec, &clip, error)) {
      *error = item.name + ": " + *error;
      return false;
    }
    bytes->assign(clip.begin(), clip.end());
    return true;
  }
  // The rate and channel count fit the synthesised kinds; Speak overwrites both.
  std::vector<int16_t> samples;
  uint32_t rate = kRate;
  int channels = 2;
  if (item.kind == "music") {
    samples = Music(item);
  } else if (item.kind == "effect") {
    samples = Effect(item);
  } else if (item.kind == "voice") {
    if (!Speak(item, scratch, &samples, &rate, &channels, error)) return false;
  } else {
    *error = item.name + ": unknown sound kind '" + item.kind + "'";
    return false;
  }
  // The match is case-sensitive. A name with neither ending leaves `bytes` untouched, so the
  // caller must pass an empty string for the check below to report it.
  if (EndsWith(item.name, ".ogg")) {
    *bytes = soundenc::EncodeOgg(samples, rate, channels, 0.3f);
  } else if (EndsWith(item.name, ".wav")) {
    const std::string codec = item.Get("codec", "pcm");
    if (codec == "pcm") {
      *bytes = PcmWave(samples, rate, channels);
    } else {
      *bytes = soundenc::EncodeWave(codec.c_str(), static_cast<uint16_t>(item.Int("tag", 2)), samples, rate, channels);
    }
  }
  if (bytes->empty()) {
    *error = item.name + ": the sound could not be encoded";
    return false;
  }
  return true;
}

}  // namespace samplegame
