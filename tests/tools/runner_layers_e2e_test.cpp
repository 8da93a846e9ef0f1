// End to end through the headless runner: a script, with commands alone, loads a background and
// two character sprites from pictures in the game folder, moves the first, zooms the second and
// fades the first out. The PNG frames show each animation at chosen times as the formulas give
// it: v = from + (to - from) x p / 8192 with p = (elapsed << 13) / time. The game is saved a
// quarter into the fade and loaded after it ended: the fade runs again from where it was saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/core.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/layer_jobs.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/frame_math.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

using frame_math::Mix;
using frame_math::Near;
using frame_math::Lerp;

constexpr int32_t kW = 800;
constexpr int32_t kH = 600;
// Every animation runs 320 ms: 20 frames of 16 ms.
constexpr int32_t kTime = 320;
constexpr int32_t kSpan = kTime / static_cast<int32_t>(runner::kFrameMs);
constexpr int32_t kFrames = 130;

// The first sprite: 100 x 200 at (100, 300), moved to (300, 300), then faded out.
constexpr int32_t kFirst = 10;
constexpr uint32_t kFirstColour = 0xC04020;
// The second sprite: 80 x 160 at (500, 350), zoomed to 160 x 320 at (460, 270).
constexpr int32_t kSecond = 11;
constexpr uint32_t kSecondColour = 0x20C040;

// The background: the column and the row in the colour.
uint32_t Background(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) | 0x30u;
}

std::string Script() {
  return ".label START\n"
         "    Cmd 0x1508, 0, \"bg.png\"\n"
         "    Cmd 0x1501, 10, \"c1.png\", 100, 300\n"
         "    Cmd 0x1501, 11, \"c2.png\", 500, 350\n"
         "    Cmd 0x150a, 10, 300, 300, 320\n"
         "    Cmd 0x150b, 11, 460, 270, 200, 200, 320, 0x100\n"
         "    Cmd 0x1506, 10, 0, 320\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

// What a frame knows of one layer job: the clock of the frame and the job's start, while a job
// of the class runs on the layer.
struct FrameInfo {
  uint32_t clock = 0;
  bool zoomFirst = false;
  bool zoomSecond = false;
  bool fadeFirst = false;
  uint32_t start = 0;
};

class LayersRun {
 public:
  LayersRun() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    std::vector<uint32_t> bg(static_cast<size_t>(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) bg[static_cast<size_t>(y) * kW + x] = 0xFF000000u | Background(x, y);
    }
    disk_.Write("/game/bg.png", picture_bytes::PngRgba(kW, kH, bg));
    disk_.Write("/game/c1.png", picture_bytes::PngRgba(
                                    100, 200, std::vector<uint32_t>(100 * 200, 0xFF000000u | kFirstColour)));
    disk_.Write("/game/c2.png", picture_bytes::PngRgba(
                                    80, 160, std::vector<uint32_t>(80 * 160, 0xFF000000u | kSecondColour)));
  }

  void Run() {
    runner::Options options;
    options.gameFolder = "/game";
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.prepare = [this](TSceneEngine& engine) { engine_ = &engine; };
    options.onFrame = [this](int32_t frame, const TArgbImage&) { OnFrame(frame); };
    const runner::Result result = runner::Run(options);
    engine_ = nullptr;
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.framesRun, kFrames);
    for (const std::string& path : result.written) {
      PngPicture picture;
      ASSERT_TRUE(ReadPng(path, &picture)) << path;
      const int32_t frame = std::stoi(path.substr(path.size() - 9, 5));
      frames_[frame] = std::move(picture);
    }
  }

  void OnFrame(int32_t frame) {
    gCore* core = engine_->GetCore();
    gGraphic* scene = engine_->GetSceneGraphic();
    FrameInfo info;
    info.clock = static_cast<uint32_t>(core->GetClock());
    TLayerEffect* first = scene->GetSprite(kFirst)->RunningEffect;
    TLayerEffect* second = scene->GetSprite(kSecond)->RunningEffect;
    if (auto* job = dynamic_cast<GrZomeDwarf*>(first)) {
      info.zoomFirst = true;
      info.start = job->GetStart();
    }
    if (auto* job = dynamic_cast<GrZomeDwarf*>(second)) {
      info.zoomSecond = true;
      info.start = job->GetStart();
    }
    if (auto* job = dynamic_cast<BlendDwarf*>(first)) {
      info.fadeFirst = true;
      info.start = job->GetStart();
      if (fadeStart_ < 0) fadeStart_ = frame;
    }
    if (info.zoomFirst && moveStart_ < 0) moveStart_ = frame;
    if (info.zoomSecond && zoomStart_ < 0) zoomStart_ = frame;
    info_[frame] = info;
    if (fadeStart_ >= 0 && frame == fadeStart_ + kSpan / 4) {
      saveAfter_ = frame;
      core->TakeSnapshot();
      core->ReadSaveHeaders();
      saved_ = core->SaveSlot(0);
    }
    if (fadeStart_ >= 0 && frame == fadeStart_ + kSpan + 10) {
      loadAfter_ = frame;
      core->ReadSaveHeaders();
      loaded_ = core->LoadSlot(0);
      resumed_ = dynamic_cast<BlendDwarf*>(scene->GetSprite(kFirst)->RunningEffect) != nullptr;
    }
  }

  const PngPicture& Frame(int32_t frame) const { return frames_.at(frame); }
  const FrameInfo& Info(int32_t frame) const { return info_.at(frame); }
  // The progress of the job running in the frame (the end once it is over).
  int32_t ProgressAt(int32_t frame) const {
    const FrameInfo& info = Info(frame);
    if (!info.zoomFirst && !info.zoomSecond && !info.fadeFirst) return GrDwarf::kProgressEnd;
    return GrDwarf::Progress(info.clock - info.start, kTime);
  }

  TempDisk disk_;
  TSceneEngine* engine_ = nullptr;
  std::map<int32_t, PngPicture> frames_;
  std::map<int32_t, FrameInfo> info_;
  int32_t moveStart_ = -1;
  int32_t zoomStart_ = -1;
  int32_t fadeStart_ = -1;
  int32_t saveAfter_ = -1;
  int32_t loadAfter_ = -1;
  bool saved_ = false;
  bool loaded_ = false;
  bool resumed_ = false;
};

