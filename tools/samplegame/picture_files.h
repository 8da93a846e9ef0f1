// The picture files of the game folder: BMP (24 bits, bottom-up), the engine's ARGB files
// ("BGRA" 8 8 8 8, width, height, top-down B G R A rows) and PNG (RGBA through libpng).
#pragma once

#include <string>

#include "samplegame/canvas.h"

namespace samplegame {

// Encodes the canvas by the extension of `name` (".bmp", ".argb", ".png"); empty for another one.
std::string EncodePicture(const Canvas& canvas, const std::string& name);

}  // namespace samplegame
