#include "scene/column_select.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_COLUMN_SELECT_SIMD 1
#endif

namespace {

// The plain form, from column c on.
void SelectPlain(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t c,
                 int32_t right, uint32_t set) {
  for (; c < right; ++c) out[c] = ((c & 1) != 0 ? odd[c] : even[c]) | set;
}

#if defined(VN_COLUMN_SELECT_SIMD)

// From an even column c on, four pixels a register: lanes 1 and 3 are the odd columns. Returns
// the first column left. Sixteen pixels a step with all loads before the stores: one register
// at a time, the frame took either of two times about twice apart from run to run.
int32_t SelectSse2(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t c,
                   int32_t right, uint32_t set) {
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i bits = _mm_set1_epi32(static_cast<int32_t>(set));
  // Sixteen pixels a step, all loads before the stores.
  for (; c + 16 <= right; c += 16) {
    __m128i v[4];
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + c + 4 * k));
      const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + c + 4 * k));
      v[k] = _mm_or_si128(bits, _mm_or_si128(_mm_and_si128(oddLanes, o),
                                             _mm_andnot_si128(oddLanes, e)));
    }
    for (int32_t k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c + 4 * k), v[k]);
    }
  }
  for (; c + 4 <= right; c += 4) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + c));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                     _mm_or_si128(bits, _mm_or_si128(_mm_and_si128(oddLanes, o),
                                                      _mm_andnot_si128(oddLanes, e))));
  }
  return c;
}

// From an even column c on, eight pixels at a time, the odd lanes blended in.
__attribute__((target("avx2"))) int32_t SelectAvx2(uint32_t* out, const uint32_t* even,
                                                   const uint32_t* odd, int32_t c,
                                                   int32_t right, uint32_t set) {
  const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>(set));
  for (; c + 8 <= right; c += 8) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(even + c));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(odd + c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c),
                        _mm256_or_si256(bits, _mm256_blend_epi32(e, o, 0xAA)));
  }
  return c;
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

#endif

}  // namespace

void SelectColumnsByParityAt(int32_t unit, uint32_t* out, const uint32_t* even,
                             const uint32_t* odd, int32_t left, int32_t right, uint32_t set) {
  int32_t c = left;
  if (c < right && (c & 1) != 0) {
    out[c] = odd[c] | set;
    ++c;
  }
#if defined(VN_COLUMN_SELECT_SIMD)
  if (unit >= 2 && HasAvx2()) c = SelectAvx2(out, even, odd, c, right, set);
  if (unit >= 1) c = SelectSse2(out, even, odd, c, right, set);
#else
  (void)unit;
#endif
  SelectPlain(out, even, odd, c, right, set);
}

void SelectColumnsByParity(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                           int32_t right, uint32_t set) {
  SelectColumnsByParityAt(2, out, even, odd, left, right, set);
}
