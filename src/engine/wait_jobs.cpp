/*
 * Carries out the script's waits for a time, a sound, a movie, a shake and a fade, reaching the
 * engine through a host object. Begin records the owner and the parameters through BeginFor;
 * Process then runs step by step, does nothing while the core is suspended, and either asks for a
 * redraw to go on or calls Finish. Finish calls End first, which lets the thread go, and then
 * tidies up what the wait was watching. The jobs are reused singletons, so a new Begin overwrites
 * the state of the earlier wait.
 */
#include "engine/wait_jobs.h"

#include <cmath>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/scene_interfaces.h"
#include "sound/music.h"
#include "graphics/movie_player.h"
#include "graphics/screen_fader.h"
#include "platform/platform.h"

namespace {

// Clock differences as signed 32-bit numbers: a wrap of the clock does not stall a wait.
int32_t Since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

constexpr double kPi = 3.14159265358979323846;

gCore* HubCore() { return gEngineHub != nullptr ? gEngineHub->GetCore() : nullptr; }

TInputManager* HubInput() { return gEngineHub != nullptr ? gEngineHub->GetInput() : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TWaitJobHost: the engine through the hub

int32_t TWaitJobHost::GetClock() {
  gCore* core = HubCore();
  return core != nullptr ? core->GetClock() : static_cast<int32_t>(platform::NowMs());
}

bool TWaitJobHost::IsSuspended() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSuspended();
}

bool TWaitJobHost::IsSkipping() {
  gCore* core = HubCore();
  return core != nullptr && core->IsSkipping();
}

void TWaitJobHost::RequestRedraw() {
  if (gCore* core = HubCore()) core->RequestRedraw();
}

uint32_t TWaitJobHost::GetReleasedButtons() {
  TInputManager* input = HubInput();
  return input != nullptr ? input->Released() : 0;
}

uint32_t TWaitJobHost::GetAdvanceKeys() {
  if (gEngineHub != nullptr && gEngineHub->GetSettings() != nullptr) {
    return gEngineHub->GetSettings()->AdvanceKeys;
  }
  // The value of a default-constructed settings object stands in, so callers get a key mask even
  // without a hub or settings.
  return TSettings().AdvanceKeys;
}

void TWaitJobHost::ResetInput() {
  if (TInputManager* input = HubInput()) input->Reset();
}

TDisplayObject* TWaitJobHost::GetScene() {
  return gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
}

TMoviePlayer* TWaitJobHost::GetMoviePlayer() {
  TSceneGraphicsBase* scene = gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
  return scene != nullptr ? scene->GetMoviePlayer() : nullptr;
}

TScreenFader* TWaitJobHost::GetFader() {
  TSceneGraphicsBase* scene = gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
  return scene != nullptr ? scene->GetScreenFader() : nullptr;
}

namespace {

// The channel a sound wait watches: an effect channel (255 the voice), the voice or the music.
struct WaitedChannel {
  gSe* se = nullptr;
  gBgm* bgm = nullptr;
};

// At most one of the two pointers is set, which is why the callers try se first and bgm second.
// Both stay null for a time wait, an unknown type or a missing sound manager. The argument matters
// for the effect type alone.
WaitedChannel ChannelOf(int32_t type, int32_t arg) {
  gMusic* sound = gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr;
  if (sound == nullptr) return {};
  switch (type) {
    case WaitSoundEffect: return {sound->GetSeChannel(arg), nullptr};
    case WaitSoundVoice: return {sound->GetSeChannel(gMusic::kVoiceChannel), nullptr};
    case WaitSoundMusic: return {nullptr, sound->GetBgm()};
    default: return {};
  }
}

}  // namespace

bool TWaitJobHost::IsSoundPlaying(int32_t type, int32_t arg) {
  const WaitedChannel channel = ChannelOf(type, arg);
  if (channel.se != nullptr) return channel.se->IsPlaying();
  return channel.bgm != nullptr && channel.bgm->IsPlaying();
}

bool TWaitJobHost::IsSoundLooping(int32_t type, int32_t arg) {
  const WaitedChannel channel = ChannelOf(type, arg);
  // The loop setting counts only together with playing, so a stopped channel that still has its
  // loop flag is not reported as looping.
  if (channel.se != nullptr) return channel.se->GetLoop() && channel.se->IsPlaying();
  return channel.bgm != nullptr && channel.bgm->GetLoop() && channel.bgm->IsPlaying();
}

void TWaitJobHost::StopSound(int32_t type, int32_t arg) {
  const WaitedChannel channel = ChannelOf(type, arg);
  if (channel.se != nullptr) channel.se->Stop();
  if (channel.bgm != nullptr) channel.bgm->Stop();
}

TWaitJobHost* TWaitJobHost::Default() {
  static TWaitJobHost host;
  return &host;
}

// ---------------------------------------------------------------------------------------------
// TWaitJob

TWaitJob::TWaitJob(TWaitJobHost* host) : host_(host != nullptr ? host : TWaitJobHost::Default()) {
  SetIdleSingleton();
}

void TWaitJob::Reset() {
  thread_ = nullptr;
  needsStart_ = true;
  paused_ = false;
  SetIdleSingleton();
}

bool TWaitJob::AdvanceReleased() {
  return (host_->GetReleasedButtons() & host_->GetAdvanceKeys()) != 0;
}

// needsStart_ is set again because the object is reused: WaitSoundDwarf takes its StartTime in
// Start, and with the old one a new wait could look elapsed at once.
void TWaitJob::BeginFor(Thread* thread, bool hold) {
  thread_ = thread;
  finished_ = false;
  holdsThread_ = hold;
  needsStart_ = true;
  paused_ = false;
}

void TWaitJob::End() {
  holdsThread_ = false;
  finished_ = true;
}

// ---------------------------------------------------------------------------------------------
// WaitSoundDwarf

WaitSoundDwarf::WaitSoundDwarf(TWaitJobHost* host) : TWaitJob(host) {}

void WaitSoundDwarf::Begin(Thread* thread, int32_t type, int32_t arg) {
  BeginFor(thread, true);
  Type = type;
  Arg = arg;
}

bool WaitSoundDwarf::Start() {
  // Taken here and not in Begin, so the time between the command and the job's first step does not
  // shorten the wait.
  StartTime = static_cast<uint32_t>(host_->GetClock());
  return true;
}

bool WaitSoundDwarf::Process() {
  if (host_->IsSuspended()) return true;
  if (host_->IsSkipping() || AdvanceReleased()) {
    Finish();
    return true;
  }
  bool waiting = false;
  if (Type == WaitSoundTime) {
    // With StartTime 1000 and Arg 500, clock 1499 still waits (499 < 500) and 1500 ends it. Arg 0
    // or less fails the test at the first step.
    waiting = Since(static_cast<uint32_t>(host_->GetClock()), StartTime) < Arg;
  } else if (Type >= WaitSoundEffect && Type <= WaitSoundMusic) {
    // A looping sound would never end the wait.
    waiting = !host_->IsSoundLooping(Type, Arg) && host_->IsSoundPlaying(Type, Arg);
  }
  // Any other type has nothing to wait for.
  if (!waiting) {
    Finish();
    return true;
  }
  host_->RequestRedraw();
  return true;
}

// The sound is stopped however the wait ended. A looping sound therefore ends the wait at the
// first step and is silenced here too. A time wait or an unknown type leaves the channels alone.
void WaitSoundDwarf::Finish() {
  End();
  if (Type >= WaitSoundEffect && Type <= WaitSoundMusic) host_->StopSound(Type, Arg);
  host_->ResetInput();
  host_->RequestRedraw();
}

void WaitSoundDwarf::Reset() {
  TWaitJob::Reset();
  Type = WaitSoundTime;
  Arg = 0;
  StartTime = 0;
}

// ---------------------------------------------------------------------------------------------
// WaitTimeDwarf

WaitTimeDwarf::WaitTimeDwarf(TWaitJobHost* host) : TWaitJob(host) {}

void WaitTimeDwarf::Begin(Thread* thread, int32_t endTime) {
  BeginFor(thread, true);
  EndTime = endTime;
}

// The difference is clock minus EndTime: clock 5000 against 4000 gives 1000 and ends at once,
// while clock 0xFFFFFFF0 against 0x10 gives -32 and goes on waiting. Neither skipping nor the
// buttons are looked at.
bool WaitTimeDwarf::Process() {
  if (host_->IsSuspended()) return true;
  // Signed: an end time just past a wrap of the clock is still ahead.
  if (Since(static_cast<uint32_t>(host_->GetClock()), static_cast<uint32_t>(EndTime)) >= 0) {
    Finish();
    return true;
  }
  host_->RequestRedraw();
  return true;
}

void WaitTimeDwarf::Finish() { End(); }

void WaitTimeDwarf::Reset() {
  TWaitJob::Reset();
  EndTime = 0;
}

// ---------------------------------------------------------------------------------------------
// MediaDwarf

MediaDwarf::MediaDwarf(TWaitJobHost* host) : TWaitJob(host) {}

void MediaDwarf::Begin(Thread* thread, int32_t flag) {
  // Flag 1 lets the thread run on while the job still watches the movie and closes it; flag 2
  // holds the thread and lets a click end the movie.
  BeginFor(thread, (flag & kFlagNoHold) == 0);
  Flag = flag;
}

bool MediaDwarf::Process() {
  if (host_->IsSuspended()) return true;
  TMoviePlayer* player = host_->GetMoviePlayer();
  // A missing or closed player ends the wait at the first step, so the thread is not left held
  // when no movie was opened. Skipping is not tested here.
  if (player == nullptr || !player->IsOpen() || ((Flag & kFlagClickEnds) != 0 && AdvanceReleased())) {
    Finish();
    return true;
  }
  host_->RequestRedraw();
  return true;
}

void MediaDwarf::Finish() {
  End();
  if (TMoviePlayer* player = host_->GetMoviePlayer()) player->Close();
  host_->ResetInput();
  host_->RequestRedraw();
}

void MediaDwarf::Reset() {
  TWaitJob::Reset();
  Flag = 0;
}

void MediaDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "MediaDwarf");
  int32_t flag = Flag;
  archive->SerializeCompactInt("Flag", &flag);
  if (archive->IsLoading()) {
    // The value is checked in the local copy before it reaches Flag, so a damaged archive does not
    // leave unknown bits in the job.
    if ((flag & ~(kFlagNoHold | kFlagClickEnds)) != 0) ThrowError(ErrExchangeCode);
    Flag = flag;
  }
}

