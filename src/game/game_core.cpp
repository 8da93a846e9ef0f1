/*
 * Ties one voice job to the life of the engine core. The first Init creates it, Clear only unloads
 * it, and the destructor deletes it. Lookups through the core and through its job list give the
 * same object for JobTextVoice.
 */
#include "game/game_core.h"

#include "engine/engine.h"
#include "scene/text_voice_job.h"

TGameJobList::TGameJobList(TGameCore* core) : TJobList(core), core_(core) {}

Dwarf* TGameJobList::JobByCode(int32_t code) {
  if (code == JobTextVoice) return core_ != nullptr ? core_->GetVoiceJob() : nullptr;
  return TJobList::JobByCode(code);
}

TGameCore::TGameCore() = default;

TGameCore::~TGameCore() {
  gCore::Clear();
  if (voice_) {
    voice_->Unload();
    // The job list is the base's member and outlives voice_, so the job leaves it before being
    // deleted.
    if (jobList_) jobList_->Unlink(voice_.get());
    voice_.reset();
  }
}

bool TGameCore::Init() {
  if (!jobList_) jobList_ = std::make_unique<TGameJobList>(this);
  if (!voice_) voice_ = std::make_unique<TextVoiceDwarf>();
  voice_->LoadImages();
  // A repeated Init does not list the job twice.
  if (!jobList_->Contains(voice_.get())) AddJob(voice_.get());
  return gCore::Init();
}

void TGameCore::Clear() {
  gCore::Clear();
  if (voice_) voice_->Unload();
}

void TGameCore::Reset() {
  gCore::Reset();
  if (voice_) voice_->Reset();
}

void TGameCore::SerializeSlot(TArchive* archive) {
  gCore::SerializeSlot(archive);
  if (voice_) voice_->Serialize(archive);
}

Dwarf* TGameCore::GetSingletonJob(int32_t code) {
  if (code == JobTextVoice) return voice_.get();
  return gCore::GetSingletonJob(code);
}

TGameCore* GameCore() {
  return gEngineHub != nullptr ? dynamic_cast<TGameCore*>(gEngineHub->GetCore()) : nullptr;
}
