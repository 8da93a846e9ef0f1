/*
 * Bridges SDL to the numbered window messages the game dispatches on. PeekMessage polls SDL only
 * while its own queue is empty, and Translate turns each event into one message or none, setting
 * the mouse button latch of SdlInput on the way. Keyboard and pointer are read straight from SDL,
 * whose state moves on only as events are pumped, so the game has to keep calling PeekMessage.
 * Create hands the SDL window to both display and input; Destroy takes it back from the input
 * alone, and the display gives it up in the destructor.
 */
#include "platform/sdl/window_sdl.h"

#include <SDL.h>

#include <algorithm>

#include "base/sjis.h"
#include "platform/sdl/display_sdl.h"
#include "platform/sdl/scancode_table.h"

namespace platform {

// ---- input ----

bool SdlInput::ReadKeyboard(uint8_t (&keys)[kKeyCount]) {
  // Cleared before any check, so a failed read leaves no key down.
  std::fill(std::begin(keys), std::end(keys), uint8_t{0});
  if (window_ == nullptr) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (state == nullptr) return false;
  // SDL's array is indexed by scancode: an entry set at 4 becomes keys[kKeyA]. Scancodes without a
  // scan code map to 0 and are passed over, so keys[0] stays clear.
  for (int i = 0; i < count && i < kSdlScancodeLimit; ++i) {
    if (state[i] == 0) continue;
    const uint8_t key = KeyFromSdlScancode(i);
    if (key != 0) keys[key] = kKeyDownBit;
  }
  return true;
}

bool SdlInput::IsForeground() {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

PointerPosition SdlInput::CursorPosition() {
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  // The picture may be letterboxed in the window, so the position is turned into the logical size
  // the game draws in.
  if (display_ != nullptr) display_->MapPointer(&x, &y);
  return PointerPosition{x, y};
}

// ---- window ----

SdlWindow::~SdlWindow() {
  // The display goes first, because the renderer it made is bound to this window and must not
  // outlive it.
  if (display_ != nullptr) display_->UseWindow(nullptr);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::Create(const std::string& title, int32_t clientWidth, int32_t clientHeight) {
  // SDL counts the starts of a subsystem. The flag keeps that to one start here and one quit in
  // the destructor, however often Create runs.
  if (!videoStarted_) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    videoStarted_ = true;
  }
  const std::string utf8 = SjisToUtf8String(title);
  // A window hidden by Destroy is still held and is taken up again here. Sizes below 1 are raised
  // to 1 on both paths.
  if (window_ == nullptr) {
    window_ = SDL_CreateWindow(utf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(clientWidth, 1), std::max(clientHeight, 1),
                               SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return false;
  } else {
    SDL_SetWindowTitle(window_, utf8.c_str());
    SDL_SetWindowSize(window_, std::max(clientWidth, 1), std::max(clientHeight, 1));
  }
  // Exists turns true again for a window that Destroy had hidden, and a later SDL_QUIT may queue a
  // close once more.
  destroyed_ = false;
  closeSent_ = false;
  if (display_ != nullptr) display_->UseWindow(window_);
  if (input_ != nullptr) input_->SetWindow(window_, display_);
  return true;
}

void SdlWindow::Destroy() {
  // The SDL window stays with the display until the program ends; it is only hidden and no
  // longer delivers messages.
  if (window_ == nullptr || destroyed_) return;
  SDL_HideWindow(window_);
  destroyed_ = true;
  queue_.clear();
  // With no window the input reports no keys and no focus, and the pointer is no longer mapped.
  if (input_ != nullptr) input_->SetWindow(nullptr, nullptr);
}

void SdlWindow::SetTitle(const std::string& title) {
  if (Exists()) SDL_SetWindowTitle(window_, SjisToUtf8String(title).c_str());
}

void SdlWindow::SetIcon(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  // The count has to match exactly, since SDL reads width * height pixels from this memory.
  if (!Exists() || width <= 0 || height <= 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return;
  }
  // The surface borrows the caller's pixels, with a pitch of 4 bytes a pixel: 32 pixels make 128
  // bytes a row. SDL keeps its own copy of the icon, so the surface can be freed right after the
  // call.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels.data()), width, height, 32, width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void SdlWindow::Show(bool visible) {
  if (!Exists()) return;
  if (visible) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  } else {
    SDL_HideWindow(window_);
  }
}

bool SdlWindow::IsVisible() const {
  return Exists() && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

WindowRect SdlWindow::GetClientRect() const {
  WindowRect rect;
  if (!Exists()) return rect;
  SDL_GetWindowPosition(window_, &rect.x, &rect.y);
  SDL_GetWindowSize(window_, &rect.width, &rect.height);
  return rect;
}

void SdlWindow::SetClientRect(const WindowRect& rect) {
  if (!Exists()) return;
  // An empty size leaves the window as large as it was; the position is still applied.
  if (rect.width > 0 && rect.height > 0) SDL_SetWindowSize(window_, rect.width, rect.height);
  SDL_SetWindowPosition(window_, rect.x, rect.y);
}

void SdlWindow::GetScreenSize(int32_t* width, int32_t* height) const {
  // 1024 x 768 is the answer when SDL cannot fill in the bounds. Without a window, or when its
  // display is not known, display 0 is asked.
  SDL_Rect bounds{0, 0, 1024, 768};
  const int index = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  SDL_GetDisplayUsableBounds(index < 0 ? 0 : index, &bounds);
  *width = bounds.w;
  *height = bounds.h;
}

bool SdlWindow::IsForeground() const {
  return Exists() && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SdlWindow::ShowCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool SdlWindow::PeekMessage(WindowMessage* message) {
  // Waiting messages go out before SDL is asked for more, which keeps their order. The loop runs
  // past events that yield no message and stops at the first that does. After Destroy nothing is
  // polled.
  if (queue_.empty() && Exists()) {
    SDL_Event event;
    while (queue_.empty() && SDL_PollEvent(&event) != 0) Translate(event);
  }
  if (queue_.empty()) return false;
  *message = queue_.front();
  queue_.pop_front();
  return true;
}

uintptr_t VirtualKeyFromSdlKey(int32_t key) {
  // Letters give the code of their capital: SDLK_c is 'A' + 2 = 0x43. The function keys count on
  // from kVkF1 the same way, so F3 is 0x72.
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uintptr_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uintptr_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return kVkF1 + static_cast<uintptr_t>(key - SDLK_F1);
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_TAB: return kVkTab;
    case SDLK_SPACE: return kVkSpace;
    // Left and right modifiers share one code; the scan code in lParam still tells them apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kVkShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kVkControl;
    case SDLK_LALT:
    case SDLK_RALT: return kVkMenu;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    default: return 0;
  }
}

void SdlWindow::Translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool up = event.type == SDL_KEYUP;
      const int32_t key = event.key.keysym.sym;
      const bool altKey = key == SDLK_LALT || key == SDLK_RALT;
      // Alt as the keys went, so that a modifier state SDL has not caught up with counts too.
      if (altKey) altDown_ = !up;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || altDown_ || (altKey && !up);
      const uint8_t scan = KeyFromSdlScancode(event.key.keysym.scancode);
      uint32_t message = up ? kWmKeyUp : kWmKeyDown;
      // The Alt key's own release stays a system key although Alt is no longer down. With Alt
      // held, F4 goes out as kWmSysKeyDown with wParam 0x73 and bit 29 set; without Alt it is
      // kWmKeyDown.
      if (alt || altKey) message = up ? kWmSysKeyUp : kWmSysKeyDown;
      Queue(message, VirtualKeyFromSdlKey(key), KeyMessageLParam(scan, alt, up));
      break;
    }
    case SDL_MOUSEMOTION:
      Queue(kWmMouseMove, 0, PointLParam(event.motion.x, event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      // SDL counts quick presses in a row. The second replaces the down message with a double
      // click, and a third is an ordinary down again. The middle button has no double click here.
      const bool twice = down && event.button.clicks == 2;
      uint32_t message = 0;
      MouseButton button = MouseButton::Left;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT:
          message = twice ? kWmLButtonDblClk : down ? kWmLButtonDown : kWmLButtonUp;
          break;
        case SDL_BUTTON_RIGHT:
          button = MouseButton::Right;
          message = twice ? kWmRButtonDblClk : down ? kWmRButtonDown : kWmRButtonUp;
          break;
        case SDL_BUTTON_MIDDLE:
          button = MouseButton::Middle;
          message = down ? kWmMButtonDown : kWmMButtonUp;
          break;
        default: return;
      }
      // Set as the event is translated, so the buttons SdlInput reports change only while messages
      // are being pumped. Other buttons have already returned above.
      if (input_ != nullptr) input_->Buttons().Set(button, down);
      Queue(message, 0, PointLParam(event.button.x, event.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports the opposite sign, which is undone here. The clamp keeps the
      // product within 16 bits: at 120 a notch, 300 notches make 36000, which the cast alone would
      // turn negative.
      const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y
                                                                              : event.wheel.y;
      const auto delta = static_cast<int16_t>(std::clamp(notches * kWheelDelta, -32768, 32767));
      Queue(kWmMouseWheel, WheelMessageWParam(delta), 0);
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: Queue(kWmActivateApp, 1, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // After Alt+Tab the release may go to another window; a flag left set would make later
          // keys count as Alt combinations.
          altDown_ = false;
          Queue(kWmActivateApp, 0, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          Queue(kWmMove, 0, PointLParam(event.window.data1, event.window.data2));
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The size is packed like a point, width low and height high: 640 x 480 becomes
          // 0x01E00280.
          Queue(kWmSize, kSizeRestored, PointLParam(event.window.data1, event.window.data2));
          break;
        case SDL_WINDOWEVENT_MINIMIZED: Queue(kWmSize, kSizeMinimized, 0); break;
        case SDL_WINDOWEVENT_RESTORED: Queue(kWmSize, kSizeRestored, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: Queue(kWmPaint, 0, 0); break;
        case SDL_WINDOWEVENT_CLOSE:
          // SDL follows the closing of its last window with SDL_QUIT, and the flag stops that from
          // queuing a second close. It is not tested here, so each press of the close button gives
          // its own message.
          closeSent_ = true;
          Queue(kWmClose, 0, 0);
          break;
        default: break;
      }
      break;
    case SDL_QUIT:
      // The last window closed, or the session asked the program to end.
      if (!closeSent_) {
        closeSent_ = true;
        Queue(kWmClose, 0, 0);
      }
      break;
    default: break;
  }
}

// ---- message box ----

int32_t SdlMessageBox::Show(const std::string& text, const std::string& caption, int32_t type) {
  const std::string utf8Text = SjisToUtf8String(text);
  const std::string utf8Caption = SjisToUtf8String(caption);
  // In each layout the last button carries the escape flag; the answer for a box closed without a
  // button relies on this order.
  SDL_MessageBoxButtonData buttons[2] = {};
  int count = 1;
  if (type == MessageBoxYesNo) {
    buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerYes, "はい"};
    buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerNo, "いいえ"};
    count = 2;
  } else if (type == MessageBoxOkCancel) {
    buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerOk, "OK"};
    buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerCancel, "キャンセル"};
    count = 2;
  } else {
    buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                  AnswerOk, "OK"};
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  // A window that was destroyed gives a null handle, and the box then has no parent.
  data.window = window_ != nullptr ? window_->Handle() : nullptr;
  data.title = utf8Caption.c_str();
  data.message = utf8Text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int answer = 0;
  // The fallback is given the text as it came in, not the UTF-8 copies.
  if (SDL_ShowMessageBox(&data, &answer) != 0) {
    // No box could be shown (no display): the text goes to standard error.
    return fallback_.Show(text, caption, type);
  }
  // A box closed without a button gives its escape answer.
  if (!IsAnswerOf(type, answer)) return buttons[count - 1].buttonid;
  return answer;
}

}  // namespace platform
