// End to end through the headless runner: a script builds the composite background from parts
// with the background commands (a full-screen fill, a picture, a second picture), commits it at
// once, then prepares the back states (the first picture moved, the second cleared, a third
// added) and starts the split (0x1551) over 320 ms. The PNG frames show, at chosen times, the
// moving picture at a + (b - a) x p / 8192, the cleared one fading out at b - b x p / 8192 and
// the new one fading in at b x p / 8192, with p = (elapsed << 13) / time of the frame. The game
// is saved a quarter into the split and loaded after it ended: the split runs again from where
// it was saved. A second split, started while the skip key is held, ends at its first step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "runner/runner.h"
#include "scene/bgs_center.h"
#include "scene/graphic.h"
#include "scene/layer_jobs.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/frame_math.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace pb = picture_bytes;

namespace {

using frame_math::Mix;
using frame_math::Near;
using frame_math::Lerp;

constexpr int32_t kFrames = 110;
// The split runs 320 ms: 20 frames of 16 ms.
constexpr int32_t kTime = 320;
constexpr int32_t kSpan = kTime / static_cast<int32_t>(runner::kFrameMs);

constexpr uint32_t kFill = 0x204080;
// 64 x 32, moved from (100, 50) to (300, 200), and back again by the skipped split.
constexpr uint32_t kMover = 0xE01010;
// 40 x 40 at (600, 400), cleared: fades out.
constexpr uint32_t kLeaving = 0x10E020;
// 40 x 40 at (500, 100), added: fades in.
constexpr uint32_t kComing = 0xF0F040;

std::string Script() {
  return ".label START\n"
         "    Cmd 0x1543, 0, 0x204080\n"
         "    Cmd 0x1541, 1, \"mover.png\", 100, 50\n"
         "    Cmd 0x154b, 1, 5\n"
         "    Cmd 0x1541, 2, \"leaving.png\", 600, 400\n"
         "    Cmd 0x154b, 2, 5\n"
         "    Cmd 0x1550, 0\n"
         "    Cmd 0x1101, 100\n"
         "    Cmd 0x1548, 1, 300, 200\n"
         "    Cmd 0x1542, 2\n"
         "    Cmd 0x1541, 3, \"coming.png\", 500, 100\n"
         "    Cmd 0x154b, 3, 5\n"
         "    Cmd 0x1551, 320\n"
         "    Cmd 0x1101, 600\n"
         "    Cmd 0x1548, 1, 100, 50\n"
         "    Cmd 0x1551, 320\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

// What a frame knows of the split: the clock of the frame and the job's start while it runs.
struct FrameInfo {
  uint32_t clock = 0;
  bool split = false;
  uint32_t start = 0;
  TPoint mover{};  // where part 1's front picture stands
};

class SplitRun {
 public:
  SplitRun() {
    disk_.Write("/game/data/main.q9m", Str(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", Str(scriptasm::AssembleScriptOrThrow(Script())));
    disk_.Write("/game/mover.png",
                pb::PngRgba(64, 32, std::vector<uint32_t>(64 * 32, 0xFF000000u | kMover)));
    disk_.Write("/game/leaving.png",
                pb::PngRgba(40, 40, std::vector<uint32_t>(40 * 40, 0xFF000000u | kLeaving)));
    disk_.Write("/game/coming.png",
                pb::PngRgba(40, 40, std::vector<uint32_t>(40 * 40, 0xFF000000u | kComing)));
  }

  static std::string Str(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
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
      frames_[std::stoi(path.substr(path.size() - 9, 5))] = std::move(picture);
    }
  }

  void OnFrame(int32_t frame) {
    gCore* core = engine_->GetCore();
    TSceneBackground* bg = engine_->GetSceneGraphic()->GetBgsCenter();
    FrameInfo info;
    info.clock = static_cast<uint32_t>(core->GetClock());
    if (auto* job = dynamic_cast<BgsSplitDwarf*>(bg->RunningEffect)) {
      info.split = true;
      info.start = job->GetStart();
      if (splitStart_ < 0) splitStart_ = frame;
    }
    if (TDisplayObject* mover = bg->GetPart(1)->SpriteObject) info.mover = mover->GetPos();
    info_[frame] = info;
    if (splitStart_ >= 0 && frame == splitStart_ + kSpan / 4) {
      saveAfter_ = frame;
      core->TakeSnapshot();
      core->ReadSaveHeaders();
      saved_ = core->SaveSlot(0);
    }
    if (splitStart_ >= 0 && loadAfter_ < 0 && frame == splitStart_ + kSpan + 10) {
      loadAfter_ = frame;
      core->ReadSaveHeaders();
      loaded_ = core->LoadSlot(0);
      resumed_ = dynamic_cast<BgsSplitDwarf*>(bg->RunningEffect) != nullptr;
    }
    // The skip key held once the replayed split is over, during the wait before the second.
    if (loadAfter_ >= 0 && skipFrom_ < 0 && frame == loadAfter_ + kSpan) {
      skipFrom_ = frame;
      core->SetSkipBlock(SkipBlockScript, false);
      engine_->GetSettings()->HeldSkipAll = true;
    }
  }

  const PngPicture& Frame(int32_t frame) const { return frames_.at(frame); }
  const FrameInfo& Info(int32_t frame) const { return info_.at(frame); }
  // The progress of the split drawn in the frame (the end once it is over).
  int32_t ProgressAt(int32_t frame) const {
    const FrameInfo& info = Info(frame);
    if (!info.split) return GrDwarf::kProgressEnd;
    return GrDwarf::Progress(info.clock - info.start, kTime);
  }

  TempDisk disk_;
  TSceneEngine* engine_ = nullptr;
  std::map<int32_t, PngPicture> frames_;
  std::map<int32_t, FrameInfo> info_;
  int32_t splitStart_ = -1;
  int32_t saveAfter_ = -1;
  int32_t loadAfter_ = -1;
  int32_t skipFrom_ = -1;
  bool saved_ = false;
  bool loaded_ = false;
  bool resumed_ = false;
};

class RunnerBgsSplit : public runner_fixture::SharedRunTest<SplitRun> {
 protected:
  void SetUp() override { ASSERT_FALSE(run_->frames_.empty()) << "the run failed"; }

  // The frame at points inside and around each of the three pictures, at progress p, with the
  // moving picture going from `from` to `to`.
  static void ExpectSplitFrame(int32_t frame, int32_t p, TPoint from = {100, 50},
                               TPoint to = {300, 200}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const PngPicture& picture = run_->Frame(frame);
    const int32_t mx = Lerp(from.x, to.x, p);
    const int32_t my = Lerp(from.y, to.y, p);
    for (const TPoint& at : {TPoint{mx, my}, TPoint{mx + 63, my + 31}, TPoint{mx + 30, my + 15}}) {
      EXPECT_EQ(picture.At(at), kMover) << "moving picture at (" << at.x << ", " << at.y << ")";
    }
    for (const TPoint& at : {TPoint{mx - 1, my + 15}, TPoint{mx + 64, my + 15}, TPoint{5, 5}}) {
      EXPECT_EQ(picture.At(at), kFill) << "beside it at (" << at.x << ", " << at.y << ")";
    }
    const int32_t out = 255 - static_cast<int32_t>(255 * static_cast<int64_t>(p) / 8192);
    const int32_t in = static_cast<int32_t>(255 * static_cast<int64_t>(p) / 8192);
    for (const TPoint& at : {TPoint{600, 400}, TPoint{639, 439}, TPoint{620, 420}}) {
      const uint32_t want = Mix(kFill, kLeaving, out);
      EXPECT_TRUE(Near(picture.At(at), want, 2))
          << "fading out at (" << at.x << ", " << at.y << "): " << std::hex << picture.At(at)
          << " for " << want;
    }
    for (const TPoint& at : {TPoint{500, 100}, TPoint{539, 139}, TPoint{520, 120}}) {
      const uint32_t want = Mix(kFill, kComing, in);
      EXPECT_TRUE(Near(picture.At(at), want, 2))
          << "fading in at (" << at.x << ", " << at.y << "): " << std::hex << picture.At(at)
          << " for " << want;
    }
  }

};


TEST_F(RunnerBgsSplit, TheSplitRunsOverItsTimeByTheFormulas) {
  const SplitRun& run = *run_;
  ASSERT_GE(run.splitStart_, 0) << "no split job ran";
  // Before the split: the committed composition.
  ExpectSplitFrame(run.splitStart_ - 1, 0);
  for (int32_t mark : {0, kSpan / 4, kSpan / 2, 3 * kSpan / 4}) {
    const int32_t frame = run.splitStart_ + mark;
    const int32_t p = run.ProgressAt(frame);
    SCOPED_TRACE(testing::Message() << "frame " << frame << ", p " << p);
    ASSERT_TRUE(run.Info(frame).split);
    EXPECT_EQ(p, mark * 8192 / kSpan);
    ExpectSplitFrame(frame, p);
  }
  // Over: the back states committed and composed.
  const int32_t end = run.splitStart_ + kSpan;
  EXPECT_FALSE(run.Info(end).split);
  ExpectSplitFrame(end, GrDwarf::kProgressEnd);
  EXPECT_EQ(run.Info(end).mover.x, 300);
  EXPECT_EQ(run.Info(end).mover.y, 200);
}

TEST_F(RunnerBgsSplit, ASplitSavedWhileRunningResumesAfterALoad) {
  const SplitRun& run = *run_;
  EXPECT_TRUE(run.saved_);
  EXPECT_TRUE(run.loaded_);
  EXPECT_TRUE(run.resumed_) << "the loaded background is split by the job again";
  ASSERT_GE(run.saveAfter_, 0);
  ASSERT_GE(run.loadAfter_, 0);
  const int32_t left = run.splitStart_ + kSpan - run.saveAfter_;
  ASSERT_GT(left, 0);
  for (int32_t k = 1; k <= left + 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(run.ProgressAt(run.loadAfter_ + k), run.ProgressAt(run.saveAfter_ + k));
    EXPECT_TRUE(run.Frame(run.loadAfter_ + k).rgb == run.Frame(run.saveAfter_ + k).rgb);
  }
}

TEST_F(RunnerBgsSplit, SkippingEndsTheSplitAtItsFirstStep) {
  const SplitRun& run = *run_;
  ASSERT_GE(run.skipFrom_, 0);
  // The mover goes back from (300, 200) to (100, 50) in one frame, and no frame shows a split
  // part way.
  int32_t jump = -1;
  for (int32_t f = run.skipFrom_; f < kFrames; ++f) {
    EXPECT_FALSE(run.Info(f).split) << "frame " << f;
    if (jump < 0 && run.Info(f).mover.x == 100) jump = f;
  }
  ASSERT_GT(jump, run.skipFrom_) << "the second split never came";
  EXPECT_EQ(run.Info(jump - 1).mover.x, 300);
  ExpectSplitFrame(jump - 1, GrDwarf::kProgressEnd);
  // The leaving picture stays gone and the new one stays in.
  ExpectSplitFrame(jump, GrDwarf::kProgressEnd, {300, 200}, {100, 50});
  ExpectSplitFrame(kFrames - 1, GrDwarf::kProgressEnd, {300, 200}, {100, 50});
}

}  // namespace
