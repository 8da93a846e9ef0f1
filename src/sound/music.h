// The sound manager gMusic: the one object through which scripts, jobs and screens play effects,
// voices, background music and CD tracks. The engine hub creates it through its factory,
// initialises it with the game's master controller, resets it with the engine, saves and loads
// it with every snapshot and releases it at shutdown. Its channels follow the user's volume and
// mute settings per SoundType.
#pragma once

#include <cstdint>
#include <string>

#include "sound/cd_audio.h"
#include "sound/sound_channel.h"

class TArchive;
class TSettings;
class TWindow;

// The effect channel of the sound manager (in both groups).
class gSe : public TSeChannel {
 public:
  ~gSe() override;
  // Section "gSe": Name, Volume, Loop, State.
  void Serialize(TArchive* archive);
  // The saved values, put in place (the channel reset before).
  void Restore(const std::string& name, int32_t volume, bool loop, int32_t state);
};

// The effect channels: their group values follow "SeMute" and "SeVolume".
class TSeGroup : public TSoundGroup {
 public:
  explicit TSeGroup(TSettings* settings) : settings_(settings) {}
  bool GetGroupMute(bool effective) override;
  int32_t GetGroupVolume(bool effective) override;
  std::unique_ptr<TSeChannel> CreateChannel() override;

 protected:
  virtual int32_t MuteType() const { return SndSe; }
  TSettings* settings_;
};

// The voice channel: "VoiceMute" and "VoiceVolume".
class TVoiceGroup : public TSeGroup {
 public:
  using TSeGroup::TSeGroup;

 protected:
  int32_t MuteType() const override { return SndVoice; }
};

// The music channel: "BgmMute" and "BgmVolume".
class gBgm : public TStreamChannel {
 public:
  explicit gBgm(TSettings* settings) : settings_(settings) {}
  bool GetMute(bool effective) override;
  int32_t GetVolume(bool effective) override;
  // Section "gBgm": Name, Volume, Loop, State.
  void Serialize(TArchive* archive);
  void Restore(const std::string& name, int32_t volume, bool loop, int32_t state);

 private:
  // The loading half of Serialize (inside its section); what was read is put in place only
  // when takeOver is set.
  void LoadSaved(TArchive* archive, bool takeOver);

  TSettings* settings_;
};

// The CD fields of the sound manager, on its CD player. Without a drive the player's device
// does not open, so a track never sounds and nothing stays playing.
struct gCd {
  gCd() = default;
  gCd(const gCd&) = default;
  // The fields only: each keeps its own player.
  gCd& operator=(const gCd& other);

  int32_t track = -1;
  int32_t volume = 255;
  bool mute = false;
  bool loop = false;
  bool playing = false;
  TCdAudio* player = nullptr;  // the sound manager's, not owned; null plays nothing

  // Stores the track and loop and sets playing; unless muted the player plays the track from
  // its start to its end, again and again when looping. True.
  bool Play(int32_t number, bool looping);
  void Stop();
  // Playing, and the player still plays.
  bool IsPlaying() const;
  void SetVolume(int32_t level) { volume = level; }
  // On loading, a CD saved as playing plays again (on a gCd with a player).
  void Serialize(TArchive* archive);
};

class gMusic {
 public:
  static constexpr int32_t kEffectChannels = 255;
  static constexpr int32_t kVoiceChannel = 255;

  explicit gMusic(TSettings* settings);
  virtual ~gMusic();
  gMusic(const gMusic&) = delete;
  gMusic& operator=(const gMusic&) = delete;

  // The channels, the CD player attached to the main window (its completion notices come
  // through the window's messages; null: none arrive) and opened on the settings' drive, the
  // reset and the volumes.
  virtual bool Init(TSoundMaster* master, TWindow* window = nullptr);
  // The channels emptied; the CD stopped, closed and detached from the window.
  virtual void Release();
  virtual void ResetAll();
  // Section "gMusic". A damaged section (an id outside 0..255, a volume outside 0..255, a state
  // other than 1 and 2, a section cut short) is TError ErrExchangeCode and changes nothing.
  virtual void Serialize(TArchive* archive);
  // Reads the section as Serialize loads it, changing nothing; damage throws as the load would.
  void CheckSaved(TArchive* archive);

  // The voice channel for 255, else effect channel id; null for any other id.
  gSe* GetSeChannel(int32_t id);
  gBgm* GetBgm() { return &bgm_; }
  gCd* GetCd() { return &cd_; }
  TCdAudio* GetCdPlayer() { return &cdPlayer_; }
  TSeGroup* GetEffects() { return &effects_; }
  TVoiceGroup* GetVoices() { return &voice_; }
  TSoundMaster* GetMaster() const { return master_; }

  bool IsMuted(int32_t type) const;
  int32_t GetVolume(int32_t type) const;
  void SetVolume(int32_t type, int32_t level);
  // The mute byte of a type, re-applied as SetVolume re-applies the volume.
  void SetMute(int32_t type, bool mute);

  // For the script core's system variables.
  bool IsChannelPlaying(int32_t channel);
  bool IsVoicePlaying();
  bool IsBgmPlaying();
  std::string GetChannelSoundName(int32_t channel);
  std::string GetVoiceSoundName();
  std::string GetBgmSoundName();

 private:
  // The loading half of Serialize (inside its section); what was read is put in place only
  // when takeOver is set.
  void LoadSaved(TArchive* archive, bool takeOver);

  TSettings* settings_;
  TSoundMaster* master_ = nullptr;
  TSeGroup effects_;
  TVoiceGroup voice_;
  gBgm bgm_;
  TCdAudio cdPlayer_;
  gCd cd_;
};
