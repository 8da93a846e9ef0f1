/*
 * Checks the state behind layers and background parts: drawing, change detection, matching,
 * loading, ownership of the display object and the saved form. The fixture hands out two counted
 * images from a fake host; tests attach them to a layer, act on it and look at the object, the
 * redraw areas and the image counts, which must be back at zero when the fixture goes. Saved bytes
 * are compared and loaded into a second object. The reference tests at the end work without the
 * fixture but share one registry of classes by code, so a test that registers a class takes it out
 * again.
 */
#include "scene/layer_sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/thread_host.h"
#include "graphics/sprite.h"
#include "scene/doc_test_support.h"
#include "scene/graphic_test_support.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using graphic_test::FakeEffect;
using graphic_test::FakeGraphicHost;
using graphic_test::MakeSprite;

class LayerSpriteTest : public ::testing::Test {
 protected:
  LayerSpriteTest() {
    host_.Images.Add("bg01", 40, 30);
    host_.Images.Add("chara", 20, 10);
  }
  // The layers are locals of the test body, so they are destroyed before this check runs. An
  // object that was dropped without a release shows up here as a count above zero.
  ~LayerSpriteTest() override {
    // Every image handed out has come back.
    EXPECT_EQ(host_.Images.Refs("bg01"), 0);
    EXPECT_EQ(host_.Images.Refs("chara"), 0);
  }

  doc_test::CaptureScreenLink screen_;
  FakeGraphicHost host_;
};

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(LayerDrawOpacityTest, ScalesTheBlendByTheOuterOpacityRoundingDown) {
  struct Case {
    int32_t blend, alpha, expected;
  };
  // 200 x 255 / 255 stays 200, and 128 x 128 / 255 = 64.25 gives 64. Values outside 0..255 are
  // taken at the nearer end: 300 and 999 count as 255, -5 and -3 as 0.
  const Case cases[] = {
      {200, 255, 200}, {255, 128, 128}, {128, 128, 64}, {255, 0, 0},  {0, 255, 0},
      {255, 254, 254}, {1, 254, 0},     {255, 1, 1},    {300, 255, 255}, {-5, 128, 0},
      {255, 999, 255}, {100, -3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayerDrawOpacity(c.blend, c.alpha), c.expected)
        << "blend " << c.blend << " alpha " << c.alpha;
  }
  // Over the whole range it is the product divided by 255, rounded down.
  for (int32_t blend = 0; blend <= 255; ++blend) {
    for (int32_t alpha = 0; alpha <= 255; ++alpha) {
      ASSERT_EQ(LayerDrawOpacity(blend, alpha), blend * alpha / 255) << blend << " " << alpha;
    }
  }
}

TEST_F(LayerSpriteTest, DrawAppendsAVisibleObjectWithItsOpacity) {
  gSpriteState layer;
  layer.SetNo(4);
  layer.Reset();
  TDisplayGroup::TLayer list;
  layer.Draw(&list, 255);
  EXPECT_TRUE(list.empty()) << "no object";

  auto sprite = MakeSprite(host_.Images, "bg01");
  SprObjEx* raw = sprite.get();
  layer.SetSpriteObject(sprite.release());
  // The layer's own opacity of 128 is combined with the 128 passed to Draw: 128 x 128 / 255 = 64
  // is what the object gets.
  layer.SetBlend(128);
  layer.Draw(&list, 128);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], raw);
  EXPECT_EQ(raw->GetBlend(), 64);

  layer.Draw(nullptr, 255);  // a depth without a list draws nothing
  layer.Visible = false;
  layer.Draw(&list, 255);
  EXPECT_EQ(list.size(), 1u) << "an invisible layer adds nothing";
}

