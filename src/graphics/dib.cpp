/*
 * Holds device-independent bitmaps of 1 to 32 bits per pixel and moves their pixels between
 * memory, resources, files and ARGB buffers. Each way of making one ends in TakeBlocks, which
 * checks the info block against the bit block and only then sets the derived fields. Single pixels
 * go through an accessor chosen by depth, which must be prepared before it is used; the
 * conversions walk the rows directly instead. Row 0 is the top of the picture throughout, and the
 * sign of Stride hides whether memory runs top-down or bottom-up.
 */
#include "graphics/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "base/file_stream.h"
#include "base/helpers.h"

namespace {

// The load and store helpers copy through memcpy because a byte pointer into a row carries no
// alignment or type guarantee for wider integers. Values are in the machine's own byte order.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A COLORREF has red in the low byte, the reverse of an RGBQUAD's memory order: red 255, green
// 128, blue 0 gives 0x0080FF. The reserved byte is dropped.
inline COLORREF EntryColorRef(const RGBQUAD& e) {
  return uint32_t{e.rgbRed} | uint32_t{e.rgbGreen} << 8 | uint32_t{e.rgbBlue} << 16;
}

bool IsSupportedDepth(uint32_t depth) {
  switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// Row geometry of a header that passed CheckShape.
struct TDibShape {
  int32_t stride;     // bytes per row
  int32_t height;     // absolute
  uint32_t rowBytes;  // stride * height
};

// The size, depth and compression checks shared by every way a DIB is made: a supported depth,
// uncompressed for the indexed depths and 24 bits, bit fields for 16 and 32 bits, a width above
// 0, a height other than 0 whose absolute value exists, and rows whose sizes fit.
std::optional<TDibShape> CheckShape(const BITMAPINFOHEADER& h) {
  const uint32_t depth = h.biBitCount;
  if (!IsSupportedDepth(depth)) return std::nullopt;
  const uint32_t wanted = (depth == 16 || depth == 32) ? BI_BITFIELDS : BI_RGB;
  if (h.biCompression != wanted) return std::nullopt;
  // A picture without pixels is refused: a width of 0 would pass any height.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return std::nullopt;
  // Rows are padded to whole 4-byte units: 10 pixels of 8 bits give (80 + 31) >> 3 = 13, cut down
  // to 12 bytes. The 64-bit arithmetic keeps a huge width from wrapping before the size check
  // below.
  const int64_t stride = ((int64_t{h.biWidth} * depth + 31) >> 3) & ~int64_t{3};
  const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
  if (stride > TDib::MaxByteSize || stride * height > TDib::MaxByteSize) return std::nullopt;
  return TDibShape{static_cast<int32_t>(stride), static_cast<int32_t>(height),
                   static_cast<uint32_t>(stride * height)};
}

// The colour count a header declares: biClrUsed, or 2^depth for the indexed depths.
uint64_t DeclaredColors(const BITMAPINFOHEADER& h) {
  // A nonzero biClrUsed counts for the direct depths too, so a 24-bit DIB may carry a colour
  // table. With biClrUsed 0, 8 bits means 256 colours and 24 bits means none.
  if (h.biClrUsed != 0) return h.biClrUsed;
  return h.biBitCount <= 8 ? uint64_t{1} << h.biBitCount : 0;
}

// Where the colour table starts: after the header, and after the three masks that follow a
// 40-byte header of a bit-field DIB.
uint64_t ColorTableOffset(const BITMAPINFOHEADER& h) {
  return uint64_t{h.biSize} + (h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : 0);
}

// Null comes back only for a depth that CheckShape refuses, which is why TakeBlocks uses the
// result without a test.
std::unique_ptr<TDibPixelAccessor> MakeAccessor(int32_t depth) {
  switch (depth) {
    case 1:
      return std::make_unique<TDibPixels1>();
    case 2:
      return std::make_unique<TDibPixels2>();
    case 4:
      return std::make_unique<TDibPixels4>();
    case 8:
      return std::make_unique<TDibPixels8>();
    case 16:
      return std::make_unique<TDibPixels16>();
    case 24:
      return std::make_unique<TDibPixels24>();
    case 32:
      return std::make_unique<TDibPixels32>();
    default:
      return nullptr;
  }
}

// An empty block succeeds without touching the stream; a short write counts as failure.
bool WriteAll(TStream& stream, const void* data, uint32_t bytes) {
  return bytes == 0 || stream.Write(data, bytes) == bytes;
}

// The keys of a conversion (see TArgbImage::ImportDib): the colour key, the palette-index key,
// and the corner key, a colour for DIBs above 8 bits and an index otherwise.
struct TDibKeys {
  // The three keys are independent and may be set together; a pixel that matches one of them
  // becomes fully transparent.
  bool byColor = false;
  uint32_t color = 0;
  bool byIndex = false;
  int32_t index = -1;
  bool byCorner = false;
  uint32_t corner = 0;

  bool Any() const { return byColor || byIndex || byCorner; }
};

// Null options give no keys.
TDibKeys MakeKeys(const TDib& dib, const TTransparency* options) {
  TDibKeys keys;
  if (options == nullptr) return keys;
  const int32_t flag = options->TransFlag;
  if ((flag & TransByColor) != 0) {
    keys.byColor = true;
    keys.color = options->TransColor;
  }
  if ((flag & TransByIndex) != 0) {
    keys.byIndex = true;
    keys.index = options->TransIndex;
  }
  if ((flag & TransCornerMask) != 0) {
    keys.byCorner = true;
    // The corner is taken from the whole DIB, not from the rectangle being converted, so
    // converting a picture in pieces uses the same key for each piece.
    const int32_t x = (flag & TransCornerColumn0) != 0 ? 0 : dib.Width() - 1;
    const int32_t y = (flag & TransCornerRow0) != 0 ? 0 : dib.Height() - 1;
    // For 32 bits this value includes the pixel's top byte; ConvertDibToArgb masks it off before
    // comparing.
    keys.corner = dib.BitCount() > 8 ? dib.GetPixelRgb(x, y) : dib.GetPixelIndex(x, y);
  }
  return keys;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGdiPalette

TGdiPalette::~TGdiPalette() = default;

// The new palette is filled completely before it replaces the old one, so refused arguments leave
// the current handle as it was.
bool TGdiPalette::Create(int32_t count, const RGBQUAD* entries) {
  if (count < 1 || count > 256 || entries == nullptr) return false;
  auto palette = std::make_unique<TLogPalette>();
  palette->palPalEntry.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    palette->palPalEntry[static_cast<size_t>(i)] =
        PALETTEENTRY{entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue, 0};
  }
  handle_ = std::move(palette);
  return true;
}

HPALETTE TGdiPalette::GetHandle(const TGdiPalette* palette) {
  return palette != nullptr ? palette->handle_.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pixel accessors

TDibPixelAccessor::~TDibPixelAccessor() = default;

void TDibPixelAccessor::Bind(const TDib* dib) { Dib = dib; }

bool TDibPixelAccessor::Prepare() { return Dib != nullptr && Dib->HasBits(); }

// An index beyond the table, or a DIB without a table, reads as black. Colors is the count cached
// by Prepare.
COLORREF TDibPixelAccessor::GetRgbFromPalette(uint32_t index) const {
  if (index >= Colors || Dib->ColorTable == nullptr) return 0;
  return EntryColorRef(Dib->ColorTable[index]);
}

// Picks the table entry with the smallest weighted distance, green counting 5, red 2 and blue 1.
// For the colour (10, 10, 10), entry (14, 10, 10) scores 8 and beats (10, 12, 10), which scores
// 10. On a tie the lower index stays, and without a table index 0 is written.
void TDibPixelAccessor::SetRgbNearest(int32_t x, int32_t y, COLORREF colour) {
  const int32_t r = static_cast<int32_t>(colour & 0xFF);
  const int32_t g = static_cast<int32_t>((colour >> 8) & 0xFF);
  const int32_t b = static_cast<int32_t>((colour >> 16) & 0xFF);
  uint32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  const uint32_t count = Dib->ColorTable != nullptr ? Colors : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const RGBQUAD& e = Dib->ColorTable[i];
    const int32_t distance =
        5 * std::abs(e.rgbGreen - g) + 2 * std::abs(e.rgbRed - r) + std::abs(e.rgbBlue - b);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  SetIndex(x, y, static_cast<uint8_t>(best));
}

uint8_t* TDibPixelAccessor::Row(int32_t y) const { return Dib->RowAddress(y); }

template <int BitsPerPixel>
bool TDibPixelsIndexed<BitsPerPixel>::Prepare() {
  if (!TDibPixelAccessor::Prepare()) return false;
  // The colour count is cached here for the palette lookups, so Prepare has to run again after the
  // DIB gets another table.
  Colors = Dib->ColorCount();
  return true;
}

template <int BitsPerPixel>
COLORREF TDibPixelsIndexed<BitsPerPixel>::GetRgb(int32_t x, int32_t y) {
  return GetRgbFromPalette(GetIndex(x, y));
}

template <int BitsPerPixel>
void TDibPixelsIndexed<BitsPerPixel>::SetRgb(int32_t x, int32_t y, COLORREF colour) {
  SetRgbNearest(x, y, colour);
}

template <int BitsPerPixel>
uint8_t TDibPixelsIndexed<BitsPerPixel>::GetIndex(int32_t x, int32_t y) {
  return static_cast<uint8_t>(DibIndexAt(Row(y), x, BitsPerPixel));
}

template <int BitsPerPixel>
void TDibPixelsIndexed<BitsPerPixel>::SetIndex(int32_t x, int32_t y, uint8_t index) {
  // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 3 starts at bit 12:
  // byte 1, shift 0, the low half; x = 2 has shift 4, the high half. The index is masked to the
  // pixel width, so its excess bits cannot spill into the neighbours.
  const int64_t bit = int64_t{x} * BitsPerPixel;
  uint8_t& byte = Row(y)[bit >> 3];
  const int shift = 8 - BitsPerPixel - static_cast<int>(bit & 7);
  const unsigned mask = (1u << BitsPerPixel) - 1;
  byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((index & mask) << shift));
}

// The template members are defined in this source file, so each width must be instantiated here
// for other source files to link against it.
template class TDibPixelsIndexed<1>;
template class TDibPixelsIndexed<2>;
template class TDibPixelsIndexed<4>;
template class TDibPixelsIndexed<8>;

// Direct-colour pixels have no index: reading gives 0 and writing is ignored, so callers need not
// test the depth first.
uint8_t TDibPixelsDirect::GetIndex(int32_t, int32_t) { return 0; }

void TDibPixelsDirect::SetIndex(int32_t, int32_t, uint8_t) {}

COLORREF TDibPixels16::GetRgb(int32_t x, int32_t y) {
  // The word is read as 5-5-5 with its top bit ignored. Scaling by 255 / 31 maps 31 to a full 255
  // and 16 to 131, where a plain shift left by 3 would stop at 248.
  const uint32_t w = Load16(Row(y) + intptr_t{x} * 2);
  const uint32_t r = ((w >> 10) & 31) * 255 / 31;
  const uint32_t g = ((w >> 5) & 31) * 255 / 31;
  const uint32_t b = (w & 31) * 255 / 31;
  return r | g << 8 | b << 16;
}

void TDibPixels16::SetRgb(int32_t x, int32_t y, COLORREF colour) {
  // The division rounds down: 128 becomes 15, and 255 is the one input that gives 31. The top bit
  // of the word is written as 0.
  const uint32_t r = (colour & 0xFF) * 31 / 255;
  const uint32_t g = ((colour >> 8) & 0xFF) * 31 / 255;
  const uint32_t b = ((colour >> 16) & 0xFF) * 31 / 255;
  Store16(Row(y) + intptr_t{x} * 2, static_cast<uint16_t>(r << 10 | g << 5 | b));
}

COLORREF TDibPixels24::GetRgb(int32_t x, int32_t y) {
  const uint8_t* p = Row(y) + intptr_t{x} * 3;
  // Memory order is blue, green, red, so the bytes are swapped around to put red lowest.
  return uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
}

void TDibPixels24::SetRgb(int32_t x, int32_t y, COLORREF colour) {
  uint8_t* p = Row(y) + intptr_t{x} * 3;
  p[0] = static_cast<uint8_t>(colour >> 16);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour);
}

COLORREF TDibPixels32::GetRgb(int32_t x, int32_t y) {
  const uint8_t* p = Row(y) + intptr_t{x} * 4;
  // Unlike the other depths, the fourth byte is passed on in the top byte of the colour; SaveArgb
  // uses it as alpha.
  return uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16 | uint32_t{p[3]} << 24;
}

void TDibPixels32::SetRgb(int32_t x, int32_t y, COLORREF colour) {
  uint8_t* p = Row(y) + intptr_t{x} * 4;
  p[0] = static_cast<uint8_t>(colour >> 16);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour);
  // The top byte is stored as well, so a colour built from red, green and blue alone sets this
  // byte to 0.
  p[3] = static_cast<uint8_t>(colour >> 24);
}

