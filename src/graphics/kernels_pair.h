// Pair rows: two sources drawn onto an opaque destination in one pass, with the result of
// drawing the first at its opacity and then the second at its own, each through the per-pixel
// operator of the add or the multiply mode (PixelAdd, PixelMultiply). The add and multiply
// cross-fades draw their two pictures this way where the pictures overlap, so that the target
// row is read and written once instead of twice.
//
// The model rows are the two operators applied in turn; the SSE2 rows take four pixels and the
// AVX2 rows eight at a time, with the same results to the bit. The row set is the one the SIMD
// rows use (LimitSimdRows), whichever path the kernels are on: the results are the plain path's
// either way.
#pragma once

#include <cstdint>

#include "graphics/kernels.h"

enum class TPairOp : uint8_t { Add, Multiply };

// Opacities of the pair rows: each in 1..254 (at 0 a source leaves the destination, at 255 the
// operators take other forms; draws with those levels are drawn one source at a time).
constexpr uint32_t kPairMinOpacity = 1;
constexpr uint32_t kPairMaxOpacity = 254;
inline bool PairOpacityInRange(uint32_t k) { return k >= kPairMinOpacity && k <= kPairMaxOpacity; }

// d = op(op(d, a, ka), b, kb) per pixel, ka and kb in range.
using TPairRow = void (*)(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                          uint32_t ka, uint32_t kb);

// d = op(op(u | 0xFF000000, a, ka), b, kb) per pixel: the pair drawn over the pixels an opaque
// copy of u would have left in d, without that copy (u is never d).
using TPairOverRow = void (*)(uint32_t* d, const uint32_t* u, const uint32_t* a,
                              const uint32_t* b, int32_t n, uint32_t ka, uint32_t kb);

// The result every row gives for one pixel.
TArgbColor PairPixel(TPairOp op, TArgbColor d, TArgbColor a, TArgbColor b, uint32_t ka,
                     uint32_t kb);
// The row of the operator on the active row set.
TPairRow PairRow(TPairOp op);
TPairOverRow PairOverRow(TPairOp op);

// Draws the width x height areas of a at (ax, ay) and of b at (bx, by) onto the target at (x, y)
// row by row through the pair row. Nothing is clipped: the areas lie inside their images, and
// neither image is the target. False (nothing drawn) when an opacity is out of range or the
// target has an alpha channel.
bool PairBlit(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& a, int32_t ax,
              int32_t ay, const TArgbImage& b, int32_t bx, int32_t by, int32_t width,
              int32_t height, TPairOp op, uint32_t ka, uint32_t kb);

// PairBlit over the width x height area of under at (ux, uy) in place of the target's pixels:
// the target's area gets the pair drawn over what an opaque copy of that area (alpha bytes set)
// would have left there. The target is none of the three images.
bool PairBlitOver(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& under,
                  int32_t ux, int32_t uy, const TArgbImage& a, int32_t ax, int32_t ay,
                  const TArgbImage& b, int32_t bx, int32_t by, int32_t width, int32_t height,
                  TPairOp op, uint32_t ka, uint32_t kb);
