// The main window: one window of the window service, whose messages become calls of one virtual
// operation each; other objects watch the messages through hooks (called in insertion order,
// before the window's own handling). Message boxes are bracketed by MsgModalBegin and
// MsgModalEnd, which the hooks see. TGameWindow binds the window to the game object (display
// mode, modal boxes, the pointer); TImeControl keeps the input method off (nothing to do here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/window.h"

inline constexpr uint32_t MsgModalBegin = 0x464;
inline constexpr uint32_t MsgModalEnd = 0x465;
inline constexpr uint32_t MsgIdle = 0x466;


// "Use the default" for a position or size.
inline constexpr int32_t CwUseDefault = static_cast<int32_t>(0x80000000u);

class TWindow;

// A hook: (window, message, wParam, lParam, user data) -> ignored.
using TWindowHook = intptr_t (*)(TWindow* window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam, void* data);

class TWindow {
 public:
  // service null: the window service in force.
  explicit TWindow(std::string className, platform::WindowService* service = nullptr);
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  virtual bool IsMinimized() const { return minimized_; }
  virtual bool IsWindowed() const { return true; }
  virtual bool IsFullScreen() const { return false; }
  virtual bool IsSizing() const { return sizing_; }
  virtual const std::string& GetClassName() const { return className_; }
  virtual const std::string& GetTitle() const { return title_; }
  // Stores the caption and shows it when the window exists.
  virtual void SetTitle(const std::string& title);
  virtual void SetPosition(int32_t x, int32_t y);
  virtual void Resize(int32_t width, int32_t height) { SetSize(width, height); }
  virtual void SetSize(int32_t width, int32_t height);
  // The class: true here; a game window may refuse.
  virtual bool RegisterClass() { return true; }
  // 0, ErrWindowClass or ErrWindowCreate.
  virtual uint32_t Create();
  virtual void AddHook(TWindowHook hook, void* data);
  // Removes every entry with this hook and data.
  virtual void RemoveHook(TWindowHook hook, void* data);
  virtual void Show(bool visible);
  virtual bool IsVisible() const;
  // WM_DESTROY and WM_NCDESTROY through the window's handling, then the window goes.
  virtual void DestroyWindow();
  virtual bool Exists() const { return created_; }
  virtual void CentreClientRect(int32_t width, int32_t height);
  virtual void MoveClientRect(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual bool IsForeground() const;
  // The client area in screen coordinates.
  virtual platform::WindowRect GetClientRect() const;
  // Every hook with MsgIdle, 0, 0.
  virtual void BroadcastIdle();
  virtual void DisableIme() {}
  virtual void EnableIme() {}
  // Boxes with the application's product as caption; the answer.
  virtual int32_t MessageBoxText(const std::string& text, int32_t type);
  virtual int32_t MessageBox(const std::string& text, const std::string& caption, int32_t type);
  virtual int32_t ModalMessageBox(const std::string& text, const std::string& caption,
                                  int32_t type);
  // Stores the message and dispatches it: hooks first, then the handler; the result.
  virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  virtual intptr_t Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Handlers (nothing in the base unless said).
  virtual intptr_t OnCreate() { return 0; }
  virtual bool OnCreated() { return true; }
  virtual void OnDestroy() {}
  // The close button: the window is destroyed (no question).
  virtual intptr_t OnClose();
  virtual void OnActivateApp(bool active);
  virtual void OnPaint() {}
  virtual void OnMove(int32_t, int32_t) {}
  virtual void OnSize(uintptr_t kind);
  virtual void OnKeyDown(uintptr_t, intptr_t) {}
  virtual void OnKeyUp(uintptr_t, intptr_t) {}
  virtual bool OnSysKeyDown(uintptr_t, intptr_t) { return false; }
  virtual bool OnSysKeyUp(uintptr_t, intptr_t) { return false; }
  virtual void OnMouseMessage(uint32_t, uintptr_t, int32_t, int32_t) {}
  virtual void OnMouseWheel(uintptr_t, intptr_t) {}
  virtual bool OnSetCursor() { return false; }
  virtual void OnModalBegin() {}
  virtual void OnModalEnd() {}

  platform::WindowService& Service() const { return *service_; }
  uint32_t CurrentMessage() const { return message_; }

 protected:
  platform::WindowService* service_;
  std::string className_;
  std::string title_;
  bool created_ = false;
  bool minimized_ = false;
  bool sizing_ = false;
  uint32_t message_ = 0;
  uintptr_t wParam_ = 0;
  intptr_t lParam_ = 0;
  int32_t x_ = CwUseDefault, y_ = CwUseDefault;
  int32_t width_ = CwUseDefault, height_ = CwUseDefault;

 private:
  struct Hook {
    TWindowHook hook;
    void* data;
  };
  std::vector<Hook> hooks_;
};

// What the game window asks of its game object.
class TGameWindowHost {
 public:
  virtual ~TGameWindowHost() = default;
  virtual bool IsWindowed() const = 0;
  virtual void BeginModal() = 0;
  virtual void EndModal() = 0;
  // True when the game draws its own pointer image (the system pointer is hidden over the
  // client area).
  virtual bool HasOwnCursor() const = 0;
};

class TGameWindow : public TWindow {
 public:
  TGameWindow(TGameWindowHost* game, std::string className,
              platform::WindowService* service = nullptr);

  bool IsWindowed() const override;
  bool IsFullScreen() const override { return !IsWindowed(); }
  // The game's BeginModal and EndModal around the box.
  int32_t ModalMessageBox(const std::string& text, const std::string& caption,
                          int32_t type) override;
  bool OnSetCursor() override;

 protected:
  TGameWindowHost* game_;
};

// Process-wide: post WM_QUIT with the code; the application's pump delivers it once the queue is
// empty.
void PostQuitMessage(int32_t code);
// True (and the code) when a WM_QUIT is waiting; taking it clears it.
bool TakeQuitMessage(int32_t* code);
