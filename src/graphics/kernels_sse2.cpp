// The rows of the SIMD path with SSE2: four pixels per step, each pixel four 16-bit lanes, the
// same arithmetic as the scalar model (which also finishes every row's last 0-3 pixels).

#include "graphics/simd_model.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

inline __m128i Load(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i Lo(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// (d * inv + s * w) >> 8 per 16-bit lane; inv = 256 - w. Every product and the sum stay below
// 65536.
inline __m128i Lerp16(__m128i d, __m128i s, __m128i w, __m128i inv) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, w)), 8);
}

// Lanes 0-2 of each pixel (B, G, R).
inline __m128i RgbLanes() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }
inline __m128i Lanes256() { return _mm_set1_epi16(256); }
inline __m128i AlphaBytes() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }

// Four pixels lerped with per-lane weights given for the low and the high pair.
inline __m128i LerpPixels(__m128i d, __m128i s, __m128i wLo, __m128i wHi) {
  const __m128i lo = Lerp16(Lo(d), Lo(s), wLo, _mm_sub_epi16(Lanes256(), wLo));
  const __m128i hi = Lerp16(Hi(d), Hi(s), wHi, _mm_sub_epi16(Lanes256(), wHi));
  return _mm_packus_epi16(lo, hi);
}

// Where mask is set take a, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// ---- Rows whose weight changes from pixel to pixel.
//
// The four pixels are split into two registers of 16-bit lanes without unpacking: "rb" holds
// B and R of each pixel (bytes 0 and 2), "ga" holds G and A (bytes 1 and 3). A per-pixel weight
// in a 32-bit lane then serves both 16-bit lanes of its pixel in either register. The lerp is
// computed as d + (((s - d) << 7) * 2w) >> 16, which equals (d * (256 - w) + s * w) >> 8
// exactly: 256 d is a multiple of 256, and (s - d) * w * 256 fits the signed product.

inline __m128i SplitRb(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xFF)); }
inline __m128i SplitGa(__m128i v) { return _mm_srli_epi16(v, 8); }
inline __m128i Join(__m128i rb, __m128i ga) { return _mm_or_si128(rb, _mm_slli_epi16(ga, 8)); }

inline __m128i LerpSplit(__m128i d, __m128i s, __m128i w2) {
  return _mm_add_epi16(d, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(s, d), 7), w2));
}

// Primed weights 0..256 in 32-bit lanes, doubled into both 16-bit halves.
inline __m128i PairWeights(__m128i w) {
  const __m128i w2 = _mm_slli_epi32(w, 1);
  return _mm_or_si128(w2, _mm_slli_epi32(w2, 16));
}

// The alpha lane's weight: its own (all four lanes), 0 (colour lanes only), or 0 where the weight
// is 256 (so that a full weight keeps d's alpha).
inline __m128i ColourOnly(__m128i w) { return _mm_and_si128(w, _mm_set1_epi32(0x0000FFFF)); }
inline __m128i KeepAlphaAtFull(__m128i w) { return _mm_and_si128(w, _mm_set1_epi32(0x01FFFFFF)); }

// Four pixels lerped with the weight pairs wRb (B, R lanes) and wGa (G, A lanes).
inline __m128i LerpPerPixel(__m128i d, __m128i s, __m128i wRb, __m128i wGa) {
  return Join(LerpSplit(SplitRb(d), SplitRb(s), wRb), LerpSplit(SplitGa(d), SplitGa(s), wGa));
}

// w + (w >> 7) in 32-bit lanes.
inline __m128i Prime32(__m128i w) { return _mm_add_epi32(w, _mm_srli_epi32(w, 7)); }

// (a * k) >> 8 in 32-bit lanes holding values below 65536 whose product stays below 65536.
inline __m128i Combine32(__m128i a, __m128i k) {
  return _mm_srli_epi32(_mm_mullo_epi16(a, k), 8);
}

// Four coverage bytes as 32-bit lanes.
inline __m128i Coverage32(const uint8_t* cov) {
  const int32_t packed = static_cast<int32_t>(static_cast<uint32_t>(cov[0]) |
                                              static_cast<uint32_t>(cov[1]) << 8 |
                                              static_cast<uint32_t>(cov[2]) << 16 |
                                              static_cast<uint32_t>(cov[3]) << 24);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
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
  const __m128i wv = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(w)), RgbLanes());
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, LerpPixels(Load(d + i), Load(s + i), wv, wv));
  gSimdModelRows.LerpRgb(d + i, s + i, n - i, w);
}

void Sse2LerpRgbKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key, uint32_t w) {
  const __m128i wv = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(w)), RgbLanes());
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i sv = Load(s + i);
    Store(d + i, Select(_mm_cmpeq_epi32(sv, k), dv, LerpPixels(dv, sv, wv, wv)));
  }
  gSimdModelRows.LerpRgbKey(d + i, s + i, n - i, key, w);
}

