// The game object: the last level of the game-object chain and the global task manager through
// which the screens find each other. It configures the engine with the game's values, binds the
// keys, paces the frames at 16 ms, handles the hot keys, keeps the game's options of section
// "Status" of "save\game.ini" and hands out per-frame sprites from fixed pools.
//
// Also here: the game's application and main window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/window.h"
#include "game/scripted_game.h"
#include "game/sprite_pool.h"
#include "graphics/screen_fader.h"
#include "graphics/sprite.h"
#include "graphics/text_sprite.h"

class TIniFile;

// Screen task ids.
inline constexpr int32_t TaskStory = 0;
inline constexpr int32_t TaskSystemMenu = 1;
inline constexpr int32_t TaskTitle = 2;

// The frame period.
inline constexpr uint32_t kFrameMs = 16;

// Frame pacing: the next deadline for a frame starting at `now` whose deadline was `deadline`;
// *waitMs is how long to sleep first (0: none). Differences are taken signed, so the 32-bit
// clock's wrap changes nothing: a frame on time keeps the 16 ms grid, one 16 ms or more late
// restarts it (no catch-up).
uint32_t NextFrameDeadline(uint32_t now, uint32_t deadline, uint32_t* waitMs);

class TGame : public TScriptedGame {
 public:
  static constexpr size_t kSurfaceSpritePool = 2048;
  static constexpr size_t kStringSpritePool = 512;

  TGame();
  ~TGame() override;

  bool Init(TWindow* mainWindow) override;
  bool RunFrame() override;
  void DeleteAllTasks() override;
  bool LoadSettings(TSettingsStore* store) override;
  bool SaveSettings(TSettingsStore* store) override;
  void PollInput() override;
  void Render() override;
  intptr_t HandleWindowMessage(TWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
  bool Configure() override;
  bool AfterInit() override;
  int32_t HostCallback(int32_t a, int32_t b, int32_t* c) override;
  virtual bool OnSysKeyUp(uintptr_t key, intptr_t lParam);
  virtual void OnKeyUp(uintptr_t, intptr_t) {}

  // The next pooled sprite (null once the frame took them all).
  TSurfaceSprite* NextSurfaceSprite();
  TSurfaceSprite* NextSurfaceSpriteFor(TArgbImage* image);
  // The next pooled string sprite, reset (no font, blend 255) and bound to the font; null once
  // the frame took them all.
  TNumberStringSprite* NextStringSprite(TBitmapFont* font);

  TScreenFader& GetFader() { return fader_; }
  int32_t SkipCondition = 1;
  bool MsgBox = true;
  // True once "save\game.ini" was read; only then is it written back.
  bool SettingsLoaded() const { return settingsLoaded_; }
  uint32_t Deadline() const { return deadline_; }
  void SetDeadline(uint32_t deadline) { deadline_ = deadline; }

 private:
  // "save\game.ini" on section "Status"; false when it cannot be opened.
  bool OpenSettingsFile(TIniFile& ini);

  TScreenFader fader_;
  TSpritePool<TSurfaceSprite> surfacePool_{kSurfaceSpritePool};
  TSpritePool<TNumberStringSprite> stringPool_{kStringSpritePool};
  bool settingsLoaded_ = false;
  uint32_t deadline_ = 0;
  bool paced_ = false;
};

// The game in force (the task manager of the screens).
TGame* TheGame();

class TPlayerWindow : public TGameWindow {
 public:
  TPlayerWindow(TGameWindowHost* game, platform::WindowService* service = nullptr)
      : TGameWindow(game, "Vosa LUMAREN CLASS", service) {}
  // The class with the arrow pointer and the game's icon.
  bool RegisterClass() override;
  // Sets the icon.
  bool OnCreated() override;
};

class TPlayerApplication : public TGameApplication {
 public:
  explicit TPlayerApplication(std::unique_ptr<TGame> game);
  std::unique_ptr<TWindow> CreateMainWindow() override;

 private:
  TGame* player_;
};
