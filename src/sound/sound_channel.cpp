/*
 * Keeps what a caller asked of a channel apart from what its sound is doing, so that a muted
 * channel can start again later. state_ and loop_ hold the request: Play stores them before it
 * looks at the effective mute, and the setters read them to decide whether to call Play again.
 * Mute and volume are worked out on demand, from the channel up to the root group or root category
 * and on to gSoundMaster. A group owns its channels, while parent and child links are plain
 * pointers that the destructors of groups and stream channels unhook.
 */
#include "sound/sound_channel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "resources/file_locator.h"
#include "resources/resource_manager.h"
#include "sound/sound_buffer.h"
#include "sound/sound_stream.h"

// Null means there is no master; the channels then count as unmuted by it and at full master
// level.
TSoundMaster* gSoundMaster = nullptr;

namespace {

// Entry 0 is set by hand because log10(0) is minus infinity. The others round down: level 1 gives
// 3000 * log10(1 / 255) = -7219.6, stored as -7220; level 128 gives -898 and level 255 gives 0.
std::array<int32_t, 256> MakeTable() {
  std::array<int32_t, 256> table{};
  table[0] = -10000;
  for (int i = 1; i < 256; ++i) {
    table[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::floor(3000.0 * std::log10(static_cast<double>(i) / 255.0)));
  }
  return table;
}

// Borrowed, not owned: the object must stay alive for as long as it is set here.
TSoundFactoryBase* g_factory = nullptr;

TSoundFactoryBase& Factory() {
  static TSoundFactory fallback(true);
  return g_factory != nullptr ? *g_factory : fallback;
}

}  // namespace

const std::array<int32_t, 256> VolumeAttenuationTable = MakeTable();

// The clamp comes before the cast to size_t, since a negative level would turn into a huge index.
// Level 300 reads entry 255 and level -5 reads entry 0.
int32_t LevelToAttenuation(int32_t level) {
  return VolumeAttenuationTable[static_cast<size_t>(std::clamp(level, 0, 255))];
}

void SetSoundFactory(TSoundFactoryBase* factory) { g_factory = factory; }

// The caller owns the result. When the resource manager has a factory, its answer is final: a null
// from it is not retried through Factory(). The voice count goes to the manager only, as
// CreateFromFile takes just the path.
std::unique_ptr<TSoundBuffer> CreateSoundByName(const std::string& name, int32_t voices) {
  if (name.empty()) return nullptr;
  // The game's resource manager makes its sounds through the factory installed in it.
  auto* resources = dynamic_cast<TResourceManager*>(gFileLocator);
  if (resources != nullptr && resources->GetSoundFactory() != nullptr) {
    return std::unique_ptr<TSoundBuffer>(resources->CreateSound(name, voices));
  }
  // Without a locator the name itself serves as the path.
  const std::string path = gFileLocator != nullptr ? gFileLocator->ResolvePath(name) : name;
  if (path.empty()) return nullptr;
  return std::unique_ptr<TSoundBuffer>(Factory().CreateFromFile(path));
}

// ---- source and master ----------------------------------------------------------------------

TSoundSource::TSoundSource() {
  // A source made before the master exists is not registered, and a later master does not pick it
  // up. The object is still being built here, so Register may store the pointer but must not call
  // its virtual methods.
  if (gSoundMaster != nullptr) gSoundMaster->Register(this);
}

TSoundSource::~TSoundSource() {
  if (gSoundMaster != nullptr) gSoundMaster->Unregister(this);
}

TSoundMaster::TSoundMaster() { gSoundMaster = this; }

TSoundMaster::~TSoundMaster() {
  // A master made later may have taken over the global, which then stays as it is.
  if (gSoundMaster == this) gSoundMaster = nullptr;
}

bool TSoundMaster::GetMute() { return mute_; }
int32_t TSoundMaster::GetLevel() { return level_; }

void TSoundMaster::SetMute(bool mute) {
  if (mute == mute_) return;
  mute_ = mute;
  // The loop walks a copy, so a change to sources_ during the calls does not break its iterators.
  // A source still waiting for its turn must not be deleted by those calls.
  const std::vector<TSoundSource*> sources(sources_.begin(), sources_.end());
  // GetMute(false) gives back the source's own flag. Passing the effective one would write the
  // master's mute into the source, where it would outlast the master's unmute.
  for (TSoundSource* s : sources) s->SetMute(s->GetMute(false));
}

