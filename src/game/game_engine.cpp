/*
 * Makes the hub build the game's own frame and core classes. InitDefaults changes nothing while
 * there is no core, so it has to follow the core's creation.
 */
#include "game/game_engine.h"

#include "engine/actor.h"
#include "game/game_core.h"
#include "game/game_doc_frame.h"

std::unique_ptr<TDocFrameBase> TGameEngine::CreateDocFrame(int32_t index) {
  return std::make_unique<TGameDocFrame>(index);
}

std::unique_ptr<gCore> TGameEngine::CreateCore() { return std::make_unique<TGameCore>(); }

void TGameEngine::InitDefaults() {
  gCore* core = GetCore();
  if (core == nullptr) return;
  for (int32_t i = 0; i < kDefaultVoiceSpeakers; ++i) {
    if (Actor* actor = core->GetActor(i)) actor->VoiceVolume = kDefaultVoiceVolume;
  }
}
