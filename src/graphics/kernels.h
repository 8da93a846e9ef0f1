// Pixel kernels: the per-pixel operators, the rectangle row operations used by TArgbImage, the
// blit kernels and their eight dispatch tables, the cross-fade, the area-averaging resampler and
// the glyph blitters.
//
// Two paths compute the kernels: the plain path (exact divisions by 255) and the SIMD path (four
// 16-bit lanes, weights w + (w >> 7) and shifts by 8), chosen once per process by EnableMmx. The
// two may differ by one in a channel and in the destination's alpha byte. A kernel never clips:
// it is given a destination position and a source rectangle that lie inside both images.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"

class TArgbImage;
class TAlphaMask;

// 0xAARRGGBB, straight alpha, stored as bytes B, G, R, A.
using TArgbColor = uint32_t;

// ---------------------------------------------------------------------------------------------
// Blit flag bits: the low five bits of an image view's flag word form the index into a table.

constexpr uint32_t BlitColorKey = 0x01;     // source pixels equal to ColorKey are not drawn
constexpr uint32_t BlendMode = 0x06;        // mask of the blend-mode bits
constexpr uint32_t BlendNormal = 0x00;
constexpr uint32_t BlendAdd = 0x02;
constexpr uint32_t BlendSubtract = 0x04;
constexpr uint32_t BlendMultiply = 0x06;
constexpr uint32_t BlitSourceAlpha = 0x08;  // the source pixels' own alpha takes part
constexpr uint32_t BlitMask = 0x10;         // coverage comes from the view's mask
constexpr uint32_t BlitIndexMask = 0x1F;
constexpr uint32_t ViewModulate = 0x200;    // tint by the RGB of ModulateColor

// What a kernel reads of an image view. The image view holds these fields (and more: source
// rectangle, destination size); a kernel is handed them as one value.
struct TBlitParams {
  TArgbImage* Image = nullptr;           // the source image (not owned)
  uint32_t Flag = 0;                     // flag word; bits 0-4 as above, ViewModulate
  TArgbColor ColorKey = 0;               // compared with all 32 bits of a source pixel
  TArgbColor ColorFill = 0xFF000000u;    // colour of the silhouette in the fill tables
  uint32_t ModulateColor = 0xFFFFFFFFu;  // bits 24-31 the opacity, bits 0-23 an RGB tint
  const TAlphaMask* Mask = nullptr;      // coverage mask (not owned)

  const TArgbImage* GetImageConst() const { return Image; }
  uint32_t GetFlags() const { return Flag; }
  bool IsColorKeyOn() const { return (Flag & BlitColorKey) != 0; }
  bool HasSourceAlpha() const { return (Flag & BlitSourceAlpha) != 0; }
  bool HasMask() const { return (Flag & BlitMask) != 0; }
  uint32_t GetBlendMode() const { return Flag & BlendMode; }
  bool IsModulated() const { return (Flag & ViewModulate) != 0; }
  TArgbColor GetColorKey() const { return ColorKey; }
  TArgbColor GetColorFill() const { return ColorFill; }
  uint32_t GetBlend() const { return ModulateColor >> 24; }
  uint32_t GetModulateColor() const { return ModulateColor; }
  const TAlphaMask* GetMask() const { return Mask; }
  // Modulated and the tint is not white: the draw multiplies the source by ModulateColor.
  bool IsTinted() const { return IsModulated() && (ModulateColor & 0xFFFFFFu) != 0xFFFFFFu; }
};

// ---------------------------------------------------------------------------------------------
// Channel arithmetic of the plain path.

// Truncating division by 255 of 0 <= x <= 255 * 255 * 255, as the high half of a 64-bit product.
inline uint32_t Div255(uint32_t x) {
  return static_cast<uint32_t>((static_cast<uint64_t>(x) * 0x01010101u + 0x10000u) >> 32);
}

// Opacity product x * y / 255 rounded down.
inline uint32_t MulDiv255(uint32_t x, uint32_t y) { return Div255(x * y); }

inline uint32_t AlphaOf(TArgbColor c) { return c >> 24; }
inline TArgbColor WithAlpha(TArgbColor c, uint32_t alpha) { return (c & 0xFFFFFFu) | (alpha << 24); }

// Combined weight of a source alpha and an opacity: sA at k = 255, 0 when sA * k < 255.
uint32_t AlphaWeight(uint32_t sA, uint32_t k);