void TSoundMaster::SetLevel(int32_t level) {
  if (level == level_) return;
  level_ = level;
  const std::vector<TSoundSource*> sources(sources_.begin(), sources_.end());
  // The own level again: with own level 200 and master 128, feeding back the effective 100 would
  // lower the source for good.
  for (TSoundSource* s : sources) s->SetVolume(s->GetVolume(false));
}

void TSoundMaster::Register(TSoundSource* source) { sources_.insert(source); }
void TSoundMaster::Unregister(TSoundSource* source) { sources_.erase(source); }

// ---- TSeChannel -----------------------------------------------------------------------------

TSeChannel::~TSeChannel() {
  if (sound_ != nullptr) sound_->StopNow(-1);
  sound_.reset();
}

// The root group already asks the master, so the master is asked directly only for a channel
// outside a group.
bool TSeChannel::GetMute(bool effective) {
  if (!effective) return mute_;
  if (mute_) return true;
  if (group_ != nullptr) return group_->GetGroupMute(true);
  return gSoundMaster != nullptr && gSoundMaster->GetMute();
}

int32_t TSeChannel::GetVolume(bool effective) {
  if (!effective) return volume_;
  if (group_ != nullptr) return group_->GetGroupVolume(true) * volume_ / 255;
  if (gSoundMaster != nullptr) return gSoundMaster->GetLevel() * volume_ / 255;
  return volume_;
}

// Asks the sound and not state_, which stays ChanPlaying during a mute and after a sound has run
// out.
bool TSeChannel::IsPlaying() { return sound_ != nullptr && sound_->IsPlaying(-1); }

void TSeChannel::SetMute(bool mute) {
  if (mute == mute_) return;
  mute_ = mute;
  // The effective test matters: clearing the own flag must not start the sound while the group or
  // the master is muted. The sound is stopped directly, not through Stop(), so state_ keeps
  // ChanPlaying for the later unmute.
  if (GetMute(true)) {
    if (sound_ != nullptr) sound_->Stop(-1);
  } else if (state_ == ChanPlaying) {
    Play(loop_);
  }
}

void TSeChannel::SetVolume(int32_t level) {
  if (level == volume_) return;
  volume_ = level;
  if (sound_ != nullptr) {
    sound_->SetVolume(GetAttenuation(true), -1);
  } else if (state_ == ChanPlaying) {
    // Play loads before it looks at the mute, so a playing channel without a sound had a failed
    // load; this tries it again.
    Play(loop_);
  }
}

int32_t TSeChannel::GetPan() { return sound_ != nullptr ? sound_->GetPan(-1) : 0; }
int32_t TSeChannel::GetFrequency() { return sound_ != nullptr ? sound_->GetFrequency(-1) : 0; }
// The channel keeps no copy of the pan, so without a loaded sound the value is dropped.
void TSeChannel::SetPan(int32_t pan) {
  if (sound_ != nullptr) sound_->SetPan(pan, -1);
}
void TSeChannel::SetFrequency(int32_t hz) {
  if (sound_ != nullptr) sound_->SetFrequency(hz, -1);
}

// Unload comes first because it clears name_; for the same reason `name` must not refer to this
// channel's own name_. With load false the result is true without a check that the sound exists,
// and Play loads it later.
bool TSeChannel::SetName(const std::string& name, bool load) {
  Unload();
  name_ = name;
  return load ? Load() : true;
}

bool TSeChannel::Load() {
  sound_ = CreateSoundByName(name_, voiceCount_);
  return sound_ != nullptr;
}

// Stopping first leaves state_ at ChanStopped, so the setters do not call Play on a channel
// without a name. Mute and volume survive; Reset restores them too, but keeps the group.
void TSeChannel::Unload() {
  Stop();
  sound_.reset();
  name_.clear();
  loop_ = false;
}

void TSeChannel::Reset() {
  Unload();
  mute_ = false;
  volume_ = 255;
}

// A muted channel returns true even when its sound failed to load, because the mute is checked
// first. The volume is set on each audible start, since the group or master level may have changed
// in between.
bool TSeChannel::Play(bool loop) {
  if (sound_ == nullptr) Load();
  loop_ = loop;
  state_ = ChanPlaying;
  if (GetMute(true)) return true;
  if (sound_ == nullptr) return false;
  sound_->SetVolume(GetAttenuation(true), -1);
  sound_->Play(loop, -1);
  return true;
}

