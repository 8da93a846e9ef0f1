// End to end through the headless runner: a script builds the composite background out of parts
// with the background commands only (a full-screen fill and a picture of the game folder,
// placed, moved, given a depth), commits it at once, then changes it twice: by the ramp wipe
// (a rule-image wipe) and by the mask-image wipe of a style whose mask is a picture of the
// game folder smaller than the screen. The PNG frames are checked at chosen times against the
// wipes' formulas, with the progress each frame was drawn at.
//
// The style with the mask is set up from code before the first frame (the style command belongs
// to the layer commands, which are not part of this family).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/resource_banks.h"
#include "runner/runner.h"
#include "scene/bgs_center.h"
#include "scene/graphic.h"
#include "scene/mask_effects.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/frame_math.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace pb = picture_bytes;

namespace {

using frame_math::Near;

constexpr int32_t kFrames = 150;
constexpr int32_t kMaskStyle = 20;
constexpr int32_t kMaskW = 40;
constexpr int32_t kMaskH = 30;

constexpr uint32_t kFill1 = 0x204080;
constexpr uint32_t kFill2 = 0x806020;
constexpr uint32_t kFill3 = 0x10A030;
constexpr uint32_t kChara = 0xE01010;

// The grey level of the mask picture at (x, y) of the mask.
int32_t MaskValue(int32_t x, int32_t y) { return (x * 5 + y * 2) & 0xFF; }

std::string Script() {
  return ".label START\n"
         "    Cmd 0x1543, 0, 0x204080\n"            // part 0: the whole screen in one colour
         "    Cmd 0x1541, 1, \"chara.png\", 100, 50\n"  // part 1: a picture at (100, 50)
         "    Cmd 0x154b, 1, 5\n"                   // drawn above part 0
         "    Cmd 0x1550, 0\n"                      // shown at once
         "    Cmd 0x1101, 100\n"
         "    Cmd 0x1543, 0, 0x806020\n"
         "    Cmd 0x1548, 1, 300, 200\n"            // the picture moves
         "    Cmd 0x1550, 4\n"                      // by the ramp wipe (500 ms)
         "    Cmd 0x1101, 100\n"
         "    Cmd 0x1543, 0, 0x10A030\n"
         "    Cmd 0x1542, 1, 1000000\n"             // every part from 1 on cleared
         "    Cmd 0x1550, 20\n"                     // by the mask image wipe (640 ms)
         "loop:\n"
         "    Cmd 0x1206\n"
         "    Jump @loop\n";
}

// The first composition, the second and the third at a point.
uint32_t First(int32_t x, int32_t y) {
  return x >= 100 && x < 164 && y >= 50 && y < 82 ? kChara : kFill1;
}
uint32_t Second(int32_t x, int32_t y) {
  return x >= 300 && x < 364 && y >= 200 && y < 232 ? kChara : kFill2;
}
uint32_t Third(int32_t, int32_t) { return kFill3; }

// What a frame was drawn with.
struct FrameState {
  int32_t kind = 0;  // 0 no wipe, 1 the ramp, 2 the mask image
  int32_t level = 0;  // the ramp's progress or the mask wipe's position
};

// The old picture through coverage 255 - b over what the screen held (the last frame: the
// background is the lowest layer, nothing clears below it), the new one through b over that.
uint32_t Wiped(uint32_t under, uint32_t old, uint32_t now, int32_t b) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t u = static_cast<int32_t>((under >> shift) & 0xFF);
    const int32_t o = static_cast<int32_t>((old >> shift) & 0xFF);
    const int32_t n = static_cast<int32_t>((now >> shift) & 0xFF);
    const int32_t a = 255 - b;
    const int32_t first = u + (o - u) * a / 255;
    out |= static_cast<uint32_t>(first + (n - first) * b / 255) << shift;
  }
  return out;
}

const TPoint kPoints[] = {{0, 0},     {5, 3},     {17, 1},    {31, 9},    {32, 10},
                          {120, 60},  {163, 81},  {310, 210}, {399, 299}, {640, 400},
                          {799, 599}, {250, 575}, {44, 33},   {79, 59},   {123, 457}};

