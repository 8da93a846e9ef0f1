// The add and multiply cross-fades of two image sprites in one pass: where the two pictures
// overlap, the target is drawn through the pair rows (kernels_pair.h), and each picture's parts
// outside the overlap are drawn alone, so that the pixels are those of drawing the first
// picture and then the second, each on its own.
#pragma once

#include <cstdint>

class TArgbImage;
class TSurfaceSprite;

// Draws a at level la and then b at level lb as their DrawBlended would (each at the opacity
// its level, SubBlend and Blend give), in one pass over their overlap. Only draws the pass
// covers are made: both of the classes TSurfaceSprite or SprObjEx (whose draws are the ones
// reproduced), both visible, unscaled, not in fill mode, untinted, both drawn by the add or
// both by the multiply operator without key, source alpha or mask, onto a target without an
// alpha channel that is neither picture's image, each at an opacity of 1..254, their clipped
// rectangles overlapping. For any other draw nothing is drawn and false is returned: the caller
// draws each picture on its own.
bool DrawPairBlended(TArgbImage& target, TSurfaceSprite& a, int32_t la, TSurfaceSprite& b,
                     int32_t lb);

// Off, DrawPairBlended draws nothing and returns false, so the pictures are drawn one at a
// time: for tests that compare the two.
void UsePairBlend(bool on);
