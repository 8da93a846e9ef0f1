/*
 * Holds injected input state and copies it out to the reader. The setters change what the next
 * read sees, and calls for a single joystick go through Find, which turns a 1-based number into an
 * entry or null, so an unknown number is ignored by the setters and fails the read.
 */
#include "platform/headless/input_headless.h"

#include <algorithm>
#include <cstring>

namespace platform {

HeadlessInput::HeadlessInput() { Clear(); }

bool HeadlessInput::ReadKeyboard(uint8_t (&keys)[kKeyCount]) {
  if (!keyboardAvailable_) {
    // The injected keys stay in keys_ and are read again once the keyboard is available.
    std::memset(keys, 0, sizeof keys);
    return false;
  }
  std::memcpy(keys, keys_, sizeof keys);
  return true;
}

int32_t HeadlessInput::JoystickCount() { return static_cast<int32_t>(joysticks_.size()); }

bool HeadlessInput::ReadJoystick(int32_t number, JoystickState& state) {
  Joystick* joystick = Find(number);
  if (joystick == nullptr || !joystick->readable) return false;
  state = joystick->state;
  return true;
}

void HeadlessInput::SetKey(uint8_t scanCode, bool down) {
  keys_[scanCode] = down ? kKeyDownBit : 0;
}

void HeadlessInput::ReleaseAllKeys() { std::memset(keys_, 0, sizeof keys_); }

void HeadlessInput::SetJoystickCount(int32_t count) {
  // Shrinking drops the states at the end; growing adds readable joysticks in their default state.
  joysticks_.resize(static_cast<size_t>(std::clamp(count, 0, kMaxJoysticks)));
}

void HeadlessInput::SetJoystick(int32_t number, const JoystickState& state) {
  if (Joystick* joystick = Find(number)) joystick->state = state;
}

void HeadlessInput::SetJoystickReadable(int32_t number, bool readable) {
  if (Joystick* joystick = Find(number)) joystick->readable = readable;
}

void HeadlessInput::Clear() {
  ReleaseAllKeys();
  keyboardAvailable_ = true;
  buttons_.Clear();
  cursor_ = PointerPosition{};
  foreground_ = true;
  swapped_ = false;
  joysticks_.clear();
}

HeadlessInput::Joystick* HeadlessInput::Find(int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(joysticks_.size())) return nullptr;
  return &joysticks_[static_cast<size_t>(number - 1)];
}

}  // namespace platform
