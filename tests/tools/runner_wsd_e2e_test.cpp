// End to end through the headless runner: a game folder holds a WSD definition (one texture, two
// characters of several chips, an animation that shows them in turn, fades, zooms and loops)
// and its picture. Two WSD sprites made from the name play it on two scene layers; every frame
// steps them once, and the PNG frames show the character, opacity and zoom of each step at its
// tick. The two sprites share one definition, which holds one picture of the image bank; once
// released, the definition and its picture are evicted by the banks' budgets, while a picture
// still in use stays.
//
// The sprites are put on the layers from code before the first frame (the layer commands belong
// to another family of commands).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/resource_banks.h"
#include "graphics/sprite.h"
#include "resources/spd_sprite.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/frame_math.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace pb = picture_bytes;

namespace {

constexpr int32_t kFrames = 32;
constexpr uint32_t kRed = 0xFF2020;
constexpr uint32_t kGreen = 0x20FF20;

// The texture: its left half red, its right half green (64 x 32).
std::vector<uint32_t> Texture() {
  std::vector<uint32_t> pixels(64 * 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 64; ++x) pixels[y * 64 + x] = 0xFF000000u | (x < 32 ? kRed : kGreen);
  }
  return pixels;
}

constexpr const char* kDefinition =
    "[FileInfo]\r\n"
    "kind=WSD\r\n"
    "numTexture=1\r\n"
    "numCharactor=2\r\n"
    "numAnimation=1\r\n"
    "[Texture]\r\n"
    "File0=tex.png\r\n"
    "[Charactor_0]\r\n"
    "numChip=1\r\n"
    "Chip0=0,0,0,0,0,32,32\r\n"
    "[Charactor_1]\r\n"
    "numChip=2\r\n"
    "Chip0=0,0,0,32,0,32,32\r\n"
    "Chip1=0,40,0,0,0,8,8\r\n"
    "[Animation_0]\r\n"
    "comment=turns, fades, zooms\r\n"
    "Step0=mark\r\n"
    "Step1=time,3,0\r\n"
    "Step2=time,3,1\r\n"
    "Step3=blend,128,4\r\n"
    "Step4=zoom,2000,2000,2\r\n"
    "Step5=blend,255,1\r\n"
    "Step6=zoom,1000,1000,1\r\n"
    "Step7=until\r\n";

// The state of tick t (1 = the tick of Restart) of the animation: a cycle of 14 ticks.
struct Tick {
  int32_t combination;
  int32_t alpha;
  float zoom;
};
Tick TickOf(int32_t t) {
  const int32_t c = (t - 1) % 14 + 1;
  static const Tick kTicks[15] = {
      {0, 0, 0},          {0, 255, 1.0f},   {0, 255, 1.0f},  {0, 255, 1.0f},
      {1, 255, 1.0f},     {1, 255, 1.0f},   {1, 255, 1.0f},  {1, 224, 1.0f},
      {1, 192, 1.0f},     {1, 160, 1.0f},   {1, 128, 1.0f},  {1, 128, 1.5f},
      {1, 128, 2.0f},     {1, 255, 2.0f},   {1, 255, 1.0f},
  };
  return kTicks[c];
}

