/*
 * Drives a frame from input to presentation around the engine hub. RunFrame empties the screen's
 * layers, polls input and runs the tasks, which put their drawables back; Render then uploads
 * either the screen itself or a composed copy with the movie and pointer on it. Init must succeed
 * before the hub's callbacks reach the game, and teardown ends the tasks before the hub because
 * they still use it.
 */
#include "game/scripted_game.h"

#include "app/settings.h"
#include "base/error.h"
#include "graphics/movie_player.h"
#include "resources/image_filter.h"
#include "resources/resource_manager.h"
#include "resources/spd_sprite.h"
#include "resources/vxa_filter.h"
#include "scene/scene_engine.h"
#include "sound/sound_buffer.h"

namespace {
// The game whose hub calls back (one game object per process).
TScriptedGame* g_hostGame = nullptr;
}  // namespace

bool TGameSoundMaster::GetMute() {
  // Either source is enough to silence the sound.
  return TSoundMaster::GetMute() || (settings_ != nullptr && settings_->Status.Mute);
}

int32_t TGameSoundMaster::GetLevel() {
  const int32_t volume = settings_ != nullptr ? settings_->Status.Volume : 255;
  // Multiplying first keeps the precision: Volume 128 with an own level of 200 gives 25600 / 255 =
  // 100, while dividing first would give 0 for a Volume below 255. Without settings the factor is
  // 255 / 255, which leaves the own level unchanged.
  return volume * TSoundMaster::GetLevel() / 255;
}

int32_t ForwardHostCallback(int32_t a, int32_t b, int32_t* c, uint32_t) {
  return g_hostGame != nullptr ? g_hostGame->HostCallback(a, b, c) : 0;
}

TScriptedGame::TScriptedGame(std::unique_ptr<gEngine> engine)
    : engine_(engine ? std::move(engine) : std::make_unique<TSceneEngine>()) {
  soundMaster_.SetSettings(engine_->GetSettings());
  gErrorTable = kBuiltinErrorTable;
  cursor_.SetVisible(true);
  cursor_.SetBlend(255);
}

TScriptedGame::~TScriptedGame() {
  // Only the registered game clears the pointer, so destroying another object does not cut off the
  // callbacks.
  if (g_hostGame == this) g_hostGame = nullptr;
  // The tasks end while the hub still exists (the story scene resets it as it ends); then the
  // hub goes, its subsystems still reaching the screen while they go.
  TFrameTaskManager::DeleteAllTasks();
  engine_.reset();
  cursor_.SetImage(nullptr);
  imageCache_.Clear();
  // The locator belongs to the base class and outlives soundFactory_, so both the global pointer
  // and the resource manager's are cleared before the factory is destroyed.
  if (soundFactory_) {
    SetSoundFactory(nullptr);
    if (auto* resources = dynamic_cast<TResourceManager*>(locator_.get())) {
      resources->SetSoundFactory(nullptr, false);
    }
  }
}

void TScriptedGame::CreateFileLocator() {
  if (!locator_) locator_ = std::make_unique<TResourceManager>();
  TDeviceGame::CreateFileLocator();
  locator_->AddFilter(new TVxaFilter(4));
  locator_->AddFilter(new TJpegFilter());
  locator_->AddFilter(new TPngFilter());
  if (!soundFactory_) {
    soundFactory_ = std::make_unique<TSoundFactory>();
    SetSoundFactory(soundFactory_.get());
  }
  // Sounds by name are made by the resource manager through the game's factory.
  if (auto* resources = dynamic_cast<TResourceManager*>(locator_.get())) {
    resources->SetSoundFactory(soundFactory_.get(), false);
  }
}

int32_t TScriptedGame::HostCallback(int32_t, int32_t, int32_t*) { return 0; }

