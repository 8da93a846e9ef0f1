/*
 * Checks how a TScreen gathers the areas to repaint and turns them into drawing. Invalid
 * rectangles, or a request for a full redraw, pile up until Flush, which chooses what to repaint
 * and passes it to RedrawRect; that call sets the clip and draws the children layer by layer.
 * RecordingScreen sits in that path and notes what Flush chose, while the boxes of the scene
 * fixture write their draws to a shared log. A screen must be given its size and layers before it
 * has pixels to draw on.
 */
#include "graphics/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_test_support.h"

namespace {

using display_test::DrawRecord;
using display_test::TestBox;

// A screen that records every rectangle it is asked to redraw.
class RecordingScreen : public TScreen {
 public:
  // The rectangle is noted as it was passed, before the base class cuts the clip to the screen, so
  // the list can hold coordinates outside the image.
  void RedrawRect(TArgbImage& target, const TRect& rect) override {
    Redrawn.push_back(rect);
    TScreen::RedrawRect(target, rect);
  }
  std::vector<TRect> Redrawn;
};

constexpr TArgbColor Red = 0xFFFF0000u;
constexpr TArgbColor Green = 0xFF00FF00u;
constexpr TArgbColor Blue = 0xFF0000FFu;
constexpr TArgbColor White = 0xFFFFFFFFu;
constexpr TArgbColor Grey = 0xFF808080u;
constexpr TArgbColor Black = 0xFF000000u;

// The screen lives in an inner block because its destructor has to run before the last two checks
// can find both globals null again.
TEST(ScreenTest, SizeLayersAndTheGlobal) {
  {
    TScreen screen;
    EXPECT_EQ(gScreen, &screen);
    EXPECT_EQ(gScreenLink, &screen);
    EXPECT_FALSE(screen.HasPixels());
    EXPECT_FALSE(screen.HasDirty());
    ASSERT_TRUE(screen.SetSizeAndLayers(800, 600, 256));
    EXPECT_EQ(screen.GetSize(), (TSize{800, 600}));
    EXPECT_EQ(screen.GetWidth(), 800);
    EXPECT_EQ(screen.GetHeight(), 600);
    EXPECT_EQ(screen.GetLayerCount(), 256);
    EXPECT_EQ(screen.GetKind(), KindGroup);
    EXPECT_EQ(screen.GetPixel(0, 0), Black);
    EXPECT_EQ(screen.GetPixel(799, 599), Black);
    EXPECT_FALSE(screen.HasAlphaChannel());
    EXPECT_EQ(CurrentScreenSize(), (TSize{800, 600}));
    // The back image is made once; a second sizing leaves it as it is.
    EXPECT_FALSE(screen.SetSizeAndLayers(640, 480, 256));
    EXPECT_EQ(screen.GetSize(), (TSize{800, 600}));
  }
  EXPECT_EQ(gScreen, nullptr);
  EXPECT_EQ(gScreenLink, nullptr);
}

TEST(ScreenTest, DisplayObjectsReportToTheScreen) {
  TScreen screen;
  screen.SetSizeAndLayers(100, 100, 4);
  TestBox box(1, 10, 10);
  box.SetPos(3, 4);
  box.Invalidate();
  // Given in the box's own coordinates and shifted by its position (3, 4): -1 + 3 = 2, -1 + 4 = 3,
  // 2 + 3 = 5 and 2 + 4 = 6.
  box.InvalidateRect(TRect{-1, -1, 2, 2});
  screen.InvalidateRect(TRect{5, 5, 5, 5});  // empty rectangles are listed as well
  screen.InvalidateRect(TRect{-20, 0, 500, 9});  // and nothing is clipped
  EXPECT_EQ(screen.GetDirtyRects(),
            (std::vector<TRect>{{3, 4, 13, 14}, {2, 3, 5, 6}, {5, 5, 5, 5}, {-20, 0, 500, 9}}));
  EXPECT_TRUE(screen.HasDirty());
  screen.ClearDirty();
  EXPECT_FALSE(screen.HasDirty());
  // A full redraw is held as a flag and adds no rectangle, so HasDirty has to answer for the flag
  // as well as for the list.
  screen.Invalidate();
  EXPECT_TRUE(screen.FullRedraw);
  EXPECT_TRUE(screen.HasDirty());
  EXPECT_TRUE(screen.GetDirtyRects().empty());
}

// The name becomes part of the generated test name, so it must be unique and is kept to letters
// and digits.
struct FlushCase {
  std::string name;
  std::vector<TRect> dirty;
  std::vector<TRect> redrawn;
};

// Gives a row of 2 x 2 squares starting at x = 0. With 16 of them 40 apart the last spans 600 to
// 602, which is the right edge of the union expected below.
std::vector<TRect> Strip(int count, int32_t spacing) {
  std::vector<TRect> rects;
  for (int i = 0; i < count; ++i) rects.push_back(TRect{i * spacing, 0, i * spacing + 2, 2});
  return rects;
}

class FlushRuleTest : public ::testing::TestWithParam<FlushCase> {};

// The listed areas are summed and compared with the area of their union: from half upwards the
// union is repainted, below half each rectangle by itself. Two of 10 x 10 make 200, which is
// exactly half of a 40 x 10 union but less than half of 41 x 10 = 410.
TEST_P(FlushRuleTest, ChoosesSeparateRectanglesOrTheirUnion) {
  const FlushCase& c = GetParam();
  RecordingScreen screen;
  ASSERT_TRUE(screen.SetSizeAndLayers(800, 600, 256));
  for (const TRect& r : c.dirty) screen.InvalidateRect(r);
  screen.Flush();
  EXPECT_EQ(screen.Redrawn, c.redrawn);
  EXPECT_FALSE(screen.HasDirty());
  EXPECT_TRUE(screen.GetDirtyRects().empty());
}

// Sixteen rectangles go as one union although 64 pixels of 1204 are far below half; fifteen are
// still drawn one by one. Areas are plain sums, so the same 10 x 10 square listed twice counts 200
// against a union of 100. An empty rectangle is left out of the union, or {5, 5, 5, 50} would have
// pulled its bottom down to 50. An expected {{}} means one redraw with an empty rectangle, {}
// means no redraw.
INSTANTIATE_TEST_SUITE_P(
    Screen, FlushRuleTest,
    ::testing::Values(
        FlushCase{"TwoDistantSmallOnesSeparately",
                  {{0, 0, 10, 10}, {700, 500, 710, 510}},
                  {{0, 0, 10, 10}, {700, 500, 710, 510}}},
        FlushCase{"TwoCoveringMostOfTheirUnionAsTheUnion",
                  {{0, 0, 100, 100}, {50, 0, 150, 100}},
                  {{0, 0, 150, 100}}},
        FlushCase{"ExactlyHalfOfTheUnionAsTheUnion",
                  {{0, 0, 10, 10}, {30, 0, 40, 10}},
                  {{0, 0, 40, 10}}},
        FlushCase{"JustBelowHalfSeparately",
                  {{0, 0, 10, 10}, {31, 0, 41, 10}},
                  {{0, 0, 10, 10}, {31, 0, 41, 10}}},
        FlushCase{"SixteenTinyOnesAsTheUnion", Strip(16, 40), {{0, 0, 602, 2}}},
        FlushCase{"FifteenTinyOnesSeparatelyInListOrder", Strip(15, 40), Strip(15, 40)},
        FlushCase{"OverlapsCountTwice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        FlushCase{"OnePartlyOutsideIsCutToTheScreen", {{-50, -50, 50, 50}}, {{0, 0, 50, 50}}},
        // The union is cut to the screen, but a separately drawn rectangle goes as listed.
        FlushCase{"SeparateOnesAreRedrawnAsListed",
                  {{-50, -50, 10, 10}, {700, 500, 710, 510}},
                  {{-50, -50, 10, 10}, {700, 500, 710, 510}}},
        FlushCase{"EmptyOnesAddNothingToTheUnion",
                  {{5, 5, 5, 50}, {0, 0, 20, 20}},
                  {{0, 0, 20, 20}}},
        FlushCase{"OneEntirelyOutsideLeavesAnEmptyUnion", {{900, 700, 950, 750}}, {{}}},
        FlushCase{"NothingPendingRedrawsNothing", {}, {}}),
    [](const ::testing::TestParamInfo<FlushCase>& p) { return p.param.name; });

TEST(ScreenFlushTest, FullRedrawWinsOverTheList) {
  RecordingScreen screen;
  screen.SetSizeAndLayers(800, 600, 256);
  screen.Invalidate();
  screen.InvalidateRect(TRect{0, 0, 10, 10});
  screen.InvalidateRect(TRect{700, 500, 710, 510});
  screen.Flush();
  EXPECT_EQ(screen.Redrawn, (std::vector<TRect>{{0, 0, 800, 600}}));
  EXPECT_FALSE(screen.HasDirty());
  EXPECT_FALSE(screen.FullRedraw);
  // The first call used up both the flag and the list, so this one must not add a redraw.
  screen.Flush();
  EXPECT_EQ(screen.Redrawn.size(), 1u);
}

// While the screen is hidden, Flush neither draws nor clears, so the list and the flag both
// survive until it is shown.
TEST(ScreenFlushTest, AnInvisibleScreenKeepsWhatIsPending) {
  RecordingScreen screen;
  screen.SetSizeAndLayers(800, 600, 256);
  screen.SetVisible(false);
  screen.InvalidateRect(TRect{0, 0, 10, 10});
  screen.InvalidateRect(TRect{700, 500, 710, 510});
  screen.Flush();
  EXPECT_TRUE(screen.Redrawn.empty());
  EXPECT_EQ(screen.GetDirtyRects().size(), 2u);
  screen.Invalidate();
  screen.Flush();
  EXPECT_TRUE(screen.Redrawn.empty());
  EXPECT_TRUE(screen.FullRedraw);

  screen.SetVisible(true);
  // The kept flag outranks the two kept rectangles, and a single full redraw settles all of it.
  screen.Flush();
  EXPECT_EQ(screen.Redrawn, (std::vector<TRect>{{0, 0, 800, 600}}));
  EXPECT_FALSE(screen.HasDirty());
}

// A 40 x 30 screen with a red background at depth 0, and green and blue boxes at depth 5 of
// which blue is put in front of the list (so drawn first, under green), and a white one at depth
// 200 added before all others.
class ScreenSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.SetSizeAndLayers(40, 30, 256));
    white.SetDepth(200);
    green.SetPos(10, 10);
    green.SetDepth(5);
    blue.SetPos(15, 15);
    blue.SetDepth(5);
    screen.AddChild(&white);
    screen.AddChild(&background);
    screen.AddChild(&green);
    screen.AddChildFront(&blue);
  }

  // The boxes take the address of the log, so it is declared before them. Members are destroyed in
  // reverse order, so the boxes go before the screen that lists them.
  std::vector<DrawRecord> log;
  RecordingScreen screen;
  TestBox background{1, 40, 30, &log, Red};
  TestBox green{2, 10, 10, &log, Green};
  TestBox blue{3, 10, 10, &log, Blue};
  TestBox white{4, 5, 5, &log, White};
};

