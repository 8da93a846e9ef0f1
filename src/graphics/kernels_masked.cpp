// The masked blit of the SIMD path (opaque destination): coverage from the view's mask, tiled
// from the target's origin and looked up in the mask's table, then the masked rows of the SIMD
// unit.
//
// No per-pixel index gather: a destination row's coverage is built from the channel row (runs of
// contiguous channel bytes between the tile seams) and reused while the next destination row
// samples the same channel row (a one-row rule image serves every row). Each coverage row is cut
// into spans of 16 pixels: spans of coverage 0 are left alone, spans of full coverage take the
// source rows directly, and only the rest goes through the per-pixel masked rows. A span whose
// channel values all lie in the table's longest run of entries 0 (or of 255) is known without
// looking its bytes up. Every pixel's result depends on its own destination, source and
// coverage only, so the spans give exactly what the masked rows give over the whole row.
//
// The pair of a mask wipe (BlitMaskedPairSimd) works the same way over one channel for two
// masks: a span is kept, takes the old or the new picture, goes through one picture's masked
// row, or through both lerps in one pass (the new picture's lerp of the old one's). Where A's
// table is B's complement, as in the wipes, B's coverage and judge give A's too; where B's table
// is a ramp (the mask-image wipe's), that coverage is worked out from the channel values.

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels_masked.h"
#include "graphics/simd_model.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define VN_MASKED_AVX2 1
#define VN_AVX2 __attribute__((target("avx2")))
#endif

namespace {

constexpr int32_t kSpan = 16;

using TMaskedRow = void (*)(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n);
using TMaskedRowK = void (*)(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n,
                             uint32_t k);

enum class SpanKind : uint8_t { Zero, Full, Mixed };

inline SpanKind KindOf(const uint8_t* cov) {
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, cov, 8);
  std::memcpy(&b, cov + 8, 8);
  if ((a | b) == 0) return SpanKind::Zero;
  if ((a & b) == ~uint64_t{0}) return SpanKind::Full;
  return SpanKind::Mixed;
}

// Coverage row of channel row `line` starting at channel column c0 (0 <= c0 < tile width).
// Eight bytes a step through a local word, so that the stores cannot be taken for writes to
// the channel or the table.
void BuildCoverage(uint8_t* out, const uint8_t* line, int32_t tileWidth, int32_t c0,
                   int32_t count, const uint8_t* table) {
  int32_t i = 0;
  int32_t c = c0;
  while (i < count) {
    const int32_t n = std::min(tileWidth - c, count - i);
    const uint8_t* in = line + c;
    uint8_t* o = out + i;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
      uint64_t v = 0;
      std::memcpy(&v, in + k, 8);
      uint64_t cov = 0;
      for (int b = 0; b < 8; ++b) cov |= static_cast<uint64_t>(table[(v >> (8 * b)) & 0xFF]) << (8 * b);
      std::memcpy(o + k, &cov, 8);
    }
    for (; k < n; ++k) o[k] = table[in[k]];
    i += n;
    c = 0;
  }
}

// The channel values that surely give coverage 0, and those that surely give 255: the longest
// run of table entries 0 (and 255). Any run would be right; the longest catches the most spans.
// An empty interval has lo > hi.
struct Interval {
  int32_t lo = 1;
  int32_t hi = 0;
  bool Empty() const { return lo > hi; }
};

Interval LongestRun(const uint8_t* table, uint8_t value) {
  Interval best;
  int32_t start = -1;
  for (int32_t v = 0; v <= 256; ++v) {
    if (v < 256 && table[v] == value) {
      if (start < 0) start = v;
      continue;
    }
    if (start >= 0 && v - 1 - start > best.hi - best.lo) best = Interval{start, v - 1};
    start = -1;
  }
  return best;
}

// Judges a span of 16 channel values without looking its bytes up: Zero when every value lies
// in the run of coverage 0, Full when every value lies in the run of 255, else Mixed (to be
// looked up). The sixteen bytes are tested at once, with no reduction across the lanes.
class SpanJudge {
 public:
  explicit SpanJudge(const uint8_t* table)
      : zero_(LongestRun(table, 0)), full_(LongestRun(table, 255)) {}

  bool Useful() const { return !zero_.Empty() || !full_.Empty(); }

  SpanKind Judge(const uint8_t* p) const {
    if (!zero_.Empty() && Inside(p, zero_)) return SpanKind::Zero;
    if (!full_.Empty() && Inside(p, full_)) return SpanKind::Full;
    return SpanKind::Mixed;
  }

 private:
  static bool Inside(const uint8_t* p, const Interval& in) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_set1_epi8(static_cast<char>(in.lo));
    const __m128i hi = _mm_set1_epi8(static_cast<char>(in.hi));
    const __m128i clamped = _mm_min_epu8(_mm_max_epu8(v, lo), hi);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(clamped, v)) == 0xFFFF;
#else
    for (int i = 0; i < kSpan; ++i) {
      if (p[i] < in.lo || p[i] > in.hi) return false;
    }
    return true;
#endif
  }

  Interval zero_;
  Interval full_;
};

// One span list per coverage row: (start, length, kind), neighbouring spans of one kind merged.
struct Span {
  int32_t start;
  int32_t length;
  SpanKind kind;
};

