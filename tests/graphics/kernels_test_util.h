// Fixtures shared by the pixel-kernel tests: path selection, images from pixel lists, masks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"

namespace kernels_test {

using Pixels = std::vector<uint32_t>;

// Selects the plain or the SIMD path (and the SIMD path's row set) for one scope and restores
// the default after it. The image it holds keeps later images from being the first one, whose
// construction picks the path anew.
class PathScope {
public:
  explicit PathScope(bool simd, bool model = false) {
    EnableMmx(simd);
    UseSimdModel(model);
  }
  ~PathScope() {
    UseSimdModel(false);
    EnableMmx(true);
  }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;

private:
  TArgbImage keepAlive_;
};

// Limits the SIMD rows (and the operator rows) to a row set for one scope.
struct RowLimit {
  explicit RowLimit(TSimdRowSet set) { LimitSimdRows(set); }
  ~RowLimit() { LimitSimdRows(TSimdRowSet::Avx2); }
  RowLimit(const RowLimit&) = delete;
  RowLimit& operator=(const RowLimit&) = delete;
};

// The row sets this processor has.
inline std::vector<TSimdRowSet> RowSets() {
  std::vector<TSimdRowSet> sets{TSimdRowSet::Model};
  if (gSimdSse2Rows != nullptr) sets.push_back(TSimdRowSet::Sse2);
  if (SimdAvx2Rows() != nullptr) sets.push_back(TSimdRowSet::Avx2);
  return sets;
}

inline std::unique_ptr<TArgbImage> MakeImage(int32_t w, int32_t h, const Pixels& px,
                                             bool alpha = false) {
  auto image = std::make_unique<TArgbImage>();
  EXPECT_TRUE(image->Create(w, h));
  for (size_t i = 0; i < px.size() && i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
    image->Pixels[i] = px[i];
  }
  image->SetAlphaChannel(alpha);
  return image;
}

inline std::unique_ptr<TArgbImage> FilledImage(int32_t w, int32_t h, uint32_t colour,
                                               bool alpha = false) {
  return MakeImage(w, h, Pixels(static_cast<size_t>(w) * static_cast<size_t>(h), colour), alpha);
}

inline Pixels Read(const TArgbImage& image) {
  return Pixels(image.Pixels, image.Pixels + image.Width * image.Height);
}

// Pixels with the alpha values the kernels treat specially, mixed with arbitrary words.
inline uint32_t SpecialPixel(std::mt19937& rng) {
  static const uint32_t kAlphas[] = {0, 1, 127, 128, 129, 254, 255};
  const uint32_t c = rng();
  switch (rng() % 4) {
    case 0:
    case 1:
      return (c & 0xFFFFFFu) | (kAlphas[rng() % 7] << 24);
    case 2:
      return rng() % 2 ? 0xFF000000u : 0xFFFFFFFFu;
    default:
      return c;
  }
}

inline Pixels RandomPixels(std::mt19937& rng, size_t n) {
  Pixels px(n);
  for (uint32_t& p : px) p = SpecialPixel(rng);
  return px;
}

// A mask over w x h bytes in rows of `pitch`, its table the identity until a test changes it.
struct MaskFixture {
  std::vector<uint8_t> bytes;
  TAlphaChannel channel;
  TAlphaMask mask;

  MaskFixture(int32_t w, int32_t h, int32_t pitch, std::vector<uint8_t> data)
      : bytes(std::move(data)) {
    channel.data = bytes.data();
    channel.Width = w;
    channel.Height = h;
    channel.pitch = pitch;
    channel.size = pitch * h;
    mask.channel = &channel;
  }
  MaskFixture(const MaskFixture&) = delete;
  MaskFixture& operator=(const MaskFixture&) = delete;

  // The coverage at destination pixel (X, Y): the mask tiled from the target's origin.
  uint32_t At(int32_t X, int32_t Y) const {
    return mask.table[bytes[static_cast<size_t>((Y % channel.Height) * channel.pitch +
                                                X % channel.Width)]];
  }
};

}  // namespace kernels_test
