// The layer animation jobs: moving and zooming a layer, fading it, and the background split;
// their timing, their binding to the layer, their drawing and their saved forms.
#include "scene/layer_jobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/job_list.h"
#include "graphics/sprite.h"
#include "scene/doc_test_support.h"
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

// A background that records what the split asks of it.
class RecordingBackground : public TSceneBackground {
 public:
  // Replaces the base's commit without calling it, so in these tests a commit is recorded but the
  // base's work is not done.
  void CommitParts() override { Calls.push_back("commit"); }
  void ShowSplitFrame(int32_t progress) override {
    Calls.push_back("frame " + std::to_string(progress));
  }
  void RebuildPicture() override {
    TSceneBackground::RebuildPicture();
    Calls.push_back("compose");
  }
  std::vector<std::string> Calls;
};

// A scene of 64 x 48 whose layer 3 shows a 10 x 8 picture at (2, 4).
class LayerJobTest : public ::testing::Test {
 protected:
  LayerJobTest() {
    host_.Images.Add("pic", 10, 8);
    host_.Jobs = &jobs_;
    auto background = std::make_unique<RecordingBackground>();
    background_ = background.get();
    scene_ = std::make_unique<gGraphic>(std::move(background));
    scene_->Init(64, 48);
    scene_->Reset();
    // Setting up the scene may already have made the background record calls; the tests compare
    // the whole list, so it starts empty.
    background_->Calls.clear();
    host_.Scene = scene_.get();
    layer_ = scene_->GetSprite(3);
    layer_->Load("pic", 2, 4, 0);
  }
  // Jobs left in the list point at layers of the scene, so they go before it. The image count is
  // read last, when the scene has returned what it still held.
  ~LayerJobTest() override {
    jobs_.DeleteOwnedAndEmpty();
    scene_.reset();
    EXPECT_EQ(host_.Images.Refs("pic"), 0);
  }

  // Makes a job through the list's factory by its code and checks its class. The unique_ptr owns
  // the job, and the tests step it by hand.
  template <class Job>
  std::unique_ptr<Job> Make(int32_t code) {
    std::unique_ptr<Job> job(dynamic_cast<Job*>(jobs_.CreateJob(code, nullptr)));
    EXPECT_NE(job, nullptr);
    return job;
  }

  TRect Placement() const {
    const TDisplayObject* p = layer_->SpriteObject;
    return TRect{p->GetX(), p->GetY(), p->GetWidth(), p->GetHeight()};
  }

  doc_test::CaptureScreenLink screen_;
  FakeGraphicHost host_;
  TJobList jobs_{nullptr};
  std::unique_ptr<gGraphic> scene_;
  RecordingBackground* background_ = nullptr;
  gSprite* layer_ = nullptr;
};

// (x, y, w, h) as a rectangle's four fields, for comparisons.
TRect Rect(int32_t x, int32_t y, int32_t w, int32_t h) { return TRect{x, y, w, h}; }

TEST(LayerJobClasses, TheJobListMakesThemByCodeOnceASceneExists) {
  gGraphic scene;
  TJobList list(nullptr);
  const std::pair<int32_t, std::type_index> cases[] = {
      {JobGrZome, typeid(GrZomeDwarf)},
      {JobBlend, typeid(BlendDwarf)},
      {JobBgsSplit, typeid(BgsSplitDwarf)},
  };
  for (const auto& [code, type] : cases) {
    SCOPED_TRACE(code);
    std::unique_ptr<Dwarf> job(list.JobByCode(code));
    ASSERT_NE(job, nullptr);
    const Dwarf& made = *job;
    EXPECT_EQ(std::type_index(typeid(made)), type);
    EXPECT_EQ(job->GetJobCode(), code);
    EXPECT_FALSE(job->IsSingleton());
    EXPECT_TRUE(job->IsAutoDelete());
  }
}

