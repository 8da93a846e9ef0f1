/*
 * Brings up and shuts down what a game runs on: file lookup, window, display, input and sound.
 * TDeviceGame::Init first runs TGameBase::Init, whose virtual LoadSettings call can set the window
 * mode and position, and then opens the display with them. Hooks on the main window carry its
 * messages back to the game and to the input object. The saved position is shared by the settings,
 * the mode switch and the move handler. DeleteAllTasks releases the devices and unhooks the window
 * before it saves the settings.
 */
#include "game/game_base.h"

#include <cstdio>

#include "app/ini_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "sound/sound_device.h"

// ---- TGameBase ----

TGameBase::TGameBase() = default;
TGameBase::~TGameBase() = default;

uint32_t TGameBase::GetTime() { return platform::NowMs(); }

bool TGameBase::Init(TWindow* mainWindow) {
  if (!Start()) return false;
  mainWindow_ = mainWindow;
  CreateFileLocator();
  // Comes after the locator, which an override may need to find its file, and before the window is
  // sized. The result is dropped, so absent settings do not stop the start.
  LoadSettings(nullptr);
  if (mainWindow_ != nullptr) {
    mainWindow_->DisableIme();
    mainWindow_->SetSize(width_, height_);
  }
  return true;
}

void TGameBase::CreateFileLocator() {
  if (!locator_) locator_ = std::make_unique<TFileLocator>();
  if (gApplication != nullptr && !gApplication->GetExeDir().empty()) {
    locator_->SetRoot(gApplication->GetExeDir());
  } else {
    locator_->ResetRoot();
  }
  locator_->AddFilter(new TBmpFilter());
  locator_->AddFilter(new TArgbFilter());
}

bool TGameBase::LoadSettings(TSettingsStore*) { return true; }
bool TGameBase::SaveSettings(TSettingsStore*) { return true; }

void TGameBase::DeleteAllTasks() {
  // Undoes the DisableIme call made in Init.
  if (mainWindow_ != nullptr) mainWindow_->EnableIme();
  TFrameTaskManager::DeleteAllTasks();
}

// ---- TDeviceGame ----

intptr_t ForwardWindowMessage(TWindow* window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, void* data) {
  // The hook data is an untyped pointer, so it must have been registered as a TDeviceGame pointer,
  // as Init does with its own this.
  return static_cast<TDeviceGame*>(data)->HandleWindowMessage(window, message, wParam, lParam);
}

namespace {
intptr_t ForwardToInput(TWindow*, uint32_t message, uintptr_t wParam, intptr_t lParam,
                        void* data) {
  return ForwardInputMessage(data, message, wParam, lParam);
}
}  // namespace

intptr_t TDeviceGame::DisplayWindowLink::SendMessage(uint32_t message, uintptr_t wParam,
                                                     intptr_t lParam) {
  TWindow* window = game_->GetMainWindow();
  return window != nullptr ? window->HandleMessage(message, wParam, lParam) : 0;
}

TDeviceGame::TDeviceGame() { bitsPerPixel_ = 32; }

TDeviceGame::~TDeviceGame() = default;

bool TDeviceGame::Init(TWindow* mainWindow) {
  if (!TGameBase::Init(mainWindow)) return false;
  if (mainWindow_ != nullptr) {
    // Hooked before the display opens, so messages raised by the mode change already reach the
    // game. DeleteAllTasks must pass the same function and data pairs to remove them.
    mainWindow_->AddHook(&ForwardWindowMessage, this);
    mainWindow_->AddHook(&ForwardToInput, &input_);
    hooked_ = true;
  }
  input_.Init(padCount_);
  if (!SetDisplayMode(IsWindowed(), width_, height_, bitsPerPixel_)) return false;
  // Only when there is none yet; a device that does not open leaves the game silent.
  CreateSoundDevice(mainWindow_, nullptr, static_cast<uint32_t>(sampleRate_),
                    static_cast<uint32_t>(sampleBits_), stereo_);
  return true;
}

void TDeviceGame::PollInput() { input_.Update(); }

bool TDeviceGame::RunFrame() { return TGameBase::RunFrame(); }

void TDeviceGame::Suspend() {
  // Calls nest, and only the first silences the sound. A mode switch during a window drag takes
  // the count from 1 to 2 and back to 1, and the sound returns when the drag ends.
  if (suspendCount_++ == 0 && gSoundDevice != nullptr) gSoundDevice->Suspend();
}

void TDeviceGame::Resume() {
  // A Resume without a matching Suspend is ignored, which keeps the count from dropping below
  // zero.
  if (suspendCount_ == 0) return;
  if (--suspendCount_ == 0 && gSoundDevice != nullptr) gSoundDevice->Resume();
}

