// The volume fades of the sound manager's channels, as core singletons: BgmFadeDwarf fades the
// music channel, and one SeFadeDwarf per sound-effect channel 0..254 (and 255, the voice
// channel) fades that channel. The sound commands begin them; they run on the game clock, are
// saved with the game, and hold the script thread only when a command asks for it
// (flags & 6 == 6).
//
// A fade runs from VolStart to VolTarget over Time ms (at least 100) from StartTime; each step
// sets the channel's volume, and the fade finishes at its end or as soon as the core skips.
// Finishing a fade-out stops the channel through the mixer's stop ramp: the channel stops at
// once and the mixer fades what is left of its sound out on its own, so finishing never waits
// for the sound. The music then gets the volume it had before the fade back (for the next
// piece); a sound-effect channel keeps the fade's end volume.
//
// Clock differences are taken as signed 32-bit numbers; a clock that stands before the fade's
// start counts as its start.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"
#include "engine/wait_jobs.h"

class gMusic;
class TArchive;

// What the fades need from the engine: the clock, the core's state and the sound manager.
class TSoundFadeHost : public TWaitJobHost {
 public:
  // The hub's sound manager; null without one.
  virtual gMusic* GetSound();

  static TSoundFadeHost* Default();
};

// Types of a fade.
enum SoundFadeType : int32_t {
  SoundFadeIn = 0,   // play with a fade-in
  SoundFadeOut = 1,  // fade out, then stop
  SoundFadeTo = 2,   // fade to a volume
};

// What the two fade jobs share; the channel they drive is the subclass's.
class TSoundFadeJob : public Dwarf {
 public:
  static constexpr int32_t kDefaultTime = 1000;
  static constexpr int32_t kShortestTime = 100;
  // The saved form holds the time in 16 bits: no fade is longer, so every save loads again.
  static constexpr int32_t kLongestTime = 32767;

  explicit TSoundFadeJob(TSoundFadeHost* host);

  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  bool Process() override;
  // Completes the fade (see the file comment). Nothing for a fade that is not running.
  void Finish() override;
  // Idle without an owner; DefTime 1000, volumes 255, StartTime 0, Time 1; Type is kept.
  virtual void Reset();

  int32_t GetDefTime() const { return DefTime; }
  void SetDefTime(int32_t ms) { DefTime = ms; }
  // The file starts playing at volume 0 (looping with flags bit 0) and fades in to the
  // channel's volume. False when the channel cannot play the file (the fade still runs).
  bool PlayFadeIn(Thread* thread, const std::string& file, int32_t flags, int32_t time);
  void FadeOut(Thread* thread, int32_t flags, int32_t time);
  // The volume is clamped to 0..255.
  void FadeTo(Thread* thread, int32_t volume, int32_t flags, int32_t time);

  int32_t GetType() const { return Type; }
  int32_t GetVol() const { return Vol; }
  int32_t GetVolStart() const { return VolStart; }
  int32_t GetVolTarget() const { return VolTarget; }
  int32_t GetTime() const { return Time; }
  uint32_t GetStartTime() const { return StartTime; }
  void SetHost(TSoundFadeHost* host) { host_ = host != nullptr ? host : TSoundFadeHost::Default(); }

 protected:
  // The section of the job: "Dwarf", "DefTime" (compact) and, while the fade runs, "Type",
  // "Vol", "VolStart", "VolTarget", "Time" (16 bits) and "NowTime" (compact: the ms already
  // faded). A type outside 0..2, a volume outside 0..255, a time outside 1..32767 or a negative
  // NowTime is damage (TError ErrExchangeCode); nothing of the fade is changed then.
  void SerializeFade(TArchive* archive, const char* section);

  // The channel, through the host's sound manager (nothing without one).
  virtual int32_t ChannelVolume() = 0;
  virtual void SetChannelVolume(int32_t volume) = 0;
  virtual bool PlayChannel(const std::string& file, bool loop) = 0;
  virtual void StopChannel() = 0;
  // The volume the channel is left with after a fade: the music's Vol, an effect's VolTarget.
  virtual int32_t EndVolume() const = 0;
  // Vol of a fade to a volume: the music keeps the target, an effect channel its volume before.
  virtual int32_t FadeToVol(int32_t before, int32_t target) const = 0;

  TSoundFadeHost* host_;
  int32_t DefTime = kDefaultTime;
  int32_t Type = SoundFadeIn;
  int32_t Vol = 255;
  int32_t VolStart = 255;
  int32_t VolTarget = 255;
  uint32_t StartTime = 0;
  int32_t Time = 1;

 private:
  // The common part of the three begin operations; returns the channel's volume now.
  int32_t Arm(Thread* thread, int32_t flags, int32_t time);
};

// The music's fade.
class BgmFadeDwarf : public TSoundFadeJob {
 public:
  explicit BgmFadeDwarf(TSoundFadeHost* host = nullptr) : TSoundFadeJob(host) {}

  int32_t GetJobCode() const override { return JobBgmFade; }
  // Section "BgmFadeDwarf".
  void Serialize(TArchive* archive) override;

 protected:
  int32_t ChannelVolume() override;
  void SetChannelVolume(int32_t volume) override;
  bool PlayChannel(const std::string& file, bool loop) override;
  void StopChannel() override;
  int32_t EndVolume() const override { return Vol; }
  int32_t FadeToVol(int32_t, int32_t target) const override { return target; }
};

// The fade of one sound-effect channel (255: the voice channel); its code is JobSeFade + the
// channel.
class SeFadeDwarf : public TSoundFadeJob {
 public:
  explicit SeFadeDwarf(int32_t channel, TSoundFadeHost* host = nullptr)
      : TSoundFadeJob(host), channel_(channel) {}

  int32_t GetJobCode() const override { return JobSeFade + channel_; }
  int32_t GetChannel() const { return channel_; }
  // Section "SeFadeDwarf".
  void Serialize(TArchive* archive) override;
  // Whether the job has anything to save: an owner, a running fade, a job flag (holding,
  // paused, auto-delete) or a default time other than 1000.
  bool IsModified() const;

 protected:
  int32_t ChannelVolume() override;
  void SetChannelVolume(int32_t volume) override;
  bool PlayChannel(const std::string& file, bool loop) override;
  void StopChannel() override;
  int32_t EndVolume() const override { return VolTarget; }
  int32_t FadeToVol(int32_t before, int32_t) const override { return before; }

 private:
  int32_t channel_;
};
