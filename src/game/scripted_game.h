// The scripted level of the game object: the engine hub, the screen, the master volume, and the
// composition of each frame (the screen's dirty parts redrawn, uploaded to the display's back
// buffer and presented).
#pragma once

#include <memory>

#include "engine/engine.h"
#include "game/game_base.h"
#include "graphics/screen.h"
#include "sound/sound_channel.h"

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
  // engine null: a plain hub.
  explicit TScriptedGame(std::unique_ptr<gEngine> engine);
  ~TScriptedGame() override;

  // The game's values into the settings; true here.
  virtual bool Configure() { return true; }
  virtual bool AfterInit() { return true; }
  // The hub's host callback; 0 here.
  virtual int32_t HostCallback(int32_t a, int32_t b, int32_t* c);

  bool Init(TWindow* mainWindow) override;
  bool RunFrame() override;
  void DeleteAllTasks() override;
  bool LoadSettings(TSettingsStore* store) override;
  bool SaveSettings(TSettingsStore* store) override;
  void Render() override;
  bool SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp) override;
  bool HasOwnCursor() const override { return ownCursor_; }

  gEngine* GetEngine() const { return engine_.get(); }
  TScreen& GetScreen() { return screen_; }
  TGameSoundMaster& GetSoundMaster() { return soundMaster_; }
  // Frames presented since the start.
  int32_t GetPresentCount() const { return presents_; }

 protected:
  // What the hub knows of the main window.
  class EngineWindowLink : public StandInWindow {
   public:
    explicit EngineWindowLink(TScriptedGame* game) : game_(game) {}
    int32_t MessageBox(const std::string& text, const std::string& caption,
                       int32_t type) override;
    void SetTitle(const std::string& title) override;
    bool IsFullScreen() const override { return game_->IsFullScreen(); }

   private:
    TScriptedGame* game_;
  };

  std::unique_ptr<gEngine> engine_;
  TScreen screen_;
  TGameSoundMaster soundMaster_;
  EngineWindowLink engineWindow_{this};
  bool ownCursor_ = false;
  bool engineStarted_ = false;
  int32_t presents_ = 0;
};

// The callback handed to the hub: passes the call to the scripted game in force.
int32_t ForwardHostCallback(int32_t a, int32_t b, int32_t* c, uint32_t data);