// ---------------------------------------------------------------------------------------------
// QuakeDwarf

const std::array<int16_t, 320> QuakeDwarf::kSineTable = [] {
  // 256 entries make a full turn; the 64 more let the cosine of index 255 be read at 319 without
  // wrapping.
  std::array<int16_t, 320> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    // Entry 64 is a quarter turn and gives 256, entry 128 gives 0 and entry 192 gives -256, so a
    // product with an entry is shifted right by 8.
    const double angle = 2.0 * kPi * static_cast<double>(i) / 256.0;
    table[i] = static_cast<int16_t>(std::lround(256.0 * std::sin(angle)));
  }
  return table;
}();

QuakeDwarf::QuakeDwarf(TWaitJobHost* host) : TWaitJob(host) {}

void QuakeDwarf::Begin(Thread* thread, int32_t count, int32_t periodMs, int32_t amplitude,
                       int32_t angle, bool noDecay) {
  BeginFor(thread, true);
  // The shake counts from the command itself, unlike WaitSoundDwarf, which takes its time at the
  // first step.
  StartTime = static_cast<uint32_t>(host_->GetClock());
  // The lower limits keep the divisions by Period and by Count * Period in OffsetAt away from
  // zero.
  Count = count < 1 ? 1 : count;
  Period = periodMs < 1 ? 1 : periodMs;
  // The remainder keeps the sign of the angle: -90 stays -90, becomes 270 below and gives index
  // 192. 359 degrees gives 255, the highest index.
  int32_t degrees = angle % 360;
  if (degrees < 0) degrees += 360;
  const size_t a = static_cast<size_t>(degrees * 256 / 360);  // 0..255
  const int64_t amp = amplitude;
  // DX and DY split the amplitude by direction: amplitude 10 at 0 degrees gives (10, 0), at 90
  // degrees (0, 10).
  DX = static_cast<int32_t>(amp * kSineTable[a + 64] >> 8);
  DY = static_cast<int32_t>(amp * kSineTable[a] >> 8);
  NoDecay = noDecay;
}

