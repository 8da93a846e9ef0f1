// The window service: the one game window of the program and the queue of its messages. The
// window layer of the application (app/window.h) creates the window through it and pumps its
// messages, which arrive numbered and packed as the Windows messages the game dispatches on:
// keys as WM_KEYDOWN / WM_KEYUP with a virtual-key code (WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is
// held, with bit 29 of lParam set), the mouse in client coordinates packed into lParam, the wheel
// in steps of 120 in the high word of wParam, focus as WM_ACTIVATEAPP, moves and sizes, paints
// and the close button as WM_CLOSE.
//
// Two backends: SdlWindow (platform/sdl/window_sdl.h), which shares its SDL window with the SDL
// display, and HeadlessWindow (below), whose messages a test posts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Message numbers (the Windows values).
inline constexpr uint32_t kWmNull = 0x0000;
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmActivate = 0x0006;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmActivateApp = 0x001C;
inline constexpr uint32_t kWmSetCursor = 0x0020;
inline constexpr uint32_t kWmNcDestroy = 0x0082;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmEnterSizeMove = 0x0231;
inline constexpr uint32_t kWmExitSizeMove = 0x0232;
inline constexpr uint32_t kWmUser = 0x0400;

// WM_SIZE kinds.
inline constexpr uintptr_t kSizeRestored = 0;
inline constexpr uintptr_t kSizeMinimized = 1;
inline constexpr uintptr_t kSizeMaximized = 2;

// Virtual-key codes the game looks at.
inline constexpr uintptr_t kVkBack = 0x08;
inline constexpr uintptr_t kVkTab = 0x09;
inline constexpr uintptr_t kVkReturn = 0x0D;
inline constexpr uintptr_t kVkShift = 0x10;
inline constexpr uintptr_t kVkControl = 0x11;
inline constexpr uintptr_t kVkMenu = 0x12;  // Alt
inline constexpr uintptr_t kVkEscape = 0x1B;
inline constexpr uintptr_t kVkSpace = 0x20;
inline constexpr uintptr_t kVkF1 = 0x70;

// lParam of a key message: repeat count 1, the scan code in bits 16..23 (0x100 marks an extended
// key), bit 29 while Alt is held, bits 30 and 31 for a release.
inline intptr_t KeyMessageLParam(uint8_t scanCode, bool alt, bool up) {
  uint32_t value = 1u | (static_cast<uint32_t>(scanCode & 0x7F) << 16);
  if (scanCode & 0x80) value |= 1u << 24;
  if (alt) value |= 1u << 29;
  if (up) value |= 3u << 30;
  return static_cast<intptr_t>(static_cast<int32_t>(value));
}
inline bool KeyMessageAlt(intptr_t lParam) {
  return (static_cast<uint32_t>(lParam) & (1u << 29)) != 0;
}
// lParam of a mouse message: x in the low word, y in the high word (each signed 16 bits).
inline intptr_t PointLParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>(static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint16_t>(x)) |
      (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16)));
}
inline int32_t PointX(intptr_t lParam) {
  return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
}
inline int32_t PointY(intptr_t lParam) {
  return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}

struct WindowMessage {
  uint32_t message = kWmNull;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

struct WindowRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

class WindowService {
public:
  virtual ~WindowService() = default;

  // Makes the window (hidden) with a caption (Shift-JIS) and a client area; false when it
  // cannot. A window made before is kept and given the new caption and size.
  virtual bool Create(const std::string& title, int32_t clientWidth, int32_t clientHeight) = 0;
  // Takes the window away; its messages are dropped. Nothing when there is none.
  virtual void Destroy() = 0;
  virtual bool Exists() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The icon, 32-bit 0xAARRGGBB pixels, rows top-down.
  virtual void SetIcon(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) = 0;
  virtual void Show(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  // The client area in screen coordinates; moving it keeps the frame around it.
  virtual WindowRect GetClientRect() const = 0;
  virtual void SetClientRect(const WindowRect& rect) = 0;
  // The desktop's usable size.
  virtual void GetScreenSize(int32_t* width, int32_t* height) const = 0;
  virtual bool IsForeground() const = 0;
  // Shows or hides the system pointer over the client area.
  virtual void ShowCursor(bool visible) = 0;
  // The next message of the window, when one is waiting.
  virtual bool PeekMessage(WindowMessage* message) = 0;
};

inline WindowService& WindowServiceInForce() { return *Services().window; }

// The headless window: a record of what was asked and a queue of messages that tests post.
class HeadlessWindow final : public WindowService {
public:
  bool Create(const std::string& title, int32_t clientWidth, int32_t clientHeight) override;
  void Destroy() override;
  bool Exists() const override { return exists_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void SetIcon(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) override;
  void Show(bool visible) override { visible_ = visible && exists_; }
  bool IsVisible() const override { return visible_; }
  WindowRect GetClientRect() const override { return client_; }
  void SetClientRect(const WindowRect& rect) override { client_ = rect; }
  void GetScreenSize(int32_t* width, int32_t* height) const override {
    *width = screenWidth_;
    *height = screenHeight_;
  }
  bool IsForeground() const override { return foreground_ && exists_; }
  void ShowCursor(bool visible) override { cursorVisible_ = visible; }
  bool PeekMessage(WindowMessage* message) override;

  // Test side.
  void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    queue_.push_back(WindowMessage{message, wParam, lParam});
  }
  size_t Pending() const { return queue_.size(); }
  void SetForeground(bool foreground) { foreground_ = foreground; }
  void SetScreenSize(int32_t width, int32_t height) {
    screenWidth_ = width;
    screenHeight_ = height;
  }
  const std::string& GetTitle() const { return title_; }
  int32_t IconWidth() const { return iconWidth_; }
  bool CursorVisible() const { return cursorVisible_; }
  int32_t creates = 0;
  int32_t destroys = 0;

private:
  bool exists_ = false;
  bool visible_ = false;
  bool foreground_ = true;
  bool cursorVisible_ = true;
  std::string title_;
  int32_t iconWidth_ = 0;
  WindowRect client_;
  int32_t screenWidth_ = 1280, screenHeight_ = 1024;
  std::deque<WindowMessage> queue_;
};

// The single-instance lock: one per name for the whole user session. The real form is an flock
// on "<name>.lock" in the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder),
// held until the lock object goes.
class InstanceLock {
public:
  virtual ~InstanceLock() = default;
  // True when this process now holds the name; false when another holder has it.
  virtual bool Acquire(const std::string& name) = 0;
  virtual void Release() = 0;
};

class FlockInstanceLock final : public InstanceLock {
public:
  // folder empty: the runtime folder of the user.
  explicit FlockInstanceLock(std::string folder = std::string()) : folder_(std::move(folder)) {}
  ~FlockInstanceLock() override { Release(); }
  FlockInstanceLock(const FlockInstanceLock&) = delete;
  FlockInstanceLock& operator=(const FlockInstanceLock&) = delete;
  bool Acquire(const std::string& name) override;
  void Release() override;
  // The lock file that a name uses (characters other than letters, digits, '-' and '_' become
  // '_', so no name reaches outside the folder).
  std::string PathFor(const std::string& name) const;

private:
  std::string folder_;
  int fd_ = -1;
};

}  // namespace platform