// Green covers 10 to 20 and blue 15 to 25 on both axes, so (17, 17) lies in both and shows which
// came last, while (22, 22) lies in blue but not in green.
TEST_F(ScreenSceneTest, LayersAreDrawnBottomUpAndListsInOrder) {
  screen.Invalidate();
  screen.Flush();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].id, 1);
  EXPECT_EQ(log[1].id, 3);
  EXPECT_EQ(log[2].id, 2);
  EXPECT_EQ(log[3].id, 4);
  EXPECT_EQ(screen.GetPixel(2, 2), White);
  EXPECT_EQ(screen.GetPixel(30, 5), Red);
  EXPECT_EQ(screen.GetPixel(12, 12), Green);
  EXPECT_EQ(screen.GetPixel(17, 17), Green);  // green over blue
  EXPECT_EQ(screen.GetPixel(22, 22), Blue);
  EXPECT_EQ(screen.Clip, (TRect{0, 0, 40, 30}));
}

TEST_F(ScreenSceneTest, OnlyTheDirtyAreasAreRedrawn) {
  screen.Invalidate();
  screen.Flush();
  // The colour changes without any invalidation, so grey may appear just where the two rectangles
  // below are repainted. They cover 9 + 4 = 13 pixels of a 33 x 7 union, far below half, and so
  // stay separate.
  background.Colour = Grey;
  screen.InvalidateRect(TRect{30, 20, 33, 23});
  screen.InvalidateRect(TRect{0, 25, 2, 27});
  screen.Flush();
  ASSERT_EQ(screen.Redrawn.size(), 3u);  // the full redraw, then the two separately
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      // Clean pixels are checked from x = 30 or y = 25 on, where no other box covers the
      // background.
      bool dirty = (x >= 30 && x < 33 && y >= 20 && y < 23) || (x < 2 && y >= 25 && y < 27);
      if (dirty) {
        EXPECT_EQ(screen.GetPixel(x, y), Grey) << x << "," << y;
      } else if (x >= 30 || y >= 25) {
        EXPECT_EQ(screen.GetPixel(x, y), Red) << x << "," << y;
      }
    }
  }
  // The clip of the last redrawn rectangle stays set.
  EXPECT_EQ(screen.Clip, (TRect{0, 25, 2, 27}));
}