TEST_F(LayerSpriteTest, ARunningJobDrawsTheLayerAndIsFinishedBeforeARelease) {
  gDwarfSprite layer;
  layer.SetNo(3);
  layer.Reset();
  layer.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
  auto after = MakeSprite(host_.Images, "chara");
  SprObjEx* afterRaw = after.get();
  // The effect attaches itself to the layer as its running job and takes over the second picture,
  // which it gives to the layer when it is finished.
  FakeEffect effect(&layer, after.release());

  TDisplayGroup::TLayer list;
  layer.Draw(&list, 77);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], afterRaw) << "the job draws in the layer's place";
  // The outer opacity reaches the job as it is, not multiplied with the layer's.
  EXPECT_EQ(effect.DrawAlphas, std::vector<int32_t>{77});

  layer.ReleaseSprite();
  EXPECT_EQ(effect.finishes, 1);
  EXPECT_EQ(layer.RunningEffect, nullptr);
  EXPECT_EQ(layer.SpriteObject, nullptr) << "the new picture is released after the finish";
  // One release is for the picture the layer had and one for the picture the finish put in.
  // Releasing before the finish would leave the second one on the layer.
  EXPECT_EQ(host_.Images.releases, 2);
}

// ---------------------------------------------------------------------------------------------
// State

TEST_F(LayerSpriteTest, ModifiedLooksAtThePlacementTheBlendAndTheObjectOnly) {
  struct Case {
    const char* what;
    std::function<void(gSprite&)> change;
    bool modified;
  };
  // The name, colour and fill size are not looked at, so a change there alone does not count. The
  // odd values test for exact comparison: 511 has 255 in its low byte, NaN equals nothing, and
  // nextafter gives the float right above 1. The product 0.25 x 4 is exactly 1 in binary, so it
  // counts as unchanged. Depth is compared with the layer's number, so 30 is the default for layer
  // 30.
  const Case cases[] = {
      {"nothing", [](gSprite&) {}, false},
      {"Name", [](gSprite& s) { s.Name = "x"; }, false},
      {"Color", [](gSprite& s) { s.Color = 0xFF00FF00u; }, false},
      {"W and H", [](gSprite& s) { s.W = s.H = 5; }, false},
      {"Visible", [](gSprite& s) { s.Visible = false; }, true},
      {"Depth", [](gSprite& s) { s.Depth = 9; }, true},
      {"X", [](gSprite& s) { s.X = 1; }, true},
      {"Y", [](gSprite& s) { s.Y = -1; }, true},
      {"ZoomX", [](gSprite& s) { s.ZoomX = 2.0f; }, true},
      {"ZoomY", [](gSprite& s) { s.ZoomY = 0.5f; }, true},
      {"ZoomX not a number", [](gSprite& s) { s.ZoomX = std::nanf(""); }, true},
      {"ZoomY -1", [](gSprite& s) { s.ZoomY = -1.0f; }, true},
      {"ZoomX just above 1", [](gSprite& s) { s.ZoomX = std::nextafter(1.0f, 2.0f); }, true},
      {"zooms back at 1", [](gSprite& s) { s.ZoomX = s.ZoomY = 0.25f * 4.0f; }, false},
      {"Depth moved with the number", [](gSprite& s) { s.SetNo(30); s.Depth = 30; }, false},
      {"Blend 255 + 256", [](gSprite& s) { s.Blend = 511; }, true},
      {"X the lowest", [](gSprite& s) { s.X = INT32_MIN; }, true},
      {"Flag", [](gSprite& s) { s.Flag = 4; }, true},
      {"Blend", [](gSprite& s) { s.Blend = 254; }, true},
      {"BlendType", [](gSprite& s) { s.BlendType = 2; }, true},
      {"EStyle", [](gSprite& s) { s.EStyle = 3; }, true},
      {"Connect", [](gSprite& s) { s.Connect = 1; }, true},
      {"object", [](gSprite& s) { s.SetSpriteObject(new SprObjEx); }, true},
  };
  for (const Case& c : cases) {
    gSprite layer;
    layer.SetNo(7);
    layer.Reset();
    c.change(layer);
    EXPECT_EQ(layer.IsModified(), c.modified) << c.what;
  }
}

