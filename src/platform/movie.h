// The movie service: a movie file decoded frame by frame into 32-bit ARGB at an output size,
// timed by the platform clock while it runs, with its sound handed to an audio sink and an end
// signal once the last frame has had its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Where a movie's sound goes: interleaved signed 16-bit PCM. The sound mixer provides the real
// one; tests capture what arrives.
class MovieAudioSink {
public:
  virtual ~MovieAudioSink() = default;
  // A movie with sound starts playing at this rate and channel count.
  virtual void Begin(int32_t rate, int32_t channels) = 0;
  // The next samples (frames x channels values).
  virtual void Write(const int16_t* samples, size_t frames) = 0;
  // Drops what was written and not yet heard (stop, pause, seek, close).
  virtual void Flush() = 0;
  // Volume in hundredths of a decibel, -10000 (silent) to 0; false when out of range.
  virtual bool SetVolume(int32_t volume) = 0;
};

enum class MovieUpdate {
  Frame,  // the frame of the current time is in place (new or the same as before)
  End,    // the movie has played to its end
  Error,  // decoding failed
};

class Movie {
public:
  virtual ~Movie() = default;
  // The movie's own frame size.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // True when the movie has a sound track that is being played into a sink.
  virtual bool HasAudio() const = 0;
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;
  // The position in microseconds: moves with the clock while running.
  virtual int64_t GetTime() const = 0;
  virtual bool Seek(int64_t time) = 0;
  // Decodes up to the current time.
  virtual MovieUpdate Update() = 0;
  // True once the end has been reached (the end signal).
  virtual bool IsEnded() const = 0;
  // Frames are delivered at this size (the movie's own size until set); sizes are capped.
  virtual void SetOutputSize(int32_t width, int32_t height) = 0;
  // The current frame at the output size, rows of OutputWidth() pixels; null before the first.
  virtual const uint32_t* Frame() const = 0;
  virtual int32_t OutputWidth() const = 0;
  virtual int32_t OutputHeight() const = 0;
};

class Movies {
public:
  virtual ~Movies() = default;
  // Opens a movie file (a path of the file service) or movie bytes; null when it cannot be read,
  // has no video, or its frames are larger than kMaxFrameSide. The sink may be null: no sound.
  virtual std::unique_ptr<Movie> Open(const std::string& path, MovieAudioSink* sink) = 0;
  virtual std::unique_ptr<Movie> OpenBytes(std::vector<uint8_t> bytes, MovieAudioSink* sink) = 0;
};

// The largest frame side a movie may have.
inline constexpr int32_t kMaxFrameSide = 4096;

}  // namespace platform
