// The scene's colour fader: the screen fader, stepped by the scene with the script clock.
#pragma once

#include "graphics/screen_fader.h"
#include "scene/graphic.h"

class TSceneScreenFader final : public TSceneFader {
 public:
  void Step(uint32_t now) override { fader_.Step(now); }
  bool IsIdle() const override { return fader_.GetState() == FaderIdle; }
  TScreenFader& GetScreenFader() { return fader_; }

 private:
  TScreenFader fader_;
};