TEST_F(LayerSpriteTest, ResetReleasesTheObjectAndRestoresTheDefaults) {
  gSprite layer;
  layer.SetNo(12);
  layer.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
  layer.Depth = 3;
  layer.Visible = false;
  layer.Name = "bg01";
  layer.Color = 0xFF112233u;
  layer.W = 4;
  layer.ZoomY = 3.0f;
  layer.Flag = 7;
  layer.X = layer.Y = 9;
  layer.BlendType = 6;
  layer.Blend = 10;
  layer.EStyle = 2;
  layer.Connect = 0x100;
  layer.Reset();
  EXPECT_EQ(layer.SpriteObject, nullptr);
  EXPECT_EQ(host_.Images.releases, 1);
  // The default depth is the layer's own number, so Reset keeps No and goes by it: 12, not 0.
  EXPECT_EQ(layer.Depth, 12);
  EXPECT_TRUE(layer.Visible);
  EXPECT_TRUE(layer.Name.empty());
  EXPECT_EQ(layer.Color, 0u);
  EXPECT_EQ(layer.W, 0);
  EXPECT_EQ(layer.ZoomY, 1.0f);
  EXPECT_EQ(layer.Flag, 0);
  EXPECT_EQ(layer.X, 0);
  EXPECT_EQ(layer.BlendType, 0);
  EXPECT_EQ(layer.Blend, 255);
  EXPECT_EQ(layer.EStyle, 0);
  EXPECT_EQ(layer.Connect, 0);
  EXPECT_FALSE(layer.IsModified());
}

