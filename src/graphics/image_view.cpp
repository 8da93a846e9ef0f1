/*
 * Turns a view's settings (image, source rectangle, destination size, flags, colours, mask) into
 * pixel work. A draw cuts the source to its image and the clip to its target, trims position and
 * source against each other, and hands what is left to one kernel from a table indexed by the low
 * flag bits. Because the kernels receive clipped rectangles, the clipping has to come first.
 * Copies into a locked display surface bypass the kernels and convert pixel by pixel with a small
 * format struct per layout. The cross-fade builds on the same clipping and temporarily changes the
 * Blend level of both views.
 */
#include "graphics/image_view.h"

#include <algorithm>
#include <cstring>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/display_object.h"

namespace {

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The target's clip rectangle cut to the target's pixels, so that no kernel writes outside them
// whatever clip a caller set. False when nothing is left, or when the clip has a negative width or
// height (as 32-bit differences, as the original computed them), which draws nothing.
bool TargetClip(const TArgbImage& target, TRect* clip) {
  const TRect& c = target.Clip;
  if (RectExtent(c.left, c.right) < 0 || RectExtent(c.top, c.bottom) < 0) return false;
  return IntersectRect(clip, c, TRect{0, 0, target.Width, target.Height});
}

// The view's source rectangle cut to its image; false when nothing is left (or no image).
bool SourceInImage(const TImageView& view, TRect* s) {
  // Read through the virtual accessors, so a subclass that overrides GetImageConst or GetSrcRect
  // decides what is clipped here.
  const TArgbImage* image = view.GetImageConst();
  if (image == nullptr || !image->HasPixels()) return false;
  return IntersectRect(s, view.GetSrcRect(), TRect{0, 0, image->Width, image->Height});
}

// ---------------------------------------------------------------------------------------------
// Direct copies into display surfaces, one pixel at a time.

inline void Store16(uint8_t* d, uint32_t v) {
  // memcpy rather than a cast pointer, because d is a plain byte address with no promised
  // alignment for a 16-bit store. The value lands in the machine's own byte order.
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(d, &w, 2);
}
inline void Store32(uint8_t* d, uint32_t v) { std::memcpy(d, &v, 4); }

inline uint32_t R8(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t G8(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t B8(uint32_t p) { return p & 0xFF; }

// Five bits per channel, with the top bit left 0. The low bits are dropped, not rounded:
// 0x00FF8040 gives 31, 16 and 8, stored as 0x7E08.
struct CopyToRgb555 {
  static constexpr int32_t Bytes = 2;
  static void Put(uint8_t* d, uint32_t p) {
    Store16(d, (R8(p) >> 3) << 10 | (G8(p) >> 3) << 5 | (B8(p) >> 3));
  }
};
// Green keeps six bits here, so it is shifted by 2 instead of 3: 0x00FF8040 gives 31, 32 and 8,
// stored as 0xFC08.
struct CopyToRgb565 {
  static constexpr int32_t Bytes = 2;
  static void Put(uint8_t* d, uint32_t p) {
    Store16(d, (R8(p) >> 3) << 11 | (G8(p) >> 2) << 5 | (B8(p) >> 3));
  }
};
// Written byte by byte, blue first, because a 32-bit store would spill into the first byte of the
// next pixel, or past the row at its end.
struct CopyToRgb24 {
  static constexpr int32_t Bytes = 3;
  static void Put(uint8_t* d, uint32_t p) {
    d[0] = static_cast<uint8_t>(B8(p));
    d[1] = static_cast<uint8_t>(G8(p));
    d[2] = static_cast<uint8_t>(R8(p));
  }
};
struct CopyToBgr24 {
  static constexpr int32_t Bytes = 3;
  static void Put(uint8_t* d, uint32_t p) {
    d[0] = static_cast<uint8_t>(R8(p));
    d[1] = static_cast<uint8_t>(G8(p));
    d[2] = static_cast<uint8_t>(B8(p));
  }
};
// The pixel as it is, alpha byte included.
struct CopyToXrgb32 {
  static constexpr int32_t Bytes = 4;
  static void Put(uint8_t* d, uint32_t p) { Store32(d, p); }
};
// Red and blue exchanged, alpha byte 0.
struct ConvertToXbgr32 {
  static constexpr int32_t Bytes = 4;
  static void Put(uint8_t* d, uint32_t p) { Store32(d, B8(p) << 16 | G8(p) << 8 | R8(p)); }
};

// One instance per format, so the format is chosen once per copy and not once per pixel. Nothing
// is checked here: s must lie inside the image, and the area of its size at (x, y) inside the
// surface memory.
template <class Format>
void CopyRows(const TSurfaceMemory& m, int32_t x, int32_t y, const TArgbImage& image,
              const TRect& s, bool keyed, uint32_t key) {
  for (int32_t j = 0; j < s.Height(); ++j) {
    // The row offset is multiplied as intptr_t, so that a large row number times the pitch cannot
    // overflow 32 bits.
    uint8_t* d = m.Pixels + static_cast<intptr_t>(y + j) * m.Pitch +
                 static_cast<intptr_t>(x) * Format::Bytes;
    const uint32_t* p = image.PixelAddress(s.left, s.top + j);
    for (int32_t i = 0; i < s.Width(); ++i, d += Format::Bytes) {
      // The skip still advances d, since the step sits in the loop header; later pixels keep their
      // columns.
      if (keyed && p[i] == key) continue;
      Format::Put(d, p[i]);
    }
  }
}

using TCopyRows = void (*)(const TSurfaceMemory&, int32_t, int32_t, const TArgbImage&, const TRect&,
                           bool, uint32_t);

// The copy for one of the formats PresentBytesPerPixel knows.
TCopyRows CopyRowsFor(int32_t format) {
  switch (format) {
    case PixFmtRgb555:
      return CopyRows<CopyToRgb555>;
    case PixFmtRgb565:
      return CopyRows<CopyToRgb565>;
    case PixFmtRgb24:
      return CopyRows<CopyToRgb24>;
    case PixFmtBgr24:
      return CopyRows<CopyToBgr24>;
    case PixFmtXrgb32:
      return CopyRows<CopyToXrgb32>;
    // Reached for PixFmtXbgr32. An unknown code would land here too and be written as four bytes
    // per pixel, so callers must first get a non-zero PresentBytesPerPixel for the format.
    default:
      return CopyRows<ConvertToXbgr32>;
  }
}

}  // namespace

// Cuts r into at most four strips around o: full-width ones above and below, then left and right
// ones only as high as o. The strips never share a pixel, which matters because blending a pixel
// twice would change its colour. With r = (0,0,10,10) and o = (4,3,10,8), rows 0-2 and 8-9 are
// drawn whole, then columns 0-3 of rows 3-7, and nothing on the right. Offsets in r are applied
// unchanged to s, so both must have the same size.
void DrawOutside(TImageView& view, TArgbImage& target, const TRect& r, const TRect& s,
                 const TRect& o) {
  const int32_t top = o.top - r.top;        // rows above the overlap
  const int32_t bottom = o.bottom - r.top;  // first row below it
  if (o.top > r.top)
    view.BlitRect(target, r.left, r.top, TRect{s.left, s.top, s.right, s.top + top});
  if (r.bottom > o.bottom) {
    view.BlitRect(target, r.left, o.bottom, TRect{s.left, s.top + bottom, s.right, s.bottom});
  }
  if (o.left > r.left) {
    view.BlitRect(target, r.left, o.top,
                  TRect{s.left, s.top + top, s.left + (o.left - r.left), s.top + bottom});
  }
  if (r.right > o.right) {
    view.BlitRect(target, o.right, o.top,
                  TRect{s.left + (o.right - r.left), s.top + top, s.right, s.top + bottom});
  }
}

// The 0 for other codes is what PresentToSurface uses to refuse a format. A format added here also
// needs its case in CopyRowsFor, or it falls to that function's default.
int32_t PresentBytesPerPixel(int32_t format) {
  switch (format) {
    case PixFmtRgb555:
    case PixFmtRgb565:
      return 2;
    case PixFmtRgb24:
    case PixFmtBgr24:
      return 3;
    case PixFmtXrgb32:
    case PixFmtXbgr32:
      return 4;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Clipping. Everything is computed in 64 bits: positions and sizes come from scripts and may be
// anywhere in the 32-bit range.

bool ClipUnscaled(const TRect& c, int32_t* px, int32_t* py, TRect* s) {
  if (RectExtent(c.left, c.right) < 0 || RectExtent(c.top, c.bottom) < 0) return false;
  const int64_t x = *px;
  const int64_t y = *py;
  const int64_t sw = static_cast<int64_t>(s->right) - s->left;
  const int64_t sh = static_cast<int64_t>(s->bottom) - s->top;
  // The four early exits empty the source on one axis and leave the position as it was. They also
  // keep the later subtractions within the range of 32-bit results.
  if (x >= c.right) {
    s->right = s->left;
    return false;
  }
  if (c.left >= x + sw) {
    s->left = s->right;
    return false;
  }
  if (y >= c.bottom) {
    s->bottom = s->top;
    return false;
  }
  if (c.top >= y + sh) {
    s->top = s->bottom;
    return false;
  }
  // From here the source overlaps the clip on both axes, so every value below lies between the
  // source's own edges and between the clip's edges.
  int64_t left = s->left, right = s->right, top = s->top, bottom = s->bottom;
  int64_t nx = x, ny = y;
  // Moving the start right by some pixels drops as many from the source's left. With a clip of
  // 0..100, x = -10 and a source of 0..200, left becomes 10 and x becomes 0.
  if (nx < c.left) {
    left += c.left - nx;
    nx = c.left;
  }
  // Must follow the left cut, as it uses the new left and nx. Continuing the example, 190
  // remaining pixels exceed 100, so right becomes 10 + 100 - 0 = 110.
  if (nx + (right - left) > c.right) right = left + c.right - nx;
  if (ny < c.top) {
    top += c.top - ny;
    ny = c.top;
  }
  if (ny + (bottom - top) > c.bottom) bottom = top + c.bottom - ny;
  *px = static_cast<int32_t>(nx);
  *py = static_cast<int32_t>(ny);
  *s = TRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  // Also catches a source that was empty on arrival and passed the four tests above.
  return s->right > s->left && s->bottom > s->top;
}

// Trims the destination and takes the matching share off the source. The result speaks for the
// source alone: w or h may come back as 0, so callers test both themselves. The clip is taken as
// valid, which TargetClip has checked for the draws here.
bool ClipScaled(const TRect& c, int32_t* px, int32_t* py, TRect* s, int32_t* pw, int32_t* ph) {
  const int64_t sw = static_cast<int64_t>(s->right) - s->left;
  const int64_t sh = static_cast<int64_t>(s->bottom) - s->top;
  if (sw <= 0) {
    *pw = 0;
    return false;
  }
  if (sh <= 0) {
    *ph = 0;
    return false;
  }
  // Zero and negative sizes, such as a negative zoom gives, end here with all arguments unchanged.
  if (*pw < 1 || *ph < 1) return false;
  int64_t x = *px, y = *py, w = *pw, h = *ph;
  // Destination pixels per source pixel in 16.16; at least 1 so that a source far wider than its
  // destination cuts the whole source rather than dividing by zero.
  const int64_t stepX = std::max<int64_t>(1, (w << 16) / sw);
  const int64_t stepY = std::max<int64_t>(1, (h << 16) / sh);
  int64_t left = s->left, right = s->right, top = s->top, bottom = s->bottom;
  if (x < c.left) {
    const int64_t d = c.left - x;
    w -= d;
    // The cut is converted to source pixels and truncated. For 10 source pixels drawn 40 wide the
    // step is 4.0 (262144); cutting 6 destination pixels removes 393216 / 262144 = 1 source pixel,
    // so 9 are then stretched over 34.
    left += (d << 16) / stepX;
    x = c.left;
  }
  // Uses the x and w already changed by the left cut, so a destination overhanging both sides of
  // the clip is trimmed to exactly the clip's width.
  if (x + w > c.right) {
    const int64_t d = x + w - c.right;
    w -= d;
    right -= (d << 16) / stepX;
  }
  if (y < c.top) {
    const int64_t d = c.top - y;
    h -= d;
    top += (d << 16) / stepY;
    y = c.top;
  }
  if (y + h > c.bottom) {
    const int64_t d = y + h - c.bottom;
    h -= d;
    bottom -= (d << 16) / stepY;
  }
  // The cut source stays within the source it came from (and so within the image).
  left = Clamp64(left, s->left, s->right);
  // Needed when the destination misses the clip altogether. With x = -100, w = 40, a source of
  // 0..10 and a clip starting at 0, the cut is 100 destination or 25 source pixels, which puts
  // left at 25; it is held at 10.
  right = Clamp64(right, s->left, s->right);
  top = Clamp64(top, s->top, s->bottom);
  bottom = Clamp64(bottom, s->top, s->bottom);
  *s = TRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  // A negative width means the destination ended before the clip or began after it. In the case
  // just traced, w is 40 - 100 = -60.
  if (w < 0) {
    *pw = 0;
    return false;
  }
  if (h < 0) {
    *ph = 0;
    return false;
  }
  // w and h now lie within the clip's extent (x and y at or right of / below its start).
  *px = static_cast<int32_t>(Clamp64(x, INT32_MIN, INT32_MAX));
  *py = static_cast<int32_t>(Clamp64(y, INT32_MIN, INT32_MAX));
  *pw = static_cast<int32_t>(w);
  *ph = static_cast<int32_t>(h);
  return s->right > s->left && s->bottom > s->top;
}

// ---------------------------------------------------------------------------------------------
// Set-up.

void TImageView::SetImage(TArgbImage* image) {
  if (image == nullptr) {
    Reset();
    return;
  }
  Image = image;
  // Bits are only added. Replacing a keyed image with a plain one leaves BlitColorKey set until
  // SetFlags, Reset or a copy changes the flag word.
  if ((image->Flags & ArgbColorKeyed) != 0) {
    Flag |= BlitColorKey;
    ColorKey = 0;
  }
  if ((image->Flags & ArgbAlphaChannel) != 0) Flag |= BlitSourceAlpha;
  // Has to come after Image is set, because it reads the image's size. It also drops any earlier
  // sub-rectangle and scaling.
  ResetSrcRect();
}

void TImageView::ResetSrcRect() {
  SrcRect = Image != nullptr ? TRect{0, 0, Image->Width, Image->Height} : TRect{};
  Flag &= ~ViewSubRect;
  ResetDstSize();
}

void TImageView::SetSrcRect(const TRect& rect) {
  if (Image == nullptr) return;
  if (rect == TRect{0, 0, Image->Width, Image->Height}) {
    ResetSrcRect();
    return;
  }
  Flag |= ViewSubRect;
  SrcRect = rect;
  // Discards an earlier destination size, so the source rectangle has to be chosen before
  // SetDstSize or a zoom.
  ResetDstSize();
}

void TImageView::ResetDstSize() {
  DstWidth = RectExtent(SrcRect.left, SrcRect.right);
  DstHeight = RectExtent(SrcRect.top, SrcRect.bottom);
  Flag &= ~ViewScaled;
}

void TImageView::SetDstSize(int32_t w, int32_t h) {
  if (Image == nullptr) return;
  // Compares with the current source rectangle, not the whole image, so a sub-rectangle at its own
  // size counts as unscaled and takes the plain blit.
  if (w == RectExtent(SrcRect.left, SrcRect.right) &&
      h == RectExtent(SrcRect.top, SrcRect.bottom)) {
    ResetDstSize();
    return;
  }
  Flag |= ViewScaled;
  DstWidth = w;
  DstHeight = h;
}

void TImageView::SetZoomX(float z) {
  if (Image == nullptr) return;
  const int32_t sw = RectExtent(SrcRect.left, SrcRect.right);
  // ViewScaled covers both axes, so a factor of 1 clears it only if the height is unscaled too.
  // Otherwise the width returns to the source width and the flag stays for the height.
  if (z == 1.0f && DstHeight == RectExtent(SrcRect.top, SrcRect.bottom)) {
    ResetDstSize();
    return;
  }
  Flag |= ViewScaled;
  // A source 33 wide at 1.5 gives 49.5, stored as 49. A result of 0 or less is kept, and Draw then
  // draws nothing.
  DstWidth = TruncateToInt32(static_cast<double>(z) * sw);
}

void TImageView::SetZoomY(float z) {
  if (Image == nullptr) return;
  const int32_t sh = RectExtent(SrcRect.top, SrcRect.bottom);
  if (z == 1.0f && DstWidth == RectExtent(SrcRect.left, SrcRect.right)) {
    ResetDstSize();
    return;
  }
  Flag |= ViewScaled;
  DstHeight = TruncateToInt32(static_cast<double>(z) * sh);
}

void TImageView::SetZoom(float zx, float zy) {
  if (Image == nullptr) return;
  if (zx == 1.0f && zy == 1.0f) {
    ResetDstSize();
    return;
  }
  // The test above looks at the factors, not the sizes: 1.01 on a width of 50 truncates back to
  // 50, yet the view counts as scaled and goes through a stretch kernel.
  Flag |= ViewScaled;
  DstWidth = TruncateToInt32(static_cast<double>(zx) * RectExtent(SrcRect.left, SrcRect.right));
  DstHeight = TruncateToInt32(static_cast<double>(zy) * RectExtent(SrcRect.top, SrcRect.bottom));
}

void TImageView::SetBlendMode(int32_t mode) {
  // The mode is given as flag bits already in place, not as a running number; bits outside
  // BlendMode are dropped.
  Flag = (Flag & ~BlendMode) | (static_cast<uint32_t>(mode) & BlendMode);
}

void TImageView::SetColorKeyFromPixel(int32_t x, int32_t y) {
  if (Image == nullptr) return;
  ColorKey = Image->GetPixel(x, y);
}

void TImageView::SetBlend(int32_t level) {
  // The level is made unsigned before the shift, since moving 128 or more into the top byte would
  // overflow a signed int. Level 128 on the default colour gives 0x80FFFFFF.
  ModulateColor = (ModulateColor & 0xFFFFFFu) | static_cast<uint32_t>(ClampLevel(level)) << 24;
}

void TImageView::SetModulateRGB(int32_t r, int32_t g, int32_t b) {
  ModulateColor = (ModulateColor & 0xFF000000u) | static_cast<uint32_t>(ClampLevel(r)) << 16 |
                  static_cast<uint32_t>(ClampLevel(g)) << 8 | static_cast<uint32_t>(ClampLevel(b));
}

void TImageView::ClearMask() {
  // ClearMask and SetMask change the flag and the pointer together. SetFlags replaces the whole
  // word, so its caller has to keep BlitMask in step with Mask.
  Flag &= ~BlitMask;
  Mask = nullptr;
}

void TImageView::SetMask(TAlphaMask* mask) {
  if (mask == nullptr) {
    ClearMask();
    return;
  }
  Flag |= BlitMask;
  Mask = mask;
}

// Assigns only the fields of TImageView; whatever a derived sprite adds keeps its value.
void TImageView::Reset() { *this = TImageView(); }

// The copy shares the image and mask pointers with the source view, so both objects must outlive
// each view that refers to them.
void TImageView::CopyFrom(const TImageView& view) { TImageView::operator=(view); }

// ---------------------------------------------------------------------------------------------
// Kernel selection and drawing.

TBlitParams TImageView::BlitParams() const {
  TBlitParams p;
  p.Image = Image;
  // GetFlags is virtual, so a subclass can change which kernel runs. The result is a snapshot: a
  // Blend level set after this call does not reach a kernel given these parameters.
  p.Flag = GetFlags();
  p.ColorKey = ColorKey;
  p.ColorFill = ColorFill;
  p.ModulateColor = ModulateColor;
  p.Mask = Mask;
  return p;
}

const TBlitTable& TImageView::BlitTableFor(const TArgbImage& target, bool fill) {
  if (target.HasAlphaChannel()) return fill ? gFillBlitTableAlpha : gBlitTableAlpha;
  return fill ? gFillBlitTableOpaque : gBlitTableOpaque;
}

const TStretchTable& TImageView::StretchTableFor(const TArgbImage& target, bool fill) {
  if (target.HasAlphaChannel()) return fill ? gFillStretchTableAlpha : gStretchTableAlpha;
  return fill ? gFillStretchTableOpaque : gStretchTableOpaque;
}

void TImageView::BlitScaledRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src,
                                int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || IsRectEmpty(src)) return;
  const TBlitParams p = BlitParams();
  StretchTableFor(target, false)[p.Flag & BlitIndexMask](&target, x, y, p, src, w, h);
}

void TImageView::BlitRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src) {
  if (IsRectEmpty(src)) return;
  const TBlitParams p = BlitParams();
  // The mask keeps ViewScaled, ViewColorFill and ViewSubRect out of the index, which must stay
  // below the table's 32 entries. They steer the choice of function before this point.
  BlitTableFor(target, false)[p.Flag & BlitIndexMask](&target, x, y, p, src);
}

void TImageView::FillBlitScaledRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src,
                                    int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || IsRectEmpty(src)) return;
  const TBlitParams p = BlitParams();
  StretchTableFor(target, true)[p.Flag & BlitIndexMask](&target, x, y, p, src, w, h);
}

