// How one image is drawn: which source rectangle, at which destination size, with which colour
// key, blend mode, opacity, tint, fill colour and coverage mask. Every image sprite is an image
// view, and so are the text surfaces and the glyph cells of the bitmap fonts.
//
// Drawing clips the source against the target's clip rectangle (in 16.16 fixed point for scaled
// draws) and then calls exactly one pixel kernel, chosen from the eight dispatch tables by the
// scale and fill-mode flags, by the target's alpha flag, and by the low five flag bits. The view
// owns nothing: neither the image nor the mask is released with it, and a view is a plain value
// that sprites copy freely.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "graphics/kernels.h"
#include "graphics/pixel_convert.h"

class TArgbImage;
class TAlphaMask;

// Flag bits of a view. The low five (BlitColorKey, BlendMode, BlitSourceAlpha, BlitMask) are the
// kernel index and are declared with the kernels; ViewModulate too.
inline constexpr uint32_t ViewScaled = 0x020;     // DstWidth/DstHeight differ from the source
inline constexpr uint32_t ViewColorFill = 0x040;  // draw the source's shape in ColorFill
inline constexpr uint32_t ViewSubRect = 0x100;    // the source rectangle is not the whole image

// Bytes per pixel of the formats a view can be copied into (3, 4, 6, 7, 9, 10), else 0.
int32_t PresentBytesPerPixel(int32_t format);

// The memory of a locked display surface.
struct TSurfaceMemory {
  uint8_t* Pixels = nullptr;
  int32_t Pitch = 0;  // bytes from one row to the next
  int32_t Width = 0;
  int32_t Height = 0;
};

enum class SurfaceLockResult {
  Locked,
  StillDrawing,  // the surface is busy; the lock is asked again
  Failed,
};

// A display surface a view can be copied into directly (the software cursor is drawn this way
// into the back buffer). The display device's surfaces implement it.
class TLockableSurface {
 public:
  // Locks the whole surface.
  virtual SurfaceLockResult Lock(TSurfaceMemory* memory) = 0;
  virtual void Unlock() = 0;
  // The surface's PixelFormatCode.
  virtual int32_t GetPixelFormatCode() const = 0;

 protected:
  ~TLockableSurface() = default;
};

// Clipping of a draw at (x, y) from the source rectangle s against the clip c.
//
// Unscaled: a clip of negative width or height draws nothing; a source that lies wholly right of,
// left of, below or above the clip is emptied on that side; otherwise the source loses what lies
// outside the clip and the position moves inside it. True when something is left.
bool ClipUnscaled(const TRect& c, int32_t* x, int32_t* y, TRect* s);
// Scaled, with the destination size (w, h): the steps are 16.16 destination pixels per source
// pixel, and the source loses (cut << 16) / step pixels for each cut of the destination. The
// arithmetic is 64-bit and the clipped source never leaves the source it started from, whatever
// the zoom. True when a non-empty source is left.
bool ClipScaled(const TRect& c, int32_t* x, int32_t* y, TRect* s, int32_t* w, int32_t* h);

using TBlitTable = std::array<TBlitKernel, 32>;
using TStretchTable = std::array<TStretchKernel, 32>;

class TImageView {
 public:
  TImageView() = default;
  TImageView(const TImageView&) = default;
  TImageView& operator=(const TImageView&) = default;
  virtual ~TImageView() = default;

