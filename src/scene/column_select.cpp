#include "scene/column_select.h"

#include "graphics/simd_model.h"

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

// From column c on, where out + c is 32-byte aligned, blocks of eight pixels, four blocks a step
// with the loads first, each block stored aligned; kOdd holds the lanes of the odd columns
// (0xAA from an even column, 0x55 from an odd one).
template <int kOdd>
__attribute__((target("avx2"))) inline __m256i SelectBlock(const uint32_t* even,
                                                           const uint32_t* odd, __m256i bits) {
  const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(even));
  const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(odd));
  return _mm256_or_si256(bits, _mm256_blend_epi32(e, o, kOdd));
}

template <int kOdd>
__attribute__((target("avx2"))) int32_t SelectAvx2Aligned(uint32_t* out, const uint32_t* even,
                                                          const uint32_t* odd, int32_t c,
                                                          int32_t right, __m256i bits) {
  for (; c + 32 <= right; c += 32) {
    const __m256i v0 = SelectBlock<kOdd>(even + c, odd + c, bits);
    const __m256i v1 = SelectBlock<kOdd>(even + c + 8, odd + c + 8, bits);
    const __m256i v2 = SelectBlock<kOdd>(even + c + 16, odd + c + 16, bits);
    const __m256i v3 = SelectBlock<kOdd>(even + c + 24, odd + c + 24, bits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + c), v0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + c + 8), v1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + c + 16), v2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + c + 24), v3);
  }
  for (; c + 8 <= right; c += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + c),
                       SelectBlock<kOdd>(even + c, odd + c, bits));
  }
  return c;
}

// From an even column c on: the pixels before out reaches a 32-byte boundary one at a time,
// then the aligned blocks (a store that splits a cache line costs more than these few pixels),
// then one more pixel where that leaves an odd column. Returns the first column left (even,
// or right).
__attribute__((target("avx2"))) int32_t SelectAvx2(uint32_t* out, const uint32_t* even,
                                                   const uint32_t* odd, int32_t c,
                                                   int32_t right, uint32_t set) {
  const int32_t head =
      static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(out + c) & 31)) & 31) / 4;
  if (right - c < head + 8) return c;
  SelectPlain(out, even, odd, c, c + head, set);
  c += head;
  const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>(set));
  c = (c & 1) == 0 ? SelectAvx2Aligned<0xAA>(out, even, odd, c, right, bits)
                   : SelectAvx2Aligned<0x55>(out, even, odd, c, right, bits);
  if ((c & 1) != 0 && c < right) {
    out[c] = odd[c] | set;
    ++c;
  }
  return c;
}

// The AVX2 rows of the kernels exist when the processor has AVX2.
bool HasAvx2() { return SimdAvx2Rows() != nullptr; }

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
