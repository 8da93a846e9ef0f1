// The composite background: composing the parts, committing the back states, the frames of the
// split between front and back, and the saved form rebuilding the picture.
#include "scene/bgs_center.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/job_list.h"
#include "scene/effect.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "scene/graphic.h"
#include "scene/graphic_test_support.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

// A picture that is not an image and records how it was drawn.
class RecordingPicture : public TSubBlendObject {
 public:
  struct Drawn {
    TPoint pos;
    int32_t blend;
  };
  explicit RecordingPicture(std::vector<Drawn>* log) : log_(log) {}
  TSize GetSize() const override { return TSize{2, 2}; }
  void SetSize(int32_t, int32_t) override {}
  void Draw(TArgbImage&) override { log_->push_back(Drawn{GetPos(), blend_}); }
  DisplayKind GetKind() const override { return KindText; }
  int32_t GetBlendCaps() const override { return 0; }
  int32_t GetBlendMode() const override { return 0; }
  int32_t GetBlend() const override { return blend_; }
  void SetBlendMode(int32_t) override {}
  void SetBlend(int32_t level) override { blend_ = level; }

 private:
  std::vector<Drawn>* log_;
  int32_t blend_ = 255;
};

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class BgsCenterTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 16;
  static constexpr int32_t kH = 4;

  BgsCenterTest() {
    host_.Images.Add("white", 2, 2)->Fill(kWhite);
    host_.Images.Add("red", 2, 2)->Fill(0xFFFF0000u);
    scene_ = std::make_unique<gGraphic>();
    scene_->Init(kW, kH);
    host_.Scene = scene_.get();
    scene_->Reset();
    bg_ = dynamic_cast<gBgsCenter*>(scene_->GetBgsCenter());
  }
  ~BgsCenterTest() override {
    scene_.reset();
    EXPECT_EQ(host_.Images.Refs("white"), 0);
    EXPECT_EQ(host_.Images.Refs("red"), 0);
  }

  // Back picture of a part: an image sprite of the image at (x, y).
  void SetBack(int32_t part, const std::string& name, int32_t x, int32_t y) {
    gBgSprite* p = bg_->GetPart(part);
    auto sprite = MakeSprite(host_.Images, name);
    sprite->SetPos(x, y);
    p->Back.X = x;
    p->Back.Y = y;
    p->SetBackSprite(sprite.release());
  }

  static std::vector<uint32_t> Pixels(TBgsPicture* picture) {
    const TArgbImage* image = picture->GetImage();
    return std::vector<uint32_t>(image->Pixels, image->Pixels + image->Width * image->Height);
  }
  static uint32_t At(TBgsPicture* picture, int32_t x, int32_t y) {
    return picture->GetImage()->GetPixel(x, y);
  }

  FakeGraphicHost host_;
  std::unique_ptr<gGraphic> scene_;
  gBgsCenter* bg_ = nullptr;
};

TEST_F(BgsCenterTest, TheSceneBackgroundIsTheCompositeAndShowsOpaqueBlackWhenEmpty) {
  ASSERT_NE(bg_, nullptr);
  auto* shown = dynamic_cast<TBgsPicture*>(bg_->SpriteObject);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetImage()->Width, kW);
  ASSERT_EQ(shown->GetImage()->Height, kH);
  EXPECT_FALSE(shown->GetImage()->HasAlphaChannel());
  EXPECT_EQ(Pixels(shown), std::vector<uint32_t>(kW * kH, kBlack));
  // A part hidden or without picture adds nothing.
  SetBack(3, "white", 0, 0);
  bg_->GetPart(3)->Back.Visible = false;
  bg_->CommitParts();
  std::unique_ptr<TBgsPicture> composed(bg_->Compose(nullptr));
  EXPECT_EQ(Pixels(composed.get()), std::vector<uint32_t>(kW * kH, kBlack));
}

TEST_F(BgsCenterTest, ComposeDrawsThePartsByDepthAtTheirOpacityAndReusesItsPicture) {
  SetBack(0, "white", 0, 0);
  SetBack(1, "red", 1, 0);
  bg_->CommitParts();
  std::unique_ptr<TBgsPicture> picture(bg_->Compose(nullptr));
  EXPECT_EQ(At(picture.get(), 0, 0), kWhite);
  EXPECT_EQ(At(picture.get(), 1, 1), 0xFFFF0000u);  // part 1 over part 0
  EXPECT_EQ(At(picture.get(), 3, 0), kBlack);
  // Depth decides, not the part number; the same picture is drawn again from black.
  bg_->GetPart(0)->Depth = 7;
  bg_->GetPart(1)->SetBlend(0);
  TArgbImage* image = picture->GetImage();
  EXPECT_EQ(bg_->Compose(picture.get()), picture.get());
  EXPECT_EQ(picture->GetImage(), image);
  EXPECT_EQ(At(picture.get(), 1, 1), kWhite);
  EXPECT_EQ(At(picture.get(), 2, 1), kBlack);
}

