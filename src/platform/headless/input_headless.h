// The input service for tests and the headless runner: the keyboard, mouse and joysticks are
// whatever the caller injects. Mouse buttons go through the same press latch as the real
// backend, so a press and release injected between two frames still counts as one click.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/input.h"

namespace platform {

class HeadlessInput final : public Input {
public:
  HeadlessInput();

  bool ReadKeyboard(uint8_t (&keys)[kKeyCount]) override;
  int32_t JoystickCount() override;
  bool ReadJoystick(int32_t number, JoystickState& state) override;
  bool IsForeground() override { return foreground_; }
  MouseButtons ReadMouseButtons() override { return buttons_.Read(); }
  bool ButtonsSwapped() override { return swapped_; }
  PointerPosition CursorPosition() override { return cursor_; }

  // Keyboard: one key down or up, or every key up.
  void SetKey(uint8_t scanCode, bool down);
  void ReleaseAllKeys();
  // While false, keyboard reads fail (no keyboard, or the device was lost).
  void SetKeyboardAvailable(bool available) { keyboardAvailable_ = available; }

  // Mouse.
  void PressMouse(MouseButton button) { buttons_.Press(button); }
  void ReleaseMouse(MouseButton button) { buttons_.Release(button); }
  // A click that goes down and up before the next frame reads the buttons.
  void ClickMouse(MouseButton button) {
    buttons_.Press(button);
    buttons_.Release(button);
  }
  void SetCursor(int32_t x, int32_t y) { cursor_ = PointerPosition{x, y}; }
  void SetForeground(bool foreground) { foreground_ = foreground; }
  void SetButtonsSwapped(bool swapped) { swapped_ = swapped; }

  // Joysticks: the number attached (0..kMaxJoysticks; existing states are kept), the state of
  // joystick `number` (1-based; ignored when it is not attached), and whether it can be read.
  void SetJoystickCount(int32_t count);
  void SetJoystick(int32_t number, const JoystickState& state);
  void SetJoystickReadable(int32_t number, bool readable);

  // Back to the start: nothing down, pointer at (0, 0), in the foreground, no joysticks.
  void Clear();

private:
  struct Joystick {
    JoystickState state;
    bool readable = true;
  };
  Joystick* Find(int32_t number);

  uint8_t keys_[kKeyCount] = {};
  bool keyboardAvailable_ = true;
  MouseButtonLatch buttons_;
  PointerPosition cursor_;
  bool foreground_ = true;
  bool swapped_ = false;
  std::vector<Joystick> joysticks_;
};

}  // namespace platform
