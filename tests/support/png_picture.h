// PNG pictures the runner wrote, read back with libpng as RGB bytes.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/geometry.h"

// Decodes a whole PNG through libpng's simplified API into packed RGB rows, which At indexes
// without a bounds check, so x and y must lie inside the picture.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  // The pixel as 0xRRGGBB.
  uint32_t At(int32_t x, int32_t y) const {
    const size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
  uint32_t At(TPoint p) const { return At(p.x, p.y); }
};

inline bool ReadPng(const std::string& path, PngPicture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Has to come between the two read calls: it makes libpng convert the pixels to three bytes
  // each, and PNG_IMAGE_SIZE computes the buffer from it.
  image.format = PNG_FORMAT_RGB;
  picture->width = image.width;
  picture->height = image.height;
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
