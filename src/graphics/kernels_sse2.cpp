// The rows of the SIMD path with SSE2: four pixels per register, the same results as the scalar
// model (which also finishes every row's last 0-3 pixels), in the same multiply-then-add form as
// the AVX2 rows.

#include "graphics/simd_model.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i AlphaBytes() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }

// Where mask is set take a, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// ---- The lerp.
//
// Written as d + ((s - d) * w >> 8) with an arithmetic shift, which equals
// (d * (256 - w) + s * w) >> 8 exactly because 256 d is a multiple of 256. The four pixels are
// split into two registers of 16-bit lanes: "rb" holds bytes 0 and 2 of each pixel (B, R), "ga"
// bytes 1 and 3 (G, A). For each lane the 16-bit product p = (s - d) * w wraps, but its bits
// 8-15 are still floor(p / 256) mod 256, and d + floor(p / 256) lies in 0..255, so adding those
// bits to d's byte with a wrapping byte add gives the exact lerp: the rb products are shifted
// down to bytes 0 and 2, the high bytes of the ga products already lie at bytes 1 and 3, and one
// byte add applies all four. That is twelve operations per four pixels; the high bytes are kept
// with an and (not an andnot of the low mask, which would destroy the mask's register and cost a
// copy in the two-operand SSE2 forms).

// The weights of a lerp, each 0..256: rb for the B and R lanes, ga for the G and A lanes.
struct Weights {
  __m128i rb;
  __m128i ga;
};

inline __m128i Lerp(__m128i d, __m128i s, Weights w) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i rb = _mm_sub_epi16(_mm_and_si128(s, low), _mm_and_si128(d, low));
  const __m128i ga = _mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8));
  const __m128i stepRb = _mm_srli_epi16(_mm_mullo_epi16(rb, w.rb), 8);
  const __m128i stepGa = _mm_and_si128(_mm_mullo_epi16(ga, w.ga), _mm_set1_epi16(-256));
  return _mm_add_epi8(_mm_or_si128(stepRb, stepGa), d);
}

inline __m128i Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// One primed weight per pixel, in both 16-bit halves of its 32-bit lane: a value v placed in the
// high byte of a 16-bit lane becomes (v * 256 * 258) >> 16 = v + (v >> 7).
inline __m128i PrimeHighBytes(__m128i v) { return _mm_mulhi_epu16(v, _mm_set1_epi16(258)); }

// The primed alpha of each pixel.
inline __m128i AlphaWeights(__m128i s) {
  const __m128i a = _mm_and_si128(s, AlphaBytes());
  return PrimeHighBytes(_mm_or_si128(a, _mm_srli_epi32(a, 16)));
}

// Four coverage bytes, one per pixel, primed.
inline __m128i CoverageWeights(const uint8_t* cov) {
  const int32_t packed = static_cast<int32_t>(static_cast<uint32_t>(cov[0]) |
                                              static_cast<uint32_t>(cov[1]) << 8 |
                                              static_cast<uint32_t>(cov[2]) << 16 |
                                              static_cast<uint32_t>(cov[3]) << 24);
  const __m128i zero = _mm_setzero_si128();
  // Each byte into the high byte of both 16-bit halves of its pixel's lane.
  const __m128i bytes = _mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(packed));
  return PrimeHighBytes(_mm_unpacklo_epi16(bytes, bytes));
}

// (a * k) >> 8 per 16-bit lane, the product below 65536.
inline __m128i Combine(__m128i a, __m128i k) { return _mm_srli_epi16(_mm_mullo_epi16(a, k), 8); }

// The alpha lane's weight: the pixel's own (all four lanes), 0 (colour lanes only), or 0 where
// the weight is 256 (a full weight keeps d's alpha; 256 has none of the bits 0x00FF).
inline Weights AllLanes(__m128i w) { return {w, w}; }
inline Weights ColourOnly(__m128i w) { return {w, _mm_and_si128(w, Set32(0x0000FFFFu))}; }
inline Weights KeepAlphaAtFull(__m128i w) { return {w, _mm_and_si128(w, Set32(0x00FFFFFFu))}; }

// One weight for the colour lanes of every pixel.
inline Weights ConstantColourOnly(uint32_t w) {
  return {_mm_set1_epi16(static_cast<int16_t>(w)), Set32(w)};
}

inline bool AllEqual(__m128i a, __m128i b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF;
}

