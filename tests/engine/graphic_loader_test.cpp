// Names to display objects: the loader's own options, the choice by extension, images shared
// through the hub's image bank.
#include "engine/graphic_loader.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/resource_banks.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/image_view.h"
#include "graphics/sprite.h"

namespace {

// A hub whose image bank knows a few names (16 x 8 images); loads are counted by name.
class GraphicLoaderTest : public ::testing::Test {
 protected:
  // The bank calls this lambda when it has to load a name. It captures the fixture, so the counts
  // can be read back after a test has driven the hub. Returning null stands for a file that cannot
  // be loaded.
  GraphicLoaderTest() {
    hub_.GetSurfaceBank()->SetLoader([this](const std::string& name, const TTransparency&) -> TArgbImage* {
      // Counted before the name is checked, so refused names are counted too; the "x.as" check
      // below depends on that.
      ++loads_[name];
      if (name != "face.png" && name != "face" && name != "bg.BMP" && name != "data.xyz") return nullptr;
      auto* image = new TArgbImage();
      image->CreateFilled(16, 8, 0xFF808080u);
      return image;
    });
  }

  gEngine hub_;
  std::map<std::string, int32_t> loads_;
};

// Each option's number is read with C rules: 0x10 gives 16, 010 is octal and gives 8, a letter
// without digits gives 0, and a value too large stops at the int32_t limit. An option that is
// absent stays -1.
TEST_F(GraphicLoaderTest, TheLoadersOwnOptionsAreCNumbersWithinTheirOption) {
  struct Case {
    const char* text;
    int32_t animation, character, texture;
  };
  const Case cases[] = {
      {"chara.spd", -1, -1, -1},
      {"chara.spd;A2", 2, -1, -1},
      {"chara.spd;C1;T3", -1, 1, 3},
      {"chara.spd;A0x10", 16, -1, -1},
      {"chara.spd;A010", 8, -1, -1},
      {"chara.spd;A", 0, -1, -1},
      {"chara.spd;A;C", 0, 0, -1},
      {"chara.spd;T-4;c(1,2,3,4)", -1, -1, -4},
      {"chara.spd;A99999999999999999999", INT32_MAX, -1, -1},
      {"chara.spd;T-99999999999999999999", -1, -1, INT32_MIN},
      {"chara.spd;Axyz;C7", 0, 7, -1},
  };
  // One loader parses every case in turn, so Parse has to put all three numbers back to -1 first:
  // the "A;C" case leaves 0 and 0, and the "T-4" case after it expects -1 for both.
  TGraphicLoader& loader = *hub_.GetLoader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(loader.Parse(c.text));
    EXPECT_EQ(loader.Name, "chara.spd");
    EXPECT_EQ(loader.AnimationNo, c.animation);
    EXPECT_EQ(loader.CharacterNo, c.character);
    EXPECT_EQ(loader.TextureNo, c.texture);
  }
  ASSERT_TRUE(loader.Parse("chara.spd;T-4;c(1,2,3,4)"));
  EXPECT_TRUE(loader.RectSet) << "the image options after the loader's own are still read";
  // The option gives x, y, width and height, while the rectangle holds edges: right is 1 + 3 = 4
  // and bottom is 2 + 4 = 6.
  EXPECT_EQ(loader.SrcRect, (TRect{1, 2, 4, 6}));
}

