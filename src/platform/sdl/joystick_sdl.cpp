/*
 * Polls the devices on demand instead of through events: each Read refreshes SDL's state, closes
 * handles of devices that have gone, then finds or opens the wanted one. Read goes through Count,
 * and Count through Start, so SDL's joystick support comes up on first use. Handles are kept by
 * instance id because device indexes shift when something is unplugged.
 */
#include "platform/sdl/joystick_sdl.h"

#include <SDL.h>

#include <algorithm>

#include "platform/joystick_map.h"

namespace platform {

SdlJoysticks::~SdlJoysticks() {
  // The handles are closed while the subsystem they belong to is still running.
  for (auto& [id, joystick] : open_) SDL_JoystickClose(joystick);
  open_.clear();
  if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlJoysticks::Start() {
  if (started_) return true;
  // A failed start is remembered, so later polls return at once instead of trying SDL again.
  if (failed_) return false;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    failed_ = true;
    return false;
  }
  started_ = true;
  return true;
}

int32_t SdlJoysticks::Count() {
  if (!Start()) return 0;
  return std::clamp(SDL_NumJoysticks(), 0, kMaxJoysticks);
}

bool SdlJoysticks::Read(int32_t number, JoystickState& state) {
  state = JoystickState();
  if (number < 1 || number > Count()) return false;
  SDL_JoystickUpdate();
  // Devices that went away are closed.
  for (auto it = open_.begin(); it != open_.end();) {
    if (SDL_JoystickGetAttached(it->second)) {
      ++it;
    } else {
      SDL_JoystickClose(it->second);
      it = open_.erase(it);
    }
  }
  // Numbers count from 1 and SDL's indexes from 0: joystick 1 is index 0.
  const int index = number - 1;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  if (id < 0) return false;
  SDL_Joystick* joystick = nullptr;
  if (auto found = open_.find(id); found != open_.end()) {
    joystick = found->second;
  } else {
    joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) return false;
    open_[id] = joystick;
    // The update above ran before this device was open, so another one fetches its first state.
    SDL_JoystickUpdate();
  }
  const int axes = SDL_JoystickNumAxes(joystick);
  auto axis = [&](int n) -> int16_t { return n < axes ? SDL_JoystickGetAxis(joystick, n) : 0; };
  state.x = JoystickAxisDeadZone(axis(0));
  state.y = JoystickAxisDeadZone(axis(1));
  state.z = JoystickAxisFull(axis(2));
  state.slider = JoystickAxisFull(axis(3));
  state.pov = SDL_JoystickNumHats(joystick) > 0 ? JoystickPovFromHat(SDL_JoystickGetHat(joystick, 0))
                                                : kPovCentred;
  const int buttons = std::min(SDL_JoystickNumButtons(joystick), kJoystickButtons);
  for (int b = 0; b < buttons; ++b) {
    if (SDL_JoystickGetButton(joystick, b) != 0) state.buttons[b] = kKeyDownBit;
  }
  return true;
}

}  // namespace platform