// ---------------------------------------------------------------------------------------------
// TDib

TDib::~TDib() { Free(); }

// Bits is the lowest address of the block. In a bottom-up DIB the top row is the last one in
// memory: with height 3 and Stride -8 it starts at Bits + 16, and adding Stride then steps down
// the picture.
uint8_t* TDib::FirstRow() const {
  if (Stride >= 0 || height_ == 0) return Bits;
  return Bits + intptr_t{height_ - 1} * -intptr_t{Stride};
}

// Header and HeaderSize must be set before the call. No other field changes until every check has
// passed, and ownership of the blocks stays the caller's business; after a failure the callers run
// Free to clear the header fields.
bool TDib::TakeBlocks(uint8_t* bits, uint32_t bitsSize) {
  if (Header == nullptr || HeaderSize < static_cast<int32_t>(sizeof(BITMAPINFOHEADER))) {
    return false;
  }
  auto* info = reinterpret_cast<BITMAPINFOHEADER*>(Header);
  // biSize comes from the data and is used as an offset to the table, so it has to lie within the
  // block.
  if (info->biSize < sizeof(BITMAPINFOHEADER) || info->biSize > uint32_t(HeaderSize)) {
    return false;
  }
  const std::optional<TDibShape> shape = CheckShape(*info);
  if (!shape) return false;
  const uint64_t colors = DeclaredColors(*info);
  // An indexed DIB holds no more colours than its indices reach, and every table and mask must
  // lie inside the info block.
  if (info->biBitCount <= 8 && colors > (uint64_t{1} << info->biBitCount)) return false;
  const uint64_t tableOffset = ColorTableOffset(*info);
  // The sum is done in 64 bits, since four times a large biClrUsed would wrap in 32 bits and pass.
  if (tableOffset + 4 * colors > uint64_t(HeaderSize)) return false;
  if (shape->rowBytes > bitsSize) return false;

  InfoHeader = info;
  ColorTable = colors != 0 ? reinterpret_cast<RGBQUAD*>(Header + tableOffset) : nullptr;
  colorCount_ = static_cast<uint32_t>(colors);
  height_ = shape->height;
  rowBytes_ = shape->rowBytes;
  // A negative biHeight marks top-down rows, which gives a positive stride; bottom-up rows get a
  // negative one.
  Stride = info->biHeight < 0 ? shape->stride : -shape->stride;
  Bits = bits;
  bitsSize_ = bitsSize;
  Accessor = MakeAccessor(info->biBitCount);
  Accessor->Bind(this);
  return true;
}

