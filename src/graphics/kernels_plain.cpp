// The plain path of the pixel kernels: the operators, the rectangle row operations, the blit,
// stretch and fill kernels, the glyph blitters and the choice of path.

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// Draws images, colour fills and glyph bitmaps onto 32-bit ARGB pixels with integer arithmetic, on
// opaque targets and on targets that keep alpha. The rectangle kernels wrap their arguments in a
// Walk, stop when it is empty, and otherwise hand it to a body that picks an operator from the
// view's mode, key, tint, mask and opacity. A body draws through row functions fed by
// EachSourceRow, or pixel by pixel through WalkBlit or WalkStretch, and a change to one way has to
// be matched in the other. gUseMmx, set by EnableMmx, sends some kernels to Simd counterparts
// first, while gPerPixelWalk holds scaled, masked and fill draws to the per-pixel loops.
int32_t gUseMmx = 0;

// Entry i is i * 255 / 16 rounded to the nearest integer, so the ends are exactly 0 and 255: entry
// 8 is 127.5, stored as 128, and entry 9 is 143.4, stored as 143.
const uint32_t gGlyphLevels[17] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                   143, 159, 175, 191, 207, 223, 239, 255};

// ---------------------------------------------------------------------------------------------
// Arithmetic and operators.

namespace {

inline uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
inline uint32_t Rgb(uint32_t c) { return c & 0xFFFFFFu; }

}  // namespace

// Combines a source alpha and an opacity into one weight. Opacity 255 hands the alpha back without
// any division, and a product below 255 is cut to 0 explicitly: alpha 1 at opacity 200 gives 200,
// so weight 0, and the operators then leave the destination alone.
uint32_t AlphaWeight(uint32_t sA, uint32_t k) {
  if (k == 255) return sA;
  uint32_t p = sA * k;
  return p < 255 ? 0 : Div255(p);
}

// The two factors add up to 255, so a channel's sum is at most 255 * 255 and the quotient cannot
// spill into the next channel. With d 100, s 200 and k 51 a channel is (100 * 204 + 200 * 51) /
// 255 = 120. The alphas of both inputs are ignored and the result is opaque.
TArgbColor LerpOpaque(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= Div255(Ch(d, shift) * (255 - k) + Ch(s, shift) * k) << shift;
  }
  return out;
}

// Channels are added separately and clamped, so 200 + 100 gives 255 and no carry reaches the
// neighbour. The alpha byte of the result is 0; callers put in the one they want.
uint32_t AddSaturate(uint32_t x, uint32_t y) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= std::min<uint32_t>(255, Ch(x, shift) + Ch(y, shift)) << shift;
  }
  return out;
}

uint32_t SubtractSaturate(uint32_t x, uint32_t y) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t a = Ch(x, shift);
    uint32_t b = Ch(y, shift);
    // The channels are unsigned, so the comparison has to come before the subtraction: 10 - 30
    // would wrap to a huge value instead of giving 0.
    out |= (a > b ? a - b : 0) << shift;
  }
  return out;
}

// Multiplies d by s with strength k and always returns an opaque pixel. A white source leaves the
// colour as it was, and a black one darkens it by k / 255.
TArgbColor MultiplyLerpRgb(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t dc = Ch(d, shift);
    uint32_t sc = Ch(s, shift);
    // Below 255 the amount taken from d grows with k and with the darkness of s. With dc 200, sc 0
    // and k 51 that is 200 - 51 * 200 / 255 = 160; with sc 255 the inner term is 0 and dc stays.
    // The form for 255 divides once instead of twice, so merging the two depends on how Div255
    // rounds.
    uint32_t c = k == 255 ? Div255(dc * sc) : dc - Div255((k - Div255(k * sc)) * dc);
    out |= c << shift;
  }
  return out;
}

TArgbColor MultiplyOverArgb(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t dA = AlphaOf(d);
  // The new alpha is the union of the two coverages: dA 85 and k 51 give 85 + 51 - 17 = 119. An
  // opaque destination stays at 255, and the result never falls below dA.
  return WithAlpha(MultiplyLerpRgb(d, s, k), dA + k - Div255(dA * k));
}

// The loop runs to shift 32, unlike the RGB helpers, so alpha is modulated too. A tint with alpha
// below 255 therefore also lowers the weight of draws that use the modulated alpha.
TArgbColor ModulateArgb(TArgbColor s, TArgbColor m) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= Div255(Ch(s, shift) * Ch(m, shift)) << shift;
  return out;
}

// Leaves the alpha byte at 0, which lets the result go straight into AddSaturate or
// SubtractSaturate and be combined with a destination alpha by OR.
uint32_t ScaleRgb(TArgbColor c, uint32_t w) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) out |= Div255(Ch(c, shift) * w) << shift;
  return out;
}

// The two ends are more than shortcuts: they return d or s with its own alpha byte, while
// LerpOpaque in between always writes alpha 255.
TArgbColor PixelLerp(TArgbColor d, TArgbColor s, uint32_t k) {
  if (k == 0) return d;
  if (k == 255) return s;
  return LerpOpaque(d, s, k);
}

TArgbColor PixelBlend(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t w = AlphaWeight(AlphaOf(s), k);
  if (w == 0) return d;
  // A weight of 255 needs both the source alpha and k to be 255, so the s returned here is already
  // opaque.
  if (w == 255) return s;
  return LerpOpaque(d, s, w);
}

namespace {

// The add and subtract operators onto opaque destinations: s RGB 0 or weight 0 leave d; else the
// saturating combination with s scaled by the weight (unscaled at 255), alpha 255.
template <uint32_t (*Combine)(uint32_t, uint32_t)>
inline TArgbColor AddLike(TArgbColor d, TArgbColor s, uint32_t w) {
  // A skipped pixel keeps its alpha byte exactly as stored; only a pixel that is really combined
  // gets alpha 255. Black sources count as skipped, since adding or subtracting 0 changes no
  // colour.
  if (Rgb(s) == 0 || w == 0) return d;
  return 0xFF000000u | Combine(Rgb(d), w == 255 ? Rgb(s) : ScaleRgb(s, w));
}

// The same onto destinations with alpha: a transparent destination becomes 0, else d's alpha is
// kept.
template <uint32_t (*Combine)(uint32_t, uint32_t)>
inline TArgbColor AddLikeOnAlpha(TArgbColor d, TArgbColor s, uint32_t w) {
  // This test has to stay ahead of the one for a transparent destination: a black or weightless
  // source returns d whole, even when d is transparent and still holds colour bits. Only a source
  // that contributes turns such a pixel into 0.
  if (Rgb(s) == 0 || w == 0) return d;
  if (AlphaOf(d) == 0) return 0;
  return (d & 0xFF000000u) | Combine(Rgb(d), ScaleRgb(s, w));
}

}  // namespace

TArgbColor PixelAdd(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLike<AddSaturate>(d, s, k);
}
TArgbColor PixelAddAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLike<AddSaturate>(d, s, AlphaWeight(AlphaOf(s), k));
}
TArgbColor PixelSubtract(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLike<SubtractSaturate>(d, s, k);
}
TArgbColor PixelSubtractAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLike<SubtractSaturate>(d, s, AlphaWeight(AlphaOf(s), k));
}

TArgbColor PixelMultiply(TArgbColor d, TArgbColor s, uint32_t k) {
  // Without this test MultiplyLerpRgb would leave the colour alone at k 0 but still force the
  // alpha byte to 255.
  if (k == 0) return d;
  return MultiplyLerpRgb(d, s, k);
}

