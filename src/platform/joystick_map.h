// The conversion of a joystick's raw readings into the JoystickState the input manager reads:
// signed 16-bit axes to -kJoystickAxisRange..kJoystickAxisRange (x and y with the dead zone of
// half their travel), the hat's direction bits to hundredths of a degree clockwise from up, and
// button states to button bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/input.h"

namespace platform {

// Hat direction bits, as joystick libraries report them.
inline constexpr uint8_t kHatUp = 0x01;
inline constexpr uint8_t kHatRight = 0x02;
inline constexpr uint8_t kHatDown = 0x04;
inline constexpr uint8_t kHatLeft = 0x08;

// A raw axis -32768..32767 over the whole range, linearly.
inline int32_t JoystickAxisFull(int16_t raw) {
  const int32_t v = std::max<int32_t>(raw, -32767);
  return v * kJoystickAxisRange / 32767;
}

// A raw axis with the dead zone: 0 within half the travel, the rest stretched over the range.
inline int32_t JoystickAxisDeadZone(int16_t raw) {
  constexpr int32_t kHalf = 16384;
  const int32_t v = std::max<int32_t>(raw, -32767);
  const int32_t magnitude = v < 0 ? -v : v;
  if (magnitude <= kHalf) return 0;
  const int32_t stretched = (magnitude - kHalf) * kJoystickAxisRange / (32767 - kHalf);
  return v < 0 ? -stretched : stretched;
}

// The hat's bits as a direction; kPovCentred when none or a contradictory pair is set.
inline uint32_t JoystickPovFromHat(uint8_t bits) {
  const bool up = (bits & kHatUp) != 0, down = (bits & kHatDown) != 0;
  const bool left = (bits & kHatLeft) != 0, right = (bits & kHatRight) != 0;
  if ((up && down) || (left && right)) return kPovCentred;
  if (up) return right ? 4500 : left ? 31500 : 0;
  if (down) return right ? 13500 : left ? 22500 : 18000;
  if (right) return 9000;
  if (left) return 27000;
  return kPovCentred;
}

}  // namespace platform
