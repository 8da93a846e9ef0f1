// Transition effects: the effect base (binding a layer, timing, ending, handing over), the cut,
// the cross-fades, the slices and the scrolls, drawn into small scenes, and their saved forms.
#include "scene/effect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/job_list.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "scene/blend_effect.h"
#include "scene/doc_test_support.h"
#include "scene/graphic.h"
#include "scene/graphic_test_support.h"
#include "scene/mask_effects.h"
#include "scene/scroll_effect.h"
#include "scene/slice_effect.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

constexpr int32_t kCut = 0;
constexpr int32_t kBlend0 = 1;
constexpr int32_t kBlend2 = 2;
constexpr int32_t kBlend6 = 3;
constexpr int32_t kSliceInX = 9;
constexpr int32_t kSliceOutX = 10;
constexpr int32_t kSliceInY = 11;
constexpr int32_t kSliceOutY = 12;
constexpr int32_t kAMask = 13;
constexpr int32_t kScrollRight = 14;
constexpr int32_t kScrollLeft = 15;
constexpr int32_t kScrollDown = 16;
constexpr int32_t kScrollUp = 17;

// A picture that is not an image: a sub-blend object of the text kind that draws nothing.
class TextPicture : public TSubBlendObject {
 public:
  TSize GetSize() const override { return TSize{8, 4}; }
  void SetSize(int32_t, int32_t) override {}
  void Draw(TArgbImage&) override {}
  DisplayKind GetKind() const override { return KindText; }
  int32_t GetBlendCaps() const override { return 0; }
  int32_t GetBlendMode() const override { return 0; }
  int32_t GetBlend() const override { return 255; }
  void SetBlendMode(int32_t) override {}
  void SetBlend(int32_t) override {}
};

// The pixel of the test pictures at (x, y): the column in red, the row in green, the picture's
// tag in blue.
uint32_t PixelOf(int32_t x, int32_t y, uint32_t tag) {
  return 0xFF000000u | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | tag;
}
constexpr uint32_t kOld = 0x11;
constexpr uint32_t kNew = 0x22;
constexpr uint32_t kEmpty = 0xFF000000u;

// A small scene (8 x 4) with the host pointing at it and two pictures the size of the scene:
// "old" and "new", each pixel telling its column, row and picture.
class EffectTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 8;
  static constexpr int32_t kH = 4;

  EffectTest() {
    for (auto [name, tag] : {std::pair{"old", kOld}, std::pair{"new", kNew}}) {
      TArgbImage* image = host_.Images.Add(name, kW, kH);
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) image->Pixels[y * kW + x] = PixelOf(x, y, tag);
      }
    }
    host_.Jobs = &jobs_;
    scene_ = std::make_unique<gGraphic>();
    scene_->Init(kW, kH);
    scene_->Reset();
    host_.Scene = scene_.get();
    layer_ = scene_->GetSprite(5);
    layer_->Load("old", 0, 0, 0);
  }
  ~EffectTest() override {
    jobs_.DeleteOwnedAndEmpty();
    scene_.reset();
    EXPECT_EQ(host_.Images.Refs("old"), 0);
    EXPECT_EQ(host_.Images.Refs("new"), 0);
  }

  // A new effect of the type with the time, begun on the test layer with the "new" picture (or
  // the given one).
  std::unique_ptr<GrDwarfEffect> Begin(int32_t type, int32_t time,
                                       TDisplayObject* after = nullptr) {
    std::unique_ptr<GrDwarfEffect> effect(
        dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + type)));
    EXPECT_NE(effect, nullptr);
    effect->SetTime(time);
    if (after == nullptr) after = MakeSprite(host_.Images, "new").release();
    EXPECT_TRUE(effect->Begin(layer_, after));
    return effect;
  }

  // The scene composed into an image (its pixels).
  std::vector<uint32_t> Compose() {
    TArgbImage target;
    target.CreateFilled(kW, kH, kEmpty);
    scene_->ClearLayers();
    scene_->BuildDrawList(false);
    scene_->Draw(target);
    return std::vector<uint32_t>(target.Pixels, target.Pixels + kW * kH);
  }

  doc_test::CaptureScreenLink screen_;
  FakeGraphicHost host_;
  TJobList jobs_{nullptr};
  std::unique_ptr<gGraphic> scene_;
  gSprite* layer_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The effect base

TEST(SceneGraphicJobs, EveryTypeMakesItsClassWithItsDefaultTime) {
  struct Case {
    std::type_index type;
    int32_t defaultTime;
    int32_t blendMode;  // -1: not a cross-fade
  };
  const Case cases[kEffectTypeCount] = {
      {typeid(GdeCut), 0, -1},
      {typeid(GdeBlendMode0), 500, 0},
      {typeid(GdeBlendMode2), 500, 2},
      {typeid(GdeBlendMode6), 500, 6},
      {typeid(GdeMaskRamp), 500, -1},
      {typeid(GdeMaskRampReverse), 500, -1},
      {typeid(GdeMaskTriangle), 500, -1},
      {typeid(GdeMaskDiagonal), 2000, -1},
      {typeid(GdeMaskDiagonalReverse), 2000, -1},
      {typeid(GdeSliceInX), 2000, -1},
      {typeid(GdeSliceOutX), 2000, -1},
      {typeid(GdeSliceInY), 2000, -1},
      {typeid(GdeSliceOutY), 2000, -1},
      {typeid(GdeAMask), 2000, -1},
      {typeid(GdeScrollRight), 2000, -1},
      {typeid(GdeScrollLeft), 2000, -1},
      {typeid(GdeScrollDown), 2000, -1},
      {typeid(GdeScrollUp), 2000, -1},
  };
  // Through a job list, as saved lists and styles make them, once a scene exists.
  gGraphic scene;
  TJobList list(nullptr);
  for (int32_t type = 0; type < kEffectTypeCount; ++type) {
    SCOPED_TRACE(type);
    const Case& c = cases[type];
    std::unique_ptr<Dwarf> job(list.NewEffect(type));
    ASSERT_NE(job, nullptr);
    const Dwarf& made = *job;
    EXPECT_EQ(std::type_index(typeid(made)), c.type);
    EXPECT_EQ(job->GetJobCode(), JobEffect + type);
    EXPECT_FALSE(job->IsSingleton());
    EXPECT_FALSE(job->IsResident());
    auto* effect = dynamic_cast<GrDwarfEffect*>(job.get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->DefaultTime(), c.defaultTime);
    EXPECT_EQ(effect->GetTime(), -1);
    auto* blend = dynamic_cast<GdeBlend*>(job.get());
    EXPECT_EQ(blend != nullptr ? blend->BlendMode() : -1, c.blendMode);
  }
  EXPECT_EQ(MakeSceneGraphicJob(JobEffect + kEffectTypeCount), nullptr);
  EXPECT_EQ(MakeSceneGraphicJob(0x4001), nullptr);
}

