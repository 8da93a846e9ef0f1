// Pixel kernels on 800 x 600 images, one frame per iteration, on the plain path (/0) and on the
// SIMD path with the SSE2 rows (/1) and with the AVX2 rows (/2). The label names the rows that
// ran: "plain", or the SIMD row set ("model", "sse2", "avx2"; a processor without a set runs the
// next slower one). Kernels without a SIMD rule (add, subtract, multiply, source alpha onto
// alpha, tinted draws) give the plain path's results under every argument, on the SSE2 rows under
// /0 and /1 and on the AVX2 rows under /2. After the timed loop each kernel is measured again in
// batches alternating with its peers, and the ratios of the medians are reported: "x_memcpy"
// against memcpy of the same 1.92 MB and, when built with VN_HAVE_PIXMAN, "x_pixman" against the
// pixman operation that does the same work (OVER onto x8r8g8b8 or a8r8g8b8, ADD, MULTIPLY, OVER
// through an a8 mask, OVER scaled 2 x with the nearest filter). The label names the path that
// really ran.
//
// Source-alpha sources come in two kinds: alpha spread over every value (the worst case: no run
// of pixels can be skipped or copied), and a sprite (an opaque ellipse with a soft edge on a
// transparent ground, as character images are); the sprite benchmark is compared with pixman on
// the same sprite, onto an opaque target and onto one with alpha.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"

#if defined(VN_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr uint32_t kKey = 0x00FF00FF;

// Straight-alpha source pixels with alpha spread over 0..255 (a quarter each fully transparent
// and fully opaque), the same alpha values as the premultiplied pixman source.
uint32_t RandomAlphaPixel(std::mt19937& rng) {
  const uint32_t c = rng() & 0xFFFFFFu;
  switch (rng() % 4) {
    case 0:
      return c;
    case 1:
      return c | 0xFF000000u;
    default:
      return c | ((rng() & 0xFF) << 24);
  }
}

// The sprite: an opaque ellipse over most of the image, a 3-pixel soft edge, transparent around.
uint32_t SpritePixel(std::mt19937& rng, int32_t x, int32_t y) {
  const double dx = (x - kWidth / 2) / 250.0;
  const double dy = (y - kHeight / 2) / 280.0;
  const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * 250.0 / 3.0;
  const uint32_t a = edge <= 0 ? 0 : edge >= 1 ? 255 : static_cast<uint32_t>(edge * 255);
  return (rng() & 0xFFFFFFu) | (a << 24);
}

struct Fixture {
  TArgbImage opaque;      // destination without alpha
  TArgbImage alpha;       // destination with alpha
  TArgbImage sourceOpaque;
  TArgbImage sourceAlpha;  // per-pixel alpha
  TArgbImage sourceSprite;
  TArgbImage sourceKeyed;  // a third of the pixels equal to kKey
  TArgbImage sourceHalf;   // 400 x 300, for the 2x stretch
  TArgbImage fadeB;
  std::vector<uint8_t> maskBytes;
  TAlphaChannel channel;
  TAlphaMask mask;
  std::vector<uint32_t> scratch;  // memcpy destination

  Fixture() {
    std::mt19937 rng(2024);
    for (TArgbImage* image : {&opaque, &alpha, &sourceOpaque, &sourceAlpha, &sourceSprite,
                              &sourceKeyed, &fadeB}) {
      image->Create(kWidth, kHeight);
    }
    sourceHalf.Create(kWidth / 2, kHeight / 2);
    for (size_t i = 0; i < kPixels; ++i) {
      opaque.Pixels[i] = rng() | 0xFF000000u;
      alpha.Pixels[i] = RandomAlphaPixel(rng);
      sourceOpaque.Pixels[i] = rng() | 0xFF000000u;
      sourceAlpha.Pixels[i] = RandomAlphaPixel(rng);
      sourceKeyed.Pixels[i] = rng() % 3 == 0 ? kKey : rng() | 0xFF000000u;
      fadeB.Pixels[i] = rng() | 0xFF000000u;
    }
    for (size_t i = 0; i < kPixels / 4; ++i) sourceHalf.Pixels[i] = rng();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) *sourceSprite.PixelAddress(x, y) = SpritePixel(rng, x, y);
    }
    alpha.SetAlphaChannel(true);
    sourceAlpha.SetAlphaChannel(true);
    sourceSprite.SetAlphaChannel(true);
    // A rule image of the screen's size, as the mask transitions use.
    maskBytes.resize(kPixels);
    for (size_t i = 0; i < kPixels; ++i) maskBytes[i] = static_cast<uint8_t>(rng());
    channel.data = maskBytes.data();
    channel.Width = kWidth;
    channel.Height = kHeight;
    channel.pitch = kWidth;
    channel.size = static_cast<int32_t>(kPixels);
    mask.channel = &channel;
    scratch.resize(kPixels);
  }
};

