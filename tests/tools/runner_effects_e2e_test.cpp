// End to end through the headless runner: a scene layer changes its picture three times, by a
// cross-fade, a horizontal slice and a push scroll, and the PNG frames show each at its start, a
// quarter, the half and the end as the formulas of the effects give them. The game is saved in
// the middle of the scroll and loaded after it: the scroll runs again from where it was saved.
// A fourth change while skipping shows the new picture at once.
//
// The graphics commands that start transitions by script arrive later: the test starts each
// effect from code, through the scene hub, between frames (the runner's frame hook), as those
// commands will (a style, the effect made from it, begun on the layer with the new picture and
// listed with the core). The pictures are made in code; a small image-reference form lets the
// save carry them by name, in place of the image bank that arrives later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "engine/core.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "runner/runner.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/frame_math.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

constexpr int32_t kW = 800;
constexpr int32_t kH = 600;
// Every effect runs 640 ms: 40 frames of 16 ms.
constexpr int32_t kTime = 640;
constexpr int32_t kSpan = kTime / static_cast<int32_t>(runner::kFrameMs);

// The styles of the three changes and the layer they work on.
constexpr int32_t kFadeStyle = 100;   // cross-fade (type 1)
constexpr int32_t kSliceStyle = 101;  // horizontal slice in (type 9)
constexpr int32_t kScrollStyle = 102; // push scroll to the left (type 15)
constexpr int32_t kLayer = 0;

// The frames: the first step of each effect shows its start.
constexpr int32_t kFadeStart = 0;     // begun before the first frame
constexpr int32_t kSliceStart = 46;   // begun after frame 45
constexpr int32_t kScrollStart = 91;  // begun after frame 90
constexpr int32_t kSaveAfter = kScrollStart + 10;  // saved after the quarter's frame
constexpr int32_t kLoadAfter = 140;   // after the scroll ended, the save is loaded
constexpr int32_t kSkipStart = 176;   // a cross-fade begun while skipping
constexpr int32_t kFrames = 180;

// Picture A: one colour. Picture B: the column and the row in the colour, so that every move
// shows.
constexpr uint32_t kColourA = 0x2060A0;
uint32_t ColourB(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(x >> 8) << 14) |
         (static_cast<uint32_t>(y & 0xFF) << 8) | 0x40u;
}