bool TDeviceGame::SetDisplayMode(bool windowed, int32_t width, int32_t height, int32_t bpp) {
  // The messages of the switch move the window and would overwrite the windowed position.
  const bool keptValid = positionValid_;
  const int32_t keptX = savedX_, keptY = savedY_;
  Suspend();
  display_.Release(false);
  bool done = false;
  if (!windowed) {
    // InitMode returns 0 on success. windowed_ changes only afterwards, so until then OnMoveOrSize
    // still treats the window as windowed and records its place; hence the kept copies. If full
    // screen fails, the windowed branch below is tried instead.
    if (display_.InitMode(&displayWindow_, true, width, height, bpp) == 0) {
      windowed_ = false;
      display_.UpdateClientRect(TRect{0, 0, width, height});
      done = true;
    } else {
      display_.Release(false);
    }
  }
  if (!done) {
    if (display_.InitMode(&displayWindow_, false, width, height, bpp) != 0) {
      // The sound goes on whatever came of the switch.
      Resume();
      positionValid_ = keptValid;
      savedX_ = keptX;
      savedY_ = keptY;
      return false;
    }
    windowed_ = true;
    if (mainWindow_ != nullptr) {
      if (keptValid) {
        mainWindow_->MoveClientRect(keptX, keptY, width, height);
      } else {
        // No position is known yet. positionValid_ is put back to false at the end, so centring
        // does not count as a place the user chose.
        mainWindow_->CentreClientRect(width, height);
      }
      const platform::WindowRect client = mainWindow_->GetClientRect();
      display_.UpdateClientRect(
          TRect{client.x, client.y, client.x + client.width, client.y + client.height});
    }
  }
  display_.Clear(0);
  Resume();
  positionValid_ = keptValid;
  savedX_ = keptX;
  savedY_ = keptY;
  return true;
}

bool TDeviceGame::SwitchDisplayMode(bool windowed) {
  return SetDisplayMode(windowed, width_, height_, bitsPerPixel_);
}

void TDeviceGame::RestoreDisplay() {
  // A failed restore leads to a full rebuild of the mode only while the window is in front;
  // otherwise nothing more is done here.
  if (!display_.Restore() && mainWindow_ != nullptr && mainWindow_->IsForeground()) {
    SetDisplayMode(windowed_, width_, height_, bitsPerPixel_);
  }
}

void TDeviceGame::BeginModal() { modal_ = true; }
void TDeviceGame::EndModal() { modal_ = false; }

int32_t TDeviceGame::MessageBox(const std::string& text, const std::string& caption,
                                int32_t type) {
  BeginModal();
  const int32_t answer = platform::ShowMessageBox(text, caption, type);
  EndModal();
  return answer;
}

void TDeviceGame::OnActivateApp(bool active) {
  if (active && display_.Opened) RestoreDisplay();
}

void TDeviceGame::OnMoveOrSize() {
  // Moves in full screen are ignored, so the last windowed position survives until the switch back
  // or the save.
  if (!windowed_ || mainWindow_ == nullptr) return;
  const platform::WindowRect client = mainWindow_->GetClientRect();
  display_.UpdateClientRect(
      TRect{client.x, client.y, client.x + client.width, client.y + client.height});
  positionValid_ = true;
  savedX_ = client.x;
  savedY_ = client.y;
}

void TDeviceGame::OnPaint() {
  if (display_.Opened && mainWindow_ != nullptr && !mainWindow_->IsMinimized()) {
    display_.Present(false);
  }
}

intptr_t TDeviceGame::HandleWindowMessage(TWindow*, uint32_t message, uintptr_t wParam,
                                          intptr_t) {
  switch (message) {
    case platform::kWmMove:
    case platform::kWmSize: OnMoveOrSize(); return 0;
    case platform::kWmPaint: OnPaint(); return 0;
    case platform::kWmActivateApp: OnActivateApp(wParam != 0); return 0;
    // Dragging or resizing holds the sound from the enter message to the exit message, through the
    // same count that SetDisplayMode uses.
    case platform::kWmEnterSizeMove: Suspend(); return 0;
    case platform::kWmExitSizeMove: Resume(); return 0;
    case MsgModalBegin: BeginModal(); return 1;
    case MsgModalEnd: EndModal(); return 1;
    default: return 0;
  }
}

void TDeviceGame::DeleteAllTasks() {
  EndModal();
  RequestSoundDeviceRelease();
  display_.Release(false);
  input_.Stop();
  if (mainWindow_ != nullptr && hooked_) {
    mainWindow_->RemoveHook(&ForwardWindowMessage, this);
    mainWindow_->RemoveHook(&ForwardToInput, &input_);
    // Cleared so that a second call does not remove the hooks again.
    hooked_ = false;
  }
  // A virtual call with no store: an override opens its own file and passes it down, while
  // TDeviceGame's version given null writes nothing.
  SaveSettings(nullptr);
  TGameBase::DeleteAllTasks();
}

bool TDeviceGame::LoadSettings(TSettingsStore* store) {
  if (store == nullptr) return false;
  const std::string position = store->ReadStdString("WindowPos", "");
  int x = 0, y = 0;
  // Both numbers are needed: "100,50" gives x 100 and y 50, while "100" yields one match and
  // counts as no position, so the window is centred.
  if (!position.empty() && std::sscanf(position.c_str(), "%d,%d", &x, &y) == 2) {
    positionValid_ = true;
    savedX_ = x;
    savedY_ = y;
  } else {
    positionValid_ = false;
    savedX_ = savedY_ = 0;
  }
  windowed_ = store->ReadInt("Windowed", windowed_ ? 1 : 0) != 0;
  return true;
}

bool TDeviceGame::SaveSettings(TSettingsStore* store) {
  if (store == nullptr) return false;
  if (positionValid_) {
    // Two 32-bit values need at most 11 characters each, plus the comma and the terminator: 24 of
    // the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", savedX_, savedY_);
    store->WriteString("WindowPos", text);
  }
  store->WriteInt("Windowed", windowed_ ? 1 : 0);
  return true;
}