  // Accessors.
  virtual TArgbImage* GetImage() const { return Image; }
  virtual const TArgbImage* GetImageConst() const { return Image; }
  virtual TRect GetSrcRect() const { return SrcRect; }
  virtual TSize GetDstSize() const { return TSize{DstWidth, DstHeight}; }
  virtual int32_t GetDstWidth() const { return DstWidth; }
  virtual int32_t GetDstHeight() const { return DstHeight; }
  virtual uint32_t GetFlags() const { return Flag; }
  virtual bool IsColorKeyOn() const { return (Flag & BlitColorKey) != 0; }
  virtual bool HasSourceAlpha() const { return (Flag & BlitSourceAlpha) != 0; }
  virtual bool HasMask() const { return (Flag & BlitMask) != 0; }
  virtual int32_t GetBlendMode() const { return static_cast<int32_t>(Flag & BlendMode); }
  virtual bool IsScaled() const { return (Flag & ViewScaled) != 0; }
  virtual bool IsColorFillMode() const { return (Flag & ViewColorFill) != 0; }
  virtual bool IsModulated() const { return (Flag & ViewModulate) != 0; }
  virtual uint32_t GetColorKey() const { return ColorKey; }
  virtual uint32_t GetColorFill() const { return ColorFill; }
  // The Blend level: the top byte of ModulateColor.
  virtual int32_t GetBlend() const { return static_cast<int32_t>(ModulateColor >> 24); }
  virtual uint32_t GetModulateColor() const { return ModulateColor; }
  virtual TAlphaMask* GetMask() const { return Mask; }

  // Null resets the whole view. Otherwise the image is taken; a colour-keyed image adds
  // BlitColorKey with the key 0 (keyed pixels are stored as 0x00000000), an image with an alpha
  // channel adds BlitSourceAlpha (other flag bits are kept), and the source becomes the whole
  // image at its own size.
  virtual void SetImage(TArgbImage* image);
  // Source = the whole image (empty without one), ViewSubRect cleared, then ResetDstSize.
  virtual void ResetSrcRect();
  // No effect without an image. The whole image is ResetSrcRect; any other rectangle sets
  // ViewSubRect, is taken as it is, and the destination size becomes its size.
  virtual void SetSrcRect(const TRect& rect);
  // Destination size = source size, ViewScaled cleared.
  virtual void ResetDstSize();
  virtual void SetDstSizeForward(int32_t w, int32_t h) { SetDstSize(w, h); }
  // No effect without an image. The source size is ResetDstSize; any other size sets ViewScaled.
  virtual void SetDstSize(int32_t w, int32_t h);
  // No effect without an image. Sizes are the source size times the factor, truncated toward
  // zero (and saturated to 32 bits). SetZoomX(1.0) with an unscaled height, SetZoomY(1.0) with
  // an unscaled width and SetZoom(1.0, 1.0) restore the unscaled state.
  virtual void SetZoomX(float z);
  virtual void SetZoomY(float z);
  virtual void SetZoom(float zx, float zy);
  virtual void SetFlags(uint32_t flags) { Flag = flags; }
  // Replaces the BlendMode bits (mode & 6).
  virtual void SetBlendMode(int32_t mode);
  virtual void SetColorKeyFromPixelForward(int32_t x, int32_t y) { SetColorKeyFromPixel(x, y); }
  // With an image: ColorKey = its pixel at (x, y) (0 outside it); the flag is not touched.
  virtual void SetColorKeyFromPixel(int32_t x, int32_t y);
  virtual void SetColorKey(uint32_t key) { ColorKey = key; }
  virtual void SetColorFill(uint32_t colour) { ColorFill = colour; }
  // Replaces the top byte of ModulateColor with the level clamped to 0..255.
  virtual void SetBlend(int32_t level);
  // The RGB of ModulateColor, each channel clamped to 0..255; the top byte is kept.
  virtual void SetModulateRGB(int32_t r, int32_t g, int32_t b);
  virtual void SetModulateColor(uint32_t colour) { ModulateColor = colour; }
  // Clears BlitMask and forgets the mask.
  virtual void ClearMask();
  // Null is ClearMask; otherwise sets BlitMask and keeps the mask (not owned).
  virtual void SetMask(TAlphaMask* mask);
  // Every field to its default.
  virtual void Reset();
  virtual void CopyFrom(const TImageView& view);

