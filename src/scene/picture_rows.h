// Reaching the pixels of an image picture by where they land on the target, for the transition
// items that write the target straight from the pictures' rows.
#pragma once

#include <cstdint>

class TDisplayObject;
class TSurfaceSprite;

// The image sprite behind a display object whose own draw is the sprite's, or null.
const TSurfaceSprite* AsImageSprite(const TDisplayObject* object);

// The pixel of the picture's image that its unscaled draw puts at target (x, y): image (src.left
// + x - X, src.top + y - Y). Only for points inside the picture's destination rectangle.
const uint32_t* PicturePixelAt(const TSurfaceSprite& picture, int32_t x, int32_t y);

// The bits the plain copy blit of an opaque picture onto an opaque target sets in every pixel:
// the alpha byte while the SIMD kernels are used (their copy row sets it), none without.
uint32_t CopyPictureSetBits();
