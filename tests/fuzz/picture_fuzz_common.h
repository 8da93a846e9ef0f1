// What the picture-filter harnesses share: one decode of the input through a filter, and the
// work the program does with a decoded picture (the DIB taken on, converted to an image with a
// colour key, the alpha channel made from it).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "resources/image_filter.h"

namespace picture_fuzz {

inline void DecodeAndUse(TImageFilter& filter, const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return;
  std::vector<uint8_t> copy(data, data + size);
  TMemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()),
                       0);
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  if (filter.Decode(stream, &info, &bits) != SpiOk) return;
  TDib dib;
  if (!dib.Attach(info, bits)) {
    FreePictureBlocks(&info, &bits);
    return;
  }
  // Conversions only for pictures of a modest size: their cost grows with the picture.
  if (int64_t{dib.Width()} * dib.Height() > (1 << 20)) return;
  TArgbImage image;
  TTransparency key;
  key.TransFlag = TransTopLeft | TransByIndex;
  key.TransIndex = 1;
  (void)image.CreateFromDibKeyed(dib, key);
  TAlphaChannelEx alpha;
  (void)alpha.LoadFromDib(dib, dib.BitCount() == 32);
}

}  // namespace picture_fuzz
