/*
 * Ties the sound channels to the settings and moves their state to and from an archive. gMusic
 * holds the effect channels, one voice channel, the music stream and the CD. Its volume and mute
 * calls write the settings first and then have the part concerned apply them, since the effective
 * getters read the settings. Saving and loading follow the same fixed order, and a load reads and
 * checks everything into temporaries before it touches a live channel.
 */
#include "sound/music.h"

#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "sound/sound_buffer.h"
#include "sound/sound_stream.h"

namespace {

// One channel's saved values.
struct SavedChannel {
  // Set by LoadSaved from the "SEID" value ahead of the section; SerializeChannel does not touch
  // it.
  int32_t id = 0;
  std::string name;
  int32_t volume = 255;
  bool loop = false;
  int32_t state = ChanStopped;
};

// Runs after each channel is loaded, so a bad volume or state throws before any channel receives
// it.
void CheckSaved(TArchive* archive, const SavedChannel& saved) {
  if (saved.volume < 0 || saved.volume > 255 ||
      (saved.state != ChanStopped && saved.state != ChanPlaying)) {
    (void)archive;
    ThrowError(ErrExchangeCode);
  }
}

// Section "gSe" or "gBgm" of one channel, in either direction.
void SerializeChannel(TArchive* archive, const char* section, SavedChannel* saved) {
  // The same calls serve saving and loading, so their order fixes the archive layout.
  TArchiveSection scope(archive, section);
  archive->SerializeString("Name", &saved->name);
  archive->SerializeIntAsInt16("Volume", &saved->volume);
  archive->SerializeFlags("Loop", &saved->loop);
  archive->SerializeIntAsInt16("State", &saved->state);
  if (archive->IsLoading()) CheckSaved(archive, *saved);
}

template <typename Channel>
SavedChannel Capture(Channel& channel) {
  // A channel that should play but whose sound has ended is stopped now.
  if (channel.GetState() == ChanPlaying && !channel.IsPlaying()) channel.Stop();
  SavedChannel saved;
  saved.name = channel.GetName();
  // The channel's own volume, without the level from the settings; otherwise a restored channel
  // would be scaled twice.
  saved.volume = channel.GetVolume(false);
  saved.loop = channel.GetLoop();
  saved.state = channel.GetState();
  return saved;
}

}  // namespace

// ---- channels -------------------------------------------------------------------------------

gSe::~gSe() = default;

void gSe::Serialize(TArchive* archive) {
  SavedChannel saved = archive->IsStoring() ? Capture(*this) : SavedChannel{};
  SerializeChannel(archive, "gSe", &saved);
  if (archive->IsLoading()) Restore(saved.name, saved.volume, saved.loop, saved.state);
}

void gSe::Restore(const std::string& name, int32_t volume, bool loop, int32_t state) {
  SetName(name, false);
  volume_ = volume;
  loop_ = loop;
  state_ = state;
  // Comes last, so that the sound starts with the restored name, volume and loop flag.
  if (state_ == ChanPlaying) Play(loop_);
}

bool TSeGroup::GetGroupMute(bool effective) {
  const bool base = TSoundGroup::GetGroupMute(effective);
  // Either the group's own mute or the one in the settings silences it; without `effective` the
  // settings stay out.
  return effective ? base || settings_->Status.GetMute(MuteType()) : base;
}

int32_t TSeGroup::GetGroupVolume(bool effective) {
  const int32_t base = TSoundGroup::GetGroupVolume(effective);
  // Multiplies before dividing, as the division drops fractions: a setting of 128 and a base of
  // 200 give 25600 / 255 = 100. A setting of 255 leaves the base unchanged.
  return effective ? settings_->Status.GetVolume(MuteType()) * base / 255 : base;
}

// GetSeChannel and Serialize cast the group's channels to gSe, so every channel made here must be
// one.
std::unique_ptr<TSeChannel> TSeGroup::CreateChannel() { return std::make_unique<gSe>(); }

bool gBgm::GetMute(bool effective) {
  const bool base = TStreamChannel::GetMute(effective);
  return effective ? base || settings_->Status.BgmMute : base;
}

// Scales as TSeGroup does, but by the music level. Capture asks with false and gets the unscaled
// value.
int32_t gBgm::GetVolume(bool effective) {
  const int32_t base = TStreamChannel::GetVolume(effective);
  return effective ? settings_->Status.BgmVolume * base / 255 : base;
}

void gBgm::Serialize(TArchive* archive) {
  SavedChannel saved = archive->IsStoring() ? Capture(*this) : SavedChannel{};
  SerializeChannel(archive, "gBgm", &saved);
  if (archive->IsLoading()) Restore(saved.name, saved.volume, saved.loop, saved.state);
}