// Appends a span, merged into the last one when it continues it with the same kind.
void AddSpan(std::vector<Span>& spans, int32_t start, int32_t length, SpanKind kind) {
  if (!spans.empty() && spans.back().kind == kind &&
      spans.back().start + spans.back().length == start) {
    spans.back().length += length;
  } else {
    spans.push_back(Span{start, length, kind});
  }
}

void SplitSpans(const uint8_t* cov, int32_t width, std::vector<Span>& spans) {
  spans.clear();
  int32_t i = 0;
  for (; i + kSpan <= width; i += kSpan) AddSpan(spans, i, kSpan, KindOf(cov + i));
  if (i < width) AddSpan(spans, i, width - i, SpanKind::Mixed);
}

// The coverage row and its spans for channel row `line` from column c0. With a judge and where
// the row is one contiguous run of the channel, spans of 16 whose channel values all give
// coverage 0 (or all 255) are known from the values alone, and only the other spans are looked
// up.
void BuildRow(uint8_t* cov, std::vector<Span>& spans, const uint8_t* line, int32_t tileWidth,
              int32_t c0, int32_t width, const uint8_t* table, const SpanJudge* judge) {
  if (judge == nullptr || c0 + width > tileWidth) {
    BuildCoverage(cov, line, tileWidth, c0, width, table);
    SplitSpans(cov, width, spans);
    return;
  }
  spans.clear();
  const uint8_t* in = line + c0;
  int32_t i = 0;
  for (; i + kSpan <= width; i += kSpan) {
    const SpanKind kind = judge->Judge(in + i);
    if (kind != SpanKind::Mixed) {
      AddSpan(spans, i, kSpan, kind);
    } else {
      BuildCoverage(cov + i, in + i, kSpan, 0, kSpan, table);
      AddSpan(spans, i, kSpan, KindOf(cov + i));
    }
  }
  if (i < width) {
    BuildCoverage(cov + i, in + i, width - i, 0, width - i, table);
    AddSpan(spans, i, width - i, SpanKind::Mixed);
  }
}

#if defined(__SSE2__)
// Masked rows with SSE2 for the spans in between: sixteen coverage bytes a load, spread to four
// pixels' weights per register (w + (w >> 7) in both 16-bit halves of each pixel), and the lerp
// d + ((s - d) * w >> 8) on the B/R and G/A lanes, the same arithmetic as the SSE2 rows, so the
// same values as the model.
inline __m128i Lerp(__m128i d, __m128i s, __m128i wRb, __m128i wGa) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i rb = _mm_sub_epi16(_mm_and_si128(s, low), _mm_and_si128(d, low));
  const __m128i ga = _mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8));
  const __m128i stepRb = _mm_srli_epi16(_mm_mullo_epi16(rb, wRb), 8);
  const __m128i stepGa = _mm_andnot_si128(low, _mm_mullo_epi16(ga, wGa));
  return _mm_add_epi8(d, _mm_or_si128(stepRb, stepGa));
}

// The weights of sixteen coverage bytes, four pixels a register.
inline void SpreadCoverage(const uint8_t* cov, __m128i w[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i prime = _mm_set1_epi16(258);
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov));
  const __m128i lo = _mm_unpacklo_epi8(zero, c);
  const __m128i hi = _mm_unpackhi_epi8(zero, c);
  w[0] = _mm_mulhi_epu16(_mm_unpacklo_epi16(lo, lo), prime);
  w[1] = _mm_mulhi_epu16(_mm_unpackhi_epi16(lo, lo), prime);
  w[2] = _mm_mulhi_epu16(_mm_unpacklo_epi16(hi, hi), prime);
  w[3] = _mm_mulhi_epu16(_mm_unpackhi_epi16(hi, hi), prime);
}

// Four pixels' coverage weights: at full opacity on all four lanes, else under the primed
// opacity kv on the colour lanes.
struct Sse2Weights {
  __m128i rb;
  __m128i ga;
};

inline Sse2Weights Sse2Under(__m128i w, bool full, __m128i kv) {
  if (full) return Sse2Weights{w, w};
  const __m128i wk = _mm_srli_epi16(_mm_mullo_epi16(w, kv), 8);
  return Sse2Weights{wk, _mm_and_si128(wk, _mm_set1_epi32(0x0000FFFF))};
}

inline __m128i LoadPixels(const uint32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StorePixels(uint32_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Coverage on all four lanes.
void Sse2MaskedSpan(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i w[4];
    SpreadCoverage(cov + i, w);
    for (int g = 0; g < 4; ++g) {
      uint32_t* dp = d + i + 4 * g;
      StorePixels(dp, Lerp(LoadPixels(dp), LoadPixels(s + i + 4 * g), w[g], w[g]));
    }
  }
  gSimdModelRows.Masked(d + i, s + i, cov + i, n - i);
}

// Coverage under the primed opacity k, colour lanes only.
void Sse2MaskedSpanK(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, uint32_t k) {
  const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i w[4];
    SpreadCoverage(cov + i, w);
    for (int g = 0; g < 4; ++g) {
      const Sse2Weights wk = Sse2Under(w[g], false, kv);
      uint32_t* dp = d + i + 4 * g;
      StorePixels(dp, Lerp(LoadPixels(dp), LoadPixels(s + i + 4 * g), wk.rb, wk.ga));
    }
  }
  gSimdModelRows.MaskedK(d + i, s + i, cov + i, n - i, k);
}
#endif

