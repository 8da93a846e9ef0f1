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

// Interleaving: o[2k] = a[k], o[2k + 1] = b[k] (| set) for the first n pixels of o, the vector
// forms for whole steps only; each returns the pixels it wrote.
int32_t InterleaveSse2(uint32_t* o, const uint32_t* a, const uint32_t* b, int32_t n,
                       uint32_t set) {
  const __m128i bits = _mm_set1_epi32(static_cast<int32_t>(set));
  int32_t i = 0;
  // Sixteen pixels a step, all loads before the stores.
  for (; i + 16 <= n; i += 16) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i / 2));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i / 2 + 4));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i / 2));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i / 2 + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_or_si128(bits, _mm_unpacklo_epi32(a0, b0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 4),
                     _mm_or_si128(bits, _mm_unpackhi_epi32(a0, b0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8),
                     _mm_or_si128(bits, _mm_unpacklo_epi32(a1, b1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 12),
                     _mm_or_si128(bits, _mm_unpackhi_epi32(a1, b1)));
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i / 2));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i / 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_or_si128(bits, _mm_unpacklo_epi32(a0, b0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 4),
                     _mm_or_si128(bits, _mm_unpackhi_epi32(a0, b0)));
  }
  return i;
}

// Sixteen pixels from eight of each half row: the unpacks pair them within each 128-bit lane,
// the lane permutes put the four pairs of each block in order.
__attribute__((target("avx2"))) inline void InterleaveBlock(const uint32_t* a, const uint32_t* b,
                                                            __m256i bits, __m256i* lo,
                                                            __m256i* hi) {
  const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  const __m256i l = _mm256_unpacklo_epi32(va, vb);
  const __m256i h = _mm256_unpackhi_epi32(va, vb);
  *lo = _mm256_or_si256(bits, _mm256_permute2x128_si256(l, h, 0x20));
  *hi = _mm256_or_si256(bits, _mm256_permute2x128_si256(l, h, 0x31));
}

// o must be 32-byte aligned: every store is.
__attribute__((target("avx2"))) int32_t InterleaveAvx2(uint32_t* o, const uint32_t* a,
                                                       const uint32_t* b, int32_t n,
                                                       uint32_t set) {
  const __m256i bits = _mm256_set1_epi32(static_cast<int32_t>(set));
  int32_t i = 0;
  // Thirty-two pixels a step, the loads first.
  for (; i + 32 <= n; i += 32) {
    __m256i v0, v1, v2, v3;
    InterleaveBlock(a + i / 2, b + i / 2, bits, &v0, &v1);
    InterleaveBlock(a + i / 2 + 8, b + i / 2 + 8, bits, &v2, &v3);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i), v0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i + 8), v1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i + 16), v2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i + 24), v3);
  }
  for (; i + 16 <= n; i += 16) {
    __m256i v0, v1;
    InterleaveBlock(a + i / 2, b + i / 2, bits, &v0, &v1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i), v0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(o + i + 8), v1);
  }
  return i;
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

namespace {

void InterleavePlain(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t c,
                     int32_t right, uint32_t set) {
  for (; c < right; ++c) out[c] = ((c & 1) != 0 ? odd[c >> 1] : even[c >> 1]) | set;
}

#if defined(VN_COLUMN_SELECT_SIMD)
// From column c on, through one vector form: the half row of c's parity comes first in each pair.
// Returns the first column left.
template <typename F>
int32_t InterleaveFrom(F&& form, uint32_t* out, const uint32_t* even, const uint32_t* odd,
                       int32_t c, int32_t right, uint32_t set) {
  const int32_t j = c >> 1;
  const int32_t done = (c & 1) == 0 ? form(out + c, even + j, odd + j, right - c, set)
                                    : form(out + c, odd + j, even + j + 1, right - c, set);
  return c + done;
}
#endif

}  // namespace

void InterleaveColumnsAt(int32_t unit, uint32_t* out, const uint32_t* even, const uint32_t* odd,
                         int32_t left, int32_t right, uint32_t set) {
  int32_t c = left;
#if defined(VN_COLUMN_SELECT_SIMD)
  if (unit >= 2 && HasAvx2() && right - c >= 32) {
    // The pixels before out reaches a 32-byte boundary one at a time: every store is aligned.
    const int32_t head =
        static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(out + c) & 31)) & 31) / 4;
    InterleavePlain(out, even, odd, c, c + head, set);
    c = InterleaveFrom(InterleaveAvx2, out, even, odd, c + head, right, set);
  }
  if (unit >= 1) c = InterleaveFrom(InterleaveSse2, out, even, odd, c, right, set);
#else
  (void)unit;
#endif
  InterleavePlain(out, even, odd, c, right, set);
}

void InterleaveColumns(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                       int32_t right, uint32_t set) {
  InterleaveColumnsAt(2, out, even, odd, left, right, set);
}
