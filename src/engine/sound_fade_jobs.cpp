/*
 * Drives a channel's volume along a straight line over time. PlayFadeIn, FadeOut and FadeTo each
 * call Arm for the common job state and the current volume, then set the end points; Process
 * computes the volume from the clock at each step and calls Finish at the end. The base class
 * reaches its channel only through virtual methods, which the music and effect classes implement
 * on the host's sound manager and which do nothing or report 255 without one.
 */
#include "engine/sound_fade_jobs.h"

#include <algorithm>

#include "base/archive.h"
#include "base/error.h"
#include "engine/engine.h"
#include "sound/music.h"

namespace {

// Clock differences as signed 32-bit numbers.
int32_t Since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

int32_t ClampVolume(int32_t volume) { return std::clamp(volume, 0, 255); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSoundFadeHost

gMusic* TSoundFadeHost::GetSound() {
  return gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
}

TSoundFadeHost* TSoundFadeHost::Default() {
  // Built on first use and shared by all jobs that are given no host of their own.
  static TSoundFadeHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// TSoundFadeJob

TSoundFadeJob::TSoundFadeJob(TSoundFadeHost* host)
    : host_(host != nullptr ? host : TSoundFadeHost::Default()) {
  SetIdleSingleton();
}

// Must run before the caller changes the channel's volume, because the volume returned is the one
// the fade starts from or returns to.
int32_t TSoundFadeJob::Arm(Thread* thread, int32_t flags, int32_t time) {
  thread_ = thread;
  finished_ = false;
  // Both bits are needed: flags 2 or 4 alone leave the thread running, 6 or 7 hold it.
  holdsThread_ = (flags & 6) == 6;
  needsStart_ = true;
  paused_ = false;
  StartTime = static_cast<uint32_t>(host_->GetClock());
  // A time of 0 becomes 100 and 40000 becomes 32767.
  Time = std::clamp(time, kShortestTime, kLongestTime);
  return ClampVolume(ChannelVolume());
}

bool TSoundFadeJob::PlayFadeIn(Thread* thread, const std::string& file, int32_t flags,
                               int32_t time) {
  const int32_t volume = Arm(thread, flags, time);
  Type = SoundFadeIn;
  VolStart = 0;
  VolTarget = volume;
  Vol = volume;
  // Silenced before playing, so that the file's beginning is not heard at the old volume.
  SetChannelVolume(0);
  return PlayChannel(file, (flags & 1) != 0);
}

void TSoundFadeJob::FadeOut(Thread* thread, int32_t flags, int32_t time) {
  const int32_t volume = Arm(thread, flags, time);
  Type = SoundFadeOut;
  VolStart = volume;
  VolTarget = 0;
  Vol = volume;
}

void TSoundFadeJob::FadeTo(Thread* thread, int32_t volume, int32_t flags, int32_t time) {
  const int32_t before = Arm(thread, flags, time);
  const int32_t target = ClampVolume(volume);
  Type = SoundFadeTo;
  VolStart = before;
  VolTarget = target;
  // The subclass chooses Vol to suit its EndVolume: the music ends on Vol and so needs the target
  // here, while an effect channel ends on VolTarget and can keep the earlier volume.
  Vol = FadeToVol(before, target);
}

bool TSoundFadeJob::Process() {
  if (host_->IsSuspended()) return true;
  const int32_t elapsed = Since(static_cast<uint32_t>(host_->GetClock()), StartTime);
  // A clock before the start gives 0, and a late step gives exactly Time, which the end test below
  // relies on.
  const int32_t t = std::clamp(elapsed, 0, Time);
  // Time is at least 1 (100 once begun); the product fits in 64 bits for any volumes.
  const int64_t volume = VolStart + static_cast<int64_t>(VolTarget - VolStart) * t / Time;
  SetChannelVolume(static_cast<int32_t>(volume));
  // When skipping, Finish replaces the volume just set with the end volume, however far the fade
  // had come.
  if (t == Time || host_->IsSkipping()) Finish();
  host_->RequestRedraw();
  return true;
}

void TSoundFadeJob::Finish() {
  if (finished_) return;
  holdsThread_ = false;
  finished_ = true;
  // The mixer ramps a stopped sound out by itself: nothing here waits for it to fall silent.
  if (Type == SoundFadeOut) StopChannel();
  SetChannelVolume(EndVolume());
}

// Abandons a running fade without calling Finish, so the channel is neither stopped here nor given
// its end volume.
void TSoundFadeJob::Reset() {
  thread_ = nullptr;
  needsStart_ = true;
  paused_ = false;
  SetIdleSingleton();
  DefTime = kDefaultTime;
  Vol = 255;
  VolStart = 255;
  VolTarget = 255;
  StartTime = 0;
  Time = 1;
}

// Serves both directions. Loaded fade values go into locals first and reach the members only after
// they have been checked.
void TSoundFadeJob::SerializeFade(TArchive* archive, const char* section) {
  TArchiveSection scope(archive, section);
  // A damaged save leaves the job exactly as it was, its job state too.
  Thread* const thread = thread_;
  // Copied before the base class loads over them, so that restore can put them back.
  const bool flags[] = {holdsThread_, needsStart_, paused_, finished_};
  auto restore = [&] {
    thread_ = thread;
    holdsThread_ = flags[0];
    needsStart_ = flags[1];
    paused_ = flags[2];
    finished_ = flags[3];
  };
  try {
    Dwarf::Serialize(archive);
  } catch (...) {
    restore();
    throw;
  }
  int32_t defTime = DefTime;
  archive->SerializeCompactInt("DefTime", &defTime);
  // When loading, this is the flag from the save: a finished job has no fade values after DefTime,
  // so reading on would take bytes that belong to whatever follows.
  if (finished_) {
    if (archive->IsLoading()) DefTime = defTime;
    return;
  }

  int32_t type = Type;
  int32_t vol = Vol;
  int32_t volStart = VolStart;
  int32_t volTarget = VolTarget;
  int32_t time = Time;
  const uint32_t now = static_cast<uint32_t>(host_->GetClock());
  // The elapsed time is saved instead of StartTime, as the clock may stand elsewhere on loading. A
  // fade begun at 5000 and saved at 5400 stores 400.
  int32_t nowTime = std::max(Since(now, StartTime), 0);
  archive->SerializeIntAsInt16("Type", &type);
  archive->SerializeIntAsInt16("Vol", &vol);
  archive->SerializeIntAsInt16("VolStart", &volStart);
  archive->SerializeIntAsInt16("VolTarget", &volTarget);
  archive->SerializeIntAsInt16("Time", &time);
  archive->SerializeCompactInt("NowTime", &nowTime);
  if (!archive->IsLoading()) return;
  auto isVolume = [](int32_t v) { return v >= 0 && v <= 255; };
  // Time must be at least 1 because Process divides by it.
  if (type < SoundFadeIn || type > SoundFadeTo || !isVolume(vol) || !isVolume(volStart) ||
      !isVolume(volTarget) || time < 1 || nowTime < 0 ||
      (archive->GetStream() != nullptr && archive->GetStream()->IsEof())) {
    restore();
    ThrowError(ErrExchangeCode);
  }
  DefTime = defTime;
  Type = type;
  Vol = vol;
  VolStart = volStart;
  VolTarget = volTarget;
  Time = time;
  // Puts the start as far back as the fade had run: 400 ms loaded at clock 90000 gives 89600. If
  // the subtraction wraps below 0, Since still yields 400.
  StartTime = now - static_cast<uint32_t>(nowTime);
}

// ---------------------------------------------------------------------------------------------
// BgmFadeDwarf

void BgmFadeDwarf::Serialize(TArchive* archive) { SerializeFade(archive, "BgmFadeDwarf"); }

int32_t BgmFadeDwarf::ChannelVolume() {
  gMusic* sound = host_->GetSound();
  return sound != nullptr ? sound->GetBgm()->GetVolume(false) : 255;
}

void BgmFadeDwarf::SetChannelVolume(int32_t volume) {
  if (gMusic* sound = host_->GetSound()) sound->GetBgm()->SetVolume(volume);
}

bool BgmFadeDwarf::PlayChannel(const std::string& file, bool loop) {
  gMusic* sound = host_->GetSound();
  // Play is reached only when the file opens; a failed open returns false.
  if (sound == nullptr || !sound->GetBgm()->Open(file)) return false;
  return sound->GetBgm()->Play(loop);
}

void BgmFadeDwarf::StopChannel() {
  if (gMusic* sound = host_->GetSound()) sound->GetBgm()->Stop();
}

// ---------------------------------------------------------------------------------------------
// SeFadeDwarf

void SeFadeDwarf::Serialize(TArchive* archive) { SerializeFade(archive, "SeFadeDwarf"); }

bool SeFadeDwarf::IsModified() const {
  // The default time counts by itself, so a changed DefTime is reported even when no fade runs.
  return thread_ != nullptr || !finished_ || holdsThread_ || paused_ || autoDelete_ ||
         DefTime != kDefaultTime;
}

namespace {

// Null both without a sound manager and when it returns no channel, so the methods below need a
// single test.
gSe* EffectChannel(TSoundFadeHost* host, int32_t channel) {
  gMusic* sound = host->GetSound();
  return sound != nullptr ? sound->GetSeChannel(channel) : nullptr;
}

}  // namespace

int32_t SeFadeDwarf::ChannelVolume() {
  gSe* channel = EffectChannel(host_, channel_);
  return channel != nullptr ? channel->GetVolume(false) : 255;
}

void SeFadeDwarf::SetChannelVolume(int32_t volume) {
  if (gSe* channel = EffectChannel(host_, channel_)) channel->SetVolume(volume);
}

bool SeFadeDwarf::PlayChannel(const std::string& file, bool loop) {
  gSe* channel = EffectChannel(host_, channel_);
  if (channel == nullptr) return false;
  channel->SetName(file, false);
  return channel->Play(loop);
}

void SeFadeDwarf::StopChannel() {
  if (gSe* channel = EffectChannel(host_, channel_)) channel->Stop();
}
