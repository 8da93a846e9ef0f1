// One 800 x 600 frame of each transition at its half way: the scene's draw list built and the
// scene drawn into the screen image, with a layer changing from one opaque full-screen picture
// to another. Each benchmark times its frame interleaved with the two references, frame by
// frame in the same loop: memcpy of the 1.92 MB screen ("x_memcpy") and, when built with
// VN_HAVE_PIXMAN, pixman compositing OVER a8r8g8b8 onto x8r8g8b8 at the same size ("x_pixman").
// Goals: the cross-fade at most 0.5 x pixman OVER, the slices and scrolls at most 1.5 x memcpy.
// The mask wipes (BM_MaskWipe) are timed against pixman OVER through an a8 mask of the screen's
// size ("x_pixman_mask"); goal: at most 1 x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/job.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/mask_wipe_item.h"

#if defined(VN_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr int32_t kTime = 1000;

// The scene reaches its layers and the clock through this host.
class BenchHost final : public TGraphicHost {
 public:
  uint32_t GetClock() override { return Clock; }
  gGraphic* GetScene() override { return Scene; }
  uint32_t Clock = 0;
  gGraphic* Scene = nullptr;
};

struct References {
  std::vector<uint32_t> from;
  std::vector<uint32_t> to;
#if defined(VN_HAVE_PIXMAN)
  std::vector<uint32_t> src;
  std::vector<uint32_t> dst;
  std::vector<uint8_t> mask;
  pixman_image_t* srcImage = nullptr;
  pixman_image_t* dstImage = nullptr;
  pixman_image_t* maskImage = nullptr;
#endif

  References() : from(kPixels), to(kPixels) {
    std::mt19937 rng(2024);
    for (uint32_t& p : from) p = rng() | 0xFF000000u;
#if defined(VN_HAVE_PIXMAN)
    src.resize(kPixels);
    dst.resize(kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
      // Premultiplied pixels with alpha spread over 0..255.
      const uint32_t a = rng() & 0xFF;
      uint32_t p = a << 24;
      for (int shift = 0; shift < 24; shift += 8) p |= ((rng() & 0xFF) * a / 255) << shift;
      src[i] = p;
      dst[i] = rng() | 0xFF000000u;
    }
    srcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
    dstImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
    mask.resize(kPixels);
    for (uint8_t& m : mask) m = static_cast<uint8_t>(rng());
    maskImage = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                         reinterpret_cast<uint32_t*>(mask.data()), kWidth);
#endif
  }
  ~References() {
#if defined(VN_HAVE_PIXMAN)
    pixman_image_unref(srcImage);
    pixman_image_unref(dstImage);
    pixman_image_unref(maskImage);
#endif
  }
  References(const References&) = delete;
  References& operator=(const References&) = delete;

  void Copy() {
    std::memcpy(to.data(), from.data(), kPixels * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  bool HasPixman() const {
#if defined(VN_HAVE_PIXMAN)
    return true;
#else
    return false;
#endif
  }
  void Over() {
#if defined(VN_HAVE_PIXMAN)
    pixman_image_composite32(PIXMAN_OP_OVER, srcImage, nullptr, dstImage, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    benchmark::ClobberMemory();
#endif
  }

  void OverMasked() {
#if defined(VN_HAVE_PIXMAN)
    pixman_image_composite32(PIXMAN_OP_OVER, srcImage, maskImage, dstImage, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    benchmark::ClobberMemory();
#endif
  }
};

References& Refs() {
  static References refs;
  return refs;
}

// A scene whose layer 0 changes from one full-screen picture to another through the effect of
// the type, stepped to its half way.
class TransitionScene {
 public:
  explicit TransitionScene(int32_t type) : installed_(&host_) {
    std::mt19937 rng(7);
    for (TArgbImage* image : {&old_, &new_}) {
      image->Create(kWidth, kHeight);
      for (size_t i = 0; i < kPixels; ++i) image->Pixels[i] = rng() | 0xFF000000u;
    }
    // The mask image of the mask-image wipe: a grey ramp across the screen with noise.
    mask_.Create(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        mask_.data[y * mask_.pitch + x] = static_cast<uint8_t>((x * 255 / kWidth + (rng() & 15)) & 0xFF);
      }
    }
    screen_.Create(kWidth, kHeight);
    scene_.Init(kWidth, kHeight);
    scene_.Reset();
    host_.Scene = &scene_;
    gSprite* layer = scene_.GetSprite(0);
    auto* before = new SprObjEx();
    before->SetImage(&old_);
    layer->SetSpriteObject(before);
    layer->Flag = 1;
    effect_.reset(dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + type)));
    auto* after = new SprObjEx();
    after->SetImage(&new_);
    effect_->SetTime(kTime);
    effect_->SetMask(&mask_);
    effect_->Begin(layer, after);
    host_.Clock = 1000;
    effect_->Step();
    host_.Clock = 1000 + kTime / 2;
    effect_->Step();
  }
  ~TransitionScene() {
    effect_.reset();
    scene_.ClearAll();
  }
  TransitionScene(const TransitionScene&) = delete;
  TransitionScene& operator=(const TransitionScene&) = delete;

  void Frame() {
    scene_.ClearLayers();
    scene_.BuildDrawList(false);
    scene_.Draw(screen_);
    benchmark::DoNotOptimize(screen_.Pixels);
    benchmark::ClobberMemory();
  }

  // The draw item of a mask wipe in the list the last Frame built, or null.
  TMaskWipeItem* MaskItem() {
    for (TDisplayGroup::TLayer& list : scene_.Layers) {
      for (TDisplayObject* object : list) {
        if (auto* item = dynamic_cast<TMaskWipeItem*>(object)) return item;
      }
    }
    return nullptr;
  }
  // The item's draw alone into the screen, without the rest of the scene.
  void DrawItem(TMaskWipeItem& item) {
    item.Draw(screen_);
    benchmark::DoNotOptimize(screen_.Pixels);
    benchmark::ClobberMemory();
  }

 private:
  BenchHost host_;
  TScopedGraphicHost installed_;
  TArgbImage old_;
  TArgbImage new_;
  TAlphaChannel mask_;
  TArgbImage screen_;
  gGraphic scene_;
  std::unique_ptr<GrDwarfEffect> effect_;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Per iteration: one frame of the transition, one memcpy and one pixman OVER, each timed on
// its own.
void BM_Transition(benchmark::State& state, int32_t type) {
  References& refs = Refs();
  TransitionScene scene(type);
  double frame = 0;
  double copy = 0;
  double over = 0;
  double overMasked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t0 = std::chrono::steady_clock::now();
    refs.Copy();
    auto t1 = std::chrono::steady_clock::now();
    refs.Over();
    auto t2 = std::chrono::steady_clock::now();
    refs.OverMasked();
    auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    scene.Frame();
    auto t4 = std::chrono::steady_clock::now();
    copy += Seconds(t0, t1);
    over += Seconds(t1, t2);
    overMasked += Seconds(t2, t3);
    frame += Seconds(t3, t4);
  }
  state.counters["x_memcpy"] = frame / copy;
  if (refs.HasPixman()) {
    state.counters["x_pixman"] = frame / over;
    state.counters["x_pixman_mask"] = frame / overMasked;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPixels) * 4);
}