TEST_F(EffectTest, BeginTakesTheLayerOverByItsFlags) {
  struct Case {
    int32_t flag;
    bool holds;
    bool paused;
    bool releasesHeld;
  };
  const Case cases[] = {
      {0, true, false, true},
      {1, false, false, true},  // bit 0: the thread goes on
      {2, true, true, false},   // bit 1: waits for a later effect without it
      {3, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // An effect that waits on another layer (its Flag has bit 1), listed with the core.
    GdeCut waiting;
    scene_->GetSprite(11)->Flag = 2;
    waiting.Begin(scene_->GetSprite(11), nullptr);
    ASSERT_TRUE(waiting.IsPaused());
    jobs_.Add(&waiting);

    layer_->Flag = c.flag;
    TDisplayObject* old = layer_->SpriteObject;
    std::unique_ptr<GrDwarfEffect> effect = Begin(kSliceInX, -1);
    EXPECT_EQ(effect->HoldsThread(), c.holds);
    EXPECT_EQ(effect->IsPaused(), c.paused);
    EXPECT_EQ(waiting.IsPaused(), !c.releasesHeld);
    EXPECT_EQ(effect->GetTime(), 2000) << "-1 is the class's own time";
    EXPECT_EQ(effect->before, old);
    EXPECT_EQ(layer_->SpriteObject, old) << "the layer still holds the old picture";
    EXPECT_EQ(layer_->RunningEffect, effect.get());
    EXPECT_EQ(effect->GetLayer(), layer_);

    jobs_.Unlink(&waiting);
    waiting.Finish();
    effect->Finish();
    layer_->Flag = 0;
    layer_->Load("old", 0, 0, 0);
  }
}

TEST_F(EffectTest, StartTakesTheClockAndTheTimeRunIsASignedDifference) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kSliceInX, 2000);
  host_.Clock = 5000;
  effect->Step();
  EXPECT_EQ(effect->GetStart(), 5000u);
  EXPECT_EQ(host_.ClockUpdates, 1);
  EXPECT_FALSE(host_.IdleRender);
  EXPECT_EQ(host_.InputResets, 1);
  EXPECT_EQ(effect->Elapsed(), 0u);

  struct Case {
    const char* what;
    uint32_t start;
    uint32_t now;
    uint32_t startAfter;
    uint32_t elapsed;
  };
  const Case cases[] = {
      {"running", 5000, 5500, 5000, 500},
      {"a start later than the clock moves to it", 9000, 5500, 5500, 0},
      // The clock wraps past 2^32 during the effect: the start stays, the time runs on.
      {"the clock wraps", 0xFFFFFF00u, 0x00000100u, 0xFFFFFF00u, 0x200},
      {"the clock just before the start", 0x00000010u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    effect->start = c.start;
    effect->Abort = false;
    host_.Clock = c.now;
    EXPECT_TRUE(effect->Step());
    EXPECT_EQ(effect->GetStart(), c.startAfter);
    EXPECT_EQ(effect->Elapsed(), c.elapsed);
  }
}

// Skipping, the "ScreenEffect" setting off or an abort end every effect at its first step with
// the new picture in the layer.
TEST_F(EffectTest, EveryEffectEndsAtOnceWhenSkippingOrWithEffectsOff) {
  enum Reason { kSkipping, kEffectsOff, kAbort };
  for (Reason reason : {kSkipping, kEffectsOff, kAbort}) {
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
      SCOPED_TRACE(::testing::Message() << "reason " << reason << " type " << type);
      layer_->Load("old", 0, 0, 0);
      std::unique_ptr<GrDwarfEffect> effect = Begin(type, 2000);
      TDisplayObject* after = effect->SprAfter;
      host_.Skipping = reason == kSkipping;
      host_.ScreenEffect = reason != kEffectsOff;
      if (reason == kAbort) {
        effect->Start();
        effect->Abort = true;
        effect->Process();
      } else {
        effect->Step();
      }
      EXPECT_TRUE(effect->IsFinished());
      EXPECT_EQ(layer_->SpriteObject, after);
      EXPECT_EQ(layer_->RunningEffect, nullptr);
      EXPECT_EQ(host_.Images.Refs("old"), 0) << "the old picture is released";
      // (The multiplying cross-fade leaves its mode in the pictures: over the empty scene it
      // shows black.)
      if (type != kBlend6) {
        EXPECT_EQ(Compose()[9], PixelOf(1, 1, kNew));
      }
    }
  }
}

TEST_F(EffectTest, FinishHandsTheNewPictureOverOnce) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kBlend0, 500);
  TDisplayObject* after = effect->SprAfter;
  effect->Finish();
  EXPECT_TRUE(effect->IsFinished());
  EXPECT_EQ(layer_->SpriteObject, after);
  EXPECT_EQ(effect->SprAfter, nullptr);
  EXPECT_EQ(effect->GetLayer(), nullptr);
  EXPECT_EQ(host_.Images.Refs("old"), 0);
  effect->Finish();  // the second time changes nothing
  EXPECT_EQ(layer_->SpriteObject, after);
  EXPECT_EQ(host_.Images.Refs("new"), 1);
}

