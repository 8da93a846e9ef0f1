// The rows of the SIMD path with AVX2: eight pixels per register, the same results as the scalar
// model. Only the functions here are compiled for AVX2 (by target attribute), so the rest of the
// program runs on any x86-64; the rows are offered only when the processor reports AVX2. Each
// row hands its last 0-7 pixels (and some rows the pixels before the destination's first 32-byte
// boundary) to the SSE2 rows, or to the model where there are none.
//
// The lerp of a lane is written as d + ((s - d) * w >> 8) with an arithmetic shift, which equals
// (d * (256 - w) + s * w) >> 8 exactly because 256 d is a multiple of 256. The eight pixels are
// split into two registers of 16-bit lanes: "rb" holds bytes 0 and 2 of each pixel (B, R), "ga"
// bytes 1 and 3 (G, A). For each lane the 16-bit product p = (s - d) * w wraps, but its bits
// 8-15 are still floor(p / 256) mod 256, and d + floor(p / 256) lies in 0..255, so adding those
// bits to d's byte with a wrapping byte add gives the exact lerp. The rb products are shifted
// down to bytes 0 and 2, the high bytes of the ga products already lie at bytes 1 and 3, and one
// byte add applies all four.

#include "graphics/simd_model.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#define VN_AVX2 __attribute__((target("avx2")))

namespace {

VN_AVX2 inline __m256i Load(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VN_AVX2 inline void Store(uint32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VN_AVX2 inline __m256i Set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
VN_AVX2 inline __m256i AlphaBytes() { return Set32(0xFF000000u); }

// The weights of a lerp, each 0..256: rb for the B and R lanes, ga for the G and A lanes.
struct Weights {
  __m256i rb;
  __m256i ga;
};

// Eight pixels lerped from d toward s, per lane as the model's lerp256.
VN_AVX2 inline __m256i Lerp(__m256i d, __m256i s, Weights w) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i rb = _mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(d, low));
  const __m256i ga = _mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8));
  const __m256i stepRb = _mm256_srli_epi16(_mm256_mullo_epi16(rb, w.rb), 8);
  const __m256i stepGa = _mm256_mullo_epi16(ga, w.ga);
  // Bytes 0 and 2 from the rb steps, bytes 1 and 3 from the ga products.
  const __m256i gaBytes = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  return _mm256_add_epi8(d, _mm256_blendv_epi8(stepRb, stepGa, gaBytes));
}

// One primed weight per pixel, in both 16-bit halves of its 32-bit lane: a value v placed in the
// high byte of a 16-bit lane becomes (v * 256 * 258) >> 16 = v + (v >> 7).
VN_AVX2 inline __m256i PrimeHighBytes(__m256i v) {
  return _mm256_mulhi_epu16(v, _mm256_set1_epi16(258));
}

// The primed alpha of each pixel.
VN_AVX2 inline __m256i AlphaWeights(__m256i s) {
  const __m256i alphaHigh = _mm256_setr_epi8(
      -128, 3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15,  //
      -128, 3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15);
  return PrimeHighBytes(_mm256_shuffle_epi8(s, alphaHigh));
}

// The primed coverage of eight bytes, one per pixel.
VN_AVX2 inline __m256i CoverageWeights(const uint8_t* cov) {
  const __m256i spread = _mm256_setr_epi8(
      -128, 0, -128, 0, -128, 1, -128, 1, -128, 2, -128, 2, -128, 3, -128, 3,  //
      -128, 4, -128, 4, -128, 5, -128, 5, -128, 6, -128, 6, -128, 7, -128, 7);
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov));
  return PrimeHighBytes(_mm256_shuffle_epi8(_mm256_broadcastq_epi64(bytes), spread));
}

// (a * k) >> 8 per 16-bit lane, the product below 65536.
VN_AVX2 inline __m256i Combine(__m256i a, __m256i k) {
  return _mm256_srli_epi16(_mm256_mullo_epi16(a, k), 8);
}

// The alpha lane's weight: the pixel's own (all four lanes), 0 (colour lanes only), or 0 where
// the weight is 256 (a full weight keeps d's alpha; 256 has none of the bits 0x00FF).
VN_AVX2 inline Weights AllLanes(__m256i w) { return {w, w}; }
VN_AVX2 inline Weights ColourOnly(__m256i w) {
  return {w, _mm256_and_si256(w, Set32(0x0000FFFFu))};
}
VN_AVX2 inline Weights KeepAlphaAtFull(__m256i w) {
  return {w, _mm256_and_si256(w, Set32(0x00FFFFFFu))};
}

// One weight for the colour lanes of every pixel.
VN_AVX2 inline Weights ConstantColourOnly(uint32_t w) {
  return {_mm256_set1_epi16(static_cast<int16_t>(w)), Set32(w)};
}

// Every bit of mask set in v.
VN_AVX2 inline bool AllSet(__m256i v, __m256i mask) { return _mm256_testc_si256(v, mask) != 0; }

