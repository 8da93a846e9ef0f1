// The input service: the keyboard by scan code, the mouse buttons and pointer, and joysticks.
// The input manager samples it once per frame; nothing else asks the platform for input.
//
// Keys are numbered by the PC set-1 scan codes that DirectInput uses (extended keys, the ones
// sent with an 0xE0 prefix, have 0x80 added), so key bindings keep their stored values. The
// wheel and window activation reach the manager as window messages, not through this service.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Scan codes of the keys (DirectInput numbering).
inline constexpr uint8_t kKeyEscape = 0x01;
inline constexpr uint8_t kKey1 = 0x02;
inline constexpr uint8_t kKey2 = 0x03;
inline constexpr uint8_t kKey3 = 0x04;
inline constexpr uint8_t kKey4 = 0x05;
inline constexpr uint8_t kKey5 = 0x06;
inline constexpr uint8_t kKey6 = 0x07;
inline constexpr uint8_t kKey7 = 0x08;
inline constexpr uint8_t kKey8 = 0x09;
inline constexpr uint8_t kKey9 = 0x0A;
inline constexpr uint8_t kKey0 = 0x0B;
inline constexpr uint8_t kKeyMinus = 0x0C;
inline constexpr uint8_t kKeyEquals = 0x0D;
inline constexpr uint8_t kKeyBackspace = 0x0E;
inline constexpr uint8_t kKeyTab = 0x0F;
inline constexpr uint8_t kKeyQ = 0x10;
inline constexpr uint8_t kKeyW = 0x11;
inline constexpr uint8_t kKeyE = 0x12;
inline constexpr uint8_t kKeyR = 0x13;
inline constexpr uint8_t kKeyT = 0x14;
inline constexpr uint8_t kKeyY = 0x15;
inline constexpr uint8_t kKeyU = 0x16;
inline constexpr uint8_t kKeyI = 0x17;
inline constexpr uint8_t kKeyO = 0x18;
inline constexpr uint8_t kKeyP = 0x19;
inline constexpr uint8_t kKeyLeftBracket = 0x1A;
inline constexpr uint8_t kKeyRightBracket = 0x1B;
inline constexpr uint8_t kKeyEnter = 0x1C;
inline constexpr uint8_t kKeyLeftControl = 0x1D;
inline constexpr uint8_t kKeyA = 0x1E;
inline constexpr uint8_t kKeyS = 0x1F;
inline constexpr uint8_t kKeyD = 0x20;
inline constexpr uint8_t kKeyF = 0x21;
inline constexpr uint8_t kKeyG = 0x22;
inline constexpr uint8_t kKeyH = 0x23;
inline constexpr uint8_t kKeyJ = 0x24;
inline constexpr uint8_t kKeyK = 0x25;
inline constexpr uint8_t kKeyL = 0x26;
inline constexpr uint8_t kKeySemicolon = 0x27;
inline constexpr uint8_t kKeyApostrophe = 0x28;
inline constexpr uint8_t kKeyGrave = 0x29;  // Hankaku/Zenkaku on a Japanese keyboard
inline constexpr uint8_t kKeyLeftShift = 0x2A;
inline constexpr uint8_t kKeyBackslash = 0x2B;
inline constexpr uint8_t kKeyZ = 0x2C;
inline constexpr uint8_t kKeyX = 0x2D;
inline constexpr uint8_t kKeyC = 0x2E;
inline constexpr uint8_t kKeyV = 0x2F;
inline constexpr uint8_t kKeyB = 0x30;
inline constexpr uint8_t kKeyN = 0x31;
inline constexpr uint8_t kKeyM = 0x32;
inline constexpr uint8_t kKeyComma = 0x33;
inline constexpr uint8_t kKeyPeriod = 0x34;
inline constexpr uint8_t kKeySlash = 0x35;
inline constexpr uint8_t kKeyRightShift = 0x36;
inline constexpr uint8_t kKeyNumpadMultiply = 0x37;
inline constexpr uint8_t kKeyLeftAlt = 0x38;
inline constexpr uint8_t kKeySpace = 0x39;
inline constexpr uint8_t kKeyCapsLock = 0x3A;
inline constexpr uint8_t kKeyF1 = 0x3B;
inline constexpr uint8_t kKeyF2 = 0x3C;
inline constexpr uint8_t kKeyF3 = 0x3D;
inline constexpr uint8_t kKeyF4 = 0x3E;
inline constexpr uint8_t kKeyF5 = 0x3F;
inline constexpr uint8_t kKeyF6 = 0x40;
inline constexpr uint8_t kKeyF7 = 0x41;
inline constexpr uint8_t kKeyF8 = 0x42;
inline constexpr uint8_t kKeyF9 = 0x43;
inline constexpr uint8_t kKeyF10 = 0x44;
inline constexpr uint8_t kKeyNumLock = 0x45;
inline constexpr uint8_t kKeyScrollLock = 0x46;
inline constexpr uint8_t kKeyNumpad7 = 0x47;
inline constexpr uint8_t kKeyNumpad8 = 0x48;
inline constexpr uint8_t kKeyNumpad9 = 0x49;
inline constexpr uint8_t kKeyNumpadMinus = 0x4A;
inline constexpr uint8_t kKeyNumpad4 = 0x4B;
inline constexpr uint8_t kKeyNumpad5 = 0x4C;
inline constexpr uint8_t kKeyNumpad6 = 0x4D;
inline constexpr uint8_t kKeyNumpadPlus = 0x4E;
inline constexpr uint8_t kKeyNumpad1 = 0x4F;
inline constexpr uint8_t kKeyNumpad2 = 0x50;
inline constexpr uint8_t kKeyNumpad3 = 0x51;
inline constexpr uint8_t kKeyNumpad0 = 0x52;
inline constexpr uint8_t kKeyNumpadPeriod = 0x53;
inline constexpr uint8_t kKeyNonUsBackslash = 0x56;  // the extra key beside left Shift
inline constexpr uint8_t kKeyF11 = 0x57;
inline constexpr uint8_t kKeyF12 = 0x58;
inline constexpr uint8_t kKeyF13 = 0x64;
inline constexpr uint8_t kKeyF14 = 0x65;
inline constexpr uint8_t kKeyF15 = 0x66;
inline constexpr uint8_t kKeyKana = 0x70;      // Japanese keyboard: katakana/hiragana
inline constexpr uint8_t kKeyRo = 0x73;        // Japanese keyboard: the "\ _" key
inline constexpr uint8_t kKeyHenkan = 0x79;    // Japanese keyboard: convert
inline constexpr uint8_t kKeyMuhenkan = 0x7B;  // Japanese keyboard: no convert
inline constexpr uint8_t kKeyYen = 0x7D;       // Japanese keyboard: the yen key
inline constexpr uint8_t kKeyNumpadEquals = 0x8D;
inline constexpr uint8_t kKeyNumpadEnter = 0x9C;
inline constexpr uint8_t kKeyRightControl = 0x9D;
inline constexpr uint8_t kKeyNumpadDivide = 0xB5;
inline constexpr uint8_t kKeyPrintScreen = 0xB7;
inline constexpr uint8_t kKeyRightAlt = 0xB8;
inline constexpr uint8_t kKeyPause = 0xC5;
inline constexpr uint8_t kKeyHome = 0xC7;
inline constexpr uint8_t kKeyUp = 0xC8;
inline constexpr uint8_t kKeyPageUp = 0xC9;
inline constexpr uint8_t kKeyLeft = 0xCB;
inline constexpr uint8_t kKeyRight = 0xCD;
inline constexpr uint8_t kKeyEnd = 0xCF;
inline constexpr uint8_t kKeyDown = 0xD0;
inline constexpr uint8_t kKeyPageDown = 0xD1;
inline constexpr uint8_t kKeyInsert = 0xD2;
inline constexpr uint8_t kKeyDelete = 0xD3;
inline constexpr uint8_t kKeyLeftWindows = 0xDB;
inline constexpr uint8_t kKeyRightWindows = 0xDC;
inline constexpr uint8_t kKeyMenu = 0xDD;

