// The converters into every surface layout, checked against bytes written out by hand, on the
// plain and the SIMD path, for row widths that leave tails, with padded surface rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/kernels.h"
#include "graphics/pixel_convert.h"
#include "graphics/surface_image.h"
#include "platform/headless/display_headless.h"

namespace {

// Tests the way from 32-bit pixels to the bytes of a display surface. A table of hand-written
// bytes checks the row converters on the plain and SIMD paths, and random rows then compare the
// two paths with each other. Another test checks how depth and channel masks lead to a format
// code, and which codes have no converter. The surface tests join these steps: attaching an image
// to a headless display sets its format code, and Upload then locks the surface and writes the
// converted rows.
struct ConvertCase {
  int32_t code;
  int32_t bytes;
  std::vector<uint8_t> expected;  // the surface bytes of the pixel 0x80FF8040
};

// The sample's red FF, green 80 and blue 40 all differ, so swapped channels show up in the bytes.
// Its alpha 80 must not reach the surface, which is why the 32-bit layouts expect 0 in the last
// byte.
const ConvertCase kCases[] = {
    // 5-6-5 fields (31, 32, 8): 11111 100000 01000 = 0xFC08, little-endian.
    {PixFmtRgb565, 2, {0x08, 0xFC}},
    // 5-5-5 fields (31, 16, 8): 0 11111 10000 01000 = 0x7E08.
    {PixFmtRgb555, 2, {0x08, 0x7E}},
    {PixFmtRgb24, 3, {0x40, 0x80, 0xFF}},
    {PixFmtBgr24, 3, {0xFF, 0x80, 0x40}},
    // Alpha byte 0, red in bits 16-23 (code 9) or 0-7 (code 10).
    {PixFmtXrgb32, 4, {0x40, 0x80, 0xFF, 0x00}},
    {PixFmtXbgr32, 4, {0xFF, 0x80, 0x40, 0x00}},
};

TEST(PixelConvertTest, EveryConverterWritesTheLayoutOfItsCodeOnBothPaths) {
  for (const ConvertCase& c : kCases) {
    for (bool simd : {false, true}) {
      // Widths on both sides of 4 and 8 exercise rows shorter than a group of pixels, exact
      // groups, and groups with pixels left over.
      for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9}) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " simd " << simd << " width "
                                          << width);
        // Two rows; the second pixel of each row differs so that lanes cannot be swapped.
        std::vector<uint32_t> src(static_cast<size_t>(width) * 2, 0x80FF8040u);
        for (int32_t row = 0; row < 2; ++row) {
          // A row of width 1 has no second pixel, and writing there would hit the next row or run
          // past the end of the buffer.
          if (width > 1) src[static_cast<size_t>(row) * width + 1] = 0xFF010203u;
        }
        // For example, three 3-byte pixels take 9 bytes and the pitch is 14, so bytes 9 to 13 of
        // each row are padding.
        const int32_t pitch = width * c.bytes + 5;  // padding that must stay untouched
        std::vector<uint8_t> dst(static_cast<size_t>(pitch) * 2, 0xEE);
        RowConverter convert = FindRowConverter(c.code, simd);
        ASSERT_NE(convert, nullptr);
        // Both pitches are in bytes, so the source pitch is width * 4, while the width itself is
        // in pixels.
        convert(dst.data(), pitch, src.data(), width * 4, width, 2);
        for (int32_t row = 0; row < 2; ++row) {
          for (int32_t x = 0; x < width; ++x) {
            const uint8_t* got = dst.data() + row * pitch + x * c.bytes;
            if (x == 1) {
              // 0xFF010203 through the same layout as a second, independent sample.
              std::vector<uint8_t> single(static_cast<size_t>(c.bytes) + 4);
              const uint32_t p = 0xFF010203u;
              // The reference comes from the plain converter on a single pixel, so this checks
              // that the second pixel lands in its place with the same bytes, not that those bytes
              // match a hand-written value.
              FindRowConverter(c.code, false)(single.data(), c.bytes + 4, &p, 4, 1, 1);
              EXPECT_EQ(0, std::memcmp(got, single.data(), static_cast<size_t>(c.bytes)));
              continue;
            }
            EXPECT_EQ(std::vector<uint8_t>(got, got + c.bytes), c.expected) << "x " << x;
          }
          // A converter that stores whole groups past the end of a row would overwrite the 0xEE
          // bytes here.
          for (int32_t pad = width * c.bytes; pad < pitch; ++pad) {
            EXPECT_EQ(dst[static_cast<size_t>(row) * pitch + pad], 0xEE);
          }
        }
      }
    }
  }
}

