// The painters that draw the sample game's pictures from their description items.
#pragma once

#include <string>

#include "samplegame/canvas.h"
#include "samplegame/description.h"

namespace samplegame {

// The picture of a "picture" item; false with a message for an unknown style.
bool Paint(const Item& item, Canvas* canvas, std::string* error);

}  // namespace samplegame
