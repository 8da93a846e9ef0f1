// The device-independent bitmap: the form in which the image filters deliver decoded pictures,
// from which images and alpha channels import their pixels, and in which save thumbnails are
// built and written as BMP files.
//
// A TDib holds an info block (a BITMAPINFOHEADER followed by the bit-field masks or the colour
// table) and a bits block, either as two local blocks handed over by a filter or a resource
// (Attach, LoadResource), or as two heap blocks made here (Create, CreateFromBits). Pixels are
// read and written through a per-depth accessor. Colours read from or written to a DIB are
// COLORREF values 0x00BBGGRR (red in the low byte).
//
// Every info block is checked when it is taken on: only uncompressed bitmaps of 1, 2, 4, 8 and
// 24 bits and bit-field bitmaps of 16 and 32 bits, of at least one pixel, are accepted, the
// colour count must fit the depth and the info block, and the bits block must hold every row;
// anything else is refused, so no operation reads or writes outside the two blocks.
//
// There is no device to draw on: the drawing operations draw nothing and return 0, and the GDI
// palette only keeps the entries it would have been made from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/stream.h"
#include "graphics/transparency.h"

using COLORREF = uint32_t;

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

// The 40-byte header of a device-independent bitmap, as it lies in the info block and in BMP
// files (little-endian).
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows bottom-up; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};

// The device a DIB would be drawn on; nothing here creates one.
struct TDeviceContext;
using HDC = TDeviceContext*;

// What a GDI palette is made from: version 0x300 and the entries.
struct TLogPalette {
  uint16_t palVersion = 0x300;
  std::vector<PALETTEENTRY> palPalEntry;
};
using HPALETTE = const TLogPalette*;

// A palette for drawing a DIB. It keeps the palette it was last created with.
class TGdiPalette {
public:
  TGdiPalette() = default;
  virtual ~TGdiPalette();
  TGdiPalette(const TGdiPalette&) = delete;
  TGdiPalette& operator=(const TGdiPalette&) = delete;

  // Makes a palette of count entries (red, green, blue taken from the RGBQUADs, flags 0) and
  // replaces the previous one; false (the previous one kept) for a count outside 1..256 or null
  // entries.
  bool Create(int32_t count, const RGBQUAD* entries);
  // The palette of palette; null for a null palette or one never created.
  static HPALETTE GetHandle(const TGdiPalette* palette);

private:
  std::unique_ptr<TLogPalette> handle_;
};

class TDib;

// The palette index of pixel x in a row of an indexed DIB of 1, 2, 4 or 8 bits per pixel: the
// first pixel in the most significant bits of each byte.
inline uint32_t DibIndexAt(const uint8_t* row, int64_t x, int32_t bitsPerPixel) {
  const int64_t bit = x * bitsPerPixel;
  const int shift = 8 - bitsPerPixel - static_cast<int>(bit & 7);
  return (uint32_t{row[bit >> 3]} >> shift) & ((1u << bitsPerPixel) - 1);
}

// Reads and writes one DIB's pixels for one depth. Coordinates count rows from the top of the
// picture and must lie inside it (TDib checks them); Prepare is called before a run of accesses.
class TDibPixelAccessor {
public:
  TDibPixelAccessor() = default;
  virtual ~TDibPixelAccessor();
  TDibPixelAccessor(const TDibPixelAccessor&) = delete;
  TDibPixelAccessor& operator=(const TDibPixelAccessor&) = delete;

  virtual void Bind(const TDib* dib);
  // True when pixels can be accessed; the indexed accessors cache the colour count here.
  virtual bool Prepare();
  virtual COLORREF GetRgb(int32_t x, int32_t y) = 0;
  virtual void SetRgb(int32_t x, int32_t y, COLORREF colour) = 0;
  // Palette index; 0 (reads) and nothing (writes) for the direct-colour depths.
  virtual uint8_t GetIndex(int32_t x, int32_t y) = 0;
  virtual void SetIndex(int32_t x, int32_t y, uint8_t index) = 0;

protected:
  // The colour-table entry as COLORREF; 0 for an index beyond the colour count.
  COLORREF GetRgbFromPalette(uint32_t index) const;
  // Stores the index of the entry nearest to colour: the smallest 5|dG| + 2|dR| + |dB|, the first
  // of equal distances winning.
  void SetRgbNearest(int32_t x, int32_t y, COLORREF colour);
  uint8_t* Row(int32_t y) const;

  const TDib* Dib = nullptr;
  uint32_t Colors = 0;  // cached by Prepare
};

// Indexed depths: 1 (most significant bit first), 2 (highest pair first), 4 (high nibble for
// even x) and 8 bits per pixel; colours through the colour table.
template <int BitsPerPixel>
class TDibPixelsIndexed final : public TDibPixelAccessor {
public:
  bool Prepare() override;
  COLORREF GetRgb(int32_t x, int32_t y) override;
  void SetRgb(int32_t x, int32_t y, COLORREF colour) override;
  uint8_t GetIndex(int32_t x, int32_t y) override;
  void SetIndex(int32_t x, int32_t y, uint8_t index) override;
};
using TDibPixels1 = TDibPixelsIndexed<1>;
using TDibPixels2 = TDibPixelsIndexed<2>;
using TDibPixels4 = TDibPixelsIndexed<4>;
using TDibPixels8 = TDibPixelsIndexed<8>;