// Releases whichever kind of storage is in use: attached local blocks, unlocked first, or the heap
// blocks from Create. Every field is reset, so a second call does nothing more and each way of
// making a DIB can begin with it.
void TDib::Free() {
  if (HeaderHandle != nullptr) {
    LocalUnlock(HeaderHandle);
    LocalFree(HeaderHandle);
  }
  if (BitsHandle != nullptr) {
    LocalUnlock(BitsHandle);
    LocalFree(BitsHandle);
  }
  std::free(heapHeader_);
  std::free(heapBits_);
  heapHeader_ = heapBits_ = nullptr;
  HeaderHandle = BitsHandle = nullptr;
  HeaderSize = 0;
  Header = nullptr;
  InfoHeader = nullptr;
  ColorTable = nullptr;
  Palette.reset();
  Stride = 0;
  Bits = nullptr;
  Accessor.reset();
  bitsSize_ = rowBytes_ = colorCount_ = 0;
  height_ = 0;
}

// Makes a zeroed top-down DIB, dropping the old contents even when the arguments are refused. An
// indexed DIB starts with an all-black table until SetColorTable or SetPaletteEntries fills it.
bool TDib::Create(int32_t width, int32_t height, int32_t depth) {
  Free();
  if (width < 0 || height < 0 || !IsSupportedDepth(static_cast<uint32_t>(depth))) return false;
  const uint32_t colors = depth <= 8 ? 1u << depth : 0;
  const bool bitFields = depth == 16 || depth == 32;
  // The info block is 40 + 4 * 256 = 1064 bytes at 8 bits, 44 at 24 bits, and 52 at 16 and 32
  // bits, where three 4-byte masks follow the 40-byte header.
  const uint32_t headerSize = (colors != 0 ? 40 + 4 * colors : 44) + (bitFields ? 8 : 0);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = width;
  // The negative height makes the rows top-down. The argument is not negative here, so the
  // negation cannot overflow.
  info.biHeight = -height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<uint16_t>(depth);
  info.biCompression = bitFields ? BI_BITFIELDS : BI_RGB;
  info.biClrUsed = colors;
  const std::optional<TDibShape> shape = CheckShape(info);
  if (!shape) return false;
  info.biSizeImage = shape->rowBytes;

  heapHeader_ = static_cast<uint8_t*>(std::calloc(headerSize, 1));
  // The rows are zeroed so that row padding and unwritten pixels never carry stale memory into
  // a file.
  heapBits_ = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(shape->rowBytes, 1), 1));
  if (heapHeader_ == nullptr || heapBits_ == nullptr) {
    Free();
    return false;
  }
  std::memcpy(heapHeader_, &info, sizeof info);
  if (depth == 16) {
    // The masks are 5-5-5, red highest, matching the layout TDibPixels16 reads and writes.
    StoreLe32(heapHeader_ + 40, 0x7C00);
    StoreLe32(heapHeader_ + 44, 0x03E0);
    StoreLe32(heapHeader_ + 48, 0x001F);
  } else if (depth == 32) {
    StoreLe32(heapHeader_ + 40, 0xFF0000);
    StoreLe32(heapHeader_ + 44, 0xFF00);
    StoreLe32(heapHeader_ + 48, 0xFF);
  }
  Header = heapHeader_;
  HeaderSize = static_cast<int32_t>(headerSize);
  if (!TakeBlocks(heapBits_, shape->rowBytes)) {
    Free();
    return false;
  }
  return true;
}