void TSeChannel::Stop() {
  if (state_ == ChanPlaying) state_ = ChanStopped;
  if (sound_ != nullptr) sound_->Stop(-1);
}

// ---- TStreamChannel -------------------------------------------------------------------------

TStreamChannel::~TStreamChannel() {
  // Children left without a parent become roots and use their own categoryMute_ and
  // categoryVolume_ from then on.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  for (TStreamChannel* child : children_) child->parent_ = nullptr;
  stream_.reset();
}

bool TStreamChannel::GetMute(bool effective) {
  if (!effective) return mute_;
  return mute_ || GetCategoryMute(true);
}

// Each step truncates: category 200 and master 128 give 25600 / 255 = 100, and an own level of 128
// then gives 12800 / 255 = 50.
int32_t TStreamChannel::GetVolume(bool effective) {
  if (!effective) return volume_;
  return GetCategoryVolume(true) * volume_ / 255;
}

bool TStreamChannel::IsPlaying() { return stream_ != nullptr && stream_->IsPlaying(-1); }

// There is no early return for an equal value: TSoundMaster hands a source its own flag back, and
// ApplyMute has to run then to take in the master's new state.
void TStreamChannel::SetMute(bool mute) {
  mute_ = mute;
  ApplyMute();
}

void TStreamChannel::SetVolume(int32_t level) {
  volume_ = level;
  ApplyVolume();
}

int32_t TStreamChannel::GetPan() { return stream_ != nullptr ? stream_->GetPan(-1) : 0; }
int32_t TStreamChannel::GetFrequency() {
  return stream_ != nullptr ? stream_->GetFrequency(-1) : 0;
}
void TStreamChannel::SetPan(int32_t pan) {
  if (stream_ != nullptr) stream_->SetPan(pan, 0);
}
void TStreamChannel::SetFrequency(int32_t hz) {
  if (stream_ != nullptr) stream_->SetFrequency(hz, 0);
}

// The question climbs to the root, so the flags stored below it are ignored. The parent chain must
// have no cycle, or the recursion would not end.
bool TStreamChannel::GetCategoryMute(bool effective) {
  if (parent_ != nullptr) return parent_->GetCategoryMute(effective);
  return categoryMute_ || (effective && gSoundMaster != nullptr && gSoundMaster->GetMute());
}

int32_t TStreamChannel::GetCategoryVolume(bool effective) {
  if (parent_ != nullptr) return parent_->GetCategoryVolume(effective);
  if (effective && gSoundMaster != nullptr) return categoryVolume_ * gSoundMaster->GetLevel() / 255;
  return categoryVolume_;
}

// The value lands in the root, where GetCategoryMute reads it, and ApplyMute spreads from there to
// all descendants.
void TStreamChannel::SetCategoryMute(bool mute) {
  if (parent_ != nullptr) {
    parent_->SetCategoryMute(mute);
    return;
  }
  categoryMute_ = mute;
  ApplyMute();
}

void TStreamChannel::SetCategoryVolume(int32_t level) {
  if (parent_ != nullptr) {
    parent_->SetCategoryVolume(level);
    return;
  }
  categoryVolume_ = level;
  ApplyVolume();
}

// The new category's mute and volume are not applied here; a later Play, setter or apply pass
// takes them in.
void TStreamChannel::SetParent(TStreamChannel* parent) {
  if (parent_ != nullptr) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent != nullptr) parent->AddChild(this);
}

void TStreamChannel::ApplyMute() {
  if (GetMute(true)) {
    if (stream_ != nullptr) stream_->Stop(0);
  } else if (state_ == ChanPlaying) {
    Play(loop_);
  }
  const std::vector<TStreamChannel*> children(children_.begin(), children_.end());
  for (TStreamChannel* child : children) child->ApplyMute();
}

void TStreamChannel::ApplyVolume() {
  if (stream_ != nullptr) {
    stream_->SetVolume(GetAttenuation(true), 0);
  } else if (state_ == ChanPlaying) {
    // A channel that was muted when Open ran has a name but no stream; Play opens it once it can
    // be heard.
    Play(loop_);
  }
  const std::vector<TStreamChannel*> children(children_.begin(), children_.end());
  for (TStreamChannel* child : children) child->ApplyVolume();
}