void TImageView::FillBlitRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src) {
  if (IsRectEmpty(src)) return;
  const TBlitParams p = BlitParams();
  BlitTableFor(target, true)[p.Flag & BlitIndexMask](&target, x, y, p, src);
}

bool TImageView::Draw(TArgbImage& target, int32_t x, int32_t y) {
  TRect s, clip;
  // The two cuts protect different sides: the first keeps kernel reads inside the image, the
  // second keeps writes inside the target.
  if (!SourceInImage(*this, &s) || !TargetClip(target, &clip)) return false;
  if (!IsScaled()) {
    if (!ClipUnscaled(clip, &x, &y, &s)) return false;
    if (IsColorFillMode()) {
      FillBlitRect(target, x, y, s);
    } else {
      BlitRect(target, x, y, s);
    }
    return true;
  }
  // Working copies, because ClipScaled shrinks them; the view's own size must survive for the next
  // draw.
  int32_t w = DstWidth;
  int32_t h = DstHeight;
  // The extra size test is needed because ClipScaled rejects only negative sizes after cutting,
  // not 0.
  if (!ClipScaled(clip, &x, &y, &s, &w, &h) || w <= 0 || h <= 0) return false;
  if (IsColorFillMode()) {
    FillBlitScaledRect(target, x, y, s, w, h);
  } else {
    BlitScaledRect(target, x, y, s, w, h);
  }
  return true;
}

