// The mask transitions: the rule images of the wipes, their stages, the mask-image wipe's
// thresholds, the pixels they draw against the coverage formulas, the end without masks, and
// their saved forms.
#include "scene/mask_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/job_list.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "scene/graphic.h"
#include "scene/graphic_test_support.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

// These numbers are added to JobEffect to choose which wipe MakeSceneGraphicJob builds.
constexpr int32_t kRamp = 4;
constexpr int32_t kRampReverse = 5;
constexpr int32_t kTriangle = 6;
constexpr int32_t kDiagonal = 7;
constexpr int32_t kDiagonalReverse = 8;
constexpr int32_t kAMask = 13;

// Pixels are 0xAARRGGBB. Old and new share no colour channel, so red measures only the new
// picture's coverage and blue only what is left of the old one.
constexpr uint32_t kOldColour = 0xFF0000FFu;  // blue
constexpr uint32_t kNewColour = 0xFFFF0000u;  // red
constexpr uint32_t kEmpty = 0xFF000000u;

// The channel value v of old blue over black and new red over that with coverages a (old) and b
// (new): each a straight mix rounded the kernels' way is within 1 of the exact product.
int32_t ExpectedBlue(int32_t a, int32_t b) { return 255 * a / 255 * (255 - b) / 255; }
int32_t ExpectedRed(int32_t b) { return 255 * b / 255; }

// Fixture with a 40 by 4 scene whose sprite 5 shows the blue picture; Begin starts an effect that
// brings in the red one. The width of 40 exceeds one 32-column rule row, so the repeat is visible,
// and it is no multiple of 16, so the diagonal rules have columns left over.
class MaskEffectTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 40;
  static constexpr int32_t kH = 4;

  MaskEffectTest() {
    host_.Images.Add("old", kW, kH)->Fill(kOldColour);
    host_.Images.Add("new", kW, kH)->Fill(kNewColour);
    host_.Jobs = &jobs_;
    scene_ = std::make_unique<gGraphic>();
    scene_->Init(kW, kH);
    host_.Scene = scene_.get();
    scene_->Reset();
    layer_ = scene_->GetSprite(5);
    layer_->Load("old", 0, 0, 0);
  }
  ~MaskEffectTest() override {
    // Jobs go first and the scene second, both by hand, because members are destroyed only after
    // this body has run and the reference counts below must already be back at zero.
    jobs_.DeleteOwnedAndEmpty();
    scene_.reset();
    EXPECT_EQ(host_.Images.Refs("old"), 0);
    EXPECT_EQ(host_.Images.Refs("new"), 0);
  }

  // Builds and starts an effect of the given type on layer_. The sprite for the new picture is
  // handed over by release(), while the mask stays the caller's and has to outlive the effect.
  std::unique_ptr<GrDwarfEffect> Begin(int32_t type, int32_t time, TAlphaChannel* mask = nullptr) {
    std::unique_ptr<GrDwarfEffect> effect(
        dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + type)));
    EXPECT_NE(effect, nullptr);
    effect->SetTime(time);
    effect->SetMask(mask);
    EXPECT_TRUE(effect->Begin(layer_, MakeSprite(host_.Images, "new").release()));
    effect->SetThread(nullptr);
    // The clock is set before Start so that the effect begins at 1000, the base that StepAt adds
    // its elapsed time to.
    host_.Clock = 1000;
    effect->Start();
    return effect;
  }
  // The elapsed time counts from the start, not from the previous step, so a test may also step
  // backwards.
  void StepAt(GrDwarfEffect& effect, uint32_t elapsed) {
    host_.Clock = 1000 + elapsed;
    effect.Process();
  }

  // The composed scene's pixels.
  struct Frame {
    std::vector<uint32_t> pixels;
    uint32_t GetPixel(int32_t x, int32_t y) const {
      // Rows lie end to end with no padding, as Compose copies kW * kH pixels in one run.
      return pixels[static_cast<size_t>(y * kW + x)];
    }
  };
  // Rebuilds the draw list on each call, so the frame reflects the effect's current state, and
  // copies the pixels out because the target image dies on return.
  Frame Compose() {
    TArgbImage target;
    target.CreateFilled(kW, kH, kEmpty);
    scene_->ClearLayers();
    scene_->BuildDrawList(false);
    // The background is opaque black; the layer lies above it.
    scene_->Draw(target);
    return Frame{std::vector<uint32_t>(target.Pixels, target.Pixels + kW * kH)};
  }

  // Members are destroyed in reverse order, so the host outlives the job list and the scene that
  // it points to.
  FakeGraphicHost host_;
  TJobList jobs_{nullptr};
  std::unique_ptr<gGraphic> scene_;
  // Borrowed from scene_. The tests keep using it after scene_->Reset(), so it has to stay valid
  // across one.
  gSprite* layer_ = nullptr;
};

