// The pair rows: the model rows (the two per-pixel operators in turn), and the same rows four
// pixels at a time with SSE2 and eight at a time with AVX2, both written once in
// kernels_pair_rows.inc. Only the AVX2 functions are compiled for AVX2 (by target attribute),
// and they are used only where the processor reports it.

#include "graphics/kernels_pair.h"

#include "graphics/argb_image.h"
#include "graphics/kernels_vector_prims.h"
#include "graphics/simd_model.h"

#define VN_INLINE inline __attribute__((always_inline))

namespace {

// ceil(k * 65536 / 255) for k in 0..254.
constexpr uint32_t PairMultiplier(uint32_t k) { return (k * 65536 + 254) / 255; }

template <TPairOp op>
inline TArgbColor ModelPairPixel(TArgbColor d, TArgbColor a, TArgbColor b, uint32_t ka,
                                 uint32_t kb) {
  if constexpr (op == TPairOp::Add) {
    return PixelAdd(PixelAdd(d, a, ka), b, kb);
  } else {
    return PixelMultiply(PixelMultiply(d, a, ka), b, kb);
  }
}

template <TPairOp op>
void ModelPairRow(uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n, uint32_t ka,
                  uint32_t kb) {
  for (int32_t i = 0; i < n; ++i) d[i] = ModelPairPixel<op>(d[i], a[i], b[i], ka, kb);
}

template <TPairOp op>
void ModelPairOverRow(uint32_t* d, const uint32_t* u, const uint32_t* a, const uint32_t* b,
                      int32_t n, uint32_t ka, uint32_t kb) {
  for (int32_t i = 0; i < n; ++i) {
    d[i] = ModelPairPixel<op>(u[i] | 0xFF000000u, a[i], b[i], ka, kb);
  }
}

const TPairRow kModelPairRows[] = {&ModelPairRow<TPairOp::Add>,
                                   &ModelPairRow<TPairOp::Multiply>};
const TPairOverRow kModelPairOverRows[] = {&ModelPairOverRow<TPairOp::Add>,
                                           &ModelPairOverRow<TPairOp::Multiply>};

}  // namespace