// The direct-colour depths: no palette index (reads give 0, writes do nothing).
class TDibPixelsDirect : public TDibPixelAccessor {
public:
  uint8_t GetIndex(int32_t x, int32_t y) override;
  void SetIndex(int32_t x, int32_t y, uint8_t index) override;
};

// 16 bits, 5-5-5: red in bits 10-14, green 5-9, blue 0-4; c5 reads as c5 * 255 / 31 and an
// 8-bit channel is stored as c8 * 31 / 255 (both truncating).
class TDibPixels16 final : public TDibPixelsDirect {
public:
  COLORREF GetRgb(int32_t x, int32_t y) override;
  void SetRgb(int32_t x, int32_t y, COLORREF colour) override;
};

// 24 bits: bytes B, G, R.
class TDibPixels24 final : public TDibPixelsDirect {
public:
  COLORREF GetRgb(int32_t x, int32_t y) override;
  void SetRgb(int32_t x, int32_t y, COLORREF colour) override;
};

// 32 bits: bytes B, G, R, A, read and written as 0xAABBGGRR.
class TDibPixels32 final : public TDibPixelsDirect {
public:
  COLORREF GetRgb(int32_t x, int32_t y) override;
  void SetRgb(int32_t x, int32_t y, COLORREF colour) override;
};

class TDib {
public:
  // Largest bits block and row distance of a DIB.
  static constexpr int64_t MaxByteSize = INT32_MAX;
  // The resource type under which LoadResource finds bitmaps.
  static constexpr const char* kBitmapResourceType = "BITMAP";

  TDib() = default;
  virtual ~TDib();
  TDib(const TDib&) = delete;
  TDib& operator=(const TDib&) = delete;

