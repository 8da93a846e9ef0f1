// The software image: 32-bit straight-alpha pixels 0xAARRGGBB (bytes B, G, R, A in memory), rows
// top-down, stride = Width * 4. Every loaded picture, text surface, the screen's back image and the
// intermediate buffers of the transitions are TArgbImages. Image-to-image blits with opacity, blend
// modes, stretching and masks go through the image view and the pixel kernels, not this class.
#pragma once

#include <cstdint>
#include <memory>

#include "base/geometry.h"

class TDib;
struct TTransparency;

// 0xAARRGGBB, straight (not premultiplied) alpha; alpha 0 is transparent, 255 opaque. A pixel made
// transparent by a colour key is stored as 0x00000000.
using TArgbColor = uint32_t;

// Bits of TArgbImage::Flags. The other bits are stored and returned as given to SetFlags.
inline constexpr uint32_t ArgbClipSet = 0x10000;       // a clip rectangle was set by SetClip
inline constexpr uint32_t ArgbAlphaChannel = 0x20000;  // the pixels carry meaningful alpha
inline constexpr uint32_t ArgbColorKeyed = 0x40000;    // holds pixels made transparent by a key

// Number of live images (constructor +1, destructor -1). The construction that raises it from 0
// decides, once per process, whether the SIMD row kernels are used.
extern int32_t gArgbImageCount;

// "Over" composition of src onto dst (straight alpha). Onto an opaque dst each channel is
// (d * (255 - sa) + s * sa) / 255 with alpha 255; onto a translucent dst, with t = da * (255 - sa),
// each channel is (s * sa * 255 + d * t) / 65025 and alpha (sa * 255 + t) / 255, the channel not
// being divided by the resulting alpha. All divisions truncate.
TArgbColor BlendOver(TArgbColor dst, TArgbColor src);

// BlendOver with the trivial cases taken first: src alpha 0 gives dst, src alpha 255 gives src,
// dst alpha 0 gives src unchanged.
TArgbColor BlendPixelOver(TArgbColor dst, TArgbColor src);

class TArgbImage {
 public:
  // Largest byte size of a pixel buffer (ByteSize is 32-bit).
  static constexpr int64_t MaxByteSize = INT32_MAX;

  TArgbImage();
  virtual ~TArgbImage();
  TArgbImage(const TArgbImage&) = delete;
  TArgbImage& operator=(const TArgbImage&) = delete;

  // Clears ArgbClipSet; with pixels, Clip becomes (0, 0, Width, Height), else it is kept.
  virtual void ResetClip();
  // Sets ArgbClipSet and takes the rectangle as given (callers keep it inside the image).
  virtual void SetClip(const TRect& clip);
  virtual void SetTag(int32_t tag);
  // Replaces the whole flag word.
  virtual void SetFlags(uint32_t flags);
  virtual void SetColorKeyed(bool on);
  virtual void SetAlphaChannel(bool on);

  // Allocates an uninitialised width x height buffer, Flags = 0, clip reset. False when pixels
  // exist already, when a size is negative or the byte size does not fit in 32 bits, or when the
  // allocation fails; the image is then unchanged.
  virtual bool Create(int32_t width, int32_t height);
  // Create with the source's size, then a copy of its pixels; the copy's Flags stay 0.
  virtual bool CreateCopy(const TArgbImage& source);
  // Create with the DIB's width and absolute height, then ImportDib (dib, options). When the
  // import fails the pixels are freed again and the result is false.
  virtual bool CreateFromDibKeyed(const TDib& dib, const TTransparency& options);
  virtual bool CreateFromDib(const TDib& dib);
  // Create, then Fill(colour); ArgbAlphaChannel is set when the colour's alpha is below 255.
  virtual bool CreateFilled(int32_t width, int32_t height, TArgbColor colour);
  virtual bool CreateFilledAlt(int32_t width, int32_t height, TArgbColor colour);
  virtual bool CreateSize(int32_t width, int32_t height);
  virtual bool CreateSizeAlt(int32_t width, int32_t height);
  // Frees the buffer; size, flags and clip are kept, and Create works again.
  virtual void FreePixels();

  // Rectangle operations: the rectangle is clipped to the image, then to Clip; nothing is drawn
  // when nothing remains.
  // Stores the colour unchanged (no blending, whatever its alpha).
  virtual void FillRect(const TRect& rect, TArgbColor colour);
  virtual void Fill(TArgbColor colour);
  // A new image holding a copy of this one (Flags 0), or null when it cannot be created.
  virtual std::unique_ptr<TArgbImage> Clone() const;
  // Copies the source rectangle to (x, y). The part of it outside the source or outside this
  // image is left out (Clip is not consulted). Copies within one image may overlap. Always true.
  virtual bool CopyRect(int32_t x, int32_t y, const TArgbImage& source, const TRect& sourceRect);
  virtual void Copy(int32_t x, int32_t y, const TArgbImage& source);

