// The real window, input and message box on SDL2. SdlWindow makes the SDL window that the SDL
// display draws into and turns SDL's events into the window messages of platform/window.h; it
// feeds the mouse buttons of SdlInput, which reads the keyboard and the pointer from SDL.
// SdlMessageBox shows boxes with SDL_ShowMessageBox over the game window (standard error when
// SDL cannot show one).
#pragma once

#include <deque>
#include <string>

#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/sdl/joystick_sdl.h"
#include "platform/window.h"

struct SDL_Window;
union SDL_Event;

namespace platform {

class SdlDisplay;

class SdlInput final : public Input {
public:
  bool ReadKeyboard(uint8_t (&keys)[kKeyCount]) override;
  int32_t JoystickCount() override { return joysticks_.Count(); }
  bool ReadJoystick(int32_t number, JoystickState& state) override {
    return joysticks_.Read(number, state);
  }
  bool IsForeground() override;
  MouseButtons ReadMouseButtons() override { return buttons_.Read(); }
  bool ButtonsSwapped() override { return false; }
  PointerPosition CursorPosition() override;

  void SetWindow(SDL_Window* window, SdlDisplay* display) {
    window_ = window;
    display_ = display;
  }
  MouseButtonLatch& Buttons() { return buttons_; }

private:
  SDL_Window* window_ = nullptr;
  SdlDisplay* display_ = nullptr;
  MouseButtonLatch buttons_;
  SdlJoysticks joysticks_;
};

class SdlWindow final : public WindowService {
public:
  SdlWindow(SdlDisplay* display, SdlInput* input) : display_(display), input_(input) {}
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool Create(const std::string& title, int32_t clientWidth, int32_t clientHeight) override;
  void Destroy() override;
  bool Exists() const override { return window_ != nullptr && !destroyed_; }
  void SetTitle(const std::string& title) override;
  void SetIcon(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) override;
  void Show(bool visible) override;
  bool IsVisible() const override;
  WindowRect GetClientRect() const override;
  void SetClientRect(const WindowRect& rect) override;
  void GetScreenSize(int32_t* width, int32_t* height) const override;
  bool IsForeground() const override;
  void ShowCursor(bool visible) override;
  bool PeekMessage(WindowMessage* message) override;

  SDL_Window* Handle() const { return Exists() ? window_ : nullptr; }

private:
  void Translate(const SDL_Event& event);
  void Queue(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    queue_.push_back(WindowMessage{message, wParam, lParam});
  }

  SdlDisplay* display_;
  SdlInput* input_;
  SDL_Window* window_ = nullptr;
  bool videoStarted_ = false;
  bool destroyed_ = false;
  bool closeSent_ = false;
  bool altDown_ = false;
  std::deque<WindowMessage> queue_;
};

class SdlMessageBox final : public MessageBox {
public:
  explicit SdlMessageBox(const SdlWindow* window) : window_(window) {}
  int32_t Show(const std::string& text, const std::string& caption, int32_t type) override;

private:
  const SdlWindow* window_;
  StderrMessageBox fallback_;
};

// The virtual-key code of an SDL key code (0 for keys the game has no code for).
uintptr_t VirtualKeyFromSdlKey(int32_t sdlKey);

}  // namespace platform