bool TStreamChannel::Open(const std::string& name) {
  Close();
  name_ = name;
  // While muted only the name is kept and the result is true, even if the file does not exist.
  // Play opens it after the unmute.
  if (GetMute(true)) return true;
  // The options after ";" stay with the name the stream reads.
  const size_t semi = name.find(';');
  // Only the part before the options is a file name: "a.ogg;is44100" resolves "a.ogg" and gets
  // ";is44100" back afterwards. Without a ';' substr returns the whole name.
  std::string path = name.substr(0, semi);
  if (gFileLocator != nullptr) path = gFileLocator->ResolvePath(path);
  if (path.empty()) return false;
  if (semi != std::string::npos) path += name.substr(semi);
  auto make = [](bool ogg) -> std::unique_ptr<TSoundStream> {
    if (ogg) return std::make_unique<TOggStream>();
    return std::make_unique<TAcmStream>();
  };
  // The second try uses a fresh object of the other kind. The kind that worked is remembered, so
  // further files of that kind open at the first try; when both fail the preference stays.
  std::unique_ptr<TSoundStream> stream = make(preferOgg_);
  if (!stream->LoadFile(path, 1)) {
    stream = make(!preferOgg_);
    if (!stream->LoadFile(path, 1)) return false;
    preferOgg_ = !preferOgg_;
  }
  stream_ = std::move(stream);
  return true;
}

void TStreamChannel::Close() {
  Stop();
  stream_.reset();
  name_.clear();
  loop_ = false;
}

void TStreamChannel::Reset() {
  Close();
  mute_ = false;
  volume_ = 255;
  if (parent_ != nullptr) {
    parent_->RemoveChild(this);
    parent_ = nullptr;
  }
}

bool TStreamChannel::Play(bool loop) {
  Stop();
  if (stream_ == nullptr) {
    // A copy, because Open calls Close, which would clear name_ behind Open's own reference to it.
    const std::string name = name_;
    Open(name);
  }
  // Set after Open, whose Close clears loop_ and leaves state_ stopped.
  loop_ = loop;
  state_ = ChanPlaying;
  if (GetMute(true)) return true;
  if (stream_ == nullptr) return false;
  stream_->SetVolume(GetAttenuation(true), 0);
  stream_->Play(loop, 0);
  return true;
}

void TStreamChannel::Stop() {
  if (state_ == ChanPlaying) state_ = ChanStopped;
  if (stream_ != nullptr) stream_->Stop(0);
}

// ---- TSoundGroup ----------------------------------------------------------------------------

TSoundGroup::~TSoundGroup() {
  if (parent_ != nullptr) parent_->RemoveChild(this);
  for (TSoundGroup* child : children_) child->parent_ = nullptr;
  channels_.clear();
}

// An id without a channel gets the group's value, not an error.
bool TSoundGroup::GetMute(int32_t id, bool effective) {
  TSeChannel* c = Find(id);
  return c != nullptr ? c->GetMute(effective) : GetGroupMute(effective);
}

// As with stream categories, the root decides: groupMute_ of a group with a parent is stored but
// not read until the parent is gone.
bool TSoundGroup::GetGroupMute(bool effective) {
  if (parent_ != nullptr) return parent_->GetGroupMute(effective);
  return groupMute_ || (effective && gSoundMaster != nullptr && gSoundMaster->GetMute());
}

int32_t TSoundGroup::GetVolume(int32_t id, bool effective) {
  TSeChannel* c = Find(id);
  return c != nullptr ? c->GetVolume(effective) : GetGroupVolume(effective);
}

int32_t TSoundGroup::GetGroupVolume(bool effective) {
  if (parent_ != nullptr) return parent_->GetGroupVolume(effective);
  if (effective && gSoundMaster != nullptr) return groupVolume_ * gSoundMaster->GetLevel() / 255;
  return groupVolume_;
}

void TSoundGroup::SetMute(int32_t id, bool mute) {
  if (TSeChannel* c = Find(id)) c->SetMute(mute);
}

void TSoundGroup::SetGroupMute(bool mute) {
  if (parent_ != nullptr) {
    parent_->SetGroupMute(mute);
    return;
  }
  groupMute_ = mute;
  ApplyMute();
}

void TSoundGroup::SetVolume(int32_t id, int32_t level) {
  if (TSeChannel* c = Find(id)) c->SetVolume(level);
}

