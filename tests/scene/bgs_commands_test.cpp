// The composite-background commands, run by assembled scripts on the scene's hub: each command's
// effect on the back states, part numbers outside 0..255, the count of the clearing command,
// a missing picture, and the commit through a style.
#include "scene/bgs_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "scene/bgs_center.h"
#include "scene/graphic.h"
#include "resources/image_filter.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/hub_devices.h"
#include "support/picture_bytes.h"

namespace {

namespace pb = picture_bytes;

// A hub whose core records script warnings.
class WarningCore : public gCore {
 public:
  // Keeps a plain pointer to a list owned by the caller and appends every warning to it.
  explicit WarningCore(std::vector<std::pair<int32_t, std::string>>* out) : out_(out) {}
  void ShowScriptWarning(int32_t code, const std::string& text) override {
    out_->emplace_back(code, text);
  }

 private:
  std::vector<std::pair<int32_t, std::string>>* out_;
};

// Overrides CreateCore so that the core writes its warnings into this hub's own list, where a test
// can read them once the script has run.
class WarningHub : public TSceneEngine {
 public:
  std::unique_ptr<gCore> CreateCore() override { return std::make_unique<WarningCore>(&Warnings); }
  std::vector<std::pair<int32_t, std::string>> Warnings;
};

class BgsCommandsTest : public HubDevicesTest {
 public:
  // Writes the files Run depends on: the script's map, and a 10 x 8 picture of opaque grey (80
  // pixels), whose size and colour the tests rely on.
  BgsCommandsTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    AddPictureFilters(locator_);
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    disk_.Write("/game/pic.png", pb::PngRgba(10, 8, std::vector<uint32_t>(80, 0xFF808080u)));
  }
  // Releases the hub while the devices it holds pointers to, which belong to the base fixture,
  // still exist.
  ~BgsCommandsTest() override { hub_.reset(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Each call builds a new hub, so no state carries over. The loop stops when RunFrame returns
  // false, or after 200 frames of 16 ms, which is 3200 ms on the test clock.
  void Run(const std::string& lines) {
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + lines + "\n"));
    hub_ = std::make_unique<WarningHub>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    ASSERT_TRUE(hub_->RunScript("", ""));
    for (int i = 0; i < 200 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
    }
  }

  // Valid only after Run has created the hub. The cast result is dereferenced unchecked, so the
  // scene's background must be a gBgsCenter.
  gBgsCenter& Bg() { return *dynamic_cast<gBgsCenter*>(hub_->GetSceneGraphic()->GetBgsCenter()); }
  gBgSprite& Part(int32_t i) { return *Bg().GetPart(i); }

  std::unique_ptr<WarningHub> hub_;
};

// The offset is set first because the picture loaded into part 3 is placed relative to it.
TEST_F(BgsCommandsTest, PartCommandsSetTheBackStatesOnly) {
  Run("Cmd 0x154a, 7, 9\n"
      "Cmd 0x1541, 3, \"pic.png\", 5, 6\n"
      "Cmd 0x1545, 3, 100\n"
      "Cmd 0x1546, 3, 1\n"
      "Cmd 0x154b, 3, 40\n"
      "Cmd 0x1540, 3, 0\n"
      "Cmd 0x1544, 4, 0x112233, 1, 2, 30, 20\n"
      "Cmd 0x1547, 5, \"pic.png\"\n"
      "Cmd 0x1549, 5, 50, 60, 20, 16\n");
  EXPECT_EQ(Bg().GetOffset(), (TPoint{7, 9}));
  gBgSprite& p3 = Part(3);
  EXPECT_EQ(p3.SpriteObject, nullptr);  // the front is untouched
  ASSERT_NE(p3.Back.SpriteObject, nullptr);
  EXPECT_EQ(p3.Back.SpriteObject->GetPos(), (TPoint{5 - 7, 6 - 9}));  // less the offset
  // The state keeps the script's coordinate; the offset enters only the object's position, here
  // (-2, -3).
  EXPECT_EQ(p3.Back.X, 5);
  EXPECT_EQ(p3.Back.Blend, 100);
  // The script's 1 is stored as 2, so the two numberings differ.
  EXPECT_EQ(p3.Back.BlendType, 2);  // BlendAdd
  EXPECT_EQ(p3.Back.Depth, 40);
  EXPECT_FALSE(p3.Back.Visible);
  ASSERT_NE(Part(4).Back.SpriteObject, nullptr);
  EXPECT_EQ(Part(4).Back.SpriteObject->GetSize(), (TSize{30, 20}));
  // A filled rectangle ignores the offset (7, 9) and stays at the coordinates given.
  EXPECT_EQ(Part(4).Back.SpriteObject->GetPos(), (TPoint{1, 2}));
  ASSERT_NE(Part(5).Back.SpriteObject, nullptr);
  EXPECT_EQ(Part(5).Back.SpriteObject->GetPos(), (TPoint{50, 60}));
  // The 10 x 8 picture is stretched to the size given, and its position also ignores the offset.
  EXPECT_EQ(Part(5).Back.SpriteObject->GetSize(), (TSize{20, 16}));
}

