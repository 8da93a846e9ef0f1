// The JPEG filter. libjpeg's error exit is replaced by a long jump back to the decode (no
// exception crosses the library's frames); the code between the jump target and the library
// calls holds no object with a destructor, and everything allocated is reached through the plain
// state record, so a jump leaks nothing.
#include <cstdio>
// jpeglib.h needs the declarations of cstdio first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <algorithm>
#include <cstring>

#include "graphics/dib.h"
#include "resources/image_filter.h"

namespace {

constexpr uint32_t kPieceBytes = 4096;
// The decompressor's own working memory (progressive pictures keep every coefficient).
constexpr long kMaxDecoderMemory = 256L << 20;

struct TJpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<TJpegError*>(cinfo->err);
  longjmp(error->jump, 1);
}

// Warnings and traces are not printed.
void OutputNothing(j_common_ptr) {}

// The source manager over an engine stream, read in pieces of 4096 bytes.
struct TJpegSource {
  jpeg_source_mgr manager;
  TStream* stream;
  bool started;
  JOCTET piece[kPieceBytes];
};

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<TJpegSource*>(cinfo->src)->started = false;
}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<TJpegSource*>(cinfo->src);
  uint32_t got = source->stream->Read(source->piece, kPieceBytes);
  if (got == 0) {
    if (!source->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A premature end: a warning and a fake end-of-image marker, as the library's file source
    // does.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->piece[0] = 0xFF;
    source->piece[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->piece;
  source->manager.bytes_in_buffer = got;
  source->started = true;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<TJpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    FillInput(cinfo);
  }
  source->manager.next_input_byte += count;
  source->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

struct TJpegDecode {
  jpeg_decompress_struct cinfo;
  TJpegError error;
  TJpegSource source;
  bool created = false;
  HLOCAL header = nullptr;
  HLOCAL bits = nullptr;
  uint8_t* bitsAddress = nullptr;
};

void Release(TJpegDecode& d) {
  if (d.bitsAddress != nullptr) LocalUnlock(d.bits);
  d.bitsAddress = nullptr;
  if (d.created) jpeg_destroy_decompress(&d.cinfo);
  d.created = false;
}

int32_t DecodeJpeg(TStream& stream, TJpegDecode& d) {
  d.cinfo.err = jpeg_std_error(&d.error.manager);
  d.error.manager.error_exit = ErrorExit;
  d.error.manager.output_message = OutputNothing;
  if (setjmp(d.error.jump) != 0) return SpiBadFormat;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;

  d.source.manager.init_source = InitSource;
  d.source.manager.fill_input_buffer = FillInput;
  d.source.manager.skip_input_data = SkipInput;
  d.source.manager.resync_to_restart = jpeg_resync_to_restart;
  d.source.manager.term_source = TermSource;
  d.source.manager.bytes_in_buffer = 0;
  d.source.manager.next_input_byte = nullptr;
  d.source.stream = &stream;
  d.source.started = false;
  d.cinfo.src = &d.source.manager;

  jpeg_read_header(&d.cinfo, TRUE);
  if (!IsPictureSizeAllowed(d.cinfo.image_width, d.cinfo.image_height)) return SpiBadFormat;
  // Colour output comes out of the library in blue-green-red order, the DIB's own.
  const bool colour = d.cinfo.out_color_space == JCS_RGB;
  if (colour) d.cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d.cinfo);

  const uint32_t width = d.cinfo.output_width;
  const uint32_t height = d.cinfo.output_height;
  int32_t bitCount = 0;
  if (colour && d.cinfo.out_color_space == JCS_EXT_BGR && !d.cinfo.quantize_colors &&
      d.cinfo.output_components == 3) {
    bitCount = 24;
  } else if ((d.cinfo.out_color_space == JCS_GRAYSCALE && d.cinfo.output_components == 1) ||
             (d.cinfo.quantize_colors && d.cinfo.output_components == 1)) {
    bitCount = 8;
  } else {
    return SpiBadFormat;
  }
  if (!IsPictureSizeAllowed(width, height)) return SpiBadFormat;
  const uint32_t entries = bitCount == 8 ? 256 : 0;
  const uint64_t stride = ((uint64_t(bitCount) * width + 31) / 32) * 4;

  d.header = LocalAlloc(static_cast<uint32_t>(sizeof(BITMAPINFOHEADER) + 4 * entries));
  d.bits = LocalAlloc(static_cast<uint32_t>(stride * height));
  if (d.header == nullptr || d.bits == nullptr) return SpiNoMemory;
  uint8_t* block = LocalLock(d.header);
  StorePictureHeader(block, static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount,
                     BI_RGB, 0, entries);
  if (d.cinfo.density_unit == 2) {
    // Dots per centimetre as dots per metre.
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
    header->biXPelsPerMeter = int32_t{d.cinfo.X_density} * 100;
    header->biYPelsPerMeter = int32_t{d.cinfo.Y_density} * 100;
  }
  auto* table = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
  if (bitCount == 8) {
    if (d.cinfo.colormap == nullptr) {
      for (uint32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        table[i] = RGBQUAD{v, v, v, 0};
      }
    } else {
      const int count = std::min(d.cinfo.actual_number_of_colors, 256);
      for (int i = 0; i < count; ++i) {
        const JSAMPLE r = d.cinfo.colormap[0][i];
        const bool grey = d.cinfo.out_color_components == 1;
        const JSAMPLE g = grey ? r : d.cinfo.colormap[1][i];
        const JSAMPLE b = grey ? r : d.cinfo.colormap[2][i];
        table[i] = RGBQUAD{b, g, r, 0};
      }
    }
  }
  LocalUnlock(d.header);

  d.bitsAddress = LocalLock(d.bits);
  // Rows are decoded straight into the DIB's rows (their padding stays zero).
  while (d.cinfo.output_scanline < height) {
    JSAMPROW rows[4];
    const uint32_t first = d.cinfo.output_scanline;
    const uint32_t count = std::min<uint32_t>(4, height - first);
    for (uint32_t i = 0; i < count; ++i) rows[i] = d.bitsAddress + stride * (first + i);
    if (jpeg_read_scanlines(&d.cinfo, rows, count) == 0) return SpiBadFormat;
  }
  jpeg_finish_decompress(&d.cinfo);
  return SpiOk;
}

}  // namespace

TJpegFilter::TJpegFilter()
    : TImageFilter("pvkjpg.spi", "JPEG to DIB filter Ver 1.0 by ORBIN/TEP-A",
                   "*.JPG;*.JPE;*.JPEG", "JPEG files") {}

int32_t TJpegFilter::IsSupported(const char*, const void* header) {
  if (header == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(header);
  return bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

int32_t TJpegFilter::IsSupportedStream(const char* name, TStream& stream) {
  return IsSupportedAfterReading(name, stream, 32);
}

int32_t TJpegFilter::Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) {
  *bitmapInfo = nullptr;
  *bits = nullptr;
  auto* d = new TJpegDecode();
  const int32_t result = DecodeJpeg(stream, *d);
  Release(*d);
  HLOCAL header = d->header;
  HLOCAL pixels = d->bits;
  delete d;
  if (result != SpiOk) {
    LocalFree(header);
    LocalFree(pixels);
    return result;
  }
  *bitmapInfo = header;
  *bits = pixels;
  return SpiOk;
}