TArgbColor PixelMultiplyAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t w = AlphaWeight(AlphaOf(s), k);
  if (w == 0) return d;
  return MultiplyLerpRgb(d, s, w);
}

TArgbColor PixelOverConst(TArgbColor d, TArgbColor s, uint32_t k) {
  if (k == 0) return d;
  // At full opacity this is a plain copy that keeps whatever alpha s carries.
  if (k == 255) return s;
  if (AlphaOf(d) > 0) return BlendOver(d, WithAlpha(s, k));
  // A transparent destination takes the source at alpha 255, not at k. CopyOnAlphaBody stores k in
  // that case, so the two cannot stand in for each other.
  return WithAlpha(s, 255);
}

TArgbColor PixelOverAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t w = AlphaWeight(AlphaOf(s), k);
  if (w == 0) return d;
  if (w == 255) return s;
  if (AlphaOf(d) > 0) return BlendOver(d, WithAlpha(s, w));
  // With nothing underneath there is no colour to mix with, so s is stored as it is and its weight
  // becomes the pixel's alpha.
  return WithAlpha(s, w);
}

TArgbColor PixelAddOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLikeOnAlpha<AddSaturate>(d, s, k);
}
TArgbColor PixelAddAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLikeOnAlpha<AddSaturate>(d, s, AlphaWeight(AlphaOf(s), k));
}
TArgbColor PixelSubtractOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLikeOnAlpha<SubtractSaturate>(d, s, k);
}
TArgbColor PixelSubtractAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  return AddLikeOnAlpha<SubtractSaturate>(d, s, AlphaWeight(AlphaOf(s), k));
}

TArgbColor PixelMultiplyOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  if (k == 0) return d;
  // As in the add and subtract operators, a transparent destination becomes 0 and takes no colour
  // from the source; the opacity test comes first, so k 0 still returns d untouched.
  if (AlphaOf(d) == 0) return 0;
  return MultiplyOverArgb(d, s, k);
}

TArgbColor PixelMultiplyAlphaOnAlpha(TArgbColor d, TArgbColor s, uint32_t k) {
  uint32_t w = AlphaWeight(AlphaOf(s), k);
  if (w == 0) return d;
  if (AlphaOf(d) == 0) return 0;
  return MultiplyOverArgb(d, s, w);
}

TPixelOp SelectPixelOp(uint32_t mode, bool sourceAlpha, bool destinationAlpha) {
  // [destination has alpha][mode / 2][source alpha]
  static constexpr TPixelOp kOps[2][4][2] = {
      {{PixelLerp, PixelBlend},
       {PixelAdd, PixelAddAlpha},
       {PixelSubtract, PixelSubtractAlpha},
       {PixelMultiply, PixelMultiplyAlpha}},
      {{PixelOverConst, PixelOverAlpha},
       {PixelAddOnAlpha, PixelAddAlphaOnAlpha},
       {PixelSubtractOnAlpha, PixelSubtractAlphaOnAlpha},
       {PixelMultiplyOnAlpha, PixelMultiplyAlphaOnAlpha}}};
  // The masked mode is halved into a row of the table, so it has to come out as 0, 2, 4 or 6. A
  // masked value of 2 with source alpha on an opaque destination reads kOps[0][1][1], which is
  // PixelAddAlpha. Operators added here must also go into AllPixelOps, or WithPixelOp will draw
  // nothing for them.
  return kOps[destinationAlpha ? 1 : 0][(mode & BlendMode) >> 1][sourceAlpha ? 1 : 0];
}

// ---------------------------------------------------------------------------------------------
// Rectangle row operations.

namespace {

// The stride counts bytes, not pixels, hence the step through uint8_t. The product is widened
// first so that a large row times stride does not overflow 32 bits, and a negative stride walks
// upwards.
inline uint32_t* RowAt(uint32_t* base, int32_t row, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) +
                                     static_cast<intptr_t>(row) * stride);
}

inline const uint32_t* RowAt(const uint32_t* base, int32_t row, int32_t stride) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) +
                                           static_cast<intptr_t>(row) * stride);
}

// f receives the stored pixel and returns its replacement, so it has to return d itself where
// nothing should change. A width or height of 0 or less runs no iteration.
template <class F>
void ForEachRectPixel(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride, F&& f) {
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* row = RowAt(pixels, j, stride);
    for (int32_t i = 0; i < width; ++i) row[i] = f(row[i]);
  }
}

}  // namespace

void FillRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                  TArgbColor colour) {
  if (width <= 0) return;
  for (int32_t j = 0; j < height; ++j) std::fill_n(RowAt(pixels, j, stride), width, colour);
}

void BlendRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                   TArgbColor colour) {
  uint32_t a = AlphaOf(colour);
  if (a == 0 || width <= 0) return;
  if (a == 255) {
    // An opaque colour hides what is below it, so the rectangle is simply filled, whichever path
    // is on.
    FillRectRows(pixels, width, height, stride, colour);
    return;
  }
  if (gUseMmx) {
    BlendRectRowsSimd(pixels, width, height, stride, colour);
    return;
  }
  ForEachRectPixel(pixels, width, height, stride, [colour](uint32_t d) {
    // A pixel with alpha 0 takes the colour whole, alpha included, instead of being blended with
    // the leftover colour bits it holds.
    return AlphaOf(d) > 0 ? BlendOver(d, colour) : colour;
  });
}

namespace {

template <uint32_t (*Combine)(uint32_t, uint32_t)>
void AddLikeRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                     TArgbColor colour) {
  uint32_t a = AlphaOf(colour);
  // The colour is scaled by its own alpha once, before the loop, because it is the same for the
  // whole rectangle. At 255 it is used unscaled.
  uint32_t c = a == 255 ? Rgb(colour) : ScaleRgb(colour, a);
  ForEachRectPixel(pixels, width, height, stride, [c](uint32_t d) {
    // Transparent pixels are left exactly as they are here, while AddLikeOnAlpha clears them to 0;
    // the alpha of the others is kept.
    return AlphaOf(d) > 0 ? (d & 0xFF000000u) | Combine(Rgb(d), c) : d;
  });
}

}  // namespace

void AddRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                 TArgbColor colour) {
  if (AlphaOf(colour) == 0 || width <= 0) return;
  if (gUseMmx) {
    AddRectRowsSimd(pixels, width, height, stride, colour);
    return;
  }
  AddLikeRectRows<AddSaturate>(pixels, width, height, stride, colour);
}

void SubtractRectRows(TArgbColor* pixels, int32_t width, int32_t height, int32_t stride,
                      TArgbColor colour) {
  if (AlphaOf(colour) == 0 || width <= 0) return;
  if (gUseMmx) {
    SubtractRectRowsSimd(pixels, width, height, stride, colour);
    return;
  }
  AddLikeRectRows<SubtractSaturate>(pixels, width, height, stride, colour);
}

