#include "scene/column_planes.h"

#include "graphics/argb_image.h"
#include "graphics/sprite.h"

void TColumnPlanes::Make(const TArgbImage& image) {
  const int32_t w = image.Width;
  half_ = (w + 1) / 2;
  for (std::vector<uint32_t>& plane : planes_) {
    plane.assign(static_cast<size_t>(half_) * static_cast<size_t>(image.Height), 0u);
  }
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint32_t* row = image.PixelAddress(0, y);
    uint32_t* even = planes_[0].data() + static_cast<intptr_t>(y) * half_;
    uint32_t* odd = planes_[1].data() + static_cast<intptr_t>(y) * half_;
    for (int32_t j = 0; 2 * j + 1 < w; ++j) {
      even[j] = row[2 * j];
      odd[j] = row[2 * j + 1];
    }
    if ((w & 1) != 0) even[half_ - 1] = row[w - 1];
  }
  serial_ = image.Serial();
  writes_ = image.WriteCount();
}

void TColumnPlanes::Free() {
  for (std::vector<uint32_t>& plane : planes_) std::vector<uint32_t>().swap(plane);
  serial_ = 0;
}

bool TColumnPlanes::IsFor(const TArgbImage& image) const {
  return serial_ != 0 && serial_ == image.Serial() && writes_ == image.WriteCount();
}

TPictureHalfRows::TPictureHalfRows(const TColumnPlanes& planes, const TSurfaceSprite& picture)
    : planes_(planes) {
  const TRect src = picture.GetSrcRect();
  // Target column c shows image column c + left.
  const int64_t left = static_cast<int64_t>(src.left) - picture.X;
  evenParity_ = static_cast<int32_t>(left & 1);
  // Image column 2j + left lies at index j + floor(left / 2) of its plane, 2j + 1 + left at
  // j + floor((left + 1) / 2).
  evenShift_ = static_cast<intptr_t>(left >> 1);
  oddShift_ = static_cast<intptr_t>((left + 1) >> 1);
  top_ = static_cast<intptr_t>(src.top) - picture.Y;
}
