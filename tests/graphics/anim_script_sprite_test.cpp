// Animation-script sprites: the step interpreter's timing, images, moves and jumps, the cap on a
// step that loops without time passing, loading by name, and the saved form (resuming where it
// was; a missing or changed file stops the animation).
#include "graphics/anim_script_sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim_test_support.h"
#include "support/archive_bytes.h"

namespace {

using anim_test::DirtyRecorder;
using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

constexpr uint32_t kBase = 1000;  // clock of the first step

class AnimSpriteTest : public ::testing::Test {
 protected:
  AnimSpriteTest() {
    host_.AddImage("anim\\a.png", 10, 10, 0xFFFF0000u);
    host_.AddImage("anim\\b.png", 20, 10, 0xFF00FF00u);
    host_.AddImage("anim\\c.png", 5, 5, 0xFF0000FFu);
  }

  // A hidden sprite with the program, then shown (which restarts it).
  void Load(AnisObjEx& sprite, const std::string& text, const std::string& name = "anim\\t.as") {
    host_.AddFile(name, text);
    sprite.Visible = 0;
    ASSERT_TRUE(sprite.LoadScript(name)) << (host_.warnings.empty() ? "" : host_.warnings.back());
    sprite.SetVisible(true);
  }

  // The name of the image the sprite shows ("" for none).
  std::string Shown(const AnisObjEx& sprite) {
    for (const char* name : {"anim\\a.png", "anim\\b.png", "anim\\c.png"}) {
      if (sprite.GetImage() == host_.Image(name)) return name;
    }
    return sprite.GetImage() == nullptr ? "" : "?";
  }

  FakeAnimHost host_;
  DirtyRecorder dirty_;
};

TEST_F(AnimSpriteTest, ImagesChangeAtTheirTimesAndAJumpLoops) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n100 i b.png 0 0\r\n200 j 0\r\n");
  EXPECT_EQ(host_.preloaded, (std::vector<std::string>{"anim\\a.png", "anim\\b.png"}));
  sprite.SetPos(50, 60);
  struct Expect {
    uint32_t at;
    const char* image;
  };
  const Expect steps[] = {{0, "anim\\a.png"},   {50, "anim\\a.png"},  {100, "anim\\b.png"},
                          {199, "anim\\b.png"}, {200, "anim\\a.png"}, {300, "anim\\b.png"},
                          {400, "anim\\a.png"}, {416, "anim\\a.png"}, {500, "anim\\b.png"}};
  for (const Expect& e : steps) {
    dirty_.rects.clear();
    sprite.Step(kBase + e.at);
    EXPECT_EQ(Shown(sprite), e.image) << "at " << e.at;
    EXPECT_FALSE(sprite.IsStopped());
  }
  // Each change reports the old and the new picture: b (20 x 10) replaced a (10 x 10).
  dirty_.rects.clear();
  sprite.Step(kBase + 600);
  ASSERT_EQ(dirty_.rects.size(), 1u);
  EXPECT_EQ(dirty_.rects[0], MakeRect(50, 60, 70, 70));
  EXPECT_EQ(host_.Refs("anim\\a.png"), 1);
  EXPECT_EQ(host_.Refs("anim\\b.png"), 0);
}

TEST_F(AnimSpriteTest, OneImageChangePerStepAndOverdueTimeIsDropped) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n5 i b.png 0 0\r\n10 i c.png 0 0\r\n20 w\r\n");
  sprite.Step(kBase);
  EXPECT_EQ(Shown(sprite), "anim\\a.png");
  EXPECT_EQ(sprite.TimeBase, kBase);
  sprite.Step(kBase + 16);
  EXPECT_EQ(Shown(sprite), "anim\\b.png");
  // The statement at 10 was already overdue: it runs at the next step, and the program's time
  // moves on by 6 ms rather than piling up.
  EXPECT_EQ(sprite.TimeBase, kBase + 6);
  sprite.Step(kBase + 32);
  EXPECT_EQ(Shown(sprite), "anim\\c.png");
}

