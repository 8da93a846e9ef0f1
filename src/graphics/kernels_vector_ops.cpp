// Rows of the plain path's operators: the model rows (the per-pixel operators), and the same
// rows four pixels at a time with SSE2 and eight at a time with AVX2, both written once in
// kernels_vector_rows.inc over a small set of primitives. Only the AVX2 functions are compiled
// for AVX2 (by target attribute), and they are used only where the processor reports it.

#include "graphics/kernels_vector_ops.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "graphics/argb_image.h"
#include "graphics/kernels_vector_prims.h"
#include "graphics/simd_model.h"

// The row helpers are inlined into each row whatever the compiler's estimate: a call would
// spill the registers of every pixel group.
#define VN_INLINE inline __attribute__((always_inline))

namespace {

constexpr size_t kRowCount = static_cast<size_t>(TExactOp::Count) * 4;

template <TExactOp op>
inline TArgbColor ScalarOp(TArgbColor d, TArgbColor s, uint32_t k) {
  switch (op) {
    case TExactOp::Lerp: return PixelLerp(d, s, k);
    case TExactOp::Blend: return PixelBlend(d, s, k);
    case TExactOp::Add: return PixelAdd(d, s, k);
    case TExactOp::AddAlpha: return PixelAddAlpha(d, s, k);
    case TExactOp::Subtract: return PixelSubtract(d, s, k);
    case TExactOp::SubtractAlpha: return PixelSubtractAlpha(d, s, k);
    case TExactOp::Multiply: return PixelMultiply(d, s, k);
    case TExactOp::MultiplyAlpha: return PixelMultiplyAlpha(d, s, k);
    case TExactOp::OverConst: return PixelOverConst(d, s, k);
    case TExactOp::OverAlpha: return PixelOverAlpha(d, s, k);
    case TExactOp::AddOnAlpha: return PixelAddOnAlpha(d, s, k);
    case TExactOp::AddAlphaOnAlpha: return PixelAddAlphaOnAlpha(d, s, k);
    case TExactOp::SubtractOnAlpha: return PixelSubtractOnAlpha(d, s, k);
    case TExactOp::SubtractAlphaOnAlpha: return PixelSubtractAlphaOnAlpha(d, s, k);
    case TExactOp::MultiplyOnAlpha: return PixelMultiplyOnAlpha(d, s, k);
    case TExactOp::MultiplyAlphaOnAlpha: return PixelMultiplyAlphaOnAlpha(d, s, k);
    case TExactOp::LerpSolid: return k == 255 ? s | 0xFF000000u : LerpOpaque(d, s, k);
    case TExactOp::LerpByAlpha: return LerpOpaque(d, s, AlphaOf(s));
    case TExactOp::CopyOver:
      if (k == 255) return s;
      return AlphaOf(d) > 0 ? BlendOver(d, WithAlpha(s, k)) : WithAlpha(s, k);
    case TExactOp::Count: break;
  }
  return d;
}

template <TExactOp op, bool keyed, bool tinted>
void ScalarRow(uint32_t* d, const uint32_t* s, int32_t n, const TExactDraw& draw) {
  for (int32_t i = 0; i < n; ++i) {
    if (keyed && s[i] == draw.Key) continue;
    d[i] = ScalarOp<op>(d[i], tinted ? ModulateArgb(s[i], draw.Tint) : s[i], draw.K);
  }
}

template <size_t... I>
constexpr std::array<TExactOpRow, kRowCount> MakeScalarRows(std::index_sequence<I...>) {
  return {&ScalarRow<static_cast<TExactOp>(I / 4), (I & 2) != 0, (I & 1) != 0>...};
}

const std::array<TExactOpRow, kRowCount> kScalarRows =
    MakeScalarRows(std::make_index_sequence<kRowCount>{});

template <size_t... I>
constexpr std::array<TArgbColor (*)(TArgbColor, TArgbColor, uint32_t), sizeof...(I)> MakeOps(
    std::index_sequence<I...>) {
  return {&ScalarOp<static_cast<TExactOp>(I)>...};
}

const auto kScalarOps = MakeOps(std::make_index_sequence<static_cast<size_t>(TExactOp::Count)>{});

}  // namespace

// ---------------------------------------------------------------------------------------------
// SSE2: four pixels per register.

#if defined(__SSE2__)
namespace sse2_rows {
namespace {

#define VN_VEC
using namespace sse2_vec;

#include "graphics/kernels_vector_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace sse2_rows
#endif

// ---------------------------------------------------------------------------------------------
// AVX2: eight pixels per register. The 256-bit unpacks, packs and shuffles work within each
// 128-bit half, so widening, spreading and narrowing keep every pixel in its place.

#if defined(VN_HAVE_AVX2_ROWS)
namespace avx2_rows {
namespace {

#define VN_VEC __attribute__((target("avx2")))
using namespace avx2_vec;

#include "graphics/kernels_vector_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace avx2_rows
#endif

// ---------------------------------------------------------------------------------------------

TArgbColor ExactOpPixel(TExactOp op, TArgbColor d, TArgbColor s, uint32_t k) {
  const auto index = static_cast<size_t>(op);
  return index < kScalarOps.size() ? kScalarOps[index](d, s, k) : d;
}

bool ExactOpOf(TPixelOp op, TExactOp* out) {
  static constexpr TPixelOp kOps[] = {
      PixelLerp,          PixelBlend,           PixelAdd,
      PixelAddAlpha,      PixelSubtract,        PixelSubtractAlpha,
      PixelMultiply,      PixelMultiplyAlpha,   PixelOverConst,
      PixelOverAlpha,     PixelAddOnAlpha,      PixelAddAlphaOnAlpha,
      PixelSubtractOnAlpha, PixelSubtractAlphaOnAlpha, PixelMultiplyOnAlpha,
      PixelMultiplyAlphaOnAlpha};
  for (size_t i = 0; i < std::size(kOps); ++i) {
    if (kOps[i] == op) {
      *out = static_cast<TExactOp>(i);
      return true;
    }
  }
  return false;
}

TExactOpRow ExactOpRow(TExactOp op, const TExactDraw& draw) {
  size_t index = static_cast<size_t>(op) * 4 + (draw.Keyed ? 2 : 0) + (draw.Tinted ? 1 : 0);
  if (index >= kRowCount) index = static_cast<size_t>(TExactOp::Lerp) * 4;
  switch (ActiveSimdRowSet()) {
    case TSimdRowSet::Avx2:
#if defined(VN_HAVE_AVX2_ROWS)
      return avx2_rows::kRows[index];
#endif
      [[fallthrough]];
    case TSimdRowSet::Sse2:
#if defined(__SSE2__)
      return sse2_rows::kRows[index];
#endif
      [[fallthrough]];
    case TSimdRowSet::Model:
      break;
  }
  return kScalarRows[index];
}
