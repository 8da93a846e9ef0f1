// Sound sources, channels, groups and the master controller: named channels that load, play,
// stop, mute and set the volume of one sound each, groups of effect channels keyed by number,
// and the master that every source registers with. Mute flags and levels 0..255 combine along
// the chain (channel, group or category, settings, master) into one effective level, which
// becomes an attenuation through VolumeAttenuationTable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sound/sound_buffer.h"
#include "sound/sound_stream.h"

enum SoundType : int32_t {
  SndMaster = 0,
  SndSe = 1,
  SndBgm = 2,
  SndCd = 3,
  SndVoice = 4,
};

enum ChannelState : int32_t { ChanStopped = 1, ChanPlaying = 2 };

// Level 0..255 to hundredths of a dB: entry 0 = -10000, entry i = floor(3000 * log10(i / 255)).
extern const std::array<int32_t, 256> VolumeAttenuationTable;
// The table entry of a level, the level clamped to 0..255 first.
int32_t LevelToAttenuation(int32_t level);

// The sound for a channel: the name resolved by the file locator and built by the sound
// factory in use (8 voices). Null when it cannot be made.
std::unique_ptr<TSoundBuffer> CreateSoundByName(const std::string& name, int32_t voices);
// The factory CreateSoundByName uses (a process-wide one that prefers Ogg, when none is set).
void SetSoundFactory(TSoundFactoryBase* factory);

class TSoundSource {
 public:
  TSoundSource();
  virtual ~TSoundSource();
  TSoundSource(const TSoundSource&) = delete;
  TSoundSource& operator=(const TSoundSource&) = delete;

  virtual bool GetMute(bool effective) = 0;
  virtual int32_t GetVolume(bool effective) = 0;
  virtual bool IsPlaying() = 0;
  virtual void SetMute(bool mute) = 0;
  virtual void SetVolume(int32_t level) = 0;
  virtual int32_t GetAttenuation(bool effective) {
    return LevelToAttenuation(GetVolume(effective));
  }
};

class TSoundMaster {
 public:
  // Becomes gSoundMaster.
  TSoundMaster();
  virtual ~TSoundMaster();
  TSoundMaster(const TSoundMaster&) = delete;
  TSoundMaster& operator=(const TSoundMaster&) = delete;

  virtual bool GetMute();
  virtual int32_t GetLevel();
  // Nothing when unchanged; else stored and re-applied to every registered source.
  virtual void SetMute(bool mute);
  virtual void SetLevel(int32_t level);
  virtual void Register(TSoundSource* source);
  virtual void Unregister(TSoundSource* source);

 protected:
  std::set<TSoundSource*> sources_;
  bool mute_ = false;
  int32_t level_ = 255;
};

extern TSoundMaster* gSoundMaster;

class TSoundGroup;

class TSeChannel : public TSoundSource {
 public:
  TSeChannel() = default;
  ~TSeChannel() override;

  bool GetMute(bool effective) override;
  int32_t GetVolume(bool effective) override;
  bool IsPlaying() override;
  void SetMute(bool mute) override;
  void SetVolume(int32_t level) override;

  TSoundBuffer* GetSound() const { return sound_.get(); }
  virtual int32_t GetPan();
  virtual int32_t GetFrequency();
  const std::string& GetName() const { return name_; }
  bool GetLoop() const { return loop_; }
  int32_t GetState() const { return state_; }
  virtual void SetPan(int32_t pan);
  virtual void SetFrequency(int32_t hz);
  virtual bool SetName(const std::string& name, bool load);
  virtual void Unload();
  virtual void Reset();
  virtual bool Play(bool loop);
  virtual void Stop();
  virtual bool Load();

  void SetGroup(TSoundGroup* group) { group_ = group; }
  TSoundGroup* GetGroup() const { return group_; }

 protected:
  TSoundGroup* group_ = nullptr;
  std::unique_ptr<TSoundBuffer> sound_;
  bool mute_ = false;
  int32_t volume_ = 255;
  std::string name_;
  int32_t voiceCount_ = 16;
  bool loop_ = false;
  int32_t state_ = ChanStopped;
};

