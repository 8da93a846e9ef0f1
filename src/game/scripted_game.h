// The scripted level of the game object: the engine hub, the screen, the master volume, and the
// composition of each frame (the screen's dirty parts redrawn, uploaded to the display's back
// buffer and presented).
#pragma once

#include <memory>

#include "engine/engine.h"
#include "game/game_base.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface_image.h"
#include "resources/image_cache.h"
#include "sound/sound_channel.h"

class TSoundFactory;

// The master volume: its own state combined with the settings' Mute and Volume.
class TGameSoundMaster : public TSoundMaster {
 public:
  explicit TGameSoundMaster(const TSettings* settings = nullptr) : settings_(settings) {}
  void SetSettings(const TSettings* settings) { settings_ = settings; }
  bool GetMute() override;
  // The settings' Volume x own level / 255.
  int32_t GetLevel() override;

 private:
  const TSettings* settings_;
};

class TScriptedGame : public TDeviceGame {
 public:
  // engine null: the scene's hub. Installs the engine's error messages.
  explicit TScriptedGame(std::unique_ptr<gEngine> engine);
  ~TScriptedGame() override;

  // The game's values into the settings; true here.
  virtual bool Configure() { return true; }
  virtual bool AfterInit() { return true; }
  // The hub's host callback; 0 here.
  virtual int32_t HostCallback(int32_t a, int32_t b, int32_t* c);

  bool Init(TWindow* mainWindow) override;
  // A resource manager as the locator, the base's picture filters, then the archive filter
  // (four archives kept open), JPEG and PNG, so that pictures are tried as PNG, JPEG, archive,
  // ARGB, BMP; and the game's sound factory.
  void CreateFileLocator() override;
  bool RunFrame() override;
  void DeleteAllTasks() override;
  bool LoadSettings(TSettingsStore* store) override;
  bool SaveSettings(TSettingsStore* store) override;
  // The screen's changes drawn and uploaded to the display's back buffer; a movie that fills
  // the screen is drawn in its place, a smaller one over it; the game's own pointer on top.
  void Render() override;
  bool SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp) override;
  bool HasOwnCursor() const override { return ownCursor_; }

  gEngine* GetEngine() const { return engine_.get(); }
  TScreen& GetScreen() { return screen_; }
  TGameSoundMaster& GetSoundMaster() { return soundMaster_; }
  TImageCache& GetImageCache() { return imageCache_; }
  TSurfaceSprite& GetCursorSprite() { return cursor_; }
  TPoint GetCursorOffset() const { return cursorOffset_; }
  // Frames presented since the start.
  int32_t GetPresentCount() const { return presents_; }

 protected:
  // The frame as presented when something is drawn over the screen: the movie, the pointer.
  void DrawOverlays(TSurfaceImage& frame, bool movie);
  // The composed frame at the screen's size.
  void FitComposed();

  std::unique_ptr<gEngine> engine_;
  TScreen screen_;
  // The screen with the movie and the pointer over it, in the back buffer's format.
  TSurfaceImage composed_;
  TImageCache imageCache_;
  TSurfaceSprite cursor_;
  TPoint cursorOffset_{};
  std::unique_ptr<TSoundFactory> soundFactory_;
  TGameSoundMaster soundMaster_;
  bool ownCursor_ = false;
  bool engineStarted_ = false;
  int32_t presents_ = 0;
};

// The callback handed to the hub: passes the call to the scripted game in force.
int32_t ForwardHostCallback(int32_t a, int32_t b, int32_t* c, uint32_t data);
