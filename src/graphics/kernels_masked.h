// The masked blit of two views as one draw: the pair of pictures of a mask wipe, the old one
// through one mask and the new one through another mask over the same channel, at the same place
// and of the same size. The channel row is read once for both, the spans where only one picture
// shows are copied, and where both show the two lerps are done in one pass over the
// destination.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "graphics/kernels.h"

class TArgbImage;

// True when BlitMaskedPairSimd gives exactly what the masked blits of a and then b give at
// (x, y): the SIMD path is on, the target is opaque, both views are masked blits only (no key,
// no source alpha, blend mode normal, a non-zero opacity), their masks read the same usable
// channel, the two source rectangles have one size, and neither source is the target.
bool MaskedPairFits(const TArgbImage& target, const TBlitParams& a, const TRect& srcA,
                    const TBlitParams& b, const TRect& srcB);

// The masked blit of a from srcA at (x, y), then that of b from srcB at (x, y), in one pass.
// Only for arguments MaskedPairFits accepts, with the rectangles inside the images.
void BlitMaskedPairSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& a,
                        const TRect& srcA, const TBlitParams& b, const TRect& srcB);

// The smallest rectangle of the target, for arguments MaskedPairFits accepts, outside which
// BlitMaskedPairSimd at (x, y) sets every pixel to a value that does not depend on what was
// there: the pixels where the new picture's coverage is full, or where it is none and the old
// one's is full, both pictures at full opacity. It may be larger than that (where finding the
// pixels would cost more than the claim saves, the whole draw): empty when every pixel is such.
TRect MaskedPairHole(int32_t x, int32_t y, const TBlitParams& a, const TRect& srcA,
                     const TBlitParams& b, const TRect& srcB);