// Repeats Draw's steps without drawing, so the two must be changed together. On false, *s may
// already have been altered, so the outputs count only on true.
bool ClipUnscaledBlit(const TImageView& view, const TArgbImage& target, int32_t* x, int32_t* y,
                      TRect* s) {
  TRect clip;
  if (view.IsScaled() || view.IsColorFillMode()) return false;
  if (!SourceInImage(view, s) || !TargetClip(target, &clip)) return false;
  return ClipUnscaled(clip, x, y, s) && !IsRectEmpty(*s);
}

void TImageView::BlitFilteredRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src,
                                  int32_t w, int32_t h) {
  // Image is tested here because it is dereferenced below; the kernel calls above pass it on as a
  // pointer inside the parameters.
  if (w <= 0 || h <= 0 || IsRectEmpty(src) || Image == nullptr) return;
  StretchFiltered(&target, x, y, *Image, src, w, h);
}

bool TImageView::DrawFiltered(TArgbImage& target, int32_t x, int32_t y) {
  TRect s, clip;
  if (!SourceInImage(*this, &s) || !TargetClip(target, &clip)) return false;
  int32_t w = DstWidth;
  int32_t h = DstHeight;
  // Used for unscaled views as well: equal sizes give a step of 65536, so each cut removes as many
  // source pixels as destination pixels.
  if (!ClipScaled(clip, &x, &y, &s, &w, &h) || w <= 0 || h <= 0) return false;
  BlitFilteredRect(target, x, y, s, w, h);
  return true;
}