TEST_F(AnimSpriteTest, MovesUntilAComparisonFails) {
  AnisObjEx sprite;
  Load(sprite, "0 m 1 0\r\n100 f x < 3 0\r\n");
  for (uint32_t t = 0; t <= 500; t += 100) sprite.Step(kBase + t);
  EXPECT_EQ(sprite.ScriptX, 3);
  EXPECT_EQ(sprite.X, 3);
  EXPECT_TRUE(sprite.IsStopped());
}

TEST_F(AnimSpriteTest, OffsetsMoveThePictureButNotTheSpritePosition) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 4 5\r\n10 o 1 -1\r\n20 b 128\r\n");
  sprite.SetPos(100, 100);
  sprite.Step(kBase);
  EXPECT_EQ(sprite.GetPos(), (TPoint{104, 105}));
  sprite.Step(kBase + 10);
  EXPECT_EQ(sprite.GetOffset(), (TPoint{5, 4}));
  EXPECT_EQ(sprite.GetScriptPos(), (TPoint{100, 100}));
  dirty_.rects.clear();
  sprite.Step(kBase + 20);
  EXPECT_EQ(sprite.GetBlend(), 128);
  // The blend level reports the picture without moving it.
  ASSERT_EQ(dirty_.rects.size(), 1u);
  EXPECT_EQ(dirty_.rects[0], MakeRect(105, 104, 115, 114));
  EXPECT_TRUE(sprite.IsStopped());
  // The last image stays shown when the program has ended.
  EXPECT_EQ(Shown(sprite), "anim\\a.png");
}

TEST_F(AnimSpriteTest, AFinalWaitKeepsTheImageUntilItsTime) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n1000 w\r\n");
  sprite.Step(kBase);
  sprite.Step(kBase + 999);
  EXPECT_FALSE(sprite.IsStopped());
  sprite.Step(kBase + 1000);
  EXPECT_TRUE(sprite.IsStopped());
  EXPECT_EQ(Shown(sprite), "anim\\a.png");
}

TEST_F(AnimSpriteTest, HiddenSpritesDoNotRunAndShowingRestarts) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n100 i b.png 0 0\r\n1000 w\r\n");
  sprite.Step(kBase);
  sprite.Step(kBase + 100);
  EXPECT_EQ(Shown(sprite), "anim\\b.png");
  sprite.SetVisible(false);
  EXPECT_EQ(Shown(sprite), "");  // hiding stops and gives the image back
  EXPECT_EQ(host_.TotalRefs(), 0);
  sprite.Step(kBase + 5000);
  EXPECT_EQ(sprite.CurLine, 2);
  sprite.SetVisible(true);
  sprite.Step(kBase + 6000);
  EXPECT_EQ(Shown(sprite), "anim\\a.png");
  EXPECT_EQ(sprite.TimeBase, kBase + 6000);
  EXPECT_EQ(sprite.GetOffset(), (TPoint{0, 0}));
}

// A loop in which no time passes is cut off: the program stops with a warning naming the file
// and the line, instead of holding the step for ever.
TEST_F(AnimSpriteTest, ALoopWithoutTimeStopsWithAWarning) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n0 j 0\r\n", "anim\\loop.as");
  host_.warnings.clear();
  sprite.Step(kBase);
  EXPECT_TRUE(sprite.IsStopped());
  ASSERT_EQ(host_.warnings.size(), 1u);
  EXPECT_EQ(host_.warnings[0].rfind("anim\\loop.as:2: the animation loops without time passing", 0),
            0u)
      << host_.warnings[0];
  EXPECT_LE(host_.Refs("anim\\a.png"), 1);
  // A jump back that lets time pass is no loop of that kind.
  AnisObjEx ticking;
  Load(ticking, "0 i a.png 0 0\r\n16 j 0\r\n", "anim\\tick.as");
  host_.warnings.clear();
  for (uint32_t t = 0; t < 10000; t += 16) ticking.Step(kBase + t);
  EXPECT_FALSE(ticking.IsStopped());
  EXPECT_TRUE(host_.warnings.empty());
}

