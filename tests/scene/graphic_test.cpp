/*
 * Drives a gGraphic scene of 256 layers through fake hosts and checks its numbering, draw lists,
 * layer collapsing, transition styles and saved bytes. The fixture registers three pictures, makes
 * a scene with Init and then Reset, and on teardown destroys the scene before it counts the
 * picture references still held. Draw tests load pictures into layers, let BuildDrawList sort them
 * into depth lists and look them up there by pointer. Save tests store a scene to bytes, then
 * compare those bytes or load them, whole or altered, into a second scene. Both scenes use the
 * same fake host, so its logs of released masks and its picture counts cover them together.
 */
#include "scene/graphic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/archive_bytes.h"
#include "engine/job_list.h"
#include "scene/effect.h"
#include "engine/thread_host.h"
#include "graphics/sprite.h"
#include "scene/doc_test_support.h"
#include "scene/graphic_test_support.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using graphic_test::Append;
using graphic_test::Append16;
using graphic_test::FakeDocuments;
using graphic_test::FakeEffect;
using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

// Gives each test a fresh scene, host, document set and job list. The scene is the last member, so
// the objects it works with are constructed before it and outlive it.
class GraphicTest : public ::testing::Test {
 protected:
  // The pictures, documents and jobs are put on the host before MakeScene runs, because Init and
  // Reset are called there. The three pictures differ in size, which lets a test tell their
  // rectangles apart.
  GraphicTest() {
    host_.Images.Add("bg", 800, 600);
    host_.Images.Add("a", 10, 10);
    host_.Images.Add("b", 20, 20);
    host_.Docs = &docs_;
    host_.Jobs = &jobs_;
    scene_ = MakeScene();
  }
  // The scene is destroyed by hand first: as a member it would otherwise live past this body, and
  // the pictures still loaded in it would show up as leaked references. This makes each test of
  // the fixture a leak check too.
  ~GraphicTest() override {
    scene_.reset();
    EXPECT_EQ(host_.Images.Refs("bg"), 0);
    EXPECT_EQ(host_.Images.Refs("a"), 0);
    EXPECT_EQ(host_.Images.Refs("b"), 0);
  }

  // Reset must follow Init, since it installs the default styles that the style and save tests
  // count on. With no argument the scene ends up with a background of its own; tests that need
  // exact bytes or a background picture of their own pass one in.
  static std::unique_ptr<gGraphic> MakeScene(std::unique_ptr<TSceneBackground> bg = nullptr) {
    auto scene = std::make_unique<gGraphic>(std::move(bg));
    scene->Init(800, 600);
    scene->Reset();
    return scene;
  }

  // The depth list that holds the object, -1 when none does (and -2 when several do).
  int32_t ListOf(const TDisplayObject* object) {
    // Scans all the depth lists rather than stopping at the first hit, so that an object entered
    // twice is noticed.
    int32_t found = -1;
    for (int32_t d = 0; d < scene_->GetLayerCount(); ++d) {
      for (TDisplayObject* o : *scene_->GetLayer(d)) {
        // The first hit stores the depth and a later one turns it into -2, where it stays. Two
        // entries in one list count as well: hits in list 5 and again in list 5 give -2, not 5.
        if (o == object) found = found == -1 ? d : -2;
      }
    }
    // The object is compared by address only and not read, so a picture that was left out can be
    // asked about too.
    return found;
  }

  // The index must be 0 to 255, as GetSprite gives null outside that range. The pointer returned
  // is borrowed: the layer keeps the picture and may release it on the next load. It is null when
  // the layer holds no object of type SprObjEx.
  SprObjEx* LoadLayer(int32_t index, const std::string& name) {
    scene_->GetSprite(index)->Load(name, 0, 0, 0);
    return dynamic_cast<SprObjEx*>(scene_->GetSprite(index)->SpriteObject);
  }

  // Records the rectangles reported to the screen; the redraw test reads them from Rects.
  doc_test::CaptureScreenLink screen_;
  FakeGraphicHost host_;
  FakeDocuments docs_;
  TJobList jobs_{nullptr};
  std::unique_ptr<gGraphic> scene_;
};

// ---------------------------------------------------------------------------------------------
// Numbering and life cycle

TEST_F(GraphicTest, InitNumbersTheLayersAndTheBackground) {
  // The samples below take both ends of the range, 0 and 255, and two numbers between them.
  EXPECT_EQ(scene_->GetLayerCount(), 256);
  EXPECT_EQ(scene_->GetSize(), (TSize{800, 600}));
  for (int32_t i : {0, 1, 100, 255}) {
    EXPECT_EQ(scene_->GetSprite(i)->No, i);
    EXPECT_EQ(scene_->GetSprite(i)->Depth, i) << "a layer's depth defaults to its number";
    EXPECT_EQ(scene_->GetBgPart(i)->No, i);
    EXPECT_EQ(scene_->GetBgPart(i)->Back.No, i);
  }
  // The background takes the number just past the last layer, so it cannot be mistaken for a layer
  // or a part.
  EXPECT_EQ(scene_->GetBgsCenter()->No, 256);
  // 256 is the first number out of range and -1 the last one below it. Lookups answer null there,
  // also for the background's own number.
  EXPECT_EQ(scene_->GetSprite(256), nullptr);
  EXPECT_EQ(scene_->GetSprite(-1), nullptr);
  EXPECT_EQ(scene_->GetBgPart(256), nullptr);
  EXPECT_EQ(scene_->GetBgPart(-1), nullptr);
}

