// The WSD sprite: its step interpreter tick by tick, selection between animation, character and
// texture, bounds, the drawn level, a loop that never ends its tick, missing data and textures,
// and the saved form.
#include "resources/spd_sprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "graphics/argb_image.h"
#include "resources/image_set.h"
#include "spd_test_support.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using spd_test::ParseText;
using spd_test::TestSpdData;

// Three characters of one white 4 x 4 chip each at x = 0, 10, 20, and the animation's steps.
std::string Definition(const std::vector<std::string>& steps) {
  std::string text =
      "[FileInfo]\nkind=WSD\nnumTexture=2\nnumCharactor=3\nnumAnimation=1\n"
      "[Texture]\nFile0=tex4x4:ffffffff\nFile1=tex6x2:ff00ff00\n";
  for (int i = 0; i < 3; ++i) {
    text += "[Charactor_" + std::to_string(i) + "]\nnumChip=1\nChip0=0," +
            std::to_string(10 * i) + ",0,0,0,4,4\n";
  }
  text += "[Animation_0]\n";
  for (size_t i = 0; i < steps.size(); ++i) {
    text += "Step" + std::to_string(i) + "=" + steps[i] + "\n";
  }
  return text;
}

class SpdSpriteTest : public ::testing::Test {
 protected:
  void Load(const std::vector<std::string>& steps) { ASSERT_TRUE(ParseText(data_, Definition(steps))); }

  // The combination shown after each of n ticks (the first is Restart's), -1 once stopped.
  std::vector<int32_t> Combinations(TSpdSprite& sprite, int n) {
    std::vector<int32_t> shown;
    sprite.Restart();
    for (int i = 0; i < n; ++i) {
      if (i > 0) sprite.Step();
      shown.push_back(sprite.IsPlaying() ? sprite.GetCombiNo() : -1);
    }
    return shown;
  }

  TestSpdData data_;
};

TEST_F(SpdSpriteTest, TimeStepsShowEachCombinationForTheirTicks) {
  Load({"time,3,1", "time,3,2", "end"});
  TSpdSprite sprite(&data_);
  EXPECT_EQ(sprite.GetStatus(), SpdStopped);
  EXPECT_EQ(Combinations(sprite, 8), (std::vector<int32_t>{1, 1, 1, 2, 2, 2, -1, -1}));
  EXPECT_TRUE(sprite.Step());  // nothing runs
}

TEST_F(SpdSpriteTest, ForMarkNextRepeatsTheBody) {
  Load({"for,3", "mark", "time,1,0", "time,1,1", "next", "end"});
  TSpdSprite sprite(&data_);
  EXPECT_EQ(Combinations(sprite, 7), (std::vector<int32_t>{0, 1, 0, 1, 0, 1, -1}));
}

TEST_F(SpdSpriteTest, BlendAndZoomRampOverTheirTicks) {
  Load({"blend,0,10", "blend,128,0", "zoom,2000,2000,4", "pause"});
  TSpdSprite sprite(&data_);
  sprite.SetCombiNo(0);
  sprite.SetSeqNo(0);
  sprite.Restart();
  std::vector<int32_t> alphas{sprite.GetPlayState().Alpha};
  for (int i = 0; i < 10; ++i) {
    sprite.Step();
    alphas.push_back(sprite.GetPlayState().Alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int32_t>{230, 204, 179, 153, 128, 102, 77, 51, 26, 0, 128}));
  std::vector<float> zooms;
  std::vector<int32_t> widths;
  for (int i = 0; i < 4; ++i) {
    sprite.Step();
    zooms.push_back(sprite.GetPlayState().StepZoomX);
    widths.push_back(sprite.GetSize().cx);
  }
  EXPECT_EQ(zooms, (std::vector<float>{1.25f, 1.5f, 1.75f, 2.0f}));
  EXPECT_EQ(widths, (std::vector<int32_t>{5, 6, 7, 8}));
  EXPECT_EQ(sprite.GetPlayState().StepZoomY, 2.0f);
  // "pause" rests there.
  sprite.Step();
  sprite.Step();
  EXPECT_TRUE(sprite.IsPlaying());
  EXPECT_EQ(sprite.GetPlayState().Pc, 3);
}