TEST_F(ScreenSceneTest, RedrawRectCutsTheClipToTheScreen) {
  screen.RedrawRect(screen, TRect{-5, 20, 10, 40});
  // All four children are called although the white box ends at y = 5 and the clip starts at 20:
  // the clip limits the pixels, not the calls.
  ASSERT_EQ(log.size(), 4u);
  for (const DrawRecord& r : log) EXPECT_EQ(r.clip, (TRect{0, 20, 10, 30}));
  EXPECT_EQ(screen.GetPixel(0, 29), Red);
  EXPECT_EQ(screen.GetPixel(10, 29), Black);

  log.clear();
  screen.RedrawRect(screen, TRect{50, 0, 60, 10});  // entirely outside: an empty clip
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].clip, (TRect{}));
  EXPECT_EQ(screen.GetPixel(39, 0), Black);

  log.clear();
  screen.RedrawRect(screen, TRect{10, 10, 10, 20});  // empty: nothing at all
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(screen.Clip, (TRect{}));
}

TEST_F(ScreenSceneTest, TheGroupPositionShiftsThePicture) {
  screen.SetPos(10, 5);
  screen.Invalidate();
  screen.Flush();
  ASSERT_EQ(log.size(), 4u);
  // The group's position is added while drawing: 15 + 10 = 25 and 15 + 5 = 20. The box's own
  // position stays as it was.
  EXPECT_EQ(log[1].x, 25);  // blue
  EXPECT_EQ(log[1].y, 20);
  EXPECT_EQ(blue.GetPos(), (TPoint{15, 15}));
  EXPECT_EQ(screen.GetPixel(5, 2), Black);  // left uncovered: the area is not cleared first
  EXPECT_EQ(screen.GetPixel(12, 7), White);
  EXPECT_EQ(screen.GetPixel(22, 17), Green);
}

TEST_F(ScreenSceneTest, RedrawAllResetsTheClipAndIgnoresThePosition) {
  screen.SetClip(TRect{0, 0, 1, 1});
  screen.SetPos(10, 5);
  TArgbImage other;
  ASSERT_TRUE(other.CreateFilled(40, 30, Black));
  // With the target narrowed to one pixel, blue at (22, 22) can come out only if RedrawAll drops
  // this clip first.
  other.SetClip(TRect{0, 0, 1, 1});
  screen.RedrawAll(other);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].x, 15);
  EXPECT_EQ(other.GetPixel(22, 22), Blue);
  EXPECT_EQ(other.Flags & ArgbClipSet, 0u);
  EXPECT_EQ(screen.GetPixel(22, 22), Black);  // the target, not the screen, was drawn
}

TEST_F(ScreenSceneTest, ClearingTheLayersEachFrameKeepsThem) {
  // Clearing takes the children out but keeps the number of layers, so each frame has to add its
  // objects again before it flushes.
  screen.ClearLayers();
  EXPECT_EQ(screen.GetLayerCount(), 256);
  screen.Invalidate();
  screen.Flush();
  EXPECT_TRUE(log.empty());
}

}  // namespace