void Sse2CopyOpaque(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i alpha = AlphaBytes();
  int32_t i = 0;
  // Sixteen pixels a step: all loads first, then all stores.
  for (; i + 16 <= n; i += 16) {
    const __m128i p0 = Load(s + i);
    const __m128i p1 = Load(s + i + 4);
    const __m128i p2 = Load(s + i + 8);
    const __m128i p3 = Load(s + i + 12);
    Store(d + i, _mm_or_si128(p0, alpha));
    Store(d + i + 4, _mm_or_si128(p1, alpha));
    Store(d + i + 8, _mm_or_si128(p2, alpha));
    Store(d + i + 12, _mm_or_si128(p3, alpha));
  }
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_or_si128(Load(s + i), alpha));
  gSimdModelRows.CopyOpaque(d + i, s + i, n - i);
}

void Sse2CopyKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = Load(s + i);
    Store(d + i, Select(_mm_cmpeq_epi32(sv, k), Load(d + i), sv));
  }
  gSimdModelRows.CopyKey(d + i, s + i, n - i, key);
}

void Sse2LerpRgb(uint32_t* d, const uint32_t* s, int32_t n, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, Lerp(Load(d + i), Load(s + i), wv));
  gSimdModelRows.LerpRgb(d + i, s + i, n - i, w);
}

void Sse2LerpRgbKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  const __m128i k = Set32(key);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i sv = Load(s + i);
    Store(d + i, Select(_mm_cmpeq_epi32(sv, k), dv, Lerp(dv, sv, wv)));
  }
  gSimdModelRows.LerpRgbKey(d + i, s + i, n - i, key, w);
}

// Source alpha at full opacity: each source pixel's primed alpha on all four lanes, except that
// with keepAlpha a source of alpha 255 keeps d's alpha.
template <bool keepAlpha>
inline __m128i SrcAlphaPixels(__m128i d, __m128i s) {
  const __m128i w = AlphaWeights(s);
  return Lerp(d, s, keepAlpha ? KeepAlphaAtFull(w) : AllLanes(w));
}

// An opaque source pixel, with d's alpha where keepAlpha is set: s's alpha byte is all ones, so
// and-ing it with d's alpha byte gives d's.
template <bool keepAlpha>
inline __m128i SrcAlphaCopy(__m128i d, __m128i s) {
  return keepAlpha ? _mm_and_si128(s, _mm_or_si128(d, Set32(0x00FFFFFFu))) : s;
}

// Runs of sixteen transparent source pixels are skipped and runs of sixteen opaque ones copied
// (the weight 256 gives s exactly), which is what sprites mostly hold; d is read only where it is
// lerped. Both tests look at the or and the and of the four registers: a block that must be
// lerped (a source with alpha spread over every value) pays twelve operations and two branches
// for them, against sixty for its lerps.
template <bool keepAlpha>
void SrcAlphaRow(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m128i alphaBytes = AlphaBytes();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s0 = Load(s + i);
    const __m128i s1 = Load(s + i + 4);
    const __m128i s2 = Load(s + i + 8);
    const __m128i s3 = Load(s + i + 12);
    const __m128i any = _mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3));
    if (AllEqual(_mm_and_si128(any, alphaBytes), _mm_setzero_si128())) continue;
    const __m128i all = _mm_and_si128(_mm_and_si128(s0, s1), _mm_and_si128(s2, s3));
    if (AllEqual(_mm_and_si128(all, alphaBytes), alphaBytes)) {
      if (keepAlpha) {
        Store(d + i, SrcAlphaCopy<true>(Load(d + i), s0));
        Store(d + i + 4, SrcAlphaCopy<true>(Load(d + i + 4), s1));
        Store(d + i + 8, SrcAlphaCopy<true>(Load(d + i + 8), s2));
        Store(d + i + 12, SrcAlphaCopy<true>(Load(d + i + 12), s3));
      } else {
        Store(d + i, s0);
        Store(d + i + 4, s1);
        Store(d + i + 8, s2);
        Store(d + i + 12, s3);
      }
      continue;
    }
    Store(d + i, SrcAlphaPixels<keepAlpha>(Load(d + i), s0));
    Store(d + i + 4, SrcAlphaPixels<keepAlpha>(Load(d + i + 4), s1));
    Store(d + i + 8, SrcAlphaPixels<keepAlpha>(Load(d + i + 8), s2));
    Store(d + i + 12, SrcAlphaPixels<keepAlpha>(Load(d + i + 12), s3));
  }
  for (; i + 4 <= n; i += 4) Store(d + i, SrcAlphaPixels<keepAlpha>(Load(d + i), Load(s + i)));
  gSimdModelRows.SrcAlpha(d + i, s + i, n - i, keepAlpha);
}

