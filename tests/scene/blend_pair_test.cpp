// The add and multiply cross-fades drawn in one pass give the frames of drawing the two
// pictures in turn: a small scene composed at every stage of the fade, over picture positions
// and sizes, layer opacities and target clips, on every row set; over a picture under the
// fading layer (which the pass reads in place of the target's pixels) or the scene's own
// background.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/job_list.h"
#include "graphics/argb_image.h"
#include "graphics/kernels_test_util.h"
#include "graphics/pair_blend.h"
#include "graphics/simd_model.h"
#include "graphics/sprite.h"
#include "scene/blend_effect.h"
#include "scene/doc_test_support.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/graphic_test_support.h"

namespace {

using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

constexpr int32_t kW = 24;
constexpr int32_t kH = 12;

struct FadeScene {
  const char* name;
  int32_t type;  // effect type: 2 add, 3 multiply
  int32_t newW, newH;
  int32_t oldX, oldY;  // the layer's placement of the old picture
  int32_t newX, newY;
  int32_t layerBlend;
  TRect clip;  // empty: none
  bool base = true;  // a picture under the fading layer; else the scene's own background
};

void Fill(TArgbImage* image, std::mt19937& rng) {
  for (int32_t i = 0; i < image->Width * image->Height; ++i) {
    // Opaque noise, with some pixels black and some white.
    const uint32_t r = rng();
    image->Pixels[i] = r % 9 == 0 ? 0xFF000000u : r % 9 == 1 ? 0xFFFFFFFFu : r | 0xFF000000u;
  }
}

TEST(BlendPair, AddAndMultiplyFadesGiveTheFramesOfDrawingEachPictureInTurn) {
  const FadeScene setups[] = {
      {"add, both the scene's size", 2, kW, kH, 0, 0, 0, 0, 255, {}},
      {"multiply, both the scene's size", 3, kW, kH, 0, 0, 0, 0, 255, {}},
      {"add, moved and smaller", 2, 15, 7, 3, 2, 5, 4, 255, {}},
      {"multiply, moved and smaller", 3, 15, 7, -2, 1, 6, -3, 255, {}},
      {"add, layer at half opacity", 2, kW, kH, 0, 0, 1, 0, 128, {}},
      {"multiply, layer at half opacity, clipped", 3, kW, kH, 2, 0, 0, 1, 100,
       TRect{3, 2, 20, 9}},
      {"add, clipped", 2, 20, kH, 0, 0, 4, 0, 255, TRect{1, 1, 23, 11}},
      {"add over the scene's background", 2, kW, kH, 0, 0, 0, 0, 255, {}, false},
      {"add, moved and smaller, over the scene's background", 2, 15, 7, 3, 2, 5, 4, 255, {},
       false},
  };
  std::mt19937 rng(1818);
  for (const FadeScene& s : setups) {
    for (TSimdRowSet set : kernels_test::RowSets()) {
      SCOPED_TRACE(std::string(s.name) + " " + SimdRowSetName(set));
      kernels_test::RowLimit limit(set);
      doc_test::CaptureScreenLink screen;
      FakeGraphicHost host;
      TJobList jobs(nullptr);
      host.Jobs = &jobs;
      Fill(host.Images.Add("old", kW, kH), rng);
      Fill(host.Images.Add("new", s.newW, s.newH), rng);
      TArgbImage* base = host.Images.Add("base", kW, kH);
      Fill(base, rng);
      const std::vector<uint32_t> baseOnly(base->Pixels, base->Pixels + kW * kH);
      auto scene = std::make_unique<gGraphic>();
      scene->Init(kW, kH);
      scene->Reset();
      host.Scene = scene.get();
      // A picture under the fading layer, so that the fade draws onto noise.
      if (s.base) scene->GetSprite(2)->Load("base", 0, 0, 0);
      gSprite* layer = scene->GetSprite(5);
      layer->Load("old", s.oldX, s.oldY, 0);
      layer->SetBlend(s.layerBlend);
      std::unique_ptr<GrDwarfEffect> effect(
          dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + s.type)));
      ASSERT_NE(effect, nullptr);
      effect->SetTime(255);
      std::unique_ptr<SprObjEx> after = MakeSprite(host.Images, "new");
      after->SetPos(s.newX, s.newY);
      ASSERT_TRUE(effect->Begin(layer, after.release()));
      auto compose = [&](bool pair) {
        UsePairBlend(pair);
        TArgbImage target;
        target.CreateFilled(kW, kH, 0xFF204060u);
        if (!IsRectEmpty(s.clip)) target.SetClip(s.clip);
        scene->ClearLayers();
        scene->BuildDrawList(false);
        scene->Draw(target);
        UsePairBlend(true);
        return std::vector<uint32_t>(target.Pixels, target.Pixels + kW * kH);
      };
      host.Clock = 1000;
      for (uint32_t t : {0u, 1u, 2u, 64u, 127u, 128u, 200u, 253u, 254u}) {
        SCOPED_TRACE(t);
        host.Clock = 1000 + t;
        effect->Step();
        ASSERT_FALSE(effect->IsFinished());
        const uint64_t overBefore = PairBlendOverDraws();
        const std::vector<uint32_t> fused = compose(true);
        // Half way, the pass reads the opaque picture under it in place of the target's.
        if (t == 128) {
          EXPECT_EQ(PairBlendOverDraws() - overBefore, 1u);
        }
        EXPECT_EQ(fused, compose(false));
        if (t > 0) {
          EXPECT_NE(fused, baseOnly);
        }
      }
      effect.reset();
      jobs.DeleteOwnedAndEmpty();
      scene.reset();
    }
  }
}

}  // namespace