TPoint QuakeDwarf::OffsetAt(int32_t t) const {
  // 64 bits throughout: long shakes and large amplitudes do not overflow.
  const int64_t time = t < 0 ? 0 : t;
  // One Period runs once through the sine; the mask starts it again for the next shake.
  const int64_t s = kSineTable[static_cast<size_t>((time * 256 / Period) & 0xFF)];
  if (NoDecay) {
    return {static_cast<int32_t>(DX * s >> 8), static_cast<int32_t>(DY * s >> 8)};
  }
  // The strength in percent falls from 120 to 0 at Count * Period. With DX 10, Period 100, Count 2
  // and t 25, s is 256 and d is 120 - 15 = 105, so x is 2688 >> 8 = 10.
  const int64_t d = 120 - time * 120 / (int64_t{Count} * Period);
  return {static_cast<int32_t>(DX * s * d / 100 >> 8), static_cast<int32_t>(DY * s * d / 100 >> 8)};
}

bool QuakeDwarf::Process() {
  if (host_->IsSuspended()) return true;
  const int32_t t = Since(static_cast<uint32_t>(host_->GetClock()), StartTime);
  if (TDisplayObject* scene = host_->GetScene()) {
    const TPoint at = OffsetAt(t);
    scene->SetPos(at.x, at.y);
    scene->Invalidate();
  }
  // Tested after the scene was moved: past the end OffsetAt gives a negative strength, but Finish
  // puts the scene back to (0, 0) in the same step. The product is 64 bits wide because it can
  // exceed 32.
  if (int64_t{t} >= int64_t{Count} * Period) {
    Finish();
    return true;
  }
  host_->RequestRedraw();
  return true;
}

