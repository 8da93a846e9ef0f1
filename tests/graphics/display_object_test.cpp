/*
 * Checks the positioning arithmetic and the base behaviour of display objects: alignment codes,
 * moves, invalidation, zoom, offset and tiled drawing, and sub-blend levels. Many checks are
 * tables of inputs with the expected numbers written out, run against a TestBox of known size.
 * Tests that align to a real screen size or read dirty rectangles create a FakeScreenLink, which
 * sits in gScreenLink for its lifetime; the drawing tests read positions and clips back from a
 * log.
 */
#include "graphics/display_object.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "display_test_support.h"
#include "graphics/argb_image.h"

namespace {

using display_test::DrawRecord;
using display_test::FakeScreenLink;
using display_test::TestBox;

// Bits 4 to 19 must hold exactly 0x8000. 0x80010 sets bit 4 and fails, while 0x180000 and
// 0xFFF80003 differ from a code just in bits above 19 and pass, so a negative number can be a
// code.
TEST(AlignCodeTest, RecognisesTheCodeRange) {
  struct Case {
    int32_t v;
    bool code;
  };
  const Case cases[] = {
      {0x80000, true},  {0x80004, true},   {0x8000F, true},
      {0x7FFFF, false}, {0x80010, false},  {0, false},
      {123, false},     {-5, false},       {0x180000, true},  // only bits 4-19 are compared
      {static_cast<int32_t>(0xFFF80003u), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAlignCode(c.v), c.code) << std::hex << c.v;
}

// Centre halves the difference once, (800 - 101) / 2 = 349, where halving each part would give
// 350. The quarter codes do divide the parts separately, 800 / 4 - 100 / 2 = 150. A value in the
// code range without a meaning, such as 0x80005, comes back unchanged just like a literal.
TEST(AlignOffsetTest, ResolvesTheFiveCodesAndPassesEverythingElse) {
  struct Case {
    int32_t code, container, size, expected;
  };
  const Case cases[] = {
      {AlignCenter, 800, 101, 349},
      {AlignCenter, 800, 900, -50},   // truncation toward zero
      {AlignCenter, 5, 0, 2},
      {AlignCenter, -5, 0, -2},
      {AlignStart, 800, 100, 0},
      {AlignEnd, 800, 100, 700},
      {AlignEnd, 600, 0, 600},
      {AlignQuarter, 800, 100, 150},
      {AlignQuarter, 10, 3, 1},       // 10 / 4 - 3 / 2 = 2 - 1
      {AlignThreeQuarters, 800, 100, 550},
      {AlignThreeQuarters, 10, 3, 6},  // 30 / 4 - 1 = 7 - 1
      {0x80005, 800, 100, 0x80005},
      {0x80007, 800, 100, 0x80007},
      {0x8000F, 800, 100, 0x8000F},
      {123, 800, 100, 123},
      {-5, 800, 100, -5},
      // Sizes from scripts may be anything: the arithmetic wraps in 32 bits.
      {AlignEnd, INT32_MIN, 1, INT32_MAX},
      {AlignThreeQuarters, 0x40000000, 0, static_cast<int32_t>(0xC0000000u) / 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AlignOffset(c.code, c.container, c.size), c.expected)
        << std::hex << c.code << std::dec << " " << c.container << " " << c.size;
  }
}

// The low nibble places x and the high nibble y. For 0x12, 2 puts the box against the rectangle's
// right edge, 301 - 10 = 291, and 1 takes its top, 50. Nibbles 4, 6 and 8 use the 800 x 600 area
// instead of the rectangle, and one without a meaning, as in 0xF1, gives 0 on its own axis.
TEST(AlignBoxInRectTest, PlacesTheBoxByNibbles) {
  TestBox area(0, 800, 600);
  const TRect r{100, 50, 301, 151};  // 201 x 101
  struct Case {
    int32_t code;
    TPoint expected;
  };
  const int32_t w = 10;
  const int32_t h = 11;
  const Case cases[] = {
      {BoxAlignNone, {0, 0}},
      {0x00, {100 + (201 - 10) / 2, 50 + 101 / 2 - 11 / 2}},  // (195, 95)
      {0x11, {100, 50}},
      {0x12, {301 - 10, 50}},
      {0x21, {100, 151 - 11}},
      {0x44, {(800 - 10) / 2, (600 - 11) / 2}},
      {0x66, {800 - 10, 600 - 11}},
      {0x77, {301, 151}},
      {0x88, {800, 600}},
      {0x33, {0, 0}},
      {0x55, {0, 0}},
      {0x99, {0, 0}},
      {0xF1, {100, 0}},
      {0x1F, {0, 50}},
      {0x100 | 0x12, {301 - 10, 50}},  // bits above 7 are not looked at
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a code which left the point unwritten could not pass for a result of 0.
    TPoint p{-1, -1};
    AlignBoxInRect(area, &p, c.code, w, h, r);
    EXPECT_EQ(p, c.expected) << std::hex << c.code;
  }
}

TEST(AlignBoxInRectTest, CentresTheAxesDifferentlyWithOddSizes) {
  TestBox area(0, 800, 600);
  TPoint p;
  AlignBoxInRect(area, &p, 0x00, 10, 10, TRect{0, 0, 101, 101});
  EXPECT_EQ(p, (TPoint{45, 45}));
  // x halves the difference once, y halves the height and the box separately.
  AlignBoxInRect(area, &p, 0x00, 11, 11, TRect{0, 0, 100, 100});
  EXPECT_EQ(p, (TPoint{44, 45}));
  AlignBoxInRect(area, &p, BoxAlignNone, 11, 11, TRect{500, 500, 600, 600});
  EXPECT_EQ(p, (TPoint{0, 0}));
}

class PositioningTest : public ::testing::Test {
 protected:
  FakeScreenLink screen{TSize{800, 600}};
  TestBox box{1, 100, 50};
};

// Against a point, a code acts as if the container had size 0: the centre gives 400 + (0 - 100) /
// 2 = 350, a quarter 300 + 0 / 4 - 50 / 2 = 275. Inside a rectangle the offset is added to its
// corner, 100 + (200 - 100) / 2 = 150, but a literal such as 10 is taken as the position itself.
TEST_F(PositioningTest, AnchoredInRectAndAligned) {
  box.SetPosAnchored(AlignCenter, AlignEnd, 400, 300);
  EXPECT_EQ(box.GetPos(), (TPoint{350, 250}));
  box.SetPosAnchored(AlignStart, AlignQuarter, 400, 300);
  EXPECT_EQ(box.GetPos(), (TPoint{400, 275}));
  box.SetPosAnchored(7, -8, 400, 300);  // literals are used unchanged
  EXPECT_EQ(box.GetPos(), (TPoint{7, -8}));
  box.SetPosAnchoredPoint(AlignEnd, AlignCenter, TPoint{400, 300});
  EXPECT_EQ(box.GetPos(), (TPoint{300, 275}));

  box.SetPosInRect(AlignCenter, 10, TRect{100, 100, 300, 200});
  EXPECT_EQ(box.GetPos(), (TPoint{150, 10}));
  box.SetPosInRectRef(AlignEnd, AlignEnd, TRect{100, 100, 300, 200});
  EXPECT_EQ(box.GetPos(), (TPoint{200, 150}));

  box.SetPosAligned(AlignCenter, AlignThreeQuarters);
  EXPECT_EQ(box.GetPos(), (TPoint{350, 425}));
  box.SetPosAlignedPoint(TPoint{AlignEnd, 17});
  EXPECT_EQ(box.GetPos(), (TPoint{700, 17}));
  box.SetXAligned(AlignQuarter);
  box.SetYAligned(AlignCenter);
  EXPECT_EQ(box.GetPos(), (TPoint{150, 275}));
  EXPECT_EQ(box.AlignPointForward(AlignEnd, AlignStart), (TPoint{700, 0}));
}

// A code in the first argument is resolved against the screen. A literal is shifted by the anchor
// code's offset of the box within its own size: for a quarter and width 100 that is 100 / 4 - 100
// / 2 = -25, so 40 becomes 15.
TEST_F(PositioningTest, ResolveAgainstScreenOrAnchor) {
  struct Case {
    int32_t a, anchor;
    int32_t x, y;
  };
  const Case cases[] = {
      {AlignCenter, 999, 350, 275},       // a code ignores the anchor
      {AlignEnd, AlignCenter, 700, 550},
      {40, AlignCenter, 40, 40},          // centre, start and end anchors add 0
      {40, AlignStart, 40, 40},
      {40, AlignEnd, 40, 40},
      {40, AlignQuarter, 40 + 25 - 50, 40 + 12 - 25},
      {40, AlignThreeQuarters, 40 + 75 - 50, 40 + 37 - 25},
      {40, 15, 25, 25},                   // two literals: a - anchor
      {40, 0x80009, 40 + 0x80009, 40 + 0x80009},  // unassigned anchor code resolves to itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box.ResolveX(c.a, c.anchor), c.x) << std::hex << c.a << " " << c.anchor;
    EXPECT_EQ(box.ResolveY(c.a, c.anchor), c.y) << std::hex << c.a << " " << c.anchor;
  }
  EXPECT_EQ(box.ResolvePoint(AlignCenter, 40, 0, 15), (TPoint{350, 25}));
  EXPECT_EQ(box.ResolvePointForward(AlignCenter, 40, 0, 15), (TPoint{350, 25}));
}

TEST(PositioningNoScreenTest, AlignsAgainstAZeroScreen) {
  ASSERT_EQ(gScreenLink, nullptr);
  TestBox box(1, 100, 50);
  // Without a link the screen counts as 0 x 0: (0 - 100) / 2 = -50 and 0 - 50 = -50.
  box.SetPosAligned(AlignCenter, AlignEnd);
  EXPECT_EQ(box.GetPos(), (TPoint{-50, -50}));
  box.Invalidate();  // goes nowhere
  box.InvalidateRect(TRect{0, 0, 1, 1});
}

TEST(DisplayObjectTest, DefaultsMovesAndRectangles) {
  TestBox box(1, 30, 40);
  EXPECT_TRUE(box.IsVisible());
  EXPECT_EQ(box.GetDepth(), 0);
  EXPECT_EQ(box.GetPos(), (TPoint{0, 0}));
  EXPECT_EQ(box.GetOrigin(), (TPoint{0, 0}));
  box.SetPos(10, 20);
  box.MoveBy(-3, 4);
  box.MoveByPoint(TPoint{1, 1});
  box.MoveBySize(TSize{2, 2});
  EXPECT_EQ(box.GetX(), 10);
  EXPECT_EQ(box.GetY(), 27);
  EXPECT_EQ(box.GetLocalRect(), (TRect{0, 0, 30, 40}));
  EXPECT_EQ(box.GetBounds(), (TRect{10, 27, 40, 67}));
  box.SetPos(INT32_MAX, 0);
  box.MoveBy(1, 0);  // wraps, no overflow
  EXPECT_EQ(box.GetX(), INT32_MIN);
  box.SetDepth(7);
  box.SetVisible(false);
  EXPECT_EQ(box.GetDepth(), 7);
  EXPECT_FALSE(box.IsVisible());
}

TEST(DisplayObjectTest, InvalidateReportsScreenRectangles) {
  FakeScreenLink screen(TSize{800, 600});
  TestBox box(1, 30, 40);
  box.SetPos(10, 20);
  box.SetVisible(false);  // visibility is not tested
  box.Invalidate();
  box.InvalidateRect(TRect{1, 2, 3, 4});
  ASSERT_EQ(screen.Rects.size(), 2u);
  EXPECT_EQ(screen.Rects[0], (TRect{10, 20, 40, 60}));
  EXPECT_EQ(screen.Rects[1], (TRect{11, 22, 13, 24}));
}

// 0.99 * 50 = 49.5 is cut to 49. A negative factor gives a negative size, values past the 32-bit
// range stop at its ends, and NaN becomes 0.
TEST(DisplayObjectTest, SetZoomTruncatesAndSaturates) {
  struct Case {
    float zx, zy;
    int32_t w, h;
  };
  const Case cases[] = {
      {1.5f, 0.5f, 150, 25},
      {0.333f, 0.99f, 33, 49},
      {-1.0f, 1.0f, -100, 50},
      {1e30f, -1e30f, INT32_MAX, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0,
       INT32_MAX},
  };
  for (const Case& c : cases) {
    TestBox box(1, 100, 50);
    box.SetZoom(c.zx, c.zy);
    EXPECT_EQ(box.GetSize(), (TSize{c.w, c.h})) << c.zx << " " << c.zy;
  }
}

// Size and id are ignored: a and b differ in both and are equal, a and c share both and are not.
// The root also has no copy to offer, so Clone returns null.
TEST(DisplayObjectTest, EqualsComparesKinds) {
  TestBox a(1, 10, 10, nullptr, 0, KindFillRect);
  TestBox b(2, 99, 99, nullptr, 0, KindFillRect);
  TestBox c(1, 10, 10, nullptr, 0, KindAddRect);  // looks alike, other kind
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(c));
  EXPECT_FALSE(c.Equals(a));
  EXPECT_EQ(a.Clone(), nullptr);
}

TEST(DisplayObjectTest, ImageObjectsByKind) {
  EXPECT_FALSE(IsImageObject(nullptr));
  struct Case {
    DisplayKind kind;
    bool image;
  };
  const Case cases[] = {
      {KindImage, true},  {KindAnimScript, true}, {KindText, false},   {KindFillRect, false},
      {KindGroup, false}, {KindSpd, false},       {KindSystem, false}, {KindImageSet, false},
  };
  for (const Case& c : cases) {
    TestBox box(1, 1, 1, nullptr, 0, c.kind);
    // The answer rests on the kind, so true does not promise a view: this box has none even as
    // KindImage.
    EXPECT_EQ(IsImageObject(&box), c.image) << c.kind;
    EXPECT_EQ(box.GetImageView(), nullptr);  // the root has no view
    EXPECT_EQ(box.GetImageViewConst(), nullptr);
  }
}

TEST(DisplayObjectTest, DrawOffsetRestoresThePosition) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  TestBox box(1, 4, 4, &log);
  box.SetPos(5, 6);
  box.DrawOffset(target, 10, 20);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].x, 15);
  EXPECT_EQ(log[0].y, 26);
  EXPECT_EQ(box.GetPos(), (TPoint{5, 6}));

  log.clear();
  box.SetVisible(false);
  box.DrawOffset(target, 10, 20);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(box.GetPos(), (TPoint{5, 6}));
}

