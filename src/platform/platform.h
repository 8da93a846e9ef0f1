// The platform layer: the services the engine needs from the operating system, each behind a
// narrow interface with a real backend and a headless one for tests. Engine code reaches them
// only through Services(); the program and the tests install a composition once at start-up, and
// a test may swap a single service for the length of a scope.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A millisecond counter with the behaviour of the Windows multimedia timer: 32 bits that wrap,
// read as an unsigned value, never near 0 at start-up.
class Clock {
public:
  virtual ~Clock() = default;
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // A pause while nothing can change before the next frame (a thread waiting on input or on the
  // clock): gives the processor up for a short while without moving a virtual clock. By default
  // a sleep of 0.
  virtual void IdleWait() { SleepMs(0); }
};

class Files;  // platform/files.h
class Glyphs;  // platform/glyphs.h
class MessageBox;  // platform/message_box.h
class Input;  // platform/input.h
class AudioDevice;  // platform/audio.h
class Display;  // platform/display.h
class Movies;  // platform/movie.h
class MovieAudioSink;  // platform/movie.h
class CdAudio;  // platform/cd_audio.h
class WindowService;  // platform/window.h

// The set of services in force. Later services join here as members.
struct ServiceSet {
  Clock* clock = nullptr;
  Files* files = nullptr;
  Glyphs* glyphs = nullptr;
  Input* input = nullptr;
  MessageBox* messageBox = nullptr;
  AudioDevice* audio = nullptr;
  Display* display = nullptr;
  Movies* movies = nullptr;
  // Where movie sound goes; null plays movies without sound.
  MovieAudioSink* movieAudio = nullptr;
  CdAudio* cdAudio = nullptr;
  WindowService* window = nullptr;
};

// The services in force; never null members once Install*() has run (the headless composition
// is installed on first use when nothing else was).
ServiceSet& Services();

// Shortcuts for the clock, used all over the engine.
inline uint32_t NowMs() { return Services().clock->NowMs(); }
inline void SleepMs(uint32_t ms) { Services().clock->SleepMs(ms); }
inline void IdleWait() { Services().clock->IdleWait(); }

// Installs the real backends (the player) or the headless ones (tests, the headless runner).
void InstallReal();
void InstallHeadless();

// Replaces one service for the lifetime of the guard and puts the previous one back afterwards.
template <typename T>
class ScopedService {
public:
  ScopedService(T* ServiceSet::*member, T* replacement)
      : member_(member), previous_(Services().*member) {
    Services().*member_ = replacement;
  }
  ~ScopedService() { Services().*member_ = previous_; }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

private:
  T* ServiceSet::*member_;
  T* previous_;
};

}  // namespace platform