  // The kernel calls. Each draws nothing for an empty rectangle (or, scaled, a size <= 0), and
  // otherwise calls the entry GetFlags() & 0x1F of the table for its kind of draw and the
  // target's alpha flag once for the whole rectangle. The rectangle and the destination area must
  // lie inside the source image and the target (Draw clips them so).
  virtual void BlitScaledRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src, int32_t w,
                              int32_t h);
  virtual void BlitRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src);
  // Draws the view with its top-left corner at (x, y), clipped to the target's clip rectangle
  // (and to the target). False when nothing was drawn.
  virtual bool Draw(TArgbImage& target, int32_t x, int32_t y);
  virtual void FillBlitScaledRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src,
                                  int32_t w, int32_t h);
  virtual void FillBlitRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src);
  // The smoothing (area-averaging) stretch of the source rectangle to w x h, stored unblended;
  // flags, key, blend and mask are not applied.
  virtual void BlitFilteredRect(TArgbImage& target, int32_t x, int32_t y, const TRect& src,
                                int32_t w, int32_t h);
  // The scaled clipping of Draw, then BlitFilteredRect. False when nothing was drawn.
  virtual bool DrawFiltered(TArgbImage& target, int32_t x, int32_t y);
  // Copies the source rectangle's pixels straight into the surface at (x, y), converted to the
  // surface's pixel format; with BlitColorKey, pixels equal to ColorKey are not written. The
  // lock is asked again while the surface is busy; on a failed lock nothing is written. The part
  // outside the locked surface is left out. Formats other than 3, 4, 6, 7, 9 and 10 write
  // nothing.
  virtual void PresentToSurface(TLockableSurface& surface, int32_t x, int32_t y, const TRect& src);
  // With an image: the source clipped by the unscaled rule against the screen
  // (0, 0, screen width, screen height), then PresentToSurface at the clipped position.
  virtual void PresentToSurfaceClipped(TLockableSurface& surface, int32_t x, int32_t y);

  // What the kernels read of the view, with the flag word read through GetFlags.
  TBlitParams BlitParams() const;
  // The table a draw into the target uses: by the target's ArgbAlphaChannel flag, and fill mode
  // or not.
  static const TBlitTable& BlitTableFor(const TArgbImage& target, bool fill);
  static const TStretchTable& StretchTableFor(const TArgbImage& target, bool fill);

  TArgbImage* Image = nullptr;  // not owned
  TRect SrcRect{};              // in image pixels, right and bottom exclusive
  int32_t DstWidth = 0;
  int32_t DstHeight = 0;
  uint32_t Flag = 0;
  uint32_t ColorKey = 0;                 // compared with all 32 bits
  uint32_t ColorFill = 0xFF000000u;      // colour of the silhouette in fill mode
  uint32_t ModulateColor = 0xFFFFFFFFu;  // bits 24-31 the Blend level, bits 0-23 an RGB tint
  TAlphaMask* Mask = nullptr;            // not owned
};

// The clipping an unscaled, unfilled Draw of the view at (x, y) does: the position and source
// rectangle its BlitRect is given. False when the view is scaled or in fill mode, or when Draw
// would draw nothing.
bool ClipUnscaledBlit(const TImageView& view, const TArgbImage& target, int32_t* x, int32_t* y,
                      TRect* s);

// Draws the parts of the view's destination rectangle r (drawn from the source rectangle s, both
// clipped already) outside the overlap o, which lies inside r, each through BlitRect.
void DrawOutside(TImageView& view, TArgbImage& target, const TRect& r, const TRect& s,
                 const TRect& o);

// Draws two positioned views as one cross-fade at level t: 0 shows a, 255 shows b. At 0 or 255
// only that view is drawn (Draw). Otherwise nothing is drawn unless a's blend mode is normal, b's
// equals it and both have the same Blend level b; each view is drawn at its share of b, the part
// where the two overlap as one cross-fade and the rest of each alone. Scaled views are drawn
// alone at their share (a cross-fade needs equally sized source areas). The Blend levels are
// restored afterwards.
void CrossFadeViews(TArgbImage& target, TImageView& a, int32_t ax, int32_t ay, TImageView& b,
                    int32_t bx, int32_t by, int32_t t);
