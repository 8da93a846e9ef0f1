// The game's hub: the scene hub with the game's defaults (the first six speakers' voice volume).
#pragma once

#include "scene/scene_engine.h"

class TGameEngine : public TSceneEngine {
 public:
  static constexpr int32_t kDefaultVoiceVolume = 153;
  static constexpr int32_t kDefaultVoiceSpeakers = 6;

  // Speakers 0..5 (created when absent) get voice volume 153.
  void InitDefaults() override;
};
