#include "graphics/display_group.h"

#include <gtest/gtest.h>

#include <vector>

#include "display_test_support.h"
#include "graphics/argb_image.h"

namespace {

using display_test::DrawRecord;
using display_test::TestBox;

std::vector<int> Ids(const std::vector<DrawRecord>& log) {
  std::vector<int> ids;
  for (const DrawRecord& r : log) ids.push_back(r.id);
  return ids;
}

TEST(DisplayGroupTest, ListsAreDrawnByDepthThenInListOrder) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  ASSERT_TRUE(group.SetSizeAndLayers(800, 600, 8));
  TestBox a(1, 1, 1, &log), b(2, 1, 1, &log), c(3, 1, 1, &log), d(4, 1, 1, &log),
      e(5, 1, 1, &log);
  a.SetDepth(3);
  b.SetDepth(3);
  c.SetDepth(0);
  group.AddChild(&a);
  group.AddChildFront(&b);  // same depth, at the front: drawn first, underneath
  group.AddChild(&c);
  group.AddChildAt(7, &d);  // the given depth wins over the object's own
  group.AddChildFrontAt(3, &e);
  group.Draw(target);
  EXPECT_EQ(Ids(log), (std::vector<int>{3, 5, 2, 1, 4}));
  ASSERT_NE(group.GetLayer(3), nullptr);
  EXPECT_EQ(group.GetLayer(3)->size(), 3u);
  EXPECT_EQ(group.GetKind(), KindGroup);
  EXPECT_EQ(group.GetSize(), (TSize{800, 600}));
}

TEST(DisplayGroupTest, DepthsOutsideTheListsAddNothing) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  TestBox a(1, 1, 1, &log);
  group.AddChild(&a);  // no lists yet
  group.SetSizeAndLayers(10, 10, 4);
  for (int32_t depth : {-1, 4, 1000}) {
    a.SetDepth(depth);
    group.AddChild(&a);
    group.AddChildFront(&a);
    group.AddChildAt(depth, &a);
    group.AddChildFrontAt(depth, &a);
  }
  group.AddChildAt(0, nullptr);
  group.Draw(target);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(group.GetLayer(-1), nullptr);
  EXPECT_EQ(group.GetLayer(4), nullptr);
}

TEST(DisplayGroupTest, ClearLayersKeepsTheCountAndResizingGivesEmptyLists) {
  TDisplayGroup group;
  TestBox a(1, 1, 1);
  EXPECT_TRUE(group.SetSizeAndLayers(800, 600, 256));
  EXPECT_EQ(group.GetLayerCount(), 256);
  for (const TDisplayGroup::TLayer& layer : group.GetLayers()) EXPECT_TRUE(layer.empty());
  group.AddChildAt(255, &a);
  group.AddChildAt(0, &a);
  group.ClearLayers();
  EXPECT_EQ(group.GetLayerCount(), 256);
  for (const TDisplayGroup::TLayer& layer : group.GetLayers()) EXPECT_TRUE(layer.empty());
  group.SetSizeAndLayers(1, 1, -3);
  EXPECT_EQ(group.GetLayerCount(), 0);
  group.SetSizeAndLayers(1, 1, 2);
  group.FreeLayers();
  EXPECT_EQ(group.GetLayerCount(), 0);
}

TEST(DisplayGroupTest, PositionDisplacesChildrenAndRestoresThem) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  group.SetSizeAndLayers(800, 600, 2);
  TestBox child(1, 4, 4, &log), hidden(2, 4, 4, &log);
  child.SetPos(5, 5);
  hidden.SetVisible(false);
  group.AddChildAt(1, &child);
  group.AddChildAt(1, &hidden);
  group.SetPos(10, 20);
  group.Draw(target);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].x, 15);
  EXPECT_EQ(log[0].y, 25);
  EXPECT_EQ(child.GetPos(), (TPoint{5, 5}));

  log.clear();
  group.SetVisible(false);
  group.Draw(target);
  EXPECT_TRUE(log.empty());
}

// A child that adds another child to its group while being drawn.
class GrowingBox : public TestBox {
 public:
  GrowingBox(TDisplayGroup* group, TestBox* extra, std::vector<DrawRecord>* log)
      : TestBox(1, 1, 1, log), Group(group), Extra(extra) {}
  void Draw(TArgbImage& target) override {
    TestBox::Draw(target);
    for (int i = 0; i < 64; ++i) Group->AddChildAt(0, Extra);
  }
  TDisplayGroup* Group;
  TestBox* Extra;
};

TEST(DisplayGroupTest, ChildrenAddedDuringTheDrawAreSafe) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TDisplayGroup group;
  group.SetSizeAndLayers(10, 10, 1);
  TestBox extra(2, 1, 1, &log);
  GrowingBox grower(&group, &extra, &log);
  group.AddChildAt(0, &grower);
  group.Draw(target);
  EXPECT_EQ(log.size(), 65u);
  EXPECT_EQ(log.front().id, 1);
  EXPECT_EQ(log.back().id, 2);
}

}  // namespace
