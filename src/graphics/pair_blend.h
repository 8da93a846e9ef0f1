// The add and multiply cross-fades of two image sprites in one pass: where the two pictures
// overlap, the target is drawn through the pair rows (kernels_pair.h), and each picture's parts
// outside the overlap are drawn alone, so that the pixels are those of drawing the first
// picture and then the second, each on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"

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

// Draws `under` through the parts `open` (count disjoint rectangles inside the target's clip),
// then a and b as DrawPairBlended does, where the pass can read under's pixels in place of the
// target's over the overlap: under is then drawn only through the open parts outside the
// overlap. Taken where DrawPairBlended draws and under is an image sprite drawn by the SIMD
// opaque copy (its draw cover opaque, gUseMmx set) of an image other than the target, whose
// clipped rectangle holds the overlap. The pixels are those of drawing under through the open
// parts and then the two pictures, except over the overlap outside the open parts, where the
// pass draws over under's pixels (later objects cover those). Else false, with nothing drawn.
bool DrawPairBlendedOver(TArgbImage& target, TSurfaceSprite& under, const TRect* open,
                         size_t count, TSurfaceSprite& a, int32_t la, TSurfaceSprite& b,
                         int32_t lb);

// Off, DrawPairBlended and DrawPairBlendedOver draw nothing and return false, so the pictures
// are drawn one at a time: for tests that compare the two.
void UsePairBlend(bool on);
// The number of draws DrawPairBlendedOver has made: for tests that check it was taken.
uint64_t PairBlendOverDraws();