TEST_F(SpdSpriteTest, HideShowAndFlagsEachEndATick) {
  Load({"hide", "flag,2,1", "show", "flag,2,0", "flag,9,1", "end"});
  TSpdSprite sprite(&data_);
  sprite.Restart();
  EXPECT_FALSE(sprite.IsVisible());
  sprite.Step();
  EXPECT_EQ(sprite.GetUserFlag(2), 1);
  sprite.Step();
  EXPECT_TRUE(sprite.IsVisible());
  sprite.Step();
  EXPECT_EQ(sprite.GetUserFlag(2), 0);
  sprite.Step();  // a flag index past 7 is ignored
  sprite.Step();
  EXPECT_FALSE(sprite.IsPlaying());
}

// A loop without a step that ends the tick would run for ever in one tick: the sprite stops with
// a warning naming its definition.
TEST_F(SpdSpriteTest, ALoopThatNeverEndsItsTickStopsTheSpriteWithAWarning) {
  Load({"mark", "for,2", "next", "until"});
  data_.Name = "loop.wsd";
  std::vector<std::string> warnings;
  TSpdSprite::SetWarningSink([&](const std::string& text) { warnings.push_back(text); });
  TSpdSprite sprite(&data_);
  sprite.Restart();
  TSpdSprite::SetWarningSink(nullptr);
  EXPECT_FALSE(sprite.IsPlaying());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("loop.wsd"), std::string::npos);
}

TEST_F(SpdSpriteTest, SelectionFallsBackFromAnimationToCharacterToTexture) {
  Load({"end"});
  TSpdSprite sprite(&data_);
  sprite.SetSeqNo(2);  // no animation 2: character 2
  EXPECT_EQ(sprite.GetSeqNo(), -1);
  EXPECT_EQ(sprite.GetCombiNo(), 2);
  EXPECT_EQ(sprite.GetLocalRect(), (TRect{0, 0, 24, 4}));  // grown from the origin
  sprite.SetCombiNo(1 + 3);  // no character 4, no texture 4: texture 0
  EXPECT_EQ(sprite.GetCombiNo(), -1);
  EXPECT_EQ(sprite.GetTextureNo(), 0);
  sprite.SetCombiNo(3);  // no character 3: no texture 3 either
  EXPECT_EQ(sprite.GetTextureNo(), 0);
  sprite.SetTextureNo(1);
  EXPECT_EQ(sprite.GetSize(), (TSize{6, 2}));
  sprite.SetZoom(2.0f, 3.0f);
  EXPECT_EQ(sprite.GetSize(), (TSize{12, 6}));
  sprite.SetSize(3, 4);
  EXPECT_EQ(sprite.GetSize(), (TSize{3, 4}));
  // A texture or character leaves animation mode; Restart then only resets.
  sprite.Restart();
  EXPECT_EQ(sprite.GetStatus(), SpdStopped);
}

TEST_F(SpdSpriteTest, TheDrawnLevelIsBlendTimesAlphaTimesSubBlend) {
  Load({"end"});
  TSpdSprite sprite(&data_);
  sprite.SetCombiNo(0);
  sprite.SetPos(2, 1);
  sprite.SetBlend(128);
  TArgbImage target;
  target.CreateFilled(8, 8, 0xFF000000u);
  sprite.Draw(target);
  EXPECT_EQ(target.GetPixel(1, 1), 0xFF000000u);
  const uint32_t drawn = target.GetPixel(2, 1);
  EXPECT_NEAR(static_cast<int>(drawn & 0xFF), 128, 1);
  EXPECT_EQ(target.GetPixel(6, 1), 0xFF000000u);
  // The character is back where it was, untinted.
  EXPECT_EQ(data_.Characters[0]->GetPos(), (TPoint{0, 0}));
  EXPECT_EQ(data_.Characters[0]->Color, 0xFFFFFFFFu);
  // The whole texture, zoomed.
  sprite.SetTextureNo(1);
  sprite.SetBlend(255);
  sprite.SetZoom(1.0f, 2.0f);
  target.Fill(0xFF000000u);
  sprite.Draw(target);
  EXPECT_EQ(target.GetPixel(7, 4), 0xFF00FF00u);
  EXPECT_EQ(target.GetPixel(7, 5), 0xFF000000u);
}