// Copies the pixels into a new top-down DIB whichever way the source rows run. The colour table is
// not copied, so an indexed result needs one set afterwards. Neither argument may point into this
// DIB, because Free runs before they are read.
bool TDib::CreateFromBits(const BITMAPINFOHEADER& header, const void* bits, uint32_t bitsSize) {
  Free();
  const std::optional<TDibShape> shape = CheckShape(header);
  if (!shape || shape->rowBytes > bitsSize || (bits == nullptr && shape->rowBytes != 0)) {
    return false;
  }
  if (!Create(header.biWidth, shape->height, header.biBitCount)) return false;
  const auto* source = static_cast<const uint8_t*>(bits);
  const bool topDown = header.biHeight < 0;
  for (int32_t y = 0; y < shape->height; ++y) {
    // For a bottom-up source of height 3, row 0 comes from source row 2. Width and depth are the
    // same on both sides, so one stride serves both.
    const int32_t sourceRow = topDown ? y : shape->height - 1 - y;
    std::memcpy(RowAddress(y), source + intptr_t{sourceRow} * shape->stride,
                static_cast<size_t>(shape->stride));
  }
  return true;
}

// Takes ownership of both blocks only on success; after a failure they still belong to the caller,
// unlocked again.
bool TDib::Attach(HLOCAL header, HLOCAL bits) {
  Free();
  // One block for both roles is refused because Free would release it twice.
  if (header == nullptr || bits == nullptr || header == bits) return false;
  const uint32_t headerSize = LocalSize(header);
  // HeaderSize is signed, so the size is limited before the cast.
  if (headerSize > static_cast<uint32_t>(MaxByteSize)) return false;
  Header = LocalLock(header);
  HeaderSize = static_cast<int32_t>(headerSize);
  uint8_t* bitBlock = LocalLock(bits);
  if (!TakeBlocks(bitBlock, LocalSize(bits))) {
    // The handles are not stored yet, so the Free below cannot unlock or release them; the locks
    // are undone here by hand.
    LocalUnlock(header);
    LocalUnlock(bits);
    Free();
    return false;
  }
  HeaderHandle = header;
  BitsHandle = bits;
  return true;
}