class WsdRun {
 public:
  WsdRun() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9",
                runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(".label START\nloop:\n    Cmd 0x1206\n"
                                                     "    Jump @loop\n")));
    disk_.Write("/game/tex.png", pb::PngRgba(64, 32, Texture()));
    disk_.Write("/game/other.png", pb::PngRgba(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FFu)));
    disk_.Write("/game/third.png", pb::PngRgba(64, 64, std::vector<uint32_t>(64 * 64, 0xFF00FFFFu)));
    disk_.Write("/game/anim.wsd", kDefinition);
  }

  void Run() {
    runner::Options options;
    options.gameFolder = "/game";
    runner_fixture::WriteEveryFrame(options, kFrames, disk_.Host("/out"));
    options.prepare = [this](TSceneEngine& engine) {
      engine_ = &engine;
      gGraphic* scene = engine.GetSceneGraphic();
      for (int32_t layer : {1, 2}) {
        std::unique_ptr<TDisplayObject> sprite = engine.LoadGraphic("anim.wsd");
        if (sprite == nullptr) return;
        sprite->SetPos(layer == 1 ? 100 : 400, 100);
        sprites_.push_back(dynamic_cast<TSpdSprite*>(sprite.get()));
        scene->GetSprite(layer)->SetSpriteObject(sprite.release());
      }
      SurfaceBank& images = *engine.GetSurfaceBank();
      SpdBank& definitions = *engine.GetSpdBank();
      sharedDefinition_ = sprites_.size() == 2 && sprites_[0]->GetData() == sprites_[1]->GetData();
      definitionRefs_ = definitions.GetEntries().empty() ? 0 : definitions.GetEntries().front()->RefCount;
      for (const auto& entry : images.GetEntries()) {
        if (entry->Name == "tex.png") ++textureEntries_;
      }
    };
    options.onFrame = [this](int32_t frame, const TArgbImage&) {
      if (sprites_.size() == 2) {
        const TSpdPlayState& s = sprites_[0]->GetPlayState();
        ticks_[frame] = Tick{sprites_[0]->GetCombiNo(), s.Alpha, s.StepZoomX};
        sameAsOther_ &= sprites_[1]->GetCombiNo() == sprites_[0]->GetCombiNo() &&
                        sprites_[1]->GetPlayState().Alpha == s.Alpha;
      }
      if (frame == kFrames - 1) Evict();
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

  // The last frame: both sprites released, the definition bank trimmed to nothing, then a
  // picture acquired beyond the image bank's budget.
  void Evict() {
    gGraphic* scene = engine_->GetSceneGraphic();
    SurfaceBank& images = *engine_->GetSurfaceBank();
    SpdBank& definitions = *engine_->GetSpdBank();
    TArgbImage* kept = images.Acquire("tex.png", TTransparency{});  // a user of its own
    scene->GetSprite(1)->ReleaseSprite();
    scene->GetSprite(2)->ReleaseSprite();
    sprites_.clear();
    definitionKeptUnreferenced_ =
        definitions.GetEntries().size() == 1 && definitions.GetEntries().front()->RefCount == 0;
    definitions.Trim(0);
    definitionEvicted_ = definitions.GetEntries().empty();
    images.Budget = 64 * 64 * 4;
    TArgbImage* other = images.Acquire("other.png", TTransparency{});
    // tex.png is still used (kept): the budget cannot evict it.
    textureKept_ = images.Find(kept) != nullptr;
    images.Release(kept);
    images.Release(other);
    TArgbImage* again = images.Acquire("third.png", TTransparency{});
    // Now tex.png is unreferenced and lies first: the new picture puts the bank over its
    // budget, and it goes.
    textureEvicted_ = true;
    for (const auto& entry : images.GetEntries()) {
      if (entry->Name == "tex.png") textureEvicted_ = false;
    }
    images.Release(again);
  }

  TempDisk disk_;
  TSceneEngine* engine_ = nullptr;
  std::vector<TSpdSprite*> sprites_;
  bool sharedDefinition_ = false;
  int32_t definitionRefs_ = 0;
  int32_t textureEntries_ = 0;
  bool sameAsOther_ = true;
  bool definitionKeptUnreferenced_ = false;
  bool definitionEvicted_ = false;
  bool textureKept_ = false;
  bool textureEvicted_ = false;
  std::map<int32_t, Tick> ticks_;
  std::map<int32_t, PngPicture> frames_;
};

class RunnerWsd : public runner_fixture::SharedRunTest<WsdRun> {};

uint32_t Scaled(uint32_t colour, int32_t alpha) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    out |= (((colour >> shift) & 0xFF) * static_cast<uint32_t>(alpha) / 255) << shift;
  }
  return out;
}

bool Near(uint32_t got, uint32_t want) { return frame_math::Near(got, want, 2); }

TEST_F(RunnerWsd, EveryFrameStepsTheSpritesThroughTheirSteps) {
  ASSERT_EQ(run_->ticks_.size(), static_cast<size_t>(kFrames));
  // The sprites restarted when they were made (tick 1); frame f shows tick f + 2.
  for (int32_t f = 0; f < kFrames; ++f) {
    const Tick want = TickOf(f + 2);
    const Tick got = run_->ticks_[f];
    EXPECT_EQ(got.combination, want.combination) << "frame " << f;
    EXPECT_EQ(got.alpha, want.alpha) << "frame " << f;
    EXPECT_EQ(got.zoom, want.zoom) << "frame " << f;
  }
  EXPECT_TRUE(run_->sameAsOther_);
}

TEST_F(RunnerWsd, ThePngFramesShowEachStep) {
  for (int32_t f = 0; f < kFrames; ++f) {
    auto it = run_->frames_.find(f);
    ASSERT_NE(it, run_->frames_.end());
    const PngPicture& png = it->second;
    const Tick t = TickOf(f + 2);
    const int32_t s = static_cast<int32_t>(t.zoom);  // 1 or 2 at the frames checked
    if (t.zoom != 1.0f && t.zoom != 2.0f) continue;
    for (int32_t base : {100, 400}) {
      SCOPED_TRACE(testing::Message() << "frame " << f << ", sprite at " << base);
      const uint32_t first = png.At(base + 1, 101);
      const uint32_t chip = png.At(base + 40 * s + 1, 101);
      if (t.combination == 0) {
        EXPECT_TRUE(Near(first, Scaled(kRed, t.alpha))) << std::hex << first;
        EXPECT_EQ(png.At(base + 32, 101), 0u);
        EXPECT_EQ(chip, 0u);
      } else {
        EXPECT_TRUE(Near(first, Scaled(kGreen, t.alpha))) << std::hex << first;
        EXPECT_TRUE(Near(png.At(base + 32 * s - 1, 100 + 32 * s - 1), Scaled(kGreen, t.alpha)));
        EXPECT_EQ(png.At(base + 32 * s, 100 + 32 * s), 0u);
        EXPECT_TRUE(Near(chip, Scaled(kRed, t.alpha))) << std::hex << chip;
        EXPECT_EQ(png.At(base + 48 * s, 101), 0u);
      }
    }
  }
}

TEST_F(RunnerWsd, TheSpritesShareOneDefinitionAndOnePictureThatTheBudgetsEvict) {
  EXPECT_TRUE(run_->sharedDefinition_);
  EXPECT_EQ(run_->definitionRefs_, 2);
  EXPECT_EQ(run_->textureEntries_, 1);
  EXPECT_TRUE(run_->definitionKeptUnreferenced_);
  EXPECT_TRUE(run_->definitionEvicted_);
  EXPECT_TRUE(run_->textureKept_);
  EXPECT_TRUE(run_->textureEvicted_);
}

}  // namespace