TEST_F(GraphicTest, ResetEmptiesTheSceneAndInstallsTheDefaultStylesButKeepsToneMode) {
  LoadLayer(4, "a");
  scene_->GetSprite(4)->Connect = 0x100;
  scene_->GetBgPart(2)->SetSpriteObject(MakeSprite(host_.Images, "b").release());
  scene_->SetOffset(3, 4);
  scene_->SetBaseLayer(7);
  scene_->SetToneMode(true);
  // Entered by hand, without BuildDrawList, so that the list is known to be filled before the
  // Reset. The list holds a bare pointer, which would dangle if Reset released the picture and
  // left the entry.
  scene_->GetLayer(9)->push_back(scene_->GetSprite(4)->SpriteObject);
  TAlphaChannel mask;
  // Style 40 lies outside the defaults, so Reset has to remove the entry as well as hand its mask
  // back.
  scene_->SetStyle(40, 13, 900, &mask);

  scene_->Reset();
  EXPECT_EQ(scene_->GetSprite(4)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetSprite(4)->Connect, 0);
  EXPECT_EQ(scene_->GetBgPart(2)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetOffset(), (TPoint{0, 0}));
  EXPECT_EQ(scene_->GetBaseLayer(), 0);
  EXPECT_TRUE(scene_->GetToneMode());
  EXPECT_TRUE(scene_->GetLayer(9)->empty());
  EXPECT_EQ(host_.ReleasedMasks, std::vector<TAlphaChannel*>{&mask});
  // The defaults are ids 0 to 17, each mapped to the type of the same number. Style 40 is gone,
  // otherwise the count would be 19.
  ASSERT_EQ(scene_->GetStyles().size(), 18u);
  for (const auto& [id, entry] : scene_->GetStyles()) {
    EXPECT_EQ(entry.Type, id);
    EXPECT_EQ(entry.Time, -1);
    EXPECT_EQ(entry.Mask, nullptr);
  }
}

TEST_F(GraphicTest, ClearAllReleasesEveryLayerAndTheBackgroundPicture) {
  // A background showing a picture of the test's own (one that composes none).
  scene_ = MakeScene(std::make_unique<TSceneBackground>());
  // Zeroed after the fixture's first scene has been replaced, so that only releases made from here
  // on are counted.
  host_.Images.releases = 0;
  LoadLayer(0, "a");
  LoadLayer(255, "b");
  scene_->GetBgsCenter()->SetSpriteObject(MakeSprite(host_.Images, "bg").release());
  scene_->ClearAll();
  EXPECT_EQ(scene_->GetSprite(0)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetSprite(255)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetBgsCenter()->SpriteObject, nullptr);
  // One release for each of layers 0 and 255 and one for the background picture. A picture
  // released twice would make the count 4.
  EXPECT_EQ(host_.Images.releases, 3);
}

TEST_F(GraphicTest, UpdateStepsTheAnimationsThenTheFaderWithTheScriptClock) {
  // Writes into the same event list as the host, so the relative order of the animation step and
  // the fader step can be seen.
  class RecordingFader : public TSceneFader {
   public:
    explicit RecordingFader(std::vector<std::string>* events) : events_(events) {}
    void Step(uint32_t now) override { events_->push_back("fader " + std::to_string(now)); }

   private:
    std::vector<std::string>* events_;
  };
  host_.Clock = 4242;
  // Must work with no fader set: the animations still step, which gives the first of the three
  // expected events.
  scene_->Update();  // no fader yet
  scene_->SetFader(std::make_unique<RecordingFader>(&host_.Events));
  scene_->Update();
  const std::vector<std::string> expected = {"animations 4242", "animations 4242",
                                             "fader 4242"};
  EXPECT_EQ(host_.Events, expected);
}

// ---------------------------------------------------------------------------------------------
// The draw list

TEST_F(GraphicTest, LayersLandInTheirListsByTheConnectRules) {
  // Each row sets up layer 10 and names the list it should land in. With Connect 0 the layer goes
  // by its Depth, and outside 0 to 255 it is left out. With other values it goes by its number:
  // bit 0x0001 shows it while the backlog is hidden, 0x0002 while it is shown, and 0x0100 shifted
  // left by n binds it to frame n. The lowest frame bit wins, so 0x0300 means frame 0.
  struct Case {
    const char* what;
    uint16_t connect;
    // Differs from the layer number 10 on purpose: a result of 5 shows that Depth was used, a
    // result of 10 that the number was.
    int32_t depth;
    bool withText;
    bool logShown;
    // Hidden text does not remove a bound layer. It stays in list 10 with opacity 0, whereas a
    // shown backlog or a build without text leaves it out.
    bool textVisible;
    int32_t list;     // -1: left out
    // Compared only when list is 0 or more; the zeros in the left-out rows are fillers.
    int32_t opacity;  // when drawn
  };
  // Layer 10; frame 0 has opacity 180, frame 1 60, frame 7 -20, frame 2 999.
  const Case cases[] = {
      {"ordinary layer by its depth", 0x0000, 5, true, false, true, 5, 255},
      {"ordinary layer without text", 0x0000, 5, false, false, true, 5, 255},
      {"ordinary layer while the backlog is shown", 0x0000, 5, true, true, false, 5, 255},
      {"ordinary layer at a depth past the lists", 0x0000, 300, true, false, true, -1, 0},
      {"ordinary layer at a negative depth", 0x0000, -1, true, false, true, -1, 0},
      {"text layer by its number", 0x0001, 5, true, false, true, 10, 255},
      {"text layer with text hidden", 0x0001, 5, true, false, false, 10, 0},
      {"text layer while the backlog is shown", 0x0001, 5, true, true, true, -1, 0},
      {"text layer without text", 0x0001, 5, false, false, true, -1, 0},
      {"backlog layer with the backlog shown", 0x0002, 5, true, true, true, 10, 255},
      {"backlog layer with the backlog hidden", 0x0002, 5, true, false, true, -1, 0},
      {"layer of both states, backlog shown", 0x0003, 5, true, true, true, 10, 255},
      {"layer of both states, backlog hidden", 0x0003, 5, true, false, true, 10, 255},
      {"frame 0", 0x0100, 5, true, false, true, 10, 180},
      {"frames 0 and 1 bind to frame 0", 0x0300, 5, true, false, true, 10, 180},
      {"frame 1", 0x0200, 5, true, false, true, 10, 60},
      {"frame 7 with a negative opacity", 0x8000, 5, true, false, true, 10, 0},
      {"frame 2 with an opacity past 255", 0x0400, 5, true, false, true, 10, 255},
      {"frame bits win over the backlog bits", 0x0101, 5, true, false, true, 10, 180},
      {"frame 0 with text hidden", 0x0100, 5, true, false, false, 10, 0},
      {"frame 0 while the backlog is shown", 0x0100, 5, true, true, true, -1, 0},
      {"frame 0 without text", 0x0100, 5, false, false, true, -1, 0},
  };
  // Two values lie inside 0 to 255 and two outside, to test the clamping: -20 must become 0 and
  // 999 must become 255.
  docs_.Frames[0]->Blend = 180;
  docs_.Frames[1]->Blend = 60;
  docs_.Frames[7]->Blend = -20;
  docs_.Frames[2]->Blend = 999;
  for (const Case& c : cases) {
    // The frames read the text switch through their host.
    doc_test::FakeDocHost frameHost;
    // The switch is set here and in the document set below, so that text layers and frame layers
    // see the same state.
    frameHost.TextVisible = c.textVisible;
    for (auto& frame : docs_.Frames) frame->SetHost(&frameHost);
    docs_.LogShown = c.logShown;
    docs_.TextVisible = c.textVisible;
    SprObjEx* sprite = LoadLayer(10, "a");
    ASSERT_NE(sprite, nullptr);
    gSprite& layer = *scene_->GetSprite(10);
    layer.Connect = c.connect;
    layer.Depth = c.depth;

    // Emptied before each build, so that ListOf finds only what this case placed and no entry left
    // from the case before.
    scene_->ClearLayers();
    EXPECT_TRUE(scene_->BuildDrawList(c.withText));
    EXPECT_EQ(ListOf(sprite), c.list) << c.what;
    if (c.list >= 0) {
      EXPECT_EQ(sprite->GetBlend(), c.opacity) << c.what;
    }
    // The frames outlive this loop body but frameHost does not, so they are detached before it
    // goes out of scope.
    for (auto& frame : docs_.Frames) frame->SetHost(nullptr);
  }
  scene_->GetSprite(10)->ReleaseSprite();
}