void QuakeDwarf::Finish() {
  End();
  if (TDisplayObject* scene = host_->GetScene()) {
    scene->SetPos(0, 0);
    scene->Invalidate();
  }
}

// The scene is moved home as well, in case a shake is cut off midway. Period and Count go back to
// 1, not 0, since OffsetAt divides by them.
void QuakeDwarf::Reset() {
  TWaitJob::Reset();
  if (TDisplayObject* scene = host_->GetScene()) scene->SetPos(0, 0);
  StartTime = 0;
  DX = DY = 0;
  Period = Count = 1;
  NoDecay = false;
}

// ---------------------------------------------------------------------------------------------
// ScreenFadeDwarf

ScreenFadeDwarf::ScreenFadeDwarf(TWaitJobHost* host) : TWaitJob(host) {}

void ScreenFadeDwarf::Begin(Thread* thread, int32_t mode, int32_t durationMs, uint32_t colour) {
  BeginFor(thread, true);
  // Remembered so that Process ends at its first step without asking the fader for its state.
  Immediate = durationMs <= 0;
  if (TScreenFader* fader = host_->GetFader()) {
    fader->StartAt(static_cast<uint32_t>(host_->GetClock()), mode, durationMs, colour, -1);
  }
}

bool ScreenFadeDwarf::Process() {
  if (host_->IsSuspended()) return true;
  TScreenFader* fader = host_->GetFader();
  // The null test has to come first, since the state is read from the fader in the same condition.
  if (fader == nullptr || Immediate || fader->GetState() == FaderIdle || host_->IsSkipping() ||
      AdvanceReleased()) {
    Finish();
    return true;
  }
  host_->RequestRedraw();
  return true;
}

void ScreenFadeDwarf::Finish() {
  End();
  if (TScreenFader* fader = host_->GetFader()) fader->Finish();
  host_->ResetInput();
  host_->RequestRedraw();
}
