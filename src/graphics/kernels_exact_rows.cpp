// Rows of the plain path's add and multiply operators onto opaque destinations, four pixels at a
// time where the processor has SSE2. They compute exactly what the per-pixel operators
// (PixelAdd, PixelMultiply) compute: every division by 255 of a value below 65536 is
// floor(x / 255) = (x * 0x8081) >> 23, which holds for every 16-bit x. The model rows (the
// per-pixel operators themselves) also finish every row's last 0-3 pixels, and serve where the
// SIMD rows are limited to the model.

#include "graphics/argb_image.h"
#include "graphics/simd_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void ModelAddRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  for (int32_t i = 0; i < n; ++i) d[i] = PixelAdd(d[i], s[i], k);
}

void ModelMultiplyRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  for (int32_t i = 0; i < n; ++i) d[i] = PixelMultiply(d[i], s[i], k);
}

// Source alpha onto a destination with alpha: the weight w = sA (k = 255) or sA * k / 255; w = 0
// leaves d, a full weight at k = 255 gives s, a transparent d takes s with alpha w, any other d
// gets s with alpha w blended over it.
inline TArgbColor OverAlphaPixel(TArgbColor d, TArgbColor s, uint32_t k) {
  const uint32_t w = k == 255 ? AlphaOf(s) : Div255(AlphaOf(s) * k);
  if (w == 0) return d;
  if (k == 255 && w == 255) return s;
  const TArgbColor c = WithAlpha(s, w);
  return AlphaOf(d) > 0 ? BlendOver(d, c) : c;
}

void ModelOverAlphaRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  for (int32_t i = 0; i < n; ++i) d[i] = OverAlphaPixel(d[i], s[i], k);
}

#if defined(__SSE2__)

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// floor(x / 255) per unsigned 16-bit lane.
inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// Where mask is set take a, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The pixels whose RGB is 0, as a lane mask.
inline __m128i RgbZero(__m128i v) {
  return _mm_cmpeq_epi32(_mm_and_si128(v, Set32(0x00FFFFFFu)), _mm_setzero_si128());
}

// PixelAdd at 0 < k: s RGB 0 leaves d; else d's RGB plus s's RGB (scaled by k below 255),
// saturating, with alpha 255.
void Sse2AddRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m128i rgb = Set32(0x00FFFFFFu);
  const __m128i alpha = Set32(0xFF000000u);
  const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i sv = Load(s + i);
    __m128i add = _mm_and_si128(sv, rgb);
    if (k != 255) {
      const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(add, zero), kv));
      const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(add, zero), kv));
      add = _mm_packus_epi16(lo, hi);
    }
    const __m128i sum = _mm_or_si128(_mm_adds_epu8(_mm_and_si128(dv, rgb), add), alpha);
    Store(d + i, Select(RgbZero(sv), dv, sum));
  }
  ModelAddRow(d + i, s + i, n - i, k);
}

// Per channel of two 16-bit lane sets: k = 255: d * s / 255; else d - (k - k * s / 255) * d / 255.
inline __m128i MultiplyLanes(__m128i d, __m128i s, __m128i kv, bool full) {
  if (full) return Div255(_mm_mullo_epi16(d, s));
  const __m128i t = _mm_sub_epi16(kv, Div255(_mm_mullo_epi16(kv, s)));
  return _mm_sub_epi16(d, Div255(_mm_mullo_epi16(t, d)));
}

// PixelMultiply at 0 < k: each channel as MultiplyLanes, alpha 255.
void Sse2MultiplyRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m128i alpha = Set32(0xFF000000u);
  const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
  const __m128i zero = _mm_setzero_si128();
  const bool full = k == 255;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i sv = Load(s + i);
    const __m128i lo = MultiplyLanes(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), kv,
                                     full);
    const __m128i hi = MultiplyLanes(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), kv,
                                     full);
    Store(d + i, _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  ModelMultiplyRow(d + i, s + i, n - i, k);
}

