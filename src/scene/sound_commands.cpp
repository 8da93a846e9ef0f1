/*
 * Carries out the script commands that play, stop, wait for and set the volume of sound effects,
 * voices, music, CD tracks and movies. A handler reads its arguments from last to first, before
 * any check can return, then looks up the sound object or movie player through the engine hub and
 * does nothing when it is absent. Effect and music commands settle the channel's running fade,
 * then either act directly or start the core's singleton fade job and put it in the job list. The
 * table at the end ties each command number to its smallest and largest argument count and its
 * handler.
 */
#include "scene/sound_commands.h"

#include <algorithm>
#include <string>

#include "app/settings.h"
#include "engine/actor.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "engine/sound_fade_jobs.h"
#include "engine/thread_host.h"
#include "engine/wait_jobs.h"
#include "graphics/movie_player.h"
#include "resources/file_locator.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "sound/music.h"

namespace {

// Flags of the play, stop and volume commands.
constexpr int32_t kFlagLoop = 1;
// Honoured only while the channel's fade job exists; otherwise the command acts at once. The fade
// job receives the whole flags value, so 3 asks for a looping fade-in.
constexpr int32_t kFlagFade = 2;
// Read by the effect and voice plays; the music play keeps a piece of the same name without it.
constexpr int32_t kFlagKeepSameName = 8;
constexpr int32_t kFlagNoVoiceMark = 16;

// Looked up afresh for each command, and null without a hub or its sound object, so callers test
// the result.
gMusic* Sound() { return gEngineHub != nullptr ? gEngineHub->GetSound() : nullptr; }

void Warn(int32_t code, const std::string& name) {
  if (gEngineHub != nullptr) gEngineHub->ScriptWarning(code, name);
}

// The cast gives null when the hub holds no document set of this type; callers then have no frame
// to record in.
gDocFrame* CurrentFrame() {
  gDoc* docs = gEngineHub != nullptr ? dynamic_cast<gDoc*>(gEngineHub->GetDoc()) : nullptr;
  return docs != nullptr ? docs->GetCurrentFrame() : nullptr;
}

// Channel numbers from scripts index the channels and their fade jobs: only 0..255 do.
bool IsChannel(int32_t n, int32_t warning) {
  // The upper bound is inclusive, so effect commands can also address the voice channel: 255
  // passes, while -1 and 256 are refused with a warning.
  if (n >= 0 && n <= gMusic::kVoiceChannel) return true;
  Warn(warning, "channel " + std::to_string(n));
  return false;
}

// Lists a singleton job unless the list has it already (a fade finished by the command that
// begins it again is still listed).
void List(gCore& core, Dwarf* job) {
  // The fade and wait jobs are reused singletons, so a job begun again may still be listed; adding
  // it unchecked would list it twice.
  TJobList* list = core.GetJobList();
  if (list != nullptr && !list->Contains(job)) core.AddJob(job);
}

// A fade still running on the channel is completed first.
template <typename Fade>
Fade* Settled(Fade* fade) {
  // Finishing first lets the new command start from the fade's end state, and keeps the old fade
  // from overriding what the command sets. A null job passes through for the caller to test.
  if (fade != nullptr && !fade->IsFinished()) fade->Finish();
  return fade;
}

SeFadeDwarf* SeFade(gCore& core, int32_t n) {
  return Settled(dynamic_cast<SeFadeDwarf*>(core.GetSeFadeJob(n)));
}

BgmFadeDwarf* BgmFade(gCore& core) {
  return Settled(dynamic_cast<BgmFadeDwarf*>(core.GetSingletonJob(JobBgmFade)));
}

int32_t DefTimeOf(const TSoundFadeJob* fade) {
  return fade != nullptr ? fade->GetDefTime() : TSoundFadeJob::kDefaultTime;
}

// One job serves all three kinds of wait: type selects effect, voice or music, and arg carries the
// channel for effects and 0 otherwise. Without the job no wait is set up.
void WaitFor(gCore& core, Thread& thread, int32_t type, int32_t arg) {
  auto* job = dynamic_cast<WaitSoundDwarf*>(core.GetSingletonJob(JobWaitSound));
  if (job == nullptr) return;
  job->Begin(&thread, type, arg);
  List(core, job);
}

// ---- sound effects --------------------------------------------------------------------------

// n, name [, flags [, time]]
void CmdSePlay(gCore& core, Thread& thread, TCommandArgs& args) {
  // Has tells a time given as 0 from one left out: the first is used as it is, the second takes
  // the fade job's default.
  const bool hasTime = args.Has(3);
  const int32_t time = args.Int(3);
  const int32_t flags = args.Int(2);
  const std::string name = args.String(1);
  const int32_t n = args.Int(0);
  if (!IsChannel(n, WarnSePlay)) return;
  // Settled even when no new fade is asked for, and before the same-name test, so that test sees
  // the channel as the finished fade leaves it.
  SeFadeDwarf* fade = SeFade(core, n);
  gMusic* sound = Sound();
  gSe* channel = sound != nullptr ? sound->GetSeChannel(n) : nullptr;
  if (channel == nullptr) return;
  // Flags 9 (loop and keep) with the same name already playing return here, so the new loop bit is
  // not applied to the running sound.
  if ((flags & kFlagKeepSameName) != 0 && channel->IsPlaying() && channel->GetName() == name) return;
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    fade->PlayFadeIn(&thread, name, flags, hasTime ? time : fade->GetDefTime());
    List(core, fade);
    return;
  }
  // Playback starts only after the file has loaded; a failure raises the warning with the script's
  // name for it.
  if (channel->SetName(name, true)) {
    channel->Play((flags & kFlagLoop) != 0);
  } else {
    Warn(WarnSePlay, name);
  }
}