TEST_F(GraphicLoaderTest, NamesBecomeImageSpritesSharingOneBankImage) {
  TGraphicLoader& loader = *hub_.GetLoader();
  for (const char* name : {"face.png", "face", "bg.BMP", "data.xyz"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TDisplayObject> object = loader.CreateGraphic(name);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<SprObjEx*>(object.get()), nullptr);
    // Hands the reference back before the object is deleted. The count of 2 expected further down
    // leaves no room for a reference left over from this loop.
    hub_.ReleaseImageObject(object.get());
  }
  std::unique_ptr<TDisplayObject> one = loader.CreateGraphic("face.png;c(2,2,4,4)");
  std::unique_ptr<TDisplayObject> two = loader.CreateGraphic("face.png");
  ASSERT_TRUE(one && two);
  TArgbImage* image = one->GetImageView()->GetImage();
  EXPECT_EQ(two->GetImageView()->GetImage(), image);
  // The cut-out belongs to the sprite's own view (2 + 4 = 6 on both axes), so two sprites can show
  // different parts of one shared image.
  EXPECT_EQ(one->GetImageView()->GetSrcRect(), (TRect{2, 2, 6, 6}));
  // The image loaded in the loop above stayed in the bank without references and was reused here,
  // so the loader ran once for this name.
  EXPECT_EQ(loads_["face.png"], 1);
  SurfaceBank& bank = *hub_.GetSurfaceBank();
  EXPECT_EQ(bank.Find(image)->RefCount, 2);
  hub_.ReleaseImageObject(one.get());
  hub_.ReleaseImageObject(two.get());
  EXPECT_EQ(bank.Find(image)->RefCount, 0);
  EXPECT_TRUE(loader.ReloadSurface("face.png"));
  // Reloading a name the bank already holds succeeds without taking a reference or calling the
  // loader again.
  EXPECT_EQ(bank.Find(image)->RefCount, 0);
  EXPECT_EQ(loads_["face.png"], 1);
  EXPECT_FALSE(loader.ReloadSurface("gone.png"));
}

TEST_F(GraphicLoaderTest, NamesThatLoadAsNothingAreMissingObjects) {
  TGraphicLoader& loader = *hub_.GetLoader();
  // No animation script and no WSD sprite loads here: every kind is tried, then nothing.
  for (const char* name : {"x.as", "chara.wsd;A2", "chara.spd", "<SPD:1005>", "<SPD:12", "gone.xyz",
                           "", ";", "a.;;;", "\x82\xa0.as", "x.bmpx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loader.CreateGraphic(name), nullptr);
  }
  EXPECT_EQ(loads_["x.as"], 1) << "a failed kind lets the others be tried";
  // A failed load must not leave an empty entry behind in either bank.
  EXPECT_TRUE(hub_.GetSurfaceBank()->GetEntries().empty());
  EXPECT_TRUE(hub_.GetSpdBank()->GetEntries().empty());
}

// An animation host over the hub's image bank.
class BankAnimationHost : public TAnimScriptHost {
 public:
  // Install returns the host it replaces, which the destructor puts back. A sprite that uses this
  // host must therefore be gone before the host is.
  explicit BankAnimationHost(SurfaceBank& bank) : bank_(bank), previous_(Install(this)) {}
  ~BankAnimationHost() override { Install(previous_); }
  TArgbImage* AcquireImage(const std::string& name) override { return bank_.Acquire(name, {}); }
  void ReleaseImage(TArgbImage* image) override { bank_.Release(image); }

 private:
  SurfaceBank& bank_;
  TAnimScriptHost* previous_;
};

TEST_F(GraphicLoaderTest, AnAnimationSpriteGivesItsImageBackOnceWhenReleasedAndDeleted) {
  SurfaceBank& bank = *hub_.GetSurfaceBank();
  BankAnimationHost host(bank);
  // With this extra reference the count goes 1, 2, 1. A second release by the sprite would show as
  // 0.
  TArgbImage* held = bank.Acquire("face.png", {});  // another holder keeps one reference
  ASSERT_NE(held, nullptr);
  {
    AnisObjEx sprite;
    sprite.SetImageByName("face.png");
    ASSERT_EQ(sprite.GetImage(), held);
    EXPECT_EQ(bank.Find(held)->RefCount, 2);
    // This has to detach the image from the sprite as well as release it, since the sprite's
    // destructor runs next and would otherwise give the same reference back again.
    hub_.ReleaseImageObject(&sprite);
    EXPECT_EQ(bank.Find(held)->RefCount, 1);
  }
  EXPECT_EQ(bank.Find(held)->RefCount, 1) << "the deleted sprite had nothing left to give back";
  bank.Release(held);
}

}  // namespace