// Copies Width values from the start of the rule, which is the whole rule only because its height
// is 1.
std::vector<int32_t> RuleValues(const GdeMask& mask) {
  const TAlphaChannel& rule = mask.GetRule();
  return std::vector<int32_t>(rule.data, rule.data + rule.Width);
}

TEST_F(MaskEffectTest, TheWipesBuildTheirRuleRows) {
  std::vector<int32_t> ramp(32);
  std::vector<int32_t> reverse(32);
  std::vector<int32_t> triangle(32);
  for (int32_t i = 0; i < 32; ++i) {
    ramp[i] = i;
    reverse[i] = 31 - i;
    triangle[i] = i < 16 ? i : 31 - i;
  }
  // 40 columns: two groups of 16 and 8 columns of 0.
  std::vector<int32_t> diagonal(40, 0);
  std::vector<int32_t> diagonalReverse(40, 0);
  for (int32_t g = 0; g < 2; ++g) {
    for (int32_t j = 0; j < 16; ++j) {
      // Values run from 0 to 16: group 1 at j = 15 gives 1 + 15 = 16. The reverse form swaps the
      // groups, so columns 0 to 15 hold 1 to 16 and columns 16 to 31 hold 0 to 15.
      diagonal[16 * g + j] = g + j;
      diagonalReverse[16 * (1 - g) + j] = g + j;
    }
  }
  struct Case {
    int32_t type;
    std::vector<int32_t> values;
    // The range expected of mask B. It exceeds the largest rule value, for example 16 for a
    // triangle that peaks at 15, and 2 + 16 = 18 for the diagonals that peak at 16.
    int32_t range;
  };
  const Case cases[] = {{kRamp, ramp, 32},
                        {kRampReverse, reverse, 32},
                        {kTriangle, triangle, 16},
                        {kDiagonal, diagonal, 40 / 16 + 16},
                        {kDiagonalReverse, diagonalReverse, 40 / 16 + 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The job is only made, never begun, so the rule row and both masks have to be complete
    // straight after creation.
    std::unique_ptr<Dwarf> job(MakeSceneGraphicJob(JobEffect + c.type));
    auto* mask = dynamic_cast<GdeMask*>(job.get());
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(RuleValues(*mask), c.values);
    EXPECT_EQ(mask->GetRule().Height, 1);
    EXPECT_EQ(mask->GetMaskA().type, 2);
    EXPECT_EQ(mask->GetMaskB().type, 1);
    EXPECT_EQ(mask->GetMaskA().step, 256);
    EXPECT_EQ(mask->GetMaskB().range, c.range);
  }
}

// Stage s of a ramp shows the new picture in the columns whose rule value is below s, the old one
// elsewhere; the rule row repeats every 32 columns.
TEST_F(MaskEffectTest, ARampWipeShowsTheNewPictureWhereTheRuleIsBelowTheStage) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kRamp, 8192);
  // Going from 4096 back to 1000 shows that the stage follows from the clock alone and does not
  // build up from step to step. With a duration of 8192 ms, elapsed time and progress are the same
  // number.
  for (const int32_t progress : {0, 4096, 1000, 8191}) {
    SCOPED_TRACE(progress);
    StepAt(*effect, static_cast<uint32_t>(progress));
    // 32 rule values need 33 stages, from nothing shown to everything shown. Progress 1000 gives
    // 33000 / 8192 = 4, so columns 0 to 3 and 32 to 35 are new; 8191 gives 32, which already shows
    // every column.
    const int32_t stage = progress * 33 / 8192;
    EXPECT_EQ(dynamic_cast<GdeMask*>(effect.get())->GetProgress(), progress);
    const Frame frame = Compose();
    for (int32_t x = 0; x < kW; ++x) {
      const bool shown = x % 32 < stage;
      EXPECT_EQ(frame.GetPixel(x, 2), shown ? kNewColour : kOldColour) << x;
    }
  }
  // Progress 4096 is stage 16: values 0..15 new, 16..31 old.
  StepAt(*effect, 4096);
  const Frame half = Compose();
  EXPECT_EQ(half.GetPixel(15, 0), kNewColour);
  EXPECT_EQ(half.GetPixel(16, 0), kOldColour);
  // The two pictures were drawn as one.
  EXPECT_TRUE(dynamic_cast<GdeMask*>(effect.get())->GetDrawItem().DrewAsOne());
}

