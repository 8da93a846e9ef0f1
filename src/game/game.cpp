/*
 * Ties the engine, the input, the frame clock and the settings file together for one game whose
 * screens are tasks. Init runs the inherited set-up first, then binds the keys and adds the system
 * menu and title tasks. RunFrame waits for its deadline, rewinds the sprite pools and only then
 * lets the inherited frame run, so a pooled sprite lasts for one frame. PollInput turns keys into
 * setting flags and display switches. The settings methods open the ini file themselves and pass
 * it down the chain.
 */
#include "game/game.h"

#include "app/ini_file.h"
#include "app/settings.h"
#include "base/sjis.h"
#include "game/game_engine.h"
#include "game/key_bindings.h"
#include "game/story_scene.h"
#include "game/screen_links.h"
#include "game/system_menu.h"
#include "game/title_screen.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "resources/file_locator.h"

namespace {

TGame* g_game = nullptr;

constexpr const char* kSettingsFile = "save\\game.ini";

}  // namespace

TGame* TheGame() { return g_game; }

uint32_t NextFrameDeadline(uint32_t now, uint32_t deadline, uint32_t* waitMs) {
  *waitMs = 0;
  // The unsigned difference wraps, and reading it as signed keeps it right: now 0xFFFFFFF8 and
  // deadline 8 give 16 ms ahead.
  const auto ahead = static_cast<int32_t>(deadline - now);
  uint32_t base = deadline;
  if (ahead > 0) {
    *waitMs = static_cast<uint32_t>(ahead);
  } else if (static_cast<int32_t>(now - deadline) >= static_cast<int32_t>(kFrameMs)) {
    // With deadline 100, a frame at 105 keeps base 100 and returns 116; one at 120 takes base 104
    // and returns 120, so the frame after it is due at once.
    base = now - kFrameMs;
  }
  return base + kFrameMs;
}

TGame::TGame() : TScriptedGame(std::make_unique<TGameEngine>()), fader_(&screen_) {
  g_game = this;
}

TGame::~TGame() {
  // A game created later may have taken the pointer over, and then it has to stay.
  if (g_game == this) g_game = nullptr;
}

bool TGame::Configure() {
  TSettings& s = *engine_->GetSettings();
  s.Name = "script.pak\\main.q9";
  s.MemName = "script.pak\\main.q9m";
  s.SystemFolder = "image.pak";
  s.ImgDisp = "script.pak\\imgdisp.ini";
  s.Title = s.Product = s.Version = "LUMAREN Version 1.2";
  s.Copyright = "Copyright (C) Vosa. All rights reserved.";
  // Filled with 0, this pattern gives the same name as SaveCommon, so a slot numbered 0 would
  // share that file.
  s.Save = "save\\lumaren%02d.sav";
  s.SaveThumbnail = "save\\lumaren%02d.img";
  s.SaveCommon = "save\\lumaren00.sav";
  s.SeOn = "sound.pak\\curu.ogg";
  s.SeDecide = "sound.pak\\curk.ogg";
  s.ScreenSize = TSize{800, 600};
  s.RecordMax = 100;
  s.MouseCursor = "image.pak\\10_cursor.bmp;t";
  s.MouseOffset = TPoint{0, 0};
  s.Status.Volume = s.Status.BgmVolume = s.Status.SeVolume = 153;
  s.Status.TextInterval = 3334;
  s.AdvanceKeys = 0x10000012;
  s.CancelEndsAuto = true;
  return true;
}

bool TGame::Init(TWindow* mainWindow) {
  if (!TScriptedGame::Init(mainWindow)) return false;
  if (TPadDevice* pad = input_.Pad(0)) {
    BindPlayerKeys(*pad);
    if (engine_->GetSettings()->Status.Joypad) pad->SelectJoystick(1);
  }
  AddTask(TaskSystemMenu, new TSystemMenu(), 0);
  // The title screen starts with the logos; the system menu's return to the title asks for a
  // new one at its title page (unless a factory of the caller's own is installed).
  if (GetTitleScreenFactory() == nullptr) {
    SetTitleScreenFactory([]() -> TTask* { return new TTitleScreen(TTitleScreen::kPageTitle); });
  }
  AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageLogos), TTitleScreen::kPageLogos);
  return true;
}

bool TGame::AfterInit() {
  // Skipping starts switched off, whatever the flag held up to this point.
  engine_->GetSettings()->Status.SkipMessage = false;
  return true;
}

bool TGame::RunFrame() {
  uint32_t now = platform::NowMs();
  // The first frame is due at once, wherever the clock stands.
  if (!paced_) {
    deadline_ = now;
    paced_ = true;
  }
  uint32_t wait = 0;
  uint32_t next = NextFrameDeadline(now, deadline_, &wait);
  // A sleep may end early, so the clock is read again and the wait worked out afresh against the
  // same deadline_, which moves on only after the loop.
  while (wait > 0) {
    platform::SleepMs(wait);
    now = platform::NowMs();
    next = NextFrameDeadline(now, deadline_, &wait);
  }
  deadline_ = next;
  // Has to come before the inherited frame: sprites handed out from here on reuse the objects of
  // the last frame, so a pointer from an earlier frame must not be kept.
  surfacePool_.Rewind();
  stringPool_.Rewind();
  if (!TScriptedGame::RunFrame()) return false;
  fader_.Update();
  return true;
}