TEST_F(EffectTest, AnEffectDeletedBeforeItEndsLeavesTheOldPicture) {
  TDisplayObject* old = layer_->SpriteObject;
  std::unique_ptr<GrDwarfEffect> effect = Begin(kScrollLeft, 500);
  effect.reset();
  EXPECT_EQ(layer_->RunningEffect, nullptr);
  EXPECT_EQ(layer_->SpriteObject, old);
  EXPECT_EQ(host_.Images.Refs("new"), 0) << "the new picture went back to its bank";
  EXPECT_EQ(Compose()[0], PixelOf(0, 0, kOld));
}

TEST_F(EffectTest, ALayerReleasedWhileAnEffectRunsFinishesItFirst) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kSliceOutY, 500);
  layer_->ReleaseSprite();
  EXPECT_TRUE(effect->IsFinished());
  EXPECT_EQ(layer_->SpriteObject, nullptr);
  EXPECT_EQ(host_.Images.Refs("old") + host_.Images.Refs("new"), 0);
}

TEST_F(EffectTest, ASecondEffectOnALayerEndsTheFirst) {
  std::unique_ptr<GrDwarfEffect> first = Begin(kBlend0, 500);
  TDisplayObject* middle = first->SprAfter;
  std::unique_ptr<GrDwarfEffect> second = Begin(kBlend0, 500);
  EXPECT_TRUE(first->IsFinished());
  EXPECT_EQ(second->before, middle);
  EXPECT_EQ(layer_->RunningEffect, second.get());
  second->Finish();
  EXPECT_EQ(host_.Images.Refs("new"), 1);
}

TEST_F(EffectTest, FinishOnALayerWithFlagBit2CollapsesToTheBaseLayer) {
  scene_->SetBaseLayer(2);
  scene_->GetSprite(2)->Load("old", 0, 0, 0);
  scene_->GetSprite(3)->Load("old", 0, 0, 0);
  layer_->Flag = 4;
  std::unique_ptr<GrDwarfEffect> effect = Begin(kCut, 0);
  TDisplayObject* after = effect->SprAfter;
  effect->Step();
  EXPECT_EQ(scene_->GetSprite(2)->SpriteObject, after);
  EXPECT_EQ(scene_->GetSprite(3)->SpriteObject, nullptr);
  EXPECT_EQ(layer_->SpriteObject, nullptr);
  EXPECT_EQ(host_.Images.Refs("old"), 0);
}