TEST_F(MaskEffectTest, ARampOf500MsChangesItsMasksOnly33Times) {
  std::unique_ptr<GrDwarfEffect> effect = Begin(kRamp, 500);
  auto* mask = dynamic_cast<GdeMask*>(effect.get());
  std::set<int32_t> positions{mask->GetMaskB().position};
  int32_t changes = 0;
  int32_t last = mask->GetMaskB().position;
  // One millisecond is about 33 / 500 of a stage, so stepping by single milliseconds cannot jump
  // over a stage.
  for (uint32_t t = 1; t < 500; ++t) {
    StepAt(*effect, t);
    if (mask->GetMaskB().position != last) ++changes;
    last = mask->GetMaskB().position;
    positions.insert(last);
  }
  // 33 distinct positions reached by 32 changes mean that no position is left and entered again.
  EXPECT_EQ(positions.size(), 33u);  // stages 0..32
  EXPECT_EQ(changes, 32);
}

TEST_F(MaskEffectTest, AtTheEndBothPicturesDrawWithoutMasks) {
  for (int32_t type : {kRamp, kDiagonal, kAMask}) {
    SCOPED_TRACE(type);
    // The previous pass left the new picture on the layer, so the old one is loaded again.
    layer_->Load("old", 0, 0, 0);
    // Declared before the effect, so it is destroyed after the effect that points to it.
    TAlphaChannel mask;
    mask.CreateFilled(4, 4, 128);
    std::unique_ptr<GrDwarfEffect> effect = Begin(type, 100, &mask);
    StepAt(*effect, 50);
    // Both pointers are fetched while the effect runs. Only the new picture's object is used after
    // the end, when the layer has taken it over.
    auto* after = dynamic_cast<SprObjEx*>(effect->SprAfter);
    auto* before = dynamic_cast<SprObjEx*>(effect->before);
    EXPECT_TRUE(after->HasMask());
    EXPECT_TRUE(before->HasMask());
    StepAt(*effect, 100);
    StepAt(*effect, 101);  // the end reached: finished
    EXPECT_TRUE(effect->IsFinished());
    // The layer must show the very object the effect was drawing, not a copy of it.
    EXPECT_EQ(layer_->SpriteObject, after);
    EXPECT_FALSE(after->HasMask());
    const Frame frame = Compose();
    EXPECT_EQ(frame.GetPixel(7, 1), kNewColour);
  }
}