TEST_F(LayerJobTest, AMoveAndZoomRunsFromWhereThePictureIsToTheTarget) {
  auto job = Make<GrZomeDwarf>(JobGrZome);
  ASSERT_TRUE(job->Begin(layer_, 30, 20, 2.0f, 0.5f, 1000));
  // The target is taken, the picture stays where it was until the job steps.
  EXPECT_EQ(Rect(job->FromX, job->FromY, job->FromW, job->FromH), Rect(2, 4, 10, 8));
  EXPECT_EQ(Rect(job->ToX, job->ToY, job->ToW, job->ToH), Rect(30, 20, 20, 4));
  EXPECT_EQ(Placement(), Rect(2, 4, 10, 8));
  EXPECT_EQ(layer_->RunningEffect, job.get());

  // The clock is set after Begin and before the first Step, and that Step fixes the start at 5000.
  // Time between Begin and the first Step therefore does not count.
  host_.Clock = 5000;
  // Sample at 5250: p = 250 x 8192 / 1000 = 2048, a quarter, so x = 2 + 28 / 4 = 9, y = 4 + 16 / 4
  // = 8, w = 10 + 2.5 cut to 12 and h = 8 - 1 = 7. The change is cut, not the sum, which is why
  // the falling height is still 5 at 5999. The last row takes the target itself.
  struct Step {
    uint32_t at;
    TRect placement;
    bool running;
  };
  // v = From + (To - From) x p / 8192, p = (elapsed << 13) / 1000, truncated toward zero.
  const Step steps[] = {
      {5000, Rect(2, 4, 10, 8), true},
      {5250, Rect(9, 8, 12, 7), true},     // p 2048
      {5500, Rect(16, 12, 15, 6), true},   // p 4096
      {5999, Rect(29, 19, 19, 5), true},   // p 8183: h 8 + (-4 x 8183 / 8192 = -3.99 -> -3)
      {6000, Rect(30, 20, 20, 4), false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    host_.Clock = s.at;
    EXPECT_EQ(job->Step(), s.running);
    EXPECT_EQ(Placement(), s.placement);
    EXPECT_EQ(job->IsFinished(), !s.running);
  }
  EXPECT_EQ(layer_->RunningEffect, nullptr);
  EXPECT_EQ(job->GetLayer(), nullptr);
}

TEST_F(LayerJobTest, AMoveTargetMayBeAnAlignmentCodeResolvedAtTheNewSize) {
  auto job = Make<GrZomeDwarf>(JobGrZome);
  // The codes are worked out for the size after the zoom, 20 x 16. With the present width of 10
  // the centre would be (800 - 10) / 2 = 395.
  ASSERT_TRUE(job->Begin(layer_, 0x80000, 0x80002, 2.0f, 2.0f, 100));
  // On the 800 x 600 screen: centred, (800 - 20) / 2; at the end, 600 - 16.
  EXPECT_EQ(Rect(job->ToX, job->ToY, job->ToW, job->ToH), Rect(390, 584, 20, 16));
}

TEST_F(LayerJobTest, ATimeOfZeroOrMinusOneEndsAtTheFirstStep) {
  for (int32_t time : {0, -1, -50}) {
    SCOPED_TRACE(time);
    layer_->Load("pic", 2, 4, 0);
    auto zoom = Make<GrZomeDwarf>(JobGrZome);
    ASSERT_TRUE(zoom->Begin(layer_, 40, 30, 1.0f, 1.0f, time));
    EXPECT_FALSE(zoom->Step());
    EXPECT_TRUE(zoom->IsFinished());
    EXPECT_EQ(Placement(), Rect(40, 30, 10, 8));

    auto fade = Make<BlendDwarf>(JobBlend);
    ASSERT_TRUE(fade->Begin(layer_, 40, time));
    EXPECT_FALSE(fade->Step());
    EXPECT_EQ(layer_->Blend, 40);
    // A new round must start from full opacity, or its fade would already be at 40 when it begins.
    layer_->SetBlend(255);
  }
}

TEST_F(LayerJobTest, AFadeFollowsTheProgressAndEndsAtItsTarget) {
  auto job = Make<BlendDwarf>(JobBlend);
  ASSERT_TRUE(job->Begin(layer_, 0, 1000));
  EXPECT_EQ(job->From, 255);
  EXPECT_EQ(job->To, 0);
  host_.Clock = 100;
  struct Step {
    uint32_t at;
    int32_t blend;
  };
  // At 350 a quarter of the time has passed: 255 x 2048 / 8192 = 63.75 is cut to 63, and 255 - 63
  // = 192. At 1099 the change is 254, so 1 is left until the last step.
  const Step steps[] = {{100, 255}, {350, 192}, {600, 128}, {1099, 1}, {1100, 0}};
  auto* picture = dynamic_cast<TSubBlendObject*>(layer_->SpriteObject);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    host_.Clock = s.at;
    job->Step();
    EXPECT_EQ(layer_->Blend, s.blend);
    EXPECT_EQ(picture->GetBlend(), s.blend);
  }
  EXPECT_TRUE(job->IsFinished());
  EXPECT_EQ(layer_->RunningEffect, nullptr);
}

