/*
 * Checks how a bitmap font cuts an image into a grid of glyph cells, and that a missing image or a
 * grid without cells is refused and leaves the font without an image.
 */
#include "graphics/bitmap_font.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graphics/argb_image.h"

namespace {

TEST(BitmapFont, CellsFollowTheCodesAndEmptyGridsAreRefused) {
  TArgbImage image;
  ASSERT_TRUE(image.Create(160, 96));
  TBitmapFont font;
  // 160 / 16 columns and 96 / 6 rows give cells of 10 x 16.
  ASSERT_TRUE(font.Create(&image, 16, 6, 32, 127));
  EXPECT_EQ(font.GetGlyphSize(), (TSize{10, 16}));
  EXPECT_EQ(font.GetAdvance(), (TSize{10, 0}));
  // Glyph 33 is column 1 of row 2.
  EXPECT_EQ(font.GetGlyph('A' - 32)->GetSrcRect(), (TRect{10, 32, 20, 48}));
  EXPECT_EQ(font.GetGlyph(96), nullptr);

  // Codes outside 32..127 have no glyph; a range starting below 32 still counts its cells.
  TBitmapFont shifted;
  ASSERT_TRUE(shifted.Create(&image, 16, 6, 30, 1000));
  // Code 32 is the third cell here, so x is 20.
  EXPECT_EQ(shifted.GetGlyph(0)->GetSrcRect(), (TRect{20, 0, 30, 16}));

  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{0, 6}, {16, 0}, {-1, 2}}) {
    TBitmapFont bad;
    EXPECT_FALSE(bad.Create(&image, columns, rows, 32, 127)) << columns << "x" << rows;
    EXPECT_EQ(bad.GetImage(), nullptr);
  }
  EXPECT_FALSE(font.Create(nullptr, 16, 6, 32, 127));
}

}  // namespace
