/*
 * Finds the image pixels that land on a given target point and copies runs of them into a target
 * row, with a mask of bits set in each pixel. A display object is first narrowed to its surface
 * sprite, whose source rectangle and position then turn target coordinates into an image address.
 * The run goes to an AVX2, SSE2 or plain loop, chosen by the requested unit, the run's length and
 * the processor, and each loop gives the same pixels. Nothing here clips: points and run lengths
 * must already lie inside the picture and the target.
 */
#include "scene/picture_rows.h"

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_PICTURE_RUN_SIMD 1
#endif

// The kind is tested before the cast, so a class derived from the surface sprite that reports
// another kind is turned away although the cast alone would accept it.
const TSurfaceSprite* AsImageSprite(const TDisplayObject* object) {
  if (object == nullptr) return nullptr;
  if (object->GetKind() != KindImage && object->GetKind() != KindAnimScript) return nullptr;
  return dynamic_cast<const TSurfaceSprite*>(object);
}

// With src.left 10 and X 100, target x 105 reads image column 10 + 105 - 100 = 15. The picture
// must have an image.
const uint32_t* PicturePixelAt(const TSurfaceSprite& picture, int32_t x, int32_t y) {
  const TRect src = picture.GetSrcRect();
  return picture.GetImageConst()->PixelAddress(src.left + x - picture.X, src.top + y - picture.Y);
}

// Takes a snapshot: once the picture moves, changes its source rectangle or gets other pixels, the
// rows must be built anew.
TPictureRows::TPictureRows(const TSurfaceSprite& picture) {
  const TArgbImage* image = picture.GetImageConst();
  const TRect src = picture.GetSrcRect();
  pixels_ = image->Pixels;
  // The stride is in bytes and a pixel takes four, so 2560 bytes become a pitch of 640 pixels.
  pitch_ = image->Stride / 4;
  // May be negative: src.left 10 and X 100 give -90, and At(105, y) reads column 15.
  left_ = static_cast<intptr_t>(src.left) - picture.X;
  top_ = static_cast<intptr_t>(src.top) - picture.Y;
}

uint32_t CopyPictureSetBits() { return gUseMmx != 0 ? 0xFF000000u : 0u; }

namespace {

// Takes the runs too short for a whole vector block; with n zero or less it writes nothing.
void CopyRunPlain(uint32_t* d, const uint32_t* s, int32_t n, uint32_t set) {
  for (int32_t i = 0; i < n; ++i) d[i] = s[i] | set;
}

#if defined(VN_PICTURE_RUN_SIMD)

// Runs of at least four pixels: the first four stored as they fall, then aligned blocks of
// four from the first boundary after d on, sixteen pixels a step with the loads first, and the
// last four stored as they fall. A pixel stored twice gets the same value both times.
void CopyRunSse2(uint32_t* d, const uint32_t* s, int32_t n, uint32_t set) {
  const __m128i bits = _mm_set1_epi32(static_cast<int32_t>(set));
  auto load = [&](int32_t i) {
    return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), bits);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), load(0));
  // Index of the first pixel on a 16-byte boundary, 0 to 3, so the store above has covered what
  // lies before it. An address 4 past a boundary gives (16 - 4) / 4 = 3.
  int32_t i = static_cast<int32_t>((16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15) / 4;
  for (; i + 16 <= n; i += 16) {
    const __m128i p0 = load(i);
    const __m128i p1 = load(i + 4);
    const __m128i p2 = load(i + 8);
    const __m128i p3 = load(i + 12);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i), p0);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 4), p1);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 8), p2);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 12), p3);
  }
  for (; i + 4 <= n; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(d + i), load(i));
  // With n = 10 and a start at 3, one block covers 3 to 6 and this store covers 6 to 9. It reads
  // the source again, one reason why d and s may not overlap.
  if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), load(n - 4));
}

// The attribute allows AVX2 instructions here whatever the rest of the file is built for, so a
// call needs the processor check first.
__attribute__((target("avx2"))) inline __m256i LoadOr(const uint32_t* s, __m256i bits) {
  return _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), bits);
}

// The same with eight-pixel blocks, thirty-two pixels a step; runs of at least eight pixels.
__attribute__((target("avx2"))) void CopyRunAvx2(uint32_t* d, const uint32_t* s, int32_t n,
                                                 uint32_t set) {
  const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>(set));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), LoadOr(s, bits));
  // The same for 32-byte boundaries, 0 to 7: an address 20 past one gives (32 - 20) / 4 = 3.
  int32_t i = static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(d) & 31)) & 31) / 4;
  for (; i + 32 <= n; i += 32) {
    const __m256i p0 = LoadOr(s + i, bits);
    const __m256i p1 = LoadOr(s + i + 8, bits);
    const __m256i p2 = LoadOr(s + i + 16, bits);
    const __m256i p3 = LoadOr(s + i + 24, bits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), p0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 8), p1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 16), p2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 24), p3);
  }
  for (; i + 8 <= n; i += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), LoadOr(s + i, bits));
  }
  if (i < n) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8), LoadOr(s + n - 8, bits));
}

// The AVX2 rows of the kernels exist when the processor has AVX2.
bool HasAvx2() { return SimdAvx2Rows() != nullptr; }

#endif

}  // namespace

// The unit is an upper limit: unit 2 with five pixels falls to SSE2, with three to the plain loop.
// The length tests must stay, because the vector loops store a whole block at each end and would
// write outside a shorter run.
void CopyPictureRunAt(int32_t unit, uint32_t* d, const uint32_t* s, int32_t n, uint32_t set) {
#if defined(VN_PICTURE_RUN_SIMD)
  if (unit >= 2 && n >= 8 && HasAvx2()) {
    CopyRunAvx2(d, s, n, set);
    return;
  }
  if (unit >= 1 && n >= 4) {
    CopyRunSse2(d, s, n, set);
    return;
  }
#else
  (void)unit;
#endif
  CopyRunPlain(d, s, n, set);
}

void CopyPictureRun(uint32_t* d, const uint32_t* s, int32_t n, uint32_t set) {
  CopyPictureRunAt(2, d, s, n, set);
}
