// Pixel kernels on 800 x 600 images, one frame per iteration, on the plain path (/0) and on the
// SIMD path with the SSE2 rows (/1) and with the AVX2 rows (/2). The label names the rows that
// ran: "plain", or the SIMD row set ("model", "sse2", "avx2"; a processor without a set runs the
// next slower one). Kernels without a SIMD twin (add, multiply, source alpha onto alpha) run the
// plain path under every argument. Each kernel benchmark also reports its time as a multiple of
// two references measured in the same run: memcpy of the same 1.92 MB ("x_memcpy") and, when
// built with VN_HAVE_PIXMAN, pixman compositing OVER a8r8g8b8 onto x8r8g8b8 at the same size
// ("x_pixman").
//
// Source-alpha sources come in two kinds: alpha spread over every value (the worst case: no run
// of pixels can be skipped or copied), and a sprite (an opaque ellipse with a soft edge on a
// transparent ground, as character images are); the sprite benchmark is compared with pixman on
// the same sprite.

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

// Nanoseconds of one call of f: the median of timed batches after a warm-up.
double TimeOnce(const std::function<void()>& f) {
  for (int i = 0; i < 20; ++i) f();
  std::vector<double> batches;
  for (int batch = 0; batch < 15; ++batch) {
    const int reps = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    batches.push_back(std::chrono::duration<double, std::nano>(end - start).count() / reps);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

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

struct PixmanFixture {
  std::vector<uint32_t> src;
  std::vector<uint32_t> dst;
  pixman_image_t* srcImage = nullptr;
  pixman_image_t* dstImage = nullptr;

  explicit PixmanFixture(bool sprite) : src(kPixels), dst(kPixels) {
    std::mt19937 rng(2024);
    for (size_t i = 0; i < kPixels; ++i) {
      const int32_t x = static_cast<int32_t>(i % kWidth);
      const int32_t y = static_cast<int32_t>(i / kWidth);
      src[i] = Premultiplied(sprite ? SpritePixel(rng, x, y) : RandomAlphaPixel(rng));
      dst[i] = rng() | 0xFF000000u;
    }
    srcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
    dstImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  }
  ~PixmanFixture() {
    pixman_image_unref(srcImage);
    pixman_image_unref(dstImage);
  }
  PixmanFixture(const PixmanFixture&) = delete;
  PixmanFixture& operator=(const PixmanFixture&) = delete;

  void Frame() const {
    pixman_image_composite32(PIXMAN_OP_OVER, srcImage, nullptr, dstImage, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    benchmark::ClobberMemory();
  }
};

const PixmanFixture& Pixman(bool sprite) {
  static const PixmanFixture random(false);
  static const PixmanFixture sprites(true);
  return sprite ? sprites : random;
}
#endif

struct References {
  double memcpyNs = 0;
  double pixmanNs = 0;        // random alpha
  double pixmanSpriteNs = 0;  // the sprite
};

const References& Refs() {
  static const References refs = [] {
    References r;
    r.memcpyNs = TimeOnce(CopyFrame);
#if defined(VN_HAVE_PIXMAN)
    r.pixmanNs = TimeOnce([] { Pixman(false).Frame(); });
    r.pixmanSpriteNs = TimeOnce([] { Pixman(true).Frame(); });
#endif
    return r;
  }();
  return refs;
}

// Runs frame() once per iteration on the path chosen by the benchmark's argument and reports
// the time per frame against the references.
void RunFrames(benchmark::State& state, const std::function<void()>& frame,
               bool sprite = false) {
  const References& refs = Refs();
  const bool simd = EnableMmx(state.range(0) != 0);
  LimitSimdRows(state.range(0) >= 2 ? TSimdRowSet::Avx2 : TSimdRowSet::Sse2);
  state.SetLabel(simd ? SimdRowSetName(ActiveSimdRowSet()) : "plain");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frame();
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  EnableMmx(true);
  LimitSimdRows(TSimdRowSet::Avx2);
  const double ns =
      std::chrono::duration<double, std::nano>(end - start).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["x_memcpy"] = ns / refs.memcpyNs;
  const double pixman = sprite ? refs.pixmanSpriteNs : refs.pixmanNs;
  if (pixman > 0) state.counters["x_pixman"] = ns / pixman;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels) * 4);
}

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) CopyFrame();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels) * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