TEST_F(LayerSpriteTest, TheMatchTestsCompareTheirFieldsAndNeedAnObject) {
  gSpriteState layer;
  layer.SetNo(0);
  layer.Reset();
  layer.X = 10;
  layer.Y = 20;
  layer.ZoomX = 2.0f;
  layer.Flag = 1;
  layer.Blend = 100;
  layer.Color = 0xFF0000FFu;
  layer.Name = "BG01.png";

  // The image and fill tests need an object as well as equal fields. Place and blend are plain
  // state and match without one.
  EXPECT_FALSE(layer.MatchesImage("bg01.png", 10, 20, 1)) << "no object yet";
  EXPECT_FALSE(layer.MatchesFill(0xFF0000FFu, 10, 20, 2.0f, 1.0f, 1));
  EXPECT_TRUE(layer.MatchesPlacement(10, 20, 2.0f, 1.0f, 1));
  EXPECT_TRUE(layer.MatchesBlend(100, 1));

  layer.SetSpriteObject(new SprObjEx);
  struct Case {
    const char* what;
    bool result;
    bool expected;
  };
  // The results are worked out here, while the table is built, so clearing the name further down
  // does not change them. Names match without regard to case. The last row fails just because of
  // the name: a layer with a named image is not a fill, even with colour and place equal.
  const Case cases[] = {
      {"image, name in another case", layer.MatchesImage("bg01.PNG", 10, 20, 1), true},
      {"image, other name", layer.MatchesImage("bg02.png", 10, 20, 1), false},
      {"image, other x", layer.MatchesImage("bg01.png", 11, 20, 1), false},
      {"image, other y", layer.MatchesImage("bg01.png", 10, 21, 1), false},
      {"image, other flag", layer.MatchesImage("bg01.png", 10, 20, 0), false},
      {"placement, other zoom y", layer.MatchesPlacement(10, 20, 2.0f, 1.5f, 1), false},
      {"placement, other zoom x", layer.MatchesPlacement(10, 20, 1.0f, 1.0f, 1), false},
      {"placement, other flag", layer.MatchesPlacement(10, 20, 2.0f, 1.0f, 2), false},
      {"blend, other level", layer.MatchesBlend(101, 1), false},
      {"blend, other flag", layer.MatchesBlend(100, 0), false},
      {"fill with a name", layer.MatchesFill(0xFF0000FFu, 10, 20, 2.0f, 1.0f, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  layer.Name.clear();
  EXPECT_TRUE(layer.MatchesFill(0xFF0000FFu, 10, 20, 2.0f, 1.0f, 1));
  EXPECT_FALSE(layer.MatchesFill(0xFF0000FEu, 10, 20, 2.0f, 1.0f, 1));
  EXPECT_FALSE(layer.MatchesFill(0xFF0000FFu, 10, 20, 2.0f, 2.0f, 1));
}

TEST_F(LayerSpriteTest, CopyPlacementTakesThePlacementAndTheObjectOnly) {
  gBgSprite part;  // the owner of the shared object in the end
  // The source is the back state of the same part, so after the copy front and back point to one
  // object. A part knows this case and releases the object once.
  gSpriteState& from = part.Back;
  from.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
  from.No = 5;
  from.Depth = 6;
  from.Visible = false;
  from.Flag = 2;
  from.X = 7;
  from.Y = 8;
  from.BlendType = 2;
  from.Blend = 9;
  from.Name = "bg01";
  from.Color = 0xFF010203u;
  from.W = 10;
  from.ZoomX = 3.0f;

  part.CopyPlacement(from);
  EXPECT_EQ(part.SpriteObject, from.SpriteObject);
  EXPECT_EQ(part.No, 5);
  EXPECT_EQ(part.Depth, 6);
  EXPECT_FALSE(part.Visible);
  EXPECT_EQ(part.Flag, 2);
  EXPECT_EQ(part.X, 7);
  EXPECT_EQ(part.Y, 8);
  EXPECT_EQ(part.BlendType, 2);
  EXPECT_EQ(part.Blend, 9);
  // From here on, the fields that describe the content, namely name, colour, size and zoom, are
  // still at their defaults although the source had them set.
  EXPECT_TRUE(part.Name.empty());
  EXPECT_EQ(part.Color, 0u);
  EXPECT_EQ(part.W, 0);
  EXPECT_EQ(part.ZoomX, 1.0f);
}

TEST_F(LayerSpriteTest, BlendSettersClampAndReachTheObject) {
  gSpriteState layer;
  auto sprite = MakeSprite(host_.Images, "bg01");
  SprObjEx* raw = sprite.get();
  layer.SetSpriteObject(sprite.release());
  screen_.Rects.clear();
  layer.SetBlend(300);
  EXPECT_EQ(layer.Blend, 255);
  layer.SetBlend(-4);
  EXPECT_EQ(layer.Blend, 0);
  EXPECT_EQ(raw->GetBlend(), 0);
  layer.SetBlendType(2);
  EXPECT_EQ(layer.BlendType, 2);
  EXPECT_EQ(raw->GetBlendMode(), 2);
  EXPECT_EQ(screen_.Rects.size(), 3u) << "each change invalidates the object";
}

// ---------------------------------------------------------------------------------------------
// Loading and releasing

TEST_F(LayerSpriteTest, LoadPlacesTheNewObjectAndReleasesTheOldOne) {
  gSpriteState layer;
  layer.SetNo(2);
  layer.Reset();
  layer.BlendType = 2;
  layer.Blend = 100;
  layer.Name = "kept";
  layer.Load("bg01", 5, 6, 1);
  ASSERT_NE(layer.SpriteObject, nullptr);
  auto* first = dynamic_cast<SprObjEx*>(layer.SpriteObject);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->X, 5);
  EXPECT_EQ(first->GetBlendMode(), 2);
  EXPECT_EQ(first->GetBlend(), 100);
  EXPECT_EQ(layer.Name, "kept");
  EXPECT_EQ(layer.Flag, 1);

  screen_.Rects.clear();
  layer.Load("chara", AlignCenter, AlignEnd, 0);
  auto* second = dynamic_cast<SprObjEx*>(layer.SpriteObject);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host_.Images.Refs("bg01"), 0) << "the old object went back";
  EXPECT_EQ(second->X, (800 - 20) / 2);
  EXPECT_EQ(second->Y, 600 - 10);
  EXPECT_EQ(layer.X, AlignCenter) << "the script's placement is kept";
  // These rectangles are left, top, right, bottom. bg01 at (5, 6) with 40 x 30 ends at (45, 36),
  // and chara with 20 x 10 covers 390..410 and 590..600. Without the old area the previous picture
  // would stay on the screen.
  const std::vector<TRect> expected = {MakeRect(5, 6, 45, 36), MakeRect(390, 590, 410, 600)};
  EXPECT_EQ(screen_.Rects, expected) << "old area, then the new one";
  EXPECT_TRUE(host_.Warnings.empty());
  layer.ReleaseSprite();
}

TEST_F(LayerSpriteTest, LoadOfAMissingImageWarnsAndStillReleasesTheOldObject) {
  gSpriteState layer;
  layer.SetNo(1);
  layer.Reset();
  layer.Load("bg01", 3, 4, 0);
  // A load that fails is not without effect: the old object is released and the new flag 2 is
  // taken, while X stays at 3.
  layer.Load("missing.png", 50, 60, 2);
  EXPECT_EQ(layer.SpriteObject, nullptr);
  EXPECT_EQ(host_.Images.Refs("bg01"), 0);
  ASSERT_EQ(host_.Warnings.size(), 1u);
  EXPECT_EQ(host_.Warnings[0].first, WarnSprImage);
  EXPECT_EQ(host_.Warnings[0].second, "missing.png");
  EXPECT_EQ(layer.X, 3) << "a failed load keeps the placement";
  EXPECT_EQ(layer.Flag, 2);
}

TEST_F(LayerSpriteTest, ABackgroundPartOwnsASharedObjectOnce) {
  {
    gBgSprite part;
    part.SetNo(8);
    EXPECT_EQ(part.Back.No, 8);
    part.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
    EXPECT_EQ(part.Back.SpriteObject, part.SpriteObject);
    part.ReleaseSprite();
    EXPECT_EQ(part.Back.SpriteObject, nullptr);
    EXPECT_EQ(host_.Images.releases, 1);

    part.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
    TDisplayObject* back = MakeSprite(host_.Images, "chara").release();
    // Front and back shared bg01 until here. The back now gets its own object, and the one it
    // pointed to is left alone, as the front still uses it.
    part.SetBackSprite(back);
    EXPECT_EQ(host_.Images.Refs("bg01"), 1) << "the front's object is not released";
    part.SetBackSprite(back);
    EXPECT_EQ(host_.Images.Refs("chara"), 1) << "the same object again is kept";
    // This time the old back object belongs to the back alone, so it is released. bg01 is now
    // handed out twice, once for each side, and Clear must return both.
    part.SetBackSprite(MakeSprite(host_.Images, "bg01").release());
    EXPECT_EQ(host_.Images.Refs("chara"), 0) << "a separate old back object is released";
    EXPECT_TRUE(part.IsAnyModified());
    part.Clear();
    EXPECT_EQ(part.SpriteObject, nullptr);
    EXPECT_EQ(part.Back.SpriteObject, nullptr);
    EXPECT_EQ(host_.Images.Refs("bg01"), 0);

    part.SetSpriteObject(MakeSprite(host_.Images, "chara").release());
  }
  EXPECT_EQ(host_.Images.Refs("chara"), 0) << "the destructor releases the shared object once";
}

TEST_F(LayerSpriteTest, AModifiedBackStateAloneMakesThePartModified) {
  gBgSprite part;
  part.SetNo(0);
  part.Reset();
  EXPECT_FALSE(part.IsAnyModified());
  part.Back.X = 4;
  // IsModified looks at the front state; a change in the back state is seen by IsAnyModified.
  EXPECT_FALSE(part.IsModified());
  EXPECT_TRUE(part.IsAnyModified());
  part.Reset();
  EXPECT_FALSE(part.IsAnyModified());
}

// ---------------------------------------------------------------------------------------------
// Saved forms

// Layer 3 with every field away from its default and no object.
Bytes ThirdLayerBytes() {
  // Numbers are little-endian, and a section opens and closes with the first two letters of its
  // name, so gSprite and gSpriteState share the tag 67 53. The flag is in a compact form, where
  // 256 takes a 0x80 mark and four bytes. The zooms are 8-byte doubles, although the tests set
  // them as floats.
  return {
      0x67, 0x53,                                      // "gSprite"
      0x67, 0x44,                                      // "gDwarfSprite"
      0x67, 0x53,                                      // "gSpriteState"
      0x03, 0x00,                                      // No
      0x00,                                            // Visible
      0x07, 0x00,                                      // Depth
      0x11, 0x22, 0x33, 0x00,                          // Color 0x80112233
      0x64, 0x00, 0x32, 0x00,                          // W 100, H 50
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // ZoomX 2.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // ZoomY 0.5
      0x80, 0x00, 0x01, 0x00, 0x00,                    // Flag 256 (long compact form)
      0x0A, 0x00, 0xFE, 0xFF,                          // X 10, Y -2
      0x02, 0x00, 0x00, 0x00,                          // BlendType
      0x80, 0x00,                                      // Blend 128
      0x53, 0x70, 0x00, 0x53, 0x70,                    // "SprObj": Code 0
      0x67, 0x53,                                      // end "gSpriteState"
      0x05, 0x00,                                      // EStyle
      0x67, 0x44,                                      // end "gDwarfSprite"
      0x02, 0x01,                                      // Connect 0x0102
      0x67, 0x53,                                      // end "gSprite"
  };
}

TEST_F(LayerSpriteTest, ALayerIsSavedInItsHandWrittenForm) {
  gSprite layer;
  layer.SetNo(3);
  layer.Reset();
  layer.Visible = false;
  layer.Depth = 7;
  // The saved colour has no alpha: 11 22 33 and a zero byte. That is why 0x80112233 comes back as
  // 0xFF112233 below.
  layer.Color = 0x80112233u;
  layer.W = 100;
  layer.H = 50;
  layer.ZoomX = 2.0f;
  layer.ZoomY = 0.5f;
  layer.Flag = 256;
  layer.X = 10;
  layer.Y = -2;
  layer.BlendType = 2;
  layer.Blend = 128;
  layer.EStyle = 5;
  layer.Connect = 0x0102;
  EXPECT_EQ(Store([&](TArchive* a) { layer.Serialize(a); }), ThirdLayerBytes());

  gSprite loaded;
  LoadFixture fixture(ThirdLayerBytes());
  loaded.Serialize(fixture.archive());
  EXPECT_EQ(loaded.No, 3);
  EXPECT_FALSE(loaded.Visible);
  EXPECT_EQ(loaded.Depth, 7);
  EXPECT_EQ(loaded.Color, 0xFF112233u) << "the colour form loads opaque";
  EXPECT_EQ(loaded.W, 100);
  EXPECT_EQ(loaded.H, 50);
  EXPECT_EQ(loaded.ZoomX, 2.0f);
  EXPECT_EQ(loaded.ZoomY, 0.5f);
  EXPECT_EQ(loaded.Flag, 256);
  EXPECT_EQ(loaded.X, 10);
  EXPECT_EQ(loaded.Y, -2);
  EXPECT_EQ(loaded.BlendType, 2);
  EXPECT_EQ(loaded.Blend, 128);
  EXPECT_EQ(loaded.EStyle, 5);
  EXPECT_EQ(loaded.Connect, 0x0102);
  EXPECT_EQ(loaded.SpriteObject, nullptr);
}

TEST_F(LayerSpriteTest, ALoadedBlendOutsideTheLevelsIsClamped) {
  Bytes bytes = ThirdLayerBytes();
  // Offset 48 is where ThirdLayerBytes puts Blend; a field added before it moves the offset. 2C 01
  // is 0x012C = 300, which SetBlend would not let through, so the load has to clamp it too.
  bytes[48] = 0x2C;  // Blend 300
  bytes[49] = 0x01;
  gSprite loaded;
  LoadFixture fixture(bytes);
  loaded.Serialize(fixture.archive());
  EXPECT_EQ(loaded.Blend, 255);
}

TEST_F(LayerSpriteTest, ALayerWithAnImageSpriteRoundTripsAndIsInvalidatedWhenVisible) {
  gSprite layer;
  layer.SetNo(9);
  layer.Reset();
  layer.Load("chara", 30, 40, 0);
  layer.Connect = 0x0001;
  const Bytes saved = Store([&](TArchive* a) { layer.Serialize(a); });

  gSprite loaded;
  screen_.Rects.clear();
  LoadFixture fixture(saved);
  loaded.Serialize(fixture.archive());
  auto* sprite = dynamic_cast<SprObjEx*>(loaded.SpriteObject);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->X, 30);
  EXPECT_EQ(sprite->Y, 40);
  EXPECT_EQ(loaded.Connect, 1);
  EXPECT_FALSE(screen_.Rects.empty()) << "the loaded object of a visible layer is redrawn";
  EXPECT_EQ(Store([&](TArchive* a) { loaded.Serialize(a); }), saved);
  layer.ReleaseSprite();
}

