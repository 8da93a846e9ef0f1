#include "scene/column_select.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void SelectColumnsByParity(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                           int32_t right) {
  int32_t c = left;
  if (c < right && (c & 1) != 0) {
    out[c] = odd[c];
    ++c;
  }
#if defined(__SSE2__)
  // From an even column on, lanes 1 and 3 of four pixels are the odd columns.
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  for (; c + 4 <= right; c += 4) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + c));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                     _mm_or_si128(_mm_and_si128(oddLanes, o), _mm_andnot_si128(oddLanes, e)));
  }
#endif
  for (; c < right; ++c) out[c] = (c & 1) != 0 ? odd[c] : even[c];
}