Fixture& Images() {
  static Fixture fixture;
  return fixture;
}

TBlitParams View(TArgbImage* image, uint32_t flag, uint32_t opacity = 255) {
  TBlitParams v;
  v.Image = image;
  v.Flag = flag;
  v.ModulateColor = (opacity << 24) | 0xFFFFFFu;
  v.ColorKey = kKey;
  return v;
}

const TRect kScreen{0, 0, kWidth, kHeight};

void CopyFrame() {
  Fixture& f = Images();
  std::memcpy(f.scratch.data(), f.sourceOpaque.Pixels, kPixels * 4);
  benchmark::DoNotOptimize(f.scratch.data());
  benchmark::ClobberMemory();
}

#if defined(VN_HAVE_PIXMAN)
// Premultiplied copy of a straight-alpha pixel.
uint32_t Premultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) out |= (((p >> shift) & 0xFF) * a / 255) << shift;
  return out;
}
#endif

// The pixman operations the kernels are compared with.
enum class PixmanPeer {
  Over,           // OVER a8r8g8b8 (alpha spread over every value) onto x8r8g8b8
  OverSprite,     // the same with the sprite
  OverOntoAlpha,  // OVER a8r8g8b8 onto a8r8g8b8
  OverSpriteOntoAlpha,  // the same with the sprite
  Add,            // ADD of an opaque source onto x8r8g8b8
  Multiply,       // MULTIPLY of an opaque source onto x8r8g8b8
  OverMasked,     // OVER of an opaque source through an a8 mask onto x8r8g8b8
  ScaledNearest,  // OVER of a 400 x 300 source scaled 2 x, nearest filter, onto x8r8g8b8
};

#if defined(VN_HAVE_PIXMAN)
class PixmanFixture {
 public:
  explicit PixmanFixture(PixmanPeer peer) : peer_(peer), src_(kPixels), dst_(kPixels) {
    std::mt19937 rng(2024);
    const bool sprite = peer == PixmanPeer::OverSprite || peer == PixmanPeer::OverSpriteOntoAlpha;
    const bool ontoAlpha =
        peer == PixmanPeer::OverOntoAlpha || peer == PixmanPeer::OverSpriteOntoAlpha;
    const bool opaqueSource =
        peer == PixmanPeer::Add || peer == PixmanPeer::Multiply || peer == PixmanPeer::OverMasked;
    for (size_t i = 0; i < kPixels; ++i) {
      const int32_t x = static_cast<int32_t>(i % kWidth);
      const int32_t y = static_cast<int32_t>(i / kWidth);
      src_[i] = opaqueSource
                    ? rng() | 0xFF000000u
                    : Premultiplied(sprite ? SpritePixel(rng, x, y) : RandomAlphaPixel(rng));
      dst_[i] = ontoAlpha ? Premultiplied(RandomAlphaPixel(rng)) : rng() | 0xFF000000u;
    }
    const bool half = peer == PixmanPeer::ScaledNearest;
    const int32_t srcWidth = half ? kWidth / 2 : kWidth;
    src_image_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, srcWidth, half ? kHeight / 2 : kHeight,
                                          src_.data(), srcWidth * 4);
    dst_image_ = pixman_image_create_bits(
        ontoAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kWidth, kHeight,
        dst_.data(), kWidth * 4);
    if (peer == PixmanPeer::OverMasked) {
      mask_.resize(kPixels / 4);
      for (uint32_t& m : mask_) m = rng();
      mask_image_ = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, mask_.data(), kWidth);
    }
    if (half) {
      pixman_transform_t scale;
      pixman_transform_init_scale(&scale, pixman_double_to_fixed(0.5),
                                  pixman_double_to_fixed(0.5));
      pixman_image_set_transform(src_image_, &scale);
      pixman_image_set_filter(src_image_, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
  }
  ~PixmanFixture() {
    pixman_image_unref(src_image_);
    pixman_image_unref(dst_image_);
    if (mask_image_ != nullptr) pixman_image_unref(mask_image_);
  }
  PixmanFixture(const PixmanFixture&) = delete;
  PixmanFixture& operator=(const PixmanFixture&) = delete;

  void Frame() const {
    pixman_op_t op = PIXMAN_OP_OVER;
    if (peer_ == PixmanPeer::Add) op = PIXMAN_OP_ADD;
    if (peer_ == PixmanPeer::Multiply) op = PIXMAN_OP_MULTIPLY;
    pixman_image_composite32(op, src_image_, mask_image_, dst_image_, 0, 0, 0, 0, 0, 0, kWidth,
                             kHeight);
    benchmark::ClobberMemory();
  }

 private:
  PixmanPeer peer_;
  std::vector<uint32_t> src_;
  std::vector<uint32_t> dst_;
  std::vector<uint32_t> mask_;  // a8 bytes, four to a word
  pixman_image_t* src_image_ = nullptr;
  pixman_image_t* dst_image_ = nullptr;
  pixman_image_t* mask_image_ = nullptr;
};