TEST_F(GraphicTest, WithoutDocumentsTextLayersShowAndFrameLayersDoNot) {
  // With no document set there is no backlog state, text switch or frame to ask. The text layer
  // then falls back to full opacity, while the bound layer has nothing to take an opacity from and
  // is left out.
  host_.Docs = nullptr;
  SprObjEx* text = LoadLayer(1, "a");
  SprObjEx* bound = LoadLayer(2, "b");
  scene_->GetSprite(1)->Connect = 0x0001;
  scene_->GetSprite(2)->Connect = 0x0100;
  scene_->BuildDrawList(true);
  EXPECT_EQ(ListOf(text), 1);
  EXPECT_EQ(text->GetBlend(), 255);
  EXPECT_EQ(ListOf(bound), -1);
}

TEST_F(GraphicTest, TheBackgroundComesFirstAndTheFramesLast) {
  // A background showing a picture of the test's own (one that composes none).
  scene_ = MakeScene(std::make_unique<TSceneBackground>());
  SprObjEx* bg = MakeSprite(host_.Images, "bg").release();
  scene_->GetBgsCenter()->SetSpriteObject(bg);
  SprObjEx* low = LoadLayer(0, "a");
  SprObjEx* high = LoadLayer(3, "b");
  // Moves the layer well away from its number, so the frame's place is tested against a high list
  // and not list 3.
  scene_->GetSprite(3)->Depth = 200;
  gDocFrame& frame = *docs_.Frames[0];
  // Frame 0 is the one frame given an area, and its surface is the one frame surface expected in
  // the list.
  frame.SetArea(MakeRect(24, 440, 760, 576));

  scene_->BuildDrawList(true);
  // Whole lists are compared, so the order within a list counts: the background comes before layer
  // 0 in list 0, and the frame's surface comes after the layer in list 200.
  EXPECT_EQ(*scene_->GetLayer(0), (TDisplayGroup::TLayer{bg, low}));
  EXPECT_EQ(*scene_->GetLayer(200), (TDisplayGroup::TLayer{high, &frame.Surface}));

  scene_->ClearLayers();
  scene_->BuildDrawList(false);
  EXPECT_EQ(*scene_->GetLayer(200), (TDisplayGroup::TLayer{high}))
      << "without text the frames are left out";
}

