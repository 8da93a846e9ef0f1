// One 800 x 600 frame of each transition at its half way: the scene's draw list built and the
// scene drawn into the screen image, with a layer changing from one opaque full-screen picture
// to another. Each frame is measured against two references of the same size: memcpy of the
// 1.92 MB screen ("x_memcpy") and, when built with VN_HAVE_PIXMAN, pixman compositing OVER
// a8r8g8b8 onto x8r8g8b8 ("x_pixman"). Goals: the cross-fade at most 0.5 x pixman OVER, the
// slices and scrolls at most 1.5 x memcpy. The mask wipes are also timed against pixman OVER
// through an a8 mask of the screen's size ("x_pixman_mask"); goal: at most 1 x. BM_MaskWipe
// times them again on a chosen row set, with the wipe's draw item alone beside the frame.
//
// Every operation works on buffers of its own, and each ratio is a ratio of medians, the frame
// and its references measured alternately in the same run and in the same cache state:
// - warm (the counters above): a batch of runs of one operation after three untimed runs of it,
//   as a running transition draws frame after frame from the same pictures into the same screen
//   (after a single untimed run, an operation that follows one on the same buffers still runs
//   faster than one that follows another's);
// - cold ("..._cold"): one run of each operation in turn, so that each finds its data pushed
//   out by the others' (at least 8 MB since its last run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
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
  std::vector<uint32_t> maskedSrc;
  std::vector<uint32_t> maskedDst;
  std::vector<uint8_t> mask;
  pixman_image_t* srcImage = nullptr;
  pixman_image_t* dstImage = nullptr;
  pixman_image_t* maskedSrcImage = nullptr;
  pixman_image_t* maskedDstImage = nullptr;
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
    maskedSrc = src;
    maskedDst = dst;
    srcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
    dstImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
    maskedSrcImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, maskedSrc.data(),
                                              kWidth * 4);
    maskedDstImage = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, maskedDst.data(),
                                              kWidth * 4);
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
    pixman_image_unref(maskedSrcImage);
    pixman_image_unref(maskedDstImage);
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
    pixman_image_composite32(PIXMAN_OP_OVER, maskedSrcImage, maskImage, maskedDstImage, 0, 0, 0,
                             0, 0, 0, kWidth, kHeight);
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
  explicit TransitionScene(int32_t type) : type_(type), installed_(&host_) {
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

  // The frame's pixels drawn by calling the kernel rows straight on the same buffers, for the
  // transitions where that is a few calls (the cut, the cross-fade, the horizontal scrolls):
  // what the frame would cost without the scene's draw machinery. False for the others.
  bool HasBare() const { return type_ == 0 || type_ == 1 || type_ == 14 || type_ == 15; }
  void Bare() {
    const TSimdRows& rows = SimdRows();
    const int32_t half = kWidth / 2;
    // Row y of the screen from x0 to x0 + n, from column c0 of the image.
    auto copy = [&](const TArgbImage& from, int32_t c0, int32_t x0, int32_t n) {
      for (int32_t y = 0; y < kHeight; ++y) {
        rows.CopyOpaque(screen_.PixelAddress(x0, y), from.PixelAddress(c0, y), n);
      }
    };
    switch (type_) {
      case 0: copy(new_, 0, 0, kWidth); break;
      case 1: {
        TBlitParams a;
        a.Image = &old_;
        TBlitParams b;
        b.Image = &new_;
        CrossFadeBlit(&screen_, 0, 0, a, 0, 0, b, 0, 0, kWidth, kHeight, 255,
                      static_cast<uint32_t>(kTime / 2 * 255 / kTime));
        break;
      }
      case 14:
        copy(old_, 0, half, half);
        copy(new_, half, 0, half);
        break;
      case 15:
        copy(old_, half, 0, half);
        copy(new_, 0, half, half);
        break;
      default: break;
    }
    benchmark::DoNotOptimize(screen_.Pixels);
    benchmark::ClobberMemory();
  }
  // The bare calls give the frame's pixels.
  bool BareMatchesFrame() {
    Frame();
    const std::vector<uint32_t> frame(screen_.Pixels, screen_.Pixels + kPixels);
    std::fill(screen_.Pixels, screen_.Pixels + kPixels, 0u);
    Bare();
    return std::equal(frame.begin(), frame.end(), screen_.Pixels);
  }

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
  int32_t type_;
  BenchHost host_;
  TScopedGraphicHost installed_;
  TArgbImage old_;
  TArgbImage new_;
  TAlphaChannel mask_;
  TArgbImage screen_;
  gGraphic scene_;
  std::unique_ptr<GrDwarfEffect> effect_;
};