TEST_F(BgsCenterTest, CommitReleasesReplacedFrontPicturesAndSharesTheBackOnes) {
  gBgSprite* part = bg_->GetPart(4);
  SetBack(4, "white", 1, 2);
  part->Back.Depth = 9;
  part->Back.Blend = 100;
  bg_->CommitParts();
  EXPECT_EQ(part->SpriteObject, part->Back.SpriteObject);
  EXPECT_EQ(part->X, 1);
  EXPECT_EQ(part->Y, 2);
  EXPECT_EQ(part->Depth, 9);
  EXPECT_EQ(part->Blend, 100);
  EXPECT_EQ(host_.Images.Refs("white"), 1);
  SetBack(4, "red", 0, 0);
  EXPECT_EQ(host_.Images.Refs("white"), 1);  // the front still shows it
  bg_->CommitParts();
  EXPECT_EQ(host_.Images.Refs("white"), 0);
  EXPECT_EQ(host_.Images.Refs("red"), 1);
  // A commit with nothing prepared changes nothing.
  bg_->CommitParts();
  EXPECT_EQ(host_.Images.Refs("red"), 1);
  EXPECT_EQ(part->SpriteObject, part->Back.SpriteObject);
}

TEST_F(BgsCenterTest, SplitFramesMoveFadeAndCrossFadeAndPutEveryPictureBack) {
  // Part 0: the same image moving from x 0 to x 8. Part 1: a picture fading out. Part 2: one
  // fading in. Part 3: white changing to red at one place (a cross-fade).
  SetBack(0, "white", 0, 0);
  bg_->CommitParts();
  SetBack(0, "white", 8, 0);
  std::vector<RecordingPicture::Drawn> log;
  auto* out = new RecordingPicture(&log);
  bg_->GetPart(1)->SetSpriteObject(out);
  bg_->GetPart(1)->SetBackSprite(nullptr);
  auto* in = new RecordingPicture(&log);
  in->SetPos(5, 1);
  bg_->GetPart(2)->SetBackSprite(in);
  SetBack(3, "white", 12, 2);
  bg_->GetPart(3)->CopyPlacement(bg_->GetPart(3)->Back);
  bg_->GetPart(3)->Back.SpriteObject = nullptr;
  SetBack(3, "red", 12, 2);
  TDisplayObject* moving = bg_->GetPart(0)->SpriteObject;

  std::unique_ptr<TBgsPicture> frame(bg_->ComposeSplitFrame(4096, nullptr));
  EXPECT_EQ(At(frame.get(), 4, 0), kWhite);  // half-way: at x 4
  EXPECT_EQ(At(frame.get(), 5, 1), kWhite);
  EXPECT_EQ(At(frame.get(), 0, 0), kBlack);
  EXPECT_EQ(At(frame.get(), 8, 0), kBlack);
  const uint32_t mix = At(frame.get(), 12, 2);  // white and red half and half
  EXPECT_EQ(mix >> 16 & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>(mix >> 8 & 0xFF), 0x80, 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].blend, 255 - 255 * 4096 / 8192);  // fading out
  EXPECT_EQ(log[1].blend, 255 * 4096 / 8192);        // fading in
  EXPECT_EQ(log[1].pos, (TPoint{5, 1}));

  log.clear();
  bg_->ComposeSplitFrame(2048, frame.get());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].blend, 63);
  EXPECT_EQ(At(frame.get(), 2, 0), kWhite);  // a quarter of the way

  // Everything is where it was.
  EXPECT_EQ(moving->GetPos(), (TPoint{0, 0}));
  EXPECT_EQ(moving->GetSize(), (TSize{2, 2}));
  EXPECT_EQ(out->GetBlend(), 255);
  EXPECT_EQ(in->GetBlend(), 255);
  EXPECT_EQ(in->GetPos(), (TPoint{5, 1}));
  auto* red = dynamic_cast<TSurfaceSprite*>(bg_->GetPart(3)->Back.SpriteObject);
  EXPECT_EQ(red->GetBlendMode(), 0);
  EXPECT_EQ(red->GetPos(), (TPoint{12, 2}));
}

