/*
 * Plays a story as a step machine advanced by Update. Starting leads through a redraw to the
 * running step; a menu request from the host callback or a function key suspends the script, and
 * closing the menu returns through the redraw step. A script that ends or cannot start leads to a
 * fade and the title screen. The Create functions only store what to play, and the engine is not
 * touched until Update runs.
 */
#include "game/story_scene.h"

#include "app/input.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "game/game.h"
#include "game/screen_links.h"
#include "game/system_menu.h"
#include "game/title_screen.h"

TStoryScene::TStoryScene() : TTask(0) {}

std::unique_ptr<TStoryScene> TStoryScene::CreateForCharacter(const std::string& script,
                                                             int32_t character) {
  auto scene = std::make_unique<TStoryScene>();
  scene->script_ = script;
  scene->character_ = character;
  return scene;
}

std::unique_ptr<TStoryScene> TStoryScene::CreateForSave(int32_t slot) {
  auto scene = std::make_unique<TStoryScene>();
  scene->slot_ = slot;
  return scene;
}

std::unique_ptr<TStoryScene> TStoryScene::CreateForLabel(const std::string& script,
                                                         const char* label) {
  auto scene = std::make_unique<TStoryScene>();
  scene->script_ = script;
  if (label != nullptr) scene->label_ = label;
  return scene;
}

int32_t TStoryScene::OnHostCallback(int32_t a, int32_t, int32_t*) {
  gEngine* engine = TheGame() != nullptr ? TheGame()->GetEngine() : nullptr;
  if (engine == nullptr) return 0;
  // Code 0 asks for menu page 0. The script stops at once, but the menu itself is opened by a
  // later Update; other codes only request a redraw.
  if (a == 0) {
    requestedMenu_ = 0;
    engine->SuspendScript();
    SetStep(kStepOpenMenu, 0);
  }
  if (gCore* core = engine->GetCore()) core->RequestRedraw();
  return 0;
}

void TStoryScene::OnEnd() {
  if (TheGame() != nullptr) TheGame()->GetEngine()->ResetAll();
}

void TStoryScene::ResumeAfterMenu() {
  gEngine* engine = TheGame()->GetEngine();
  gCore* core = engine->GetCore();
  // A script halted for some other reason is left halted.
  if (core != nullptr && core->IsSuspendedBy(SuspendHost)) engine->ResumeScript();
}

void TStoryScene::Update() {
  TGame* game = TheGame();
  if (game == nullptr) return;
  gEngine* engine = game->GetEngine();
  TScreen& screen = game->GetScreen();
  TScreenFader& fader = game->GetFader();
  switch (GetStep()) {
    case kStepStart:
      engine->ResetAll();
      if (!engine->RunScript(script_, label_)) {
        SetStep(kStepEnd, 0);
        break;
      }
      if (gMemory* memory = engine->GetMemory()) memory->SetIntByName("$selchar", character_);
      // The slot is loaded after the script has started and $selchar is set; a negative slot_
      // skips loading.
      if (slot_ >= 0) {
        if (gCore* core = engine->GetCore()) core->LoadSlot(slot_);
      }
      fader.FadeIn(200, kFaderLayer);
      SetStep(kStepRedraw, 0);
      break;
    case kStepRedraw:
    case kStepRun: {
      // The full redraw is requested once, and the script still runs in this same frame.
      if (GetStep() == kStepRedraw) {
        screen.Invalidate();
        SetStep(kStepRun, 0);
      }
      if (!engine->RunFrame()) {
        SetStep(kStepEnd, 0);
        break;
      }
      gCore* core = engine->GetCore();
      if (core != nullptr && core->IsSubmenuEnabled()) {
        const uint32_t released = game->GetInput().Released();
        int32_t menu = -1;
        // If several keys are released in one frame, the first in this chain wins: F1 and F12
        // together open page 3.
        if (released & BtnF1) {
          menu = 3;
        } else if (released & BtnF2) {
          menu = 2;
        } else if (released & BtnF11) {
          menu = 4;
        } else if (released & BtnF12) {
          menu = 5;
        }
        if (menu >= 0) {
          requestedMenu_ = menu;
          engine->SuspendScript();
          SetStep(kStepOpenMenu, 0);
        }
      }
      break;
    }
    case kStepOpenMenu:
    case kStepInMenu: {
      auto* menu = dynamic_cast<TSystemMenu*>(game->FindTask(TaskSystemMenu));
      if (GetStep() == kStepOpenMenu) {
        if (menu == nullptr) {
          // Without a system menu the story goes on at once.
          ResumeAfterMenu();
          SetStep(kStepRedraw, 0);
          break;
        }
        menu->OpenFrom(TSystemMenu::kFromStory, requestedMenu_);
        SetStep(kStepInMenu, 0);
      }
      // Also checked right after opening, so a menu that is still idle, or one that has since
      // disappeared, lets the story go on instead of leaving it suspended.
      if (menu == nullptr || menu->IsIdle()) {
        ResumeAfterMenu();
        SetStep(kStepRedraw, 0);
      }
      break;
    }
    case kStepEnd:
      fader.FadeOut(100, 0xFFFFFFFFu, kFaderLayer);
      SetStep(kStepEndFade, 0);
      break;
    case kStepEndFade:
      if (fader.GetState() == FaderIdle) {
        // Back to the title picture, without the logos.
        if (game->FindTask(TaskTitle) == nullptr) {
          game->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageTitle),
                        TTitleScreen::kPageTitle);
        }
        Terminate();
        return;
      }
      break;
    default: break;
  }
  // Reached in every step except after Terminate, so the story's picture stays on screen behind
  // the menu and during the closing fade.
  screen.AddChildAt(kSceneLayer, engine);
}