TEST_F(LayerJobTest, AFadeTargetIsTakenWithinTheOpacityRange) {
  auto up = Make<BlendDwarf>(JobBlend);
  layer_->SetBlend(0);
  up->Begin(layer_, 1000, 1000);
  EXPECT_EQ(up->To, 255);
  up->Finish();
  auto down = Make<BlendDwarf>(JobBlend);
  down->Begin(layer_, -5, 1000);
  EXPECT_EQ(down->To, 0);
}

TEST_F(LayerJobTest, WhileAJobRunsTheLayerDrawsThroughItWithItsOwnOpacity) {
  layer_->SetBlend(200);
  auto job = Make<GrZomeDwarf>(JobGrZome);
  job->Begin(layer_, 20, 20, 1.0f, 1.0f, 1000);
  auto* picture = dynamic_cast<TSubBlendObject*>(layer_->SpriteObject);
  TDisplayGroup::TLayer list;
  // Without a job the layer would multiply the two opacities, 200 x 128 / 255 = 100, and store
  // that in the picture. With a job running, the outer opacity goes in as a separate level.
  layer_->Draw(&list, 128);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], layer_->SpriteObject);
  // SubBlend = alpha and the picture's own level; no product of the two.
  EXPECT_EQ(picture->GetSubBlend(), 128);
  EXPECT_EQ(picture->GetBlend(), 200);

  list.clear();
  layer_->Visible = false;
  layer_->Draw(&list, 255);
  EXPECT_TRUE(list.empty());
}

TEST_F(LayerJobTest, BeginTakesHoldAndPauseFromTheFlagAndResumesHeldJobs) {
  struct Case {
    int32_t flag;
    bool holds;
    bool paused;
    bool resumes;
  };
  // Bit 0 of the flag lets the script go on and bit 1 starts the job paused. A job that starts
  // unpaused also resumes a paused one waiting in the list; a job that starts paused leaves it.
  const Case cases[] = {{0, true, false, true},
                        {1, false, false, true},
                        {2, true, true, false},
                        {3, false, true, false}};
  gSprite* other = scene_->GetSprite(7);
  other->Flag = 2;
  for (const Case& c : cases) {
    for (int32_t code : {JobBlend, JobGrZome}) {
      SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", job " << code);
      // A paused graphic job on another layer.
      auto held = Make<BlendDwarf>(JobBlend);
      held->Begin(other, 0, 1000);
      ASSERT_TRUE(held->IsPaused());
      // The held job has to be in the host's list, because that is where a starting job finds it.
      jobs_.Add(held.get());

      layer_->Flag = c.flag;
      std::unique_ptr<Dwarf> job(jobs_.CreateJob(code, nullptr));
      if (auto* fade = dynamic_cast<BlendDwarf*>(job.get())) fade->Begin(layer_, 10, 1000);
      if (auto* zoom = dynamic_cast<GrZomeDwarf*>(job.get())) {
        zoom->Begin(layer_, 1, 1, 1.0f, 1.0f, 1000);
      }
      EXPECT_EQ(job->HoldsThread(), c.holds);
      EXPECT_EQ(job->IsPaused(), c.paused);
      EXPECT_EQ(held->IsPaused(), !c.resumes);
      job->Finish();
      // The held job is owned by its unique_ptr and deleted at the end of the round, so it must
      // leave the list first or the list would keep a dead pointer.
      jobs_.Unlink(held.get());
    }
  }
}