const PixmanFixture& Pixman(PixmanPeer peer) {
  static const PixmanFixture over(PixmanPeer::Over);
  static const PixmanFixture sprite(PixmanPeer::OverSprite);
  static const PixmanFixture ontoAlpha(PixmanPeer::OverOntoAlpha);
  static const PixmanFixture spriteOntoAlpha(PixmanPeer::OverSpriteOntoAlpha);
  static const PixmanFixture add(PixmanPeer::Add);
  static const PixmanFixture multiply(PixmanPeer::Multiply);
  static const PixmanFixture masked(PixmanPeer::OverMasked);
  static const PixmanFixture scaled(PixmanPeer::ScaledNearest);
  switch (peer) {
    case PixmanPeer::OverSprite: return sprite;
    case PixmanPeer::OverOntoAlpha: return ontoAlpha;
    case PixmanPeer::OverSpriteOntoAlpha: return spriteOntoAlpha;
    case PixmanPeer::Add: return add;
    case PixmanPeer::Multiply: return multiply;
    case PixmanPeer::OverMasked: return masked;
    case PixmanPeer::ScaledNearest: return scaled;
    default: return over;
  }
}
#endif

// Nanoseconds of one call of f over one batch.
double TimeBatch(const std::function<void()>& f, int reps) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / reps;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs frame() once per iteration on the path chosen by the benchmark's argument (plain, SIMD
// with the SSE2 rows, SIMD with the AVX2 rows) and reports its time per frame; then measures the
// kernel and its peers again in alternating batches and reports the ratios of the medians:
// x_memcpy against memcpy of the frame, x_pixman against the named pixman operation.
void RunFrames(benchmark::State& state, const std::function<void()>& frame, PixmanPeer peer) {
  Images();  // made before the path is chosen: the first image made turns the SIMD path on
  const bool simd = EnableMmx(state.range(0) != 0);
  LimitSimdRows(state.range(0) >= 2 ? TSimdRowSet::Avx2 : TSimdRowSet::Sse2);
  for (auto _ : state) {
    frame();
    benchmark::ClobberMemory();
  }
  constexpr int kReps = 7;
  constexpr int kBatch = 8;
  std::vector<double> kernel;
  std::vector<double> copy;
  std::vector<double> pixman;
  for (int r = 0; r < kReps; ++r) {
    kernel.push_back(TimeBatch(frame, kBatch));
    copy.push_back(TimeBatch(CopyFrame, kBatch));
#if defined(VN_HAVE_PIXMAN)
    pixman.push_back(TimeBatch([peer] { Pixman(peer).Frame(); }, kBatch));
#else
    (void)peer;
#endif
  }
  // The path that really ran: anything that switched it during the run shows here.
  const bool ranSimd = gUseMmx != 0;
  state.SetLabel(ranSimd != simd ? "path changed during the run"
                 : simd          ? SimdRowSetName(ActiveSimdRowSet())
                                 : "plain");
  EnableMmx(true);
  LimitSimdRows(TSimdRowSet::Avx2);
  state.counters["x_memcpy"] = Median(kernel) / Median(copy);
  if (!pixman.empty()) state.counters["x_pixman"] = Median(kernel) / Median(pixman);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                         static_cast<int64_t>(kPixels) * 4);
}

