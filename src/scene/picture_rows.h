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

// A run of n pixels of an opaque picture copied onto an opaque target as the plain copy blit
// copies it: through the SIMD copy row while the SIMD kernels are used (which sets each alpha
// byte), else byte for byte.
void CopyPictureRun(uint32_t* d, const uint32_t* s, int32_t n);

// The bits that copy sets in every pixel: the alpha byte with the SIMD kernels, none without.
uint32_t CopyPictureSetBits();