void Sse2SrcAlpha(uint32_t* d, const uint32_t* s, int32_t n, bool keepAlpha) {
  keepAlpha ? SrcAlphaRow<true>(d, s, n) : SrcAlphaRow<false>(d, s, n);
}

void Sse2SrcAlphaK(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = Load(s + i);
    Store(d + i, Lerp(Load(d + i), sv, ColourOnly(Combine(AlphaWeights(sv), kv))));
  }
  gSimdModelRows.SrcAlphaK(d + i, s + i, n - i, k);
}

// Coverage at full opacity: runs of eight coverage bytes 0 are skipped, runs of 255 copy s.
void Sse2Masked(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t run = 0;
    for (int j = 0; j < 8; ++j) run |= static_cast<uint64_t>(cov[i + j]) << (8 * j);
    if (run == 0) continue;
    if (run == ~uint64_t{0}) {
      Store(d + i, Load(s + i));
      Store(d + i + 4, Load(s + i + 4));
      continue;
    }
    for (int half = 0; half < 8; half += 4) {
      const Weights w = AllLanes(CoverageWeights(cov + i + half));
      Store(d + i + half, Lerp(Load(d + i + half), Load(s + i + half), w));
    }
  }
  gSimdModelRows.Masked(d + i, s + i, cov + i, n - i);
}

void Sse2MaskedK(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, uint32_t k) {
  const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Weights w = ColourOnly(Combine(CoverageWeights(cov + i), kv));
    Store(d + i, Lerp(Load(d + i), Load(s + i), w));
  }
  gSimdModelRows.MaskedK(d + i, s + i, cov + i, n - i, k);
}

void Sse2BlendColor(uint32_t* d, int32_t n, uint32_t colour, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  const __m128i c = Set32(colour);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, Lerp(Load(d + i), c, wv));
  gSimdModelRows.BlendColor(d + i, n - i, colour, w);
}

void Sse2AddColor(uint32_t* d, int32_t n, uint32_t add) {
  const __m128i a = Set32(add);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_adds_epu8(Load(d + i), a));
  gSimdModelRows.AddColor(d + i, n - i, add);
}

void Sse2SubtractColor(uint32_t* d, int32_t n, uint32_t sub) {
  const __m128i a = Set32(sub);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_subs_epu8(Load(d + i), a));
  gSimdModelRows.SubtractColor(d + i, n - i, sub);
}

void Sse2CrossFade(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t t) {
  const Weights tv = ConstantColourOnly(t);
  int32_t i = 0;
  // Eight pixels a step: all loads first, then the arithmetic and the stores.
  for (; i + 8 <= n; i += 8) {
    const __m128i a0 = Load(a + i);
    const __m128i a1 = Load(a + i + 4);
    const __m128i b0 = Load(b + i);
    const __m128i b1 = Load(b + i + 4);
    Store(d + i, Lerp(a0, b0, tv));
    Store(d + i + 4, Lerp(a1, b1, tv));
  }
  for (; i + 4 <= n; i += 4) Store(d + i, Lerp(Load(a + i), Load(b + i), tv));
  gSimdModelRows.CrossFade(d + i, a + i, b + i, n - i, t);
}

void Sse2CrossFadeSrcAlpha(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                           uint32_t t) {
  const Weights tv = ConstantColourOnly(t);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i av = Load(a + i);
    const __m128i bv = Load(b + i);
    const __m128i overA = Lerp(dv, av, ColourOnly(AlphaWeights(av)));
    const __m128i overB = Lerp(dv, bv, ColourOnly(AlphaWeights(bv)));
    Store(d + i, Lerp(overA, overB, tv));
  }
  gSimdModelRows.CrossFadeSrcAlpha(d + i, a + i, b + i, n - i, t);
}

const TSimdRows kSse2Rows = {
    Sse2CopyOpaque, Sse2CopyKey,    Sse2LerpRgb,    Sse2LerpRgbKey,   Sse2SrcAlpha,
    Sse2SrcAlphaK,  Sse2Masked,     Sse2MaskedK,    Sse2BlendColor,   Sse2AddColor,
    Sse2SubtractColor, Sse2CrossFade, Sse2CrossFadeSrcAlpha,
};

}  // namespace

const TSimdRows* const gSimdSse2Rows = &kSse2Rows;

#else

const TSimdRows* const gSimdSse2Rows = nullptr;

#endif