// A commit leaves front and back sharing one object, so the later move has to give the back its
// own copy, or the front would move with it.
TEST_F(BgsCommandsTest, CommitMakesTheBackTheFrontAndMovingCopiesASharedPicture) {
  Run("Cmd 0x1541, 2, \"pic.png\", 0, 0\n"
      "Cmd 0x1550\n"
      "Cmd 0x1548, 2, 100, 0\n");
  gBgSprite& part = Part(2);
  ASSERT_NE(part.SpriteObject, nullptr);
  ASSERT_NE(part.Back.SpriteObject, nullptr);
  EXPECT_NE(part.SpriteObject, part.Back.SpriteObject);
  EXPECT_EQ(part.SpriteObject->GetPos(), (TPoint{0, 0}));
  EXPECT_EQ(part.Back.SpriteObject->GetPos(), (TPoint{100, 0}));
  // The shown picture is the composition: the part's grey at (0, 0), black elsewhere.
  auto* shown = dynamic_cast<TBgsPicture*>(Bg().SpriteObject);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetImage()->GetPixel(1, 1) & 0xFFFFFF, 0x808080u);
  // The moved back would cover x 100 to 109, so black here shows that the move waits for another
  // commit.
  EXPECT_EQ(shown->GetImage()->GetPixel(100, 1) & 0xFFFFFF, 0u);
}

TEST_F(BgsCommandsTest, NumbersOutsideThePartsAreIgnoredAndTheClearCountIsBounded) {
  Run("Cmd 0x1543, 0, 1\n"
      "Cmd 0x1543, 255, 2\n"
      "Cmd 0x1543, 256, 3\n"
      "Cmd 0x1543, -1, 4\n"
      "Cmd 0x1540, 300, 0\n"
      "Cmd 0x1542, 200, 0x7fffffff\n"  // 200 .. 255, no overflow
      "Cmd 0x1542, -5, 6\n");          // 0 only
  // Parts 0 and 255 were filled by the first two commands, so null here proves that both clearing
  // ranges reached them.
  EXPECT_EQ(Part(0).Back.SpriteObject, nullptr);
  EXPECT_EQ(Part(255).Back.SpriteObject, nullptr);
  for (int32_t i = 1; i < 255; ++i) EXPECT_EQ(Part(i).Back.SpriteObject, nullptr);
  // The numbers outside warn; the clearing ranges that reach a part do not.
  const std::vector<std::pair<int32_t, std::string>> warned = {
      {0x100e, "0x1543: 256"}, {0x100e, "0x1543: -1"}, {0x100e, "0x1540: 300"}};
  // Comparing whole lists also fixes the order and rules out extra warnings.
  EXPECT_EQ(hub_->Warnings, warned);
}

TEST_F(BgsCommandsTest, AMissingPictureWarnsAndClearsThePart) {
  Run("Cmd 0x1543, 1, 0x404040\n"
      "Cmd 0x1541, 1, \"none.png\"\n");
  // The part was filled beforehand, so null means the failed load dropped the earlier content.
  EXPECT_EQ(Part(1).Back.SpriteObject, nullptr);
  ASSERT_EQ(hub_->Warnings.size(), 1u);
  EXPECT_EQ(hub_->Warnings[0].first, 0x1002);
  EXPECT_EQ(hub_->Warnings[0].second, "none.png");
}

// Each fill has its own blue value, 0x10, 0x20, then 0x30, so the final pixel tells which commit
// is on show.
TEST_F(BgsCommandsTest, CommitWithoutAStyleUsesTheRememberedOneAndTheSplitCommits) {
  Run("Cmd 0x1543, 0, 0x000010\n"
      "Cmd 0x1550, 4\n"
      "Cmd 0x1543, 0, 0x000020\n"
      "Cmd 0x1550\n"
      "Cmd 0x1543, 0, 0x000030\n"
      "Cmd 0x1551, 300\n"
      "Cmd 0x1553\n");
  // Style 4 was given only to the first commit and must survive the later ones.
  EXPECT_EQ(Bg().EStyle, 4);
  EXPECT_EQ(Bg().RunningEffect, nullptr);
  // Nothing changed the part after the last commit, so both states still share one object.
  EXPECT_EQ(Part(0).SpriteObject, Part(0).Back.SpriteObject);
  auto* shown = dynamic_cast<TBgsPicture*>(Bg().SpriteObject);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetImage()->GetPixel(5, 5) & 0xFFFFFF, 0x000030u);
  EXPECT_EQ(Bg().Blend, 0);
}

}  // namespace
