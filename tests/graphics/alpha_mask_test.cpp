/*
 * Checks 8-bit coverage channels from storage through to drawing. A channel is filled by hand, by
 * copying a rectangle or from a bitmap's grey levels or alpha, and a mask turns its bytes into
 * coverage through a 256-entry table before blending a colour into an ARGB image. The table
 * depends on type, step, position and opacity, so the ramp cases come without any drawing. Draw
 * tests share a fixture that points the mask at its channel and switches the global MMX setting
 * off for their duration.
 */
#include "graphics/alpha_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "graphics/kernels.h"

namespace {

TEST(AlphaChannel, CreateCopyFillAndFree) {
  TAlphaChannel channel;
  ASSERT_TRUE(channel.Create(5, 2));
  // Rows are padded to a multiple of four bytes: width 5 gives pitch 8, and two rows make 16
  // bytes.
  EXPECT_EQ(channel.pitch, 8);
  EXPECT_EQ(channel.size, 16);
  EXPECT_FALSE(channel.Create(1, 1));  // pixels exist
  channel.Fill(7);
  TAlphaChannel copy(channel);  // an owning channel copies its pixels
  ASSERT_NE(copy.data, channel.data);
  // Byte 15 is row 1, column 7, beyond the width of 5, so both the fill and the copy include the
  // row padding.
  EXPECT_EQ(copy.data[15], 7);
  channel.Free();
  EXPECT_EQ(channel.data, nullptr);
  EXPECT_TRUE(channel.CreateFilled(3, 3, 9));
  EXPECT_EQ(channel.data[channel.size - 1], 9);
  EXPECT_FALSE(TAlphaChannel().Create(-1, 2));
}

TEST(AlphaChannel, CopyRectTrimsEveryEdge) {
  TAlphaChannel source;
  ASSERT_TRUE(source.Create(4, 4));
  for (int y = 0; y < 4; ++y) {
    // Each pixel holds its own index, y * 4 + x, so an expected value names the source pixel it
    // came from.
    for (int x = 0; x < 4; ++x) source.data[y * source.pitch + x] = static_cast<uint8_t>(y * 4 + x);
  }
  struct Case {
    int32_t x, y;
    TRect rect;
    std::vector<uint8_t> expected;  // the 3 x 3 target, rows of 3
  };
  // In the second case the offset (-1, -2) puts source pixel (1, 2), value 9, at target (0, 0). In
  // the third, source (1, 1), value 5, lands at (2, 1) and the columns to its right are cut off.
  const Case cases[] = {
      {0, 0, {0, 0, 4, 4}, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
      {-1, -2, {0, 0, 4, 4}, {9, 10, 11, 13, 14, 15, 0xEE, 0xEE, 0xEE}},
      {2, 1, {1, 1, 3, 3}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 5, 0xEE, 0xEE, 9}},
      {0, 0, {2, 2, 100, 100}, {10, 11, 0xEE, 14, 15, 0xEE, 0xEE, 0xEE, 0xEE}},
      {5, 5, {0, 0, 4, 4}, std::vector<uint8_t>(9, 0xEE)},
  };
  for (const Case& c : cases) {
    TAlphaChannel target;
    // 0xEE lies outside the source values 0..15 and so marks pixels the copy left alone.
    ASSERT_TRUE(target.CreateFilled(3, 3, 0xEE));
    target.CopyRect(c.x, c.y, source, c.rect);
    std::vector<uint8_t> got;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) got.push_back(target.data[y * target.pitch + x]);
    }
    EXPECT_EQ(got, c.expected) << c.x << "," << c.y;
  }
}