void gBgm::Restore(const std::string& name, int32_t volume, bool loop, int32_t state) {
  // Ends the old stream before its name is replaced. A channel saved as stopped stays closed.
  Close();
  name_ = name;
  volume_ = volume;
  loop_ = loop;
  state_ = state;
  if (state_ == ChanPlaying) Play(loop_);
}

// ---- CD -------------------------------------------------------------------------------------

gCd& gCd::operator=(const gCd& other) {
  // player is not copied: gMusic resets or replaces cd_ by assignment, and cd_ must keep the
  // device link made in the constructor.
  track = other.track;
  volume = other.volume;
  mute = other.mute;
  loop = other.loop;
  playing = other.playing;
  return *this;
}

// The request is recorded even when mute or a missing player keeps the device silent. The result
// is true in each case and says nothing about the device.
bool gCd::Play(int32_t number, bool looping) {
  track = number;
  loop = looping;
  playing = true;
  if (!mute && player != nullptr) {
    player->SetLoop(looping);
    player->PlayTracks(number, number);
  }
  return true;
}

void gCd::Stop() {
  if (player != nullptr) player->Stop();
  // -1 stands for no track, and is the lowest value Serialize accepts.
  track = -1;
  loop = false;
  playing = false;
}

bool gCd::IsPlaying() const { return playing && player != nullptr && player->IsPlaying(); }

void gCd::Serialize(TArchive* archive) {
  TArchiveSection scope(archive, "gCd");
  // A track that has ended or never sounded is saved as stopped, so a load does not start it.
  if (archive->IsStoring() && playing && !IsPlaying()) Stop();
  // Loading goes through copies, so the members keep their values when the range check throws.
  int32_t savedTrack = track;
  int32_t savedVolume = volume;
  bool savedLoop = loop;
  bool savedPlaying = playing;
  bool savedMute = mute;
  archive->SerializeCompactInt("CDトラック", &savedTrack);
  archive->SerializeCompactInt("ボリューム", &savedVolume);
  archive->SerializeFlags("ループ, 再生中，ミュート", &savedLoop, &savedPlaying, &savedMute);
  if (archive->IsLoading()) {
    if (savedVolume < 0 || savedVolume > 255 || savedTrack < -1) ThrowError(ErrExchangeCode);
    track = savedTrack;
    volume = savedVolume;
    loop = savedLoop;
    playing = savedPlaying;
    mute = savedMute;
    // Runs after mute is restored, so a muted CD records the track without starting the device.
    if (playing) Play(track, loop);
  }
}

// ---- gMusic ---------------------------------------------------------------------------------

gMusic::gMusic(TSettings* settings)
    : settings_(settings), effects_(settings), voice_(settings), bgm_(settings) {
  cd_.player = &cdPlayer_;
}

gMusic::~gMusic() { Release(); }

bool gMusic::Init(TSoundMaster* master, TWindow* window) {
  master_ = master;
  // The channels are created up front, before ResetAll and the volume calls go over them.
  for (int32_t id = 0; id < kEffectChannels; ++id) effects_.CreateAt(id);
  voice_.CreateAt(0);
  cd_ = gCd();
  // The CD drive of the settings; without one every play request stays silent. Error boxes off.
  cdPlayer_.Attach(window, false);
  cdPlayer_.Open(settings_->Status.CdDrive);
  ResetAll();
  if (master_ != nullptr) master_->SetLevel(settings_->Status.Volume);
  effects_.ApplyVolume();
  bgm_.ApplyVolume();
  voice_.ApplyVolume();
  return true;
}

void gMusic::Release() {
  effects_.Clear();
  voice_.Clear();
  bgm_.Close();
  // Stopped while the device is still open; Detach then closes it and removes the window hook.
  cd_.Stop();
  cdPlayer_.Detach();
}

void gMusic::ResetAll() {
  effects_.ForEachInRange(0, kEffectChannels, [](int32_t, TSeChannel* c) {
    if (c != nullptr) c->Reset();
  });
  if (TSeChannel* c = voice_.Find(0)) c->Reset();
  bgm_.Reset();
  // The assignment below also overwrites mute, so it is carried across: a reset ends the playback
  // but keeps the CD muted.
  const bool mute = cd_.mute;
  cd_.Stop();
  cd_ = gCd();
  cd_.mute = mute;
}

gSe* gMusic::GetSeChannel(int32_t id) {
  // Callers address the voice by a channel number like the effects, but it is channel 0 of a group
  // of its own.
  if (id == kVoiceChannel) return static_cast<gSe*>(voice_.Find(0));
  if (id < 0 || id >= kEffectChannels) return nullptr;
  return static_cast<gSe*>(effects_.Find(id));
}

