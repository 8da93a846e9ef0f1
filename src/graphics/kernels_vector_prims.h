// The primitives the vector rows are written in, one set per instruction set: SSE2 with four
// pixels per register (namespace sse2_vec) and AVX2 with eight (avx2_vec). The AVX2 functions are
// compiled for AVX2 by target attribute and must be called only where the processor reports it.
// A row file brings one set in with a using-directive inside its own namespace.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace sse2_vec {

using Vec = __m128i;
constexpr int32_t kLanes = 4;

inline Vec Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
inline void Store(uint32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
inline Vec Set16(int16_t v) { return _mm_set1_epi16(v); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
inline Vec MulLo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
inline Vec MulHiU16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
template <int N> inline Vec Srli16(Vec v) { return _mm_srli_epi16(v, N); }
template <int N> inline Vec Slli16(Vec v) { return _mm_slli_epi16(v, N); }
template <int N> inline Vec Srli32(Vec v) { return _mm_srli_epi32(v, N); }
template <int N> inline Vec Slli32(Vec v) { return _mm_slli_epi32(v, N); }
inline Vec Eq32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
inline Vec CmpGt32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
inline Vec AddsU8(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
inline Vec SubsU8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
inline Vec PackUs16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
inline Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
inline Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
template <int M> inline Vec Shuffle32(Vec v) { return _mm_shuffle_epi32(v, M); }
template <int M> inline Vec ShuffleLo16(Vec v) { return _mm_shufflelo_epi16(v, M); }
template <int M> inline Vec ShuffleHi16(Vec v) { return _mm_shufflehi_epi16(v, M); }
// Every lane of the mask set.
inline bool All(Vec mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
// The alpha of each pixel in both 16-bit halves of its lane.
inline Vec AlphaPairs(Vec v) {
  const Vec a = _mm_srli_epi32(v, 24);
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
// Where the mask (whole 32-bit lanes) is set take a, else b.
inline Vec Select(Vec mask, Vec a, Vec b) { return Or(And(mask, a), AndNot(mask, b)); }

}  // namespace sse2_vec
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VN_HAVE_AVX2_ROWS 1
#define VN_AVX2_FN __attribute__((target("avx2")))

// The 256-bit unpacks, packs and shuffles work within each 128-bit half.
namespace avx2_vec {

using Vec = __m256i;
constexpr int32_t kLanes = 8;

VN_AVX2_FN inline Vec Load(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}
VN_AVX2_FN inline void Store(uint32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
VN_AVX2_FN inline Vec Zero() { return _mm256_setzero_si256(); }
VN_AVX2_FN inline Vec Set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
VN_AVX2_FN inline Vec Set16(int16_t v) { return _mm256_set1_epi16(v); }
VN_AVX2_FN inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
VN_AVX2_FN inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
VN_AVX2_FN inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
VN_AVX2_FN inline Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
VN_AVX2_FN inline Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
VN_AVX2_FN inline Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
VN_AVX2_FN inline Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
VN_AVX2_FN inline Vec MulLo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
VN_AVX2_FN inline Vec MulHiU16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
template <int N> VN_AVX2_FN inline Vec Srli16(Vec v) { return _mm256_srli_epi16(v, N); }
template <int N> VN_AVX2_FN inline Vec Slli16(Vec v) { return _mm256_slli_epi16(v, N); }
template <int N> VN_AVX2_FN inline Vec Srli32(Vec v) { return _mm256_srli_epi32(v, N); }
template <int N> VN_AVX2_FN inline Vec Slli32(Vec v) { return _mm256_slli_epi32(v, N); }
VN_AVX2_FN inline Vec Eq32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
VN_AVX2_FN inline Vec CmpGt32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
VN_AVX2_FN inline Vec AddsU8(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
VN_AVX2_FN inline Vec SubsU8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
VN_AVX2_FN inline Vec PackUs16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
VN_AVX2_FN inline Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
VN_AVX2_FN inline Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
template <int M> VN_AVX2_FN inline Vec Shuffle32(Vec v) { return _mm256_shuffle_epi32(v, M); }
template <int M> VN_AVX2_FN inline Vec ShuffleLo16(Vec v) { return _mm256_shufflelo_epi16(v, M); }
template <int M> VN_AVX2_FN inline Vec ShuffleHi16(Vec v) { return _mm256_shufflehi_epi16(v, M); }
VN_AVX2_FN inline bool All(Vec mask) { return _mm256_movemask_epi8(mask) == -1; }
VN_AVX2_FN inline Vec AlphaPairs(Vec v) {
  const __m128i half = _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(half));
}
VN_AVX2_FN inline Vec Select(Vec mask, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, mask); }

}  // namespace avx2_vec
#endif
