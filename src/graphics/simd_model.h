// The SIMD path of the pixel kernels.
//
// A pixel is four 16-bit lanes (B, G, R, A). A weight w in 0..255 becomes w' = w + (w >> 7), which
// maps 0..255 onto 0..256, and lerp256(d, s, w') = (d * (256 - w') + s * w') >> 8 per lane. A row
// either weights all four lanes (the alpha lane moves toward the source alpha) or the three colour
// lanes only (the alpha lane keeps the destination's alpha). The combined weight of two values is
// (a' * b') >> 8.
//
// The scalar functions below are the model of that lane arithmetic: they define every SIMD result.
// The SSE2 rows compute the same values four pixels at a time and use the model for row tails,
// the AVX2 rows eight at a time (where the processor has AVX2) and use the SSE2 rows for theirs;
// where no SSE2 unit exists the model rows are the SIMD path.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "graphics/kernels.h"

// ---------------------------------------------------------------------------------------------
// Lane arithmetic.

inline uint32_t SimdWeight(uint32_t w) { return w + (w >> 7); }

// Combined weight of two primed weights.
inline uint32_t SimdCombine(uint32_t a, uint32_t b) { return (a * b) >> 8; }

inline uint32_t SimdLerpLane(uint32_t d, uint32_t s, uint32_t w) {
  return (d * (256 - w) + s * w) >> 8;
}

// lerp256 on all four lanes with the primed weight w.
inline TArgbColor SimdLerpAll(TArgbColor d, TArgbColor s, uint32_t w) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= SimdLerpLane((d >> shift) & 0xFF, (s >> shift) & 0xFF, w) << shift;
  }
  return out;
}

// lerp256 on the colour lanes; the alpha byte stays d's.
inline TArgbColor SimdLerpRgb(TArgbColor d, TArgbColor s, uint32_t w) {
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= SimdLerpLane((d >> shift) & 0xFF, (s >> shift) & 0xFF, w) << shift;
  }
  return out;
}

// Per-byte saturating add and subtract of two words.
inline uint32_t SimdAddBytes(uint32_t d, uint32_t s) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t v = ((d >> shift) & 0xFF) + ((s >> shift) & 0xFF);
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

inline uint32_t SimdSubtractBytes(uint32_t d, uint32_t s) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t a = (d >> shift) & 0xFF;
    uint32_t b = (s >> shift) & 0xFF;
    out |= (a > b ? a - b : 0) << shift;
  }
  return out;
}

// Each colour lane (c * w) >> 8 with the primed weight w; the alpha byte 0.
inline uint32_t SimdScaleRgb(TArgbColor c, uint32_t w) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 0xFF) * w) >> 8) << shift;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Row operations of the SIMD path. Weights passed in are already primed (0..256); n >= 0.

struct TSimdRows {
  // d = s with alpha 255.
  void (*CopyOpaque)(uint32_t* d, const uint32_t* s, int32_t n);
  // d = s where s != key.
  void (*CopyKey)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key);
  // d = lerp256 of the colour lanes toward s.
  void (*LerpRgb)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t w);
  void (*LerpRgbKey)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key, uint32_t w);
  // Source alpha at full opacity: sA' on all four lanes; a source of alpha 255 gives its RGB with
  // d's alpha when keepAlpha is set, else the source unchanged.
  void (*SrcAlpha)(uint32_t* d, const uint32_t* s, int32_t n, bool keepAlpha);
  // Source alpha under the primed opacity k: (sA' * k) >> 8 on the colour lanes.
  void (*SrcAlphaK)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);
  // Per-pixel coverage c (0..255): c' on all four lanes.
  void (*Masked)(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n);
  // Coverage under the primed opacity k: (c' * k) >> 8 on the colour lanes.
  void (*MaskedK)(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, uint32_t k);
  // d = lerp256 of the colour lanes toward one colour.
  void (*BlendColor)(uint32_t* d, int32_t n, uint32_t colour, uint32_t w);
  // Per-byte saturating add / subtract of one word.
  void (*AddColor)(uint32_t* d, int32_t n, uint32_t add);
  void (*SubtractColor)(uint32_t* d, int32_t n, uint32_t sub);
  // d = lerp256 of a's colour lanes toward b with t, a's alpha kept.
  void (*CrossFade)(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t t);
  // Each source over d by its own alpha (colour lanes), then the two results lerped by t; d's
  // alpha kept.
  void (*CrossFadeSrcAlpha)(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                            uint32_t t);
};

