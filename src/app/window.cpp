/*
 * Keeps a window's state and routes its messages, while a platform service does the actual
 * windowing. HandleMessage records a message and passes it to Dispatch, which runs the hooks and
 * then the matching handler. Title, position and size may be set before Create, which applies
 * them; created_ tells whether there is a window to act on. Destroying the main window through
 * DestroyWindow posts a quit that TakeQuitMessage hands out once. TGameWindow asks its host about
 * windowed mode and the cursor, and tells it when a message box opens and closes.
 */
#include "app/window.h"

#include <algorithm>

#include "app/application.h"
#include "platform/message_box.h"

namespace {
bool g_quitPosted = false;
int32_t g_quitCode = 0;
}  // namespace

// Only one quit is pending at a time: a second post before TakeQuitMessage replaces the first
// code.
void PostQuitMessage(int32_t code) {
  g_quitPosted = true;
  g_quitCode = code;
}

bool TakeQuitMessage(int32_t* code) {
  if (!g_quitPosted) return false;
  g_quitPosted = false;
  *code = g_quitCode;
  return true;
}

TWindow::TWindow(std::string className, platform::WindowService* service)
    : service_(service != nullptr ? service : &platform::WindowServiceInForce()),
      className_(std::move(className)) {}

TWindow::~TWindow() {
  // Goes straight to the service without the messages DestroyWindow sends, because in a base
  // destructor the derived handlers are already out of reach. No quit is posted on this path.
  if (created_) {
    service_->Destroy();
    created_ = false;
  }
  if (gApplication != nullptr && gApplication->GetMainWindow() == this) {
    gApplication->SetMainWindow(nullptr);
  }
}

void TWindow::SetTitle(const std::string& title) {
  title_ = title;
  if (created_) service_->SetTitle(title_);
}

void TWindow::SetPosition(int32_t x, int32_t y) {
  x_ = x;
  y_ = y;
  if (created_) MoveClientRect(x_, y_, width_, height_);
}

void TWindow::SetSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (created_) MoveClientRect(x_, y_, width_, height_);
}

uint32_t TWindow::Create() {
  if (!RegisterClass()) return static_cast<uint32_t>(ErrWindowClass);
  const int32_t w = width_ == CwUseDefault ? 640 : width_;
  const int32_t h = height_ == CwUseDefault ? 480 : height_;
  if (!service_->Create(title_, w, h)) return static_cast<uint32_t>(ErrWindowCreate);
  // Set before the create message, since SetTitle, Show and MoveClientRect do not reach the
  // service until it is true.
  created_ = true;
  HandleMessage(platform::kWmCreate, 0, 0);
  if (gApplication != nullptr && gApplication->GetMainWindow() == nullptr) {
    gApplication->SetMainWindow(this);
  }
  // With a default width the window stays where the service put it. Otherwise a default x centres
  // it on both axes, even if y was set.
  if (width_ != CwUseDefault) {
    if (x_ == CwUseDefault) {
      CentreClientRect(width_, height_);
    } else {
      MoveClientRect(x_, y_, width_, height_);
    }
  }
  // A failure here leaves the window created, so DestroyWindow or the destructor still has to take
  // it down.
  if (!OnCreated()) return static_cast<uint32_t>(ErrWindowCreate);
  return 0;
}

void TWindow::AddHook(TWindowHook hook, void* data) { hooks_.push_back(Hook{hook, data}); }

void TWindow::RemoveHook(TWindowHook hook, void* data) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(),
                              [&](const Hook& h) { return h.hook == hook && h.data == data; }),
               hooks_.end());
}

void TWindow::Show(bool visible) {
  if (created_) service_->Show(visible);
}

bool TWindow::IsVisible() const { return created_ && service_->IsVisible(); }

void TWindow::DestroyWindow() {
  if (!created_) return;
  // Sent while the window still exists, so hooks and OnDestroy can use it. For the main window
  // this first message also posts the quit; the second has no case in Dispatch and reaches only
  // the hooks.
  HandleMessage(platform::kWmDestroy, 0, 0);
  HandleMessage(platform::kWmNcDestroy, 0, 0);
  service_->Destroy();
  created_ = false;
}

void TWindow::CentreClientRect(int32_t width, int32_t height) {
  int32_t screenW = 0, screenH = 0;
  service_->GetScreenSize(&screenW, &screenH);
  const platform::WindowRect current = service_->GetClientRect();
  const int32_t w = width == 0 ? current.width : width;
  const int32_t h = height == 0 ? current.height : height;
  // A 640 by 480 area on a 1920 by 1080 screen lands at (640, 300). The bound of 0 keeps the top
  // left corner on screen when the window is larger.
  MoveClientRect(std::max((screenW - w) / 2, 0), std::max((screenH - h) / 2, 0), w, h);
}

void TWindow::MoveClientRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!created_) return;
  int32_t screenW = 0, screenH = 0;
  service_->GetScreenSize(&screenW, &screenH);
  const platform::WindowRect current = service_->GetClientRect();
  const int32_t w = (width == 0 || width == CwUseDefault) ? current.width : width;
  const int32_t h = (height == 0 || height == CwUseDefault) ? current.height : height;
  // Pulled back inside the screen; compared unsigned, so "use default" counts as outside.
  uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  // On a 1920 wide screen, x = 1500 with w = 640 gives 2140, so x becomes 1280. With x = -10 the
  // sum wraps to 630 and passes; the sign check below then makes it 0, as it does when w exceeds
  // the screen.
  if (ux + static_cast<uint32_t>(w) > static_cast<uint32_t>(screenW)) {
    ux = static_cast<uint32_t>(screenW - w);
  }
  if (static_cast<int32_t>(ux) < 0) ux = 0;
  if (uy + static_cast<uint32_t>(h) > static_cast<uint32_t>(screenH)) {
    uy = static_cast<uint32_t>(screenH - h);
  }
  if (static_cast<int32_t>(uy) < 0) uy = 0;
  service_->SetClientRect(
      platform::WindowRect{static_cast<int32_t>(ux), static_cast<int32_t>(uy), w, h});
}