TEST_F(LayerJobTest, ASecondJobOnALayerFinishesTheFirst) {
  auto first = Make<GrZomeDwarf>(JobGrZome);
  first->Begin(layer_, 40, 40, 1.0f, 1.0f, 1000);
  auto second = Make<BlendDwarf>(JobBlend);
  second->Begin(layer_, 0, 1000);
  EXPECT_TRUE(first->IsFinished());
  // The first job was not stepped at all, yet the picture stands at its target: finishing applies
  // the end state instead of dropping the move.
  EXPECT_EQ(Placement(), Rect(40, 40, 10, 8));
  EXPECT_EQ(layer_->RunningEffect, second.get());
}

TEST_F(LayerJobTest, AJobDeletedEarlyLeavesTheLayerWhereItWas) {
  auto job = Make<GrZomeDwarf>(JobGrZome);
  job->Begin(layer_, 42, 4, 1.0f, 1.0f, 1000);
  host_.Clock = 0;
  job->Step();
  host_.Clock = 500;
  job->Step();
  // Deleting is not finishing. Half of the time has passed, so x is 2 + 40 x 4096 / 8192 = 22, and
  // it stays there instead of going to 42.
  job.reset();
  EXPECT_EQ(layer_->RunningEffect, nullptr);
  EXPECT_EQ(Placement(), Rect(22, 4, 10, 8));
}

TEST_F(LayerJobTest, ALayerThatLetsItsPictureGoFinishesTheJob) {
  auto job = Make<BlendDwarf>(JobBlend);
  job->Begin(layer_, 0, 1000);
  layer_->ReleaseSprite();
  EXPECT_TRUE(job->IsFinished());
  EXPECT_EQ(layer_->RunningEffect, nullptr);
  EXPECT_EQ(layer_->SpriteObject, nullptr);
}

TEST_F(LayerJobTest, MovesAndFadesTakeTheirTimeWhileSkipping) {
  // Both settings that make a split end at once are in force here, and the move still takes its
  // time: at 500 of 1000 ms, x = 2 + 38 / 2 = 21 and y = 4 + 36 / 2 = 22.
  host_.Skipping = true;
  host_.ScreenEffect = false;
  auto zoom = Make<GrZomeDwarf>(JobGrZome);
  zoom->Begin(layer_, 40, 40, 1.0f, 1.0f, 1000);
  EXPECT_TRUE(zoom->Step());
  host_.Clock = 500;
  EXPECT_TRUE(zoom->Step());
  EXPECT_EQ(Placement(), Rect(21, 22, 10, 8));
}

TEST_F(LayerJobTest, TheSplitShowsItsFramesThenCommitsAndComposes) {
  auto job = Make<BgsSplitDwarf>(JobBgsSplit);
  ASSERT_TRUE(job->Begin(background_, 1000));
  EXPECT_EQ(job->GetLayer(), background_);
  EXPECT_EQ(background_->RunningEffect, job.get());
  host_.Clock = 2000;
  EXPECT_TRUE(job->Step());
  host_.Clock = 2500;
  EXPECT_TRUE(job->Step());
  host_.Clock = 3000;
  EXPECT_FALSE(job->Step());
  EXPECT_TRUE(job->IsFinished());
  // The last step shows no frame of its own, so progress 8192 is not seen; the parts are committed
  // before the picture is rebuilt.
  EXPECT_EQ(background_->Calls,
            (std::vector<std::string>{"frame 0", "frame 4096", "commit", "compose"}));
  EXPECT_EQ(background_->RunningEffect, nullptr);
}

TEST_F(LayerJobTest, TheSplitEndsAtOnceWhileSkippingOrWithoutScreenEffects) {
  for (bool skipping : {true, false}) {
    SCOPED_TRACE(skipping);
    background_->Calls.clear();
    host_.Skipping = skipping;
    // The first round skips with screen effects on, the second does not skip but has them off.
    // Either setting alone ends the split at its first step without a frame.
    host_.ScreenEffect = skipping;
    auto job = Make<BgsSplitDwarf>(JobBgsSplit);
    job->Begin(background_, 1000);
    EXPECT_FALSE(job->Step());
    EXPECT_EQ(background_->Calls, (std::vector<std::string>{"commit", "compose"}));
  }
}

