// The joysticks (game controllers among them) attached to the machine, read through SDL's
// joystick interface: numbered 1..count in SDL's device order, opened when first read and closed
// when they go away or at the end.
#pragma once

#include <cstdint>
#include <map>

#include "platform/input.h"

struct _SDL_Joystick;

namespace platform {

class SdlJoysticks {
 public:
  SdlJoysticks() = default;
  ~SdlJoysticks();
  SdlJoysticks(const SdlJoysticks&) = delete;
  SdlJoysticks& operator=(const SdlJoysticks&) = delete;

  // Attached devices, at most kMaxJoysticks; 0 when SDL's joystick support cannot start.
  int32_t Count();
  // Joystick `number` (1..Count()): axes 0 and 1 as x and y with the dead zone, 2 and 3 as z
  // and the slider, hat 0 as the direction, buttons 0..31. False for another number or a
  // device that cannot be opened.
  bool Read(int32_t number, JoystickState& state);

 private:
  bool Start();

  bool started_ = false;
  bool failed_ = false;
  std::map<int32_t, _SDL_Joystick*> open_;  // by instance id
};

}  // namespace platform
