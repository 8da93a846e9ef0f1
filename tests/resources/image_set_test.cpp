/*
 * Checks how sets of named images are filled, what bounds, alignment, tint and zoom they give, how
 * members join display groups, and how cached loads share one image. Except in the cache test,
 * images come from a fake source that looks them up by name and keeps ownership, so it must
 * outlive the members that use them. The fixture holds that source and an opaque black target,
 * while the sets are locals of the tests and go first.
 */
#include "resources/image_set.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "resources/image_cache.h"

namespace {

// Opens solid images of fixed sizes by name (the name's options still apply).
class SolidImages : public TImageReference {
 public:
  TArgbImage* OpenImage(const std::string& name, const TTransparency&) override {
    opened.push_back(name);
    auto it = images.find(name);
    return it == images.end() ? nullptr : it->second.get();
  }
  TArgbImage* Add(const std::string& name, int32_t w, int32_t h, uint32_t colour) {
    auto image = std::make_unique<TArgbImage>();
    EXPECT_TRUE(image->Create(w, h));
    image->Fill(colour);
    // Adding a name again destroys its earlier image, so a pointer already handed out for it would
    // dangle.
    return (images[name] = std::move(image)).get();
  }
  std::map<std::string, std::unique_ptr<TArgbImage>> images;
  std::vector<std::string> opened;
};

class ImageSetTest : public ::testing::Test {
 protected:
  ImageSetTest() {
    EnableMmx(false);
    EXPECT_TRUE(target.Create(40, 20));
    target.Fill(0xFF000000);
  }
  ~ImageSetTest() override { EnableMmx(true); }
  TArgbImage target;
  SolidImages ref;
};

TEST_F(ImageSetTest, TablesLoadMembersAndMissingImagesStayEmpty) {
  ref.Add("a", 4, 4, 0xFFFF0000);
  ref.Add("b", 8, 2, 0xFF00FF00);
  // Fields are depth, name, x, y and a source rectangle as left, top, width and height. The record
  // with a null name ends the table and makes no member.
  const TDepthImageRectEntry table[] = {{3, "a", 1, 2, 0, 0, 0, 0},
                                        {5, "b;c(2,0,4,2)", 10, 0, 0, 0, 0, 0},
                                        {1, "missing", 0, 0, 0, 0, 0, 0},
                                        {0, "b", AlignEnd, 0, 0, 0, 2, 2},
                                        {0, nullptr, 0, 0, 0, 0, 0, 0}};
  TImageSet set;
  EXPECT_TRUE(set.LoadDepthRectEntries(table, ref));
  // A name that opens nothing still takes its slot, so later members keep their table index.
  ASSERT_EQ(set.Members.size(), 4u);
  EXPECT_EQ(set.Members[0].GetDepth(), 3);
  EXPECT_EQ(set.Members[0].GetPos(), (TPoint{1, 2}));
  EXPECT_EQ(set.Members[1].GetSrcRect(), (TRect{2, 0, 6, 2}));
  EXPECT_EQ(set.Members[2].GetImage(), nullptr);
  EXPECT_EQ(set.Members[3].GetSrcRect(), (TRect{0, 0, 2, 2}));
  // Aligned before the rectangle is set: by the whole image's width (8), against the screen,
  // which is 0 wide without one.
  EXPECT_EQ(set.Members[3].GetX(), -8);

  // A table whose first record has no name empties the set.
  const TImageEntry empty[] = {{nullptr, 0, 0}};
  EXPECT_TRUE(set.LoadEntries(empty, ref));
  EXPECT_TRUE(set.Members.empty());
}

TEST_F(ImageSetTest, FormattedNamesUseOnlyIntegerConversions) {
  ref.Add("save03_1", 2, 2, 0xFFFFFFFF);
  const TImageEntry table[] = {{"save%02d_%d", 0, 0}, {"%s%n", 0, 0}, {nullptr, 0, 0}};
  TImageSet set;
  // The values fill the conversions in order: 3 through %02d gives 03, then 1 gives 1, so the name
  // opened is save03_1.
  EXPECT_TRUE(set.LoadEntriesF(ref, table, {3, 1}));
  ASSERT_EQ(set.Members.size(), 2u);
  EXPECT_NE(set.Members[0].GetImage(), nullptr);
  // A name with conversions that take no integer is used as text, never handed to printf.
  EXPECT_EQ(ref.opened[1], "%s%n");
  EXPECT_EQ(FormatEntryName("p%dx", {}), "p0x");
}

TEST_F(ImageSetTest, BoundsAlwaysHoldTheOrigin) {
  TImageSet set;
  set.Members.resize(2);
  ref.Add("w", 20, 10, 0);
  ref.Add("s", 10, 10, 0);
  set.Members[0].LoadPos("w", -10, 5, ref);
  set.Members[1].LoadPos("s", 30, 40, ref);
  // The members span x -10 to 40 and y 5 to 50; the top becomes 0 because the origin is included.
  EXPECT_EQ(set.GetLocalRect(), (TRect{-10, 0, 40, 50}));
  EXPECT_EQ(set.GetSize(), (TSize{50, 50}));
  set.SetZoomX(2.0f);
  EXPECT_EQ(set.GetSize(), (TSize{100, 50}));
  // Alignment places the bounds, not the origin.
  EXPECT_EQ(set.AlignX(AlignStart, 800), 10);
  EXPECT_EQ(set.AlignX(123, 800), 123);

  TImageSet none;
  none.SetSize(100, 50);
  // An empty set has no width to divide 100 by, so its zoom becomes 0.
  EXPECT_EQ(none.GetZoomX(), 0.0f);
}

TEST_F(ImageSetTest, LevelTintAndZoomApplyToEveryMemberForOneDrawOnly) {
  ref.Add("p", 2, 2, 0xFFFFFFFF);
  TImageSet set;
  set.Members.resize(1);
  ASSERT_TRUE(set.Members[0].LoadPos("p", 10, 0, ref));
  set.SetPos(1, 2);

  set.SetColor(0x00FFFFFF);
  set.Draw(target);
  EXPECT_EQ(target.GetPixel(11, 2), 0xFF000000u);  // level 0: nothing

  set.SetColor(0x80FFFFFF);
  set.Draw(target);
  const uint32_t half = target.GetPixel(11, 2);
  // White at level 0x80 over black gives about 128; the range leaves room for rounding.
  EXPECT_GT(half & 0xFF, 0x70u);
  EXPECT_LT(half & 0xFF, 0x90u);
  EXPECT_EQ(set.Members[0].GetPos(), (TPoint{10, 0}));  // restored
  EXPECT_FALSE(set.Members[0].IsModulated());

  target.Fill(0xFF000000);
  set.SetColor(0xFFFFFFFF);
  set.SetZoom(2.0f, 1.0f);
  set.Draw(target);
  // The member at x 10 is drawn at 20 + 1 with double width, for this draw only.
  EXPECT_EQ(target.GetPixel(20, 2), 0xFF000000u);
  EXPECT_EQ(target.GetPixel(21, 2), 0xFFFFFFFFu);
  // Double width covers x 21 to 24 and the unzoomed height y 2 to 3, so 25 is the first column
  // outside.
  EXPECT_EQ(target.GetPixel(24, 3), 0xFFFFFFFFu);
  EXPECT_EQ(target.GetPixel(25, 2), 0xFF000000u);
  EXPECT_EQ(set.Members[0].GetDstSize(), (TSize{2, 2}));
  EXPECT_FALSE(set.Members[0].IsScaled());

  auto clone = set.Clone();
  auto* copy = static_cast<TImageSet*>(clone.get());
  EXPECT_EQ(copy->GetZoomX(), 1.0f);
  EXPECT_EQ(copy->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(copy->Members.size(), 1u);
}

TEST_F(ImageSetTest, MembersJoinADisplayGroupAtTheirDepthPlusAnOffset) {
  TImageSet set;
  set.Members.resize(2);
  set.Members[0].SetDepth(1);
  set.Members[1].SetDepth(2);
  TDisplayGroup group;
  group.SetSizeAndLayers(800, 600, 4);
  set.AddMembersToGroup(group, 1);
  set.AddMembersToGroupFront(group, 1);
  // Each call adds both members again: depth 1 + 1 lands in list 2 and 2 + 1 in list 3, so two
  // calls leave two entries in each.
  EXPECT_EQ(group.GetLayer(2)->size(), 2u);
  EXPECT_EQ(group.GetLayer(3)->size(), 2u);
  // A depth past the lists adds nothing.
  set.AddMembersToGroup(group, 3);
  EXPECT_EQ(group.GetLayer(3)->size(), 2u);
}

TEST_F(ImageSetTest, CachedLoadsShareTheCachesImage) {
  // Makes a new image on each call, so equal pointers in the two sprites mean the second load was
  // answered from the cache. The caller takes ownership of the result.
  struct OneImageCache : TImageCache {
    TArgbImage* LoadPicture(const std::string&, const TTransparency&) override {
      auto image = std::make_unique<TArgbImage>();
      EXPECT_TRUE(image->Create(4, 4));
      return image.release();
    }
  } cache;
  TNamedSprite a;
  TNamedSprite b;
  ASSERT_TRUE(a.LoadCachedDepthPosSrc("x", TTransparency{}, 2, 5, 6, 1, 1, 2, 2, cache));
  ASSERT_TRUE(b.LoadCachedPos("x", TTransparency{}, 0, 0, cache));
  EXPECT_EQ(a.GetImage(), b.GetImage());
  EXPECT_EQ(a.GetSrcRect(), (TRect{1, 1, 3, 3}));
  EXPECT_EQ(a.GetDepth(), 2);
  EXPECT_EQ(cache.Entries.size(), 1u);
}

}  // namespace