// n [, flags [, time]]
void CmdSeStop(gCore& core, Thread& thread, TCommandArgs& args) {
  const bool hasTime = args.Has(2);
  const int32_t time = args.Int(2);
  const int32_t flags = args.Int(1);
  const int32_t n = args.Int(0);
  if (!IsChannel(n, WarnSePlay)) return;
  SeFadeDwarf* fade = SeFade(core, n);
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    fade->FadeOut(&thread, flags, hasTime ? time : fade->GetDefTime());
    List(core, fade);
    return;
  }
  gMusic* sound = Sound();
  if (gSe* channel = sound != nullptr ? sound->GetSeChannel(n) : nullptr) channel->Stop();
}

// n, volume [, flags [, time]]
void CmdSeVolume(gCore& core, Thread& thread, TCommandArgs& args) {
  const bool hasTime = args.Has(3);
  const int32_t time = args.Int(3);
  const int32_t flags = args.Int(2);
  // Clamped before the branch, so fade target and direct volume share the range: 300 becomes 255
  // and -5 becomes 0.
  const int32_t volume = std::clamp(args.Int(1), 0, 255);
  const int32_t n = args.Int(0);
  if (!IsChannel(n, WarnSePlay)) return;
  SeFadeDwarf* fade = SeFade(core, n);
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    fade->FadeTo(&thread, volume, flags, hasTime ? time : fade->GetDefTime());
    List(core, fade);
    return;
  }
  gMusic* sound = Sound();
  if (gSe* channel = sound != nullptr ? sound->GetSeChannel(n) : nullptr) channel->SetVolume(volume);
}

// n, time
void CmdSeFadeTime(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t time = args.Int(1);
  const int32_t n = args.Int(0);
  if (!IsChannel(n, WarnSePlay)) return;
  // Fetched without SeFade on purpose: changing the default time must not finish a fade that is
  // running.
  if (auto* fade = dynamic_cast<SeFadeDwarf*>(core.GetSeFadeJob(n))) fade->SetDefTime(time);
}

// n
void CmdSeWait(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t n = args.Int(0);
  if (!IsChannel(n, WarnSePlay)) return;
  WaitFor(core, thread, WaitSoundEffect, n);
}

// ---- voices ---------------------------------------------------------------------------------

// name [, flags]
void CmdVoicePlay(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t flags = args.Int(1);
  const std::string name = args.String(0);
  // Index -1 selects the current speaker, whose own voice switch and volume then apply.
  PlaySpeakerVoice(core, *core.GetActor(-1), name, flags, WarnVoice);
}

void CmdVoiceWait(gCore& core, Thread& thread, TCommandArgs&) {
  WaitFor(core, thread, WaitSoundVoice, 0);
}

void CmdVoiceTimeoutOn(gCore& core, Thread&, TCommandArgs&) {
  if (TClickJobBase* click = core.GetClickJob()) click->SetVoiceTimeoutEnabled(true);
}

void CmdVoiceTimeoutOff(gCore& core, Thread&, TCommandArgs&) {
  if (TClickJobBase* click = core.GetClickJob()) click->SetVoiceTimeoutEnabled(false);
}

// ---- music ----------------------------------------------------------------------------------