// memcpy of the frame alone: the fixture is made before the timed loop.
void BM_Memcpy(benchmark::State& state) {
  Images();
  for (auto _ : state) CopyFrame();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                         static_cast<int64_t>(kPixels) * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_OpaqueCopy(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, 0);
  RunFrames(state, [&] { gBlitTableOpaque[0](&f.opaque, 0, 0, v, kScreen); }, PixmanPeer::Over);
}

void BM_KeyedCopy(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceKeyed, BlitColorKey);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitColorKey](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Over);
}

void BM_SourceAlphaOnOpaque(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceAlpha, BlitSourceAlpha);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Over);
}

void BM_SourceAlphaSpriteOnOpaque(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceSprite, BlitSourceAlpha);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::OverSprite);
}

void BM_SourceAlphaOnAlpha(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceAlpha, BlitSourceAlpha);
  RunFrames(
      state, [&] { gBlitTableAlpha[BlitSourceAlpha](&f.alpha, 0, 0, v, kScreen); },
      PixmanPeer::OverOntoAlpha);
}

void BM_SourceAlphaSpriteOnAlpha(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceSprite, BlitSourceAlpha);
  RunFrames(
      state, [&] { gBlitTableAlpha[BlitSourceAlpha](&f.alpha, 0, 0, v, kScreen); },
      PixmanPeer::OverSpriteOntoAlpha);
}

void BM_CrossFade(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams a = View(&f.sourceOpaque, 0);
  const TBlitParams b = View(&f.fadeB, 0);
  RunFrames(state, [&] {
    CrossFadeBlit(&f.opaque, 0, 0, a, 0, 0, b, 0, 0, kWidth, kHeight, 255, 100);
  }, PixmanPeer::Over);
}

// The cross-fade below full opacity (the general rule of opaque sides).
void BM_CrossFadeOpacity(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams a = View(&f.sourceOpaque, 0);
  const TBlitParams b = View(&f.fadeB, 0);
  RunFrames(state, [&] {
    CrossFadeBlit(&f.opaque, 0, 0, a, 0, 0, b, 0, 0, kWidth, kHeight, 180, 100);
  }, PixmanPeer::Over);
}

// A cross-fade of two sprites under source alpha below full opacity (the general per-pixel rule
// with source-alpha sides: spans covered on both sides go through the operator rows).
void BM_CrossFadeSprites(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams a = View(&f.sourceSprite, BlitSourceAlpha);
  const TBlitParams b = View(&f.sourceSprite, BlitSourceAlpha);
  RunFrames(state, [&] {
    CrossFadeBlit(&f.opaque, 0, 0, a, 0, 0, b, 0, 0, kWidth, kHeight, 200, 100);
  }, PixmanPeer::OverSprite);
}

void BM_AddMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, BlendAdd, 200);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlendAdd](&f.opaque, 0, 0, v, kScreen); }, PixmanPeer::Add);
}

void BM_MultiplyMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, BlendMultiply, 200);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlendMultiply](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Multiply);
}

void BM_SubtractMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, BlendSubtract, 200);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlendSubtract](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Add);
}

void BM_KeyedAddMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceKeyed, BlendAdd | BlitColorKey, 200);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlendAdd | BlitColorKey](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Add);
}

// Source alpha with a tint (the modulate colour's RGB not white).
void BM_TintedSourceAlphaOnOpaque(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceAlpha, BlitSourceAlpha | ViewModulate);
  v.ModulateColor = 0xFF80C0FFu;
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::Over);
}

void BM_Stretch2x(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceHalf, 0);
  const TRect half{0, 0, kWidth / 2, kHeight / 2};
  RunFrames(
      state, [&] { gStretchTableOpaque[0](&f.opaque, 0, 0, v, half, kWidth, kHeight); },
      PixmanPeer::ScaledNearest);
}

void BM_MaskedBlit(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceOpaque, BlitMask);
  v.Mask = &f.mask;
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitMask](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::OverMasked);
}