TEST_F(AnimSpriteTest, ImageNamesAreRelativeToTheScriptsFolder) {
  host_.AddImage("a.png", 3, 3);
  AnisObjEx top;
  // A script at the top of the game folder names its images without a leading separator.
  Load(top, "0 i a.png 0 0\r\n", "top.as");
  top.Step(kBase);
  EXPECT_EQ(top.GetImage(), host_.Image("a.png"));
  EXPECT_EQ(host_.acquired.back(), "a.png");

  AnisObjEx missing;
  host_.warnings.clear();
  EXPECT_FALSE(missing.LoadScript("anim\\none.as"));
  EXPECT_EQ(missing.Script, "anim\\none.as");
  EXPECT_FALSE(missing.HasProgram());
  EXPECT_TRUE(host_.warnings.empty());
  host_.AddFile("anim\\bad.as", "0 w\r\n0 b 300\r\n");
  EXPECT_FALSE(missing.LoadScript("anim\\bad.as"));
  EXPECT_EQ(host_.warnings.back(), "anim\\bad.as:2: the blend level 300 is outside 0..255");
}

TEST_F(AnimSpriteTest, StepAllOfTypeStepsOnlyThatType) {
  AnisObjEx zero;
  AnisObjEx one;
  Load(zero, "0 m 1 0\r\n");
  Load(one, "0 m 1 0\r\n");
  one.Type = 1;
  TAnimScriptSprite::StepAllOfType(0, kBase);
  EXPECT_EQ(zero.ScriptX, 1);
  EXPECT_EQ(one.ScriptX, 0);
}

// StepAllOfType leaves a stopped sprite out of its walk until something may start it again.
// Sprites stepped by it must end up exactly as twins of type 1 stepped one by one with Step,
// through stops, hiding and showing, restarts and copies of a sprite that was left out.
TEST_F(AnimSpriteTest, StepAllOfTypeMatchesSteppingEachSprite) {
  const char* const programs[] = {
      "0 i a.png 0 0\r\n100 m 3 0\r\n200 i b.png 0 0\r\n",  // ends at 200
      "0 m 1 0\r\n50 j 0\r\n",                                // loops for ever
      "0 i c.png 0 0\r\n",                                      // ends at once
  };
  constexpr size_t kCount = 3;
  AnisObjEx walked[kCount];
  AnisObjEx twins[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    const std::string name = "anim\\p" + std::to_string(i) + ".as";
    Load(walked[i], programs[i], name);
    Load(twins[i], programs[i], name);
    twins[i].Type = 1;
  }
  AnisObjEx never;  // no program: stopped from the start
  AnisObjEx neverTwin;
  neverTwin.Type = 1;

  auto same = [&](const AnisObjEx& a, const AnisObjEx& b, uint32_t t) {
    SCOPED_TRACE(testing::Message() << "at " << t);
    EXPECT_EQ(a.IsStopped(), b.IsStopped());
    EXPECT_EQ(a.TimeBase, b.TimeBase);
    EXPECT_EQ(a.GetLastNow(), b.GetLastNow());
    EXPECT_EQ(a.CurLine, b.CurLine);
    EXPECT_EQ(a.NextTime, b.NextTime);
    EXPECT_EQ(a.ScriptX, b.ScriptX);
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
    EXPECT_EQ(Shown(a), Shown(b));
  };
  for (uint32_t t = 0; t <= 1200; t += 25) {
    const uint32_t now = kBase + t;
    // Changes between steps, the same on both sides.
    auto change = [&](auto&& f) {
      f(walked, never);
      f(twins, neverTwin);
    };
    if (t == 400) change([](AnisObjEx* s, AnisObjEx&) { s[0].SetVisible(false); });
    if (t == 500) change([](AnisObjEx* s, AnisObjEx&) { s[0].SetVisible(true); });
    if (t == 600) change([](AnisObjEx* s, AnisObjEx&) { s[1].StopProgram(); });
    if (t == 700) change([](AnisObjEx* s, AnisObjEx&) { s[2].Restart(); });
    if (t == 800) {
      // A copy of a sprite left out of the walk, and one that runs again after it.
      walked[1].CopyStateFrom(walked[2]);
      twins[1].CopyStateFrom(twins[2]);
      twins[1].Type = 1;
      walked[2].CopyStateFrom(walked[0]);
      walked[2].Restart();
      twins[2].CopyStateFrom(twins[0]);
      twins[2].Type = 1;
      twins[2].Restart();
    }
    TAnimScriptSprite::StepAllOfType(0, now);
    for (AnisObjEx& twin : twins) twin.Step(now);
    neverTwin.Step(now);
    for (size_t i = 0; i < kCount; ++i) same(walked[i], twins[i], t);
    same(never, neverTwin, t);
  }
  EXPECT_TRUE(walked[0].IsStopped());
  EXPECT_EQ(walked[0].GetLastNow(), kBase + 1200);
  // The saved form of a sprite left out of the walk is that of its twin.
  host_.clock = kBase + 1300;
  twins[0].Type = 0;
  EXPECT_EQ(Store([&](TArchive* a) { walked[0].Serialize(a); }),
            Store([&](TArchive* a) { twins[0].Serialize(a); }));
}