bool TScriptedGame::Init(TWindow* mainWindow) {
  // Configure runs first because it may set the ScreenSize that is read just below.
  if (!Configure()) return false;
  TSettings& settings = *engine_->GetSettings();
  if (!screen_.SetSizeAndLayers(settings.ScreenSize.cx, settings.ScreenSize.cy, 256)) {
    return false;
  }
  width_ = settings.ScreenSize.cx;
  height_ = settings.ScreenSize.cy;
  if (!TDeviceGame::Init(mainWindow)) return false;
  if (!engine_->Init(mainWindow, &screen_, &soundMaster_, &input_)) return false;
  // Set only once the hub has started, so that DeleteAllTasks does not shut down a hub whose Init
  // failed or was not reached.
  engineStarted_ = true;
  g_hostGame = this;
  engine_->SetHostCallback(&ForwardHostCallback, 0);
  // The game's own pointer, when its picture loads; else the system's stays.
  cursorOffset_ = settings.MouseOffset;
  cursor_.SetImage(imageCache_.LoadByText(settings.MouseCursor));
  ownCursor_ = cursor_.GetImage() != nullptr;
  // Sent after ownCursor_ is set, since HasOwnCursor answers from it.
  if (mainWindow_ != nullptr) mainWindow_->HandleMessage(platform::kWmSetCursor, 0, 0);
  return AfterInit();
}

bool TScriptedGame::RunFrame() {
  // A drawable stays visible only while a task adds it again each frame, as TStoryScene::Update
  // does with the engine; one that is not added back drops off the screen.
  screen_.ClearLayers();
  PollInput();
  if (!TFrameTaskManager::RunFrame()) return false;
  // A minimized window skips only the drawing: input and tasks have already run for this frame.
  if (mainWindow_ != nullptr && mainWindow_->IsMinimized()) return true;
  RestoreDisplay();
  Render();
  if (display_.Present(false)) ++presents_;
  return true;
}

void TScriptedGame::Render() {
  // Every WSD sprite steps once, before the screen is composed.
  TSpdSprite::StepAll();
  platform::Display* surface = display_.GetDisplay();
  if (surface == nullptr || !display_.Opened) return;
  TSceneGraphicsBase* scene = engine_->GetGraphic();
  TMoviePlayer* movie = scene != nullptr ? scene->GetMoviePlayer() : nullptr;
  const bool playing = movie != nullptr && movie->IsOpen();
  const TArgbImage& shown = screen_;
  const TRect whole{0, 0, shown.Width, shown.Height};
  if (playing && movie->GetRect() == whole) {
    // The movie covers the screen: the screen is neither redrawn nor uploaded.
    DrawOverlays(composed_, true);
    composed_.Upload(surface);
    return;
  }
  screen_.Flush();
  // With nothing to lay over it, the screen goes straight to the back buffer, without the copy
  // into composed_.
  if (!playing && !ownCursor_) {
    screen_.Upload(surface);
    return;
  }
  FitComposed();
  // The whole screen is copied every time, which wipes the previous frame's movie picture and
  // pointer from composed_.
  composed_.Copy(0, 0, shown);
  DrawOverlays(composed_, playing);
  composed_.Upload(surface);
}

void TScriptedGame::FitComposed() {
  const TArgbImage& shown = screen_;
  // The pixels are reallocated only when the screen size has changed or there are none yet.
  if (composed_.HasPixels() && composed_.Width == shown.Width && composed_.Height == shown.Height) {
    return;
  }
  composed_.FreePixels();
  composed_.CreateBlack({shown.Width, shown.Height});
}

void TScriptedGame::DrawOverlays(TSurfaceImage& frame, bool movie) {
  // Needed here as well, because the path for a movie covering the screen does not call
  // FitComposed itself.
  FitComposed();
  if (movie) {
    TSceneGraphicsBase* scene = engine_->GetGraphic();
    if (scene != nullptr) scene->GetMoviePlayer()->DrawFrame(&frame, TPoint{0, 0});
  }
  if (ownCursor_) {
    const TPoint at = input_.GetCursorPos();
    // The offset is the picture's hot spot: with the mouse at (100, 80) and an offset of (4, 2),
    // the picture is drawn from (96, 78).
    cursor_.SetPos(at.x - cursorOffset_.x, at.y - cursorOffset_.y);
    cursor_.Draw(frame);
  }
}

bool TScriptedGame::SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp) {
  if (!TDeviceGame::SetDisplayMode(windowed, width, height, bpp)) return false;
  // The screen is bound to the new back buffer and drawn whole.
  if (display_.GetDisplay() != nullptr) {
    screen_.AttachSurface(display_.GetDisplay());
    composed_.AttachSurface(display_.GetDisplay());
  }
  screen_.Invalidate();
  return true;
}

void TScriptedGame::DeleteAllTasks() {
  TDeviceGame::DeleteAllTasks();
  // The tasks are gone by now, so a story scene can still reset the running hub as it ends.
  // Clearing the flag afterwards keeps a second call from shutting the hub down again.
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