// ---------------------------------------------------------------------------------------------
// The pair of masked pictures drawn as one: the old picture a through mask A, then the new
// picture b through mask B, over one channel. Per pixel the result is B's lerp of A's lerp of
// the destination, which the two masked blits give one after the other.

// The opacity of each picture: at 255 the coverage weights all four lanes, else the coverage
// under the primed opacity weights the colour lanes (as Masked and MaskedK).
struct PairLevels {
  bool aFull;
  bool bFull;
  uint32_t wa;  // primed opacities
  uint32_t wb;
  // Both at full opacity over hard-edged complementary tables (entries 0 and 255 only): the
  // rows then try picking whole pixels before the lerps.
  bool pick = false;
};

using TPairRow = void (*)(uint32_t* d, const uint32_t* a, const uint8_t* ca, const uint32_t* b,
                          const uint8_t* cb, int32_t n, const PairLevels& levels);

void ModelMaskedPair(uint32_t* d, const uint32_t* a, const uint8_t* ca, const uint32_t* b,
                     const uint8_t* cb, int32_t n, const PairLevels& levels) {
  if (levels.aFull) {
    gSimdModelRows.Masked(d, a, ca, n);
  } else {
    gSimdModelRows.MaskedK(d, a, ca, n, levels.wa);
  }
  if (levels.bFull) {
    gSimdModelRows.Masked(d, b, cb, n);
  } else {
    gSimdModelRows.MaskedK(d, b, cb, n, levels.wb);
  }
}

// True when eight coverage bytes of B are each 0 or 255 and A's are their complements: at full
// opacity each pixel is then the new picture's or the old one's, whatever the destination.
inline bool PicksWhole(const uint8_t* ca, const uint8_t* cb) {
  uint64_t va = 0;
  uint64_t vb = 0;
  std::memcpy(&va, ca, 8);
  std::memcpy(&vb, cb, 8);
  return va == ~vb && ((vb ^ (vb >> 1)) & 0x7F7F7F7F7F7F7F7Full) == 0;
}

#if defined(__SSE2__)
void Sse2MaskedPair(uint32_t* d, const uint32_t* a, const uint8_t* ca, const uint32_t* b,
                    const uint8_t* cb, int32_t n, const PairLevels& levels) {
  const __m128i ka = _mm_set1_epi16(static_cast<int16_t>(levels.wa));
  const __m128i kb = _mm_set1_epi16(static_cast<int16_t>(levels.wb));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (levels.pick && PicksWhole(ca + i, cb + i) && PicksWhole(ca + i + 8, cb + i + 8)) {
      // Each pixel takes the new picture where B's coverage is 255, else the old one.
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
      const __m128i lo = _mm_unpacklo_epi8(c, c);
      const __m128i hi = _mm_unpackhi_epi8(c, c);
      const __m128i pick[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo),
                               _mm_unpacklo_epi16(hi, hi), _mm_unpackhi_epi16(hi, hi)};
      for (int g = 0; g < 4; ++g) {
        const __m128i pa = LoadPixels(a + i + 4 * g);
        const __m128i pb = LoadPixels(b + i + 4 * g);
        StorePixels(d + i + 4 * g,
                    _mm_or_si128(_mm_and_si128(pick[g], pb), _mm_andnot_si128(pick[g], pa)));
      }
      continue;
    }
    __m128i wa[4];
    __m128i wb[4];
    SpreadCoverage(ca + i, wa);
    SpreadCoverage(cb + i, wb);
    for (int g = 0; g < 4; ++g) {
      const Sse2Weights ua = Sse2Under(wa[g], levels.aFull, ka);
      const Sse2Weights ub = Sse2Under(wb[g], levels.bFull, kb);
      uint32_t* dp = d + i + 4 * g;
      const __m128i t = Lerp(LoadPixels(dp), LoadPixels(a + i + 4 * g), ua.rb, ua.ga);
      StorePixels(dp, Lerp(t, LoadPixels(b + i + 4 * g), ub.rb, ub.ga));
    }
  }
  ModelMaskedPair(d + i, a + i, ca + i, b + i, cb + i, n - i, levels);
}
#endif

#if defined(VN_MASKED_AVX2)
// Eight pixels a register, the same lerp as the SSE2 rows (see there).
VN_AVX2 inline __m256i Avx2Lerp(__m256i d, __m256i s, __m256i wRb, __m256i wGa) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i rb = _mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(d, low));
  const __m256i ga = _mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8));
  const __m256i stepRb = _mm256_srli_epi16(_mm256_mullo_epi16(rb, wRb), 8);
  const __m256i stepGa = _mm256_andnot_si256(low, _mm256_mullo_epi16(ga, wGa));
  return _mm256_add_epi8(d, _mm256_or_si256(stepRb, stepGa));
}

// The weights c + (c >> 7) of eight coverage bytes, in both 16-bit halves of each pixel.
VN_AVX2 inline __m256i Avx2Spread(const uint8_t* cov) {
  __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov)));
  c = _mm256_or_si256(c, _mm256_slli_epi32(c, 16));
  return _mm256_add_epi16(c, _mm256_srli_epi16(c, 7));
}