class RunnerLayers : public runner_fixture::SharedRunTest<LayersRun> {
 protected:
  void SetUp() override { ASSERT_FALSE(run_->frames_.empty()) << "the run failed"; }

  // Expects the rectangle (x, y, w, h) filled with the colour in the frame: its corners inside,
  // the points just outside its left and right edges showing what lies beside it.
  static void ExpectSprite(int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h,
                           uint32_t colour, int32_t tolerance, const char* what) {
    const PngPicture& picture = run_->Frame(frame);
    const int32_t midY = y + h / 2;
    const TPoint inside[] = {{x, y}, {x + w - 1, y}, {x, y + h - 1}, {x + w - 1, y + h - 1},
                             {x + w / 2, midY}};
    for (const TPoint& p : inside) {
      EXPECT_TRUE(Near(picture.At(p), colour, tolerance))
          << what << ", frame " << frame << " at (" << p.x << ", " << p.y << "): " << std::hex
          << picture.At(p) << " for " << colour;
    }
    for (const TPoint& p : {TPoint{x - 1, midY}, TPoint{x + w, midY}}) {
      EXPECT_TRUE(Near(picture.At(p), Background(p.x, p.y), 0))
          << what << ", beside, frame " << frame << " at (" << p.x << ", " << p.y << ")";
    }
  }

};

TEST_F(RunnerLayers, TheAnimationsRunOneAfterTheOtherForTheirTime) {
  const LayersRun& run = *run_;
  ASSERT_GE(run.moveStart_, 0);
  ASSERT_GE(run.zoomStart_, 0);
  ASSERT_GE(run.fadeStart_, 0);
  // Each job holds the script: the next one starts once it is over.
  EXPECT_GE(run.zoomStart_, run.moveStart_ + kSpan);
  EXPECT_GE(run.fadeStart_, run.zoomStart_ + kSpan);
  EXPECT_LE(run.fadeStart_, run.moveStart_ + 2 * kSpan + 4);
  // The background and the second sprite where the script put them before the move.
  ExpectSprite(run.moveStart_, 100, 300, 100, 200, kFirstColour, 0, "first sprite at the start");
  ExpectSprite(run.moveStart_, 500, 350, 80, 160, kSecondColour, 0, "second sprite at the start");
  EXPECT_EQ(run.Frame(run.moveStart_).At(5, 5), Background(5, 5));
}