// Products of values in the low 16 bits of 32-bit lanes (the high bits 0): below 65536, and the
// full 32-bit product.
inline __m128i MulSmall(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
inline __m128i Mul32(__m128i a, __m128i b) {
  const __m128i lo = _mm_and_si128(_mm_mullo_epi16(a, b), Set32(0xFFFFu));
  return _mm_or_si128(lo, _mm_slli_epi32(_mm_mulhi_epu16(a, b), 16));
}

// floor(x / 65025) of 32-bit lanes x <= 255^3: (x * 16909061) >> 40, exact over that range.
inline __m128i Div65025(__m128i x) {
  const __m128i m = Set32(16909061u);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, m), 40);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), m), 40);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

void Sse2OverAlphaRow(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m128i ff = Set32(0xFFu);
  const __m128i zero = _mm_setzero_si128();
  const __m128i kv = Set32(k);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i sv = Load(s + i);
    const __m128i sa = _mm_srli_epi32(sv, 24);
    const __m128i w = k == 255 ? sa : Div255(MulSmall(sa, kv));
    // Four transparent sources leave d as it is (glyph rows and sprites are mostly that), and
    // sources that are each transparent or opaque at full opacity are a choice between d and s.
    const __m128i wZero = _mm_cmpeq_epi32(w, zero);
    if (_mm_movemask_epi8(wZero) == 0xFFFF) continue;
    if (k == 255) {
      const __m128i wFull = _mm_cmpeq_epi32(w, ff);
      if (_mm_movemask_epi8(_mm_or_si128(wZero, wFull)) == 0xFFFF) {
        Store(d + i, Select(wZero, dv, sv));
        continue;
      }
    }
    const __m128i da = _mm_srli_epi32(dv, 24);
    const __m128i daZero = _mm_cmpeq_epi32(da, zero);
    // s with alpha w where d is transparent.
    const __m128i c = _mm_or_si128(_mm_and_si128(sv, Set32(0x00FFFFFFu)), _mm_slli_epi32(w, 24));
    if (_mm_movemask_epi8(daZero) == 0xFFFF) {
      __m128i out = c;
      if (k == 255) out = Select(_mm_cmpeq_epi32(w, ff), sv, out);
      Store(d + i, Select(wZero, dv, out));
      continue;
    }
    const __m128i inv = _mm_sub_epi32(ff, w);
    const __m128i t = MulSmall(da, inv);  // da * (255 - w)
    const __m128i opaqueD = _mm_cmpeq_epi32(da, ff);
    // The alpha of a blend over a d that is not opaque; 255 over an opaque one.
    const __m128i alpha =
        Select(opaqueD, ff, Div255(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(w, 8), w), t)));
    __m128i out = _mm_slli_epi32(alpha, 24);
    for (int shift = 0; shift < 24; shift += 8) {
      const __m128i sc = _mm_and_si128(_mm_srli_epi32(sv, shift), ff);
      const __m128i dc = _mm_and_si128(_mm_srli_epi32(dv, shift), ff);
      // Over an opaque d: (dc * (255 - w) + sc * w) / 255.
      const __m128i lerp = Div255(_mm_add_epi32(MulSmall(dc, inv), MulSmall(sc, w)));
      // Otherwise (sc * w * 255 + dc * t) / 65025.
      const __m128i u = MulSmall(sc, w);
      const __m128i x = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(u, 8), u), Mul32(dc, t));
      out = _mm_or_si128(out, _mm_slli_epi32(Select(opaqueD, lerp, Div65025(x)), shift));
    }
    out = Select(daZero, c, out);
    if (k == 255) out = Select(_mm_cmpeq_epi32(w, ff), sv, out);
    Store(d + i, Select(wZero, dv, out));
  }
  ModelOverAlphaRow(d + i, s + i, n - i, k);
}

#endif

}  // namespace

TExactRows ExactRows() {
#if defined(__SSE2__)
  if (ActiveSimdRowSet() != TSimdRowSet::Model) {
    return {Sse2AddRow, Sse2MultiplyRow, Sse2OverAlphaRow};
  }
#endif
  return {ModelAddRow, ModelMultiplyRow, ModelOverAlphaRow};
}
