// One frame's input as the message-screen jobs' widgets read it, for the job tests.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "graphics/widget.h"

namespace widget_input {

// The pointer at p (moved this frame) with the given button words.
inline TWidgetInput At(TPoint p, uint32_t pressed = 0, uint32_t held = 0, uint32_t released = 0) {
  TWidgetInput input;
  input.Cursor = p;
  input.Pressed = pressed;
  input.Held = held;
  input.Released = released;
  input.Moved = true;
  return input;
}

}  // namespace widget_input
