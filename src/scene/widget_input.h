// The input manager's frame as widgets read it (TWidget::UpdateFromInput).
#pragma once

#include "app/input.h"
#include "graphics/widget.h"

inline TWidgetInput WidgetInputOf(const TInputManager& input) {
  TWidgetInput out;
  out.Cursor = input.CursorPos;
  out.Held = input.Held();
  out.Pressed = input.Pressed();
  out.Released = input.Released();
  out.Moved = input.Moved;
  out.WheelSteps = input.WheelNotches;
  return out;
}

static_assert(kWidgetMouse1 == BtnMouse1 && kWidgetMouse2 == BtnMouse2);