  // Converts the DIB's pixels into this image, rows from the DIB's top row. With options, pixels
  // equal to the colour key (COLORREF 0x00BBGGRR), of the palette-index key, or equal to the
  // chosen corner pixel become 0x00000000, and ArgbColorKeyed is set when any key was asked for.
  // Indexed DIBs (1, 4, 8 bits) go through their colour table (entries beyond the colour count
  // give 0), 24-bit pixels become opaque, 32-bit pixels are copied with their alpha and set
  // ArgbAlphaChannel. False, the image untouched, for an empty DIB, one of another size than
  // the image, or a depth of 16 bits.
  virtual bool ImportDib(const TDib& dib, const TTransparency* options);
  // Replaces every pixel's alpha (its colour kept) and sets ArgbAlphaChannel: the gray level
  // (77R + 150G + 29B) >> 8 of the palette entry (1, 4, 8 bits) or of the pixel (24 bits), or
  // the red byte of a 32-bit pixel. False, the image untouched, under the same conditions as
  // ImportDib.
  virtual bool ImportAlphaFromDib(const TDib& dib);

  // pixel = BlendPixelOver(pixel, colour) inside the image; Clip is not consulted.
  virtual void BlendPixel(int32_t x, int32_t y, TArgbColor colour);
  // The pixel, or 0 outside the image.
  virtual TArgbColor GetPixel(int32_t x, int32_t y) const;
  // Horizontal line, both ends inclusive, clipped horizontally to the image and Clip; a clipped
  // extent of a single pixel draws nothing. The row is clipped to the image only.
  virtual void DrawHLine(int32_t x1, int32_t x2, int32_t y, TArgbColor colour);
  // Vertical line, the same with the roles of rows and columns swapped.
  virtual void DrawVLine(int32_t x, int32_t y1, int32_t y2, TArgbColor colour);
  // Outline with right and bottom inclusive: left, right, top, bottom edge in this order, so a
  // translucent colour is applied twice at the corners.
  virtual void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         TArgbColor colour);
  // Over composition of the colour (onto alpha-0 pixels the colour itself).
  virtual void BlendRect(const TRect& rect, TArgbColor colour);
  virtual void Blend(TArgbColor colour);
  // Saturating add / subtract of the colour's RGB scaled by its alpha (alpha kept).
  virtual void AddRect(const TRect& rect, TArgbColor colour);
  virtual void SubtractRect(const TRect& rect, TArgbColor colour);
  virtual void AddRectAlt(const TRect& rect, TArgbColor colour);
  // Circle outline of radius r, every point blended with BlendPixelOver; points outside the image
  // are left out, Clip is not consulted.
  virtual void DrawCircle(int32_t cx, int32_t cy, int32_t r, TArgbColor colour);
  // Filled triangle, drawn as one DrawHLine per row.
  virtual void FillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            TArgbColor colour);
  // Re-colours every pixel by its gray level (3R + 4G + B) >> 3 scaled per channel by the tint;
  // alpha kept.
  virtual void ToneRect(const TRect& rect, TArgbColor tint);
  virtual void Tone(TArgbColor tint);

  // BlendPixel without the bounds test: (x, y) must lie inside the image.
  void BlendPixelUnchecked(int32_t x, int32_t y, TArgbColor colour);

  bool HasPixels() const { return Pixels != nullptr; }
  bool HasAlphaChannel() const { return (Flags & ArgbAlphaChannel) != 0; }
  // Address of pixel (x, y); (x, y) must lie inside the image. Counts as a write (WriteCount).
  uint32_t* PixelAddress(int32_t x, int32_t y) {
    ++writes_;
    return Pixels + static_cast<intptr_t>(y) * (Stride / 4) + x;
  }
  const uint32_t* PixelAddress(int32_t x, int32_t y) const {
    return Pixels + static_cast<intptr_t>(y) * (Stride / 4) + x;
  }

  // Whether a copy of the pixels made earlier still holds them: an image's serial is its own in
  // the process, and its write count grows with every operation above that writes or replaces
  // the pixels and with every address handed out by the non-const PixelAddress. So the pixels
  // are the same as when both were last read unless they were written some other way, and
  // nothing may write them another way (through Pixels, or a pointer made from the const
  // PixelAddress).
  uint64_t Serial() const { return serial_; }
  uint64_t WriteCount() const { return writes_; }

  // The image's state. Read freely; change only through the operations above.
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t* Pixels = nullptr;  // malloc'ed, owned; null while empty; read only (see Serial)
  int32_t ByteSize = 0;        // Stride * Height
  int32_t Stride = 0;          // bytes per row, Width * 4
  uint32_t Flags = 0;
  TRect Clip{};  // used by fills, blends, lines and glyphs; (0, 0, Width, Height) after Create
  int32_t Tag = 0;

 private:
  // Clips rect to the image and then to Clip; false when nothing remains.
  bool ClipToImage(TRect* rect) const;

  uint64_t serial_;
  uint64_t writes_ = 0;
};
