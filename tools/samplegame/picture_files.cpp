/*
 * Turns a finished canvas into the bytes of a picture file, built whole in a string. EncodePicture
 * picks one of three encoders by the extension. All of them take a pixel as a 32-bit word with
 * alpha in the top byte, then red, green and blue. An empty result is the only sign of failure,
 * for an unknown extension as well as for an error in libpng.
 */
#include "samplegame/picture_files.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace samplegame {

namespace {

void Le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void Le16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}

std::string Bmp(const Canvas& c) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets a stride
  // of 16.
  const uint32_t stride = (uint32_t(c.width) * 3 + 3) & ~3u;
  const uint32_t bits = stride * uint32_t(c.height);
  std::string out = "BM";
  // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
  Le32(out, 54 + bits);
  Le32(out, 0);
  Le32(out, 54);
  Le32(out, 40);
  Le32(out, uint32_t(c.width));
  Le32(out, uint32_t(c.height));
  Le16(out, 1);
  Le16(out, 24);
  Le32(out, 0);
  Le32(out, bits);
  Le32(out, 2835);
  Le32(out, 2835);
  Le32(out, 0);
  Le32(out, 0);
  // A positive height in the header means bottom-up, so the last canvas row goes first.
  for (int32_t y = c.height - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int32_t x = 0; x < c.width; ++x) {
      // Transparent pixels are put over black (a BMP has no alpha).
      const uint32_t p = c.At(x, y);
      const uint32_t a = p >> 24;
      out.push_back(static_cast<char>((p & 0xFF) * a / 255));
      out.push_back(static_cast<char>((p >> 8 & 0xFF) * a / 255));
      out.push_back(static_cast<char>((p >> 16 & 0xFF) * a / 255));
    }
    out.resize(start + stride, '\0');
  }
  return out;
}

std::string Argb(const Canvas& c) {
  std::string out = "BGRA";
  out.append({8, 8, 8, 8});
  Le32(out, uint32_t(c.width));
  Le32(out, uint32_t(c.height));
  out.reserve(out.size() + c.pixels.size() * 4);
  for (uint32_t p : c.pixels) Le32(out, p);  // B, G, R, A in file order
  return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void PngFlush(png_structp) {}

std::string Png(const Canvas& c) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  std::vector<uint8_t> row(size_t(c.width) * 4);
  // libpng reports errors by jumping back here. `out` and `row` are built before this point so
  // that the jump skips neither constructor nor destructor, and the partly written `out` is
  // dropped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, uint32_t(c.width), uint32_t(c.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      const uint32_t p = c.At(x, y);
      row[size_t(x) * 4 + 0] = uint8_t(p >> 16);
      row[size_t(x) * 4 + 1] = uint8_t(p >> 8);
      row[size_t(x) * 4 + 2] = uint8_t(p);
      row[size_t(x) * 4 + 3] = uint8_t(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string EncodePicture(const Canvas& canvas, const std::string& name) {
  // Without a dot rfind gives npos, which min cuts to the length, so the extension is empty and no
  // format matches.
  std::string ext = name.substr(std::min(name.rfind('.'), name.size()));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (ext == ".bmp") return Bmp(canvas);
  if (ext == ".argb") return Argb(canvas);
  if (ext == ".png") return Png(canvas);
  return std::string();
}

}  // namespace samplegame