TEST_F(SpdSpriteTest, WithoutDataOrTextureNothingIsDrawnOrPlayed) {
  TArgbImage target;
  target.CreateFilled(8, 8, 0xFF000000u);
  SpdObjEx empty;
  empty.Restart();
  EXPECT_TRUE(empty.Step());
  empty.SetSize(4, 4);
  EXPECT_EQ(empty.AlignX(0x80000, 100), 50);
  empty.Draw(target);
  TestSpdData missing;
  ASSERT_TRUE(ParseText(missing,
                        "[FileInfo]\nkind=WSD\nnumTexture=1\nnumCharactor=1\n[Texture]\nFile0=gone\n"
                        "[Charactor_0]\nnumChip=1\nChip0=0,0,0,0,0,4,4\n"));
  SpdObjEx noTexture(&missing);
  noTexture.Draw(target);
  noTexture.SetTextureNo(0);
  noTexture.Draw(target);
  EXPECT_EQ(noTexture.GetSize(), (TSize{0, 0}));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(target.GetPixel(x, y), 0xFF000000u);
  }
}

TEST_F(SpdSpriteTest, EverySpriteIsSteppedByStepAll) {
  Load({"time,1,0", "time,1,1", "end"});
  const int32_t before = TSpdSprite::Count();
  {
    TSpdSprite a(&data_);
    TSpdSprite b(&data_);
    EXPECT_EQ(TSpdSprite::Count(), before + 2);
    a.Restart();
    b.Restart();
    TSpdSprite::StepAll();
    EXPECT_EQ(a.GetCombiNo(), 1);
    EXPECT_EQ(b.GetCombiNo(), 1);
  }
  EXPECT_EQ(TSpdSprite::Count(), before);
}

TEST_F(SpdSpriteTest, TheSavedSpriteComesBackStoppedOrPlayingFromItsFirstStep) {
  Load({"time,2,1", "time,2,2", "end"});
  SpdObjEx sprite(&data_);
  sprite.SetPos(-3, 7);
  sprite.SetBlend(99);
  sprite.SetZoom(1.5f, 0.5f);
  sprite.Restart();
  sprite.Step();
  sprite.Step();
  ASSERT_EQ(sprite.GetCombiNo(), 2);
  const Bytes saved = Store([&](TArchive* a) { sprite.Serialize(a); });
  // A hand-checked start: the section, X -3, Y 7, Visible.
  ASSERT_GE(saved.size(), 7u);
  EXPECT_EQ((Bytes{saved.begin() + 2, saved.begin() + 7}), (Bytes{0xFD, 0xFF, 0x07, 0x00, 0x01}));

  SpdObjEx loaded;
  {
    LoadFixture load(saved);
    loaded.Serialize(load.archive());
  }
  EXPECT_EQ(loaded.GetPos(), (TPoint{-3, 7}));
  EXPECT_EQ(loaded.GetBlend(), 99);
  EXPECT_EQ(loaded.ZoomX, 1.5f);
  EXPECT_EQ(loaded.GetStatus(), SpdPlaying);
  EXPECT_EQ(loaded.GetPlayState().Pc, 0);
  EXPECT_EQ(loaded.GetData(), nullptr);  // no bank: no definition

  // A status outside 0..2 is damage, the sprite as it was.
  Bytes damaged = saved;
  damaged[2 + 2 + 2 + 1 + 2 * 5] = 0x07;  // "Status"
  SpdObjEx untouched;
  LoadFixture load(damaged);
  ExpectDamage([&] { untouched.Serialize(load.archive()); });
  EXPECT_EQ(untouched.GetPos(), (TPoint{0, 0}));
}

}  // namespace