// A bitmap resource starts directly at the info header, without the 14-byte file header. Its data
// is split into two local blocks, one for the info and one for the bits, and handed to Attach.
bool TDib::LoadResource(const void* module, const char* name) {
  Free();
  TResourceStream stream;
  if (!stream.Open(module, name, kBitmapResourceType)) return false;
  const uint32_t size = stream.GetSize();
  const uint8_t* data = stream.GetBuffer();
  BITMAPINFOHEADER info;
  if (data == nullptr || size < sizeof info) return false;
  std::memcpy(&info, data, sizeof info);
  if (info.biSize < sizeof info || info.biSize > size) return false;
  // The info block is the header, the masks of a bit-field bitmap and the colour table; the
  // bits are the rest.
  const uint64_t colors = DeclaredColors(info);
  // An 8-bit bitmap with biClrUsed 0 has 40 + 1024 = 1064 bytes before its bits. The 64-bit sum is
  // compared with the resource size before it is narrowed.
  const uint64_t headerBytes = ColorTableOffset(info) + 4 * colors;
  if (headerBytes > size) return false;
  const auto headerSize = static_cast<uint32_t>(headerBytes);
  HLOCAL header = LocalAlloc(headerSize);
  HLOCAL bits = LocalAlloc(size - headerSize);
  if (header == nullptr || bits == nullptr) {
    LocalFree(header);
    LocalFree(bits);
    return false;
  }
  std::memcpy(LocalLock(header), data, headerSize);
  LocalUnlock(header);
  if (size > headerSize) std::memcpy(LocalLock(bits), data + headerSize, size - headerSize);
  LocalUnlock(bits);
  // A failed Attach has not taken the blocks, so they are released here.
  if (!Attach(header, bits)) {
    LocalFree(header);
    LocalFree(bits);
    return false;
  }
  return true;
}

// Both the table and the source are indexed by colour number: first 10 and end 20 read entries[10]
// to entries[19], not the first ten. The end is exclusive and is cut to the colour count; an empty
// range gives false.
bool TDib::SetColorTable(int32_t first, int32_t end, const RGBQUAD* entries) {
  if (ColorTable == nullptr || entries == nullptr || first < 0) return false;
  const int64_t last = std::min<int64_t>(end, colorCount_);
  if (first >= last) return false;
  for (int64_t i = first; i < last; ++i) ColorTable[i] = entries[i];
  // An existing GDI palette is a copy of the table and would go stale, so it is rebuilt; one that
  // was never made is not created here.
  if (Palette) CreateGdiPalette();
  return true;
}