TEST_F(LayerSpriteTest, ABackgroundPartSavesASharedObjectOnce) {
  gBgSprite part;
  part.SetNo(2);
  part.Reset();
  part.SetSpriteObject(MakeSprite(host_.Images, "bg01").release());
  part.X = 1;
  // Front and back point to one object. It is written with the front, and the mark in the third
  // byte tells the loader to point the back at it again.
  const Bytes shared = Store([&](TArchive* a) { part.Serialize(a); });
  ASSERT_GE(shared.size(), 3u);
  EXPECT_EQ(shared[0], 0x67);
  EXPECT_EQ(shared[1], 0x42);  // "gBgSprite"
  EXPECT_EQ(shared[2], 0x00) << "SameSprObj bit 0 clear";
  // The back section ends the part: its "SprObj" reference is absent, so it ends with Blend
  // and the tags of the back state and of the part.
  const Bytes tail(shared.end() - 6, shared.end());
  EXPECT_EQ(tail, (Bytes{0xFF, 0x00, 0x67, 0x53, 0x67, 0x42}));

  gBgSprite loaded;
  {
    LoadFixture fixture(shared);
    loaded.Serialize(fixture.archive());
  }
  ASSERT_NE(loaded.SpriteObject, nullptr);
  EXPECT_EQ(loaded.Back.SpriteObject, loaded.SpriteObject);
  EXPECT_EQ(loaded.X, 1);

  part.SetBackSprite(MakeSprite(host_.Images, "chara").release());
  const Bytes separate = Store([&](TArchive* a) { part.Serialize(a); });
  // A 1 here means that the back has its own object, which is then saved as well and comes back as
  // a second object.
  EXPECT_EQ(separate[2], 0x01) << "SameSprObj bit 0 set for two objects";
  gBgSprite loaded2;
  {
    LoadFixture fixture(separate);
    loaded2.Serialize(fixture.archive());
  }
  ASSERT_NE(loaded2.Back.SpriteObject, nullptr);
  EXPECT_NE(loaded2.Back.SpriteObject, loaded2.SpriteObject);
  part.Clear();
}