// The tiles reach past the area, so a temporary clip cuts them: the area (3, 5)-(13, 15) meets the
// old clip at x 12. The object itself is moved from tile to tile, row by row, and ends at 3 + 2 *
// 4 = 11, 5 + 2 * 4 = 13, not where it began; the target's clip is restored.
TEST(DisplayObjectTest, DrawTiledCoversTheAreaWithinTheClip) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(32, 32, 0xFF000000u));
  target.SetClip(TRect{0, 0, 12, 30});
  TestBox box(1, 4, 4, &log, 0xFFFFFFFFu);
  box.DrawTiled(target, 3, 5, 10, 10);

  ASSERT_EQ(log.size(), 9u);  // (10 + 1) / 4 + 1 = 3 columns and rows
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].x, 3 + static_cast<int32_t>(i % 3) * 4);
    EXPECT_EQ(log[i].y, 5 + static_cast<int32_t>(i / 3) * 4);
    EXPECT_EQ(log[i].clip, (TRect{3, 5, 12, 15}));  // the area cut by the old clip
  }
  EXPECT_EQ(box.GetPos(), (TPoint{11, 13}));  // left at the last tile
  EXPECT_EQ(target.Clip, (TRect{0, 0, 12, 30}));
  EXPECT_NE(target.Flags & ArgbClipSet, 0u);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      bool inside = x >= 3 && x < 12 && y >= 5 && y < 15;
      EXPECT_EQ(target.GetPixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
  }
}