// Indexes like SetColorTable, but swaps red and blue into RGBQUAD order and drops the flags byte.
bool TDib::SetPaletteEntries(int32_t first, int32_t end, const PALETTEENTRY* entries) {
  if (ColorTable == nullptr || entries == nullptr || first < 0) return false;
  const int64_t last = std::min<int64_t>(end, colorCount_);
  if (first >= last) return false;
  for (int64_t i = first; i < last; ++i) {
    ColorTable[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
  if (Palette) CreateGdiPalette();
  return true;
}

bool TDib::CreateGdiPalette() {
  // The old palette goes first, so after a failure there is none rather than an outdated one.
  Palette.reset();
  if (ColorTable == nullptr || colorCount_ < 1 || colorCount_ > 256) return false;
  auto palette = std::make_unique<TGdiPalette>();
  if (!palette->Create(static_cast<int32_t>(colorCount_), ColorTable)) return false;
  Palette = std::move(palette);
  return true;
}

bool TDib::SaveBmp(TStream& stream) const {
  if (!HasBits()) return false;
  // The file holds exactly the rows, whatever biSizeImage says.
  const uint64_t fileSize = uint64_t(HeaderSize) + rowBytes_ + 14;
  if (fileSize > UINT32_MAX) return false;
  uint8_t fileHeader[14] = {'B', 'M'};
  // Offset 2 holds the file size and offset 10 the start of the pixels. A 10x10 picture of 8 bits
  // with 256 colours takes 14 + 1064 + 120 = 1198 bytes, its pixels starting at 1078.
  StoreLe32(fileHeader + 2, static_cast<uint32_t>(fileSize));
  StoreLe32(fileHeader + 10, static_cast<uint32_t>(HeaderSize) + 14);
  if (!WriteAll(stream, fileHeader, sizeof fileHeader)) return false;
  const auto headerSize = static_cast<uint32_t>(HeaderSize);
  if (!IsTopDown()) {
    // A bottom-up DIB already has the file's row order in memory, so its rows go out as one block.
    return WriteAll(stream, Header, headerSize) && WriteAll(stream, Bits, rowBytes_);
  }
  // A top-down DIB is written bottom-up: the header with a positive height, then the rows from
  // the bottom one up.
  std::vector<uint8_t> header(Header, Header + headerSize);
  // Offset 8 in the info header is biHeight. The change is made in a copy, so the DIB itself stays
  // top-down.
  StoreLe32(header.data() + 8, static_cast<uint32_t>(height_));
  if (!WriteAll(stream, header.data(), headerSize)) return false;
  const auto stride = static_cast<uint32_t>(Stride);
  for (int32_t y = height_ - 1; y >= 0; --y) {
    if (!WriteAll(stream, RowAddress(y), stride)) return false;
  }
  return true;
}

// Writes a 16-byte header (the letters BGRA, four channel widths of 8, width and height), then the
// rows from the top down, four bytes a pixel without padding. An alpha DIB must have the same size
// as this one.
bool TDib::SaveArgb(TStream& stream, const TDib* alpha) const {
  if (!HasBits()) return false;
  if (alpha != nullptr &&
      (!alpha->HasBits() || alpha->Width() != Width() || alpha->Height() != Height())) {
    return false;
  }
  const int32_t width = Width();
  const int64_t rowSize = int64_t{width} * 4;
  if (rowSize > MaxByteSize) return false;
  uint8_t header[16] = {'B', 'G', 'R', 'A', 8, 8, 8, 8};
  StoreLe32(header + 8, static_cast<uint32_t>(width));
  StoreLe32(header + 12, static_cast<uint32_t>(height_));
  if (!WriteAll(stream, header, sizeof header)) return false;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(rowSize) + 1]);
  // The loops below call the accessors without CanAccess, so both are prepared once here. By now
  // the header is written, so a failure from here on leaves partial output in the stream.
  if (!row || !Accessor->Prepare() || (alpha != nullptr && !alpha->Accessor->Prepare())) {
    return false;
  }
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* p = row.get();
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const COLORREF c = Accessor->GetRgb(x, y);
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      // With an alpha DIB, the red part of its pixel becomes the alpha; an indexed one goes
      // through its colour table first. Without one the top byte of the colour is used, which is
      // nonzero only for 32-bit DIBs.
      p[3] = static_cast<uint8_t>(alpha != nullptr ? alpha->Accessor->GetRgb(x, y) : c >> 24);
    }
    if (!WriteAll(stream, row.get(), static_cast<uint32_t>(rowSize))) return false;
  }
  return true;
}

