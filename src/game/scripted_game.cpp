#include "game/scripted_game.h"

#include "app/settings.h"

namespace {
// The game whose hub calls back (one game object per process).
TScriptedGame* g_hostGame = nullptr;
}  // namespace

bool TGameSoundMaster::GetMute() {
  return TSoundMaster::GetMute() || (settings_ != nullptr && settings_->Status.Mute);
}

int32_t TGameSoundMaster::GetLevel() {
  const int32_t volume = settings_ != nullptr ? settings_->Status.Volume : 255;
  return volume * TSoundMaster::GetLevel() / 255;
}

int32_t ForwardHostCallback(int32_t a, int32_t b, int32_t* c, uint32_t) {
  return g_hostGame != nullptr ? g_hostGame->HostCallback(a, b, c) : 0;
}

int32_t TScriptedGame::EngineWindowLink::MessageBox(const std::string& text,
                                                    const std::string& caption, int32_t type) {
  TWindow* window = game_->GetMainWindow();
  if (window != nullptr) return window->MessageBox(text, caption, type);
  return game_->TDeviceGame::MessageBox(text, caption, type);
}

void TScriptedGame::EngineWindowLink::SetTitle(const std::string& title) {
  StandInWindow::SetTitle(title);
  if (TWindow* window = game_->GetMainWindow()) window->SetTitle(title);
}

TScriptedGame::TScriptedGame(std::unique_ptr<gEngine> engine)
    : engine_(engine ? std::move(engine) : std::make_unique<gEngine>()) {
  soundMaster_.SetSettings(engine_->GetSettings());
}

TScriptedGame::~TScriptedGame() {
  if (g_hostGame == this) g_hostGame = nullptr;
  // The tasks end while the hub still exists (the story scene resets it as it ends); then the
  // hub goes, its subsystems still reaching the screen while they go.
  TFrameTaskManager::DeleteAllTasks();
  engine_.reset();
}

int32_t TScriptedGame::HostCallback(int32_t, int32_t, int32_t*) { return 0; }

bool TScriptedGame::Init(TWindow* mainWindow) {
  if (!Configure()) return false;
  TSettings& settings = *engine_->GetSettings();
  if (!screen_.SetSizeAndLayers(settings.ScreenSize.cx, settings.ScreenSize.cy, 256)) {
    return false;
  }
  width_ = settings.ScreenSize.cx;
  height_ = settings.ScreenSize.cy;
  if (!TDeviceGame::Init(mainWindow)) return false;
  if (!engine_->Init(&engineWindow_, &screen_, &soundMaster_, &input_)) return false;
  engineStarted_ = true;
  g_hostGame = this;
  engine_->SetHostCallback(&ForwardHostCallback, 0);
  // The pointer image comes through the image loader, which has no images yet: the system
  // pointer stays.
  ownCursor_ = false;
  if (mainWindow_ != nullptr) mainWindow_->HandleMessage(platform::kWmSetCursor, 0, 0);
  return AfterInit();
}

bool TScriptedGame::RunFrame() {
  screen_.ClearLayers();
  PollInput();
  if (!TFrameTaskManager::RunFrame()) return false;
  if (mainWindow_ != nullptr && mainWindow_->IsMinimized()) return true;
  RestoreDisplay();
  Render();
  if (display_.Present(false)) ++presents_;
  return true;
}

void TScriptedGame::Render() {
  platform::Display* surface = display_.GetDisplay();
  if (surface == nullptr || !display_.Opened) return;
  screen_.Flush();
  screen_.Upload(surface);
}

bool TScriptedGame::SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp) {
  if (!TDeviceGame::SetDisplayMode(windowed, width, height, bpp)) return false;
  // The screen is bound to the new back buffer and drawn whole.
  if (display_.GetDisplay() != nullptr) screen_.AttachSurface(display_.GetDisplay());
  screen_.Invalidate();
  return true;
}

void TScriptedGame::DeleteAllTasks() {
  TDeviceGame::DeleteAllTasks();
  if (engineStarted_) engine_->Shutdown();
  engineStarted_ = false;
}

bool TScriptedGame::LoadSettings(TSettingsStore* store) {
  if (!TDeviceGame::LoadSettings(store)) return false;
  return engine_->GetSettings()->Read(*store);
}

bool TScriptedGame::SaveSettings(TSettingsStore* store) {
  if (!TDeviceGame::SaveSettings(store)) return false;
  return engine_->GetSettings()->Write(*store);
}