TEST_F(AnimSpriteTest, SizeFromTheProgramOrThePicture) {
  AnisObjEx sized;
  Load(sized, "0 s 32 16\r\n0 i b.png 2 3\r\n");
  EXPECT_EQ(sized.GetSize(), (TSize{32, 16}));
  AnisObjEx plain;
  Load(plain, "0 i b.png 2 3\r\n");
  plain.Step(kBase);
  EXPECT_EQ(plain.GetSize(), (TSize{22, 13}));
}

TEST_F(AnimSpriteTest, ClonesShareNoImage) {
  AnisObjEx sprite;
  Load(sprite, "0 i a.png 0 0\r\n100 m 5 0\r\n");
  sprite.Step(kBase);
  {
    std::unique_ptr<TDisplayObject> copy = sprite.Clone();
    auto& clone = dynamic_cast<AnisObjEx&>(*copy);
    EXPECT_TRUE(clone.Script.empty());
    EXPECT_EQ(clone.Statements.size(), 2u);
    EXPECT_EQ(clone.GetImage(), nullptr);
  }
  EXPECT_EQ(host_.Refs("anim\\a.png"), 1);
}

// ---- the saved form ----

class AnimSaveTest : public AnimSpriteTest {
 protected:
  static constexpr const char* kProgram = "0 i a.png 0 0\r\n300 i b.png 0 0\r\n400 m 7 0\r\n"
                                          "500 i c.png 0 0\r\n";

  Bytes SavedAt(uint32_t elapsed) {
    AnisObjEx sprite;
    Load(sprite, kProgram, "anim\\save.as");
    sprite.SetPos(40, 50);
    sprite.Depth = 12;
    for (uint32_t t = 0; t <= elapsed; t += 50) sprite.Step(kBase + t);
    host_.clock = kBase + elapsed;
    return Store([&](TArchive* a) { sprite.Serialize(a); });
  }
};

TEST_F(AnimSaveTest, ALoadResumesWhereTheSaveWas) {
  const Bytes saved = SavedAt(350);
  EXPECT_EQ(host_.TotalRefs(), 0);
  host_.clock = 90000;  // the game clock at load time
  AnisObjEx loaded;
  LoadFixture load(saved);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.Script, "anim\\save.as");
  EXPECT_FALSE(loaded.IsStopped());
  EXPECT_EQ(loaded.CurLine, 2);
  EXPECT_EQ(loaded.Depth, 12);
  EXPECT_EQ(loaded.GetPos(), (TPoint{40, 50}));
  EXPECT_EQ(Shown(loaded), "anim\\b.png");  // the image of the last image statement that ran
  // 350 ms into the program: the move at 400 comes 50 ms after the load.
  loaded.Step(90049);
  EXPECT_EQ(loaded.ScriptX, 40);
  loaded.Step(90050);
  EXPECT_EQ(loaded.ScriptX, 47);
  loaded.Step(90150);
  EXPECT_EQ(Shown(loaded), "anim\\c.png");
  EXPECT_TRUE(loaded.IsStopped());
}