// Draws that go row by row through the operator rows: generic and tinted stretches (the source
// row gathered through the column table), a stretch onto an alpha destination, a masked generic
// draw and a masked draw onto an alpha destination.
void BM_StretchAdd2x(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceHalf, BlendAdd, 200);
  const TRect half{0, 0, kWidth / 2, kHeight / 2};
  RunFrames(
      state, [&] { gStretchTableOpaque[BlendAdd](&f.opaque, 0, 0, v, half, kWidth, kHeight); },
      PixmanPeer::ScaledNearest);
}

void BM_StretchTintedSourceAlpha2x(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceHalf, BlitSourceAlpha | ViewModulate);
  v.ModulateColor = 0xFF80C0FFu;
  const TRect half{0, 0, kWidth / 2, kHeight / 2};
  RunFrames(
      state,
      [&] { gStretchTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, half, kWidth, kHeight); },
      PixmanPeer::ScaledNearest);
}

void BM_StretchSourceAlphaOnAlpha2x(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceHalf, BlitSourceAlpha);
  const TRect half{0, 0, kWidth / 2, kHeight / 2};
  RunFrames(
      state,
      [&] { gStretchTableAlpha[BlitSourceAlpha](&f.alpha, 0, 0, v, half, kWidth, kHeight); },
      PixmanPeer::ScaledNearest);
}

void BM_MaskedAddMode(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceOpaque, BlitMask | BlendAdd, 200);
  v.Mask = &f.mask;
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitMask | BlendAdd](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::OverMasked);
}

void BM_MaskedOnAlpha(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceOpaque, BlitMask);
  v.Mask = &f.mask;
  RunFrames(
      state, [&] { gBlitTableAlpha[BlitMask](&f.alpha, 0, 0, v, kScreen); },
      PixmanPeer::OverMasked);
}

// The fill-mode silhouette of a sprite: the fill colour through the sprite's alpha.
void BM_FillSourceAlphaSprite(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceSprite, BlitSourceAlpha, 200);
  v.ColorFill = 0xFF204080u;
  RunFrames(
      state, [&] { gFillBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); },
      PixmanPeer::OverSprite);
}

void BM_BlendRectRows(benchmark::State& state) {
  Fixture& f = Images();
  RunFrames(
      state,
      [&] { BlendRectRows(f.opaque.Pixels, kWidth, kHeight, f.opaque.Stride, 0x80336699); },
      PixmanPeer::Over);
}

#define VN_KERNEL_BENCHMARK(name) \
  BENCHMARK(name)->Arg(0)->Arg(1)->Arg(2)->ArgName("simd")->Unit(benchmark::kMicrosecond)

VN_KERNEL_BENCHMARK(BM_OpaqueCopy);
VN_KERNEL_BENCHMARK(BM_KeyedCopy);
VN_KERNEL_BENCHMARK(BM_SourceAlphaOnOpaque);
VN_KERNEL_BENCHMARK(BM_SourceAlphaSpriteOnOpaque);
VN_KERNEL_BENCHMARK(BM_SourceAlphaOnAlpha);
VN_KERNEL_BENCHMARK(BM_SourceAlphaSpriteOnAlpha);
VN_KERNEL_BENCHMARK(BM_CrossFade);
VN_KERNEL_BENCHMARK(BM_CrossFadeOpacity);
VN_KERNEL_BENCHMARK(BM_CrossFadeSprites);
VN_KERNEL_BENCHMARK(BM_AddMode);
VN_KERNEL_BENCHMARK(BM_MultiplyMode);
VN_KERNEL_BENCHMARK(BM_SubtractMode);
VN_KERNEL_BENCHMARK(BM_KeyedAddMode);
VN_KERNEL_BENCHMARK(BM_TintedSourceAlphaOnOpaque);
VN_KERNEL_BENCHMARK(BM_Stretch2x);
VN_KERNEL_BENCHMARK(BM_MaskedBlit);
VN_KERNEL_BENCHMARK(BM_BlendRectRows);
VN_KERNEL_BENCHMARK(BM_StretchAdd2x);
VN_KERNEL_BENCHMARK(BM_StretchTintedSourceAlpha2x);
VN_KERNEL_BENCHMARK(BM_StretchSourceAlphaOnAlpha2x);
VN_KERNEL_BENCHMARK(BM_MaskedAddMode);
VN_KERNEL_BENCHMARK(BM_MaskedOnAlpha);
VN_KERNEL_BENCHMARK(BM_FillSourceAlphaSprite);

}  // namespace