// Destination size, blend mode, Blend level and mask play no part; the copy is one source pixel to
// one surface pixel.
void TImageView::PresentToSurface(TLockableSurface& surface, int32_t x, int32_t y,
                                  const TRect& src) {
  TRect s;
  if (IsRectEmpty(src) || Image == nullptr || !Image->HasPixels() ||
      !IntersectRect(&s, src, TRect{0, 0, Image->Width, Image->Height})) {
    return;
  }
  TSurfaceMemory m;
  SurfaceLockResult locked;
  // Spins without a pause until the surface answers with something other than StillDrawing, so the
  // calling thread waits here.
  while ((locked = surface.Lock(&m)) == SurfaceLockResult::StillDrawing) {
  }
  // Leaves without Unlock, as no lock is held. Past this line every path must reach the single
  // Unlock at the end.
  if (locked != SurfaceLockResult::Locked) return;
  const int32_t format = surface.GetPixelFormatCode();
  const int32_t bytes = PresentBytesPerPixel(format);
  if (bytes != 0 && m.Pixels != nullptr && m.Pitch > 0) {
    // Only what lies inside the locked memory is written.
    const int32_t width = std::min(m.Width, m.Pitch / bytes);
    // The width is also limited by the pitch: 1920 bytes at 3 per pixel hold 640 pixels, so a
    // reported width of 800 is cut to 640 and no row runs into the next.
    if (ClipUnscaled(TRect{0, 0, width, m.Height}, &x, &y, &s)) {
      CopyRowsFor(format)(m, x, y, *Image, s, IsColorKeyOn(), ColorKey);
    }
  }
  surface.Unlock();
}