TEST(PixelConvertTest, SimdTwinsMatchThePlainConvertersOnRandomRows) {
  uint32_t seed = 12345;
  // 37 is one more than a multiple of 4 and five more than a multiple of 8, so pixels are left
  // over for either group size.
  std::vector<uint32_t> src(37 * 3);
  // Each pixel is also the seed of the next. The unsigned arithmetic wraps by definition, so the
  // rows are the same on every run.
  for (uint32_t& p : src) p = seed = seed * 1664525u + 1013904223u;
  for (const ConvertCase& c : kCases) {
    const int32_t pitch = 37 * c.bytes + 3;
    std::vector<uint8_t> plain(static_cast<size_t>(pitch) * 3), simd(plain.size());
    FindRowConverter(c.code, false)(plain.data(), pitch, src.data(), 37 * 4, 37, 3);
    FindRowConverter(c.code, true)(simd.data(), pitch, src.data(), 37 * 4, 37, 3);
    // Both buffers start as zeros and are compared whole, so a stray write into the 3 padding
    // bytes of a row by just one path also fails.
    EXPECT_EQ(plain, simd) << "code " << c.code;
  }
}

TEST(PixelConvertTest, FormatCodesFollowDepthAndExactMasks) {
  struct MaskCase {
    int32_t depth;
    uint32_t r, g, b;
    int32_t code;
  };
  // The masks must match exactly: the 5-5-5 masks give a known code at depth 16 but PixFmtUnknown
  // at depth 15. At 24 and 32 bits, exchanging the red and blue masks selects the other byte
  // order, and other arrangements fall into the codes for other layouts.
  const MaskCase cases[] = {
      {2, 0, 0, 0, PixFmt2Bit},
      {4, 0, 0, 0, PixFmt4Bit},
      {8, 0, 0, 0, PixFmt8Bit},
      {16, 0x7C00, 0x03E0, 0x001F, PixFmtRgb555},
      {16, 0xF800, 0x07E0, 0x001F, PixFmtRgb565},
      {16, 0x0F00, 0x00F0, 0x000F, PixFmtOther16},
      {24, 0xFF0000, 0xFF00, 0xFF, PixFmtRgb24},
      {24, 0xFF, 0xFF00, 0xFF0000, PixFmtBgr24},
      {24, 0xFF00, 0xFF0000, 0xFF, PixFmtOther24},
      {32, 0xFF0000, 0xFF00, 0xFF, PixFmtXrgb32},
      {32, 0xFF, 0xFF00, 0xFF0000, PixFmtXbgr32},
      {32, 0xFF000000, 0xFF0000, 0xFF00, PixFmtOther32},
      {15, 0x7C00, 0x03E0, 0x001F, PixFmtUnknown},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(PixelFormatFromMasks(c.depth, c.r, c.g, c.b), c.code) << "depth " << c.depth;
  }
  // These codes yield a null pointer on both paths, so a caller must test the result before
  // calling it.
  for (int32_t code : {PixFmt2Bit, PixFmt4Bit, PixFmt8Bit, PixFmtOther16, PixFmtOther24,
                       PixFmtOther32, PixFmtUnknown}) {
    EXPECT_EQ(FindRowConverter(code, false), nullptr);
    EXPECT_EQ(FindRowConverter(code, true), nullptr);
  }
}