bool TWindow::IsForeground() const { return created_ && service_->IsForeground(); }

platform::WindowRect TWindow::GetClientRect() const { return service_->GetClientRect(); }

void TWindow::BroadcastIdle() {
  // A copy: a hook may add or remove hooks while it runs.
  const std::vector<Hook> hooks = hooks_;
  // Calls the hooks directly instead of through HandleMessage, so the recorded message stays
  // untouched.
  for (const Hook& h : hooks) h.hook(this, MsgIdle, 0, 0, h.data);
}

int32_t TWindow::MessageBoxText(const std::string& text, int32_t type) {
  return ModalMessageBox(text, gApplication != nullptr ? gApplication->GetProduct() : "", type);
}

int32_t TWindow::MessageBox(const std::string& text, const std::string& caption, int32_t type) {
  return ModalMessageBox(text, caption, type);
}

int32_t TWindow::ModalMessageBox(const std::string& text, const std::string& caption,
                                 int32_t type) {
  HandleMessage(MsgModalBegin, 0, 0);
  const int32_t answer = platform::ShowMessageBox(text, caption, type);
  HandleMessage(MsgModalEnd, 0, 0);
  return answer;
}

intptr_t TWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // If a handler triggers another HandleMessage, these fields hold the inner message afterwards;
  // the arguments given to Dispatch do not change.
  message_ = message;
  wParam_ = wParam;
  lParam_ = lParam;
  return Dispatch(message, wParam, lParam);
}

intptr_t TWindow::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    // A copy: a hook may add or remove hooks (its own too) while it runs.
    const std::vector<Hook> hooks = hooks_;
    // Hooks run before the handler and their results are ignored, so they cannot consume a
    // message. One removed by an earlier hook is still called this time, so its data must outlive
    // the loop.
    for (const Hook& h : hooks) h.hook(this, message, wParam, lParam, h.data);
  }
  using namespace platform;
  switch (message) {
    case kWmCreate: return OnCreate();
    case kWmDestroy:
      OnDestroy();
      if (gApplication != nullptr && gApplication->GetMainWindow() == this) PostQuitMessage(0);
      return 0;
    case kWmMove: OnMove(PointX(lParam), PointY(lParam)); return 0;
    case kWmSize: OnSize(wParam); return 0;
    case kWmPaint: OnPaint(); return 0;
    case kWmClose: return OnClose();
    case kWmActivateApp: OnActivateApp(wParam != 0); return 0;
    case kWmSetCursor: return OnSetCursor() ? 1 : 0;
    case kWmKeyDown: OnKeyDown(wParam, lParam); return 0;
    case kWmKeyUp: OnKeyUp(wParam, lParam); return 0;
    case kWmSysKeyDown: OnSysKeyDown(wParam, lParam); return 0;
    case kWmSysKeyUp: OnSysKeyUp(wParam, lParam); return 0;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmLButtonDblClk:
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmRButtonDblClk:
    case kWmMButtonDown:
    case kWmMButtonUp:
      OnMouseMessage(message, wParam, PointX(lParam), PointY(lParam));
      return 0;
    case kWmMouseWheel: OnMouseWheel(wParam, lParam); return 0;
    case kWmEnterSizeMove: sizing_ = true; return 0;
    case kWmExitSizeMove: sizing_ = false; return 0;
    case MsgModalBegin: OnModalBegin(); return 0;
    case MsgModalEnd: OnModalEnd(); return 0;
    default: return 0;
  }
}

intptr_t TWindow::OnClose() {
  DestroyWindow();
  return 0;
}

void TWindow::OnActivateApp(bool active) {
  if (active) minimized_ = false;
}

void TWindow::OnSize(uintptr_t kind) {
  if (kind == platform::kSizeMinimized) {
    minimized_ = true;
  } else if (kind == platform::kSizeRestored) {
    minimized_ = false;
  }
}

TGameWindow::TGameWindow(TGameWindowHost* game, std::string className,
                         platform::WindowService* service)
    : TWindow(std::move(className), service), game_(game) {}

bool TGameWindow::IsWindowed() const { return game_ == nullptr || game_->IsWindowed(); }

int32_t TGameWindow::ModalMessageBox(const std::string& text, const std::string& caption,
                                     int32_t type) {
  // The host is told directly, where the base version sends MsgModalBegin and MsgModalEnd, so
  // hooks get no modal messages from here.
  if (game_ != nullptr) game_->BeginModal();
  const int32_t answer = platform::ShowMessageBox(text, caption, type);
  if (game_ != nullptr) game_->EndModal();
  return answer;
}

bool TGameWindow::OnSetCursor() {
  // The system cursor is hidden only when the game has its own; without a game it stays visible.
  service_->ShowCursor(game_ == nullptr || !game_->HasOwnCursor());
  return true;
}