void gMusic::Serialize(TArchive* archive) {
  TArchiveSection scope(archive, "gMusic");
  if (archive->IsStoring()) {
    effects_.ForEachInRange(0, kEffectChannels, [&](int32_t id, TSeChannel* channel) {
      auto* c = static_cast<gSe*>(channel);
      if (c == nullptr) return;
      // A channel without a name or loop and at full volume is left out of the archive.
      if (c->GetName().empty() && !c->GetLoop() && c->GetVolume(false) == 255) return;
      int32_t seid = id;
      archive->SerializeIntAsInt16("SEID", &seid);
      c->Serialize(archive);
    });
    // The negative id ends the list; LoadSaved reads entries until it meets one.
    int32_t end = -1;
    archive->SerializeIntAsInt16("SEID", &end);
    if (gSe* v = GetSeChannel(kVoiceChannel)) v->Serialize(archive);
    bgm_.Serialize(archive);
    cd_.Serialize(archive);
    return;
  }

  LoadSaved(archive, true);
}

// A trial read: it walks the whole section and throws on bad values, but restores no channel.
void gMusic::CheckSaved(TArchive* archive) {
  TArchiveSection scope(archive, "gMusic");
  LoadSaved(archive, false);
}

void gMusic::LoadSaved(TArchive* archive, bool takeOver) {
  // Loading: everything is read and checked first, then put in place.
  std::vector<SavedChannel> effects;
  while (true) {
    int32_t seid = 0;
    archive->SerializeIntAsInt16("SEID", &seid);
    if (seid < 0) break;
    // The count limit stops a list that lacks its end mark from growing without bound. An id that
    // passes but has no channel is read and later skipped, as GetSeChannel returns null for it.
    if (seid > kVoiceChannel || effects.size() > 4096) ThrowError(ErrExchangeCode);
    SavedChannel saved;
    saved.id = seid;
    SerializeChannel(archive, "gSe", &saved);
    effects.push_back(std::move(saved));
  }
  SavedChannel voiceSaved;
  SerializeChannel(archive, "gSe", &voiceSaved);
  SavedChannel bgmSaved;
  SerializeChannel(archive, "gBgm", &bgmSaved);
  gCd cd;
  cd.Serialize(archive);
  // Only local values have been filled so far, so a throw above comes before any channel is
  // restored.
  if (!takeOver) return;

  for (const SavedChannel& saved : effects) {
    if (gSe* c = GetSeChannel(saved.id)) c->Restore(saved.name, saved.volume, saved.loop, saved.state);
  }
  if (gSe* v = GetSeChannel(kVoiceChannel)) {
    v->Restore(voiceSaved.name, voiceSaved.volume, voiceSaved.loop, voiceSaved.state);
  }
  bgm_.Restore(bgmSaved.name, bgmSaved.volume, bgmSaved.loop, bgmSaved.state);
  cd_ = cd;
  // The assignment kept cd_.player, so this call reaches the real device, unless the loaded state
  // is muted.
  if (cd_.playing) cd_.Play(cd_.track, cd_.loop);
}

bool gMusic::IsMuted(int32_t type) const { return settings_->Status.GetMute(type); }
int32_t gMusic::GetVolume(int32_t type) const { return settings_->Status.GetVolume(type); }

// The settings must change first, because ApplyVolume works from them. The master level is read
// back from the settings instead of using the argument.
void gMusic::SetVolume(int32_t type, int32_t level) {
  settings_->Status.SetVolume(type, level);
  switch (type) {
    case SndMaster:
      if (master_ != nullptr) master_->SetLevel(settings_->Status.Volume);
      break;
    case SndSe: effects_.ApplyVolume(); break;
    case SndBgm: bgm_.ApplyVolume(); break;
    case SndVoice: voice_.ApplyVolume(); break;
    default: break;
  }
}

// Same order as SetVolume: the setting is stored, then applied. A type without a case here is only
// stored.
void gMusic::SetMute(int32_t type, bool mute) {
  settings_->Status.SetMute(type, mute);
  switch (type) {
    case SndMaster:
      if (master_ != nullptr) master_->SetMute(mute);
      break;
    case SndSe: effects_.ApplyMute(); break;
    case SndBgm: bgm_.ApplyMute(); break;
    case SndVoice: voice_.ApplyMute(); break;
    default: break;
  }
}

bool gMusic::IsChannelPlaying(int32_t channel) {
  gSe* c = GetSeChannel(channel);
  // A number without a channel counts as not playing.
  return c != nullptr && c->IsPlaying();
}
bool gMusic::IsVoicePlaying() { return IsChannelPlaying(kVoiceChannel); }
bool gMusic::IsBgmPlaying() { return bgm_.IsPlaying(); }

std::string gMusic::GetChannelSoundName(int32_t channel) {
  gSe* c = GetSeChannel(channel);
  return c != nullptr ? c->GetName() : std::string();
}
std::string gMusic::GetVoiceSoundName() { return GetChannelSoundName(kVoiceChannel); }
std::string gMusic::GetBgmSoundName() { return bgm_.GetName(); }