std::string Script() {
  // The script idles, asking for a frame every pass.
  return ".label START\n"
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

// Saves refer to the two pictures by a number: 0 none, 1 A, 2 B.
class PictureRefs final : public TImageRefArchiver {
 public:
  PictureRefs(TArgbImage* a, TArgbImage* b) : a_(a), b_(b), previous_(gImageRefArchiver) {
    gImageRefArchiver = this;
  }
  ~PictureRefs() { gImageRefArchiver = previous_; }

  void SerializeImageRef(TArchive* archive, TArgbImage** image) override {
    uint8_t number = *image == a_ ? 1 : *image == b_ ? 2 : 0;
    archive->SerializeUInt8("Image", &number);
    if (archive->IsLoading()) *image = number == 1 ? a_ : number == 2 ? b_ : nullptr;
  }

 private:
  TArgbImage* a_;
  TArgbImage* b_;
  TImageRefArchiver* previous_;
};

using frame_math::Mix;

// Channels equal within the rounding of the blend kernels.
bool Near(uint32_t got, uint32_t want) { return frame_math::Near(got, want, 1); }

// The points looked at in every check.
const TPoint kPoints[] = {{0, 0},   {1, 1},     {37, 2},    {399, 299}, {400, 300},
                          {401, 301}, {600, 10}, {799, 598}, {799, 599}, {123, 457}};

// One run for all the tests below.
class EffectsRun {
 public:
  EffectsRun() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    a_.CreateFilled(kW, kH, 0xFF000000u | kColourA);
    b_.CreateFilled(kW, kH, 0xFF000000u);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) b_.Pixels[y * kW + x] = 0xFF000000u | ColourB(x, y);
    }
  }

  // A change of the layer's picture by a style, as the graphics commands make it.
  void Change(TSceneEngine& engine, int32_t style, TArgbImage* picture) {
    gGraphic* scene = engine.GetSceneGraphic();
    GrDwarfEffect* effect = scene->CreateEffect(engine.GetCore()->GetThread(0), style);
    ASSERT_NE(effect, nullptr);
    auto* sprite = new SprObjEx();
    sprite->SetImage(picture);
    gSprite* layer = scene->GetSprite(kLayer);
    ASSERT_TRUE(effect->Begin(layer, sprite));
    engine.GetCore()->AddJob(effect);
  }

  void Run() {
    PictureRefs refs(&a_, &b_);
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = kFrames;
    options.pngFrames = Needed();
    options.pngFolder = disk_.Host("/out");
    options.prepare = [this](TSceneEngine& engine) {
      engine_ = &engine;
      gGraphic* scene = engine.GetSceneGraphic();
      scene->SetStyle(kFadeStyle, 1, kTime, nullptr);
      scene->SetStyle(kSliceStyle, 9, kTime, nullptr);
      scene->SetStyle(kScrollStyle, 15, kTime, nullptr);
      // The layer shows A; its Flag lets the script go on while its effects run.
      gSprite* layer = scene->GetSprite(kLayer);
      auto* sprite = new SprObjEx();
      sprite->SetImage(&a_);
      layer->SetSpriteObject(sprite);
      layer->Flag = 1;
      Change(engine, kFadeStyle, &b_);
    };
    options.onFrame = [this](int32_t frame, const TArgbImage&) {
      TSceneEngine& engine = *engine_;
      gCore* core = engine.GetCore();
      if (frame == kSliceStart - 1) Change(engine, kSliceStyle, &a_);
      if (frame == kScrollStart - 1) Change(engine, kScrollStyle, &b_);
      if (frame == kSaveAfter) {
        core->TakeSnapshot();
        core->ReadSaveHeaders();
        saved_ = core->SaveSlot(0);
      }
      if (frame == kLoadAfter) {
        core->ReadSaveHeaders();
        loaded_ = core->LoadSlot(0);
        gSprite* layer = engine.GetSceneGraphic()->GetSprite(kLayer);
        resumed_ = layer->RunningEffect != nullptr;
      }
      if (frame == kSkipStart - 1) {
        // The skip key held, where the script allows skipping.
        core->SetSkipBlock(SkipBlockScript, false);
        engine.GetSettings()->HeldSkipAll = true;
        Change(engine, kFadeStyle, &a_);
      }
      if (frame == kSkipStart) {
        skipped_ = engine.GetSceneGraphic()->GetSprite(kLayer)->RunningEffect == nullptr;
        engine.GetSettings()->HeldSkipAll = false;
      }
    };
    const runner::Result result = runner::Run(options);
    engine_ = nullptr;
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.framesRun, kFrames);
    for (const std::string& path : result.written) {
      PngPicture picture;
      ASSERT_TRUE(ReadPng(path, &picture)) << path;
      ASSERT_EQ(picture.width, static_cast<uint32_t>(kW));
      ASSERT_EQ(picture.height, static_cast<uint32_t>(kH));
      const int32_t frame = std::stoi(path.substr(path.size() - 9, 5));
      frames_[frame] = std::move(picture);
    }
  }

  // The frames the tests look at.
  static std::set<int32_t> Needed() {
    std::set<int32_t> frames;
    for (int32_t start : {kFadeStart, kSliceStart, kScrollStart}) {
      for (int32_t mark : {0, kSpan / 4, kSpan / 2, kSpan}) frames.insert(start + mark);
      frames.insert(start - 1);
    }
    for (int32_t k = 1; k <= kScrollStart + kSpan - kSaveAfter; ++k) {
      frames.insert(kSaveAfter + k);
      frames.insert(kLoadAfter + k);
    }
    frames.insert(kLoadAfter);
    frames.insert(kSkipStart - 1);
    frames.insert(kSkipStart);
    frames.erase(-1);
    return frames;
  }

  // Checks the frame at every point against what the effect shows there.
  template <typename Expected>
  void ExpectFrame(int32_t frame, Expected expected, const char* what) const {
    auto it = frames_.find(frame);
    ASSERT_NE(it, frames_.end()) << "frame " << frame << " was not written";
    const PngPicture& picture = it->second;
    for (const TPoint& p : kPoints) {
      const uint32_t want = expected(p.x, p.y);
      const uint32_t got = picture.At(p.x, p.y);
      EXPECT_TRUE(Near(got, want)) << what << ", frame " << frame << " at (" << p.x << ", "
                                   << p.y << "): " << std::hex << got << " for " << want;
    }
  }

  TempDisk disk_;
  TArgbImage a_;
  TArgbImage b_;
  const std::vector<uint8_t>& Rgb(int32_t frame) const { return frames_.at(frame).rgb; }

  TSceneEngine* engine_ = nullptr;  // during the run
  std::map<int32_t, PngPicture> frames_;
  bool saved_ = false;
  bool loaded_ = false;
  bool resumed_ = false;
  bool skipped_ = false;
};