// ---------------------------------------------------------------------------------------------
// Sprite references

// A display object of a kind no reference can carry.
class PlainBox : public TDisplayObject {
 public:
  // The kind can be chosen, so one box can stand for a class that is known to the reference code
  // or for one that is not. Saving goes by this kind.
  explicit PlainBox(DisplayKind kind = KindFillRect) : kind_(kind) {}
  TSize GetSize() const override { return TSize{1, 1}; }
  void SetSize(int32_t, int32_t) override {}
  void Draw(TArgbImage&) override {}
  DisplayKind GetKind() const override { return kind_; }

 private:
  DisplayKind kind_;
};

TEST(SpriteRefTest, AnObjectOfAnotherKindIsSavedAsNoObject) {
  PlainBox box;
  TDisplayObject* object = &box;
  const Bytes saved = Store([&](TArchive* a) { SerializeSpriteRef(a, "SprObj", &object); });
  // The tag Sp, code 0 for no object, and the tag again. The object is left out without an error,
  // so a load finds null.
  EXPECT_EQ(saved, (Bytes{0x53, 0x70, 0x00, 0x53, 0x70}));

  TDisplayObject* loaded = nullptr;
  LoadFixture fixture(saved);
  SerializeSpriteRef(fixture.archive(), "SprObj", &loaded);
  EXPECT_EQ(loaded, nullptr);
}

