// The cross-fade of two image views and the area-averaging resampler.

#include <algorithm>
#include <memory>
#include <new>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_vector_ops.h"
#include "graphics/simd_model.h"

namespace {

inline uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// What one side of a cross-fade contributes.
struct FadeSide {
  const TArgbImage* image;
  bool sourceAlpha;
  bool keyed;
  uint32_t key;

  explicit FadeSide(const TBlitParams& view)
      : image(view.GetImageConst()),
        sourceAlpha(view.HasSourceAlpha()),
        keyed(view.IsColorKeyOn()),
        key(view.GetColorKey()) {}

  // Coverage: 0 for a keyed pixel, else its alpha under source alpha, else 255.
  uint32_t Coverage(uint32_t p) const {
    if (keyed && p == key) return 0;
    return sourceAlpha ? AlphaOf(p) : 255;
  }
};

// The general per-pixel rule with at least one side under source alpha.
TArgbColor FadeWithAlpha(TArgbColor d, TArgbColor a, TArgbColor b, const FadeSide& sa,
                         const FadeSide& sb, uint32_t g, uint32_t t, bool destinationAlpha) {
  const uint32_t aA = sa.Coverage(a);
  const uint32_t aB = sb.Coverage(b);
  if (aA == 0 && aB == 0) return d;
  TArgbColor colour;
  uint32_t K;
  if (aA == 0) {
    colour = b;
    K = aB * g * t / 65025;
  } else if (aB == 0) {
    colour = a;
    K = aA * g * (255 - t) / 65025;
  } else if (aA == 255 && aB == 255) {
    colour = t == 0 ? a : t == 255 ? b : LerpOpaque(a, b, t);
    K = g;
  } else {
    // aA, aB > 0, so L + R > 0 for every t.
    const uint32_t L = (255 - t) * aA;
    const uint32_t R = t * aB;
    const uint32_t M = L + R;
    const uint32_t N = L < R ? 255 - 255 * L / M : 255 * R / M;
    colour = N == 0 ? a : N == 255 ? b : LerpOpaque(a, b, N);
    K = g * M / 65025;
  }
  if (K == 0) return d;
  if (K == 255) return colour;
  return destinationAlpha ? PixelOverConst(d, colour, K) : LerpOpaque(d, colour, K);
}

// Two sources under source alpha onto an opaque destination at full opacity: each source over d
// by its own alpha, the two results mixed by t.
TArgbColor FadeCompositeOpaque(TArgbColor d, TArgbColor a, TArgbColor b, uint32_t t) {
  const uint32_t aA = AlphaOf(a);
  const uint32_t aB = AlphaOf(b);
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dc = Ch(d, shift);
    const uint32_t overA = Ch(a, shift) * aA + dc * (255 - aA);
    const uint32_t overB = Ch(b, shift) * aB + dc * (255 - aB);
    out |= ((overA * (255 - t) + overB * t) / 65025) << shift;
  }
  return out;
}

// The general rule with neither side under source alpha, over whole rows through the operator
// rows: a keyed pixel of a side shows the destination's; onto opaque destinations the colour is
// PixelBlend(a, b, t), drawn as PixelBlend(d, colour, g) below opacity 255; onto alpha
// destinations PixelOverAlpha(a | alpha 255, b | alpha 255, t) and PixelOverAlpha(d, colour, g).
// In chunks: each side's row into a buffer, the two mixed by t, the mix drawn onto d.
void FadeOpaqueRows(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& ia, int32_t ax,
                    int32_t ay, const TArgbImage& ib, int32_t bx, int32_t by, int32_t width,
                    int32_t height, const FadeSide& sa, const FadeSide& sb, uint32_t g,
                    uint32_t t, bool destinationAlpha) {
  constexpr int32_t kChunk = 256;
  uint32_t bufA[kChunk];
  uint32_t bufB[kChunk];
  const TExactOp op = destinationAlpha ? TExactOp::OverAlpha : TExactOp::Blend;
  const TExactOpRow mix = ExactOpRow(op, TExactDraw{t});
  const TExactOpRow draw = ExactOpRow(op, TExactDraw{g});
  const uint32_t solid = destinationAlpha ? 0xFF000000u : 0;
  const auto side = [solid](uint32_t* out, const uint32_t* d, const uint32_t* s, int32_t n,
                            const FadeSide& f) {
    for (int32_t i = 0; i < n; ++i) out[i] = (f.keyed && s[i] == f.key ? d[i] : s[i]) | solid;
  };
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* a = ia.PixelAddress(ax, ay + j);
    const uint32_t* b = ib.PixelAddress(bx, by + j);
    for (int32_t i = 0; i < width; i += kChunk) {
      const int32_t n = std::min(kChunk, width - i);
      side(bufA, d + i, a + i, n, sa);
      // An unkeyed side onto an opaque destination is its own row.
      const uint32_t* mixB = b + i;
      if (sb.keyed || solid != 0) {
        side(bufB, d + i, b + i, n, sb);
        mixB = bufB;
      }
      mix(bufA, mixB, n, TExactDraw{t});
      if (g == 255) {
        std::copy_n(bufA, n, d + i);
      } else {
        draw(d + i, bufA, n, TExactDraw{g});
      }
    }
  }
}

