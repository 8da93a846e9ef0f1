// The small waits of the script core, each a singleton job that holds its script thread until it
// ends: WaitSoundDwarf (a time or a sound), WaitTimeDwarf (a clock time), MediaDwarf (a movie),
// QuakeDwarf (a screen shake) and ScreenFadeDwarf (a colour fade of the screen). Nothing happens
// in a step while the core is suspended; a wait that goes on asks for a redraw.
//
// Times are the core's clock in ms; differences of two clock values are taken as signed 32-bit
// numbers, so a wrap of the clock never stalls or ends a wait. A duration or count from a script
// of 0 or less ends the wait at its first step.
//
// What the jobs need from the engine comes through TWaitJobHost; the default host goes through
// the hub.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "engine/job.h"

class TArchive;
class TDisplayObject;
class TMoviePlayer;
class TScreenFader;

// Kinds of sound a WaitSoundDwarf waits for.
enum WaitSoundType : int32_t {
  WaitSoundTime = 0,
  WaitSoundEffect = 1,  // a sound-effect channel; 255 is the voice channel
  WaitSoundVoice = 2,
  WaitSoundMusic = 3,
};

class TWaitJobHost {
 public:
  TWaitJobHost() = default;
  TWaitJobHost(const TWaitJobHost&) = delete;
  TWaitJobHost& operator=(const TWaitJobHost&) = delete;
  virtual ~TWaitJobHost() = default;

  // The core's clock as last updated, its state and its redraw request; without a core the
  // platform clock, running, not skipping.
  virtual int32_t GetClock();
  virtual bool IsSuspended();
  virtual bool IsSkipping();
  virtual void RequestRedraw();
  // The released-edges word of this frame, the buttons that advance text, and the input reset.
  virtual uint32_t GetReleasedButtons();
  virtual uint32_t GetAdvanceKeys();
  virtual void ResetInput();
  // The scene the shake moves, its movie player and its colour fader; null without them.
  virtual TDisplayObject* GetScene();
  virtual TMoviePlayer* GetMoviePlayer();
  virtual TScreenFader* GetFader();
  // The channel a sound wait watches (WaitSoundType and its argument) in the sound manager:
  // playing, looping, and stopping it. Without a sound manager (or for an id it has no channel
  // for) nothing plays.
  virtual bool IsSoundPlaying(int32_t type, int32_t arg);
  virtual bool IsSoundLooping(int32_t type, int32_t arg);
  virtual void StopSound(int32_t type, int32_t arg);

  static TWaitJobHost* Default();
};

// The base of the five: a core singleton constructed idle (finished, not holding, not
// auto-delete) on a host.
class TWaitJob : public Dwarf {
 public:
  explicit TWaitJob(TWaitJobHost* host);

  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  // Back to idle without an owner.
  virtual void Reset();
  void SetHost(TWaitJobHost* host) { host_ = host != nullptr ? host : TWaitJobHost::Default(); }

 protected:
  // Released this frame: a button that advances text.
  bool AdvanceReleased();
  // The owner, unfinished, holding it when hold is set.
  void BeginFor(Thread* thread, bool hold);
  // Not holding, finished.
  void End();

  TWaitJobHost* host_;
};

// Waits for a time (type 0, Arg ms from the job's first step) or for a sound channel to stop;
// skipping or a released advance button ends the wait and stops the sound.
class WaitSoundDwarf : public TWaitJob {
 public:
  explicit WaitSoundDwarf(TWaitJobHost* host = nullptr);

  int32_t GetJobCode() const override { return JobWaitSound; }
  // StartTime = the clock.
  bool Start() override;
  bool Process() override;
  void Finish() override;
  void Reset() override;
  virtual void Begin(Thread* thread, int32_t type, int32_t arg);

  int32_t GetType() const { return Type; }
  int32_t GetArg() const { return Arg; }

 protected:
  int32_t Type = WaitSoundTime;
  int32_t Arg = 0;
  uint32_t StartTime = 0;
};

// Waits until the clock reaches EndTime (signed comparison); clicks and skipping do not end it.
class WaitTimeDwarf : public TWaitJob {
 public:
  explicit WaitTimeDwarf(TWaitJobHost* host = nullptr);

  int32_t GetJobCode() const override { return JobWaitTime; }
  bool Process() override;
  void Finish() override;
  void Reset() override;
  virtual void Begin(Thread* thread, int32_t endTime);

  int32_t GetEndTime() const { return EndTime; }

 protected:
  int32_t EndTime = 0;
};

// Waits while the scene's movie plays. Flag bit 0: the thread is not held; bit 1: a released
// advance button ends the movie. The end closes the player.
class MediaDwarf : public TWaitJob {
 public:
  static constexpr int32_t kFlagNoHold = 1;
  static constexpr int32_t kFlagClickEnds = 2;

  explicit MediaDwarf(TWaitJobHost* host = nullptr);

  int32_t GetJobCode() const override { return JobMedia; }
  // The job's own section "Dwarf", then section "MediaDwarf": "Flag" (compact). A loaded flag
  // with bits other than 0 and 1 is damage (TError ErrExchangeCode).
  void Serialize(TArchive* archive) override;
  bool Process() override;
  void Finish() override;
  void Reset() override;
  virtual void Begin(Thread* thread, int32_t flag);

  int32_t GetFlag() const { return Flag; }

 protected:
  int32_t Flag = 0;
};

// Shakes the scene Count times with Period ms along the angle, from 120 % of the amplitude down
// to nothing (or at the full amplitude with NoDecay).
class QuakeDwarf : public TWaitJob {
 public:
  // Entry i = round(256 sin(2 pi i / 256)); entry i + 64 is the cosine of entry i.
  static const std::array<int16_t, 320> kSineTable;

  explicit QuakeDwarf(TWaitJobHost* host = nullptr);

  int32_t GetJobCode() const override { return JobQuake; }
  bool Process() override;
  // The scene back at (0, 0).
  void Finish() override;
  void Reset() override;
  // Counts and periods below 1 become 1. The angle is taken modulo 360 (a negative one from
  // the other side), so every angle indexes inside the table.
  virtual void Begin(Thread* thread, int32_t count, int32_t periodMs, int32_t amplitude,
                     int32_t angle, bool noDecay);

  // The scene's offset t ms into the shake.
  TPoint OffsetAt(int32_t t) const;
  int32_t GetDX() const { return DX; }
  int32_t GetDY() const { return DY; }
  int32_t GetCount() const { return Count; }
  int32_t GetPeriod() const { return Period; }

 protected:
  uint32_t StartTime = 0;
  int32_t DX = 0;
  int32_t DY = 0;
  int32_t Period = 1;
  int32_t Count = 1;
  bool NoDecay = false;
};

// Fades the screen to or from a colour through the scene's fader; skipping or a released
// advance button jumps to the end.
class ScreenFadeDwarf : public TWaitJob {
 public:
  explicit ScreenFadeDwarf(TWaitJobHost* host = nullptr);

  int32_t GetJobCode() const override { return JobScreenFade; }
  bool Process() override;
  // The fade jumps to its end level.
  void Finish() override;
  // Mode 0 fades in, 1 fades out; the fader starts at once (top layer). A duration of 0 or less
  // ends the wait at its first step, at the end level.
  virtual void Begin(Thread* thread, int32_t mode, int32_t durationMs, uint32_t colour);

 private:
  bool Immediate = false;
};