#if defined(__SSE2__)
namespace sse2_pair {
namespace {

#define VN_VEC
using namespace sse2_vec;

// 257 q of 16-bit lanes that hold q (0..255) in their low byte, and in their high byte (the low
// byte any value).
inline Vec Times257Low(Vec q) { return MulLo16(q, Set16(257)); }
inline Vec Times257High(Vec v) { return MulLo16(Srli16<8>(v), Set16(257)); }
// B and R from rb (G's byte 0 there), G from byte 1 of g.
inline Vec MergeG(Vec rb, Vec g) { return Or(rb, And(g, Set32(0x0000FF00u))); }
// Whether every pixel's alpha is 255: never claimed here. Without a one-instruction test, the
// check takes about as many instructions as the alpha test it would skip.
inline bool AllAlphaSet(Vec) { return false; }
const TPairRow* const kTailRows = kModelPairRows;
const TPairOverRow* const kTailOverRows = kModelPairOverRows;

#include "graphics/kernels_pair_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace sse2_pair
#endif

#if defined(VN_HAVE_AVX2_ROWS)
namespace avx2_pair {
namespace {

#define VN_VEC __attribute__((target("avx2")))
using namespace avx2_vec;

// 257 q as above, by copying the byte that holds q into the other byte of its lane.
VN_VEC inline Vec Times257Low(Vec q) {
  const __m128i low = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  return _mm256_shuffle_epi8(q, _mm256_broadcastsi128_si256(low));
}
VN_VEC inline Vec Times257High(Vec v) {
  const __m128i high = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
  return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(high));
}
VN_VEC inline Vec MergeG(Vec rb, Vec g) { return Select(Set32(0x0000FF00u), g, rb); }
VN_VEC inline bool AllAlphaSet(Vec v) { return _mm256_testc_si256(v, Set32(0xFF000000u)) != 0; }
// The last 0-7 pixels go four at a time to the SSE2 rows, where there are any.
#if defined(__SSE2__)
const TPairRow* const kTailRows = sse2_pair::kPairRows;
const TPairOverRow* const kTailOverRows = sse2_pair::kPairOverRows;
#else
const TPairRow* const kTailRows = kModelPairRows;
const TPairOverRow* const kTailOverRows = kModelPairOverRows;
#endif

#include "graphics/kernels_pair_rows.inc"

#undef VN_VEC

}  // namespace
}  // namespace avx2_pair
#endif

TArgbColor PairPixel(TPairOp op, TArgbColor d, TArgbColor a, TArgbColor b, uint32_t ka,
                     uint32_t kb) {
  return op == TPairOp::Add ? ModelPairPixel<TPairOp::Add>(d, a, b, ka, kb)
                            : ModelPairPixel<TPairOp::Multiply>(d, a, b, ka, kb);
}

namespace {

// The rows of the active row set, from the table of each set.
template <typename Row>
Row ActiveRow(TPairOp op, const Row* model, const Row* sse2, const Row* avx2) {
  const auto index = op == TPairOp::Add ? 0 : 1;
  switch (ActiveSimdRowSet()) {
    case TSimdRowSet::Avx2:
      if (avx2 != nullptr) return avx2[index];
      [[fallthrough]];
    case TSimdRowSet::Sse2:
      if (sse2 != nullptr) return sse2[index];
      [[fallthrough]];
    case TSimdRowSet::Model:
      break;
  }
  return model[index];
}

#if defined(VN_HAVE_AVX2_ROWS)
constexpr const TPairRow* kAvx2Rows = avx2_pair::kPairRows;
constexpr const TPairOverRow* kAvx2OverRows = avx2_pair::kPairOverRows;
#else
constexpr const TPairRow* kAvx2Rows = nullptr;
constexpr const TPairOverRow* kAvx2OverRows = nullptr;
#endif
#if defined(__SSE2__)
constexpr const TPairRow* kSse2Rows = sse2_pair::kPairRows;
constexpr const TPairOverRow* kSse2OverRows = sse2_pair::kPairOverRows;
#else
constexpr const TPairRow* kSse2Rows = nullptr;
constexpr const TPairOverRow* kSse2OverRows = nullptr;
#endif

}  // namespace

TPairRow PairRow(TPairOp op) { return ActiveRow(op, kModelPairRows, kSse2Rows, kAvx2Rows); }

TPairOverRow PairOverRow(TPairOp op) {
  return ActiveRow(op, kModelPairOverRows, kSse2OverRows, kAvx2OverRows);
}

bool PairBlit(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& a, int32_t ax,
              int32_t ay, const TArgbImage& b, int32_t bx, int32_t by, int32_t width,
              int32_t height, TPairOp op, uint32_t ka, uint32_t kb) {
  if (target->HasAlphaChannel() || !PairOpacityInRange(ka) || !PairOpacityInRange(kb)) {
    return false;
  }
  const TPairRow row = PairRow(op);
  for (int32_t j = 0; j < height; ++j) {
    row(target->PixelAddress(x, y + j), a.PixelAddress(ax, ay + j), b.PixelAddress(bx, by + j),
        width, ka, kb);
  }
  return true;
}

bool PairBlitOver(TArgbImage* target, int32_t x, int32_t y, const TArgbImage& under,
                  int32_t ux, int32_t uy, const TArgbImage& a, int32_t ax, int32_t ay,
                  const TArgbImage& b, int32_t bx, int32_t by, int32_t width, int32_t height,
                  TPairOp op, uint32_t ka, uint32_t kb) {
  if (target->HasAlphaChannel() || !PairOpacityInRange(ka) || !PairOpacityInRange(kb)) {
    return false;
  }
  const TPairOverRow row = PairOverRow(op);
  for (int32_t j = 0; j < height; ++j) {
    row(target->PixelAddress(x, y + j), under.PixelAddress(ux, uy + j),
        a.PixelAddress(ax, ay + j), b.PixelAddress(bx, by + j), width, ka, kb);
  }
  return true;
}