// The scalar model rows.
extern const TSimdRows gSimdModelRows;
// The SSE2 rows; null where the processor or the build has none.
extern const TSimdRows* const gSimdSse2Rows;
// The AVX2 rows; null where the processor or the build has none.
const TSimdRows* SimdAvx2Rows();

// The row sets, slowest first.
enum class TSimdRowSet : uint8_t { Model, Sse2, Avx2 };

// The rows the SIMD kernels use: the fastest set there is, unless limited below.
const TSimdRows& SimdRows();
// The set SimdRows() gives, and the name of a set ("model", "sse2", "avx2").
TSimdRowSet ActiveSimdRowSet();
const char* SimdRowSetName(TSimdRowSet set);
// Makes the SIMD kernels use no set faster than `fastest`; Avx2 lifts the limit. For tests and
// benchmarks that compare the sets.
void LimitSimdRows(TSimdRowSet fastest);
// Makes the SIMD kernels run on the model rows (true) or on the fastest rows (false).
void UseSimdModel(bool on);

// ---------------------------------------------------------------------------------------------
// Rows of the plain path's operators that have no SIMD rule of their own: the same results as
// the per-pixel operators, several pixels at a time. The model rows are the operators; the faster
// rows are used unless the SIMD rows are limited to the model (LimitSimdRows), whichever path the
// kernels are on, since their results are the plain path's either way.

struct TExactRows {
  // PixelAdd and PixelMultiply onto an opaque destination at opacity 0 < k <= 255.
  void (*Add)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);
  void (*Multiply)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);
  // Source alpha onto a destination with alpha at opacity k, as the source-alpha blit onto alpha
  // destinations draws it.
  void (*OverAlpha)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);
};
TExactRows ExactRows();

// ---------------------------------------------------------------------------------------------
// Index tables of the SIMD stretch and mask kernels, shared by all of them and rebuilt by every
// call that uses them; they only grow.

void InitStretchTables();
// Entry i = (x + i) mod tileWidth, i < count.
const int32_t* BuildColumnTileTable(int32_t x, int32_t tileWidth, int32_t count);
// Entry i = pitch * ((y + i) mod tileHeight).
const int32_t* BuildRowTileTable(int32_t y, int32_t tileHeight, int32_t pitch, int32_t count);
// Entry i = floor(i * step / count), by an integer accumulator.
const int32_t* BuildColumnStepTable(int32_t count, int32_t step);
// Entry i = stride * floor(i * step / count): byte offsets of the sampled rows.
const int32_t* BuildRowStepTable(int32_t count, int32_t step, int32_t stride);

// ---------------------------------------------------------------------------------------------
// The SIMD twins of the plain kernels. The plain kernel hands over to its twin when gUseMmx is set
// and the draw is one the twin covers (no tint; for the kernels onto alpha destinations, opacity
// 255 only).

void BlitCopySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                  const TRect& src);
void BlitKeySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src);
void BlitSrcAlphaSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                      const TRect& src);
void BlitMaskedSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src);
void StretchCopySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src, int32_t width, int32_t height);
void StretchKeySimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src, int32_t width, int32_t height);
void StretchSrcAlphaSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                         const TRect& src, int32_t width, int32_t height);

void BlendRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                       TArgbColor colour);
void AddRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                     TArgbColor colour);
void SubtractRectRowsSimd(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                          TArgbColor colour);

// Cross-fade rows at opacity 255 of the two specialised cases with a SIMD form.
void CrossFadeRowsSimd(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& a,
                       int32_t ax, int32_t ay, const TArgbImage& b, int32_t bx, int32_t by,
                       int32_t width, int32_t height, uint32_t level, bool sourceAlpha);