void TSoundGroup::SetGroupVolume(int32_t level) {
  if (parent_ != nullptr) {
    parent_->SetGroupVolume(level);
    return;
  }
  groupVolume_ = level;
  ApplyVolume();
}

// Searches in id order, so the lowest id wins among equal names. An empty name finds a channel
// that has none yet, such as one from CreateAt.
TSeChannel* TSoundGroup::FindByName(const std::string& name) {
  for (auto& [id, channel] : channels_) {
    if (channel->GetName() == name) return channel.get();
  }
  return nullptr;
}

TSeChannel* TSoundGroup::Find(int32_t id) {
  const auto it = channels_.find(id);
  return it != channels_.end() ? it->second.get() : nullptr;
}

void TSoundGroup::SetParent(TSoundGroup* parent) {
  if (parent_ != nullptr) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent != nullptr) parent->AddChild(this);
}

bool TSoundGroup::IsAnyPlaying() {
  for (auto& [id, channel] : channels_) {
    if (channel->IsPlaying()) return true;
  }
  return false;
}

// A name that fails to load uses up no id. Ids start at nextId_ and skip those taken through
// CreateAt or SetAt: with 1000 taken, the first Add returns 1001 and nextId_ becomes 1002. Removed
// ids below nextId_ are not given out again.
int32_t TSoundGroup::Add(const std::string& name, bool load) {
  std::unique_ptr<TSeChannel> channel = CreateChannel();
  if (channel == nullptr || !channel->SetName(name, load)) return -1;
  int32_t id = nextId_;
  while (channels_.count(id) != 0) ++id;
  channel->SetGroup(this);
  channels_[id] = std::move(channel);
  nextId_ = id + 1;
  return id;
}

// A channel already at this id is destroyed, which stops its sound. The new one has no name, so it
// needs SetName before Play can load it.
int32_t TSoundGroup::CreateAt(int32_t id) {
  std::unique_ptr<TSeChannel> channel = CreateChannel();
  if (channel == nullptr) return -1;
  channel->SetGroup(this);
  channels_[id] = std::move(channel);
  return id;
}

// The new channel is prepared before the old one is replaced, so a failed load returns -1 and
// leaves the old channel in place.
int32_t TSoundGroup::SetAt(int32_t id, const std::string& name, bool load) {
  std::unique_ptr<TSeChannel> channel = CreateChannel();
  if (channel == nullptr || !channel->SetName(name, load)) return -1;
  channel->SetGroup(this);
  channels_[id] = std::move(channel);
  return id;
}

// The channel keeps its id, mute and volume but loses its name, so Play has nothing to load until
// a new name is set.
void TSoundGroup::Unload(int32_t id) {
  if (TSeChannel* c = Find(id)) c->Unload();
}

bool TSoundGroup::PlayPanned(int32_t id, int32_t pan, bool loop) {
  TSeChannel* c = Find(id);
  if (c == nullptr) return false;
  c->SetPan(pan);
  return c->Play(loop);
}

bool TSoundGroup::Play(int32_t id, bool loop) {
  TSeChannel* c = Find(id);
  return c != nullptr && c->Play(loop);
}

void TSoundGroup::StopAll() {
  for (auto& [id, channel] : channels_) channel->Stop();
}

void TSoundGroup::Stop(int32_t id) {
  if (TSeChannel* c = Find(id)) c->Stop();
}

// Child groups, the group's mute and volume and nextId_ are kept.
void TSoundGroup::Clear() {
  if (parent_ != nullptr) {
    parent_->RemoveChild(this);
    parent_ = nullptr;
  }
  channels_.clear();
}

void TSoundGroup::Remove(int32_t id) { channels_.erase(id); }

void TSoundGroup::ApplyMute() {
  for (auto& [id, channel] : channels_) channel->SetMute(channel->GetMute(false));
  const std::vector<TSoundGroup*> children(children_.begin(), children_.end());
  for (TSoundGroup* child : children) child->ApplyMute();
}

void TSoundGroup::ApplyVolume() {
  for (auto& [id, channel] : channels_) channel->SetVolume(channel->GetVolume(false));
  const std::vector<TSoundGroup*> children(children_.begin(), children_.end());
  for (TSoundGroup* child : children) child->ApplyVolume();
}

// Add, CreateAt and SetAt make their channels here, so an override can supply a derived type; a
// null result makes them return -1.
std::unique_ptr<TSeChannel> TSoundGroup::CreateChannel() { return std::make_unique<TSeChannel>(); }
