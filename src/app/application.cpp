/*
 * Runs a windowed game from start to exit: one instance is let in, a window is made, the game is
 * started on it, and a loop alternates window messages with game frames. Run drives this order,
 * and MessageLoop calls the virtual OnIdle once per pass, which is where a frame of the game is
 * run. Quitting goes through a posted quit message, which PumpMessages turns into exitCode_ and
 * quit_. Init must come before MakeExePath, which otherwise returns the bare name.
 */
#include "app/application.h"

#include "app/window.h"
#include "base/error.h"
#include "base/sjis.h"
#include "platform/files.h"
#include "platform/message_box.h"

TApplication* gApplication = nullptr;

TApplication::TApplication(std::string maker, std::string product)
    : maker_(std::move(maker)), product_(std::move(product)) {
  gApplication = this;
}

// Clears the global only if it still points here, so destroying an older application leaves a
// newer one registered.
TApplication::~TApplication() {
  if (gApplication == this) gApplication = nullptr;
}

std::string TApplication::GetModulePath() const {
  // Trailing separators are dropped, though a lone one stays: "/opt/game//" gives
  // "/opt/game/lumaren", which Init splits into "/opt/game" and "lumaren".
  std::string folder = moduleFolder_.empty() ? platform::Services().files->ExecutableDirectory()
                                             : moduleFolder_;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/lumaren";
}

bool TApplication::Init() {
  const std::string path = GetModulePath();
  const size_t cut = path.find_last_of("/\\");
  exeDir_ = cut == std::string::npos ? std::string() : path.substr(0, cut);
  exeName_ = cut == std::string::npos ? path : path.substr(cut + 1);
  return true;
}

std::string TApplication::MakeExePath(const std::string& name) const {
  return exeDir_.empty() ? name : exeDir_ + "/" + name;
}

int32_t TApplication::MessageLoop() {
  quit_ = false;
  for (;;) {
    if (!PumpMessages()) break;
    OnIdle();
    // If idle work pumps messages itself, the quit message is already taken there, and only this
    // flag still ends the loop.
    if (quit_) break;
  }
  return exitCode_;
}

bool TApplication::PumpMessages() {
  if (mainWindow_ != nullptr) {
    platform::WindowService& service = mainWindow_->Service();
    platform::WindowMessage message;
    // The window may go while its messages are handled (the close button).
    while (mainWindow_ != nullptr && mainWindow_->Exists() && service.PeekMessage(&message)) {
      mainWindow_->HandleMessage(message.message, message.wParam, message.lParam);
    }
  }
  // Looked for after the window's messages, so a quit posted by one of their handlers ends the
  // loop in this same pass.
  int32_t code = 0;
  if (TakeQuitMessage(&code)) {
    exitCode_ = code;
    quit_ = true;
    return false;
  }
  return true;
}

bool TApplication::OnIdle() {
  if (mainWindow_ != nullptr) mainWindow_->BroadcastIdle();
  return true;
}

int32_t TApplication::MessageBoxText(const std::string& text, int32_t type) {
  if (mainWindow_ != nullptr) return mainWindow_->MessageBoxText(text, type);
  return platform::ShowMessageBox(text, product_, type);
}

int32_t TApplication::MessageBox(const std::string& text, const std::string& caption,
                                 int32_t type) {
  if (mainWindow_ != nullptr) return mainWindow_->MessageBox(text, caption, type);
  return platform::ShowMessageBox(text, caption, type);
}

bool TNamedMutex::Create(const std::string& name) {
  held_ = lock_.Acquire(name);
  return held_;
}

TGameApplication::TGameApplication(std::string appName, std::unique_ptr<TApplicationGame> game,
                                   std::string maker, std::string product)
    : TApplication(std::move(maker), std::move(product)),
      appName_(std::move(appName)),
      game_(std::move(game)) {}

TGameApplication::~TGameApplication() {
  // The game goes first because its Init was given a raw pointer to the window.
  game_.reset();
  window_.reset();
}

std::unique_ptr<TWindow> TGameApplication::CreateMainWindow() {
  return std::make_unique<TWindow>("TWindow");
}

int32_t TGameApplication::Run() {
  exitCode_ = 0;
  otherInstance_ = false;
  if (!mutex_.Create(appName_)) {
    // Another copy runs: it keeps the session, this one ends without a window.
    otherInstance_ = true;
    // The result is 0 here too, so otherInstance_ is what tells this case from a normal end.
    return 0;
  }
  try {
    if (Init()) {
      window_ = CreateMainWindow();
      if (!window_) throw TException(ErrOutOfMemory, "");
      window_->SetTitle(appName_);
      const uint32_t code = window_->Create();
      // A nonzero result becomes the exception's code, shown in hex below: 16 reads as 0x10.
      if (code != 0) throw TException(static_cast<int>(code), "");
      if (game_ && game_->Init(window_.get())) {
        window_->Show(true);
        MessageLoop();
      }
    }
  } catch (TException& e) {
    MessageBoxText(Utf8ToSjisString(FormatString("アプリケーションエラー (CODE:0x%x)",
                                                 static_cast<uint32_t>(e.GetCode()))),
                   platform::MessageBoxOk);
  } catch (TError& e) {
    MessageBoxText(e.GetMessage(), platform::MessageBoxOk);
  }
  // A normal end and a caught error both arrive here, with the window still alive while the tasks
  // are deleted.
  if (game_) game_->DeleteAllTasks();
  game_.reset();
  window_.reset();
  return exitCode_;
}

bool TGameApplication::OnIdle() {
  if (game_ && game_->RunFrame()) return TApplication::OnIdle();
  // The next PumpMessages takes this quit and ends the loop with exit code 0; MessageLoop ignores
  // the false returned here.
  PostQuitMessage(0);
  return false;
}