// Each channel div255(d * (255 - k) + s * k); alpha 255.
TArgbColor LerpOpaque(TArgbColor d, TArgbColor s, uint32_t k);
// Per channel of two 0x00RRGGBB words: min(255, x + y) and max(0, x - y).
uint32_t AddSaturate(uint32_t x, uint32_t y);
uint32_t SubtractSaturate(uint32_t x, uint32_t y);
TArgbColor MultiplyLerpRgb(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor MultiplyOverArgb(TArgbColor d, TArgbColor s, uint32_t k);
// Each of A, R, G, B div255(s * m).
TArgbColor ModulateArgb(TArgbColor s, TArgbColor m);
// Each of R, G, B div255(c * w), the alpha byte cleared.
uint32_t ScaleRgb(TArgbColor c, uint32_t w);

// ---------------------------------------------------------------------------------------------
// Per-pixel operators (destination, source, opacity) -> colour.

using TPixelOp = TArgbColor (*)(TArgbColor d, TArgbColor s, uint32_t k);

// Opaque destinations.
TArgbColor PixelLerp(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelBlend(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelAdd(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelAddAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelSubtract(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelSubtractAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelMultiply(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelMultiplyAlpha(TArgbColor d, TArgbColor s, uint32_t k);

// Destinations with alpha.
TArgbColor PixelOverConst(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelOverAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelAddOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelAddAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelSubtractOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelSubtractAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelMultiplyOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);
TArgbColor PixelMultiplyAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k);

// The operator for a blend mode (BlendNormal..BlendMultiply) with or without source alpha.
TPixelOp SelectPixelOp(uint32_t mode, bool sourceAlpha, bool destinationAlpha);

// ---------------------------------------------------------------------------------------------
// Rectangle row operations: top-left pixel, width, height, stride in bytes, colour.

void FillRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                  TArgbColor colour);
// "Over" composition of the colour onto every pixel.
void BlendRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                   TArgbColor colour);
// Saturating add / subtract of the colour's RGB scaled by its alpha.
void AddRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                 TArgbColor colour);
void SubtractRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                      TArgbColor colour);
// Row-wise memmove: overlapping rows are safe.
void CopyRectRows(TArgbColor* dst, const TArgbColor* src, int32_t width, int32_t height,
                  int32_t dstStride, int32_t srcStride);

// ---------------------------------------------------------------------------------------------
// Blit kernels and their dispatch tables (32 entries each, indexed by Flag & 0x1F).

using TBlitKernel = void (*)(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                             const TRect& src);
using TStretchKernel = void (*)(TArgbImage* target, int32_t x, int32_t y,
                                const TBlitParams& view, const TRect& src, int32_t width,
                                int32_t height);

extern const std::array<TBlitKernel, 32> gBlitTableAlpha;
extern const std::array<TBlitKernel, 32> gBlitTableOpaque;
extern const std::array<TStretchKernel, 32> gStretchTableAlpha;
extern const std::array<TStretchKernel, 32> gStretchTableOpaque;
extern const std::array<TBlitKernel, 32> gFillBlitTableAlpha;
extern const std::array<TBlitKernel, 32> gFillBlitTableOpaque;
extern const std::array<TStretchKernel, 32> gFillStretchTableAlpha;
extern const std::array<TStretchKernel, 32> gFillStretchTableOpaque;

// Unscaled, opaque destination.
void BlitCopy(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view, const TRect& src);
void BlitKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view, const TRect& src);
void BlitSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                  const TRect& src);
void BlitGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src);
void BlitMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                const TRect& src);
void BlitMaskedGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src);
// Unscaled, destination with alpha.
void BlitCopyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src);
void BlitKeyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src);
void BlitSrcAlphaOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                         const TRect& src);
void BlitGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src);
void BlitMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src);
void BlitMaskedGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                              const TRect& src);

// Scaled (nearest neighbour), opaque destination.
void StretchCopy(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height);
void StretchKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                const TRect& src, int32_t width, int32_t height);
void StretchSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src, int32_t width, int32_t height);
void StretchGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src, int32_t width, int32_t height);
void StretchMaskedGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                          const TRect& src, int32_t width, int32_t height);
// Scaled, destination with alpha.
void StretchCopyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src, int32_t width, int32_t height);
void StretchKeyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src, int32_t width, int32_t height);
void StretchSrcAlphaOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                            const TRect& src, int32_t width, int32_t height);
void StretchGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                           const TRect& src, int32_t width, int32_t height);
void StretchMaskedGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y,
                                 const TBlitParams& view, const TRect& src, int32_t width,
                                 int32_t height);

// Fill mode: the source gives the shape (key, alpha, mask), the colour is the view's ColorFill.
void FillBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view, const TRect& src);
void FillBlitKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src);
void FillBlitSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                      const TRect& src);
void FillBlitMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src);
void FillBlitOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src);
void FillBlitMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                           const TRect& src);
void FillStretch(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height);
void FillStretchMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src, int32_t width, int32_t height);
void FillStretchOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src, int32_t width, int32_t height);
void FillStretchMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                              const TRect& src, int32_t width, int32_t height);

// ---------------------------------------------------------------------------------------------
// Cross-fade, resampling, glyphs.

// Draws the blend of two equally sized source areas (view a at (ax, ay), view b at (bx, by) in
// their images) onto the width x height area at (x, y): level 0 shows a, 255 shows b; opacity 0
// draws nothing.
void CrossFadeBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& a, int32_t ax,
                   int32_t ay, const TBlitParams& b, int32_t bx, int32_t by, int32_t width,
                   int32_t height, uint32_t opacity, uint32_t level);

// Resamples the source rectangle to width x height by area averaging and stores the result
// unchanged at (x, y). False (nothing drawn) for an empty rectangle or size, or when the
// temporary buffer cannot be had.
bool StretchFiltered(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& source,
                     const TRect& src, int32_t width, int32_t height);

// Coverage of the 17 gray levels (0..16) of an anti-aliased glyph.
extern const uint32_t gGlyphLevels[17];

// Glyph rows of levels 0..16 (one byte each) composited in the colour.
void BlitGlyphGray4(TArgbColor* target, const uint8_t* glyph, int32_t width, int32_t height,
                    int32_t targetStride, int32_t glyphPitch, TArgbColor colour);
// 1-bit glyph rows (most significant bit first): each set bit stores the colour.
void BlitGlyphMono(TArgbColor* target, const uint8_t* bits, int32_t width, int32_t height,
                   int32_t targetStride, int32_t pitch, TArgbColor colour);

// ---------------------------------------------------------------------------------------------
// Path selection.

// 1 while the SIMD kernels are used.
extern int32_t gUseMmx;

// Clears gUseMmx, then sets it when want is set and the processor has the SIMD unit. Returns the
// flag.
bool EnableMmx(bool want);