TEST_F(BgsCenterTest, ASplitResizesAnEqualImageAndRestoresItsSize) {
  SetBack(0, "white", 0, 0);
  bg_->CommitParts();
  SetBack(0, "white", 0, 0);
  bg_->GetPart(0)->Back.SpriteObject->SetSize(8, 4);
  std::unique_ptr<TBgsPicture> frame(bg_->ComposeSplitFrame(4096, nullptr));
  EXPECT_EQ(At(frame.get(), 4, 2), kWhite);  // 5 x 3 half-way
  EXPECT_EQ(At(frame.get(), 5, 0), kBlack);
  EXPECT_EQ(At(frame.get(), 0, 3), kBlack);
  auto* front = dynamic_cast<TSurfaceSprite*>(bg_->GetPart(0)->SpriteObject);
  EXPECT_EQ(front->GetSize(), (TSize{2, 2}));
  EXPECT_FALSE(front->IsScaled());
  // At the ends the frame is the front and the back composition.
  bg_->ComposeSplitFrame(-5, frame.get());
  EXPECT_EQ(At(frame.get(), 2, 0), kBlack);
  bg_->ComposeSplitFrame(9000, frame.get());
  EXPECT_EQ(At(frame.get(), 7, 3), kWhite);
}

TEST_F(BgsCenterTest, TheSavedBackgroundRebuildsItsPictureFromTheParts) {
  SetBack(2, "white", 3, 1);
  bg_->CommitParts();
  bg_->SetOffset(5, -6);
  bg_->RebuildPicture();
  const Bytes saved = Store([&](TArchive* a) { bg_->Serialize(a); });

  scene_->Reset();
  LoadFixture fixture(saved);
  // The image reference of the saved sprites goes through the built-in form: no image bank.
  bg_->Serialize(fixture.archive());
  EXPECT_EQ(bg_->GetOffset(), (TPoint{5, -6}));
  auto* shown = dynamic_cast<TBgsPicture*>(bg_->SpriteObject);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetImage()->Width, kW);
  ASSERT_NE(bg_->GetPart(2)->SpriteObject, nullptr);
  EXPECT_EQ(bg_->GetPart(2)->X, 3);

  // A damaged section (cut short, or a part id past the parts) changes nothing.
  TDisplayObject* partPicture = bg_->GetPart(2)->SpriteObject;
  Bytes cut(saved.begin(), saved.end() - 3);
  Bytes badId = saved;
  badId[saved.size() - 3] = 0x01;  // the closing "ID" -1 becomes 0x01FF
  for (const Bytes& damaged : {cut, badId}) {
    LoadFixture bad(damaged);
    archive_bytes::ExpectDamage([&] { bg_->Serialize(bad.archive()); });
    EXPECT_EQ(bg_->SpriteObject, shown);
    EXPECT_EQ(bg_->GetPart(2)->SpriteObject, partPicture);
    EXPECT_EQ(bg_->GetOffset(), (TPoint{5, -6}));
  }
}

TEST_F(BgsCenterTest, ShowSplitFrameDrawsIntoTheShownPicture) {
  auto* shown = dynamic_cast<TBgsPicture*>(bg_->SpriteObject);
  SetBack(0, "white", 0, 0);
  bg_->ShowSplitFrame(8192);
  EXPECT_EQ(bg_->SpriteObject, shown);
  EXPECT_EQ(At(shown, 1, 1), kWhite);
  bg_->ShowSplitFrame(0);
  EXPECT_EQ(At(shown, 1, 1), kBlack);
}

// A change of the background saved half way: the composed picture is no bank's and is not
// saved, so the loaded change shows the composition of the committed parts as its new picture.
TEST_F(BgsCenterTest, ALoadedChangeOfTheBackgroundComposesItsNewPictureAgain) {
  TJobList jobs(nullptr);
  host_.Jobs = &jobs;
  SetBack(1, "white", 0, 0);
  bg_->CommitParts();
  std::unique_ptr<GrDwarfEffect> effect(
      dynamic_cast<GrDwarfEffect*>(MakeSceneGraphicJob(JobEffect + 4)));
  effect->SetTime(1000);
  ASSERT_TRUE(effect->Begin(bg_, bg_->Compose(nullptr)));
  effect->SetThread(nullptr);
  const Bytes saved = Store([&](TArchive* a) {
    scene_->Serialize(a);
    jobs.WriteJob(a, effect.get());
  });
  effect.reset();
  scene_->Reset();
  LoadFixture load(saved);
  scene_->Serialize(load.archive());
  std::unique_ptr<Dwarf> job(jobs.ReadJob(load.archive()));
  auto* loaded = dynamic_cast<GrDwarfEffect*>(job.get());
  ASSERT_NE(loaded, nullptr);
  auto* after = dynamic_cast<TBgsPicture*>(loaded->SprAfter);
  ASSERT_NE(after, nullptr);
  ASSERT_NE(after->GetImage(), nullptr);  // the parts' pictures need the image bank to come back
  EXPECT_EQ(after->GetImage()->Width, kW);
  loaded->Finish();
  EXPECT_EQ(bg_->SpriteObject, after);
  job.reset();
  host_.Jobs = nullptr;
}

}  // namespace