// What a span of a cross-fade with source-alpha sides holds: no coverage on either side, full
// coverage on both sides, or anything else (a short span counts as mixed).
enum class FadeSpan { Empty, Solid, Mixed };

constexpr int32_t kFadeSpan = 8;

// FadeSide::Coverage with the key test known at compile time (the span test loses its branches).
template <bool keyed>
inline uint32_t SideCoverage(const FadeSide& side, uint32_t p) {
  if (keyed && p == side.key) return 0;
  return side.sourceAlpha ? AlphaOf(p) : 255;
}

template <bool keyedA, bool keyedB>
FadeSpan FadeSpanKind(const uint32_t* a, const uint32_t* b, int32_t left, const FadeSide& sa,
                      const FadeSide& sb) {
  if (left < kFadeSpan) return FadeSpan::Mixed;
  if constexpr (!keyedA && !keyedB) {
    // Each coverage is the alpha byte, or 255 for a side without source alpha.
    const uint32_t fillA = sa.sourceAlpha ? 0 : 0xFF000000u;
    const uint32_t fillB = sb.sourceAlpha ? 0 : 0xFF000000u;
    uint32_t any = 0;
    uint32_t all = ~0u;
    for (int32_t i = 0; i < kFadeSpan; ++i) {
      const uint32_t pA = a[i] | fillA;
      const uint32_t pB = b[i] | fillB;
      any |= pA | pB;
      all &= pA & pB;
    }
    return (any >> 24) == 0 ? FadeSpan::Empty : (all >> 24) == 255 ? FadeSpan::Solid
                                                                     : FadeSpan::Mixed;
  }
  uint32_t any = 0;
  uint32_t all = 255;
  for (int32_t i = 0; i < kFadeSpan; ++i) {
    const uint32_t cA = SideCoverage<keyedA>(sa, a[i]);
    const uint32_t cB = SideCoverage<keyedB>(sb, b[i]);
    any |= cA | cB;
    all &= cA & cB;
  }
  return any == 0 ? FadeSpan::Empty : all == 255 ? FadeSpan::Solid : FadeSpan::Mixed;
}