VN_AVX2 inline void Avx2Under(__m256i w, bool full, __m256i kv, __m256i* rb, __m256i* ga) {
  if (full) {
    *rb = w;
    *ga = w;
    return;
  }
  const __m256i wk = _mm256_srli_epi16(_mm256_mullo_epi16(w, kv), 8);
  *rb = wk;
  *ga = _mm256_and_si256(wk, _mm256_set1_epi32(0x0000FFFF));
}

VN_AVX2 void Avx2MaskedPair(uint32_t* d, const uint32_t* a, const uint8_t* ca,
                            const uint32_t* b, const uint8_t* cb, int32_t n,
                            const PairLevels& levels) {
  const __m256i ka = _mm256_set1_epi16(static_cast<int16_t>(levels.wa));
  const __m256i kb = _mm256_set1_epi16(static_cast<int16_t>(levels.wb));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Eight pixels the new picture covers whole at full opacity take it; where it leaves them
    // alone, eight the old one leaves alone are kept and eight it covers whole take it.
    uint64_t runA = 0;
    uint64_t runB = 0;
    std::memcpy(&runA, ca + i, 8);
    std::memcpy(&runB, cb + i, 8);
    if (runB == ~uint64_t{0} && levels.bFull) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
      continue;
    }
    if (runB == 0) {
      if (runA == 0) continue;
      if (runA == ~uint64_t{0} && levels.aFull) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
        continue;
      }
    }
    if (levels.pick && PicksWhole(ca + i, cb + i)) {
      // Each pixel takes the new picture where B's coverage is 255, else the old one.
      const __m256i pick =
          _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)));
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(d + i),
          _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), pick));
      continue;
    }
    __m256i aRb, aGa, bRb, bGa;
    Avx2Under(Avx2Spread(ca + i), levels.aFull, ka, &aRb, &aGa);
    Avx2Under(Avx2Spread(cb + i), levels.bFull, kb, &bRb, &bGa);
    auto* dp = reinterpret_cast<__m256i*>(d + i);
    const __m256i t = Avx2Lerp(_mm256_loadu_si256(dp),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), aRb,
                               aGa);
    _mm256_storeu_si256(
        dp, Avx2Lerp(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), bRb, bGa));
  }
  Sse2MaskedPair(d + i, a + i, ca + i, b + i, cb + i, n - i, levels);
}
#endif

// What a span of the pair needs: nothing (neither picture shows), the old or the new picture
// alone over it at full coverage, one picture's masked lerp, or both lerps.
enum class PairKind : uint8_t { Keep, Old, New, OnlyA, OnlyB, Both };

// New needs the new picture at full coverage and either full opacity (it hides all of A's
// work) or no coverage of A.
PairKind Classify(SpanKind a, SpanKind b, bool bFull) {
  if (b == SpanKind::Full && bFull) return PairKind::New;
  if (b == SpanKind::Zero) {
    if (a == SpanKind::Zero) return PairKind::Keep;
    return a == SpanKind::Full ? PairKind::Old : PairKind::OnlyA;
  }
  if (a == SpanKind::Zero) return b == SpanKind::Full ? PairKind::New : PairKind::OnlyB;
  return PairKind::Both;
}

struct PairSpan {
  int32_t start;
  int32_t length;
  PairKind kind;
};

// Collects a row's spans, neighbours of one kind merged, and hands each finished span on.
template <class Flush>
class PairSpanSink {
 public:
  explicit PairSpanSink(Flush& flush) : flush_(flush) {}

  void Add(int32_t start, int32_t length, PairKind kind) {
    if (kind == PairKind::OnlyA || kind == PairKind::OnlyB || kind == PairKind::Both) {
      mixed_ += length;
    }
    if (pending_.length > 0 && pending_.kind == kind) {
      pending_.length += length;
      return;
    }
    Finish();
    pending_ = PairSpan{start, length, kind};
  }
  void Finish() {
    if (pending_.length > 0) flush_(pending_);
    pending_.length = 0;
  }
  int64_t Mixed() const { return mixed_; }

 private:
  Flush& flush_;
  PairSpan pending_{0, 0, PairKind::Keep};
  int64_t mixed_ = 0;
};

// A table that is a falling ramp, entry v = clamp(p - step * v, 0, 255), as the wipes build
// them, with p and step small enough for the ramp to be worked out in 16-bit lanes (a product
// step * v below 2^15, p within the signed range, saturating below): coverage is then computed
// from the channel values instead of being looked up, and its complement with it.
class LinearTable {
 public:
  // On only where every entry of the table is that ramp's, p taken from its first entry
  // strictly between 0 and 255 (without one, off: such a table is judged whole anyway).
  LinearTable(const uint8_t* table, int32_t step) : table_(table) {
#if defined(__SSE2__)
    int32_t v0 = 0;
    while (v0 < 256 && (table[v0] == 0 || table[v0] == 255)) ++v0;
    if (v0 == 256 || step < 0 || step > 128) return;
    const int32_t p = table[v0] + step * v0;
    if (p > 32767) return;
    for (int32_t v = 0; v < 256; ++v) {
      if (table[v] != std::clamp(p - step * v, 0, 255)) return;
    }
    on_ = true;
    p_ = static_cast<int16_t>(p);
    step_ = static_cast<int16_t>(step);
#else
    (void)step;
#endif
  }
  bool On() const { return on_; }