// name [, flags [, time]]
void CmdBgmPlay(gCore& core, Thread& thread, TCommandArgs& args) {
  const bool hasTime = args.Has(2);
  const int32_t time = args.Int(2);
  const int32_t flags = args.Int(1);
  const std::string name = args.String(0);
  // A running fade is completed even when the piece then simply goes on, since the name test comes
  // after it.
  BgmFadeDwarf* fade = BgmFade(core);
  gMusic* sound = Sound();
  if (sound == nullptr) return;
  gBgm* bgm = sound->GetBgm();
  // The piece that plays already goes on, with or without bit 3.
  if (bgm->IsPlaying() && bgm->GetName() == name) return;
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    // A false result raises the same warning as a failed Open below; the job is listed either way.
    if (!fade->PlayFadeIn(&thread, name, flags, hasTime ? time : fade->GetDefTime())) {
      Warn(WarnBgmPlay, name);
    }
    List(core, fade);
    return;
  }
  if (bgm->Open(name)) {
    bgm->Play((flags & kFlagLoop) != 0);
  } else {
    Warn(WarnBgmPlay, name);
  }
}

// [flags [, time]]
void CmdBgmStop(gCore& core, Thread& thread, TCommandArgs& args) {
  const bool hasTime = args.Has(1);
  const int32_t time = args.Int(1);
  const int32_t flags = args.Int(0);
  BgmFadeDwarf* fade = BgmFade(core);
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    fade->FadeOut(&thread, flags, hasTime ? time : fade->GetDefTime());
    List(core, fade);
    return;
  }
  if (gMusic* sound = Sound()) sound->GetBgm()->Stop();
}

// volume [, flags [, time]]
void CmdBgmVolume(gCore& core, Thread& thread, TCommandArgs& args) {
  const bool hasTime = args.Has(2);
  const int32_t time = args.Int(2);
  const int32_t flags = args.Int(1);
  const int32_t volume = std::clamp(args.Int(0), 0, 255);
  BgmFadeDwarf* fade = BgmFade(core);
  if ((flags & kFlagFade) != 0 && fade != nullptr) {
    fade->FadeTo(&thread, volume, flags, hasTime ? time : DefTimeOf(fade));
    List(core, fade);
    return;
  }
  if (gMusic* sound = Sound()) sound->GetBgm()->SetVolume(volume);
}

// time
void CmdBgmFadeTime(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t time = args.Int(0);
  // Bypasses BgmFade so that a running music fade is not completed by a change of default.
  if (auto* fade = dynamic_cast<BgmFadeDwarf*>(core.GetSingletonJob(JobBgmFade))) {
    fade->SetDefTime(time);
  }
}

void CmdBgmWait(gCore& core, Thread& thread, TCommandArgs&) {
  WaitFor(core, thread, WaitSoundMusic, 0);
}

// ---- CD -------------------------------------------------------------------------------------

// track [, loop]
void CmdCdPlay(gCore&, Thread&, TCommandArgs& args) {
  const int32_t loop = args.Int(1);
  const int32_t track = args.Int(0);
  gMusic* sound = Sound();
  if (sound == nullptr) return;
  gCd* cd = sound->GetCd();
  // The same track goes on undisturbed, so a changed loop argument has no effect on it. Only bit 0
  // of that argument counts: 3 loops, 2 does not.
  if (cd->IsPlaying() && cd->track == track) return;
  cd->Play(track, (loop & 1) != 0);
}

void CmdCdStop(gCore&, Thread&, TCommandArgs&) {
  if (gMusic* sound = Sound()) sound->GetCd()->Stop();
}

// volume: stored only.
void CmdCdVolume(gCore&, Thread&, TCommandArgs& args) {
  const int32_t volume = std::clamp(args.Int(0), 0, 255);
  if (gMusic* sound = Sound()) sound->GetCd()->SetVolume(volume);
}

// ---- movies ---------------------------------------------------------------------------------

TMoviePlayer* Movie() {
  TSceneGraphicsBase* scene = gEngineHub != nullptr ? gEngineHub->GetGraphic() : nullptr;
  return scene != nullptr ? scene->GetMoviePlayer() : nullptr;
}

// name [, flags]: flags bit 0 leaves the thread running, bit 1 lets a click end the movie.
void CmdMoviePlay(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t flags = args.Int(1);
  const std::string name = args.String(0);
  TMoviePlayer* player = Movie();
  if (player == nullptr) return;
  // Without a locator the name itself serves as the path. An empty result is never passed to Open,
  // and the warning then shows the script's name instead of the empty path.
  const std::string path = gFileLocator != nullptr ? gFileLocator->ResolvePath(name) : name;
  if (path.empty() || !player->Open(path)) Warn(WarnMediaPlay, path.empty() ? name : path);
  // The hub needs no test here, because a non-null player can only have come through it. The movie
  // takes the music level from the settings, or full level 255 without settings.
  const int32_t level = gEngineHub->GetSettings() != nullptr
                            ? gEngineHub->GetSettings()->Status.BgmVolume
                            : 255;
  player->SetVolume(LevelToAttenuation(level));
  player->Play();
  auto* job = dynamic_cast<MediaDwarf*>(core.GetSingletonJob(JobMedia));
  // Without the job the movie still plays, but nothing here holds the thread or watches for
  // clicks.
  if (job == nullptr) return;
  // Only the job's two bits: a save of it must load again.
  job->Begin(&thread, flags & (MediaDwarf::kFlagNoHold | MediaDwarf::kFlagClickEnds));
  List(core, job);
}