BENCHMARK_CAPTURE(BM_Transition, Cut, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFade, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFadeAdd, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFadeMultiply, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceInX, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceOutX, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceInY, 11)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceOutY, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollRight, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollLeft, 15)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollDown, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollUp, 17)->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One frame of a mask wipe on the row set of the argument (1 SSE2, 2 AVX2), chosen after the
// images exist. Each iteration runs the frame, pixman OVER through its a8 mask and memcpy of the
// screen, each timed on its own, in turn, so that each finds its buffers after the other two's
// traffic. Then the wipe's draw item alone (the pair kernel with its judging, without the
// background and the list) is timed the same way in place of the frame. The counters are ratios
// of the medians: x_pixman_mask (the goal), x_memcpy, and x_pixman_pair for the item alone.
void BM_MaskWipe(benchmark::State& state, int32_t type) {
  References& refs = Refs();
  TransitionScene scene(type);
  EnableMmx(true);
  LimitSimdRows(state.range(0) >= 2 ? TSimdRowSet::Avx2 : TSimdRowSet::Sse2);
  scene.Frame();
  TMaskWipeItem* item = scene.MaskItem();
  bool fused = item != nullptr && item->DrewAsOne();
  std::vector<double> frame;
  std::vector<double> overMasked;
  std::vector<double> copy;
  const auto timed = [](std::vector<double>& times, auto&& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(Seconds(t0, std::chrono::steady_clock::now()));
  };
  for (auto _ : state) {
    timed(frame, [&] { scene.Frame(); });
    state.PauseTiming();
    timed(overMasked, [&] { refs.OverMasked(); });
    timed(copy, [&] { refs.Copy(); });
    state.ResumeTiming();
  }
  fused = fused && item->DrewAsOne();
  std::vector<double> pair;
  std::vector<double> pairPeer;
  if (item != nullptr) {
    for (size_t i = 0; i < std::max<size_t>(frame.size(), 16); ++i) {
      timed(pair, [&] { scene.DrawItem(*item); });
      timed(pairPeer, [&] { refs.OverMasked(); });
      refs.Copy();
    }
  }
  const bool simd = gUseMmx != 0;
  state.SetLabel(!simd   ? "path changed during the run"
                 : fused ? SimdRowSetName(ActiveSimdRowSet())
                         : "not drawn as one");
  LimitSimdRows(TSimdRowSet::Avx2);
  state.counters["x_memcpy"] = Median(frame) / Median(copy);
  if (refs.HasPixman()) {
    state.counters["x_pixman_mask"] = Median(frame) / Median(overMasked);
    if (!pair.empty()) state.counters["x_pixman_pair"] = Median(pair) / Median(pairPeer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPixels) * 4);
}

BENCHMARK_CAPTURE(BM_MaskWipe, MaskRamp, 4)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MaskWipe, MaskDiagonal, 7)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MaskWipe, MaskImage, 13)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