// A layer that lets its picture go while a collapsing effect runs (a reset, a release, a clear)
// keeps the picture to release it: nothing is moved down to the base layer.
TEST_F(EffectTest, ALayerLettingGoOfItsPictureCollapsesNothing) {
  enum How { kReset, kRelease, kClearAll };
  for (How how : {kReset, kRelease, kClearAll}) {
    SCOPED_TRACE(how);
    scene_->SetBaseLayer(0);
    scene_->GetSprite(1)->Load("old", 0, 0, 0);
    layer_->Load("old", 0, 0, 0);
    layer_->Flag = 4;
    std::unique_ptr<GrDwarfEffect> effect = Begin(kBlend0, 500);
    effect->Step();
    if (how == kReset) scene_->Reset();
    if (how == kRelease) layer_->ReleaseSprite();
    if (how == kClearAll) scene_->ClearAll();
    EXPECT_TRUE(effect->IsFinished());
    EXPECT_EQ(scene_->GetSprite(0)->SpriteObject, nullptr) << "the base layer stays empty";
    EXPECT_EQ(layer_->SpriteObject, nullptr);
    if (how == kRelease) {
      EXPECT_NE(scene_->GetSprite(1)->SpriteObject, nullptr) << "the layers between are kept";
    }
    scene_->Reset();
    EXPECT_EQ(host_.Images.Refs("old") + host_.Images.Refs("new"), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Cross-fades

TEST_F(EffectTest, ACrossFadeRisesWithTheTimeAndEndsOnTheStepAfterTheEnd) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kBlend0, 500);
  auto* blend = static_cast<GdeBlend*>(effect.get());
  host_.Clock = 1000;
  struct Step {
    uint32_t at;
    int32_t mix;
    bool finished;
  };
  const Step steps[] = {
      {1000, 0, false}, {1125, 63, false}, {1250, 127, false}, {1499, 254, false},
      {1500, 255, false},  // the end reached: Abort, shown once
      {1516, 255, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    host_.Clock = s.at;
    effect->Step();
    EXPECT_EQ(effect->IsFinished(), s.finished);
    if (s.finished) break;
    EXPECT_EQ(blend->GetBlendMix(), s.mix);
    EXPECT_EQ(blend->GetDrawItem().FadeLevel, s.mix);
    // Two image pictures: one cross-fade, old to new, at the level.
    const std::vector<uint32_t> frame = Compose();
    const uint32_t red = (frame[1] >> 16) & 0xFF;  // column 1 in both pictures
    const uint32_t blue = frame[1] & 0xFF;
    EXPECT_EQ(red, 1u);
    EXPECT_NEAR(static_cast<int32_t>(blue), kOld + (kNew - kOld) * s.mix / 255, 1);
  }
}

TEST_F(EffectTest, ACrossFadeOfTimeZeroJumpsToTheEnd) {
  for (int32_t time : {0, -5}) {
    SCOPED_TRACE(time);
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> effect = Begin(kBlend2, 0);
    effect->SetTime(time);
    effect->Step();
    EXPECT_EQ(static_cast<GdeBlend*>(effect.get())->GetBlendMix(), 255);
    EXPECT_TRUE(effect->Abort);
    EXPECT_FALSE(effect->IsFinished());
    effect->Step();
    EXPECT_TRUE(effect->IsFinished());
  }
}

TEST(GdeBlendSine, TheLiftTable) {
  EXPECT_EQ(GdeBlend::SineLift(0), 0);
  EXPECT_EQ(GdeBlend::SineLift(32), 181);
  EXPECT_EQ(GdeBlend::SineLift(64), 256);
  EXPECT_EQ(GdeBlend::SineLift(96), 181);
  EXPECT_EQ(GdeBlend::SineLift(128), 0);
}

// Pictures that are not images fade each on its own; two of them get the sine lift.
TEST_F(EffectTest, PicturesThatAreNotImagesFadeEachOnItsOwn) {
  struct Case {
    const char* what;
    bool oldIsText;
    bool withNew;
    uint32_t at;      // of 500 ms
    int32_t alpha;    // the layer's outer opacity
    int32_t oldLevel;
    int32_t newLevel;  // -1: no new picture
  };
  const Case cases[] = {
      // Mix 128: d = S[64] / 3 = 85, old 255 - 128 + 85 = 212, new 128 + 85 = 213.
      {"the middle", true, true, 251, 255, 212, 213},
      {"the start", true, true, 0, 255, 255, 0},
      {"scaled by the opacity", true, true, 251, 128, 106, 106},
      // One picture alone: no lift.
      {"old alone", true, false, 251, 255, 127, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* oldText = new TextPicture;
    layer_->ReleaseSprite();
    layer_->SetSpriteObject(oldText);
    auto* newText = c.withNew ? new TextPicture : nullptr;
    std::unique_ptr<GrDwarfEffect> effect(
        dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + kBlend0)));
    effect->SetTime(500);
    effect->Begin(layer_, newText);
    host_.Clock = 0;
    effect->Step();
    host_.Clock = c.at;
    effect->Step();
    TDisplayGroup::TLayer list;
    effect->Draw(list, c.alpha);
    ASSERT_EQ(list.size(), c.withNew ? 2u : 1u);
    EXPECT_EQ(list[0], oldText) << "the old picture first";
    EXPECT_EQ(oldText->SubBlend, c.oldLevel);
    if (c.withNew) {
      EXPECT_EQ(newText->SubBlend, c.newLevel);
    }
    effect->Finish();
    EXPECT_EQ(layer_->SpriteObject, newText);
    if (newText != nullptr) {
      EXPECT_EQ(newText->SubBlend, 255);
    }
    layer_->ReleaseSprite();
    layer_->Load("old", 0, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Slices

// The pixel the scene shows at (x, y) of an 8 x 4 scene for a slice of the class at progress P:
// the sliced picture's line moved by +offset (odd lines) or -offset (even lines), where it
// covers the point, else the plain picture.
uint32_t SliceAt(int32_t type, int32_t p, int32_t x, int32_t y) {
  const bool in = type == kSliceInX || type == kSliceInY;
  const uint32_t plain = in ? kOld : kNew;
  const uint32_t sliced = in ? kNew : kOld;
  const int32_t amount = in ? 8192 - p : p;
  if (type == kSliceInX || type == kSliceOutX) {
    const int32_t X = amount * 8 / 8192;
    if (X < 1) return PixelOf(x, y, sliced);
    const int32_t sx = (y & 1) != 0 ? x - X : x + X;
    return sx >= 0 && sx < 8 ? PixelOf(sx, y, sliced) : PixelOf(x, y, plain);
  }
  const int32_t Y = amount * 4 / 8192;
  if (Y < 1) return PixelOf(x, y, sliced);
  const int32_t sy = (x & 1) != 0 ? y - Y : y + Y;
  return sy >= 0 && sy < 4 ? PixelOf(x, sy, sliced) : PixelOf(x, y, plain);
}

TEST_F(EffectTest, SlicesMoveEveryOtherLineByTheirOffset) {
  for (int32_t type : {kSliceInX, kSliceOutX, kSliceInY, kSliceOutY}) {
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> effect = Begin(type, 2000);
    auto* slice = static_cast<GdeSlice*>(effect.get());
    host_.Clock = 100;
    for (uint32_t elapsed : {0u, 500u, 1000u, 1250u, 1999u, 2000u}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " at " << elapsed);
      host_.Clock = 100 + elapsed;
      effect->Step();
      const int32_t p = GrDwarf::Progress(elapsed, 2000);
      EXPECT_EQ(slice->GetProgress(), p);
      EXPECT_EQ(effect->Abort, p == GrDwarf::kProgressEnd);
      const std::vector<uint32_t> frame = Compose();
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
          EXPECT_EQ(frame[y * kW + x], SliceAt(type, p, x, y)) << x << "," << y;
        }
      }
    }
    effect->Step();
    EXPECT_TRUE(effect->IsFinished());
  }
}

// The column slice of an unscaled picture is drawn a row at a time; it must give the pixels of
// one draw per column through a clip of its own, for a picture that blends with what lies below,
// under an outer clip, in every row the two offsets reach.
TEST_F(EffectTest, ColumnSlicesByRowsGiveThePixelsOfOneDrawPerColumn) {
  TArgbImage* image = host_.Images.AcquireImage("new");
  SprObjEx picture;
  picture.SetImage(image);
  picture.SetBlend(128);
  picture.SetPos(1, 0);
  for (int32_t offset : {1, 2, 3}) {
    for (TRect clip : {TRect{0, 0, kW, kH}, TRect{1, 1, 6, 4}}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " clip " << clip.left);
      TArgbImage fast;
      TArgbImage reference;
      for (TArgbImage* target : {&fast, &reference}) {
        target->Create(kW, kH);
        for (int32_t i = 0; i < kW * kH; ++i) target->Pixels[i] = PixelOf(i % kW, i / kW, kOld);
        target->SetClip(clip);
      }
      TSliceItem item;
      item.Picture = &picture;
      item.Scene = TSize{kW, kH};
      item.Y = offset;
      item.Draw(fast);
      for (int32_t c = 0; c < kW; ++c) {
        TRect line = (c & 1) != 0 ? TRect{c, offset, c + 1, kH + offset}
                                  : TRect{c, -offset, c + 1, kH - offset};
        if (!ClipRect(TRect{0, 0, kW, kH}, &line) || !ClipRect(clip, &line)) continue;
        reference.SetClip(line);
        picture.DrawOffset(reference, 0, (c & 1) != 0 ? offset : -offset);
      }
      EXPECT_EQ(std::vector<uint32_t>(fast.Pixels, fast.Pixels + kW * kH),
                std::vector<uint32_t>(reference.Pixels, reference.Pixels + kW * kH));
      EXPECT_EQ(fast.Clip, clip);
    }
  }
  host_.Images.ReleaseImage(image);
}