  // The coverage of n contiguous channel bytes and its complement.
  void Cover(uint8_t* complement, uint8_t* cov, const uint8_t* in, int32_t n) const {
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_set1_epi16(p_);
    const __m128i step = _mm_set1_epi16(step_);
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      const __m128i lo = _mm_subs_epi16(p, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), step));
      const __m128i hi = _mm_subs_epi16(p, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), step));
      const __m128i c = _mm_packus_epi16(lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + k), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(complement + k), _mm_xor_si128(c, ones));
    }
#endif
    for (; k < n; ++k) {
      cov[k] = table_[in[k]];
      complement[k] = static_cast<uint8_t>(255 - cov[k]);
    }
  }

 private:
  const uint8_t* table_;
  bool on_ = false;
  int16_t p_ = 0;
  int16_t step_ = 0;
};

// What the pair's rows are built from: both tables, their judges (null for no judging),
// whether A's table is B's complement (A = 255 - B entry for entry, as in the wipes), in which
// case A's coverage and kinds follow from B's, and B's table as a ramp where it is one (else
// null).
struct PairTables {
  const uint8_t* a;
  const uint8_t* b;
  const SpanJudge* ja;
  const SpanJudge* jb;
  bool complement;
  const LinearTable* linear = nullptr;
};

bool Complements(const uint8_t* a, const uint8_t* b) {
  for (int v = 0; v < 256; ++v) {
    if (a[v] != 255 - b[v]) return false;
  }
  return true;
}

void ComplementBytes(uint8_t* out, const uint8_t* in, int32_t n) {
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(255 - in[k]);
}

SpanKind Flipped(SpanKind kind) {
  if (kind == SpanKind::Zero) return SpanKind::Full;
  return kind == SpanKind::Full ? SpanKind::Zero : kind;
}

// The coverage rows of both masks for channel row `line` from column c0, and the row's spans,
// in order. With judges and where the row is one contiguous run of the channel, spans of 16
// judged wholly by their channel values are not looked up (their coverage bytes are set where a
// span may need both lerps).
template <class Sink>
void BuildPairRow(uint8_t* ca, uint8_t* cb, const uint8_t* line, int32_t tileWidth, int32_t c0,
                  int32_t width, const PairTables& t, bool bFull, Sink& sink) {
  // Coverage of n channel bytes from `in` at column i, both masks.
  const auto lookUp = [&](const uint8_t* in, int32_t i, int32_t n, int32_t tile, int32_t from) {
    if (t.complement && t.linear != nullptr && from + n <= tile) {
      t.linear->Cover(ca + i, cb + i, in + from, n);
      return;
    }
    BuildCoverage(cb + i, in, tile, from, n, t.b);
    if (t.complement) {
      ComplementBytes(ca + i, cb + i, n);
    } else {
      BuildCoverage(ca + i, in, tile, from, n, t.a);
    }
  };
  int32_t i = 0;
  if (t.ja == nullptr || t.jb == nullptr || c0 + width > tileWidth) {
    lookUp(line, 0, width, tileWidth, c0);
    for (; i + kSpan <= width; i += kSpan) {
      sink.Add(i, kSpan, Classify(KindOf(ca + i), KindOf(cb + i), bFull));
    }
  } else {
    const uint8_t* in = line + c0;
    for (; i + kSpan <= width; i += kSpan) {
      SpanKind kb = t.jb->Judge(in + i);
      if (kb == SpanKind::Full && bFull) {
        sink.Add(i, kSpan, PairKind::New);
        continue;
      }
      SpanKind ka = SpanKind::Mixed;
      if (t.complement) {
        // A judged span is Old, or New under an opacity: neither reads the coverage bytes.
        if (kb == SpanKind::Mixed) {
          lookUp(in + i, i, kSpan, kSpan, 0);
          kb = KindOf(cb + i);
        }
        ka = Flipped(kb);
      } else {
        // A judged span's coverage bytes are set; the others are looked up and classed.
        const auto cover = [&](SpanKind kind, uint8_t* cov, const uint8_t* table) {
          if (kind != SpanKind::Mixed) {
            std::memset(cov + i, kind == SpanKind::Zero ? 0 : 255, kSpan);
            return kind;
          }
          BuildCoverage(cov + i, in + i, kSpan, 0, kSpan, table);
          return KindOf(cov + i);
        };
        ka = cover(t.ja->Judge(in + i), ca, t.a);
        kb = cover(kb, cb, t.b);
      }
      sink.Add(i, kSpan, Classify(ka, kb, bFull));
    }
    if (i < width) lookUp(in + i, i, width - i, width - i, 0);
  }
  if (i < width) sink.Add(i, width - i, PairKind::Both);
  sink.Finish();
}

// Draws the spans of one destination row.
struct PairRowDraw {
  const TSimdRows* rows;
  TMaskedRow masked;
  TMaskedRowK maskedK;
  TPairRow pair;
  PairLevels levels;

