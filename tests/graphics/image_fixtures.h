// Small fixtures shared by the image view and sprite tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"

namespace image_fixtures {

// A width x height image filled with one colour, with the given flag word.
inline std::unique_ptr<TArgbImage> Filled(int32_t w, int32_t h, uint32_t colour,
                                          uint32_t flags = 0) {
  auto image = std::make_unique<TArgbImage>();
  EXPECT_TRUE(image->Create(w, h));
  image->Fill(colour);
  image->SetFlags(flags);
  return image;
}

inline std::vector<uint32_t> Read(const TArgbImage& image) {
  return std::vector<uint32_t>(image.Pixels, image.Pixels + image.Width * image.Height);
}

// Keeps the plain kernels for one test (so that results are exact) and one image alive so that
// later images do not pick the path anew.
class PlainPath {
 public:
  PlainPath() { EnableMmx(false); }
  ~PlainPath() { EnableMmx(true); }
  PlainPath(const PlainPath&) = delete;
  PlainPath& operator=(const PlainPath&) = delete;

 private:
  TArgbImage keepAlive_;
};

}  // namespace image_fixtures