// A saved sprite whose file went missing, or changed so that its saved place is not a statement
// of the new program, stops (as at its end) instead of running from a wild position.
TEST_F(AnimSaveTest, AMissingOrChangedFileStopsTheAnimation) {
  struct Case {
    const char* name;
    const char* file;  // null: the file is gone
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"shorter", "0 i a.png 0 0\r\n"},
      {"retimed", "0 i a.png 0 0\r\n300 i b.png 0 0\r\n450 m 7 0\r\n"},
      {"broken", "0 i a.png 0 0\r\n300 b 999\r\n"},
  };
  const Bytes saved = SavedAt(350);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file == nullptr) {
      host_.RemoveFile("anim\\save.as");
    } else {
      host_.AddFile("anim\\save.as", c.file);
    }
    host_.warnings.clear();
    {
      AnisObjEx loaded;
      LoadFixture load(saved);
      loaded.Serialize(load.archive());
      EXPECT_TRUE(loaded.IsStopped());
      EXPECT_FALSE(host_.warnings.empty());
      const int32_t x = loaded.ScriptX;
      loaded.Step(kBase + 100000);
      EXPECT_EQ(loaded.ScriptX, x);
    }
    EXPECT_EQ(host_.TotalRefs(), 0);
  }
}

// A record written by hand, field by field in the saved order, loads into the fields it names.
TEST_F(AnimSaveTest, AHandWrittenRecordLoadsFieldByField) {
  Bytes bytes;
  auto u8 = [&](int v) { bytes.push_back(static_cast<uint8_t>(v)); };
  auto i16 = [&](int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  };
  auto i32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) u8(static_cast<int>((v >> (8 * k)) & 0xFF));
  };
  i16(TArchive::SectionTag("AnisObjEx"));
  i32(0);           // Script: empty
  u8(3);            // Type (compact)
  i16(5);           // X
  i16(0xFFFE);      // Y -2
  i16(1);           // Offset X
  i16(2);           // Offset Y
  i16(0xFFFF);      // Width -1
  i16(0xFFFF);      // Height -1
  u8(1);            // Stop
  i32(0);           // NextTime
  i16(0);           // CurLine
  u8(0);            // NowTime (compact)
  i16(6);           // display X
  i16(0);           // display Y
  u8(1);            // Visible
  i16(9);           // Depth
  i16(300);         // SubBlend, clamped to 255 on load
  for (int k = 0; k < 4; ++k) i16(0);  // source rectangle
  i16(0);           // DstWidth
  i16(0);           // DstHeight
  i32(0);           // Flag
  i32(0x00332211);  // ColorKey: stored with red and blue exchanged
  i32(0);           // ColorFill
  i16(77);          // Blend
  u8(0);            // no image
  i16(TArchive::SectionTag("AnisObjEx"));

  AnisObjEx sprite;
  LoadFixture load(bytes);
  sprite.Serialize(load.archive());
  EXPECT_EQ(load.position(), bytes.size());
  EXPECT_EQ(sprite.Type, 3);
  EXPECT_EQ(sprite.GetScriptPos(), (TPoint{5, -2}));
  EXPECT_EQ(sprite.GetOffset(), (TPoint{1, 2}));
  EXPECT_EQ(sprite.GetPos(), (TPoint{6, 0}));
  EXPECT_EQ(sprite.Depth, 9);
  EXPECT_EQ(sprite.SubBlend, 255);
  EXPECT_EQ(sprite.GetColorKey(), 0xFF112233u);
  EXPECT_EQ(sprite.GetBlend(), 77);
  EXPECT_TRUE(sprite.IsStopped());
  EXPECT_TRUE(sprite.IsVisible());

  // And the writer writes the same bytes back (the clamped SubBlend aside).
  sprite.SubBlend = 300;
  EXPECT_EQ(Store([&](TArchive* a) { sprite.Serialize(a); }), bytes);
}

}  // namespace