TEST(AlphaChannel, GreyLevelsAndAlphaFromDibs) {
  TDib colour;
  ASSERT_TRUE(colour.Create(2, 1, 24));
  colour.SetPixelRgb(0, 0, 0x0000FF);  // red
  colour.SetPixelRgb(1, 0, 0xFFFFFF);
  TAlphaChannelEx grey;
  ASSERT_TRUE(grey.LoadFromDib(colour, false));
  EXPECT_EQ(grey.data[0], 76);  // (77 * 255) >> 8
  // White stays at 255 only if the three weights add up to 256; a smaller sum would darken it
  // after the shift.
  EXPECT_EQ(grey.data[1], 255);

  TDib indexed;
  ASSERT_TRUE(indexed.Create(3, 1, 2));
  // RGBQUAD stores blue first, so entry 1 is red, 2 white and 3 green. The indices 3, 1, 2 set
  // below therefore give the greys 149, 76, 255.
  const RGBQUAD table[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}, {0, 255, 0, 0}};
  indexed.SetColorTable(0, 4, table);
  indexed.SetPixelIndex(0, 0, 3);
  indexed.SetPixelIndex(1, 0, 1);
  indexed.SetPixelIndex(2, 0, 2);
  TAlphaChannel fromIndexed;
  ASSERT_TRUE(fromIndexed.CreateFromDib(indexed));
  EXPECT_EQ((std::vector<uint8_t>(fromIndexed.data, fromIndexed.data + 3)),
            (std::vector<uint8_t>{149, 76, 255}));

  TDib withAlpha;
  ASSERT_TRUE(withAlpha.Create(2, 2, 32));
  std::memset(withAlpha.Bits, 0, withAlpha.RowBytes());
  // Alpha is the fourth byte of a 32-bit pixel: offset 3 for column 0, offset 7 for column 1.
  withAlpha.RowAddress(0)[3] = 0x10;
  withAlpha.RowAddress(1)[7] = 0x80;
  TAlphaChannelEx alpha;
  ASSERT_TRUE(alpha.LoadFromDib(withAlpha, true));
  EXPECT_EQ(alpha.data[0], 0x10);
  EXPECT_EQ(alpha.data[alpha.pitch + 1], 0x80);
}