// FadeWithAlpha over whole rows: spans without coverage leave d; runs of spans covered fully on
// both sides take FadeWithAlpha's rule for them through the operator rows (PixelLerp(a, b, t),
// then drawn by g: copied at 255, else PixelLerp or, onto alpha destinations, PixelOverConst);
// the other spans go pixel by pixel.
template <bool keyedA, bool keyedB>
void FadeAlphaRows(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& ia, int32_t ax,
                   int32_t ay, const TArgbImage& ib, int32_t bx, int32_t by, int32_t width,
                   int32_t height, const FadeSide& sa, const FadeSide& sb, uint32_t g,
                   uint32_t t, bool destinationAlpha) {
  constexpr int32_t kChunk = 256;
  uint32_t colour[kChunk];
  const TExactDraw mixDraw{t};
  const TExactDraw drawDraw{g};
  const TExactOpRow mix = ExactOpRow(TExactOp::Lerp, mixDraw);
  const TExactOpRow draw =
      ExactOpRow(destinationAlpha ? TExactOp::OverConst : TExactOp::Lerp, drawDraw);
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* a = ia.PixelAddress(ax, ay + j);
    const uint32_t* b = ib.PixelAddress(bx, by + j);
    int32_t i = 0;
    while (i < width) {
      const FadeSpan kind = FadeSpanKind<keyedA, keyedB>(a + i, b + i, width - i, sa, sb);
      const int32_t end = std::min(width, i + kFadeSpan);
      if (kind == FadeSpan::Empty) {
        i = end;
        continue;
      }
      if (kind == FadeSpan::Mixed) {
        for (; i < end; ++i) d[i] = FadeWithAlpha(d[i], a[i], b[i], sa, sb, g, t, destinationAlpha);
        continue;
      }
      const int32_t start = i;
      i = end;
      while (i - start < kChunk &&
             FadeSpanKind<keyedA, keyedB>(a + i, b + i, width - i, sa, sb) == FadeSpan::Solid) {
        i += kFadeSpan;
      }
      const int32_t n = i - start;
      if (g == 255) {
        // The mix is the result: drawn in place.
        std::copy_n(a + start, n, d + start);
        mix(d + start, b + start, n, mixDraw);
      } else {
        std::copy_n(a + start, n, colour);
        mix(colour, b + start, n, mixDraw);
        draw(d + start, colour, n, drawDraw);
      }
    }
  }
}

template <class F>
void WalkFade(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& ia, int32_t ax,
              int32_t ay, const TArgbImage& ib, int32_t bx, int32_t by, int32_t width,
              int32_t height, F&& f) {
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* d = target->PixelAddress(x, y + j);
    const uint32_t* a = ia.PixelAddress(ax, ay + j);
    const uint32_t* b = ib.PixelAddress(bx, by + j);
    for (int32_t i = 0; i < width; ++i) d[i] = f(d[i], a[i], b[i]);
  }
}

}  // namespace

void CrossFadeBlit(TArgbImage* target, int32_t x, int32_t y, const TBlitParams& a, int32_t ax,
                   int32_t ay, const TBlitParams& b, int32_t bx, int32_t by, int32_t width,
                   int32_t height, uint32_t opacity, uint32_t level) {
  const uint32_t g = std::min<uint32_t>(opacity, 255);
  const uint32_t t = std::min<uint32_t>(level, 255);
  if (g == 0 || width <= 0 || height <= 0) return;
  if (!a.GetImageConst() || !b.GetImageConst()) return;
  const FadeSide sa(a);
  const FadeSide sb(b);
  const TArgbImage& ia = *sa.image;
  const TArgbImage& ib = *sb.image;
  const bool destinationAlpha = target->HasAlphaChannel();
  const bool anyAlpha = sa.sourceAlpha || sb.sourceAlpha;

  if (g == 255) {
    // The flag combinations with row kernels of their own.
    const bool noKeys = !sa.keyed && !sb.keyed;
    if (!anyAlpha && noKeys) {
      if (gUseMmx) {
        return CrossFadeRowsSimd(target, x, y, ia, ax, ay, ib, bx, by, width, height, t, false);
      }
      WalkFade(target, x, y, ia, ax, ay, ib, bx, by, width, height,
               [t](uint32_t, uint32_t pa, uint32_t pb) { return LerpOpaque(pa, pb, t); });
      return;
    }
    if (sa.sourceAlpha && sb.sourceAlpha && noKeys && !destinationAlpha) {
      if (gUseMmx) {
        return CrossFadeRowsSimd(target, x, y, ia, ax, ay, ib, bx, by, width, height, t, true);
      }
      WalkFade(target, x, y, ia, ax, ay, ib, bx, by, width, height,
               [t](uint32_t d, uint32_t pa, uint32_t pb) {
                 return FadeCompositeOpaque(d, pa, pb, t);
               });
      return;
    }
  }
  if (anyAlpha && !PerPixelWalkOn() && &ia != target && &ib != target) {
    const auto rows = sa.keyed ? (sb.keyed ? FadeAlphaRows<true, true> : FadeAlphaRows<true, false>)
                               : (sb.keyed ? FadeAlphaRows<false, true> : FadeAlphaRows<false, false>);
    rows(target, x, y, ia, ax, ay, ib, bx, by, width, height, sa, sb, g, t, destinationAlpha);
    return;
  }
  if (anyAlpha) {
    WalkFade(target, x, y, ia, ax, ay, ib, bx, by, width, height,
             [&](uint32_t d, uint32_t pa, uint32_t pb) {
               return FadeWithAlpha(d, pa, pb, sa, sb, g, t, destinationAlpha);
             });
  } else {
    FadeOpaqueRows(target, x, y, ia, ax, ay, ib, bx, by, width, height, sa, sb, g, t,
                   destinationAlpha);
  }
}