// The target of a slice test: its own pixels, opaque, under the clip.
void PrepareSliceTarget(TArgbImage& target, TSize scene, const TRect& clip) {
  if (!target.HasPixels()) target.Create(scene.cx, scene.cy);
  for (int32_t i = 0; i < scene.cx * scene.cy; ++i) {
    target.Pixels[i] = 0xFF000000u | (static_cast<uint32_t>(i) * 0x010203u);
  }
  target.SetClip(clip);
}

// The plain picture drawn whole and then the sliced one drawn once per line, each line through a
// clip of its own.
void DrawSliceOnePerLine(TArgbImage& reference, TDisplayObject& sliced, TDisplayObject& plain,
                         TSize scene, bool columns, int32_t offset, const TRect& clip) {
  const int32_t w = scene.cx;
  const int32_t h = scene.cy;
  PrepareSliceTarget(reference, scene, clip);
  plain.Draw(reference);
  for (int32_t n = 0; n < (columns ? w : h); ++n) {
    const int32_t d = (n & 1) != 0 ? offset : -offset;
    TRect line = columns ? TRect{n, d, n + 1, h + d} : TRect{d, n, w + d, n + 1};
    if (!ClipRect(TRect{0, 0, w, h}, &line) || !ClipRect(clip, &line)) continue;
    reference.SetClip(line);
    sliced.DrawOffset(reference, columns ? 0 : d, columns ? d : 0);
  }
}

// The slice item over the plain picture gives the pixels of the plain picture drawn whole and
// then the sliced one drawn once per line; the clip stays. Drawn `draws` times by one item, as a
// running effect draws frame after frame (the column slices of opaque pictures read copies of
// them from the second frame on, unless `planes` is off).
// Returns whether the item held such copies after its last draw.
bool ExpectSliceGivesOneDrawPerLine(TDisplayObject& sliced, TDisplayObject& plain, TSize scene,
                                    bool columns, int32_t offset, const TRect& clip,
                                    int32_t draws = 1, bool planes = true) {
  const int32_t w = scene.cx;
  const int32_t h = scene.cy;
  TArgbImage reference;
  DrawSliceOnePerLine(reference, sliced, plain, scene, columns, offset, clip);
  TSliceItem item;
  item.Picture = &sliced;
  item.Plain = &plain;
  item.Scene = scene;
  item.UseColumnPlanes = planes;
  (columns ? item.Y : item.X) = offset;
  for (int32_t draw = 0; draw < draws; ++draw) {
    SCOPED_TRACE(::testing::Message() << "draw " << draw);
    TArgbImage fast;
    PrepareSliceTarget(fast, scene, clip);
    item.Draw(fast);
    EXPECT_EQ(std::vector<uint32_t>(fast.Pixels, fast.Pixels + w * h),
              std::vector<uint32_t>(reference.Pixels, reference.Pixels + w * h));
    EXPECT_EQ(fast.Clip, clip);
  }
  return item.HoldsColumnPlanes();
}

// A slice holding the plain picture draws rows through views of every other row, leaving out the
// plain picture where the lines overwrite it, and columns of two pictures that overwrite the scene
// a target row at a time from two source rows: the pixels must be those of the plain picture
// drawn whole and then one draw per line, for pictures that hide what lies below and for ones that
// do not, placed off the scene's corner, under an outer clip, at every offset.
TEST_F(EffectTest, SlicesHoldingThePlainPictureGiveThePixelsOfOneDrawPerLine) {
  TArgbImage* oldImage = host_.Images.AcquireImage("old");
  TArgbImage* newImage = host_.Images.AcquireImage("new");
  TArgbImage keyed;
  keyed.CreateCopy(*newImage);
  keyed.Pixels[3] = 0;
  keyed.Pixels[kW + 5] = 0;
  TArgbImage noAlpha;  // copies onto an opaque target may set the alpha byte
  noAlpha.CreateCopy(*newImage);
  noAlpha.Pixels[1] &= 0x00FFFFFFu;
  noAlpha.Pixels[kW + 6] &= 0x00FFFFFFu;
  struct Case {
    const char* name;
    TArgbImage* image;      // of the sliced picture
    uint32_t flag;          // added to the sliced picture's flag
    int32_t blend;          // its Blend level
    TPoint at;              // its position
    int32_t plainSubBlend;  // the plain picture's SubBlend
    TPoint plainAt;
  };
  const Case cases[] = {
      {"opaque", newImage, 0, 255, {0, 0}, 255, {0, 0}},
      {"opaque, alpha bytes clear", &noAlpha, 0, 255, {0, 0}, 255, {0, 0}},
      {"opaque, plain translucent", newImage, 0, 255, {0, 0}, 100, {0, 0}},
      {"translucent", newImage, 0, 128, {0, 0}, 255, {0, 0}},
      {"keyed", &keyed, BlitColorKey, 255, {0, 0}, 255, {0, 0}},
      {"added", newImage, BlendAdd, 255, {0, 0}, 255, {0, 0}},
      {"moved by a row", newImage, 0, 255, {1, 1}, 255, {-1, 1}},
      {"moved up", newImage, 0, 255, {0, -1}, 255, {2, -3}},
  };
  for (const Case& c : cases) {
    for (bool simd : {true, false}) {
      EnableMmx(simd);
      for (int32_t offset = 1; offset <= kW + 1; ++offset) {
        for (TRect clip : {TRect{0, 0, kW, kH}, TRect{1, 1, 6, 4}}) {
          for (bool columns : {false, true}) {
          SCOPED_TRACE(::testing::Message() << c.name << (simd ? " simd" : " plain") << " offset "
                                            << offset << " clip " << clip.left
                                            << (columns ? " columns" : " rows"));
          SprObjEx sliced;
          sliced.SetImage(c.image);
          sliced.Flag |= c.flag;
          sliced.SetBlend(c.blend);
          sliced.SetPos(c.at.x, c.at.y);
          SprObjEx plain;
          plain.SetImage(oldImage);
          plain.SetSubBlend(c.plainSubBlend);
          plain.SetPos(c.plainAt.x, c.plainAt.y);
          ExpectSliceGivesOneDrawPerLine(sliced, plain, TSize{kW, kH}, columns, offset, clip);
          }
        }
      }
    }
  }
  EnableMmx(true);
  host_.Images.ReleaseImage(newImage);
  host_.Images.ReleaseImage(oldImage);
}