// The clip rectangle spans the whole image even while ArgbClipSet is off, so restoring the
// rectangle alone is not enough; the flag must be off again too.
TEST(DisplayObjectTest, DrawTiledKeepsAnUnsetClipUnset) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(16, 16, 0xFF000000u));
  ASSERT_EQ(target.Flags & ArgbClipSet, 0u);
  TestBox box(1, 4, 4, &log);
  box.DrawTiled(target, 0, 0, 3, 3);
  EXPECT_EQ(log.size(), 4u);  // (3 + 1) / 4 + 1 = 2 columns and rows
  EXPECT_EQ(target.Clip, (TRect{0, 0, 16, 16}));
  EXPECT_EQ(target.Flags & ArgbClipSet, 0u);
}

TEST(DisplayObjectTest, DrawTiledWithAnEmptyObjectDrawsNothing) {
  std::vector<DrawRecord> log;
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(16, 16, 0xFF000000u));
  // The tile count divides by the size, so zero must be caught first; a negative width is treated
  // the same way.
  for (TSize size : {TSize{0, 4}, TSize{4, 0}, TSize{-4, 4}}) {
    TestBox box(1, size.cx, size.cy, &log);
    box.DrawTiled(target, 0, 0, 10, 10);
  }
  EXPECT_TRUE(log.empty());
}