// The mask image wipe: new coverage clamp(P - 8v, 0, 255), old coverage 255 minus that, for a
// mask smaller than the scene, repeated over it.
TEST_F(MaskEffectTest, AMaskImageWipeFollowsTheThresholdFormula) {
  TAlphaChannel mask;
  mask.Create(4, 2);
  const uint8_t values[2][4] = {{0, 10, 40, 255}, {100, 200, 31, 32}};
  for (int32_t y = 0; y < 2; ++y) {
    // Rows are addressed through pitch, which may differ from the width of 4.
    for (int32_t x = 0; x < 4; ++x) mask.data[y * mask.pitch + x] = values[y][x];
  }
  std::unique_ptr<GrDwarfEffect> effect = Begin(kAMask, 2304, &mask);
  auto* wipe = dynamic_cast<GdeAMask*>(effect.get());
  for (const uint32_t elapsed : {0u, 100u, 255u, 400u, 1000u, 2200u}) {
    SCOPED_TRACE(elapsed);
    StepAt(*effect, elapsed);
    const int32_t position = static_cast<int32_t>(elapsed);  // 2304 ms for 2304 steps
    EXPECT_EQ(wipe->GetProcess(), position);
    const Frame frame = Compose();
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t v = values[y % 2][x % 4];
        // At position 400, v = 40 gives b = 400 - 320 = 80 and a = 175, so red is 80 and blue is
        // 175 * 175 / 255 = 120. At the same position v = 10 is already fully new, as 400 - 80 =
        // 320 clamps to 255.
        const int32_t b = std::clamp(position - 8 * v, 0, 255);
        const int32_t a = 255 - b;
        const uint32_t pixel = frame.GetPixel(x, y);
        EXPECT_NEAR(static_cast<int32_t>(pixel >> 16 & 0xFF), ExpectedRed(b), 1) << x << "," << y;
        // Blue passes through two mixes, the old picture over black and then the new one over
        // that, so it may be off by one more than red.
        EXPECT_NEAR(static_cast<int32_t>(pixel & 0xFF), ExpectedBlue(a, b), 2) << x << "," << y;
      }
    }
    EXPECT_TRUE(wipe->GetDrawItem().DrewAsOne());
  }
}

TEST_F(MaskEffectTest, AnAllZeroMaskIsOverAtPosition255AndNoMaskIsACutOver) {
  TAlphaChannel zero;
  zero.CreateFilled(8, 8, 0);
  std::unique_ptr<GrDwarfEffect> effect = Begin(kAMask, 2304, &zero);
  // With v = 0 the coverage equals the position, so 254 is one step short of pure red.
  StepAt(*effect, 254);
  EXPECT_NE(Compose().GetPixel(0, 0), kNewColour);
  StepAt(*effect, 255);  // about 11% of the time
  EXPECT_EQ(Compose().GetPixel(0, 0), kNewColour);
  effect.reset();

  // Without a mask image (or with an empty one) the new picture covers the old one at once.
  for (TAlphaChannel* mask : {static_cast<TAlphaChannel*>(nullptr), new TAlphaChannel}) {
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> plain = Begin(kAMask, 2304, mask);
    StepAt(*plain, 10);
    EXPECT_EQ(Compose().GetPixel(3, 3), kNewColour);
    // The effect goes before its mask is deleted; for the null entry the delete does nothing.
    plain.reset();
    delete mask;
  }
}

// Saves the test's two images by name and loads them back from the image source.
class NamedImageRefs : public TImageRefArchiver {
 public:
  // Installs itself as the global archiver and remembers the previous one. Each image is acquired
  // and released at once: the pointers serve only to recognise the pictures, and the reference
  // counts stay unchanged.
  explicit NamedImageRefs(graphic_test::CountingImageSource& images)
      : images_(images), previous_(gImageRefArchiver) {
    gImageRefArchiver = this;
    old_ = images_.AcquireImage("old");
    new_ = images_.AcquireImage("new");
    images_.ReleaseImage(old_);
    images_.ReleaseImage(new_);
  }
  virtual ~NamedImageRefs() { gImageRefArchiver = previous_; }
  // Serves both directions. The code is 1 for old, 2 for new and 0 for anything else, which loads
  // as null; when loading, the value read replaces the one computed here, and each picture found
  // takes a new reference.
  void SerializeImageRef(TArchive* archive, TArgbImage** image) override {
    uint8_t which = *image == old_ ? 1 : *image == new_ ? 2 : 0;
    archive->SerializeUInt8("Image", &which);
    if (archive->IsLoading()) {
      *image = which == 1 ? images_.AcquireImage("old")
                          : which == 2 ? images_.AcquireImage("new") : nullptr;
    }
  }