TEST_F(GraphicTest, BoundLayersAreRedrawnWhileTheirDocumentsAreDirty) {
  SprObjEx* toFrame = LoadLayer(10, "a");
  SprObjEx* toText = LoadLayer(20, "b");
  scene_->GetSprite(10)->Connect = 0x0200;  // frame 1
  scene_->GetSprite(20)->Connect = 0x0003;  // text, both backlog states
  // Taken before any build, to be searched for later. The pictures are 10x10 and 20x20, so the two
  // rectangles differ, and frame 1's own 100x50 area matches neither.
  const TRect frameRect = toFrame->GetBounds();
  const TRect textRect = toText->GetBounds();
  gDocFrame& frame1 = *docs_.Frames[1];
  frame1.SetArea(MakeRect(0, 0, 100, 50));

  // The frame layer follows frame 1 alone. The text layer follows whichever document is on view: a
  // dirty frame while the backlog is hidden, the backlog's own flag while it is shown. A layer
  // that is left out asks for no redraw, which is why the frame layer stays quiet in both backlog
  // rows.
  struct Case {
    const char* what;
    bool logShown;
    int dirtyFrame;  // -1: none
    bool logDirty;
    bool frameLayerRedrawn;
    bool textLayerRedrawn;
  };
  const Case cases[] = {
      {"nothing dirty", false, -1, false, false, false},
      {"the bound frame dirty", false, 1, false, true, true},
      {"another frame dirty", false, 4, false, false, true},
      {"backlog shown and dirty", true, 1, true, false, true},
      {"backlog shown, only a frame dirty", true, 1, false, false, false},
  };
  for (const Case& c : cases) {
    // Flags are set afresh for each case, because a build may leave a frame's flag set or cleared
    // depending on whether the backlog was shown.
    for (auto& frame : docs_.Frames) frame->Dirty = 0;
    if (c.dirtyFrame >= 0) docs_.Frames[static_cast<size_t>(c.dirtyFrame)]->Dirty = 1;
    docs_.Log.Dirty = c.logDirty ? 1 : 0;
    docs_.LogShown = c.logShown;
    // Drops what loading the layers and the earlier cases reported, so that only this build's
    // rectangles are searched.
    screen_.Rects.clear();
    scene_->ClearLayers();
    scene_->BuildDrawList(true);
    // Looks for an exact rectangle; one that merely covers the layer does not count.
    auto has = [&](const TRect& r) {
      for (const TRect& x : screen_.Rects) {
        if (x == r) return true;
      }
      return false;
    };
    EXPECT_EQ(has(frameRect), c.frameLayerRedrawn) << c.what;
    EXPECT_EQ(has(textRect), c.textLayerRedrawn) << c.what;
  }
  docs_.LogShown = false;
  frame1.Dirty = 1;
  scene_->ClearLayers();
  scene_->BuildDrawList(true);
  // Order matters here: if the frames cleared their flags before the layers were sorted, a bound
  // layer would no longer see that its frame had changed.
  EXPECT_EQ(frame1.Dirty, 0) << "the frames take their own dirty flag after the layers";
}

TEST_F(GraphicTest, ALayerUnderAnEffectIsDrawnByTheEffect) {
  LoadLayer(6, "a");
  SprObjEx* after = MakeSprite(host_.Images, "b").release();
  // From here the effect stands in for layer 6's picture, and the object it offers is what must
  // turn up in the list.
  FakeEffect effect(scene_->GetSprite(6), after);
  scene_->BuildDrawList(true);
  EXPECT_EQ(ListOf(after), 6);
  // One entry means the effect was asked to draw exactly once in the build, with the layer's full
  // opacity.
  EXPECT_EQ(effect.DrawAlphas, std::vector<int32_t>{255});
  // Released while the effect, a local object, still exists; the fixture tears the scene down only
  // after it is gone.
  scene_->GetSprite(6)->ReleaseSprite();
  EXPECT_EQ(effect.finishes, 1);
}

// ---------------------------------------------------------------------------------------------
// Collapsing layers

TEST_F(GraphicTest, CollapseMovesThePictureToTheBaseLayerAndReleasesTheOnesBetween) {
  // With base layer 2, collapsing 5 moves its picture into 2, drops the old picture of 2 and
  // empties 3 and 4. Layers 1 and 6 frame the range and must stay as they are.
  scene_->SetBaseLayer(2);
  LoadLayer(1, "a");
  LoadLayer(2, "a");
  LoadLayer(3, "b");
  SprObjEx* top = LoadLayer(5, "b");
  LoadLayer(6, "a");
  // A layer between with a running job has the job finished before its release.
  SprObjEx* jobPicture = MakeSprite(host_.Images, "a").release();
  FakeEffect effect(scene_->GetSprite(4), jobPicture);

  scene_->CollapseLayers(5);
  // The very same object is moved, not a copy, so the pointer taken at loading still identifies
  // it.
  EXPECT_EQ(scene_->GetSprite(2)->SpriteObject, top);
  EXPECT_EQ(scene_->GetSprite(3)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetSprite(4)->SpriteObject, nullptr);
  EXPECT_EQ(scene_->GetSprite(5)->SpriteObject, nullptr);
  EXPECT_NE(scene_->GetSprite(1)->SpriteObject, nullptr) << "below the base layer";
  EXPECT_NE(scene_->GetSprite(6)->SpriteObject, nullptr) << "above the collapsed layer";
  EXPECT_EQ(effect.finishes, 1);
  // Picture b was loaded into 3 and 5. Layer 3 gave its reference up and layer 5's went along with
  // the picture.
  EXPECT_EQ(host_.Images.Refs("b"), 1) << "only the moved picture of b is still held";
  // Four references to a were taken, by layers 1, 2, 4 and 6; those of 2 and 4 must have been
  // returned.
  EXPECT_EQ(host_.Images.Refs("a"), 2) << "layers 1 and 6";
}

TEST_F(GraphicTest, CollapseDoesNothingAtOrBelowTheBaseLayerOrOutsideTheLayers) {
  scene_->SetBaseLayer(3);
  SprObjEx* base = LoadLayer(3, "a");
  SprObjEx* below = LoadLayer(2, "b");
  // Covers the base layer itself, a layer below it, and the first number outside each end of the
  // range.
  for (int32_t n : {3, 2, -1, 256}) {
    scene_->CollapseLayers(n);
    EXPECT_EQ(scene_->GetSprite(3)->SpriteObject, base) << n;
    EXPECT_EQ(scene_->GetSprite(2)->SpriteObject, below) << n;
  }
  scene_->SetBaseLayer(300);
  EXPECT_EQ(scene_->GetBaseLayer(), 3) << "a base layer outside the layers is ignored";
  scene_->SetBaseLayer(-1);
  EXPECT_EQ(scene_->GetBaseLayer(), 3);
}

// ---------------------------------------------------------------------------------------------
// Transition styles