// Fills in the abstract members with fixed answers and leaves the sub-blend and mask methods
// alone, so the test reaches the base class versions.
class BlendBox : public TSubBlendObject {
 public:
  TSize GetSize() const override { return TSize{1, 1}; }
  void SetSize(int32_t, int32_t) override {}
  void Draw(TArgbImage&) override {}
  DisplayKind GetKind() const override { return KindImage; }
  int32_t GetBlendCaps() const override { return 7; }
  int32_t GetBlendMode() const override { return 0; }
  int32_t GetBlend() const override { return 255; }
  void SetBlendMode(int32_t) override {}
  void SetBlend(int32_t) override {}
};

// Values outside 0 to 255 stop at the nearer end. The copy must carry the position, depth and
// visibility of the base as well as the level.
TEST(SubBlendObjectTest, LevelsAreClampedAndCopied) {
  BlendBox box;
  EXPECT_EQ(box.GetSubBlend(), 255);
  struct Case {
    int32_t given, stored;
  };
  const Case cases[] = {{128, 128}, {0, 0}, {255, 255}, {-5, 0}, {256, 255},
                        {INT32_MIN, 0}, {INT32_MAX, 255}};
  for (const Case& c : cases) {
    box.SetSubBlend(c.given);
    EXPECT_EQ(box.GetSubBlend(), c.stored) << c.given;
  }
  box.SetSubBlend(77);
  box.SetPos(3, 4);
  box.SetDepth(9);
  box.SetVisible(false);
  box.SetMask(nullptr);  // no effect in the base
  BlendBox copy(box);
  EXPECT_EQ(copy.GetSubBlend(), 77);
  EXPECT_EQ(copy.GetPos(), (TPoint{3, 4}));
  EXPECT_EQ(copy.GetDepth(), 9);
  EXPECT_FALSE(copy.IsVisible());
}

}  // namespace