// A key byte of a keyboard snapshot has this bit set while the key is down.
inline constexpr uint8_t kKeyDownBit = 0x80;
inline constexpr int32_t kKeyCount = 256;

// Window messages and values the input manager listens for (the Win32 numbers the window layer
// delivers). A wheel message carries the signed turn in the high word of wParam, in steps of
// kWheelDelta per notch (smooth wheels send fractions); a mouse-activate message carries the
// hit-test code in the low word of lParam.
inline constexpr uint32_t kMsgMouseActivate = 0x0021;
inline constexpr uint32_t kMsgMouseWheel = 0x020A;
inline constexpr int32_t kHitTestClient = 1;
inline constexpr int32_t kWheelDelta = 120;

// The wParam of a wheel message for a signed turn (no modifier keys).
inline uintptr_t WheelMessageWParam(int16_t delta) {
  return static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16;
}
// The signed turn of a wheel message.
inline int16_t WheelDeltaOf(uintptr_t wParam) {
  return static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF));
}

// Joysticks: axes lie in -kJoystickAxisRange..kJoystickAxisRange with a dead zone of half the
// travel on x and y already applied (inside it the axis reads 0, beyond it the rest of the travel
// is stretched over the full range); the hat is in hundredths of a degree clockwise from up, or
// kPovCentred; a button byte has kKeyDownBit set while the button is down.
inline constexpr int32_t kJoystickAxisRange = 1024;
inline constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
inline constexpr int32_t kMaxJoysticks = 8;
inline constexpr int32_t kJoystickButtons = 32;