bool TDib::SaveBmpFile(const std::string& name) const {
  return WriteFileReplacing(name, [&](TStream& stream) { return SaveBmp(stream); });
}

bool TDib::SaveArgbFile(const std::string& name, const TDib* alpha) const {
  return WriteFileReplacing(name, [&](TStream& stream) { return SaveArgb(stream, alpha); });
}

void TDib::FillBits(uint32_t value) {
  if (!HasBits()) return;
  // Counts whole 32-bit words, row padding included, and never goes past the bit block, even if
  // biSizeImage claims more. A 24-bit 3x2 picture from Create has 24 bytes, so 6 words.
  const uint32_t words = std::min(InfoHeader->biSizeImage, bitsSize_) / 4;
  for (uint32_t i = 0; i < words; ++i) Store32(Bits + size_t{i} * 4, value);
}

// The gate for all single-pixel calls. The bounds are tested first and Prepare runs last,
// refreshing the cached colour count on every call; loops over many pixels avoid that cost by
// preparing once or reading rows directly.
bool TDib::CanAccess(int32_t x, int32_t y) const {
  return HasBits() && x >= 0 && x < Width() && y >= 0 && y < height_ && Accessor->Prepare();
}

COLORREF TDib::GetPixelRgb(int32_t x, int32_t y) const {
  // A position outside the picture gives 0, which cannot be told from a black pixel.
  return CanAccess(x, y) ? Accessor->GetRgb(x, y) : 0;
}

void TDib::SetPixelRgb(int32_t x, int32_t y, COLORREF colour) {
  if (CanAccess(x, y)) Accessor->SetRgb(x, y, colour);
}

uint8_t TDib::GetPixelIndex(int32_t x, int32_t y) const {
  return CanAccess(x, y) ? Accessor->GetIndex(x, y) : 0;
}

void TDib::SetPixelIndex(int32_t x, int32_t y, uint8_t index) {
  if (CanAccess(x, y)) Accessor->SetIndex(x, y, index);
}

// Converts a rectangle starting at (x0, y0) to 32-bit ARGB. The destination stride is in bytes.
// 16-bit DIBs are refused, and 1 and 2 bits are taken only when withOneBit is set.
bool ConvertDibToArgb(const TDib& dib, uint32_t* destination, int32_t w, int32_t h,
                      int32_t destinationStride, int32_t x0, int32_t y0,
                      const TTransparency* options, bool withOneBit) {
  const int32_t depth = dib.BitCount();
  const bool handled = depth == 4 || depth == 8 || depth == 24 || depth == 32 ||
                       (withOneBit && (depth == 1 || depth == 2));
  if (!dib.HasBits() || !handled || destination == nullptr || x0 < 0 || y0 < 0) return false;
  // The rectangle is clipped to the DIB: with a width of 100, x0 = 90 and w = 20, ten columns are
  // written and the rest of the destination stays untouched. Nothing left to copy counts as
  // success.
  const int64_t width = std::min<int64_t>(w, int64_t{dib.Width()} - x0);
  const int64_t height = std::min<int64_t>(h, int64_t{dib.Height()} - y0);
  if (width <= 0 || height <= 0) return true;
  const TDibKeys keys = MakeKeys(dib, options);
  auto* out = reinterpret_cast<uint8_t*>(destination);

  if (depth <= 8) {
    // The keys are applied once per table entry, so each pixel costs one lookup. Entries past the
    // colour count stay 0, so an index without a colour comes out transparent.
    uint32_t table[256] = {};
    const uint32_t count = std::min<uint32_t>(dib.ColorCount(), 256);
    for (uint32_t i = 0; i < count; ++i) {
      const RGBQUAD& e = dib.ColorTable[i];
      // The colour key hits every entry of that colour, while the index and corner keys hit a
      // single entry, even if another one has the same colour.
      const bool keyed = (keys.byColor && keys.color == EntryColorRef(e)) ||
                         (keys.byIndex && keys.index == static_cast<int32_t>(i)) ||
                         (keys.byCorner && keys.corner == i);
      table[i] = keyed ? 0 : 0xFF000000u | uint32_t{e.rgbRed} << 16 |
                                 uint32_t{e.rgbGreen} << 8 | e.rgbBlue;
    }
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = dib.RowAddress(static_cast<int32_t>(y0 + y));
      uint8_t* target = out + y * destinationStride;
      for (int64_t x = 0; x < width; ++x) {
        Store32(target + x * 4, table[DibIndexAt(row, x0 + x, depth)]);
      }
    }
    return true;
  }

  // The pixels are compared by their three colour bytes alone, so at 32 bits the top byte of each
  // key is removed; otherwise a corner pixel with nonzero alpha would not match itself.
  const uint32_t colorKey = depth == 32 ? keys.color & 0xFFFFFF : keys.color;
  const uint32_t cornerKey = depth == 32 ? keys.corner & 0xFFFFFF : keys.corner;
  // The index key has no meaning above 8 bits and is left out.
  const bool compare = keys.byColor || keys.byCorner;
  const int64_t step = depth / 8;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* p = dib.RowAddress(static_cast<int32_t>(y0 + y)) + x0 * step;
    uint8_t* target = out + y * destinationStride;
    if (depth == 32 && !compare) {
      // Without keys a 32-bit row already has the wanted byte layout and is copied whole, alpha
      // included.
      std::memcpy(target, p, static_cast<size_t>(width) * 4);
      continue;
    }
    for (int64_t x = 0; x < width; ++x, p += step) {
      const uint32_t ref = uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
      uint32_t pixel;
      if (compare && ((keys.byColor && ref == colorKey) || (keys.byCorner && ref == cornerKey))) {
        pixel = 0;
      } else if (depth == 32) {
        // A 32-bit pixel keeps its own alpha, while the 24-bit case below is made opaque.
        pixel = Load32(p);
      } else {
        pixel = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      }
      Store32(target + x * 4, pixel);
    }
  }
  return true;
}

