// The gray-level glyph blitter. Each level's source pixel is the colour with the level's
// coverage as its alpha, drawn as the source-alpha rows draw onto alpha destinations at opacity
// 255: coverage 0 leaves the pixel, full coverage stores the opaque colour, anything else is the
// colour with that alpha over the pixel (or in its place where it is transparent).
//
// The model rows take every pixel through the exact over row. The SSE2 (four pixels) and AVX2
// (eight pixels) rows of kernels_glyph_rows.inc compute the same values in registers from the
// levels themselves: no gather of source pixels, and no second pass through the over row.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/kernels.h"
#include "graphics/kernels_vector_prims.h"
#include "graphics/simd_model.h"

// The row helpers are inlined into each row whatever the compiler's estimate.
#define VN_INLINE inline __attribute__((always_inline))

namespace {

inline uint32_t* RowAt(uint32_t* base, int32_t row, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) +
                                     static_cast<intptr_t>(row) * stride);
}

using TOverRow = void (*)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);
using TGlyphRows = void (*)(uint32_t* d, const uint8_t* levels, int32_t n, int32_t rows,
                           int32_t stride, int32_t pitch, uint32_t colour);

// Every pixel of the row through the model's over row, 64 at a time. Levels above 16 do not
// occur in gray-4 glyphs; they count as full coverage.
void ModelRow(uint32_t* d, const uint8_t* g, int32_t n, const uint32_t* source, TOverRow over) {
  constexpr int32_t kChunk = 64;
  uint32_t row[kChunk];
  for (int32_t i = 0; i < n; i += kChunk) {
    const int32_t m = std::min(kChunk, n - i);
    for (int32_t x = 0; x < m; ++x) row[x] = source[std::min<uint32_t>(g[i + x], 16)];
    over(d + i, row, m, 255);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SSE2: four pixels per register.

#if defined(__SSE2__)
namespace sse2_glyph_rows {
namespace {

#define VN_VEC
using namespace sse2_vec;

// Four levels, each cut to 16, as 32-bit lanes.
inline Vec LoadLevels(const uint8_t* g) {
  int32_t bytes = 0;
  std::memcpy(&bytes, g, 4);
  const Vec v = _mm_min_epu8(_mm_cvtsi32_si128(bytes), _mm_set1_epi8(16));
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, Zero()), Zero());
}
// The first n < 4 pixels, the other lanes 0.
inline Vec LoadTail(const uint32_t* p, int32_t n) {
  return _mm_setr_epi32(static_cast<int>(p[0]), n > 1 ? static_cast<int>(p[1]) : 0,
                        n > 2 ? static_cast<int>(p[2]) : 0, 0);
}
inline void StoreTail(uint32_t* p, int32_t n, Vec v) {
  p[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  if (n > 1) p[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55)));
  if (n > 2) p[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xAA)));
}

#include "graphics/kernels_glyph_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace sse2_glyph_rows
#endif

// ---------------------------------------------------------------------------------------------
// AVX2: eight pixels per register. The 256-bit unpacks, packs and shuffles work within each
// 128-bit half, so widening, spreading and narrowing keep every pixel in its place.

#if defined(VN_HAVE_AVX2_ROWS)
namespace avx2_glyph_rows {
namespace {

#define VN_VEC __attribute__((target("avx2")))
using namespace avx2_vec;

// Eight levels, each cut to 16, as 32-bit lanes.
VN_VEC inline Vec LoadLevels(const uint8_t* g) {
  const __m128i v = _mm_min_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g)),
                                 _mm_set1_epi8(16));
  return _mm256_cvtepu8_epi32(v);
}
// The first n < 8 pixels through a lane mask: the others are neither read nor written.
VN_VEC inline Vec TailMask(int32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
VN_VEC inline Vec LoadTail(const uint32_t* p, int32_t n) {
  return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), TailMask(n));
}
VN_VEC inline void StoreTail(uint32_t* p, int32_t n, Vec v) {
  _mm256_maskstore_epi32(reinterpret_cast<int*>(p), TailMask(n), v);
}

#include "graphics/kernels_glyph_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace avx2_glyph_rows
#endif

// ---------------------------------------------------------------------------------------------

void BlitGlyphGray4(TArgbColor* target, const uint8_t* glyph, int32_t width, int32_t height,
                    int32_t targetStride, int32_t glyphPitch, TArgbColor colour) {
  const uint32_t a = AlphaOf(colour);
  if (a == 0 || width <= 0) return;
  TGlyphRows fast = nullptr;
  switch (ActiveSimdRowSet()) {
    case TSimdRowSet::Avx2:
#if defined(VN_HAVE_AVX2_ROWS)
      fast = avx2_glyph_rows::GlyphRows;
      break;
#endif
      [[fallthrough]];
    case TSimdRowSet::Sse2:
#if defined(__SSE2__)
      fast = sse2_glyph_rows::GlyphRows;
#endif
      break;
    case TSimdRowSet::Model:
      break;
  }
  if (fast != nullptr) {
    fast(target, glyph, width, height, targetStride, glyphPitch, colour);
    return;
  }
  uint32_t source[17];
  for (uint32_t g = 0; g < 17; ++g) {
    source[g] = WithAlpha(colour, a == 255 ? gGlyphLevels[g] : Div255(a * gGlyphLevels[g]));
  }
  const TOverRow over = ExactRows().OverAlpha;
  for (int32_t j = 0; j < height; ++j) {
    ModelRow(RowAt(target, j, targetStride), glyph + static_cast<intptr_t>(j) * glyphPitch, width,
             source, over);
  }
}