// ---------------------------------------------------------------------------------------------
// Area-averaging resampler.

namespace {

// One resampling pass along a line of n source pixels (step apart) into m output pixels (outStep
// apart). Output pixel j covers the source span [e_j, e_(j+1)) in 1/256 pixel units, e_j =
// j * n * 256 / m. The first and last source pixels of a span count with the part of them
// inside it.
//
// Shrinking or keeping the size, every span covers at least one whole pixel and the sum is
// divided by n * 256 / m. Enlarging, a span can lie inside one source pixel (or be empty when
// enlarging more than 256 times), so the sum is divided by the span's own length, and an empty
// span takes the source pixel it lies on.
class AreaPass {
public:
  AreaPass(int32_t n, int32_t m) : n_(n), m_(m), enlarging_(m > n) {
    divisor_ = static_cast<uint64_t>(n) * 256 / static_cast<uint64_t>(m);
  }

  // floor(j * n * 256 / m) without overflow.
  uint64_t Edge(int64_t j) const {
    const uint64_t jn = static_cast<uint64_t>(j) * static_cast<uint64_t>(n_);
    const uint64_t m = static_cast<uint64_t>(m_);
    return jn / m * 256 + (jn % m) * 256 / m;
  }

  void Run(const uint32_t* in, intptr_t step, uint32_t* out, intptr_t outStep) const {
    for (int32_t j = 0; j < m_; ++j) {
      const uint64_t e0 = Edge(j);
      const uint64_t e1 = Edge(j + 1);
      const uint64_t p0 = e0 >> 8;
      const uint64_t p1 = e1 >> 8;
      uint32_t* o = out + j * outStep;
      if (e1 == e0) {
        *o = in[static_cast<intptr_t>(p0) * step];
        continue;
      }
      uint64_t sum[4] = {0, 0, 0, 0};
      auto add = [&](uint64_t p, uint64_t w) {
        const uint32_t c = in[static_cast<intptr_t>(p) * step];
        for (int ch = 0; ch < 4; ++ch) sum[ch] += ((c >> (8 * ch)) & 0xFF) * w;
      };
      if (p0 == p1) {
        add(p0, e1 - e0);
      } else {
        add(p0, 256 - (e0 & 0xFF));
        for (uint64_t p = p0 + 1; p < p1; ++p) add(p, 256);
        if (e1 & 0xFF) add(p1, e1 & 0xFF);
      }
      const uint64_t divisor = enlarging_ ? e1 - e0 : divisor_;
      uint32_t c = 0;
      for (int ch = 0; ch < 4; ++ch) {
        c |= static_cast<uint32_t>(std::min<uint64_t>(255, sum[ch] / divisor)) << (8 * ch);
      }
      *o = c;
    }
  }

private:
  int32_t n_;
  int32_t m_;
  bool enlarging_;
  uint64_t divisor_;
};

}  // namespace

bool StretchFiltered(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& source,
                     const TRect& src, int32_t width, int32_t height) {
  const int32_t w = src.Width();
  const int32_t h = src.Height();
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || !source.Pixels || !target->Pixels) {
    return false;
  }
  // The horizontal pass into a width x h buffer.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(h);
  std::unique_ptr<uint32_t[]> temp(new (std::nothrow) uint32_t[count]);
  if (!temp) return false;
  const AreaPass across(w, width);
  for (int32_t row = 0; row < h; ++row) {
    across.Run(source.PixelAddress(src.left, src.top + row), 1,
               temp.get() + static_cast<size_t>(row) * static_cast<size_t>(width), 1);
  }
  // The vertical pass over the buffer's columns into the target.
  const AreaPass down(h, height);
  const intptr_t targetStep = target->Stride / 4;
  for (int32_t col = 0; col < width; ++col) {
    down.Run(temp.get() + col, width, target->PixelAddress(x + col, y), targetStep);
  }
  return true;
}