TEST(SpriteRefTest, UnknownCodesLeaveThePointerAndUnregisteredClassesAreDamage) {
  PlainBox held;
  TDisplayObject* object = &held;
  {
    // Code 7 is not a known one: the load passes over it and does not touch the pointer, which
    // still holds the object from before.
    LoadFixture fixture(Bytes{0x53, 0x70, 0x07, 0x53, 0x70});
    SerializeSpriteRef(fixture.archive(), "SprObj", &object);
  }
  EXPECT_EQ(object, &held);

  // Codes 2 and 3 need a registered class to make the object; with none registered the load
  // reports damage. Another test registers code 2 and removes it again, and this loop depends on
  // that.
  for (uint8_t code : {uint8_t{2}, uint8_t{3}}) {
    TDisplayObject* none = nullptr;
    LoadFixture fixture(Bytes{0x53, 0x70, code, 0x53, 0x70});
    ExpectDamage([&] { SerializeSpriteRef(fixture.archive(), "SprObj", &none); });
    EXPECT_EQ(none, nullptr);
  }

  // An image reference loaded into a held object of another class.
  const Bytes image = Store([](TArchive* a) {
    SprObjEx sprite;
    TDisplayObject* p = &sprite;
    SerializeSpriteRef(a, "SprObj", &p);
  });
  LoadFixture fixture(image);
  // The bytes are good, but the pointer holds a PlainBox, and image data cannot be read into an
  // object of another class.
  ExpectDamage([&] { SerializeSpriteRef(fixture.archive(), "SprObj", &object); });
}

