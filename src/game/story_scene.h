// The story scene: the screen task (task 0) that plays the scenario. It resets the engine,
// starts a script (optionally restoring a save slot), runs the script core once per frame and
// puts the engine's scene into screen layer 1; the function keys and the cancel button open the
// system menu; when the script ends it fades to white and ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/task.h"

class TStoryScene : public TTask {
 public:
  // Steps.
  static constexpr int32_t kStepStart = 0;
  static constexpr int32_t kStepRedraw = 10;
  static constexpr int32_t kStepRun = 11;
  static constexpr int32_t kStepOpenMenu = 20;
  static constexpr int32_t kStepInMenu = 21;
  static constexpr int32_t kStepEnd = 30;
  static constexpr int32_t kStepEndFade = 31;
  // The screen layer of the scene and the fader's layer.
  static constexpr int32_t kSceneLayer = 1;
  static constexpr int32_t kFaderLayer = 255;

  // The main script at "START".
  TStoryScene();
  static std::unique_ptr<TStoryScene> CreateForCharacter(const std::string& script,
                                                         int32_t character);
  static std::unique_ptr<TStoryScene> CreateForSave(int32_t slot);
  static std::unique_ptr<TStoryScene> CreateForLabel(const std::string& script,
                                                     const char* label);

  // The script core called the host: a = 0 (the cancel button) opens the options menu.
  int32_t OnHostCallback(int32_t a, int32_t b, int32_t* c);
  void OnEnd() override;
  void Update() override;

  int32_t GetRequestedMenu() const { return requestedMenu_; }

 private:
  // Back from the menu: the script goes on, but only when the host holds it (a load in the
  // menu starts the script afresh, with nothing to resume).
  void ResumeAfterMenu();

  std::string script_;
  std::string label_;
  int32_t slot_ = -1;
  int32_t character_ = 0;
  int32_t requestedMenu_ = 0;
};