// Source alpha at full opacity. Runs of eight transparent source pixels are skipped and runs of
// eight opaque ones copied (the weight 256 gives s exactly), which is what sprites mostly hold.
void Sse2SrcAlpha(uint32_t* d, const uint32_t* s, int32_t n, bool keepAlpha) {
  const __m128i alphaBytes = AlphaBytes();
  // An opaque source pixel: its RGB, and d's alpha when keepAlpha is set.
  const __m128i fromD = keepAlpha ? alphaBytes : _mm_setzero_si128();
  auto blend4 = [&](__m128i dv, __m128i sv) {
    const __m128i w = PairWeights(Prime32(_mm_srli_epi32(sv, 24)));
    return LerpPerPixel(dv, sv, w, keepAlpha ? KeepAlphaAtFull(w) : w);
  };
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i s0 = Load(s + i);
    const __m128i s1 = Load(s + i + 4);
    const __m128i a0 = _mm_and_si128(s0, alphaBytes);
    const __m128i a1 = _mm_and_si128(s1, alphaBytes);
    if (AllEqual(_mm_or_si128(a0, a1), _mm_setzero_si128())) continue;
    const __m128i d0 = Load(d + i);
    const __m128i d1 = Load(d + i + 4);
    if (AllEqual(_mm_and_si128(a0, a1), alphaBytes)) {
      Store(d + i, Select(fromD, d0, s0));
      Store(d + i + 4, Select(fromD, d1, s1));
      continue;
    }
    Store(d + i, blend4(d0, s0));
    Store(d + i + 4, blend4(d1, s1));
  }
  gSimdModelRows.SrcAlpha(d + i, s + i, n - i, keepAlpha);
}

void Sse2SrcAlphaK(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m128i kv = _mm_set1_epi32(static_cast<int>(k));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = Load(s + i);
    const __m128i w = PairWeights(Combine32(Prime32(_mm_srli_epi32(sv, 24)), kv));
    Store(d + i, LerpPerPixel(Load(d + i), sv, w, ColourOnly(w)));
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
      const __m128i w = PairWeights(Prime32(Coverage32(cov + i + half)));
      Store(d + i + half, LerpPerPixel(Load(d + i + half), Load(s + i + half), w, w));
    }
  }
  gSimdModelRows.Masked(d + i, s + i, cov + i, n - i);
}

void Sse2MaskedK(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, uint32_t k) {
  const __m128i kv = _mm_set1_epi32(static_cast<int>(k));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i w = PairWeights(Combine32(Prime32(Coverage32(cov + i)), kv));
    Store(d + i, LerpPerPixel(Load(d + i), Load(s + i), w, ColourOnly(w)));
  }
  gSimdModelRows.MaskedK(d + i, s + i, cov + i, n - i, k);
}

void Sse2BlendColor(uint32_t* d, int32_t n, uint32_t colour, uint32_t w) {
  const __m128i wv = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(w)), RgbLanes());
  const __m128i inv = _mm_sub_epi16(Lanes256(), wv);
  // The colour's lanes times its weight, the same for every pixel.
  const __m128i c16 = Lo(_mm_set1_epi32(static_cast<int>(colour)));
  const __m128i cw = _mm_mullo_epi16(c16, wv);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(Lo(dv), inv), cw), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(Hi(dv), inv), cw), 8);
    Store(d + i, _mm_packus_epi16(lo, hi));
  }
  gSimdModelRows.BlendColor(d + i, n - i, colour, w);
}

void Sse2AddColor(uint32_t* d, int32_t n, uint32_t add) {
  const __m128i a = _mm_set1_epi32(static_cast<int>(add));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_adds_epu8(Load(d + i), a));
  gSimdModelRows.AddColor(d + i, n - i, add);
}

void Sse2SubtractColor(uint32_t* d, int32_t n, uint32_t sub) {
  const __m128i a = _mm_set1_epi32(static_cast<int>(sub));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, _mm_subs_epu8(Load(d + i), a));
  gSimdModelRows.SubtractColor(d + i, n - i, sub);
}

void Sse2CrossFade(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t t) {
  const __m128i wv = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(t)), RgbLanes());
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) Store(d + i, LerpPixels(Load(a + i), Load(b + i), wv, wv));
  gSimdModelRows.CrossFade(d + i, a + i, b + i, n - i, t);
}

void Sse2CrossFadeSrcAlpha(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                           uint32_t t) {
  const __m128i tw = PairWeights(_mm_set1_epi32(static_cast<int>(t)));
  const __m128i twGa = ColourOnly(tw);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i dv = Load(d + i);
    const __m128i av = Load(a + i);
    const __m128i bv = Load(b + i);
    const __m128i wa = PairWeights(Prime32(_mm_srli_epi32(av, 24)));
    const __m128i wb = PairWeights(Prime32(_mm_srli_epi32(bv, 24)));
    const __m128i dRb = SplitRb(dv);
    const __m128i dGa = SplitGa(dv);
    const __m128i overARb = LerpSplit(dRb, SplitRb(av), wa);
    const __m128i overAGa = LerpSplit(dGa, SplitGa(av), ColourOnly(wa));
    const __m128i overBRb = LerpSplit(dRb, SplitRb(bv), wb);
    const __m128i overBGa = LerpSplit(dGa, SplitGa(bv), ColourOnly(wb));
    Store(d + i, Join(LerpSplit(overARb, overBRb, tw), LerpSplit(overAGa, overBGa, twGa)));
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