// Seconds of one run of f, the mean over a batch of runs.
template <typename F>
double TimeRuns(F&& f, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count() / runs;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The times of the frame and of its references, one list of samples each.
struct Samples {
  std::vector<double> frame;
  std::vector<double> copy;
  std::vector<double> over;
  std::vector<double> overMasked;
  std::vector<double> bare;
};

// Frames drawn back to back are what the benchmark's own time shows. Then the frame and its
// references are measured alternately, warm and cold (see the top of the file), and the
// counters report the ratios of the medians.
void BM_Transition(benchmark::State& state, int32_t type) {
  References& refs = Refs();
  TransitionScene scene(type);
  for (auto _ : state) scene.Frame();
  auto frame = [&] { scene.Frame(); };
  auto copy = [&] { refs.Copy(); };
  auto over = [&] { refs.Over(); };
  auto overMasked = [&] { refs.OverMasked(); };
  auto bare = [&] { scene.Bare(); };
  const bool hasBare = scene.HasBare();
  if (hasBare && !scene.BareMatchesFrame()) {
    state.SkipWithError("the bare kernel calls do not give the frame's pixels");
    return;
  }
  constexpr int kRounds = 9;
  constexpr int kBatch = 4;
  constexpr int kWarmUp = 3;
  Samples warm;
  auto warmBatch = [&](auto& f, std::vector<double>& into) {
    for (int k = 0; k < kWarmUp; ++k) f();
    into.push_back(TimeRuns(f, kBatch));
  };
  for (int r = 0; r < kRounds; ++r) {
    warmBatch(frame, warm.frame);
    warmBatch(copy, warm.copy);
    if (refs.HasPixman()) {
      warmBatch(over, warm.over);
      warmBatch(overMasked, warm.overMasked);
    }
    if (hasBare) warmBatch(bare, warm.bare);
  }
  // Cold: the references and then the frame, in turn; the bare calls take the frame's place in
  // rounds of their own (they use the frame's buffers).
  constexpr int kColdRounds = 15;
  Samples cold;
  for (int r = 0; r < kColdRounds; ++r) {
    cold.copy.push_back(TimeRuns(copy, 1));
    if (refs.HasPixman()) {
      cold.over.push_back(TimeRuns(over, 1));
      cold.overMasked.push_back(TimeRuns(overMasked, 1));
    }
    cold.frame.push_back(TimeRuns(frame, 1));
  }
  for (int r = 0; r < kColdRounds && hasBare; ++r) {
    copy();
    over();
    overMasked();
    cold.bare.push_back(TimeRuns(bare, 1));
  }
  auto report = [&](const Samples& s, const char* suffix) {
    const double f = Median(s.frame);
    state.counters[std::string("x_memcpy") + suffix] = f / Median(s.copy);
    if (!s.over.empty()) {
      state.counters[std::string("x_pixman") + suffix] = f / Median(s.over);
      state.counters[std::string("x_pixman_mask") + suffix] = f / Median(s.overMasked);
    }
    // The medians themselves, in microseconds.
    state.counters[std::string("us_frame") + suffix] = f * 1e6;
    state.counters[std::string("us_memcpy") + suffix] = Median(s.copy) * 1e6;
    if (!s.over.empty()) state.counters[std::string("us_pixman") + suffix] = Median(s.over) * 1e6;
    if (!s.bare.empty()) state.counters[std::string("x_bare") + suffix] = f / Median(s.bare);
  };
  report(warm, "");
  report(cold, "_cold");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPixels) * 4);
}

BENCHMARK_CAPTURE(BM_Transition, Cut, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFade, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFadeAdd, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, CrossFadeMultiply, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, MaskRamp, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, MaskDiagonal, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, MaskImage, 13)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceInX, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceOutX, 10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceInY, 11)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, SliceOutY, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollRight, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollLeft, 15)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollDown, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Transition, ScrollUp, 17)->Unit(benchmark::kMicrosecond);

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
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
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