  void Span(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* ca,
            const uint8_t* cb, const PairSpan& span) const {
    const int32_t s = span.start;
    const int32_t n = span.length;
    switch (span.kind) {
      case PairKind::Keep:
        break;
      case PairKind::Old:
        Whole(d + s, a + s, n, levels.aFull, levels.wa);
        break;
      case PairKind::New:
        Whole(d + s, b + s, n, levels.bFull, levels.wb);
        break;
      case PairKind::OnlyA:
        Lerp(d + s, a + s, ca + s, n, levels.aFull, levels.wa);
        break;
      case PairKind::OnlyB:
        Lerp(d + s, b + s, cb + s, n, levels.bFull, levels.wb);
        break;
      case PairKind::Both:
        pair(d + s, a + s, ca + s, b + s, cb + s, n, levels);
        break;
    }
  }

 private:
  // Full coverage: the source itself, or under an opacity its colour lanes at that weight.
  void Whole(uint32_t* d, const uint32_t* s, int32_t n, bool full, uint32_t w) const {
    if (full) {
      std::memcpy(d, s, static_cast<size_t>(n) * 4);
    } else {
      rows->LerpRgb(d, s, n, w);
    }
  }
  void Lerp(uint32_t* d, const uint32_t* s, const uint8_t* cov, int32_t n, bool full,
            uint32_t w) const {
    if (full) {
      masked(d, s, cov, n);
    } else {
      maskedK(d, s, cov, n, w);
    }
  }
};

// The masked rows of the active set: the SSE2 set's spans go through the rows above.
void MaskedRowsOfSet(TMaskedRow* masked, TMaskedRowK* maskedK) {
#if defined(__SSE2__)
  if (ActiveSimdRowSet() == TSimdRowSet::Sse2) {
    *masked = Sse2MaskedSpan;
    *maskedK = Sse2MaskedSpanK;
  }
#else
  (void)masked;
  (void)maskedK;
#endif
}

}  // namespace

void BlitMaskedSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src) {
  const TAlphaMask* mask = view.GetMask();
  const TAlphaChannel* channel = mask ? mask->UsableChannel() : nullptr;
  if (!channel) return;
  const TSimdRows& rows = SimdRows();
  TMaskedRow masked = rows.Masked;
  TMaskedRowK maskedK = rows.MaskedK;
  MaskedRowsOfSet(&masked, &maskedK);
  const uint32_t k = view.GetBlend();
  const uint32_t w = SimdWeight(k);
  const int32_t width = src.Width();
  const int32_t height = src.Height();
  if (width <= 0 || height <= 0) return;
  static std::vector<uint8_t> coverage;
  static std::vector<Span> spans;
  if (coverage.size() < static_cast<size_t>(width)) coverage.resize(static_cast<size_t>(width));
  int32_t c0 = x % channel->Width;
  if (c0 < 0) c0 += channel->Width;
  int32_t r = y % channel->Height;
  if (r < 0) r += channel->Height;
  int32_t built = -1;
  const SpanJudge judge(mask->table);
  bool judging = judge.Useful();
  const TArgbImage& source = *view.GetImageConst();
  for (int32_t j = 0; j < height; ++j) {
    if (r != built) {
      const uint8_t* line = channel->data + static_cast<intptr_t>(r) * channel->pitch;
      BuildRow(coverage.data(), spans, line, channel->Width, c0, width, mask->table,
               judging ? &judge : nullptr);
      // Judging spans by their values pays while most of a row is 0 or full; on rows of noise
      // it is work on top of the lookups, so the next row looks its bytes up whole.
      int64_t mixed = 0;
      for (const Span& span : spans) {
        if (span.kind == SpanKind::Mixed) mixed += span.length;
      }
      judging = judge.Useful() && mixed * 2 < width;
      built = r;
    }
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* s = source.PixelAddress(src.left, src.top + j);
    const uint8_t* cov = coverage.data();
    for (const Span& span : spans) {
      const int32_t a = span.start;
      switch (span.kind) {
        case SpanKind::Zero:
          break;  // weight 0 leaves the destination
        case SpanKind::Full:
          // Weight 256 on all four lanes gives the source itself; under an opacity, the colour
          // lanes at weight k.
          if (k == 255) {
            std::memcpy(d + a, s + a, static_cast<size_t>(span.length) * 4);
          } else {
            rows.LerpRgb(d + a, s + a, span.length, w);
          }
          break;
        case SpanKind::Mixed:
          if (k == 255) {
            masked(d + a, s + a, cov + a, span.length);
          } else {
            maskedK(d + a, s + a, cov + a, span.length, w);
          }
          break;
      }
    }
    if (++r == channel->Height) r = 0;
  }
}

bool MaskedPairFits(const TArgbImage& target, const TBlitParams& a, const TRect& srcA,
                    const TBlitParams& b, const TRect& srcB) {
  if (gUseMmx == 0 || target.HasAlphaChannel()) return false;
  for (const TBlitParams* view : {&a, &b}) {
    if ((view->GetFlags() & BlitIndexMask) != BlitMask || view->GetBlend() == 0) return false;
    if (view->GetImageConst() == nullptr || view->GetImageConst() == &target) return false;
    if (view->GetMask() == nullptr || view->GetMask()->UsableChannel() == nullptr) return false;
  }
  return a.GetMask()->UsableChannel() == b.GetMask()->UsableChannel() &&
         srcA.Width() == srcB.Width() && srcA.Height() == srcB.Height() && srcA.Width() > 0 &&
         srcA.Height() > 0;
}

void BlitMaskedPairSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& a,
                        const TRect& srcA, const TBlitParams& b, const TRect& srcB) {
  const TAlphaMask& maskA = *a.GetMask();
  const TAlphaMask& maskB = *b.GetMask();
  const TAlphaChannel& channel = *maskA.UsableChannel();
  PairRowDraw draw{};
  draw.rows = &SimdRows();
  draw.masked = draw.rows->Masked;
  draw.maskedK = draw.rows->MaskedK;
  MaskedRowsOfSet(&draw.masked, &draw.maskedK);
  draw.pair = ModelMaskedPair;
#if defined(__SSE2__)
  if (ActiveSimdRowSet() == TSimdRowSet::Sse2) draw.pair = Sse2MaskedPair;
#endif
#if defined(VN_MASKED_AVX2)
  if (ActiveSimdRowSet() == TSimdRowSet::Avx2) draw.pair = Avx2MaskedPair;
#endif
  draw.levels = PairLevels{a.GetBlend() == 255, b.GetBlend() == 255, SimdWeight(a.GetBlend()),
                           SimdWeight(b.GetBlend())};
  const int32_t width = srcA.Width();
  const int32_t height = srcA.Height();
  static std::vector<uint8_t> coverageA;
  static std::vector<uint8_t> coverageB;
  static std::vector<PairSpan> spans;
  for (std::vector<uint8_t>* cov : {&coverageA, &coverageB}) {
    if (cov->size() < static_cast<size_t>(width)) cov->resize(static_cast<size_t>(width));
  }
  uint8_t* ca = coverageA.data();
  uint8_t* cb = coverageB.data();
  int32_t c0 = x % channel.Width;
  if (c0 < 0) c0 += channel.Width;
  int32_t r = y % channel.Height;
  if (r < 0) r += channel.Height;
  const SpanJudge judgeA(maskA.table);
  const SpanJudge judgeB(maskB.table);
  const bool complement = Complements(maskA.table, maskB.table);
  const LinearTable linear(maskB.table, maskB.step);
  draw.levels.pick = draw.levels.aFull && draw.levels.bFull && complement &&
                     std::all_of(maskB.table, maskB.table + 256,
                                 [](uint8_t entry) { return entry == 0 || entry == 255; });
  // With complements B's judge says everything.
  const bool useful = judgeB.Useful() || (!complement && judgeA.Useful());
  bool judging = useful;
  const TArgbImage& sourceA = *a.GetImageConst();
  const TArgbImage& sourceB = *b.GetImageConst();
  const auto buildRow = [&](auto& sink) {
    const uint8_t* line = channel.data + static_cast<intptr_t>(r) * channel.pitch;
    const PairTables tables{maskA.table,
                            maskB.table,
                            judging ? &judgeA : nullptr,
                            judging ? &judgeB : nullptr,
                            complement,
                            linear.On() ? &linear : nullptr};
    BuildPairRow(ca, cb, line, channel.Width, c0, width, tables, draw.levels.bFull, sink);
    // As the single blit: judging pays while most of a row is judged whole.
    judging = useful && sink.Mixed() * 2 < width;
  };
  if (channel.Height == 1) {
    // One channel row serves every destination row: its spans are kept.
    spans.clear();
    auto keep = [](const PairSpan& span) { spans.push_back(span); };
    PairSpanSink<decltype(keep)> sink(keep);
    buildRow(sink);
    for (int32_t j = 0; j < height; ++j) {
      uint32_t* d = target->PixelAddress(x, y + j);
      const uint32_t* sa = sourceA.PixelAddress(srcA.left, srcA.top + j);
      const uint32_t* sb = sourceB.PixelAddress(srcB.left, srcB.top + j);
      for (const PairSpan& span : spans) draw.Span(d, sa, sb, ca, cb, span);
    }
    return;
  }
  // Each channel row serves one destination row at a time: a span is drawn as soon as it is
  // known.
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* sa = sourceA.PixelAddress(srcA.left, srcA.top + j);
    const uint32_t* sb = sourceB.PixelAddress(srcB.left, srcB.top + j);
    auto drawSpan = [&](const PairSpan& span) { draw.Span(d, sa, sb, ca, cb, span); };
    PairSpanSink<decltype(drawSpan)> sink(drawSpan);
    buildRow(sink);
    if (++r == channel.Height) r = 0;
  }
}

namespace {

// The channel values whose pixels the pair sets without reading the destination, as at most
// two intervals of values; false when they make more.
struct SetValues {
  Interval runs[2];
  int32_t count = 0;
  // The other values, when they make one interval (a wipe's band): empty otherwise.
  Interval open;