TEST_F(GraphicTest, StylesMakeTheirEffectsWithTheirTimes) {
  // FindStyle returns a zeroed entry for an id that is not in the table, so callers need no null
  // check.
  const TStyleEntry& unset = scene_->FindStyle(77);
  EXPECT_EQ(unset.Type, 0);
  EXPECT_EQ(unset.Time, 0);

  std::unique_ptr<GrDwarfEffect> cut(scene_->CreateEffect(nullptr, 78));
  ASSERT_NE(cut, nullptr);
  // Job codes are JobEffect plus the style's type: type 0 gives JobEffect itself, type 17 gives
  // JobEffect + 17.
  EXPECT_EQ(cut->GetJobCode(), JobEffect);
  EXPECT_EQ(cut->GetTime(), 0) << "an unset style is a cut of time 0, not its default";

  std::unique_ptr<GrDwarfEffect> standard(scene_->CreateEffect(nullptr, 1));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->GetJobCode(), JobEffect + 1);
  EXPECT_EQ(standard->GetTime(), -1) << "the default styles use the effect's own time";

  scene_->SetStyle(30, 17, 1234, nullptr);
  std::unique_ptr<GrDwarfEffect> scroll(scene_->CreateEffect(nullptr, 30));
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->GetJobCode(), JobEffect + 17);
  EXPECT_EQ(scroll->GetTime(), 1234);

  // Types run from 0 to 17. Unlike an unset id, which yields a cut, a style that is set to an
  // unknown type yields no effect at all, so callers must expect null.
  for (int32_t type : {18, -1, 0x4000}) {
    scene_->SetStyle(31, type, 100, nullptr);
    EXPECT_EQ(scene_->CreateEffect(nullptr, 31), nullptr) << type;
  }
  // Style 30 made an effect above, so the missing job list is the only cause of the null.
  host_.Jobs = nullptr;
  EXPECT_EQ(scene_->CreateEffect(nullptr, 30), nullptr) << "no job list";
}

TEST_F(GraphicTest, SetStyleHandsThePreviousMaskBack) {
  TAlphaChannel first;
  TAlphaChannel second;
  scene_->SetStyle(9, 13, 500, &first);
  EXPECT_TRUE(host_.ReleasedMasks.empty());
  // Replacing a style must return the old mask through the host before the pointer is overwritten,
  // or that reference could not be released any more. The new mask is not reported, since the
  // table still holds it.
  scene_->SetStyle(9, 13, 600, &second);
  EXPECT_EQ(host_.ReleasedMasks, std::vector<TAlphaChannel*>{&first});
  EXPECT_EQ(scene_->FindStyle(9).Mask, &second);
  EXPECT_EQ(scene_->FindStyle(9).Time, 600);
}

// ---------------------------------------------------------------------------------------------
// Saved form

TEST(GraphicHostTest, TheDefaultMaskReferenceKnowsNoMask) {
  // Overrides nothing but the warning, so the mask handling under test is the base class's own.
  class WarningHost : public TGraphicHost {
   public:
    void ScriptWarning(int32_t code, const std::string& name) override {
      warnings.emplace_back(code, name);
    }
    std::vector<std::pair<int32_t, std::string>> warnings;
  };
  WarningHost host;
  TScopedGraphicHost installed(&host);
  TAlphaChannel mask;
  TAlphaChannel* field = &mask;
  // The field points at a mask, yet the reference is saved as the empty one, because this host has
  // no name to give for it.
  EXPECT_EQ(Store([&](TArchive* a) { TGraphicHost::Installed()->SerializeMaskRef(a, &field); }),
            (Bytes{0x41, 0x6C, 0x00, 0x41, 0x6C}));

  // A named mask ("ab", scrambled) cannot be had without a bank: warned, and null.
  LoadFixture fixture(Bytes{0x41, 0x6C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0x65, 0x41, 0x6C});
  // The field still points at the mask here, so the null expected next shows that loading
  // overwrites it even when the mask cannot be found.
  TGraphicHost::Installed()->SerializeMaskRef(fixture.archive(), &field);
  EXPECT_EQ(field, nullptr);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0].first, WarnImageOpen);
  EXPECT_EQ(host.warnings[0].second, "ab");
}


// A background with a saved form of its own, so that the scene's form stands alone.
class MarkerBackground : public TSceneBackground {
 public:
  using TSceneBackground::Serialize;
  // The section object writes the tag when it is made and again when it goes out of scope. With
  // nothing in between, the background takes up just four bytes.
  void Serialize(TArchive* archive) override { TArchiveSection section(archive, "BG"); }
};

// Builds the 183 bytes of a scene in its reset state: 14 up to and including the style table's
// first tag, 18 styles of 9 bytes each, and 7 for the end id, the closing tags and the tone mode.
// Other tests rely on these offsets.
Bytes UntouchedSceneBytes(uint8_t toneMode) {
  Bytes b;
  Append(b, {0x67, 0x47});  // "gGraphic"
  Append(b, {0x00, 0x00, 0x00, 0x00});  // Offset X, Offset Y
  // The list of layers ends with id -1. Coming first, it says that no layer was modified and so
  // none was saved.
  Append(b, {0xFF, 0xFF});  // "SpriteID" -1
  Append(b, {0x42, 0x47, 0x42, 0x47});  // the background's section
  Append(b, {0x47, 0x64});  // "GdeStyleMap"
  for (int id = 0; id < 18; ++id) {
    // Ids take two bytes, low byte first. With one byte each for type and time and five for the
    // empty mask reference, an entry is 9 bytes long.
    Append16(b, id);                          // "ID"
    Append(b, {id, 0xFF});                    // "Type" = id, "Time" = -1
    Append(b, {0x41, 0x6C, 0x00, 0x41, 0x6C});  // no mask
  }
  Append(b, {0xFF, 0xFF});  // "ID" -1
  Append(b, {0x47, 0x64});
  Append(b, {toneMode});
  Append(b, {0x67, 0x47});
  return b;
}

TEST_F(GraphicTest, AnUntouchedSceneSavesOnlyItsFrame) {
  scene_ = MakeScene(std::make_unique<MarkerBackground>());
  EXPECT_EQ(Store([&](TArchive* a) { scene_->Serialize(a); }), UntouchedSceneBytes(0));
  // Tone mode is the one setting here that outlives a Reset, so the second form differs from the
  // first in a single byte.
  scene_->SetToneMode(true);
  scene_->Reset();
  EXPECT_EQ(Store([&](TArchive* a) { scene_->Serialize(a); }), UntouchedSceneBytes(1));

  auto loaded = MakeScene(std::make_unique<MarkerBackground>());
  LoadFixture fixture(UntouchedSceneBytes(1));
  loaded->Serialize(fixture.archive());
  EXPECT_TRUE(loaded->GetToneMode());
  EXPECT_EQ(loaded->GetStyles().size(), 18u);
}

