// Picture files made in code for the filter tests, the end-to-end tests, the benchmarks and the
// fuzz seeds: PNG and JPEG through the libraries' own encoders, ARGB and BMP as bytes.
#pragma once

#include <png.h>

#include <cstdio>
// jpeglib.h needs the declarations of cstdio first.
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace picture_bytes {

struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  // Rows as the PNG holds them (packed samples, 16-bit samples big-endian), height rows of
  // rowBytes each.
  std::vector<uint8_t> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;  // palette alpha entries
};

inline size_t PngRowBytes(const PngSpec& spec) {
  int channels = 1;
  if (spec.colorType == PNG_COLOR_TYPE_RGB) channels = 3;
  if (spec.colorType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  if (spec.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  return (static_cast<size_t>(spec.width) * channels * spec.depth + 7) / 8;
}

inline void PngAppend(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

inline void PngFlush(png_structp) {}

// The PNG file of the spec; empty when libpng refuses it.
inline std::string Png(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width),
               static_cast<png_uint_32>(spec.height), spec.depth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.trns.empty()) {
    png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  }
  png_write_info(png, info);
  const size_t stride = PngRowBytes(spec);
  std::vector<png_bytep> rows(static_cast<size_t>(spec.height));
  std::vector<uint8_t> copy = spec.rows;
  copy.resize(stride * static_cast<size_t>(spec.height));
  for (int y = 0; y < spec.height; ++y) rows[static_cast<size_t>(y)] = copy.data() + stride * y;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGBA PNG of 0xAARRGGBB pixels (rows from the top).
inline std::string PngRgba(int width, int height, const std::vector<uint32_t>& pixels) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (uint32_t p : pixels) {
    spec.rows.push_back(static_cast<uint8_t>(p >> 16));
    spec.rows.push_back(static_cast<uint8_t>(p >> 8));
    spec.rows.push_back(static_cast<uint8_t>(p));
    spec.rows.push_back(static_cast<uint8_t>(p >> 24));
  }
  return Png(spec);
}

struct JpegSpec {
  int width = 1;
  int height = 1;
  int components = 3;  // 3 RGB, 1 grey
  int quality = 90;
  bool progressive = false;
  std::vector<uint8_t> samples;  // R, G, B (or grey) per pixel, rows from the top
};

// The JPEG file of the spec.
inline std::string Jpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> samples = spec.samples;
  const size_t stride = static_cast<size_t>(spec.width) * spec.components;
  samples.resize(stride * static_cast<size_t>(spec.height));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = samples.data() + stride * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

inline void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutLe16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An ARGB file of 0xAARRGGBB pixels, rows from the top.
inline std::string Argb(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::string out = "BGRA";
  out.append("\x08\x08\x08\x08", 4);
  PutLe32(out, static_cast<uint32_t>(width));
  PutLe32(out, static_cast<uint32_t>(height));
  for (uint32_t p : pixels) PutLe32(out, p);
  return out;
}

// A bottom-up BMP file of the given depth: the file header, a 40-byte info header, the colour
// table (BGRA entries as 0x00RRGGBB words) and rows given top-down (each already padded to four
// bytes), which are written from the bottom up.
inline std::string Bmp(int32_t width, int32_t height, int depth, const std::vector<uint32_t>& table,
                       const std::vector<std::string>& rowsTopDown) {
  std::string info;
  PutLe32(info, 40);
  PutLe32(info, static_cast<uint32_t>(width));
  PutLe32(info, static_cast<uint32_t>(height));
  PutLe16(info, 1);
  PutLe16(info, static_cast<uint32_t>(depth));
  PutLe32(info, 0);  // BI_RGB
  PutLe32(info, 0);
  PutLe32(info, 0);
  PutLe32(info, 0);
  PutLe32(info, static_cast<uint32_t>(table.size()));
  PutLe32(info, 0);
  for (uint32_t e : table) PutLe32(info, e);
  std::string bits;
  for (auto it = rowsTopDown.rbegin(); it != rowsTopDown.rend(); ++it) bits += *it;
  std::string out = "BM";
  PutLe32(out, static_cast<uint32_t>(14 + info.size() + bits.size()));
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(14 + info.size()));
  return out + info + bits;
}

}  // namespace picture_bytes