// Slices of two opaque pictures write each target row straight from the source rows, a few
// pixels at a time: columns select each row from two source rows (or, from the second frame on,
// interleave it from copies of the pictures split by column parity), rows copy it in up to three
// runs, each stored in aligned vector blocks with its ends stored whole. A scene wide enough for
// several such blocks (and the widest step), clips starting on odd and even columns and ending
// anywhere in a block, pictures larger than the scene placed so that its first column shows an
// even or an odd one of theirs, every offset, three frames with and without the copies, against
// one draw per line.
TEST(SliceItem, OpaquePicturesGiveThePixelsOfOneDrawPerLineAtEveryClipEdge) {
  struct Lines {
    bool columns;
    int32_t w;
    int32_t h;
    std::vector<TRect> clips;
  };
  const Lines table[] = {
      {true, 23, 5, {{0, 0, 23, 5}, {3, 1, 22, 4}, {5, 0, 8, 5}, {2, 0, 7, 5}, {1, 2, 2, 3},
                     {4, 0, 20, 5}}},
      {true, 83, 5, {{0, 0, 83, 5}, {3, 1, 82, 4}, {5, 0, 14, 5}, {9, 0, 70, 5}, {1, 2, 2, 3},
                     {40, 0, 83, 5}, {2, 0, 77, 5}}},
      {false, 83, 4, {{0, 0, 83, 4}, {3, 1, 82, 3}, {5, 0, 14, 4}, {9, 0, 70, 4}, {1, 2, 2, 3},
                      {40, 0, 83, 4}}},
  };
  // Where each picture lies (it reaches past the scene's right and bottom edges).
  const std::pair<TPoint, TPoint> placements[] = {
      {{0, 0}, {0, 0}}, {{-1, 0}, {-2, -1}}, {{-3, -2}, {-1, -2}}};
  for (const Lines& lines : table) {
    const int32_t w = lines.w;
    const int32_t h = lines.h;
    TArgbImage oldImage;
    TArgbImage newImage;
    // Odd widths: the last column of a row is an even one.
    oldImage.Create(w + 4, h + 2);
    newImage.Create(w + 4, h + 2);
    for (int32_t i = 0; i < (w + 4) * (h + 2); ++i) {
      oldImage.Pixels[i] = 0xFF110000u | static_cast<uint32_t>(i);
      newImage.Pixels[i] = 0xFF220000u | static_cast<uint32_t>(i);
      // Some pixels without their alpha byte: the copies onto an opaque target differ there.
      if (i % 5 == 0) oldImage.Pixels[i] &= 0x00FFFFFFu;
      if (i % 7 == 0) newImage.Pixels[i] &= 0x00FFFFFFu;
    }
    for (bool simd : {true, false}) {
      EnableMmx(simd);
      for (const auto& [slicedAt, plainAt] : placements) {
        for (bool planes : {true, false}) {
          if (!planes && !lines.columns) continue;
          for (int32_t offset = 1; offset <= (lines.columns ? h : w) + 1; ++offset) {
            for (const TRect& clip : lines.clips) {
              SCOPED_TRACE(::testing::Message()
                           << (lines.columns ? "columns " : "rows ") << w << (simd ? " simd" : " plain")
                           << (planes ? " planes" : "") << " at " << slicedAt.x << ", "
                           << plainAt.x << " offset " << offset << " clip " << clip.left << ".."
                           << clip.right);
              SprObjEx sliced;
              sliced.SetImage(&newImage);
              sliced.SetPos(slicedAt.x, slicedAt.y);
              SprObjEx plain;
              plain.SetImage(&oldImage);
              plain.SetPos(plainAt.x, plainAt.y);
              EXPECT_EQ(ExpectSliceGivesOneDrawPerLine(sliced, plain, TSize{w, h},
                                                       lines.columns, offset, clip, 3, planes),
                        lines.columns && planes);
            }
          }
        }
      }
    }
  }
  EnableMmx(true);
}

