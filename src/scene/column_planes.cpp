#include "scene/column_planes.h"

#include <cstdlib>

#include "graphics/argb_image.h"
#include "graphics/sprite.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_COLUMN_PLANES_SSE2 1
#endif

namespace {

// The even and odd columns of a row of w pixels into their half rows.
void SplitRow(const uint32_t* row, int32_t w, uint32_t* even, uint32_t* odd) {
  int32_t j = 0;
#if defined(VN_COLUMN_PLANES_SSE2)
  for (; 2 * j + 8 <= w; j += 4) {
    // Eight pixels: the shuffles take lanes 0 and 2 (1 and 3) of each four.
    const __m128 a =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * j)));
    const __m128 b =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * j + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even + j),
                     _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + j),
                     _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  }
#endif
  for (; 2 * j + 1 < w; ++j) {
    even[j] = row[2 * j];
    odd[j] = row[2 * j + 1];
  }
  if ((w & 1) != 0) even[j] = row[w - 1];
}

}  // namespace

bool TColumnPlanes::Make(const TArgbImage& image) {
  Free();
  const int32_t w = image.Width;
  const intptr_t half = (w + 1) / 2;
  const auto size = static_cast<size_t>(half) * static_cast<size_t>(image.Height);
  // Blocks on cache-line boundaries: the vector loads of the half rows then split fewer lines
  // (a few per cent of the frame against blocks 16 bytes past a boundary). Of their exact size,
  // so that the address checker sees a read past the end.
  for (auto& plane : planes_) {
    void* block = nullptr;
    if (posix_memalign(&block, 64, size > 0 ? size * sizeof(uint32_t) : 1) != 0) block = nullptr;
    plane.reset(static_cast<uint32_t*>(block));
    if (plane == nullptr) {
      Free();
      return false;
    }
  }
  half_ = half;
  for (int32_t y = 0; y < image.Height; ++y) {
    SplitRow(image.PixelAddress(0, y), w, planes_[0].get() + static_cast<intptr_t>(y) * half_,
             planes_[1].get() + static_cast<intptr_t>(y) * half_);
  }
  serial_ = image.Serial();
  writes_ = image.WriteCount();
  return true;
}

void TColumnPlanes::TFree::operator()(uint32_t* p) const { std::free(p); }

void TColumnPlanes::Free() {
  for (auto& plane : planes_) plane.reset();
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