TEST_F(LayerJobTest, TheSplitOfABackgroundThatIsResetOnlyCommits) {
  auto job = Make<BgsSplitDwarf>(JobBgsSplit);
  job->Begin(background_, 1000);
  background_->ReleaseSprite();
  EXPECT_TRUE(job->IsFinished());
  // The release still commits the parts, but the picture is on its way out, so it is not rebuilt.
  EXPECT_EQ(background_->Calls, (std::vector<std::string>{"commit"}));
}

// The move's hand-written form: layer 3, no owner, not started, 1000 ms.
TEST_F(LayerJobTest, TheMovesSavedForm) {
  auto job = Make<GrZomeDwarf>(JobGrZome);
  job->Begin(layer_, 30, -20, 2.0f, 1.0f, 1000);
  // Integers are little-endian: -20 is 0xFFEC, written EC FF. A section opens and closes with the
  // first two letters of its name, so the tags nest. The time has a 0x80 mark and four bytes, E8
  // 03 00 00 = 1000.
  const Bytes expected = {
      0x47, 0x72,              // "GrZomeDwarf"
      0x47, 0x72,              // "GrDwarf"
      0x44, 0x77,              // "Dwarf"
      0xFF, 0x13,              // ThreadNo -1, flags: holds, needs start, auto-delete
      0x44, 0x77,
      0x03, 0x00,              // Layer 3
      0x47, 0x72,
      0x02, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x08, 0x00,  // From 2, 4, 10, 8
      0x1E, 0x00, 0xEC, 0xFF, 0x14, 0x00, 0x08, 0x00,  // To 30, -20, 20, 8
      0x80, 0xE8, 0x03, 0x00, 0x00,  // Time 1000
      0x00,                    // NowTime: not started
      0x47, 0x72,
  };
  EXPECT_EQ(Store([&](TArchive* a) { job->Serialize(a); }), expected);

  // The layer must be free before the load, since a saved job whose layer already has one is
  // refused as damage.
  job.reset();
  LoadFixture load(expected);
  auto loaded = Make<GrZomeDwarf>(JobGrZome);
  host_.Clock = 900;
  loaded->Serialize(load.archive());
  EXPECT_EQ(load.position(), expected.size());
  EXPECT_EQ(layer_->RunningEffect, loaded.get());
  EXPECT_EQ(Rect(loaded->ToX, loaded->ToY, loaded->ToW, loaded->ToH), Rect(30, -20, 20, 8));
  EXPECT_EQ(loaded->GetTime(), 1000);
  EXPECT_TRUE(loaded->NeedsStart());
}

// Each job saved half way, with the scene, loads into a reset scene and goes on from the same
// time run.
TEST_F(LayerJobTest, AJobSavedHalfWayResumesAtTheSameProgress) {
  for (int32_t code : {JobGrZome, JobBlend, JobBgsSplit}) {
    SCOPED_TRACE(code);
    // The round before left the layer moved or faded, so place and opacity are set again.
    layer_->Load("pic", 2, 4, 0);
    layer_->SetBlend(255);
    std::unique_ptr<Dwarf> job(jobs_.CreateJob(code, nullptr));
    if (auto* zoom = dynamic_cast<GrZomeDwarf*>(job.get())) zoom->Begin(layer_, 42, 4, 1.0f, 1.0f, 1000);
    if (auto* fade = dynamic_cast<BlendDwarf*>(job.get())) fade->Begin(layer_, 55, 1000);
    if (auto* split = dynamic_cast<BgsSplitDwarf*>(job.get())) split->Begin(background_, 1000);
    host_.Clock = 10000;
    job->Step();
    host_.Clock = 10500;
    job->Step();
    // The scene goes first and the job second, and the load reads them in the same order: the job
    // holds just the number of its layer and attaches itself to that layer of the loaded scene.
    const Bytes saved = Store([&](TArchive* a) {
      scene_->Serialize(a);
      jobs_.WriteJob(a, job.get());
    });
    job.reset();
    scene_->Reset();
    background_->Calls.clear();

    host_.Clock = 70000;
    LoadFixture load(saved);
    scene_->Serialize(load.archive());
    std::unique_ptr<Dwarf> loaded(jobs_.ReadJob(load.archive()));
    ASSERT_NE(loaded, nullptr);
    auto* layerJob = dynamic_cast<GrLayerJob*>(loaded.get());
    ASSERT_NE(layerJob, nullptr);
    EXPECT_EQ(loaded->GetJobCode(), code);
    // What carries over is the time run, 500 ms, not the start. The start is set back from the new
    // clock, 70000 - 500, so at 70250 the job has run 750 ms and p = 750 x 8192 / 1000 = 6144.
    EXPECT_EQ(layerJob->GetStart(), 70000u - 500u);
    EXPECT_EQ(layerJob->GetTime(), 1000);
    EXPECT_FALSE(loaded->NeedsStart());
    host_.Clock = 70250;
    EXPECT_TRUE(loaded->Step());
    if (code == JobGrZome) {
      EXPECT_EQ(layer_->RunningEffect, layerJob);
      // The saved picture carries no image here (no bank), so only its place is compared.
      EXPECT_EQ(layer_->SpriteObject->GetPos(), (TPoint{32, 4}));  // 2 + 40 x 6144 / 8192
    } else if (code == JobBlend) {
      EXPECT_EQ(layer_->Blend, 105);  // 255 - 200 x 6144 / 8192
    } else {
      EXPECT_EQ(background_->RunningEffect, layerJob);
      EXPECT_EQ(background_->Calls.back(), "frame 6144");
    }
    loaded.reset();
    EXPECT_EQ(layer_->RunningEffect, nullptr);
    EXPECT_EQ(background_->RunningEffect, nullptr);
  }
}

