// The PNG filter. libpng reports errors by a long jump back to the decode; the code between the
// jump target and the library calls holds no object with a destructor, and everything allocated
// is reached through the plain state record, so a jump leaks nothing.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "graphics/dib.h"
#include "resources/image_filter.h"

namespace {

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<TStream*>(png_get_io_ptr(png));
  // A short read is an error of the library: it jumps back to the decode.
  if (length > UINT32_MAX || stream->Read(data, static_cast<uint32_t>(length)) != length) {
    png_error(png, "unexpected end of data");
  }
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything the decode owns, so that the jump target can free it.
struct TPngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  HLOCAL header = nullptr;
  HLOCAL bits = nullptr;
  uint8_t* bitsAddress = nullptr;
  png_bytep* rows = nullptr;
};

void Release(TPngDecode& d) {
  if (d.bitsAddress != nullptr) LocalUnlock(d.bits);
  d.bitsAddress = nullptr;
  delete[] d.rows;
  d.rows = nullptr;
  if (d.png != nullptr) png_destroy_read_struct(&d.png, d.info != nullptr ? &d.info : nullptr, nullptr);
  d.png = nullptr;
  d.info = nullptr;
}

// The DIB depth of a PNG depth and colour type: palette and grey keep theirs (grey of 16 bits
// becomes 24), colour types become 24; 0 for a combination that is not decoded.
int32_t DibDepth(int colourType, int depth) {
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return depth <= 8 ? depth : 0;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return depth <= 8 ? depth : depth == 16 ? 24 : 0;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return depth == 8 || depth == 16 ? 24 : 0;
    default:
      return 0;
  }
}

// Deflate never packs more than 1032 bytes into one: rows that need more than that many times
// the bytes left in the file cannot be there, and are refused before anything is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

int32_t DecodePng(TStream& stream, TPngDecode& d) {
  const uint64_t size = stream.GetSize();
  const uint64_t available = size > stream.Tell() ? size - stream.Tell() : 0;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, IgnoreWarning);
  if (d.png == nullptr) return SpiBadFormat;
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) return SpiBadFormat;
  if (setjmp(png_jmpbuf(d.png)) != 0) return SpiBadFormat;

  png_set_read_fn(d.png, &stream, ReadFromStream);
  png_set_user_limits(d.png, static_cast<png_uint_32>(kMaxPictureSide),
                      static_cast<png_uint_32>(kMaxPictureSide));
  png_read_info(d.png, d.info);
  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  const int depth = png_get_bit_depth(d.png, d.info);
  const int colourType = png_get_color_type(d.png, d.info);
  const int32_t bitCount = DibDepth(colourType, depth);
  if (bitCount == 0 || !IsPictureSizeAllowed(width, height)) return SpiBadFormat;

  uint32_t entries = 0;
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    if (png_get_PLTE(d.png, d.info, &palette, &paletteCount) == 0) paletteCount = 0;
    // Never more entries than the indices reach.
    entries = static_cast<uint32_t>(std::min(paletteCount, 1 << depth));
  } else if (bitCount <= 8) {
    entries = 1u << depth;
  }

  // Rows come out of the library in exactly the DIB's form: 16-bit samples cut to 8, grey of 16
  // bits spread to three channels, colour in blue-green-red order, alpha removed.
  if (depth == 16) png_set_strip_16(d.png);
  if ((colourType & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(d.png);
  if (bitCount == 24 && (colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(d.png);
  if (bitCount == 24) png_set_bgr(d.png);
  const int passes = png_set_interlace_handling(d.png);
  (void)passes;
  png_read_update_info(d.png, d.info);

  const uint64_t stride = ((uint64_t(bitCount) * width + 31) / 32) * 4;
  // The transforms above must give rows of the DIB's size; anything else is refused rather than
  // written past a row.
  if (png_get_rowbytes(d.png, d.info) > stride) return SpiBadFormat;
  const uint64_t bitsSize = stride * height;
  if (bitsSize > TDib::MaxByteSize) return SpiBadFormat;
  const uint64_t rawRows = (uint64_t{png_get_rowbytes(d.png, d.info)} + 1) * height;
  if (rawRows > available * kMaxDeflateRatio) return SpiBadFormat;

  d.header = LocalAlloc(static_cast<uint32_t>(sizeof(BITMAPINFOHEADER) + 4 * entries));
  d.bits = LocalAlloc(static_cast<uint32_t>(bitsSize));
  if (d.header == nullptr || d.bits == nullptr) return SpiNoMemory;
  uint8_t* block = LocalLock(d.header);
  StorePictureHeader(block, static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount,
                     BI_RGB, 0, entries);
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t i = 0; i < entries; ++i) {
      table[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
  } else if (entries != 0) {
    const uint32_t step = std::max<uint32_t>(1, 255 / ((1u << depth) - 1));
    uint32_t i = 0;
    for (uint32_t v = 0; v < 256 && i < entries; v += step, ++i) {
      const auto g = static_cast<uint8_t>(v);
      table[i] = RGBQUAD{g, g, g, 0};
    }
  }
  LocalUnlock(d.header);

  d.bitsAddress = LocalLock(d.bits);
  d.rows = new png_bytep[height];
  for (png_uint_32 y = 0; y < height; ++y) d.rows[y] = d.bitsAddress + stride * y;
  png_read_image(d.png, d.rows);
  png_read_end(d.png, nullptr);
  return SpiOk;
}

}  // namespace

TPngFilter::TPngFilter()
    : TImageFilter("pvkpng.spi", "PNG to DIB filter Ver 1.0 by ORBIN/TEP-A", "*.PNG",
                   "PNG files") {}

int32_t TPngFilter::IsSupported(const char*, const void* header) {
  if (header == nullptr) return 0;
  return png_sig_cmp(static_cast<png_const_bytep>(header), 0, 8) == 0 ? 1 : 0;
}

int32_t TPngFilter::IsSupportedStream(const char* name, TStream& stream) {
  return IsSupportedAfterReading(name, stream, 8);
}

int32_t TPngFilter::Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) {
  *bitmapInfo = nullptr;
  *bits = nullptr;
  TPngDecode d;
  const int32_t result = DecodePng(stream, d);
  Release(d);
  if (result != SpiOk) {
    LocalFree(d.header);
    LocalFree(d.bits);
    return result;
  }
  *bitmapInfo = d.header;
  *bits = d.bits;
  return SpiOk;
}