  // Entries first .. end - 1 (end cut to the colour count) become (blue, green, red, 0); entries
  // is indexed like the table. False without a colour table or with nothing to copy; the GDI
  // palette is made again when one exists.
  virtual bool SetPaletteEntries(int32_t first, int32_t end, const PALETTEENTRY* entries);
  // The same with RGBQUAD entries copied as they are.
  virtual bool SetColorTable(int32_t first, int32_t end, const RGBQUAD* entries);
  // Replaces the GDI palette by one made from a colour table of 1..256 colours (true); false,
  // and no palette, otherwise.
  virtual bool CreateGdiPalette();
  // A top-down copy of bitsSize bytes of source rows: Create (width, |height|, depth), then the
  // rows, bottom-up sources reversed. The colour table is not copied (SetColorTable does that).
  // False for a header that Attach would refuse or bits too short for its rows.
  virtual bool CreateFromBits(const BITMAPINFOHEADER& header, const void* bits, uint32_t bitsSize);
  // A top-down DIB of the size and depth (1, 2, 4, 8, 16, 24 or 32): heap blocks, the info block
  // zeroed (colour table all 0; masks 5-5-5 for 16 bits, 8-8-8 for 32 bits), the bits zeroed.
  // False for a size of 0 or below, another depth or a size too large; the DIB is then empty.
  virtual bool Create(int32_t width, int32_t height, int32_t depth);
  // Takes the two local blocks (kept locked until Free). False when the info block fails the
  // checks above or either handle is null; the DIB is then empty and the blocks stay the
  // caller's, unlocked.
  virtual bool Attach(HLOCAL header, HLOCAL bits);
  // Releases the blocks, the palette and the accessor; the DIB is empty.
  virtual void Free();
  // An uncompressed bitmap resource (info block then bits, no file header) of
  // kBitmapResourceType: copied into two local blocks and attached.
  virtual bool LoadResource(const void* module, const char* name);
  // Writes a bottom-up BMP file: the 14-byte file header, the info block (a top-down DIB's with
  // a positive height) and the rows from the bottom up. False on a short write (what was
  // written stays) or without bits.
  virtual bool SaveBmp(TStream& stream) const;
  // Writes an ARGB file: "BGRA", four 8s, width, height, then the rows top-down as B, G, R, A
  // bytes. A is the red byte of alpha's pixel, or without alpha the top byte of the pixel's
  // colour (its own alpha for 32 bits, else 0). False, nothing written, when alpha is of
  // another size; false on a short write.
  virtual bool SaveArgb(TStream& stream, const TDib* alpha) const;
  // Stores value over the bits block, min(biSizeImage, block size) / 4 words.
  virtual void FillBits(uint32_t value);
  // The pixel's colour; 0 outside the picture or without bits.
  virtual COLORREF GetPixelRgb(int32_t x, int32_t y) const;
  virtual void SetPixelRgb(int32_t x, int32_t y, COLORREF colour);
  // The pixel's palette index; 0 outside the picture, without bits, or for direct colour.
  virtual uint8_t GetPixelIndex(int32_t x, int32_t y) const;
  virtual void SetPixelIndex(int32_t x, int32_t y, uint8_t index);
  // Converts the rectangle at (x0, y0), w x h cut to the DIB, into 0xAARRGGBB pixels at
  // destination (destinationStride bytes per row), exactly the cut width per row. Keys as in
  // TArgbImage::ImportDib: a keyed pixel becomes 0, any other is opaque (32-bit pixels are copied
  // as they are). 4, 8, 24 and 32 bits; false for other depths, a negative origin, a null
  // destination or no bits.
  virtual bool ConvertToArgb(uint32_t* destination, int32_t w, int32_t h,
                             int32_t destinationStride, int32_t x0, int32_t y0,
                             const TTransparency* options) const;
  // The same into 16-bit words A << 12 | R >> 4 << 8 | G >> 4 << 4 | B >> 4, A = 0xF except for
  // 32 bits (the top nibble of the fourth byte); no keys. 4, 8, 24 and 32 bits.
  virtual bool ConvertToArgb4444(uint16_t* destination, int32_t w, int32_t h,
                                 int32_t destinationStride, int32_t x0, int32_t y0) const;
  // Drawing on a device: there is none, so nothing is drawn and the result is 0. StretchDraw
  // still makes the GDI palette when it is missing.
  virtual int32_t Draw(HDC dc, int32_t x, int32_t y, uint32_t rop);
  virtual int32_t DrawSized(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
  virtual int32_t StretchDraw(HDC dc, const TRect& destination, const TRect& source,
                              uint32_t rop);

  // Writes the file name through a temporary file beside it, which then replaces the file; on
  // any failure the temporary file is removed and an existing file is left as it was.
  bool SaveBmpFile(const std::string& name) const;
  bool SaveArgbFile(const std::string& name, const TDib* alpha) const;

  // True once created or attached (a picture of no pixels has a bits block of no bytes).
  bool HasBits() const { return InfoHeader != nullptr; }
  int32_t Width() const { return InfoHeader ? InfoHeader->biWidth : 0; }
  // The absolute height.
  int32_t Height() const { return height_; }
  int32_t BitCount() const { return InfoHeader ? InfoHeader->biBitCount : 0; }
  bool IsTopDown() const { return InfoHeader && InfoHeader->biHeight < 0; }
  // biClrUsed, or 2^depth for the indexed depths when biClrUsed is 0.
  uint32_t ColorCount() const { return colorCount_; }
  // The bytes of all rows, |Stride| x Height.
  uint32_t RowBytes() const { return rowBytes_; }
  // The top row of the picture.
  uint8_t* FirstRow() const;
  // Row y counted from the top; y must lie inside the picture.
  uint8_t* RowAddress(int32_t y) const { return FirstRow() + intptr_t{y} * Stride; }
  // FirstRow + y * Stride + x * (depth / 8).
  uint8_t* PixelAddress(int32_t x, int32_t y) const {
    return RowAddress(y) + intptr_t{x} * (BitCount() / 8);
  }

  // The DIB's state. Read freely; change only through the operations above.
  HLOCAL HeaderHandle = nullptr;  // the info block when attached
  HLOCAL BitsHandle = nullptr;    // the bits block when attached
  int32_t HeaderSize = 0;         // bytes of the info block
  uint8_t* Header = nullptr;      // the info block
  BITMAPINFOHEADER* InfoHeader = nullptr;  // the same block seen as header; null when empty
  RGBQUAD* ColorTable = nullptr;  // inside the info block; null when the colour count is 0
  std::unique_ptr<TGdiPalette> Palette;
  int32_t Stride = 0;  // from one row to the row below; negative for a bottom-up DIB
  uint8_t* Bits = nullptr;
  std::unique_ptr<TDibPixelAccessor> Accessor;

private:
  // Derives the fields from the info block and the bits block of bitsSize bytes; false when the
  // block fails the checks. Header and HeaderSize are set already.
  bool TakeBlocks(uint8_t* bits, uint32_t bitsSize);
  // Pixels inside the picture that the accessor may reach.
  bool CanAccess(int32_t x, int32_t y) const;

  uint8_t* heapHeader_ = nullptr;  // Create's blocks (C heap)
  uint8_t* heapBits_ = nullptr;
  uint32_t bitsSize_ = 0;  // bytes of the bits block
  uint32_t rowBytes_ = 0;
  uint32_t colorCount_ = 0;
  int32_t height_ = 0;
};

// Converts the w x h rectangle at (x0, y0) of the DIB, cut to it, into 0xAARRGGBB pixels with the
// keys of options: TDib::ConvertToArgb, and with withOneBit also 1- and 2-bit DIBs (the image import).
bool ConvertDibToArgb(const TDib& dib, uint32_t* destination, int32_t w, int32_t h,
                      int32_t destinationStride, int32_t x0, int32_t y0,
                      const TTransparency* options, bool withOneBit);