TEST_F(RunnerLayers, TheMoveFollowsItsFormula) {
  const LayersRun& run = *run_;
  for (int32_t mark : {0, kSpan / 4, kSpan / 2, 3 * kSpan / 4, kSpan}) {
    const int32_t frame = run.moveStart_ + mark;
    const int32_t p = run.ProgressAt(frame);
    SCOPED_TRACE(testing::Message() << "frame " << frame << ", p " << p);
    EXPECT_EQ(p, std::min(GrDwarf::kProgressEnd, mark * 8192 / kSpan));
    ExpectSprite(frame, Lerp(100, 300, p), 300, 100, 200, kFirstColour, 0, "moving sprite");
  }
}

TEST_F(RunnerLayers, TheZoomFollowsItsFormula) {
  const LayersRun& run = *run_;
  for (int32_t mark : {0, kSpan / 4, kSpan / 2, 3 * kSpan / 4, kSpan}) {
    const int32_t frame = run.zoomStart_ + mark;
    const int32_t p = run.ProgressAt(frame);
    SCOPED_TRACE(testing::Message() << "frame " << frame << ", p " << p);
    ExpectSprite(frame, Lerp(500, 460, p), Lerp(350, 270, p), Lerp(80, 160, p), Lerp(160, 320, p),
                 kSecondColour, 0, "zooming sprite");
  }
  // The first sprite stays at its target meanwhile.
  ExpectSprite(run.zoomStart_ + kSpan / 2, 300, 300, 100, 200, kFirstColour, 0, "moved sprite");
}

TEST_F(RunnerLayers, TheFadeFollowsItsFormula) {
  const LayersRun& run = *run_;
  for (int32_t mark : {0, kSpan / 4, kSpan / 2, 3 * kSpan / 4}) {
    const int32_t frame = run.fadeStart_ + mark;
    const int32_t p = run.ProgressAt(frame);
    const int32_t blend = Lerp(255, 0, p);
    SCOPED_TRACE(testing::Message() << "frame " << frame << ", blend " << blend);
    const PngPicture& picture = run.Frame(frame);
    for (const TPoint& at : {TPoint{300, 300}, TPoint{399, 499}, TPoint{350, 410}}) {
      const uint32_t want = Mix(Background(at.x, at.y), kFirstColour, blend);
      // Within the rounding of the blend kernels (the plain and the SIMD path differ by it).
      EXPECT_TRUE(Near(picture.At(at), want, 2))
          << "at (" << at.x << ", " << at.y << "): " << std::hex << picture.At(at) << " for "
          << want;
    }
  }
  // Over: only the background where the sprite was.
  const PngPicture& over = run.Frame(run.fadeStart_ + kSpan);
  EXPECT_EQ(over.At(350, 410), Background(350, 410));
}

TEST_F(RunnerLayers, AFadeSavedWhileRunningResumesAfterALoad) {
  const LayersRun& run = *run_;
  EXPECT_TRUE(run.saved_);
  EXPECT_TRUE(run.loaded_);
  EXPECT_TRUE(run.resumed_) << "the loaded layer is faded by the job again";
  ASSERT_GE(run.saveAfter_, 0);
  ASSERT_GE(run.loadAfter_, 0);
  // The frames after the load show the same time run, and so the same pictures, as the frames
  // after the save, to the end of the fade.
  const int32_t left = run.fadeStart_ + kSpan - run.saveAfter_;
  ASSERT_GT(left, 0);
  for (int32_t k = 1; k <= left + 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(run.ProgressAt(run.loadAfter_ + k), run.ProgressAt(run.saveAfter_ + k));
    EXPECT_TRUE(run.Frame(run.loadAfter_ + k).rgb == run.Frame(run.saveAfter_ + k).rgb);
  }
}

}  // namespace