void CmdMovieStop(gCore&, Thread&, TCommandArgs&) {
  if (TMoviePlayer* player = Movie()) player->Stop();
}

// x, y [, w [, h]]: the size defaults to the player's own (-1: the movie's).
void CmdMovieRect(gCore&, Thread&, TCommandArgs& args) {
  TMoviePlayer* player = Movie();
  // Read before the arguments because it supplies their defaults: with a 320 by 240 player, the
  // arguments 10, 20 give the rectangle 10, 20, 320, 240, and a third argument replaces only the
  // width.
  const TSize size = player != nullptr ? player->GetSize() : TSize{-1, -1};
  const int32_t h = args.Int(3, size.cy);
  const int32_t w = args.Int(2, size.cx);
  const int32_t y = args.Int(1);
  const int32_t x = args.Int(0);
  if (player != nullptr) player->SetRect(x, y, w, h);
}

// By ascending number.
constexpr TCommandEntry kSoundCommands[] = {
    {0x1601, 2, 4, CmdSePlay},
    {0x1602, 1, 3, CmdSeStop},
    {0x1603, 2, 4, CmdSeVolume},
    {0x1604, 2, 2, CmdSeFadeTime},
    {0x1605, 1, 1, CmdSeWait},
    {0x1620, 1, 2, CmdVoicePlay},
    {0x1621, 0, kAnyArgCount, CmdVoiceWait},
    {0x1622, 0, kAnyArgCount, CmdVoiceTimeoutOn},
    {0x1623, 0, kAnyArgCount, CmdVoiceTimeoutOff},
    {0x1681, 1, 3, CmdBgmPlay},
    {0x1682, 0, 2, CmdBgmStop},
    {0x1683, 1, 3, CmdBgmVolume},
    {0x1684, 1, 1, CmdBgmFadeTime},
    {0x1685, 0, kAnyArgCount, CmdBgmWait},
    {0x1691, 1, 2, CmdCdPlay},
    {0x1692, 0, kAnyArgCount, CmdCdStop},
    {0x1693, 1, 1, CmdCdVolume},
    {0x16a0, 1, 2, CmdMoviePlay},
    {0x16a1, 0, kAnyArgCount, CmdMovieStop},
    {0x16a2, 2, 4, CmdMovieRect},
};

// Checked at compile time: an entry out of order, such as 0x1606 placed after 0x1620, or a
// repeated number stops the build.
static_assert(IsAscendingCommandTable(kSoundCommands),
              "the sound command table is kept by ascending, distinct numbers");

}  // namespace

void PlaySpeakerVoice(gCore&, const Actor& speaker, const std::string& name, int32_t flags,
                      int32_t warning) {
  if (!speaker.Voice) return;
  gMusic* sound = Sound();
  gSe* channel = sound != nullptr ? sound->GetSeChannel(gMusic::kVoiceChannel) : nullptr;
  if (channel == nullptr) return;
  // Returns before the mark is made, so a voice that is kept playing is not recorded again.
  if ((flags & kFlagKeepSameName) != 0 && channel->IsPlaying() && channel->GetName() == name) return;
  if ((flags & kFlagNoVoiceMark) == 0) {
    // Recorded before the file is loaded, so the frame keeps the mark even when loading fails.
    if (gDocFrame* frame = CurrentFrame()) frame->CmdVoice(name);
  }
  if (channel->SetName(name, true)) {
    // Set for each voice because speakers share this channel; it replaces any volume an effect
    // command gave channel 255.
    channel->SetVolume(std::clamp(speaker.VoiceVolume, 0, 255));
    channel->Play((flags & kFlagLoop) != 0);
  } else {
    Warn(warning, name);
  }
}

// The span views a constant table of static lifetime, so callers may keep it.
std::span<const TCommandEntry> SoundCommandTable() { return kSoundCommands; }

void RegisterSoundCommands() { RegisterCommandFamily(kSoundCommands); }