TEST(AlphaMask, RampTables) {
  TAlphaMask mask;
  mask.type = 1;
  // A type 1 table falls from the position by the step for each index and stops at 0: 100 - 50 =
  // 50 at index 50.
  mask.BuildTable(100);
  EXPECT_EQ(mask.table[0], 100);
  EXPECT_EQ(mask.table[50], 50);
  EXPECT_EQ(mask.table[100], 0);
  EXPECT_EQ(mask.table[255], 0);
  mask.opacity = 128;
  mask.BuildTable(100);
  // Opacity scales the ramp: 100 * 128 / 255 is 50.
  EXPECT_EQ(mask.table[0], 50);

  TAlphaMask inverted;
  inverted.type = 2;
  inverted.step = 2;
  inverted.BuildTable(300);
  EXPECT_EQ(inverted.table[0], 0);
  // Type 2 is 255 minus the clamped ramp: 300 - 100 * 2 = 100 gives 155, while 300 at index 0
  // clamps to 255 and gives 0.
  EXPECT_EQ(inverted.table[100], 155);

  TAlphaMask identity;
  identity.position = 40;
  // The argument does not replace the stored position, which is why SetType below still builds
  // from 40.
  identity.BuildTable(0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(identity.table[i], i);
  identity.SetType(1);  // rebuilt at the current position
  EXPECT_EQ(identity.table[0], 40);
  identity.SetStep(20);
  EXPECT_EQ(identity.table[1], 20);
  // A value no rebuild would produce, planted to reveal one.
  identity.table[0] = 1;
  identity.SetStep(20);  // unchanged: no rebuild
  EXPECT_EQ(identity.table[0], 1);
}

class MaskDraw : public ::testing::Test {
 protected:
  MaskDraw() {
    EnableMmx(false);
    EXPECT_TRUE(target.Create(4, 4));
    target.Fill(0xFF000000);
    EXPECT_TRUE(channel.CreateFilled(3, 3, 255));
    mask.channel = &channel;
  }
  ~MaskDraw() override { EnableMmx(true); }
  std::vector<uint32_t> Pixels() const {
    return std::vector<uint32_t>(target.Pixels, target.Pixels + 16);
  }
  // The channel is declared before the mask that points to it, so it is destroyed after the mask.
  TArgbImage target;
  TAlphaChannel channel;
  TAlphaMask mask;
};

TEST_F(MaskDraw, DrawsAreClippedToTheTargetAndItsClipRectangle) {
  // Placed so that the channel reaches past every edge of the target, and with a clip rectangle
  // inside it: nothing outside (1, 1)..(3, 3) may change, and nothing is read past the channel.
  target.SetClip(TRect{1, 1, 3, 3});
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-2, -2}, {2, 2}, {0, 0}, {-1, 2}}) {
    target.Fill(0xFF000000);
    mask.Draw(target, x, y, 0xFFFFFFFF, TRect{0, 0, 50, 50}, 255);
    for (int py = 0; py < 4; ++py) {
      for (int px = 0; px < 4; ++px) {
        // A pixel changes where the clip rectangle and the placed 3 x 3 channel overlap; the 50 x
        // 50 source rectangle adds nothing.
        const bool inside = px >= 1 && px < 3 && py >= 1 && py < 3 && px >= x && px < x + 3 &&
                            py >= y && py < y + 3;
        EXPECT_EQ(target.GetPixel(px, py), inside ? 0xFFFFFFFFu : 0xFF000000u)
            << x << "," << y << " at " << px << "," << py;
      }
    }
  }
  target.ResetClip();
  target.Fill(0xFF000000);
  mask.DrawClipped(target, 3, 3, 0xFFFFFFFF, 255);
  EXPECT_EQ(target.GetPixel(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(target.GetPixel(2, 2), 0xFF000000u);
  // Adding the channel's width to this x would overflow 32 bits.
  mask.DrawClipped(target, INT32_MAX - 1, INT32_MIN, 0xFFFFFFFF, 255);  // far away: nothing
  // A rectangle starting left of the channel keeps its placement: channel column 0 at x + 2.
  target.Fill(0xFF000000);
  mask.Draw(target, 0, 0, 0xFFFFFFFF, TRect{-2, 0, 1, 1}, 255);
  EXPECT_EQ(target.GetPixel(1, 0), 0xFF000000u);
  EXPECT_EQ(target.GetPixel(2, 0), 0xFFFFFFFFu);
  mask.Draw(target, 0, 0, 0xFFFFFFFF, TRect{0, 0, 3, 3}, 0);            // level 0: nothing
  EXPECT_EQ(target.GetPixel(0, 0), 0xFF000000u);
}

TEST_F(MaskDraw, LevelsScaleCoverage) {
  channel.data[0] = 200;
  TAlphaChannelEx ex;
  ASSERT_TRUE(ex.CreateCopy(channel));
  ex.DrawColor(target, 0, 0, 0xFFFFFFFF, TRect{0, 0, 1, 1}, 128);
  // Coverage div255(200 * 128) = 100 over black.
  EXPECT_EQ(target.GetPixel(0, 0), PixelOverAlpha(0xFF000000, 0xFFFFFFFF, 100));

  // A ramp mask takes the level as its opacity once and keeps it.
  mask.type = 1;
  mask.position = 255;
  mask.BuildTable(255);
  target.Fill(0xFF000000);
  mask.Draw(target, 0, 0, 0xFFFFFFFF, TRect{0, 0, 1, 1}, 128);
  EXPECT_EQ(mask.opacity, 128);
  EXPECT_EQ(mask.table[0], MulDiv255(255, 128));
  // Channel byte 200 picks table[200], which is 255 - 200 = 55 scaled by the opacity of 128.
  EXPECT_EQ(target.GetPixel(0, 0), PixelOverAlpha(0xFF000000, 0xFFFFFFFF, mask.table[200]));
}

}  // namespace