// Where mask's bytes have their top bit set take b, else a.
VN_AVX2 inline __m256i Select(__m256i a, __m256i b, __m256i mask) {
  return _mm256_blendv_epi8(a, b, mask);
}

// The rows for the pixels before and after the eight-pixel steps.
const TSimdRows& EdgeRows() { return gSimdSse2Rows ? *gSimdSse2Rows : gSimdModelRows; }

// The pixels before d reaches a 32-byte boundary (at most n). The rows bound by memory traffic
// do them first, so that no eight-pixel store splits a cache line; in the rows bound by their
// arithmetic the extra calls would cost more than the split stores.
inline int32_t Head(const uint32_t* d, int32_t n) {
  const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(d) & 31) / 4;
  return std::min(n, (8 - misalignment) & 7);
}

VN_AVX2 void Avx2CopyOpaque(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m256i alpha = AlphaBytes();
  int32_t i = Head(d, n);
  EdgeRows().CopyOpaque(d, s, i);
  // Thirty-two pixels a step: all loads first, then all stores.
  for (; i + 32 <= n; i += 32) {
    const __m256i p0 = Load(s + i);
    const __m256i p1 = Load(s + i + 8);
    const __m256i p2 = Load(s + i + 16);
    const __m256i p3 = Load(s + i + 24);
    Store(d + i, _mm256_or_si256(p0, alpha));
    Store(d + i + 8, _mm256_or_si256(p1, alpha));
    Store(d + i + 16, _mm256_or_si256(p2, alpha));
    Store(d + i + 24, _mm256_or_si256(p3, alpha));
  }
  for (; i + 8 <= n; i += 8) Store(d + i, _mm256_or_si256(Load(s + i), alpha));
  EdgeRows().CopyOpaque(d + i, s + i, n - i);
}

VN_AVX2 void Avx2CopyKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key) {
  const __m256i k = Set32(key);
  int32_t i = Head(d, n);
  EdgeRows().CopyKey(d, s, i, key);
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = Load(s + i);
    Store(d + i, Select(sv, Load(d + i), _mm256_cmpeq_epi32(sv, k)));
  }
  EdgeRows().CopyKey(d + i, s + i, n - i, key);
}

VN_AVX2 void Avx2LerpRgb(uint32_t* d, const uint32_t* s, int32_t n, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  int32_t i = Head(d, n);
  EdgeRows().LerpRgb(d, s, i, w);
  for (; i + 8 <= n; i += 8) Store(d + i, Lerp(Load(d + i), Load(s + i), wv));
  EdgeRows().LerpRgb(d + i, s + i, n - i, w);
}

VN_AVX2 void Avx2LerpRgbKey(uint32_t* d, const uint32_t* s, int32_t n, uint32_t key, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  const __m256i k = Set32(key);
  int32_t i = Head(d, n);
  EdgeRows().LerpRgbKey(d, s, i, key, w);
  for (; i + 8 <= n; i += 8) {
    const __m256i dv = Load(d + i);
    const __m256i sv = Load(s + i);
    Store(d + i, Select(Lerp(dv, sv, wv), dv, _mm256_cmpeq_epi32(sv, k)));
  }
  EdgeRows().LerpRgbKey(d + i, s + i, n - i, key, w);
}

// Source alpha at full opacity: each source pixel's primed alpha on all four lanes, except that
// with keepAlpha a source of alpha 255 keeps d's alpha.
template <bool keepAlpha>
VN_AVX2 inline __m256i SrcAlphaPixels(__m256i d, __m256i s) {
  const __m256i w = AlphaWeights(s);
  return Lerp(d, s, keepAlpha ? KeepAlphaAtFull(w) : AllLanes(w));
}

// Runs of sixteen transparent source pixels are skipped and runs of sixteen opaque ones copied
// (the weight 256 gives s exactly), which is what sprites mostly hold; d is read only where it
// is needed.
template <bool keepAlpha>
VN_AVX2 void SrcAlphaRow(uint32_t* d, const uint32_t* s, int32_t n) {
  const __m256i alphaBytes = AlphaBytes();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i s0 = Load(s + i);
    const __m256i s1 = Load(s + i + 8);
    if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alphaBytes)) continue;
    if (AllSet(_mm256_and_si256(s0, s1), alphaBytes)) {
      Store(d + i, keepAlpha ? Select(s0, Load(d + i), alphaBytes) : s0);
      Store(d + i + 8, keepAlpha ? Select(s1, Load(d + i + 8), alphaBytes) : s1);
      continue;
    }
    Store(d + i, SrcAlphaPixels<keepAlpha>(Load(d + i), s0));
    Store(d + i + 8, SrcAlphaPixels<keepAlpha>(Load(d + i + 8), s1));
  }
  if (i + 8 <= n) {
    Store(d + i, SrcAlphaPixels<keepAlpha>(Load(d + i), Load(s + i)));
    i += 8;
  }
  EdgeRows().SrcAlpha(d + i, s + i, n - i, keepAlpha);
}