TEST_F(GraphicTest, AnUntouchedBackgroundSavesItsStateAndNoPart) {
  // The saved form of the parts alone: a background that composes no picture.
  scene_ = MakeScene(std::make_unique<TSceneBackground>());
  // In all 65 bytes: a tag of 2, the background's own state of 55, its offsets of 4, the end id of
  // 2 and the closing tag of 2. The end id right after the offsets means that no part was saved.
  const Bytes expected = {
      0x67, 0x42,                                      // "gBgsCenter"
      0x67, 0x44, 0x67, 0x53,                          // "gDwarfSprite", "gSpriteState"
      0x00, 0x01, 0x01, 0x00, 0x01,                    // No 256, Visible, Depth 256
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // Color, W, H
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // ZoomX 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // ZoomY 1.0
      0x00, 0x00, 0x00, 0x00, 0x00,                    // Flag, X, Y
      0x00, 0x00, 0x00, 0x00, 0xFF, 0x00,              // BlendType, Blend
      0x53, 0x70, 0x00, 0x53, 0x70,                    // no picture
      0x67, 0x53, 0x00, 0x00, 0x67, 0x44,              // EStyle 0
      0x00, 0x00, 0x00, 0x00,                          // Offset X, Offset Y
      0xFF, 0xFF,                                      // "ID" -1
      0x67, 0x42,
  };
  EXPECT_EQ(Store([&](TArchive* a) { scene_->GetBgsCenter()->Serialize(a); }), expected);
}

TEST_F(GraphicTest, ASavedSceneLoadsIntoAResetSceneAsItWas) {
  LoadLayer(3, "a");
  scene_->GetSprite(3)->Connect = 0x0100;
  scene_->GetSprite(3)->SetBlend(90);
  // A changed depth alone must count as a modification, or the layer would be skipped on saving
  // and come back with depth 200.
  scene_->GetSprite(200)->Depth = 12;  // modified without an object
  scene_->GetBgPart(4)->SetSpriteObject(MakeSprite(host_.Images, "b").release());
  scene_->GetBgPart(4)->Back.X = 16;
  scene_->GetBgsCenter()->SetOffset(-3, 9);
  scene_->SetOffset(-5, 7);
  // Makes the mask known to the host under its name, so that the load can find the same object
  // again; the check below compares addresses.
  host_.Masks["wipe.bmp"];
  scene_->SetStyle(40, 13, 900, &host_.Masks["wipe.bmp"]);
  scene_->SetToneMode(true);
  const Bytes saved = Store([&](TArchive* a) { scene_->Serialize(a); });

  auto loaded = MakeScene();
  {
    // The archive is gone before the checks run, so what they read must be held by the scene
    // itself.
    LoadFixture fixture(saved);
    loaded->Serialize(fixture.archive());
  }
  EXPECT_EQ(loaded->GetOffset(), (TPoint{-5, 7}));
  EXPECT_NE(loaded->GetSprite(3)->SpriteObject, nullptr);
  EXPECT_EQ(loaded->GetSprite(3)->Connect, 0x0100);
  EXPECT_EQ(loaded->GetSprite(3)->Blend, 90);
  EXPECT_EQ(loaded->GetSprite(200)->Depth, 12);
  // A layer that was never changed must not come back as modified, since it would then be written
  // into later saves.
  EXPECT_FALSE(loaded->GetSprite(4)->IsModified());
  EXPECT_NE(loaded->GetBgPart(4)->SpriteObject, nullptr);
  EXPECT_EQ(loaded->GetBgPart(4)->Back.X, 16);
  EXPECT_EQ(loaded->GetBgsCenter()->GetOffset(), (TPoint{-3, 9}));
  EXPECT_EQ(loaded->FindStyle(40).Type, 13);
  EXPECT_EQ(loaded->FindStyle(40).Time, 900);
  EXPECT_EQ(loaded->FindStyle(40).Mask, &host_.Masks["wipe.bmp"]);
  EXPECT_TRUE(loaded->GetToneMode());
  // Saving the loaded scene again must give the same bytes, which also covers the fields not
  // compared one by one.
  EXPECT_EQ(Store([&](TArchive* a) { loaded->Serialize(a); }), saved);
}

