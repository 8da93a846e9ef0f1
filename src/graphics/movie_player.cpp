/*
 * Plays one movie at a time from the platform's movie service and copies its current frame into a
 * target image. Open and SetDirectDraw both reach OpenPath, which closes the old stream before
 * asking for a new one, and the playback methods do nothing while Stream is null. The caller
 * drives decoding through DrawFrame, which closes the player itself once the stream ends or
 * delivers no frame. SavedTime carries the position from a pause to the next resume.
 */
#include "graphics/movie_player.h"

#include <algorithm>
#include <cstring>

#include "base/file_stream.h"
#include "graphics/argb_image.h"
#include "platform/movie.h"
#include "platform/platform.h"

TMoviePlayer::TMoviePlayer() = default;

// Close is virtual, but called from a destructor it runs this class's version, not an override in
// a derived class.
TMoviePlayer::~TMoviePlayer() { Close(); }

// The separate flag lets a null sink given to SetAudioSink still take the place of the service's.
platform::MovieAudioSink* TMoviePlayer::Sink() const {
  return sinkSet_ ? sink_ : platform::Services().movieAudio;
}

bool TMoviePlayer::Play() {
  if (!Stream) return false;
  Stream->Seek(0);
  Stream->Run();
  return true;
}

bool TMoviePlayer::TogglePause() {
  if (!Stream) return false;
  if (Stream->IsRunning()) {
    SavedTime = Stream->GetTime();
    Stream->Stop();
  } else {
    Stream->Seek(SavedTime);
    Stream->Run();
  }
  return true;
}

// Unlike Pause, this leaves SavedTime as it was.
bool TMoviePlayer::Stop() {
  if (!Stream) return false;
  Stream->Stop();
  return true;
}

void TMoviePlayer::Pause() {
  if (!Stream) return;
  SavedTime = Stream->GetTime();
  Stream->Stop();
}

void TMoviePlayer::Resume() {
  if (!Stream) return;
  Stream->Seek(SavedTime);
  Stream->Run();
}

bool TMoviePlayer::SetDirectDraw(platform::Display* display) {
  DirectDraw = display;
  if (!Stream) return true;
  // Close keeps path_, so the same file can be opened again.
  Close();
  return OpenPath(path_);
}

int32_t TMoviePlayer::GetVolume() const { return HasAudioFlag ? Volume : -1; }

int32_t TMoviePlayer::SetVolume(int32_t volume) {
  if (!HasAudioFlag) return -1;
  platform::MovieAudioSink* sink = Sink();
  if (sink == nullptr || !sink->SetVolume(volume)) return 1;
  // Stored only once the sink has accepted it, so GetVolume keeps reporting the last volume that
  // took effect.
  Volume = volume;
  return 0;
}

void TMoviePlayer::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  X = x;
  Y = y;
  Width = width;
  Height = height;
}

bool TMoviePlayer::Open(const std::string& fileName) {
  FileName = fileName;
  return OpenPath(GetDiskPath(fileName));
}

bool TMoviePlayer::OpenPath(const std::string& path) {
  Close();
  path_ = path;
  platform::Movies* movies = platform::Services().movies;
  if (movies == nullptr || path.empty()) return false;
  platform::MovieAudioSink* sink = Sink();
  Stream = movies->Open(path, sink);
  if (!Stream) return false;
  SampleRect = TRect{0, 0, Stream->Width(), Stream->Height()};
  HasAudioFlag = Stream->HasAudio();
  if (HasAudioFlag) sink->SetVolume(Volume);  // the sound starts at the player's volume
  return true;
}

void TMoviePlayer::Close() {
  if (!Stream) return;
  if (Stream->IsRunning()) Stream->Stop();
  Stream.reset();
  // From here GetVolume and SetVolume return -1; Volume itself is kept for the next movie with
  // sound.
  HasAudioFlag = false;
}

bool TMoviePlayer::IsRunning() const { return Stream && Stream->IsRunning(); }

bool TMoviePlayer::DrawFrame(TArgbImage* target, TPoint offset) {
  if (!Stream || target == nullptr || target->Pixels == nullptr) return false;
  if (Stream->IsEnded()) {
    Close();
    return false;
  }
  // One -1 is enough to discard both values: with Width 400 and Height -1, a 320x240 movie is
  // drawn at 320x240.
  const bool ownSize = Width == -1 || Height == -1;
  const int32_t drawWidth = ownSize ? SampleRect.Width() : Width;
  const int32_t drawHeight = ownSize ? SampleRect.Height() : Height;
  if (drawWidth > 0 && drawHeight > 0) Stream->SetOutputSize(drawWidth, drawHeight);
  // Runs even when the drawn size is empty, so the end of the movie is still noticed.
  if (Stream->Update() != platform::MovieUpdate::Frame) {
    Close();
    return false;
  }
  const uint32_t* frame = Stream->Frame();
  if (frame == nullptr || drawWidth <= 0 || drawHeight <= 0) return true;
  const int32_t frameWidth = Stream->OutputWidth();
  const int32_t frameHeight = Stream->OutputHeight();
  // The destination, in 64 bits, cut to the target (and to the frame delivered).
  const int64_t left = static_cast<int64_t>(X) + SampleRect.left + offset.x;
  const int64_t top = static_cast<int64_t>(Y) + SampleRect.top + offset.y;
  const int64_t right = std::min<int64_t>(left + std::min(drawWidth, frameWidth), target->Width);
  const int64_t bottom =
      std::min<int64_t>(top + std::min(drawHeight, frameHeight), target->Height);
  // With left -10 and a 320-pixel frame, right is 310 and x0 is 0, so 310 pixels are copied
  // starting at source column 10.
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  if (right <= x0 || bottom <= y0) return true;
  for (int64_t y = y0; y < bottom; ++y) {
    const uint32_t* src = frame + (y - top) * frameWidth + (x0 - left);
    std::memcpy(target->PixelAddress(static_cast<int32_t>(x0), static_cast<int32_t>(y)), src,
                static_cast<size_t>(right - x0) * 4);
  }
  return true;
}
