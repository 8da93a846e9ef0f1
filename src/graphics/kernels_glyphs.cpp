// The gray-level glyph blitter. Each level's source pixel is the colour with the level's
// coverage as its alpha, drawn as the source-alpha rows draw onto alpha destinations at opacity
// 255: coverage 0 leaves the pixel, full coverage stores the opaque colour, anything else is the
// colour with that alpha over the pixel (or in its place where it is transparent).
//
// On the SIMD path a row is walked four pixels at a time: four levels 0 are skipped, and where
// every one of the four is known without the blend (source alpha 0 keeps the pixel, source alpha
// 255 or a transparent pixel takes the source) the four are stored at once; only the others go
// through the row. The model rows keep the plain walk (every pixel through the row).

#include <algorithm>
#include <cstring>

#include "graphics/kernels.h"
#include "graphics/simd_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint32_t* RowAt(uint32_t* base, int32_t row, int32_t stride) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) +
                                     static_cast<intptr_t>(row) * stride);
}

using TOverRow = void (*)(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k);

// Levels above 16 do not occur in gray-4 glyphs; they count as full coverage.
inline uint32_t SourceOf(const uint32_t* source, uint8_t level) {
  return source[std::min<uint32_t>(level, 16)];
}

// Every pixel of the row through the row operation, 64 at a time.
void PlainRow(uint32_t* d, const uint8_t* g, int32_t n, const uint32_t* source, TOverRow over) {
  constexpr int32_t kChunk = 64;
  uint32_t row[kChunk];
  for (int32_t i = 0; i < n; i += kChunk) {
    const int32_t m = std::min(kChunk, n - i);
    for (int32_t x = 0; x < m; ++x) row[x] = SourceOf(source, g[i + x]);
    over(d + i, row, m, 255);
  }
}

#if defined(__SSE2__)
void Sse2Row(uint32_t* d, const uint8_t* g, int32_t n, const uint32_t* source, TOverRow over) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  // Groups that need the blend are collected into one run and blended together.
  constexpr int32_t kRun = 64;
  alignas(16) uint32_t run[kRun];
  int32_t runStart = 0;
  int32_t runLength = 0;
  auto flush = [&] {
    if (runLength > 0) over(d + runStart, run, runLength, 255);
    runLength = 0;
  };
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t levels = 0;
    std::memcpy(&levels, g + i, 4);
    if (levels == 0) continue;
    const __m128i s = _mm_setr_epi32(
        static_cast<int>(SourceOf(source, g[i])), static_cast<int>(SourceOf(source, g[i + 1])),
        static_cast<int>(SourceOf(source, g[i + 2])), static_cast<int>(SourceOf(source, g[i + 3])));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i sa = _mm_and_si128(s, alpha);
    const __m128i sZero = _mm_cmpeq_epi32(sa, zero);
    const __m128i known = _mm_or_si128(
        sZero, _mm_or_si128(_mm_cmpeq_epi32(sa, alpha),
                            _mm_cmpeq_epi32(_mm_and_si128(dv, alpha), zero)));
    if (_mm_movemask_epi8(known) == 0xFFFF) {
      const __m128i out = _mm_or_si128(_mm_and_si128(sZero, dv), _mm_andnot_si128(sZero, s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
      continue;
    }
    if (runLength > 0 && (runStart + runLength != i || runLength == kRun)) flush();
    if (runLength == 0) runStart = i;
    _mm_store_si128(reinterpret_cast<__m128i*>(run + runLength), s);
    runLength += 4;
  }
  flush();
  if (i < n) PlainRow(d + i, g + i, n - i, source, over);
}
#endif

}  // namespace

void BlitGlyphGray4(TArgbColor* target, const uint8_t* glyph, int32_t width, int32_t height,
                    int32_t targetStride, int32_t glyphPitch, TArgbColor colour) {
  const uint32_t a = AlphaOf(colour);
  if (a == 0) return;
  uint32_t source[17];
  for (uint32_t g = 0; g < 17; ++g) {
    source[g] = WithAlpha(colour, a == 255 ? gGlyphLevels[g] : Div255(a * gGlyphLevels[g]));
  }
  const TOverRow over = ExactRows().OverAlpha;
  auto row = PlainRow;
#if defined(__SSE2__)
  if (ActiveSimdRowSet() != TSimdRowSet::Model) row = Sse2Row;
#endif
  for (int32_t j = 0; j < height; ++j) {
    row(RowAt(target, j, targetStride), glyph + static_cast<intptr_t>(j) * glyphPitch, width,
        source, over);
  }
}