// The column slices read copies of their pictures from the second frame on; every way of writing
// a picture's pixels between two frames must show in the next frame (and in the one after, when
// the copies are made again), whichever picture it was.
TEST(SliceItem, ColumnSlicesShowEveryWriteOfTheirPicturesInTheNextFrame) {
  constexpr int32_t kWide = 40;  // wide enough for the widest vector step
  constexpr int32_t kHigh = 4;
  const TSize scene{kWide, kHigh};
  TArgbImage other;
  other.Create(kWide, kHigh);
  for (int32_t i = 0; i < kWide * kHigh; ++i) other.Pixels[i] = 0xFF330000u | (7u * i);
  SprObjEx otherSprite;
  otherSprite.SetImage(&other);
  struct Writer {
    const char* name;
    std::function<void(TArgbImage&)> write;
  };
  const Writer writers[] = {
      {"a rectangle filled", [](TArgbImage& image) { image.FillRect({3, 0, 9, 3}, 0xFF00FF00u); }},
      {"a pixel through its address",
       [](TArgbImage& image) { *image.PixelAddress(5, 2) = 0xFF0000FFu; }},
      {"a pixel blended", [](TArgbImage& image) { image.BlendPixel(6, 1, 0x80FFFFFFu); }},
      {"a line drawn", [](TArgbImage& image) { image.DrawHLine(0, 20, 3, 0xFF123456u); }},
      {"a block copied in",
       [&](TArgbImage& image) { image.CopyRect(1, 1, other, TRect{0, 0, 12, 2}); }},
      {"a picture drawn into it",
       [&](TArgbImage& image) {
         otherSprite.SetPos(2, 1);
         otherSprite.Draw(image);
       }},
      {"a row slice drawn into it",
       [&](TArgbImage& image) {
         TSliceItem rows;
         otherSprite.SetPos(0, 0);
         otherSprite.SetBlend(128);  // through views of every other row
         rows.Picture = &otherSprite;
         rows.Scene = scene;
         rows.X = 3;
         rows.Draw(image);
         otherSprite.SetBlend(255);
       }},
      {"its pixels made again",
       [](TArgbImage& image) {
         const int32_t w = image.Width;
         const int32_t h = image.Height;
         image.FreePixels();
         image.CreateFilled(w, h, 0xFF445566u);
       }},
  };
  for (const Writer& writer : writers) {
    for (int32_t written = 0; written < 2; ++written) {
      SCOPED_TRACE(::testing::Message() << writer.name << (written == 0 ? ", sliced" : ", plain"));
      TArgbImage images[2];
      for (int32_t k = 0; k < 2; ++k) {
        images[k].Create(kWide, kHigh);
        for (int32_t i = 0; i < kWide * kHigh; ++i) {
          images[k].Pixels[i] = (k == 0 ? 0xFF110000u : 0xFF220000u) | static_cast<uint32_t>(i);
        }
      }
      SprObjEx sliced;
      sliced.SetImage(&images[0]);
      SprObjEx plain;
      plain.SetImage(&images[1]);
      TSliceItem item;
      item.Picture = &sliced;
      item.Plain = &plain;
      item.Scene = scene;
      item.Y = 1;
      const TRect clip{0, 0, kWide, kHigh};
      auto expectFrame = [&] {
        TArgbImage reference;
        DrawSliceOnePerLine(reference, sliced, plain, scene, true, 1, clip);
        TArgbImage fast;
        PrepareSliceTarget(fast, scene, clip);
        item.Draw(fast);
        EXPECT_EQ(std::vector<uint32_t>(fast.Pixels, fast.Pixels + kWide * kHigh),
                  std::vector<uint32_t>(reference.Pixels, reference.Pixels + kWide * kHigh));
      };
      expectFrame();
      expectFrame();
      ASSERT_TRUE(item.HoldsColumnPlanes());
      writer.write(images[written]);
      expectFrame();
      expectFrame();
      expectFrame();
      EXPECT_TRUE(item.HoldsColumnPlanes());
    }
  }
}

// A column slice keeps its copies of the pictures while it runs and frees them when it ends.
TEST_F(EffectTest, AColumnSliceFreesItsCopiesOfThePicturesWhenItEnds) {
  layer_->Load("old", 0, 0, 0);
  std::unique_ptr<GrDwarfEffect> effect = Begin(kSliceOutY, 2000);
  const auto* slice = static_cast<GdeSlice*>(effect.get());
  host_.Clock = 100;
  for (uint32_t elapsed : {0u, 500u, 1000u}) {
    host_.Clock = 100 + elapsed;
    effect->Step();
    Compose();
  }
  EXPECT_TRUE(slice->GetDrawItem().HoldsColumnPlanes());
  host_.Clock = 100 + 2000;
  effect->Step();
  effect->Step();
  ASSERT_TRUE(effect->IsFinished());
  EXPECT_FALSE(slice->GetDrawItem().HoldsColumnPlanes());
}

TEST_F(EffectTest, ASliceKeepsTheTargetsClip) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kSliceInX, 2000);
  effect->Step();
  host_.Clock = 1000;  // half way: every line is drawn through a clip of its own
  effect->Step();
  TArgbImage target;
  target.CreateFilled(kW, kH, kEmpty);
  target.SetClip(TRect{2, 1, 6, 3});
  scene_->ClearLayers();
  scene_->BuildDrawList(false);
  scene_->Draw(target);
  EXPECT_EQ(target.Clip, (TRect{2, 1, 6, 3}));
  EXPECT_NE(target.Flags & ArgbClipSet, 0u);
  EXPECT_EQ(target.Pixels[0], kEmpty) << "nothing outside the clip";
  EXPECT_EQ(target.Pixels[3 * kW + 7], kEmpty);
}

// ---------------------------------------------------------------------------------------------
// Scrolls

TEST_F(EffectTest, ScrollsPushTheOldPictureOutAndPutBothBack) {
  struct Case {
    int32_t type;
    TPoint before;  // at a quarter (dW = 2, dH = 1), both pictures from (0, 0)
    TPoint after;
  };
  const Case cases[] = {
      {kScrollRight, {2, 0}, {2 - 8, 0}},
      {kScrollLeft, {-2, 0}, {8 - 2, 0}},
      {kScrollDown, {0, 1}, {0, 1 - 4}},
      {kScrollUp, {0, -1}, {0, 4 - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> effect = Begin(c.type, 2000);
    TDisplayObject* old = effect->before;
    TDisplayObject* after = effect->SprAfter;
    host_.Clock = 0;
    effect->Step();
    host_.Clock = 500;
    effect->Step();
    EXPECT_EQ(static_cast<GdeScroll*>(effect.get())->GetProgress(), 2048);
    const std::vector<uint32_t> frame = Compose();
    EXPECT_EQ(old->GetPos(), c.before);
    EXPECT_EQ(after->GetPos(), c.after);
    // Every pixel comes from the picture that covers it.
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t ax = x - c.after.x;
        const int32_t ay = y - c.after.y;
        const bool fromNew = ax >= 0 && ax < kW && ay >= 0 && ay < kH;
        const uint32_t expected = fromNew ? PixelOf(ax, ay, kNew)
                                          : PixelOf(x - c.before.x, y - c.before.y, kOld);
        EXPECT_EQ(frame[y * kW + x], expected) << x << "," << y;
      }
    }
    effect->Finish();
    EXPECT_EQ(after->GetPos(), (TPoint{0, 0})) << "back where it began";
    EXPECT_EQ(Compose()[0], PixelOf(0, 0, kNew));
  }
}

// ---------------------------------------------------------------------------------------------
// Saved forms