class BgsWipesRun {
 public:
  BgsWipesRun() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(Script())));
    disk_.Write("/game/chara.png",
                pb::PngRgba(64, 32, std::vector<uint32_t>(64 * 32, 0xFF000000u | kChara)));
    std::vector<uint32_t> mask(kMaskW * kMaskH);
    for (int32_t y = 0; y < kMaskH; ++y) {
      for (int32_t x = 0; x < kMaskW; ++x) {
        const auto v = static_cast<uint32_t>(MaskValue(x, y));
        mask[static_cast<size_t>(y * kMaskW + x)] = 0xFF000000u | v << 16 | v << 8 | v;
      }
    }
    disk_.Write("/game/mask.png", pb::PngRgba(kMaskW, kMaskH, mask));
  }

  void Run() {
    runner::Options options;
    options.gameFolder = "/game";
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.prepare = [this](TSceneEngine& engine) {
      engine_ = &engine;
      TAlphaChannel* mask = engine.GetAlphaChBank()->Acquire("mask.png");
      maskLoaded_ = mask != nullptr;
      engine.GetSceneGraphic()->SetStyle(kMaskStyle, 13, 640, mask);
    };
    options.onFrame = [this](int32_t frame, const TArgbImage&) {
      TSceneBackground* bg = engine_->GetSceneGraphic()->GetBgsCenter();
      FrameState state;
      if (auto* ramp = dynamic_cast<GdeMask*>(bg->RunningEffect)) {
        state = FrameState{1, ramp->GetProgress()};
      } else if (auto* wipe = dynamic_cast<GdeAMask*>(bg->RunningEffect)) {
        state = FrameState{2, wipe->GetProcess()};
      }
      states_[frame] = state;
    };
    const runner::Result result = runner::Run(options);
    engine_ = nullptr;
    ASSERT_TRUE(result.ok) << result.error;
    for (const std::string& path : result.written) {
      PngPicture picture;
      ASSERT_TRUE(ReadPng(path, &picture)) << path;
      frames_[std::stoi(path.substr(path.size() - 9, 5))] = std::move(picture);
    }
  }

  // The frames drawn by a wipe of the kind, in order.
  std::vector<int32_t> FramesOf(int32_t kind) const {
    std::vector<int32_t> out;
    for (const auto& [frame, state] : states_) {
      if (state.kind == kind) out.push_back(frame);
    }
    return out;
  }

  TempDisk disk_;
  TSceneEngine* engine_ = nullptr;
  bool maskLoaded_ = false;
  std::map<int32_t, FrameState> states_;
  std::map<int32_t, PngPicture> frames_;
};

class RunnerBgsWipes : public runner_fixture::SharedRunTest<BgsWipesRun> {
 protected:
  template <typename Expected>
  void ExpectFrame(int32_t frame, Expected expected, int32_t tolerance, const char* what) {
    auto it = run_->frames_.find(frame);
    ASSERT_NE(it, run_->frames_.end()) << frame;
    for (const TPoint& p : kPoints) {
      const uint32_t want = expected(p.x, p.y);
      const uint32_t got = it->second.At(p.x, p.y);
      EXPECT_TRUE(Near(got, want, tolerance))
          << what << ", frame " << frame << " at (" << p.x << ", " << p.y << "): " << std::hex
          << got << " for " << want;
    }
  }
};

TEST_F(RunnerBgsWipes, TheCommandsComposeTheBackgroundFromItsParts) {
  ASSERT_TRUE(run_->maskLoaded_);
  ExpectFrame(1, First, 0, "the first composition");
  ExpectFrame(4, First, 0, "the first composition");
}

TEST_F(RunnerBgsWipes, TheRampWipeShowsTheNewPictureWhereTheRuleIsBelowTheStage) {
  const std::vector<int32_t> frames = run_->FramesOf(1);
  // 500 ms of 16 ms frames.
  ASSERT_GE(frames.size(), 30u);
  ASSERT_LE(frames.size(), 33u);
  for (size_t i : {size_t{0}, frames.size() / 4, frames.size() / 2, frames.size() - 1}) {
    const int32_t frame = frames[i];
    const int32_t stage = run_->states_[frame].level * 33 / 8192;
    ExpectFrame(
        frame,
        [stage](int32_t x, int32_t y) { return x % 32 < stage ? Second(x, y) : First(x, y); }, 0,
        "ramp");
  }
  ExpectFrame(frames.back() + 1, Second, 0, "after the ramp");
}

TEST_F(RunnerBgsWipes, TheMaskImageWipeFollowsTheThresholdOfEveryMaskPixel) {
  const std::vector<int32_t> frames = run_->FramesOf(2);
  ASSERT_GE(frames.size(), 38u);  // 640 ms
  ASSERT_LE(frames.size(), 41u);
  for (size_t i : {size_t{0}, size_t{5}, frames.size() / 4, frames.size() / 2,
                   frames.size() * 3 / 4, frames.size() - 1}) {
    const int32_t frame = frames[i];
    const int32_t position = run_->states_[frame].level;
    ExpectFrame(
        frame,
        [position, &under = run_->frames_[frame - 1]](int32_t x, int32_t y) {
          const int32_t b = std::clamp(position - 8 * MaskValue(x % kMaskW, y % kMaskH), 0, 255);
          return Wiped(under.At(x, y), Second(x, y), Third(x, y), b);
        },
        2, "mask image");
  }
  ExpectFrame(frames.back() + 1, Third, 0, "after the mask wipe");
  ExpectFrame(kFrames - 1, Third, 0, "at the end");
}

}  // namespace