void TGame::PollInput() {
  TScriptedGame::PollInput();
  const uint32_t released = input_.Released();
  if (released & BtnF8) SwitchDisplayMode(!IsWindowed());
  TSettings& s = *engine_->GetSettings();
  if (released & BtnF4) {
    s.Status.AutoText = !s.Status.AutoText;
    s.Status.SkipMessage = !s.Status.SkipMessage;
  }
  // Taken afresh on each poll, so letting go clears the flag again. SkipCondition picks the flag
  // that follows the key: 0 drives HeldSkipAll, 1 drives HeldSkipRead, and another value leaves
  // both as they were.
  const bool held = (input_.Held() & (BtnSkip | BtnMouse3)) != 0;
  if (SkipCondition == 0) {
    s.HeldSkipAll = held;
  } else if (SkipCondition == 1) {
    s.HeldSkipRead = held;
  }
}

void TGame::Render() {
  fader_.InsertOverlay();
  TScriptedGame::Render();
}

intptr_t TGame::HandleWindowMessage(TWindow* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
  // The inherited handler sees the message first and its result is the one returned; the key
  // handlers below do not change it.
  const intptr_t result = TScriptedGame::HandleWindowMessage(window, message, wParam, lParam);
  if (message == platform::kWmSysKeyUp) {
    OnSysKeyUp(wParam, lParam);
  } else if (message == platform::kWmKeyUp) {
    OnKeyUp(wParam, lParam);
  }
  return result;
}

bool TGame::OnSysKeyUp(uintptr_t key, intptr_t lParam) {
  if (key != platform::kVkReturn || !platform::KeyMessageAlt(lParam)) return false;
  SwitchDisplayMode(!IsWindowed());
  return true;
}

int32_t TGame::HostCallback(int32_t a, int32_t b, int32_t* c) {
  // The cast gives null both when there is no story task and when the task under that id has
  // another type; the caller then gets 1.
  auto* story = dynamic_cast<TStoryScene*>(FindTask(TaskStory));
  if (story == nullptr) return 1;
  return story->OnHostCallback(a, b, c);
}

bool TGame::OpenSettingsFile(TIniFile& ini) {
  // TGameBase::Init creates the locator just before it loads the settings; without one there is no
  // path to resolve.
  if (!locator_) return false;
  const std::string path = locator_->ResolvePath(kSettingsFile);
  if (path.empty()) return false;
  return ini.Open(path, "Status");
}

bool TGame::LoadSettings(TSettingsStore*) {
  TIniFile ini;
  if (!OpenSettingsFile(ini)) return false;
  // The current values serve as defaults, so a key absent from the file leaves its option
  // unchanged.
  SkipCondition = ini.ReadInt("SkipCondition", SkipCondition);
  MsgBox = ini.ReadInt("MsgBox", MsgBox ? 1 : 0) != 0;
  TScriptedGame::LoadSettings(&ini);
  settingsLoaded_ = true;
  return true;
}

bool TGame::SaveSettings(TSettingsStore*) {
  // A start that never read the file writes nothing over it.
  if (!settingsLoaded_) return false;
  TIniFile ini;
  if (!OpenSettingsFile(ini)) return false;
  ini.WriteInt("SkipCondition", SkipCondition);
  ini.WriteInt("MsgBox", MsgBox ? 1 : 0);
  return TScriptedGame::SaveSettings(&ini);
}

void TGame::DeleteAllTasks() { TScriptedGame::DeleteAllTasks(); }

TSurfaceSprite* TGame::NextSurfaceSprite() {
  TSurfaceSprite* sprite = surfacePool_.Next();
  // A pooled object still carries what an earlier frame set on it, so a fresh one is copied over
  // it.
  if (sprite != nullptr) *sprite = TSurfaceSprite();
  return sprite;
}

TSurfaceSprite* TGame::NextSurfaceSpriteFor(TArgbImage* image) {
  TSurfaceSprite* sprite = NextSurfaceSprite();
  if (sprite != nullptr) sprite->SetImage(image);
  return sprite;
}

TNumberStringSprite* TGame::NextStringSprite(TBitmapFont* font) {
  TNumberStringSprite* sprite = stringPool_.Next();
  if (sprite == nullptr) return nullptr;
  sprite->Reset();
  sprite->SetFont(font);
  return sprite;
}

// ---- the application and its window ----

bool TPlayerWindow::RegisterClass() { return true; }

bool TPlayerWindow::OnCreated() {
  // The program's icon: a 32 x 32 mark drawn here (the game has no icon file of its own).
  constexpr int32_t kSize = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      // The border is 2 pixels wide and wins over the rest. The upright (x 8 to 11, y 6 to 25) and
      // the foot (x 8 to 23, y 22 to 25) overlap at the corner and form an L.
      const bool edge = x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2;
      const bool mark = x >= 8 && x < 12 && y >= 6 && y < 26;
      const bool foot = x >= 8 && x < 24 && y >= 22 && y < 26;
      pixels[static_cast<size_t>(y) * kSize + x] =
          edge ? 0xFF202040u : (mark || foot) ? 0xFFF0E070u : 0xFF3050A0u;
    }
  }
  service_->SetIcon(pixels, kSize, kSize);
  return true;
}

TPlayerApplication::TPlayerApplication(std::unique_ptr<TGame> game)
    : TGameApplication("LUMAREN Player", nullptr, "Vosa", "LUMAREN"), player_(game.get()) {
  // player_ was copied in the initialiser list, before this move empties the parameter. It does
  // not own the game and is valid only while game_ holds it.
  game_ = std::move(game);
}

std::unique_ptr<TWindow> TPlayerApplication::CreateMainWindow() {
  return std::make_unique<TPlayerWindow>(player_);
}