// One hand-written form: a cut of layer 5, thread -1, not started, with no new picture.
TEST_F(EffectTest, TheCutsSavedForm) {
  GdeCut cut;
  cut.SetTime(-1);
  cut.Begin(layer_, nullptr);
  host_.Clock = 7;
  const Bytes expected = {
      0x47, 0x72,              // "GrDwarfEffect"
      0x47, 0x72,              // "GrDwarf"
      0x44, 0x77,              // "Dwarf"
      0xFF, 0x13,              // ThreadNo -1, flags: holds, needs start, auto-delete
      0x44, 0x77,
      0x05, 0x00,              // Layer 5
      0x47, 0x72,
      0x00,                    // Abort
      0x00,                    // Time 0 (the cut's own time)
      0x53, 0x70, 0x00, 0x53, 0x70,  // "SprAfter": none
      0x07,                    // NowTime: the clock less the start (0)
      0x47, 0x72,
  };
  EXPECT_EQ(Store([&](TArchive* a) { cut.Serialize(a); }), expected);
  cut.Finish();
}

// Every family saved half way loads into a reset scene and goes on from the same time run, the
// layer drawing through it again.
TEST_F(EffectTest, AnEffectSavedHalfWayResumesAtTheSameProgress) {
  for (int32_t type : {kBlend0, kSliceInX, kSliceOutY, kScrollLeft, kScrollDown, kCut, kAMask}) {
    SCOPED_TRACE(type);
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> effect = Begin(type, 1000);
    effect->SetThread(nullptr);
    host_.Clock = 10000;
    effect->Start();
    host_.Clock = 10500;
    if (type != kCut && type != kAMask) effect->Process();
    Bytes saved;
    {
      // As the slot stores it: the layers first, then the job.
      saved = Store([&](TArchive* a) {
        scene_->Serialize(a);
        jobs_.WriteJob(a, effect.get());
      });
    }
    effect.reset();
    layer_->Reset();

    scene_->Reset();
    host_.Clock = 70000;  // a later run of the clock
    LoadFixture load(saved);
    scene_->Serialize(load.archive());
    std::unique_ptr<Dwarf> job(jobs_.ReadJob(load.archive()));
    ASSERT_NE(job, nullptr);
    auto* loaded = dynamic_cast<GrDwarfEffect*>(job.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetJobCode(), JobEffect + type);
    EXPECT_EQ(loaded->GetLayer(), layer_);
    EXPECT_EQ(layer_->RunningEffect, loaded);
    EXPECT_EQ(loaded->before, layer_->SpriteObject);
    EXPECT_NE(loaded->SprAfter, nullptr);
    EXPECT_EQ(loaded->GetTime(), 1000);
    EXPECT_EQ(loaded->GetStart(), 70000u - 500u);
    int32_t level = -1;
    if (auto* slice = dynamic_cast<GdeSlice*>(loaded)) level = slice->GetProgress();
    if (auto* scroll = dynamic_cast<GdeScroll*>(loaded)) level = scroll->GetProgress();
    if (auto* blend = dynamic_cast<GdeBlend*>(loaded)) level = blend->GetBlendMix();
    const bool timed = type != kCut && type != kAMask;
    EXPECT_EQ(level, !timed ? -1 : type == kBlend0 ? 127 : 4096);
    loaded->Process();
    EXPECT_EQ(loaded->Elapsed(), 500u);
    job.reset();
    EXPECT_EQ(layer_->RunningEffect, nullptr);
  }
}

// A damaged effect creates no job and leaves the layer as it was.
TEST_F(EffectTest, ADamagedEffectLeavesTheLayerAsItWas) {
  std::unique_ptr<GrDwarfEffect> slice = Begin(kSliceInX, 1000);
  const Bytes good = Store([&](TArchive* a) { jobs_.WriteJob(a, slice.get()); });
  slice.reset();
  // JobCode (5 bytes), the tags of "GdeSlice", "GrDwarfEffect", "GrDwarf" and "Dwarf", the
  // owner and flags, the end of "Dwarf", then the layer number at offset 17; Progress lies
  // between the end tags of "GrDwarfEffect" and "GdeSlice".
  ASSERT_EQ(good[17], 0x05);
  const size_t progressAt = good.size() - 4;
  ASSERT_EQ(good[progressAt], 0x00);
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"a layer past the background", 17, {0x01, 0x01}},
      {"progress past the end", progressAt, {0x01, 0x20}},
      {"negative progress", progressAt, {0xFF, 0xFF}},
      {"cut short", good.size() - 3, {}},
  };
  TDisplayObject* old = layer_->SpriteObject;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    if (c.bytes.empty()) {
      damaged.resize(c.at);
    } else {
      for (size_t i = 0; i < c.bytes.size(); ++i) damaged[c.at + i] = c.bytes[i];
    }
    LoadFixture load(damaged);
    ExpectDamage([&] { jobs_.ReadJob(load.archive()); });
    EXPECT_EQ(layer_->RunningEffect, nullptr);
    EXPECT_EQ(layer_->SpriteObject, old);
    EXPECT_EQ(host_.Images.Refs("new"), 0);
  }

  // A layer that another effect draws already.
  std::unique_ptr<GrDwarfEffect> running = Begin(kBlend0, 1000);
  LoadFixture load(good);
  ExpectDamage([&] { jobs_.ReadJob(load.archive()); });
  EXPECT_EQ(layer_->RunningEffect, running.get());

  // A cross-fade level past 255.
  std::unique_ptr<GrDwarfEffect> blend = Begin(kBlend0, 1000);
  Bytes blendBytes = Store([&](TArchive* a) { jobs_.WriteJob(a, blend.get()); });
  blend.reset();
  blendBytes[blendBytes.size() - 4] = 0x00;
  blendBytes[blendBytes.size() - 3] = 0x01;  // BlendMix 256
  LoadFixture blendLoad(blendBytes);
  ExpectDamage([&] { jobs_.ReadJob(blendLoad.archive()); });
  EXPECT_EQ(layer_->RunningEffect, nullptr);
}

}  // namespace