#if defined(VN_HAVE_PIXMAN)
void BM_PixmanOver(benchmark::State& state) {
  const PixmanFixture& p = Pixman(false);
  for (auto _ : state) p.Frame();
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond);

void BM_PixmanOverSprite(benchmark::State& state) {
  const PixmanFixture& p = Pixman(true);
  for (auto _ : state) p.Frame();
}
BENCHMARK(BM_PixmanOverSprite)->Unit(benchmark::kMicrosecond);
#endif

void BM_OpaqueCopy(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, 0);
  RunFrames(state, [&] { gBlitTableOpaque[0](&f.opaque, 0, 0, v, kScreen); });
}

void BM_KeyedCopy(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceKeyed, BlitColorKey);
  RunFrames(state, [&] { gBlitTableOpaque[BlitColorKey](&f.opaque, 0, 0, v, kScreen); });
}

void BM_SourceAlphaOnOpaque(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceAlpha, BlitSourceAlpha);
  RunFrames(state, [&] { gBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); });
}

void BM_SourceAlphaSpriteOnOpaque(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceSprite, BlitSourceAlpha);
  RunFrames(
      state, [&] { gBlitTableOpaque[BlitSourceAlpha](&f.opaque, 0, 0, v, kScreen); }, true);
}

void BM_SourceAlphaOnAlpha(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceAlpha, BlitSourceAlpha);
  RunFrames(state, [&] { gBlitTableAlpha[BlitSourceAlpha](&f.alpha, 0, 0, v, kScreen); });
}

void BM_CrossFade(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams a = View(&f.sourceOpaque, 0);
  const TBlitParams b = View(&f.fadeB, 0);
  RunFrames(state, [&] {
    CrossFadeBlit(&f.opaque, 0, 0, a, 0, 0, b, 0, 0, kWidth, kHeight, 255, 100);
  });
}

void BM_AddMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, BlendAdd, 200);
  RunFrames(state, [&] { gBlitTableOpaque[BlendAdd](&f.opaque, 0, 0, v, kScreen); });
}

void BM_MultiplyMode(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceOpaque, BlendMultiply, 200);
  RunFrames(state, [&] { gBlitTableOpaque[BlendMultiply](&f.opaque, 0, 0, v, kScreen); });
}

void BM_Stretch2x(benchmark::State& state) {
  Fixture& f = Images();
  const TBlitParams v = View(&f.sourceHalf, 0);
  const TRect half{0, 0, kWidth / 2, kHeight / 2};
  RunFrames(state, [&] { gStretchTableOpaque[0](&f.opaque, 0, 0, v, half, kWidth, kHeight); });
}

void BM_MaskedBlit(benchmark::State& state) {
  Fixture& f = Images();
  TBlitParams v = View(&f.sourceOpaque, BlitMask);
  v.Mask = &f.mask;
  RunFrames(state, [&] { gBlitTableOpaque[BlitMask](&f.opaque, 0, 0, v, kScreen); });
}

void BM_BlendRectRows(benchmark::State& state) {
  Fixture& f = Images();
  RunFrames(state, [&] { BlendRectRows(f.opaque.Pixels, kWidth, kHeight, f.opaque.Stride, 0x80336699); });
}

#define VN_KERNEL_BENCHMARK(name) \
  BENCHMARK(name)->Arg(0)->Arg(1)->Arg(2)->ArgName("simd")->Unit(benchmark::kMicrosecond)

VN_KERNEL_BENCHMARK(BM_OpaqueCopy);
VN_KERNEL_BENCHMARK(BM_KeyedCopy);
VN_KERNEL_BENCHMARK(BM_SourceAlphaOnOpaque);
VN_KERNEL_BENCHMARK(BM_SourceAlphaSpriteOnOpaque);
VN_KERNEL_BENCHMARK(BM_SourceAlphaOnAlpha);
VN_KERNEL_BENCHMARK(BM_CrossFade);
VN_KERNEL_BENCHMARK(BM_AddMode);
VN_KERNEL_BENCHMARK(BM_MultiplyMode);
VN_KERNEL_BENCHMARK(BM_Stretch2x);
VN_KERNEL_BENCHMARK(BM_MaskedBlit);
VN_KERNEL_BENCHMARK(BM_BlendRectRows);

}  // namespace