// Upload into a headless surface of each layout; a layout without converter is left alone.
TEST(SurfaceImageTest, UploadConvertsIntoTheSurfaceLayoutAndSkipsUnknownLayouts) {
  platform::HeadlessDisplay display;
  // The masks are chosen before the display opens, and AttachSurface later derives the image's
  // format code from them.
  display.SetFormat({16, 0xF800, 0x07E0, 0x001F});
  ASSERT_TRUE(display.Open(false, 3, 2, 16, 1).ok());
  TSurfaceImage image;
  ASSERT_TRUE(image.CreateFilled(3, 2, 0x80FF8040u));
  ASSERT_TRUE(image.AttachSurface(&display));
  EXPECT_EQ(image.PixelFormatCode, PixFmtRgb565);
  // The green mask 0x07E0 starts at bit 5 and is six bits wide. Its largest value is 63, so the
  // scale is 255 / 63 = 4 in whole numbers, and the field is two bits short of eight.
  EXPECT_EQ(image.GreenShift, 5);
  EXPECT_EQ(image.GreenScale, 255 / 63);
  EXPECT_EQ(image.GreenDeficit, 2);
  image.Upload(&display);
  EXPECT_EQ(display.BackBuffer()[0], 0x08);
  EXPECT_EQ(display.BackBuffer()[1], 0xFC);
  EXPECT_EQ(display.BackBuffer()[display.Pitch() + 4], 0x08);  // row 1, pixel 2

  platform::HeadlessDisplay other;
  other.SetFormat({16, 0x0F00, 0x00F0, 0x000F});
  ASSERT_TRUE(other.Open(false, 3, 2, 16, 1).ok());
  // Attaching the same image again replaces the format code from the first display. It succeeds
  // even though this layout has no converter.
  ASSERT_TRUE(image.AttachSurface(&other));
  EXPECT_EQ(image.PixelFormatCode, PixFmtOther16);
  image.Upload(&other);
  // The image's pixels are not zero, so anything Upload wrote would show in the zeroed buffer.
  EXPECT_EQ(other.BackBuffer(), std::vector<uint8_t>(other.BackBuffer().size(), 0));

  platform::HeadlessDisplay palettised;
  palettised.SetFormat({8, 0, 0, 0});
  ASSERT_TRUE(palettised.Open(false, 3, 2, 8, 1).ok());
  EXPECT_FALSE(image.AttachSurface(&palettised));  // analysed, but not above 8 bits
  // The code is stored even though the attach returned false, so a set code does not prove that an
  // image is attached.
  EXPECT_EQ(image.PixelFormatCode, PixFmt8Bit);
}

TEST(SurfaceImageTest, UploadWritesOnlyWhatTheSurfaceHoldsAndRetriesABusyLock) {
  platform::HeadlessDisplay display;
  ASSERT_TRUE(display.Open(false, 2, 1, 32, 1).ok());
  TSurfaceImage image;
  ASSERT_TRUE(image.CreateFilled(5, 4, 0xFF112233u));  // larger than the surface
  ASSERT_TRUE(image.AttachSurface(&display));
  // Each queued status answers one lock attempt. Two busy answers followed by a successful lock
  // make the three locks counted below.
  display.lockAnswers = {platform::DisplayStatus::StillDrawing,
                         platform::DisplayStatus::StillDrawing};
  image.Upload(&display);
  EXPECT_EQ(display.locks, 3);
  // The 2 by 1 surface holds 8 bytes, so only the first two pixels of the 5 by 4 image fit, stored
  // as blue, green, red and a zero byte.
  const std::vector<uint8_t> row = {0x33, 0x22, 0x11, 0, 0x33, 0x22, 0x11, 0};
  EXPECT_EQ(std::vector<uint8_t>(display.BackBuffer().begin(), display.BackBuffer().begin() + 8),
            row);

  display.lockAnswers = {platform::DisplayStatus::SurfaceLost};
  // Black would turn the first byte from 0x33 to 0, so the old value below proves that the failed
  // lock wrote nothing.
  image.Fill(0xFF000000u);
  image.Upload(&display);  // the lock failed: nothing written
  EXPECT_EQ(display.BackBuffer()[0], 0x33);
}

}  // namespace