class TStreamChannel : public TSoundSource {
 public:
  TStreamChannel() = default;
  ~TStreamChannel() override;

  bool GetMute(bool effective) override;
  int32_t GetVolume(bool effective) override;
  bool IsPlaying() override;
  void SetMute(bool mute) override;
  void SetVolume(int32_t level) override;

  TSoundStream* GetStream() const { return stream_.get(); }
  virtual int32_t GetPan();
  virtual int32_t GetFrequency();
  const std::string& GetName() const { return name_; }
  bool GetLoop() const { return loop_; }
  int32_t GetState() const { return state_; }
  virtual void SetPan(int32_t pan);
  virtual void SetFrequency(int32_t hz);
  virtual bool GetCategoryMute(bool effective);
  virtual int32_t GetCategoryVolume(bool effective);
  virtual void SetCategoryMute(bool mute);
  virtual void SetCategoryVolume(int32_t level);
  virtual void SetParent(TStreamChannel* parent);
  virtual bool Open(const std::string& name);
  virtual void Close();
  virtual void Reset();
  virtual bool Play(bool loop);
  virtual void Stop();
  virtual void ApplyMute();
  virtual void ApplyVolume();
  virtual void AddChild(TStreamChannel* child) { children_.insert(child); }
  virtual void RemoveChild(TStreamChannel* child) { children_.erase(child); }

  bool PrefersOgg() const { return preferOgg_; }

 protected:
  std::unique_ptr<TSoundStream> stream_;
  bool mute_ = false;
  int32_t volume_ = 255;
  std::string name_;
  bool loop_ = false;
  bool preferOgg_ = true;
  int32_t state_ = ChanStopped;
  bool categoryMute_ = false;
  int32_t categoryVolume_ = 255;
  TStreamChannel* parent_ = nullptr;
  std::set<TStreamChannel*> children_;
};

class TSoundGroup {
 public:
  TSoundGroup() = default;
  virtual ~TSoundGroup();
  TSoundGroup(const TSoundGroup&) = delete;
  TSoundGroup& operator=(const TSoundGroup&) = delete;

  virtual bool GetMute(int32_t id, bool effective);
  virtual bool GetGroupMute(bool effective);
  virtual int32_t GetVolume(int32_t id, bool effective);
  virtual int32_t GetGroupVolume(bool effective);
  virtual void SetMute(int32_t id, bool mute);
  virtual void SetGroupMute(bool mute);
  virtual void SetVolume(int32_t id, int32_t level);
  virtual void SetGroupVolume(int32_t level);
  virtual TSeChannel* FindByName(const std::string& name);
  virtual TSeChannel* Find(int32_t id);
  virtual void SetParent(TSoundGroup* parent);
  virtual bool IsAnyPlaying();
  virtual int32_t Add(const std::string& name, bool load);
  virtual int32_t CreateAt(int32_t id);
  virtual int32_t SetAt(int32_t id, const std::string& name, bool load);
  virtual void Unload(int32_t id);
  virtual bool PlayPanned(int32_t id, int32_t pan, bool loop);
  virtual bool Play(int32_t id, bool loop);
  virtual void StopAll();
  virtual void Stop(int32_t id);
  virtual void Clear();
  virtual void Remove(int32_t id);
  virtual void ApplyMute();
  virtual void ApplyVolume();
  virtual std::unique_ptr<TSeChannel> CreateChannel();
  virtual void AddChild(TSoundGroup* child) { children_.insert(child); }
  virtual void RemoveChild(TSoundGroup* child) { children_.erase(child); }

  int32_t GetNextId() const { return nextId_; }
  size_t GetCount() const { return channels_.size(); }

 protected:
  std::map<int32_t, std::unique_ptr<TSeChannel>> channels_;  // in id order
  bool groupMute_ = false;
  int32_t groupVolume_ = 255;
  int32_t nextId_ = 1000;
  TSoundGroup* parent_ = nullptr;
  std::set<TSoundGroup*> children_;
};