  bool Of(const uint8_t* ta, const uint8_t* tb) {
    int32_t start = -1;
    for (int32_t v = 0; v <= 256; ++v) {
      const bool set = v < 256 && (tb[v] == 255 || (tb[v] == 0 && ta[v] == 255));
      if (set) {
        if (start < 0) start = v;
        continue;
      }
      if (start >= 0) {
        if (count == 2) return false;
        runs[count++] = Interval{start, v - 1};
      }
      start = -1;
    }
    // One interval is left open when the runs reach both ends, or one run reaches an end.
    if (count == 2 && runs[0].lo == 0 && runs[1].hi == 255) {
      open = Interval{runs[0].hi + 1, runs[1].lo - 1};
    } else if (count == 1 && runs[0].lo == 0 && runs[0].hi < 255) {
      open = Interval{runs[0].hi + 1, 255};
    } else if (count == 1 && runs[0].lo > 0 && runs[0].hi == 255) {
      open = Interval{0, runs[0].lo - 1};
    }
    return true;
  }
  bool Holds(uint8_t v) const {
    for (int32_t k = 0; k < count; ++k) {
      if (v >= runs[k].lo && v <= runs[k].hi) return true;
    }
    return false;
  }
#if defined(__SSE2__)
  // All sixteen values in the runs.
  bool HoldsAll(const uint8_t* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i in = _mm_setzero_si128();
    for (int32_t k = 0; k < count; ++k) {
      const __m128i lo = _mm_set1_epi8(static_cast<char>(runs[k].lo));
      const __m128i hi = _mm_set1_epi8(static_cast<char>(runs[k].hi));
      in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, lo), hi), v));
    }
    return _mm_movemask_epi8(in) == 0xFFFF;
  }
  // All sixty-four values in the runs.
  bool HoldsAll64(const uint8_t* p) const {
    if (open.Empty()) {
      return HoldsAll(p) && HoldsAll(p + 16) && HoldsAll(p + 32) && HoldsAll(p + 48);
    }
    // None in the open interval, tested four loads at once.
    const __m128i lo = _mm_set1_epi8(static_cast<char>(open.lo));
    const __m128i hi = _mm_set1_epi8(static_cast<char>(open.hi));
    __m128i inside = _mm_setzero_si128();
    for (int32_t k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      inside = _mm_or_si128(inside, _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, lo), hi), v));
    }
    return _mm_movemask_epi8(inside) == 0;
  }
#else
  bool HoldsAll(const uint8_t* p) const {
    for (int32_t i = 0; i < kSpan; ++i) {
      if (!Holds(p[i])) return false;
    }
    return true;
  }
  bool HoldsAll64(const uint8_t* p) const {
    return HoldsAll(p) && HoldsAll(p + 16) && HoldsAll(p + 32) && HoldsAll(p + 48);
  }
#endif
};

// The first and one past the last column of n channel bytes whose value is outside the runs;
// false when there is none.
bool OpenColumns(const uint8_t* p, int32_t n, const SetValues& set, int32_t* first,
                 int32_t* end) {
  int32_t i = 0;
  while (i + 64 <= n && set.HoldsAll64(p + i)) i += 64;
  while (i + kSpan <= n && set.HoldsAll(p + i)) i += kSpan;
  while (i < n && set.Holds(p[i])) ++i;
  if (i == n) return false;
  *first = i;
  int32_t e = n;
  while (e - 64 >= i && set.HoldsAll64(p + e - 64)) e -= 64;
  while (e - kSpan >= i && set.HoldsAll(p + e - kSpan)) e -= kSpan;
  while (set.Holds(p[e - 1])) --e;
  *end = e;
  return true;
}

}  // namespace

TRect MaskedPairHole(int32_t x, int32_t y, const TBlitParams& a, const TRect& srcA,
                     const TBlitParams& b, const TRect&) {
  const int32_t width = srcA.Width();
  const int32_t height = srcA.Height();
  const TRect whole{x, y, x + width, y + height};
  if (a.GetBlend() != 255 || b.GetBlend() != 255) return whole;
  const TAlphaMask& maskA = *a.GetMask();
  const TAlphaMask& maskB = *b.GetMask();
  const TAlphaChannel& channel = *maskA.UsableChannel();
  SetValues set;
  if (!set.Of(maskA.table, maskB.table) || set.count == 0) return whole;
  if (set.runs[0].lo == 0 && set.runs[0].hi == 255) return TRect{};
  int32_t c0 = x % channel.Width;
  if (c0 < 0) c0 += channel.Width;
  int32_t r = y % channel.Height;
  if (r < 0) r += channel.Height;
  // A row that wraps round the channel is looked at value by value: only for a one-row rule.
  const bool wraps = c0 + width > channel.Width;
  if (wraps && channel.Height > 1) return whole;
  const int32_t rows = std::min(height, channel.Height);
  int32_t left = width;
  int32_t right = 0;
  int32_t top = -1;
  int32_t bottom = -1;
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t* line = channel.data + static_cast<intptr_t>(r) * channel.pitch;
    if (++r == channel.Height) r = 0;
    int32_t first = 0;
    int32_t end = 0;
    if (!wraps) {
      if (!OpenColumns(line + c0, width, set, &first, &end)) continue;
    } else {
      first = -1;
      for (int32_t i = 0, c = c0; i < width; ++i) {
        if (!set.Holds(line[c])) {
          if (first < 0) first = i;
          end = i + 1;
        }
        if (++c == channel.Width) c = 0;
      }
      if (first < 0) continue;
    }
    left = std::min(left, first);
    right = std::max(right, end);
    if (top < 0) top = j;
    bottom = j + 1;
  }
  if (top < 0) return TRect{};
  // Rows of a shorter channel come round again.
  if (height > channel.Height) {
    top = 0;
    bottom = height;
  }
  return TRect{x + left, y + top, x + right, y + bottom};
}