// The checking reader reads a saved scene, and every damaged form of it, exactly as a load into
// a reset scene does: it throws where the load throws and otherwise ends at the same byte, and
// it leaves the scene it was asked on as it was.
TEST_F(GraphicTest, CheckingASavedSceneReadsWhatALoadReads) {
  LoadLayer(3, "a");
  scene_->GetSprite(3)->Connect = 0x0100;
  LoadLayer(9, "b");
  scene_->GetSprite(9)->SetBlend(90);
  scene_->GetSprite(200)->Depth = 12;
  scene_->GetBgPart(4)->SetSpriteObject(MakeSprite(host_.Images, "b").release());
  scene_->GetBgPart(4)->Back.X = 16;
  scene_->GetBgPart(6)->Back.SpriteObject = MakeSprite(host_.Images, "a").release();
  scene_->GetBgsCenter()->SetOffset(-3, 9);
  scene_->SetOffset(-5, 7);
  scene_->SetStyle(40, 13, 900, &host_.Masks["wipe.bmp"]);
  const Bytes saved = Store([&](TArchive* a) { scene_->Serialize(a); });

  // Bytes set to 0, 0xFF, one more or their top bit flipped, all through the section, and the
  // section cut short.
  std::vector<Bytes> inputs = {saved};
  // Changes one byte per input: every byte of the first 64, then every third. The value cycles
  // with n, so byte 0 becomes 0, byte 1 becomes 0xFF, byte 2 is raised by one and byte 3 has its
  // top bit flipped. On even n a copy cut off before that byte is added as well, starting with an
  // empty one.
  for (size_t at = 0, n = 0; at < saved.size(); at += at < 64 ? 1 : 3, ++n) {
    const uint8_t values[] = {0x00, 0xFF, uint8_t(saved[at] + 1), uint8_t(saved[at] ^ 0x80)};
    Bytes bytes = saved;
    bytes[at] = values[n % 4];
    inputs.push_back(bytes);
    if (n % 2 == 0) inputs.emplace_back(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // A layer named twice: the second section loads into the layer the first one filled.
  const Bytes layer3 = Store([&](TArchive* a) {
    // The archive takes a pointer because one call serves both saving and loading, so the id needs
    // a variable of its own.
    int32_t id = 3;
    a->SerializeIntAsInt16("SpriteID", &id);
    scene_->GetSprite(3)->Serialize(a);
  });
  Bytes twice = saved;
  // Position 6 follows the two-byte tag and the four bytes of offsets, just where the first layer
  // id stands. The id and its layer section go in as a whole, leaving the rest of the list intact.
  twice.insert(twice.begin() + 6, layer3.begin(), layer3.end());  // after the frame's offsets
  inputs.push_back(twice);

  auto loaded = MakeScene();
  int32_t accepted = 0;
  for (const Bytes& bytes : inputs) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    // A load that threw may have filled part of the scene, so it is emptied before the next input.
    loaded->Reset();
    LoadFixture load(bytes);
    bool loadThrew = false;
    try {
      loaded->Serialize(load.archive());
    } catch (TError&) {
      loadThrew = true;
    }
    LoadFixture check(bytes);
    bool checkThrew = false;
    try {
      EXPECT_TRUE(scene_->CheckSaved(check.archive()));
    } catch (TError&) {
      checkThrew = true;
    }
    // Stops at the first disagreement, because the end positions mean nothing once only one of the
    // two readers has thrown.
    ASSERT_EQ(checkThrew, loadThrew);
    if (!loadThrew) {
      ++accepted;
      // Compared only when both succeed; after a throw the place where a reader stopped is left
      // open.
      EXPECT_EQ(check.position(), load.position());
    }
    // Checked for each input, including those that made the reader throw: a refused input must not
    // leave a trace in the scene either.
    ASSERT_EQ(Store([&](TArchive* a) { scene_->Serialize(a); }), saved);
  }
  // The unaltered bytes account for one acceptance. More than that shows that end positions were
  // compared for further inputs as well.
  EXPECT_GT(accepted, 1) << "some damaged forms still load";
  loaded.reset();
}

// Saves carry style ids in 16 bits: an id outside 0..32767 never gets into the table, so that
// every table saved reads back.
TEST_F(GraphicTest, StyleIdsSixteenBitsCannotCarryAreRefused) {
  struct Case {
    int32_t id;
    bool kept;
  };
  // The bounds are tested from both sides with 32767 and 32768. An id of -1 would read back as the
  // end of the table, and 0x10005 keeps only 5 in its low 16 bits.
  const Case cases[] = {{0, true},      {32767, true},     {32768, false}, {40000, false},
                        {-1, false},    {-3, false},       {INT32_MIN, false},
                        {0x10005, false}};  // would alias style 5 in 16 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TAlphaChannel mask;
    host_.ReleasedMasks.clear();
    EXPECT_EQ(scene_->SetStyle(c.id, 2, 10, &mask), c.kept);
    EXPECT_EQ(scene_->GetStyles().count(c.id), c.kept ? 1u : 0u);
    if (!c.kept) {
      EXPECT_EQ(host_.ReleasedMasks, std::vector<TAlphaChannel*>{&mask})
          << "a refused style hands its mask reference back";
    }
    // For a kept id this swaps the mask pointer for null but leaves the entry in the table. For a
    // refused id it is refused again and changes nothing.
    scene_->SetStyle(c.id, 0, 0, nullptr);  // drop the test's mask before it goes
  }
  EXPECT_EQ(scene_->FindStyle(5).Time, -1) << "style 5 untouched";

  const Bytes saved = Store([&](TArchive* a) { scene_->Serialize(a); });
  auto loaded = MakeScene();
  LoadFixture fixture(saved);
  loaded->Serialize(fixture.archive());
  EXPECT_EQ(loaded->GetStyles(), scene_->GetStyles());
  // Of the two ids kept, 0 was already among the defaults, so only 32767 adds an entry.
  EXPECT_EQ(loaded->GetStyles().size(), 19u) << "18 defaults and 32767";
}

// Looking a style up, or making its effect, never adds it: a script that names any 32-bit id
// leaves the table (and so every later save) as it was.
TEST_F(GraphicTest, LookupsNeverInsertStyles) {
  const size_t before = scene_->GetStyles().size();
  // Takes one id that could be saved but is not set, and three that the saved form cannot carry.
  for (int32_t id : {77, 40000, -1, INT32_MAX}) {
    SCOPED_TRACE(id);
    const TStyleEntry& entry = scene_->FindStyle(id);
    EXPECT_EQ(entry.Type, 0);
    EXPECT_EQ(entry.Time, 0);
    EXPECT_EQ(entry.Mask, nullptr);
    std::unique_ptr<GrDwarfEffect> cut(scene_->CreateEffect(nullptr, id));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetJobCode(), JobEffect);
    EXPECT_EQ(cut->GetTime(), 0);
  }
  // Effects were made from these ids too, so this covers CreateEffect as well as FindStyle.
  EXPECT_EQ(scene_->GetStyles().size(), before);
}

