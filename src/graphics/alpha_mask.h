// 8-bit coverage images and the mask rule that maps their values to a coverage: rule images of
// wipe transitions, mask images of the mask bank and the coverage buffers of the glyph renderer.
// The masked pixel kernels read a mask through these fields: the channel's bytes at
// (X mod Width, Y mod Height) of the destination, looked up in the mask's table.
#pragma once

#include <cstdint>

#include "base/geometry.h"

class TArgbImage;
class TDib;

// An 8-bit single-channel image; rows are `pitch` bytes apart ((Width + 3) & ~3 for channels
// made by Create). A channel made by Create owns its pixels and frees them; one whose fields are
// set by hand over someone else's bytes does not.
class TAlphaChannel {
 public:
  TAlphaChannel() = default;
  // A copy of a channel that owns its pixels owns a copy of them; otherwise the copy shows the
  // same bytes.
  TAlphaChannel(const TAlphaChannel& other);
  TAlphaChannel& operator=(const TAlphaChannel& other);
  virtual ~TAlphaChannel();

  // Fails when pixels exist or for a negative size; sets the fields and allocates pitch x
  // height bytes (contents not initialised).
  virtual bool Create(int32_t width, int32_t height);
  virtual bool CreateCopy(const TAlphaChannel& source);
  // Create (width, |height|), then the DIB's grey levels.
  virtual bool CreateFromDib(const TDib& dib);
  virtual bool CreateFilled(int32_t width, int32_t height, uint8_t value);
  virtual void Free();
  // Copies the source rectangle's rows to (x, y); a negative x or y cuts the same amount off
  // the rectangle's left or top. The rectangle is cut to the source and the copy to this
  // channel, so no byte outside either is touched.
  virtual void CopyRect(int32_t x, int32_t y, const TAlphaChannel& source, const TRect& rect);
  virtual void Copy(int32_t x, int32_t y, const TAlphaChannel& source);
  virtual void Fill(uint8_t value);
  // Grey (77 R + 150 G + 29 B) >> 8 of the DIB's pixels, rows from the top, for 1, 2, 4, 8, 24
  // and 32 bits; other depths change nothing.
  void ConvertDibToGray(const TDib& dib);

  bool IsEmpty() const { return data == nullptr || Width <= 0 || Height <= 0; }

  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t pitch = 0;

 private:
  bool owned_ = false;
};

class TAlphaChannelEx : public TAlphaChannel {
 public:
  // For a 32-bit DIB the fourth byte of every pixel becomes the channel value (rows from the
  // top); other depths change nothing. True.
  virtual bool LoadAlphaFromDib32(const TDib& dib);
  // Grey levels, or with useAlpha the DIB's alpha bytes.
  virtual bool LoadFromDib(const TDib& dib, bool useAlpha);
  // The colour drawn through the channel rectangle at (x, y): coverage = the channel value at
  // level 255, else div255(value x level); level 0 draws nothing.
  virtual void DrawColor(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                         const TRect& rect, int32_t level);
  // The whole channel, clipped against the target's clip rectangle first.
  virtual void DrawColorClipped(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                                int32_t level);
};

// A mask rule: a channel (not owned) and the 256-entry table that turns each channel value into a
// coverage 0..255. Type 0 is the identity, 1 a ramp falling by step per channel value from the
// position, 2 the inverted ramp; opacity scales the whole table.
class TAlphaMask {
 public:
  TAlphaMask() {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  }
  virtual ~TAlphaMask() = default;

  // Draws colour through the channel rectangle at (x, y). Every pixel written lies inside the
  // target's clip rectangle and inside the channel.
  virtual void Draw(TArgbImage& target, int32_t x, int32_t y, uint32_t colour, const TRect& rect,
                    int32_t level);
  // The whole channel at (x, y), clipped first.
  virtual void DrawClipped(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                           int32_t level);

  void BuildTable(int32_t p);
  // Store a changed value and rebuild at the current position; an unchanged value does nothing.
  void SetType(int32_t value);
  void SetStep(int32_t value);
  void SetRange(int32_t value);

  const TAlphaChannel* channel = nullptr;
  int32_t type = 0;
  int32_t opacity = 255;
  int32_t step = 1;
  int32_t range = 256;
  int32_t position = 0;
  uint8_t table[256];

  // The channel the kernels sample, or null when there is none or it has no pixels (a channel
  // of width or height 0 cannot be tiled and draws nothing, like a missing one).
  const TAlphaChannel* UsableChannel() const {
    return channel != nullptr && !channel->IsEmpty() ? channel : nullptr;
  }
};

// Draws colour through the coverage table over the channel rectangle at (x, y), clipped to the
// target's clip rectangle and bounds and to the channel: each pixel becomes
// PixelOverAlpha (pixel, colour, coverage[value]).
void DrawThroughChannel(TArgbImage& target, int32_t x, int32_t y, uint32_t colour,
                        const TAlphaChannel& channel, const TRect& rect, const uint8_t* coverage);