TEST_F(LayerJobTest, ADamagedJobCreatesNothingAndLeavesTheLayerAlone) {
  auto fade = Make<BlendDwarf>(JobBlend);
  fade->Begin(layer_, 10, 1000);
  const Bytes good = Store([&](TArchive* a) { jobs_.WriteJob(a, fade.get()); });
  fade.reset();
  // JobCode (5 bytes), the tags of "BlendDwarf", "GrDwarf" and "Dwarf", owner and flags, the end
  // of "Dwarf", the layer at 15, the end of "GrDwarf", then From at 19 and To at 21.
  ASSERT_EQ(good[15], 0x03);
  // These checks pin the offsets that the table below overwrites; if the form changes, the test
  // stops here and does not damage some other byte.
  ASSERT_EQ(good[19], 0xFF);
  ASSERT_EQ(good[21], 0x0A);
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Numbers are two bytes, low one first: 01 01 is layer 257, one past the background's 256; 00 01
  // is 256; FF FF is -1. A row without bytes cuts the data at its offset instead.
  const Case cases[] = {
      {"a layer past the background", 15, {0x01, 0x01}},
      {"an opacity past 255", 19, {0x00, 0x01}},
      {"a negative target", 21, {0xFF, 0xFF}},
      {"cut short", good.size() - 3, {}},
  };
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
    EXPECT_EQ(layer_->Blend, 255);
  }

  // A layer another job draws already.
  auto running = Make<GrZomeDwarf>(JobGrZome);
  // The bytes loaded next are the undamaged ones; they are refused because the layer has a running
  // job, which stays attached.
  running->Begin(layer_, 9, 9, 1.0f, 1.0f, 1000);
  LoadFixture load(good);
  ExpectDamage([&] { jobs_.ReadJob(load.archive()); });
  EXPECT_EQ(layer_->RunningEffect, running.get());

  // A split bound to a script layer.
  auto split = Make<BgsSplitDwarf>(JobBgsSplit);
  split->Begin(background_, 1000);
  Bytes splitBytes = Store([&](TArchive* a) { jobs_.WriteJob(a, split.get()); });
  split.reset();
  ASSERT_EQ(splitBytes[15], 0x00);
  ASSERT_EQ(splitBytes[16], 0x01);
  // Turns the background's number 256 into 4, a valid layer number but not one a split may use.
  splitBytes[15] = 0x04;
  splitBytes[16] = 0x00;
  LoadFixture splitLoad(splitBytes);
  ExpectDamage([&] { jobs_.ReadJob(splitLoad.archive()); });
  EXPECT_EQ(scene_->GetSprite(4)->RunningEffect, nullptr);
}

}  // namespace