class RunnerEffects : public runner_fixture::SharedRunTest<EffectsRun> {
 protected:
  void SetUp() override { ASSERT_FALSE(run_->frames_.empty()) << "the run failed"; }
};

// The elapsed time of a frame of an effect whose first step was frame `start`.
uint32_t ElapsedAt(int32_t frame, int32_t start) {
  return static_cast<uint32_t>(frame - start) * runner::kFrameMs;
}

TEST_F(RunnerEffects, CrossFadeSliceAndScrollFollowTheirFormulas) {
  const EffectsRun& run = *run_;
  const int32_t marks[] = {0, kSpan / 4, kSpan / 2, kSpan};

  // The cross-fade from A to B: level = elapsed x 255 / Time.
  for (int32_t mark : marks) {
    const int32_t frame = kFadeStart + mark;
    const int32_t level =
        std::min<int32_t>(255, static_cast<int32_t>(ElapsedAt(frame, kFadeStart)) * 255 / kTime);
    run.ExpectFrame(
        frame, [&](int32_t x, int32_t y) { return Mix(kColourA, ColourB(x, y), level); },
        "cross-fade");
  }
  // Over: B in the layer.
  run.ExpectFrame(kSliceStart - 1, ColourB, "after the cross-fade");

  // The slice of A into B: odd rows of A moved by +X, even rows by -X, X = (8192 - P) x W /
  // 8192; B where no line of A lies.
  for (int32_t mark : marks) {
    const int32_t frame = kSliceStart + mark;
    const int32_t p = GrDwarf::Progress(ElapsedAt(frame, kSliceStart), kTime);
    const int32_t X = (8192 - p) * kW / 8192;
    run.ExpectFrame(
        frame,
        [&](int32_t x, int32_t y) {
          if (X < 1) return kColourA;
          const int32_t sx = (y & 1) != 0 ? x - X : x + X;
          return sx >= 0 && sx < kW ? kColourA : ColourB(x, y);
        },
        "slice");
  }
  run.ExpectFrame(kScrollStart - 1, [](int32_t, int32_t) { return kColourA; }, "after the slice");

  // The scroll of B over A to the left: A at -dW, B at W - dW, dW = W x P / 8192.
  auto scrollAt = [](int32_t p) {
    const int32_t dW = kW * p / 8192;
    return [dW](int32_t x, int32_t y) {
      return x >= kW - dW ? ColourB(x - (kW - dW), y) : kColourA;
    };
  };
  for (int32_t mark : marks) {
    const int32_t frame = kScrollStart + mark;
    run.ExpectFrame(frame, scrollAt(GrDwarf::Progress(ElapsedAt(frame, kScrollStart), kTime)),
                "scroll");
  }
  run.ExpectFrame(kLoadAfter, ColourB, "after the scroll");
}

TEST_F(RunnerEffects, AnEffectSavedWhileRunningResumesAfterALoad) {
  const EffectsRun& run = *run_;
  EXPECT_TRUE(run.saved_);
  EXPECT_TRUE(run.loaded_);
  EXPECT_TRUE(run.resumed_) << "the loaded layer draws through the scroll again";
  // Saved after frame kSaveAfter, loaded after kLoadAfter: the frames after each show the same
  // time run, and so the same picture, all the way to the end.
  for (int32_t k = 1; k <= kScrollStart + kSpan - kSaveAfter; ++k) {
    const int32_t frame = kLoadAfter + k;
    const int32_t p = GrDwarf::Progress(ElapsedAt(kSaveAfter + k, kScrollStart), kTime);
    const int32_t dW = kW * p / 8192;
    run.ExpectFrame(
        frame,
        [&](int32_t x, int32_t y) { return x >= kW - dW ? ColourB(x - (kW - dW), y) : kColourA; },
        "resumed scroll");
    EXPECT_TRUE(run.Rgb(frame) == run.Rgb(kSaveAfter + k)) << "frame " << frame;
  }
}

TEST_F(RunnerEffects, SkippingEndsAnEffectAtOnce) {
  const EffectsRun& run = *run_;
  // Begun while the skip key is held: its first frame shows the new picture, A.
  run.ExpectFrame(kSkipStart - 1, ColourB, "before the skipped change");
  run.ExpectFrame(kSkipStart, [](int32_t, int32_t) { return kColourA; }, "skipped change");
  EXPECT_TRUE(run.skipped_) << "the effect is over after its first step";
}

}  // namespace