void CopyRectRows(TArgbColor* dst, const TArgbColor* src, int32_t width, int32_t height,
                  int32_t dstStride, int32_t srcStride) {
  // This test is needed for correctness: a negative width cast to size_t below would become an
  // enormous byte count.
  if (width <= 0) return;
  for (int32_t j = 0; j < height; ++j) {
    // memmove allows overlap inside one row. Rows are copied from top to bottom, so a source row
    // must not be among the destination rows written before it is read.
    std::memmove(RowAt(dst, j, dstStride), RowAt(src, j, srcStride),
                 static_cast<size_t>(width) * 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Walking the pixels of a draw.

namespace {

// Coverage of the view's mask at destination pixels: the channel tiled from the target's origin,
// each byte looked up in the mask's table (optionally pre-scaled by an opacity).
class MaskCoverage {
public:
  // The % operator keeps the sign of v, so negative positions need a second step: -3 with n 8
  // gives -3, then 5. n must be greater than 0.
  static int32_t Wrap(int32_t v, int32_t n) {
    int32_t r = v % n;
    return r < 0 ? r + n : r;
  }

  // False when the view has no mask with pixels: such a draw draws nothing.
  bool Init(const TBlitParams& view, uint32_t k) {
    const TAlphaMask* mask = view.GetMask();
    // The channel pointer is kept but not owned, so the view's mask must outlive this object.
    channel_ = mask ? mask->UsableChannel() : nullptr;
    if (!channel_) return false;
    for (int i = 0; i < 256; ++i) {
      // The opacity is folded into the table here, once, rather than into the pixels. Callers that
      // later pass the opacity to an operator must give 255, or it would count twice.
      table_[i] = k == 255 ? mask->table[i] : Div255(mask->table[i] * k);
      bytes_[i] = static_cast<uint8_t>(table_[i]);
      // The flag starts as true and can only be cleared, so an object is meant for one Init. While
      // it stays true the lookup changes nothing and Row may copy bytes directly.
      identity_ = identity_ && table_[i] == static_cast<uint32_t>(i);
    }
    return true;
  }
  // The coverage of destination row Y from column X over n pixels into out: the channel row's
  // bytes looked up in runs between the tile's seams.
  void Row(int32_t X, int32_t Y, int32_t n, uint8_t* out) const {
    // Unlike StartRow, this keeps no position, so rows can be asked for in any order and the
    // cursor of Next is not disturbed.
    const uint8_t* row =
        channel_->data + static_cast<intptr_t>(Wrap(Y, channel_->Height)) * channel_->pitch;
    int32_t col = Wrap(X, channel_->Width);
    for (int32_t i = 0; i < n; col = 0) {
      // A run ends at the tile's right edge and the next starts at column 0. For a channel 8 wide,
      // X 6 and n 12 give runs of 2, 8 and 2.
      const int32_t run = std::min(n - i, channel_->Width - col);
      if (identity_) {
        std::memcpy(out + i, row + col, static_cast<size_t>(run));
      } else {
        for (int32_t j = 0; j < run; ++j) out[i + j] = bytes_[row[col + j]];
      }
      i += run;
    }
  }
  // Starts destination row Y at column X (both >= 0).
  void StartRow(int32_t X, int32_t Y) {
    // Sets the cursor that Next advances, so it must be called before the first pixel of a row;
    // the walks do this through their row callback.
    row_ = channel_->data + static_cast<intptr_t>(Wrap(Y, channel_->Height)) * channel_->pitch;
    col_ = Wrap(X, channel_->Width);
  }
  // Coverage at the current column, then one column on.
  uint32_t Next() {
    uint32_t c = table_[row_[col_]];
    // The cursor moves by one pixel per call, so a walk has to call Next exactly once for each
    // destination pixel, including those it then skips.
    if (++col_ == channel_->Width) col_ = 0;
    return c;
  }

private:
  const TAlphaChannel* channel_ = nullptr;
  const uint8_t* row_ = nullptr;
  int32_t col_ = 0;
  uint32_t table_[256] = {};
  uint8_t bytes_[256] = {};
  bool identity_ = true;
};

// The common refusals of every kernel: no source, nothing to draw, opacity 0.
inline bool Drawable(const TBlitParams& view, int32_t w, int32_t h) {
  // The kernels run this, through Walk::Empty, before they dereference the image. It also means
  // the bodies can rely on an opacity of at least 1.
  return view.GetImageConst() != nullptr && w > 0 && h > 0 && view.GetBlend() != 0;
}

// Calls f(destination pixel, source pixel) over the unscaled rectangle, row by row, after
// row(X, Y) announces each destination row.
template <class Row, class F>
void WalkBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
              const TRect& src, Row&& row, F&& f) {
  const TArgbImage& source = *view.GetImageConst();
  const int32_t w = src.Width();
  const int32_t h = src.Height();
  for (int32_t j = 0; j < h; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* s = source.PixelAddress(src.left, src.top + j);
    row(x, y + j);
    // Each result is stored before the next source pixel is read. When source and target are one
    // image, later reads can therefore see pixels this draw has already written. Nothing is
    // clipped: both rectangles must lie inside their images.
    for (int32_t i = 0; i < w; ++i) d[i] = f(d[i], s[i]);
  }
}

template <class F>
void WalkBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
              const TRect& src, F&& f) {
  WalkBlit(target, x, y, view, src, [](int32_t, int32_t) {}, f);
}

// The same over a width x height destination sampled from the source rectangle by 16.16
// accumulators stepping (w << 16) / width and (h << 16) / height.
template <class Row, class F>
void WalkStretch(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height, Row&& row, F&& f) {
  const TArgbImage& source = *view.GetImageConst();
  // The steps are rounded down, so the last sample stays inside the source. Three columns
  // stretched to five give a step of 39321 and the source columns 0, 0, 1, 1, 2. The 64-bit type
  // keeps the shifted sizes from overflowing, and Walk::Empty has ruled out a division by 0.
  const int64_t stepX = (static_cast<int64_t>(src.Width()) << 16) / width;
  const int64_t stepY = (static_cast<int64_t>(src.Height()) << 16) / height;
  int64_t accY = 0;
  for (int32_t j = 0; j < height; ++j, accY += stepY) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* s =
        source.PixelAddress(src.left, src.top + static_cast<int32_t>(accY >> 16));
    row(x, y + j);
    int64_t accX = 0;
    for (int32_t i = 0; i < width; ++i, accX += stepX) {
      d[i] = f(d[i], s[accX >> 16]);
    }
  }
}

template <class F>
void WalkStretch(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height, F&& f) {
  WalkStretch(target, x, y, view, src, width, height, [](int32_t, int32_t) {}, f);
}

// Dispatches a per-pixel body over either walk.
struct Walk {
  TArgbImage* target;
  int32_t x;
  int32_t y;
  // The view and the source rectangle are held by reference, so a Walk must not outlive the kernel
  // call that built it.
  const TBlitParams& view;
  const TRect& src;
  bool scaled;
  int32_t width;  // destination size of a scaled draw
  int32_t height;

  // Has to be checked before anything else is done with a Walk: it rules out a null source image,
  // and for scaled draws a width or height that the step calculation would divide by.
  bool Empty() const {
    return !Drawable(view, src.Width(), src.Height()) || (scaled && (width <= 0 || height <= 0));
  }
  template <class Row, class F>
  void Run(Row&& row, F&& f) const {
    // Both walks announce the row before its pixels and visit them left to right, which is what a
    // MaskCoverage cursor relies on.
    if (scaled) {
      WalkStretch(target, x, y, view, src, width, height, row, f);
    } else {
      WalkBlit(target, x, y, view, src, row, f);
    }
  }
  template <class F>
  void Run(F&& f) const {
    Run([](int32_t, int32_t) {}, f);
  }
};

// A draw of the source colours with a tint: c = ModulateArgb(s, m) drawn with the weight the
// caller gives.
inline TArgbColor TintLerp(TArgbColor d, TArgbColor c, uint32_t w) { return LerpOpaque(d, c, w); }

// Calls f with the operator as a compile-time constant (std::integral_constant), so that the
// per-pixel operator call of the generic kernels is inlined.
template <TPixelOp... Ops>
struct OpList {};

using AllPixelOps =
    OpList<PixelLerp, PixelBlend, PixelAdd, PixelAddAlpha, PixelSubtract, PixelSubtractAlpha,
           PixelMultiply, PixelMultiplyAlpha, PixelOverConst, PixelOverAlpha, PixelAddOnAlpha,
           PixelAddAlphaOnAlpha, PixelSubtractOnAlpha, PixelSubtractAlphaOnAlpha,
           PixelMultiplyOnAlpha, PixelMultiplyAlphaOnAlpha>;

// The fold tries the listed operators in order and stops at the first match, so f runs at most
// once. An operator that is not in the list calls nothing, and the draw is silently left out.
template <class F, TPixelOp... Ops>
void WithPixelOp(TPixelOp op, F&& f, OpList<Ops...>) {
  (void)((op == Ops ? (f(std::integral_constant<TPixelOp, Ops>{}), true) : false) || ...);
}

template <class F>
void WithPixelOp(TPixelOp op, F&& f) {
  // The list holds all sixteen operators of the table in SelectPixelOp, so a pointer from there
  // always finds its match. f is compiled once for each of them.
  WithPixelOp(op, f, AllPixelOps{});
}

// Read through RowsAllowed. Unscaled copies, source-alpha draws and unmasked generic draws ask
// UseRows instead, so they go row by row even when this is on.
bool gPerPixelWalk = false;

// Whether a draw may go row by row where its per-pixel walk is kept as the reference: not when
// the reference is asked for, and not when the source is the target (the walk then reads pixels
// it has already drawn, a row read first would not).
bool RowsAllowed(const Walk& walk) {
  // The images are compared by address, so two image objects that share pixel memory would not be
  // recognised as the same.
  return !gPerPixelWalk && walk.view.GetImageConst() != walk.target;
}

// The unscaled draws went row by row before the scaled ones; the scaled ones do where allowed.
bool UseRows(const Walk& walk) { return !walk.scaled || RowsAllowed(walk); }

// Calls row(d, s, n, X, Y) for each destination row with the row's source pixels: unscaled the
// source row itself; scaled the pixels the per-pixel walk samples (the same 16.16 accumulators),
// gathered once per source row through a column table.
template <class F>
void EachSourceRow(const Walk& walk, F&& row) {
  const TArgbImage& source = *walk.view.GetImageConst();
  if (!walk.scaled) {
    for (int32_t j = 0; j < walk.src.Height(); ++j) {
      // An unscaled row is passed straight from the image without a copy, so the callback must
      // treat it as read-only.
      row(walk.target->PixelAddress(walk.x, walk.y + j),
          source.PixelAddress(walk.src.left, walk.src.top + j), walk.src.Width(), walk.x,
          walk.y + j);
    }
    return;
  }
  // The buffers are kept for each thread and only grow, which avoids an allocation per draw. The
  // sampled row is shared by the whole scaled walk, so a callback must not start another scaled
  // walk on the same thread.
  thread_local std::vector<int32_t> columns;
  thread_local std::vector<uint32_t> sampled;
  const auto n = static_cast<size_t>(walk.width);
  if (columns.size() < n) columns.resize(n);
  if (sampled.size() < n) sampled.resize(n);
  const int64_t stepX = (static_cast<int64_t>(walk.src.Width()) << 16) / walk.width;
  const int64_t stepY = (static_cast<int64_t>(walk.src.Height()) << 16) / walk.height;
  int64_t accX = 0;
  // The column positions are the same for all rows, so they are worked out once and the gathering
  // below is a plain lookup.
  for (size_t i = 0; i < n; ++i, accX += stepX) columns[i] = static_cast<int32_t>(accX >> 16);
  int64_t accY = 0;
  // No source row is negative, so -1 makes the first destination row gather its pixels.
  int32_t sampledRow = -1;
  for (int32_t j = 0; j < walk.height; ++j, accY += stepY) {
    const auto sourceRow = static_cast<int32_t>(accY >> 16);
    // When enlarging, neighbouring destination rows often sample the same source row. Two rows
    // stretched to six step by 21845 and read rows 0, 0, 0, 0, 1, 1, so the pixels are gathered
    // twice, not six times. The reuse needs a source that the draw does not modify, which
    // RowsAllowed ensures for scaled walks.
    if (sourceRow != sampledRow) {
      const uint32_t* s = source.PixelAddress(walk.src.left, walk.src.top + sourceRow);
      for (size_t i = 0; i < n; ++i) sampled[i] = s[columns[i]];
      sampledRow = sourceRow;
    }
    row(walk.target->PixelAddress(walk.x, walk.y + j), sampled.data(), walk.width, walk.x,
        walk.y + j);
  }
}

// Draws a walk row by row through the rows of an operator (the same results as the per-pixel
// operator).
void RunExactRows(const Walk& walk, TExactOp op, const TExactDraw& draw) {
  // The row function is chosen once for the draw, and the same settings are then passed with each
  // row, so opacity, key and tint cannot change between rows.
  const TExactOpRow row = ExactOpRow(op, draw);
  EachSourceRow(walk, [&](uint32_t* d, const uint32_t* s, int32_t n, int32_t, int32_t) {
    row(d, s, n, draw);
  });
}

// Calls f with a and b as compile-time booleans (std::bool_constant), so that the per-pixel
// lambdas inside f lose their branches.
template <class F>
void WithFlags(bool a, bool b, F&& f) {
  // f is compiled for all four combinations and called for one. Its arguments convert to bool at
  // compile time, so the test on the key or the source alpha drops out of the pixel loop.
  if (a) {
    b ? f(std::true_type{}, std::true_type{}) : f(std::true_type{}, std::false_type{});
  } else {
    b ? f(std::false_type{}, std::true_type{}) : f(std::false_type{}, std::false_type{});
  }
}

// Pixels of a masked row judged at once: a span whose coverage is all 0 leaves its destination.
constexpr int32_t kCoverageSpan = 8;

inline bool CoverageSpanEmpty(const uint8_t* coverage, int32_t left) {
  // With fewer than eight bytes left the load below would run past the row, so a short tail always
  // counts as covered. That costs a little work but changes nothing, as its uncovered pixels get
  // alpha 0.
  if (left < kCoverageSpan) return false;
  uint64_t bytes;
  // Copying the bytes into an integer tests eight at once without needing an aligned pointer.
  std::memcpy(&bytes, coverage, sizeof bytes);
  return bytes == 0;
}

// Draws a masked walk through the rows of a source-alpha operator: each row's source pixels are
// first made into pixel(s, coverage) (their alpha the weight; alpha 0 leaves the destination,
// as it does for every source-alpha operator). Spans without coverage are skipped, and the row
// is drawn over the runs between them.
template <class F>
void RunMaskedRows(const Walk& walk, MaskCoverage& mask, TExactOp op, uint32_t k, F&& pixel) {
  // The opacity goes to the row function, which weighs it with the alpha made by pixel. A caller
  // that has already folded the opacity into the mask's table must pass 255 here.
  const TExactDraw draw{k};
  const TExactOpRow row = ExactOpRow(op, draw);
  thread_local std::vector<uint32_t> weighted;
  thread_local std::vector<uint8_t> coverage;
  EachSourceRow(walk, [&](uint32_t* d, const uint32_t* s, int32_t n, int32_t X, int32_t Y) {
    if (weighted.size() < static_cast<size_t>(n)) weighted.resize(static_cast<size_t>(n));
    if (coverage.size() < static_cast<size_t>(n)) coverage.resize(static_cast<size_t>(n));
    uint8_t* c = coverage.data();
    uint32_t* w = weighted.data();
    mask.Row(X, Y, n, c);
    int32_t i = 0;
    while (i < n) {
      if (CoverageSpanEmpty(c + i, n - i)) {
        i += kCoverageSpan;
        continue;
      }
      const int32_t start = i;
      // A run grows in steps of eight until an empty span. With n 20 and coverage at column 9
      // only, columns 0 to 7 are skipped, the run starts at 8, reaches 16, and takes the last four
      // as well, so 12 pixels are drawn.
      i = std::min(n, i + kCoverageSpan);
      while (i < n && !CoverageSpanEmpty(c + i, n - i)) i = std::min(n, i + kCoverageSpan);
      // Only the pixels of the run are prepared. The rest of the buffer may hold values from
      // earlier rows, so the row function must stay within start and i.
      for (int32_t j = start; j < i; ++j) w[j] = pixel(s[j], static_cast<uint32_t>(c[j]));
      row(d + start, w + start, i - start, draw);
    }
  });
}

// Draws a fill walk through the rows of an operator: each row's colours are first built from
// its source pixels by build(colours, s, n) (once for the whole walk where they do not depend
// on s); keyed source pixels (key on) leave their destination pixels, so the row is drawn in
// runs between them.
template <class F>
void RunFillRowsBuilt(const Walk& walk, TExactOp op, const TExactDraw& draw, bool keyed,
                      uint32_t key, bool constant, F&& build) {
  const TExactOpRow row = ExactOpRow(op, draw);
  thread_local std::vector<uint32_t> colours;
  // Constant colours are built for the first row and reused for the others. This works because
  // every row of a walk has the same length and nothing else writes to the buffer during the draw.
  bool built = false;
  EachSourceRow(walk, [&](uint32_t* d, const uint32_t* s, int32_t n, int32_t, int32_t) {
    if (colours.size() < static_cast<size_t>(n)) colours.resize(static_cast<size_t>(n));
    uint32_t* c = colours.data();
    if (!constant || !built) {
      // The colours are built for keyed pixels too, so a build function need not know about the
      // key; the runs below leave those entries undrawn.
      build(c, s, n);
      built = true;
    }
    if (!keyed) {
      row(d, c, n, draw);
      return;
    }
    int32_t i = 0;
    while (i < n) {
      // The comparison takes in all 32 bits, alpha included. In a row of key, A, B, key, C the
      // drawn runs are the two pixels from index 1 and the one at index 4.
      if (s[i] == key) {
        ++i;
        continue;
      }
      const int32_t start = i;
      while (i < n && s[i] != key) ++i;
      row(d + start, c + start, i - start, draw);
    }
  });
}

// The same with each colour made from its source pixel by colour(s).
template <class F>
void RunFillRows(const Walk& walk, TExactOp op, const TExactDraw& draw, bool keyed, uint32_t key,
                 bool constant, F&& colour) {
  RunFillRowsBuilt(walk, op, draw, keyed, key, constant,
                   [&colour](uint32_t* c, const uint32_t* s, int32_t n) {
                     for (int32_t i = 0; i < n; ++i) c[i] = colour(s[i]);
                   });
}

// ---- Kernel bodies shared by the unscaled and the scaled forms.

// Copy, keyed copy (key set) and source-alpha blits onto an opaque destination, plain path.
void CopyBody(const Walk& walk, bool keyed) {
  const TBlitParams& view = walk.view;
  const uint32_t k = view.GetBlend();
  const uint32_t key = view.GetColorKey();
  if (view.IsTinted()) {
    const uint32_t m = view.GetModulateColor();
    if (walk.scaled && RowsAllowed(walk)) {
      // Scaled: the modulated colour with its own alpha.
      RunExactRows(walk, TExactOp::LerpByAlpha, TExactDraw{255, keyed, key, true, m});
    } else if (walk.scaled) {
      walk.Run([=](uint32_t d, uint32_t s) {
        if (keyed && s == key) return d;
        // The key is tested against the source pixel before tinting. The modulated alpha then
        // serves as the weight, and the result is opaque.
        TArgbColor c = ModulateArgb(s, m);
        return TintLerp(d, c, AlphaOf(c));
      });
    } else {
      // The modulated colour with alpha 255, lerped by the opacity below 255.
      RunExactRows(walk, TExactOp::LerpSolid, TExactDraw{k, keyed, key, true, m});
    }
    return;
  }
  // Unscaled keyed or reduced-opacity copies and every scaled one: PixelLerp row by row.
  if ((!walk.scaled && (keyed || k < 255)) || (walk.scaled && RowsAllowed(walk))) {
    // The tint is switched off, so the white passed with it is only a neutral filler. What gets
    // past this point is the unscaled, unkeyed copy at opacity 255 and scaled draws that may not
    // go by rows.
    RunExactRows(walk, TExactOp::Lerp, TExactDraw{k, keyed, key, false, 0xFFFFFFFFu});
    return;
  }
  if (k == 255) {
    if (!keyed && !walk.scaled) {
      const TArgbImage& source = *view.GetImageConst();
      // The whole rectangle is copied with its alpha bytes, without looking at single pixels. This
      // is why keyed and scaled copies cannot take this way.
      CopyRectRows(walk.target->PixelAddress(walk.x, walk.y),
                   source.PixelAddress(walk.src.left, walk.src.top), walk.src.Width(),
                   walk.src.Height(), walk.target->Stride, source.Stride);
      return;
    }
    walk.Run([=](uint32_t d, uint32_t s) { return keyed && s == key ? d : s; });
    return;
  }
  // Reached only by scaled draws below opacity 255 that have to go pixel by pixel, so the cases 0
  // and 255 of PixelLerp need no test here.
  walk.Run([=](uint32_t d, uint32_t s) { return keyed && s == key ? d : LerpOpaque(d, s, k); });
}

void SrcAlphaBody(const Walk& walk) {
  const TBlitParams& view = walk.view;
  const uint32_t k = view.GetBlend();
  if (view.IsTinted()) {
    const uint32_t m = view.GetModulateColor();
    // True for all unscaled draws, so the per-pixel forms in this body serve only scaled draws for
    // which rows are not allowed.
    if (UseRows(walk)) {
      RunExactRows(walk, TExactOp::LerpByAlpha, TExactDraw{k, false, 0, true, m});
      return;
    }
    walk.Run([=](uint32_t d, uint32_t s) {
      TArgbColor c = ModulateArgb(s, m);
      return TintLerp(d, c, AlphaOf(c));
    });
    return;
  }
  // PixelBlend row by row.
  if (UseRows(walk)) {
    RunExactRows(walk, TExactOp::Blend, TExactDraw{k});
    return;
  }
  if (k == 255) {
    walk.Run([](uint32_t d, uint32_t s) {
      uint32_t a = AlphaOf(s);
      // Alpha 0 returns d whole, so its alpha byte is kept too, and alpha 255 returns s, which is
      // opaque already.
      if (a == 0) return d;
      if (a == 255) return s;
      return LerpOpaque(d, s, a);
    });
    return;
  }
  uint8_t weight[256];
  // The products for all 256 alphas are worked out up front to save a division per pixel. The
  // opacity is at most 254 here, so no weight reaches 255 and the loop below needs no case for a
  // plain copy.
  for (uint32_t a = 0; a < 256; ++a) weight[a] = static_cast<uint8_t>(Div255(a * k));
  walk.Run([&weight](uint32_t d, uint32_t s) {
    uint32_t w = weight[AlphaOf(s)];
    return w == 0 ? d : LerpOpaque(d, s, w);
  });
}

// Generic draws: the operator of the mode and source-alpha bit per pixel.
void GenericBody(const Walk& walk, bool destinationAlpha, bool allowTint) {
  const TBlitParams& view = walk.view;
  const TPixelOp op = SelectPixelOp(view.GetBlendMode(), view.HasSourceAlpha(), destinationAlpha);
  const bool keyed = view.IsColorKeyOn();
  const uint32_t key = view.GetColorKey();
  // StretchGenericOnAlpha passes false for allowTint, so a tint on the view has no effect there.
  const bool tinted = allowTint && view.IsTinted();
  const uint32_t m = view.GetModulateColor();
  const uint32_t k = view.GetBlend();
  // Row by row with the same results (a tinted draw at opacity 255).
  TExactOp exact;
  // ExactOpOf reports whether the operator has a row form and which one. If it has none, or rows
  // are not allowed, the draw falls through to the per-pixel operator.
  if (UseRows(walk) && ExactOpOf(op, &exact)) {
    // A tinted draw runs at opacity 255 whatever the view's opacity is. The per-pixel form below
    // passes 255 as well, and the two have to stay alike.
    RunExactRows(walk, exact, TExactDraw{tinted ? 255u : k, keyed, key, tinted, m});
    return;
  }
  WithPixelOp(op, [&](auto opc) {
    if (tinted) {
      walk.Run([=](uint32_t d, uint32_t s) {
        return keyed && s == key ? d : opc.value(d, ModulateArgb(s, m), 255);
      });
    } else {
      walk.Run([=](uint32_t d, uint32_t s) { return keyed && s == key ? d : opc.value(d, s, k); });
    }
  });
}

// Masked generic draws: coverage into the source's alpha byte, the source-alpha operator of the
// mode. sourceAlpha multiplies the coverage by the source alpha.
void MaskedGenericBody(const Walk& walk, bool destinationAlpha, bool sourceAlpha) {
  const TBlitParams& view = walk.view;
  MaskCoverage mask;
  // The table is left unscaled, because the opacity k is handed to the operator below and would
  // otherwise be applied twice.
  if (!mask.Init(view, 255)) return;
  // The source-alpha variant is asked for whatever the view says, since the coverage travels in
  // the pixel's alpha byte and the constant-opacity operators do not read it as a weight.
  const TPixelOp op = SelectPixelOp(view.GetBlendMode(), true, destinationAlpha);
  const bool keyed = view.IsColorKeyOn();
  const uint32_t key = view.GetColorKey();
  const uint32_t k = view.GetBlend();
  TExactOp exact;
  if (RowsAllowed(walk) && ExactOpOf(op, &exact)) {
    WithFlags(keyed, sourceAlpha, [&](auto isKeyed, auto withSourceAlpha) {
      RunMaskedRows(walk, mask, exact, k, [=](uint32_t s, uint32_t c) {
        // A keyed pixel becomes 0, whose alpha of 0 makes the source-alpha operator leave the
        // destination, so keyed pixels need no separate runs.
        if (isKeyed && s == key) return 0u;
        return WithAlpha(s, withSourceAlpha ? Div255(AlphaOf(s) * c) : c);
      });
    });
    return;
  }
  WithPixelOp(op, [&](auto opc) {
    walk.Run([&mask](int32_t X, int32_t Y) { mask.StartRow(X, Y); },
             [&, keyed, key, k](uint32_t d, uint32_t s) {
               // The coverage is fetched before the key test, so that a keyed pixel still moves
               // the mask on by one column. Returning first would shift the mask for the rest of
               // the row.
               uint32_t c = mask.Next();
               if (keyed && s == key) return d;
               if (c == 0) return d;
               if (sourceAlpha) {
                 // The source alpha and the coverage multiply: 128 with 255 stays 128, while
                 // either of them at 0 leaves the destination.
                 c = Div255(AlphaOf(s) * c);
                 if (c == 0) return d;
               }
               return opc.value(d, WithAlpha(s, c), k);
             });
  });
}

// Copy and keyed copy onto a destination with alpha, opacity below 255 (at 255 they are copies).
void CopyOnAlphaBody(const Walk& walk, bool keyed) {
  const TBlitParams& view = walk.view;
  const uint32_t k = view.GetBlend();
  const uint32_t key = view.GetColorKey();
  if (k == 255) {
    if (!keyed && !walk.scaled) {
      const TArgbImage& source = *view.GetImageConst();
      // At full opacity the source replaces the destination together with its alpha, so the copy
      // is the same as on an opaque target.
      CopyRectRows(walk.target->PixelAddress(walk.x, walk.y),
                   source.PixelAddress(walk.src.left, walk.src.top), walk.src.Width(),
                   walk.src.Height(), walk.target->Stride, source.Stride);
      return;
    }
    if (!UseRows(walk)) {
      walk.Run([=](uint32_t d, uint32_t s) { return keyed && s == key ? d : s; });
      return;
    }
  }
  if (UseRows(walk)) {
    // This also serves keyed unscaled and row-wise scaled copies at opacity 255, which pass the
    // tests above without returning.
    RunExactRows(walk, TExactOp::CopyOver, TExactDraw{k, keyed, key, false, 0xFFFFFFFFu});
    return;
  }
  walk.Run([=](uint32_t d, uint32_t s) {
    if (keyed && s == key) return d;
    // The source's own alpha is dropped and replaced by the opacity. Over a transparent pixel
    // there is nothing to mix with, so the source is stored with alpha k.
    return AlphaOf(d) > 0 ? BlendOver(d, WithAlpha(s, k)) : WithAlpha(s, k);
  });
}

void SrcAlphaOnAlphaBody(const Walk& walk) {
  const uint32_t k = walk.view.GetBlend();
  if (UseRows(walk)) {
    RunExactRows(walk, TExactOp::OverAlpha, TExactDraw{k});
    return;
  }
  uint8_t weight[256];
  for (uint32_t a = 0; a < 256; ++a) weight[a] = static_cast<uint8_t>(k == 255 ? a : Div255(a * k));
  walk.Run([&weight, k](uint32_t d, uint32_t s) {
    uint32_t w = weight[AlphaOf(s)];
    if (w == 0) return d;
    // A weight of 255 comes only from alpha 255 at opacity 255, so s can be stored as it is.
    if (k == 255 && w == 255) return s;
    TArgbColor c = WithAlpha(s, w);
    return AlphaOf(d) > 0 ? BlendOver(d, c) : c;
  });
}

// ---- Fill mode.

// The fill colour for a source pixel: f, or f's RGB with alpha sA * fA / 255.
inline TArgbColor FillColour(TArgbColor f, uint32_t s, bool sourceAlpha) {
  // The opacity is not included here; the operator applies it later. A source alpha of 255 gives
  // the fill colour's own alpha, and 0 gives a pixel that the source-alpha operators skip.
  return sourceAlpha ? WithAlpha(f, Div255(AlphaOf(s) * AlphaOf(f))) : f;
}

// Unmasked fill draws through the operator of the mode. useSourceAlphaOp picks the operator's
// source-alpha variant.
void FillGenericBody(const Walk& walk, bool destinationAlpha, bool useSourceAlphaOp) {
  const TBlitParams& view = walk.view;
  const TArgbColor f = view.GetColorFill();
  // Needed because the constant-opacity operators do not weigh the colour's alpha: without it,
  // PixelLerp at opacity 255 would store an invisible fill colour over the target.
  if (AlphaOf(f) == 0) return;
  const bool sourceAlpha = view.HasSourceAlpha();
  const TPixelOp op = SelectPixelOp(view.GetBlendMode(), useSourceAlphaOp, destinationAlpha);
  const bool keyed = view.IsColorKeyOn();
  const uint32_t key = view.GetColorKey();
  const uint32_t k = view.GetBlend();
  TExactOp exact;
  if (RowsAllowed(walk) && ExactOpOf(op, &exact)) {
    // Without source alpha the colour is the same for all pixels, so it is marked constant and
    // built once. Otherwise it follows the source alpha and is rebuilt for each row.
    RunFillRows(walk, exact, TExactDraw{k}, keyed, key, !sourceAlpha,
                [=](uint32_t s) { return FillColour(f, s, sourceAlpha); });
    return;
  }
  WithPixelOp(op, [&](auto opc) {
    walk.Run([=](uint32_t d, uint32_t s) {
      return keyed && s == key ? d : opc.value(d, FillColour(f, s, sourceAlpha), k);
    });
  });
}

void FillMaskedBody(const Walk& walk, bool destinationAlpha) {
  const TBlitParams& view = walk.view;
  const TArgbColor f = view.GetColorFill();
  const uint32_t fA = AlphaOf(f);
  if (fA == 0) return;
  MaskCoverage mask;
  // As in the generic masked draw, the coverage is taken unscaled because the operator applies the
  // opacity.
  if (!mask.Init(view, 255)) return;
  const bool sourceAlpha = view.HasSourceAlpha();
  const TPixelOp op = SelectPixelOp(view.GetBlendMode(), true, destinationAlpha);
  const bool keyed = view.IsColorKeyOn();
  const uint32_t key = view.GetColorKey();
  const uint32_t k = view.GetBlend();
  TExactOp exact;
  if (RowsAllowed(walk) && ExactOpOf(op, &exact)) {
    WithFlags(keyed, sourceAlpha, [&](auto isKeyed, auto withSourceAlpha) {
      RunMaskedRows(walk, mask, exact, k, [=](uint32_t s, uint32_t c) {
        if (isKeyed && s == key) return 0u;
        // The weight is made in two divisions, source alpha with coverage and then with the fill's
        // alpha. The per-pixel form uses the same order, and it matters for equal rounding.
        if (withSourceAlpha) c = Div255(AlphaOf(s) * c);
        return WithAlpha(f, Div255(c * fA));
      });
    });
    return;
  }
  WithPixelOp(op, [&](auto opc) {
    walk.Run([&mask](int32_t X, int32_t Y) { mask.StartRow(X, Y); },
             [&, keyed, key, k, fA, f, sourceAlpha](uint32_t d, uint32_t s) {
               // Taken before any return so that the mask stays in step with the columns. The
               // source pixel supplies only its key match and its alpha; the colour comes from f.
               uint32_t c = mask.Next();
               if (keyed && s == key) return d;
               if (c == 0) return d;
               if (sourceAlpha) {
                 c = Div255(AlphaOf(s) * c);
                 if (c == 0) return d;
               }
               return opc.value(d, WithAlpha(f, Div255(c * fA)), k);
             });
  });
}

inline Walk Unscaled(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src) {
  // The width and height of 0 are placeholders: an unscaled walk takes its size from the source
  // rectangle and does not read them.
  return Walk{target, x, y, view, src, false, 0, 0};
}

inline Walk Scaled(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                   const TRect& src, int32_t width, int32_t height) {
  return Walk{target, x, y, view, src, true, width, height};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Unscaled kernels, opaque destination.

void BlitCopy(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
              const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  // The emptiness check comes first, so the SIMD kernel is not called for draws that are refused.
  // Tinted draws stay on the plain body even when the SIMD path is on.
  if (gUseMmx && !view.IsTinted()) return BlitCopySimd(target, x, y, view, src);
  CopyBody(walk, false);
}

void BlitKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
             const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  if (gUseMmx && !view.IsTinted()) return BlitKeySimd(target, x, y, view, src);
  CopyBody(walk, true);
}

void BlitSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                  const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  if (gUseMmx && !view.IsTinted()) return BlitSrcAlphaSimd(target, x, y, view, src);
  SrcAlphaBody(walk);
}

void BlitGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  GenericBody(walk, false, true);
}

void BlitMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  if (gUseMmx) return BlitMaskedSimd(target, x, y, view, src);
  MaskCoverage mask;
  // The opacity goes into the coverage table, so full coverage at opacity 128 reads as 128 and the
  // pixel loop needs no opacity of its own. The source's alpha plays no part in this kernel.
  if (!mask.Init(view, view.GetBlend())) return;
  walk.Run([&mask](int32_t X, int32_t Y) { mask.StartRow(X, Y); },
           [&mask](uint32_t d, uint32_t s) {
             uint32_t c = mask.Next();
             if (c == 0) return d;
             // Any alpha may be in the source, so it is set to 255 here to match what LerpOpaque
             // gives for partial coverage.
             if (c == 255) return s | 0xFF000000u;
             return LerpOpaque(d, s, c);
           });
}

void BlitMaskedGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  MaskedGenericBody(walk, false, view.HasSourceAlpha());
}

// ---------------------------------------------------------------------------------------------
// Unscaled kernels, destination with alpha.

void BlitCopyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  // At full opacity a copy does not depend on what the target held, so the kernel for opaque
  // targets can be shared. Below that the target's alpha matters and the plain body is used.
  if (gUseMmx && view.GetBlend() == 255) return BlitCopySimd(target, x, y, view, src);
  CopyOnAlphaBody(walk, false);
}

void BlitKeyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  if (gUseMmx && view.GetBlend() == 255) return BlitKeySimd(target, x, y, view, src);
  CopyOnAlphaBody(walk, true);
}

void BlitSrcAlphaOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                         const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  SrcAlphaOnAlphaBody(walk);
}

void BlitGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  GenericBody(walk, true, true);
}

void BlitMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  MaskCoverage mask;
  if (!mask.Init(view, view.GetBlend())) return;
  // PixelOverAlpha of the source with the coverage as its alpha, at full opacity.
  if (RowsAllowed(walk)) {
    // The opacity passed is 255 because Init has already folded the view's opacity into the
    // coverage.
    RunMaskedRows(walk, mask, TExactOp::OverAlpha, 255,
                  [](uint32_t s, uint32_t c) { return WithAlpha(s, c); });
    return;
  }
  walk.Run([&mask](int32_t X, int32_t Y) { mask.StartRow(X, Y); },
           [&mask](uint32_t d, uint32_t s) {
             uint32_t c = mask.Next();
             if (c == 0) return d;
             if (c == 255) return s | 0xFF000000u;
             TArgbColor sc = WithAlpha(s, c);
             // A transparent target pixel takes the source colour with the coverage as its alpha;
             // others are blended. The row form above has to give the same result.
             return AlphaOf(d) > 0 ? BlendOver(d, sc) : sc;
           });
}

void BlitMaskedGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                              const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  MaskedGenericBody(walk, true, view.HasSourceAlpha());
}

// ---------------------------------------------------------------------------------------------
// Scaled kernels.

void StretchCopy(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  if (gUseMmx && !view.IsTinted()) {
    return StretchCopySimd(target, x, y, view, src, width, height);
  }
  CopyBody(walk, false);
}

void StretchKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  if (gUseMmx && !view.IsTinted()) return StretchKeySimd(target, x, y, view, src, width, height);
  CopyBody(walk, true);
}

void StretchSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  if (gUseMmx && !view.IsTinted()) {
    return StretchSrcAlphaSimd(target, x, y, view, src, width, height);
  }
  SrcAlphaBody(walk);
}

void StretchGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  GenericBody(walk, false, true);
}

void StretchMaskedGeneric(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                          const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  // Passes true where BlitMaskedGeneric asks the view, so a scaled masked draw multiplies the
  // source alpha in regardless of the view's source-alpha setting.
  MaskedGenericBody(walk, false, true);
}

void StretchCopyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  if (gUseMmx && view.GetBlend() == 255) {
    return StretchCopySimd(target, x, y, view, src, width, height);
  }
  CopyOnAlphaBody(walk, false);
}

void StretchKeyOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  if (gUseMmx && view.GetBlend() == 255) {
    return StretchKeySimd(target, x, y, view, src, width, height);
  }
  CopyOnAlphaBody(walk, true);
}

void StretchSrcAlphaOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                            const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  SrcAlphaOnAlphaBody(walk);
}

void StretchGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                           const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  GenericBody(walk, true, false);
}

void StretchMaskedGenericOnAlpha(TArgbImage* target, int32_t x, int32_t y,
                                 const TBlitParams& view, const TRect& src, int32_t width,
                                 int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  MaskedGenericBody(walk, true, true);
}

// ---------------------------------------------------------------------------------------------
// Fill-mode kernels.

void FillBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
              const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  // A translucent fill colour also needs the source-alpha operator, because the constant-opacity
  // one would not weigh the colour's alpha. Only an opaque fill without source alpha can use the
  // simpler form.
  FillGenericBody(walk, false, view.HasSourceAlpha() || AlphaOf(view.GetColorFill()) < 255);
}

void FillBlitKey(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  const TArgbColor f = view.GetColorFill();
  // Past this test the fill's alpha is not used as a weight: the strength comes from the opacity
  // alone.
  if (AlphaOf(f) == 0) return;
  const uint32_t key = view.GetColorKey();
  const uint32_t k = view.GetBlend();
  // PixelLerp of the fill colour (the opacity is not 0).
  if (RowsAllowed(walk)) {
    // The colour does not depend on the source pixel, so one row of it is built for the whole
    // draw; the source row is read only to find the keyed pixels.
    RunFillRows(walk, TExactOp::Lerp, TExactDraw{k}, true, key, true,
                [f](uint32_t) { return f; });
    return;
  }
  walk.Run([=](uint32_t d, uint32_t s) {
    if (s == key) return d;
    // At full opacity the fill colour is stored with its own alpha byte, while LerpOpaque writes
    // 255, which is the same split as in PixelLerp.
    return k == 255 ? f : LerpOpaque(d, f, k);
  });
}

void FillBlitSrcAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                      const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  const TArgbColor f = view.GetColorFill();
  const uint32_t fA = AlphaOf(f);
  if (fA == 0) return;
  const uint32_t k = view.GetBlend();
  uint8_t weight[256];
  for (uint32_t a = 0; a < 256; ++a) {
    // All three factors are multiplied before dividing twice. The largest product, 255 * 254 *
    // 255, fits easily in 32 bits. With a 255, k 128 and fA 255 it gives 8323200, then 32640, then
    // 128.
    weight[a] = static_cast<uint8_t>(k == 255 ? Div255(a * fA) : Div255(Div255(a * k * fA)));
  }
  // PixelBlend at full opacity of the fill colour with the weight as its alpha (a weight of 255
  // needs fA = 255: the fill colour itself).
  if (RowsAllowed(walk)) {
    // Spans of eight source pixels of one alpha (a sprite's inside and outside) take one colour.
    RunFillRowsBuilt(walk, TExactOp::Blend, TExactDraw{255}, false, 0, false,
                     [&weight, f](uint32_t* c, const uint32_t* s, int32_t n) {
                       int32_t i = 0;
                       for (; i + 8 <= n; i += 8) {
                         // The OR and the AND of eight pixels agree in the top byte only if all
                         // eight alphas are equal. Alphas 0x80 and 0x40 give 0xC0 against 0, so
                         // they differ. The colour bits mix freely but are shifted out before the
                         // comparison.
                         uint32_t any = 0;
                         uint32_t all = ~0u;
                         for (int32_t j = 0; j < 8; ++j) {
                           any |= s[i + j];
                           all &= s[i + j];
                         }
                         if ((any >> 24) == (all >> 24)) {
                           // When the alphas agree, the combined top byte is that alpha, so one
                           // lookup serves all eight pixels.
                           std::fill_n(c + i, 8, WithAlpha(f, weight[any >> 24]));
                         } else {
                           for (int32_t j = i; j < i + 8; ++j) {
                             c[j] = WithAlpha(f, weight[AlphaOf(s[j])]);
                           }
                         }
                       }
                       // The last pixels, up to seven, are looked up one by one so that nothing
                       // past the row is read.
                       for (; i < n; ++i) c[i] = WithAlpha(f, weight[AlphaOf(s[i])]);
                     });
    return;
  }
  walk.Run([&weight, f](uint32_t d, uint32_t s) {
    uint32_t w = weight[AlphaOf(s)];
    if (w == 0) return d;
    if (w == 255) return f;
    return LerpOpaque(d, f, w);
  });
}

void FillBlitMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  FillMaskedBody(walk, false);
}

void FillBlitOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                     const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  FillGenericBody(walk, true, view.HasSourceAlpha() || AlphaOf(view.GetColorFill()) < 255);
}

void FillBlitMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                           const TRect& src) {
  Walk walk = Unscaled(target, x, y, view, src);
  if (walk.Empty()) return;
  FillMaskedBody(walk, true);
}

void FillStretch(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                 const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  FillGenericBody(walk, false, view.HasSourceAlpha());
}

void FillStretchMasked(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                       const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  FillMaskedBody(walk, false);
}

void FillStretchOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                        const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  FillGenericBody(walk, true, view.HasSourceAlpha());
}

void FillStretchMaskedOnAlpha(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                              const TRect& src, int32_t width, int32_t height) {
  Walk walk = Scaled(target, x, y, view, src, width, height);
  if (walk.Empty()) return;
  FillMaskedBody(walk, true);
}

// ---------------------------------------------------------------------------------------------
// Glyph blitters.

// BlitGlyphGray4 is in kernels_glyphs.cpp.

void BlitGlyphMono(TArgbColor* target, const uint8_t* bits, int32_t width, int32_t height,
                   int32_t targetStride, int32_t pitch, TArgbColor colour) {
  // The pitch is the distance in bytes between rows of bits, separate from the target's stride in
  // bytes. The glyph is not clipped, so the whole width and height must lie inside the target.
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = RowAt(target, j, targetStride);
    const uint8_t* b = bits + static_cast<intptr_t>(j) * pitch;
    for (int32_t i = 0; i < width; ++i) {
      // The highest bit of a byte is its leftmost pixel: column 10 is byte 1 with mask 0x20. A set
      // bit stores the colour directly, alpha included and without blending; a clear one leaves
      // the pixel.
      if (b[i >> 3] & (0x80u >> (i & 7))) d[i] = colour;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Path selection.

namespace {

// The processor reports the SIMD unit: CPUID leaf 1, EDX bit 23. Processors without CPUID have
// none. Elsewhere the SIMD path runs on its scalar model, so it is always there.
bool ProcessorHasSimd() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // The highest supported leaf is checked first; the call returns 0 where the processor has no
  // CPUID, which then counts as having no SIMD unit.
  if (__get_cpuid_max(0, nullptr) < 1) return false;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 23)) != 0;
#else
  return true;
#endif
}

}  // namespace

// This and the SIMD switch are plain globals without synchronisation, so neither should be changed
// while another thread is drawing.
void UsePerPixelWalk(bool on) { gPerPixelWalk = on; }
bool PerPixelWalkOn() { return gPerPixelWalk; }

bool EnableMmx(bool want) {
  // Cleared first, so a refused or unsupported request ends on the plain path even if SIMD was on
  // before. The result is the state actually in force, which may be false although true was asked
  // for.
  gUseMmx = 0;
  if (want && ProcessorHasSimd()) gUseMmx = 1;
  return gUseMmx != 0;
}
