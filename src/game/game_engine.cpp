#include "game/game_engine.h"

#include "engine/actor.h"
#include "engine/core.h"

void TGameEngine::InitDefaults() {
  gCore* core = GetCore();
  if (core == nullptr) return;
  for (int32_t i = 0; i < kDefaultVoiceSpeakers; ++i) {
    if (Actor* actor = core->GetActor(i)) actor->VoiceVolume = kDefaultVoiceVolume;
  }
}
