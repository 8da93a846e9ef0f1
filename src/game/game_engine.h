// The game's hub: the scene hub whose message frames and script core are the game's own (they
// keep the voice replay buttons), with the game's defaults (the first six speakers' voice
// volume).
#pragma once

#include "scene/scene_engine.h"

class TGameEngine : public TSceneEngine {
 public:
  static constexpr int32_t kDefaultVoiceVolume = 153;
  static constexpr int32_t kDefaultVoiceSpeakers = 6;

  // A TGameDocFrame for the index.
  std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override;
  // A TGameCore, without its voice job until its Init.
  std::unique_ptr<gCore> CreateCore() override;
  // Speakers 0..5 (created when absent) get voice volume 153.
  void InitDefaults() override;
};