VN_AVX2 void Avx2SrcAlpha(uint32_t* d, const uint32_t* s, int32_t n, bool keepAlpha) {
  keepAlpha ? SrcAlphaRow<true>(d, s, n) : SrcAlphaRow<false>(d, s, n);
}

VN_AVX2 void Avx2SrcAlphaK(uint32_t* d, const uint32_t* s, int32_t n, uint32_t k) {
  const __m256i kv = _mm256_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = Load(s + i);
    Store(d + i, Lerp(Load(d + i), sv, ColourOnly(Combine(AlphaWeights(sv), kv))));
  }
  EdgeRows().SrcAlphaK(d + i, s + i, n - i, k);
}

// Coverage at full opacity: runs of eight coverage bytes 0 are skipped, runs of 255 copy s.
VN_AVX2 void Avx2Masked(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t run = 0;
    std::memcpy(&run, cov + i, 8);
    if (run == 0) continue;
    if (run == ~uint64_t{0}) {
      Store(d + i, Load(s + i));
      continue;
    }
    Store(d + i, Lerp(Load(d + i), Load(s + i), AllLanes(CoverageWeights(cov + i))));
  }
  EdgeRows().Masked(d + i, s + i, cov + i, n - i);
}

VN_AVX2 void Avx2MaskedK(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n,
                         uint32_t k) {
  const __m256i kv = _mm256_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const Weights w = ColourOnly(Combine(CoverageWeights(cov + i), kv));
    Store(d + i, Lerp(Load(d + i), Load(s + i), w));
  }
  EdgeRows().MaskedK(d + i, s + i, cov + i, n - i, k);
}

VN_AVX2 void Avx2BlendColor(uint32_t* d, int32_t n, uint32_t colour, uint32_t w) {
  const Weights wv = ConstantColourOnly(w);
  const __m256i c = Set32(colour);
  int32_t i = Head(d, n);
  EdgeRows().BlendColor(d, i, colour, w);
  for (; i + 8 <= n; i += 8) Store(d + i, Lerp(Load(d + i), c, wv));
  EdgeRows().BlendColor(d + i, n - i, colour, w);
}

VN_AVX2 void Avx2AddColor(uint32_t* d, int32_t n, uint32_t add) {
  const __m256i a = Set32(add);
  int32_t i = Head(d, n);
  EdgeRows().AddColor(d, i, add);
  for (; i + 8 <= n; i += 8) Store(d + i, _mm256_adds_epu8(Load(d + i), a));
  EdgeRows().AddColor(d + i, n - i, add);
}

VN_AVX2 void Avx2SubtractColor(uint32_t* d, int32_t n, uint32_t sub) {
  const __m256i a = Set32(sub);
  int32_t i = Head(d, n);
  EdgeRows().SubtractColor(d, i, sub);
  for (; i + 8 <= n; i += 8) Store(d + i, _mm256_subs_epu8(Load(d + i), a));
  EdgeRows().SubtractColor(d + i, n - i, sub);
}

VN_AVX2 void Avx2CrossFade(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n,
                           uint32_t t) {
  const Weights tv = ConstantColourOnly(t);
  int32_t i = Head(d, n);
  EdgeRows().CrossFade(d, a, b, i, t);
  for (; i + 8 <= n; i += 8) Store(d + i, Lerp(Load(a + i), Load(b + i), tv));
  EdgeRows().CrossFade(d + i, a + i, b + i, n - i, t);
}

VN_AVX2 void Avx2CrossFadeSrcAlpha(uint32_t* d, const uint32_t* a, const uint32_t* b,
                                   int32_t n, uint32_t t) {
  const Weights tv = ConstantColourOnly(t);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i dv = Load(d + i);
    const __m256i av = Load(a + i);
    const __m256i bv = Load(b + i);
    const __m256i overA = Lerp(dv, av, ColourOnly(AlphaWeights(av)));
    const __m256i overB = Lerp(dv, bv, ColourOnly(AlphaWeights(bv)));
    Store(d + i, Lerp(overA, overB, tv));
  }
  EdgeRows().CrossFadeSrcAlpha(d + i, a + i, b + i, n - i, t);
}

const TSimdRows kAvx2Rows = {
    Avx2CopyOpaque, Avx2CopyKey,    Avx2LerpRgb,    Avx2LerpRgbKey,   Avx2SrcAlpha,
    Avx2SrcAlphaK,  Avx2Masked,     Avx2MaskedK,    Avx2BlendColor,   Avx2AddColor,
    Avx2SubtractColor, Avx2CrossFade, Avx2CrossFadeSrcAlpha,
};

// The processor has AVX2 and the system saves its registers.
bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

const TSimdRows* SimdAvx2Rows() {
  static const TSimdRows* const rows = ProcessorHasAvx2() ? &kAvx2Rows : nullptr;
  return rows;
}

#else

const TSimdRows* SimdAvx2Rows() { return nullptr; }

#endif