 private:
  graphic_test::CountingImageSource& images_;
  TImageRefArchiver* previous_;
  TArgbImage* old_ = nullptr;
  TArgbImage* new_ = nullptr;
};

TEST_F(MaskEffectTest, AMaskEffectSavedHalfWayResumesWithItsMasks) {
  NamedImageRefs refs(host_.Images);
  // The mask lives in the host under its name, so the loaded wipe can be checked to point to this
  // same object.
  host_.Masks["rule.png"].CreateFilled(4, 4, 20);
  for (int32_t type : {kRamp, kTriangle, kAMask}) {
    SCOPED_TRACE(type);
    layer_->Load("old", 0, 0, 0);
    std::unique_ptr<GrDwarfEffect> effect = Begin(type, 1000, &host_.Masks["rule.png"]);
    StepAt(*effect, 500);
    const Frame before = Compose();
    // The scene is written before the job and has to be read back in that order, since the job
    // attaches itself to a layer of the loaded scene.
    const Bytes saved = Store([&](TArchive* a) {
      scene_->Serialize(a);
      jobs_.WriteJob(a, effect.get());
    });
    effect.reset();
    scene_->Reset();
    // A clock far from the one at saving shows that the restored picture does not depend on
    // absolute time.
    host_.Clock = 50000;
    LoadFixture load(saved);
    scene_->Serialize(load.archive());
    std::unique_ptr<Dwarf> job(jobs_.ReadJob(load.archive()));
    ASSERT_NE(job, nullptr);
    auto* loaded = dynamic_cast<GrDwarfEffect*>(job.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(layer_->RunningEffect, loaded);
    const Frame after = Compose();
    for (int32_t x = 0; x < kW; ++x) EXPECT_EQ(after.GetPixel(x, 1), before.GetPixel(x, 1)) << x;
    if (auto* wipe = dynamic_cast<GdeAMask*>(loaded)) {
      EXPECT_EQ(wipe->GetMask(), &host_.Masks["rule.png"]);
    }
    // Destroying an effect that is still running must detach it from the layer and leave the
    // layer's picture unmasked.
    job.reset();
    EXPECT_EQ(layer_->RunningEffect, nullptr);
    EXPECT_FALSE(dynamic_cast<SprObjEx*>(layer_->SpriteObject)->HasMask());
  }
  // The loaded mask-image wipe held the reference it read and handed it back.
  EXPECT_EQ(host_.ReleasedMasks.size(), 1u);
}

TEST_F(MaskEffectTest, ADamagedMaskEffectLeavesTheLayerAsItWas) {
  for (int32_t type : {kRamp, kAMask}) {
    SCOPED_TRACE(type);
    std::unique_ptr<GrDwarfEffect> effect = Begin(type, 1000);
    const Bytes good = Store([&](TArchive* a) { jobs_.WriteJob(a, effect.get()); });
    // The original is destroyed before the read, so an effect found on the layer afterwards could
    // only come from the damaged data.
    effect.reset();
    Bytes damaged = good;
    // Read low byte first, the two bytes written for the ramp make 0x3001, or 12289, which lies
    // beyond the 8192 of a full run.
    if (type == kRamp) {
      // "Progress" (16 bits) lies before the last end tag.
      damaged[good.size() - 4] = 0x01;
      damaged[good.size() - 3] = 0x30;
    } else {
      // "Process" (compact, 0) is followed by the mask reference: section tag, Enable 0, tag.
      const size_t at = good.size() - 2 - 5 - 1;
      ASSERT_EQ(good[at], 0x00);
      damaged[at] = 0xFF;  // -1
    }
    // Taken after the effect is gone, so the comparison below shows that the failed read did not
    // swap the layer's object.
    TDisplayObject* old = layer_->SpriteObject;
    LoadFixture load(damaged);
    ExpectDamage([&] { jobs_.ReadJob(load.archive()); });
    EXPECT_EQ(layer_->RunningEffect, nullptr);
    EXPECT_EQ(layer_->SpriteObject, old);
    EXPECT_FALSE(dynamic_cast<SprObjEx*>(old)->HasMask());
  }
}

}  // namespace