struct JoystickState {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t slider = 0;
  uint32_t pov = kPovCentred;
  uint8_t buttons[kJoystickButtons] = {};
};

enum class MouseButton { Left, Right, Middle };

// The three physical mouse buttons (before any left-right swap). A button reads as down when it
// is down now or was pressed at any moment since the previous read.
struct MouseButtons {
  bool left = false;
  bool right = false;
  bool middle = false;
  friend bool operator==(const MouseButtons&, const MouseButtons&) = default;
};

// A pointer position in the game's logical screen (800 x 600 for this game), whatever the size
// of the window or display it is shown in. It may lie outside the screen while the pointer is
// outside the window.
struct PointerPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

// The button latch every backend keeps: a press is remembered until the next read, so a click
// that goes down and up between two reads is still seen once.
class MouseButtonLatch {
public:
  void Press(MouseButton button) {
    down_[Index(button)] = true;
    latched_[Index(button)] = true;
  }
  void Release(MouseButton button) { down_[Index(button)] = false; }
  void Set(MouseButton button, bool down) { down ? Press(button) : Release(button); }
  // Down now or pressed since the previous Read; forgets the presses.
  MouseButtons Read() {
    MouseButtons result{down_[0] || latched_[0], down_[1] || latched_[1],
                        down_[2] || latched_[2]};
    latched_[0] = latched_[1] = latched_[2] = false;
    return result;
  }
  void Clear() { *this = MouseButtonLatch{}; }

private:
  static int Index(MouseButton button) { return static_cast<int>(button); }
  bool down_[3] = {};
  bool latched_[3] = {};
};

// Maps a pointer position in a window of windowWidth x windowHeight pixels, in which the logical
// screen is shown scaled as large as it fits with its aspect kept and centred (letterboxed), to
// logical coordinates. Positions in the bars map outside the logical screen. A window without
// area maps nothing and gives the position as it is.
PointerPosition MapToLogicalScreen(int32_t x, int32_t y, int32_t windowWidth, int32_t windowHeight,
                                   int32_t logicalWidth, int32_t logicalHeight);

class Input {
public:
  virtual ~Input() = default;

  // Fills keys with the keyboard now (kKeyDownBit for a key that is down) and returns true; false
  // when there is no keyboard or it cannot be read this time, with keys all 0.
  virtual bool ReadKeyboard(uint8_t (&keys)[kKeyCount]) = 0;

  // The attached joysticks, numbered 1..JoystickCount() (at most kMaxJoysticks).
  virtual int32_t JoystickCount() = 0;
  // The state of joystick `number`; false when it does not exist or cannot be read now (a lost
  // device is taken back on a later read).
  virtual bool ReadJoystick(int32_t number, JoystickState& state) = 0;

  // True while the game window is the one that receives the input.
  virtual bool IsForeground() = 0;
  // The mouse buttons as MouseButtonLatch::Read gives them.
  virtual MouseButtons ReadMouseButtons() = 0;
  // True when the user has made the right button the primary one.
  virtual bool ButtonsSwapped() = 0;
  // The pointer in logical screen coordinates.
  virtual PointerPosition CursorPosition() = 0;
};

// The input service in force.
inline Input& InputService() { return *Services().input; }

}  // namespace platform