bool TDib::ConvertToArgb(uint32_t* destination, int32_t w, int32_t h, int32_t destinationStride,
                         int32_t x0, int32_t y0, const TTransparency* options) const {
  return ConvertDibToArgb(*this, destination, w, h, destinationStride, x0, y0, options, false);
}

// Clips like ConvertDibToArgb but writes 16-bit pixels with 4 bits a channel and applies no
// transparency keys. The destination stride is in bytes here too.
bool TDib::ConvertToArgb4444(uint16_t* destination, int32_t w, int32_t h,
                             int32_t destinationStride, int32_t x0, int32_t y0) const {
  const int32_t depth = BitCount();
  const bool handled = depth == 4 || depth == 8 || depth == 24 || depth == 32;
  if (!HasBits() || !handled || destination == nullptr || x0 < 0 || y0 < 0) return false;
  const int64_t width = std::min<int64_t>(w, int64_t{Width()} - x0);
  const int64_t height = std::min<int64_t>(h, int64_t{height_} - y0);
  if (width <= 0 || height <= 0) return true;
  // The alpha arrives already cut to 4 bits, the colours with 8: a = 15, r = 255, g = 128, b = 16
  // packs to 0xFF81.
  auto pack = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(a << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
  };
  auto* out = reinterpret_cast<uint8_t*>(destination);
  if (depth <= 8) {
    // As the unused entries stay 0, an index past the colour count gives a transparent pixel.
    uint16_t table[256] = {};
    const uint32_t count = std::min<uint32_t>(colorCount_, 256);
    for (uint32_t i = 0; i < count; ++i) {
      const RGBQUAD& e = ColorTable[i];
      table[i] = pack(0xF, e.rgbRed, e.rgbGreen, e.rgbBlue);
    }
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = RowAddress(static_cast<int32_t>(y0 + y));
      uint8_t* target = out + y * destinationStride;
      for (int64_t x = 0; x < width; ++x) {
        Store16(target + x * 2, table[DibIndexAt(row, x0 + x, depth)]);
      }
    }
    return true;
  }
  const int64_t step = depth / 8;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* p = RowAddress(static_cast<int32_t>(y0 + y)) + x0 * step;
    uint8_t* target = out + y * destinationStride;
    for (int64_t x = 0; x < width; ++x, p += step) {
      // Only 32-bit pixels carry an alpha, of which the upper four bits are kept; 24-bit ones are
      // opaque.
      const uint32_t a = depth == 32 ? uint32_t{p[3]} >> 4 : 0xF;
      Store16(target + x * 2, pack(a, p[2], p[1], p[0]));
    }
  }
  return true;
}

int32_t TDib::Draw(HDC dc, int32_t x, int32_t y, uint32_t rop) {
  return DrawSized(dc, x, y, Width(), Height(), rop);
}

int32_t TDib::DrawSized(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  return StretchDraw(dc, TRect{x, y, WrapAdd32(x, w), WrapAdd32(y, h)},
                     TRect{0, 0, Width(), Height()}, rop);
}

int32_t TDib::StretchDraw(HDC, const TRect&, const TRect&, uint32_t) {
  if (!HasBits()) return 0;
  // The GDI palette is made on first need and kept; from then on SetColorTable and
  // SetPaletteEntries rebuild it with each change.
  if (!Palette) CreateGdiPalette();
  return 0;
}