// The table is saved in increasing id order, whatever order the styles were set in.
TEST_F(GraphicTest, StylesAreSavedInIdOrder) {
  scene_ = MakeScene(std::make_unique<MarkerBackground>());
  // Set in an order that is neither rising nor falling, so neither insertion order nor its reverse
  // would pass.
  for (int32_t id : {300, 20, 7000, 19}) scene_->SetStyle(id, 1, 5, nullptr);
  const Bytes saved = Store([&](TArchive* a) { scene_->Serialize(a); });
  // After the 18 defaults (9 bytes each: id, type, time, the empty mask reference; the table's
  // tag at offset 12): 19, 20, 300, 7000.
  size_t at = 14 + 18 * 9;
  for (int32_t id : {19, 20, 300, 7000}) {
    SCOPED_TRACE(id);
    ASSERT_LT(at + 9, saved.size());
    // Joins the two bytes, low one first: 300 is stored as 0x2C, 0x01, which gives 44 + 256.
    EXPECT_EQ(saved[at] | (saved[at + 1] << 8), id);
    // The step of 9 holds because type 1 and time 5 fit in one byte each and the mask is null.
    at += 9;
  }
  EXPECT_EQ(saved[at], 0xFF);
  EXPECT_EQ(saved[at + 1], 0xFF);
}

// A damaged style table is refused as a whole: the table keeps what it had, and the masks read
// before the damage are handed back.
TEST_F(GraphicTest, ADamagedStyleTableLeavesTheTableAsItWas) {
  TAlphaChannel* known = &host_.Masks["m.bmp"];
  // Taken from a real save, so the test does not depend on how a named mask is encoded.
  const Bytes maskRef =
      Store([&](TArchive* a) { TGraphicHost::Installed()->SerializeMaskRef(a, &known); });
  // Builds a style table with one masked entry per id. Without the ending it stops after the last
  // entry, with neither the end id nor the closing tag.
  auto table = [&](std::initializer_list<int32_t> ids, bool ended) {
    Bytes b;
    Append(b, {0x47, 0x64});
    for (int32_t id : ids) {
      Append16(b, id);
      Append(b, {0x0D, 0x10});  // Type 13, Time 16
      b.insert(b.end(), maskRef.begin(), maskRef.end());
    }
    if (ended) {
      Append(b, {0xFF, 0xFF});
      Append(b, {0x47, 0x64});
    }
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    // How many mask references the reader obtains before it meets the damage. For 40, 41, 40 it is
    // 2, as the repeated id is refused before its own mask is read.
    size_t masksRead;
  };
  const Case cases[] = {
      {"an id read twice", table({40, 41, 40}, true), 2},
      {"cut short", table({40, 41}, false), 2},
      {"an unknown tag", Bytes{0x58, 0x58}, 0},
  };
  scene_->SetStyle(3, 9, 123, nullptr);
  // Style 3 is changed from its default so that a failed load which fell back to the defaults, or
  // to an empty table, would be noticed.
  const GdeStyleMap kept = scene_->GetStyles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.ReleasedMasks.clear();
    // The table is a private part of the scene's section; load it through a saved scene whose
    // style table is replaced by the case.
    Bytes scene;
    // The scene's start as far as the style table: its tag, zero offsets, the end of the layer
    // list and the empty background section.
    Append(scene, {0x67, 0x47, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x42, 0x47, 0x42, 0x47});
    scene.insert(scene.end(), c.bytes.begin(), c.bytes.end());
    // Tone mode and the closing tag. In the case cut short the reader runs on into these three
    // bytes, which are too few for another entry.
    Append(scene, {0x00, 0x67, 0x47});
    auto loaded = MakeScene(std::make_unique<MarkerBackground>());
    loaded->SetStyle(3, 9, 123, nullptr);
    LoadFixture sceneFixture(scene);
    ExpectDamage([&] { loaded->Serialize(sceneFixture.archive()); });
    // Equality with the table from before the load means that good entries read ahead of the
    // damage, such as 40 and 41, were not kept.
    EXPECT_EQ(loaded->GetStyles(), kept);
    EXPECT_EQ(host_.ReleasedMasks.size(), c.masksRead) << "every mask read is handed back";
  }
}

TEST_F(GraphicTest, DamagedLayerAndPartNumbersAreRejected) {
  scene_ = MakeScene(std::make_unique<MarkerBackground>());
  // Setting X marks layer 3 as modified without a picture, so it is the single layer in the saved
  // bytes.
  scene_->GetSprite(3)->X = 1;
  const Bytes saved = Store([&](TArchive* a) { scene_->Serialize(a); });
  ASSERT_EQ(saved[6], 0x03);  // "SpriteID" 3

  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"a layer id past the layers", 7, 0x01},     // "SpriteID" 0x0103
      {"a layer id of 256", 6, 0x00},              // with the next byte: 0x0100
      {"a loaded number that is not the id", 14, 0x04},  // the layer's "No"
  };
  for (const Case& c : cases) {
    Bytes damaged = saved;
    damaged[c.offset] = c.value;
    // The number 256 needs both bytes changed: 0x03 to 0x00 here in the table's value, and the
    // high byte from 0 to 1.
    if (c.offset == 6) damaged[7] = 0x01;
    auto loaded = MakeScene(std::make_unique<MarkerBackground>());
    LoadFixture fixture(damaged);
    ExpectDamage([&] { loaded->Serialize(fixture.archive()); });
  }

  // A background part id past the parts (a background that composes no picture).
  scene_ = MakeScene(std::make_unique<TSceneBackground>());
  scene_->GetBgPart(1)->X = 1;
  Bytes background = Store([&](TArchive* a) { scene_->GetBgsCenter()->Serialize(a); });
  // The part's id follows the background's own state section (55 bytes) and the offsets.
  const size_t partId = 2 + 55 + 4;
  ASSERT_EQ(background[partId], 0x01);
  ASSERT_EQ(background[partId + 1], 0x00);
  // Raising the high byte turns part 1 into 257, beyond the last part, 255.
  background[partId + 1] = 0x01;  // 0x0101
  auto loaded = MakeScene();
  LoadFixture fixture(background);
  ExpectDamage([&] { loaded->GetBgsCenter()->Serialize(fixture.archive()); });
}

}  // namespace