TEST(SpriteRefTest, ARegisteredClassIsSavedWithItsCodeAndMadeAgain) {
  TSpriteRefClass cls;
  cls.Kind = KindAnimScript;
  // The load calls Create when the pointer is null, then Serialize fills the new object; saving
  // uses Serialize alone.
  cls.Create = [] { return std::unique_ptr<TDisplayObject>(new PlainBox(KindAnimScript)); };
  cls.Serialize = [](TArchive* a, TDisplayObject* o) {
    TArchiveSection section(a, "Box");
    a->SerializeIntAsInt16("X", &o->X);
  };
  RegisterSpriteRefClass(SpriteRefAnimScript, cls);

  PlainBox box(KindAnimScript);
  box.X = 0x1234;
  TDisplayObject* object = &box;
  const Bytes saved = Store([&](TArchive* a) { SerializeSpriteRef(a, "SprAfter", &object); });
  // Code 2, then the section the class writes itself: tag Bo, X as 34 12 for 0x1234, tag Bo. The
  // Sp tags around it come from the reference; SprAfter and SprObj both begin with these letters.
  EXPECT_EQ(saved, (Bytes{0x53, 0x70, 0x02, 0x42, 0x6F, 0x34, 0x12, 0x42, 0x6F, 0x53, 0x70}));
  // Every saved object that holds a sprite (the blend draw item among them) reaches the same
  // form through the installed archiver.
  EXPECT_EQ(Store([&](TArchive* a) {
              gSpriteRefArchiver->SerializeSpriteRef(a, "SprAfter", &object);
            }),
            saved);

  TDisplayObject* loaded = nullptr;
  {
    LoadFixture fixture(saved);
    SerializeSpriteRef(fixture.archive(), "SprAfter", &loaded);
  }
  std::unique_ptr<TDisplayObject> owned(loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetKind(), KindAnimScript);
  EXPECT_EQ(loaded->X, 0x1234);

  // An empty class takes the entry out. It must happen after the checks above and before the test
  // ends, as the other reference test expects code 2 to be unregistered.
  RegisterSpriteRefClass(SpriteRefAnimScript, TSpriteRefClass{});
  EXPECT_EQ(Store([&](TArchive* a) { SerializeSpriteRef(a, "SprAfter", &object); }),
            (Bytes{0x53, 0x70, 0x00, 0x53, 0x70}))
      << "unregistered again, the kind is saved as no object";
}

}  // namespace
