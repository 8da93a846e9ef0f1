// Rows of the plain path's operators, several pixels at a time: the generic blits (every blend
// mode, with and without source alpha, onto opaque and alpha destinations), their keyed and
// tinted forms, and the tinted and reduced-opacity copies that have no SIMD rule of their own.
// Each row computes exactly what its per-pixel operator computes (ExactOpPixel), on every row
// set: the model rows are the per-pixel operators themselves, the SSE2 rows take four pixels and
// the AVX2 rows eight at a time. The row set is the one the SIMD rows use (LimitSimdRows), so
// that tests compare the sets on one machine; the results are the same whichever path is on.
#pragma once

#include <cstdint>

#include "graphics/kernels.h"

enum class TExactOp : uint8_t {
  // The sixteen operators of SelectPixelOp, in its order.
  Lerp,
  Blend,
  Add,
  AddAlpha,
  Subtract,
  SubtractAlpha,
  Multiply,
  MultiplyAlpha,
  OverConst,
  OverAlpha,
  AddOnAlpha,
  AddAlphaOnAlpha,
  SubtractOnAlpha,
  SubtractAlphaOnAlpha,
  MultiplyOnAlpha,
  MultiplyAlphaOnAlpha,
  // k = 255: s with alpha 255; else LerpOpaque(d, s, k). The tinted copy.
  LerpSolid,
  // LerpOpaque(d, s, alpha of s). The tinted source-alpha blit.
  LerpByAlpha,
  // k = 255: s; else s with alpha k over d (in d's place where d is transparent). The copy onto
  // a destination with alpha below full opacity.
  CopyOver,
  Count,
};

// One row's draw: opacity, colour key (a source pixel equal to it leaves d), and tint (each
// source pixel is first ModulateArgb(s, Tint); the key is compared with the untinted pixel).
struct TExactDraw {
  uint32_t K = 255;
  bool Keyed = false;
  uint32_t Key = 0;
  bool Tinted = false;
  uint32_t Tint = 0xFFFFFFFFu;
};

using TExactOpRow = void (*)(uint32_t* d, const uint32_t* s, int32_t n, const TExactDraw& draw);

// The per-pixel result every row of the operator gives (without key and tint).
TArgbColor ExactOpPixel(TExactOp op, TArgbColor d, TArgbColor s, uint32_t k);
// The operator of a per-pixel operator of SelectPixelOp; false for any other function.
bool ExactOpOf(TPixelOp op, TExactOp* out);
// The row of the operator for the draw's key and tint, on the active row set.
TExactOpRow ExactOpRow(TExactOp op, const TExactDraw& draw);
// Draws the row through the active row set.
inline void RunExactOpRow(TExactOp op, uint32_t* d, const uint32_t* s, int32_t n,
                          const TExactDraw& draw) {
  ExactOpRow(op, draw)(d, s, n, draw);
}

// The kernel bodies that draw row by row through these rows (stretches, masked generic and
// masked fill draws, masked draws onto alpha destinations, cross-fades with source-alpha sides)
// keep their per-pixel walks as the
// reference: on, they draw pixel by pixel again (the results are the same).
void UsePerPixelWalk(bool on);
bool PerPixelWalkOn();
