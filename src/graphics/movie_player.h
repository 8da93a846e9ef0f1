// The movie player the scene embeds: opens a movie file through the platform's movie service,
// runs, pauses and seeks it, and copies the frame of the moment into a target image once a
// frame. The caller learns the end of the movie from a false DrawFrame, after which the player
// is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/geometry.h"

class TArgbImage;

namespace platform {
class Display;
class Movie;
class MovieAudioSink;
}  // namespace platform

class TMoviePlayer {
 public:
  TMoviePlayer();
  virtual ~TMoviePlayer();
  TMoviePlayer(const TMoviePlayer&) = delete;
  TMoviePlayer& operator=(const TMoviePlayer&) = delete;

  // Seek(0) and run; false when no movie is open.
  virtual bool Play();
  // Running: remembers the position and stops; otherwise seeks back to it and runs.
  virtual bool TogglePause();
  virtual bool Stop();
  virtual void Pause();
  virtual void Resume();
  // Stores the display; an open movie is opened again (the result of that open), else true.
  virtual bool SetDirectDraw(platform::Display* display);
  // -1 without sound, else hundredths of a decibel (-10000..0).
  virtual int32_t GetVolume() const;
  // -1 without sound, 1 when the sink refused the volume, 0 when it took it.
  virtual int32_t SetVolume(int32_t volume);
  virtual TPoint GetPosition() const { return TPoint{X, Y}; }
  // -1 means the movie's own size.
  virtual TSize GetSize() const { return TSize{Width, Height}; }
  virtual TRect GetRect() const { return TRect{X, Y, X + Width, Y + Height}; }
  virtual void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // Opens the movie (an engine name, turned into a disk path); a file that cannot be opened or
  // decoded leaves the player closed and returns false.
  virtual bool Open(const std::string& fileName);
  virtual void Close();
  virtual bool IsRunning() const;
  virtual bool IsOpen() const { return Stream != nullptr; }
  // Copies the current frame to (X, Y) + offset at the drawn size, clipped to the target. At the
  // end of the movie or on a decoding error the movie is closed and false returned.
  virtual bool DrawFrame(TArgbImage* target, TPoint offset);

  // Sound goes to this sink (not owned) in place of the service's.
  void SetAudioSink(platform::MovieAudioSink* sink) { sink_ = sink; sinkSet_ = true; }
  bool HasAudio() const { return HasAudioFlag; }
  const std::string& GetFileName() const { return FileName; }

  platform::Display* DirectDraw = nullptr;
  std::string FileName;
  int64_t SavedTime = 0;  // microseconds
  int32_t X = 0, Y = 0;
  int32_t Width = -1, Height = -1;
  std::unique_ptr<platform::Movie> Stream;
  TRect SampleRect{0, 0, 320, 240};
  bool HasAudioFlag = false;
  int32_t Volume = 0;

 private:
  bool OpenPath(const std::string& path);
  platform::MovieAudioSink* Sink() const;

  platform::MovieAudioSink* sink_ = nullptr;
  bool sinkSet_ = false;
  std::string path_;
};