void TImageView::PresentToSurfaceClipped(TLockableSurface& surface, int32_t x, int32_t y) {
  TRect s;
  if (!SourceInImage(*this, &s)) return;
  const TSize screen = CurrentScreenSize();
  // First of two clips. PresentToSurface clips again to the locked memory, which may be smaller
  // than the screen.
  if (!ClipUnscaled(TRect{0, 0, screen.cx, screen.cy}, &x, &y, &s)) return;
  PresentToSurface(surface, x, y, s);
}

// ---------------------------------------------------------------------------------------------
// Cross-fade of two views.

void CrossFadeViews(TArgbImage& target, TImageView& a, int32_t ax, int32_t ay, TImageView& b,
                    int32_t bx, int32_t by, int32_t t) {
  // At either end the view goes through Draw with its own level and blend mode, before the checks
  // on matching modes and levels below.
  if (t <= 0) {
    a.Draw(target, ax, ay);
    return;
  }
  if (t >= 255) {
    b.Draw(target, bx, by);
    return;
  }
  TRect clip;
  if (!TargetClip(target, &clip)) return;
  TRect sa, sb;
  const bool scaled = a.IsScaled() || b.IsScaled();
  bool va = SourceInImage(a, &sa);
  bool vb = SourceInImage(b, &sb);
  // Unscaled views are clipped now, because the overlap must be worked out from what will really
  // be drawn. If either is scaled, both positions stay unclipped, since Draw does its own
  // clipping.
  if (!scaled) {
    va = va && ClipUnscaled(clip, &ax, &ay, &sa);
    vb = vb && ClipUnscaled(clip, &bx, &by, &sb);
  }
  if (!va && !vb) return;
  const int32_t level = a.GetBlend();
  // This exit must stay ahead of the SetBlend calls, so that it leaves no changed level behind.
  if (a.GetBlendMode() != static_cast<int32_t>(BlendNormal) ||
      b.GetBlendMode() != a.GetBlendMode() || b.GetBlend() != level) {
    return;
  }
  const uint32_t ut = static_cast<uint32_t>(t);
  const uint32_t ub = static_cast<uint32_t>(level);
  // Set before any draw or BlitParams call, which read the level at that moment. At t = 51 and
  // level 200, a gets 204/255 of it and b 51/255, about 160 and 40.
  a.SetBlend(static_cast<int32_t>(MulDiv255(255 - ut, ub)));
  b.SetBlend(static_cast<int32_t>(MulDiv255(ut, ub)));

  // Source sizes serve as destination sizes here, which holds only for unscaled views; the scaled
  // branch does not use these rectangles.
  const TRect ra = MakeRectXywh(ax, ay, sa.Width(), sa.Height());
  const TRect rb = MakeRectXywh(bx, by, sb.Width(), sb.Height());
  TRect overlap;
  if (scaled) {
    a.Draw(target, ax, ay);
    b.Draw(target, bx, by);
  } else if (!va) {
    b.BlitRect(target, bx, by, sb);
  } else if (!vb) {
    a.BlitRect(target, ax, ay, sa);
  } else if (!IntersectRect(&overlap, ra, rb)) {
    a.BlitRect(target, ax, ay, sa);
    b.BlitRect(target, bx, by, sb);
  } else {
    // The strips cover pixels that belong to one view alone and the cross-fade covers the shared
    // ones, so no target pixel is blended twice.
    DrawOutside(a, target, ra, sa, overlap);
    DrawOutside(b, target, rb, sb, overlap);
    // Each source start is the view's source corner plus the overlap's offset in its rectangle:
    // with sa.left = 5, ra.left = 10 and overlap.left = 30, reading starts at column 25.
    CrossFadeBlit(&target, overlap.left, overlap.top, a.BlitParams(),
                  sa.left + (overlap.left - ra.left), sa.top + (overlap.top - ra.top),
                  b.BlitParams(), sb.left + (overlap.left - rb.left),
                  sb.top + (overlap.top - rb.top), overlap.Width(), overlap.Height(), ub, ut);
  }
  // One saved level serves both views, because the check above required them to be equal. Their
  // RGB tints were never touched.
  a.SetBlend(level);
  b.SetBlend(level);
}
