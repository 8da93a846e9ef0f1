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

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/simd_model.h"

namespace {

constexpr int32_t kSpan = 16;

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
  const __m128i colourOnly = _mm_set1_epi32(0x0000FFFF);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i w[4];
    SpreadCoverage(cov + i, w);
    for (int g = 0; g < 4; ++g) {
      const __m128i wk = _mm_srli_epi16(_mm_mullo_epi16(w[g], kv), 8);
      uint32_t* dp = d + i + 4 * g;
      StorePixels(dp, Lerp(LoadPixels(dp), LoadPixels(s + i + 4 * g), wk,
                           _mm_and_si128(wk, colourOnly)));
    }
  }
  gSimdModelRows.MaskedK(d + i, s + i, cov + i, n - i, k);
}
#endif

}  // namespace

void BlitMaskedSimd(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& view,
                    const TRect& src) {
  const TAlphaMask* mask = view.GetMask();
  const TAlphaChannel* channel = mask ? mask->UsableChannel() : nullptr;
  if (!channel) return;
  const TSimdRows& rows = SimdRows();
  auto masked = rows.Masked;
  auto maskedK = rows.MaskedK;
#if defined(__SSE2__)
  if (ActiveSimdRowSet() == TSimdRowSet::Sse2) {
    masked = Sse2MaskedSpan;
    maskedK = Sse2MaskedSpanK;
  }
#endif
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
