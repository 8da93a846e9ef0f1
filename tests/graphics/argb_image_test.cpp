/*
 * Checks the pixel operations of TArgbImage against results worked out separately in plain
 * arithmetic. Many tests fill an image with a pattern that depends on position alone, run one
 * operation, and compare each pixel with a reference formula applied to the recomputed old value,
 * or with the old value where nothing should be drawn. Shapes are compared as text maps of the
 * changed pixels instead. The tests share two globals, the live-image count and the kernel switch,
 * which the fixture holds steady, so a new test belongs on the fixture unless it examines the
 * switch itself.
 */
#include "graphics/argb_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/kernels.h"

namespace {

// Shift 0 is blue, 8 green, 16 red and 24 alpha.
uint32_t Ch(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// "Over" written out with plain integer divisions.
uint32_t RefBlendOver(uint32_t d, uint32_t s) {
  // An opaque destination stays opaque and needs one division by 255; other destinations weight
  // both colours by their coverage. The largest sum is well under 32 bits, so nothing wraps before
  // the division.
  uint32_t da = d >> 24;
  uint32_t sa = s >> 24;
  uint32_t out = 0;
  if (da == 255) {
    out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
      out |= ((Ch(d, sh) * (255 - sa) + Ch(s, sh) * sa) / 255) << sh;
    }
  } else {
    // The destination's weight, scaled by 255. For 0x80FFFFFF onto itself t = 128 * 127 = 16256,
    // and the alpha is (128 * 255 + 16256) / 255 = 191, or 0xBF. The channels come out as 191 too,
    // because the result is not divided by the new alpha.
    uint32_t t = da * (255 - sa);
    out = ((sa * 255 + t) / 255) << 24;
    for (int sh = 0; sh < 24; sh += 8) {
      out |= ((Ch(s, sh) * sa * 255 + Ch(d, sh) * t) / 65025) << sh;
    }
  }
  return out;
}

uint32_t RefBlendPixelOver(uint32_t d, uint32_t s) {
  // Source alpha is tested first, so a clear source keeps even the colour bits of a clear
  // destination: 0x00FFFFFF under 0x00000000 stays 0x00FFFFFF, where RefBlendOver would give 0.
  if ((s >> 24) == 0) return d;
  if ((s >> 24) == 255 || (d >> 24) == 0) return s;
  return RefBlendOver(d, s);
}

// A varied pixel: alpha 0, 255, 0x80 or arbitrary by position, colour bits scrambled.
uint32_t PatternPixel(int x, int y) {
  // Unsigned arithmetic, so the multiplications may wrap. The value depends on nothing but x and
  // y, which lets a test recompute the old pixel after drawing instead of saving it.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  uint32_t alpha = 0;
  // Row 0 repeats clear, opaque, arbitrary, 0x80; row 1 is shifted by two and starts with
  // arbitrary, and row 2 is like row 0. Coordinates must not be negative, since a negative
  // remainder would fall into the default case.
  switch ((x + 2 * y) % 4) {
    case 0: alpha = 0x00; break;
    case 1: alpha = 0xFF; break;
    case 2: alpha = h >> 24; break;
    default: alpha = 0x80; break;
  }
  // Clear pixels keep their scrambled colour bits, so a test also notices when an operation
  // changes a pixel that cannot be seen.
  return (alpha << 24) | (h & 0xFFFFFFu);
}

void FillPattern(TArgbImage& img) {
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) *img.PixelAddress(x, y) = PatternPixel(x, y);
  }
}

std::vector<uint32_t> Snapshot(const TArgbImage& img) {
  std::vector<uint32_t> out;
  // Row by row from the top, which puts pixel (x, y) at y * Width + x, the index ChangedMap relies
  // on.
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) out.push_back(img.GetPixel(x, y));
  }
  return out;
}

// Marks the pixels that differ from `before` with 'X', one string per row.
std::vector<std::string> ChangedMap(const TArgbImage& img, const std::vector<uint32_t>& before) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.Height; ++y) {
    std::string row;
    for (int x = 0; x < img.Width; ++x) {
      // The image must still have the size it had when the snapshot was taken. A pixel overwritten
      // with its old value shows as '.', which is why the shape tests draw white on black.
      row += img.GetPixel(x, y) != before[static_cast<size_t>(y * img.Width + x)] ? 'X' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

std::string RectText(const TRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Runs every test on the plain kernels, whose arithmetic is the exact one; the image held here
// keeps the live-image count above 0 so that no image built in a test switches the SIMD path
// back on.
class ArgbImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // keeper_ is a member and therefore already built, so any switching its constructor did has
    // happened by now. The state is read first and then turned off; in the other order TearDown
    // would restore the wrong one.
    saved_ = gUseMmx != 0;
    EnableMmx(false);
  }
  void TearDown() override { EnableMmx(saved_); }

  TArgbImage keeper_;
  bool saved_ = false;
};

// ---------------------------------------------------------------------------------------------
// Over composition

TEST_F(ArgbImageTest, BlendOverKnownValues) {
  struct Case {
    uint32_t dst, src, expected;
  };
  // The fourth row has da = 64 and sa = 192, so t = 64 * 63 = 4032. Alpha is (192 * 255 + 4032) /
  // 255 = 207 (0xCF), red 255 * 4032 / 65025 = 15 (0x0F), and blue keeps the full source weight of
  // 192 (0xC0). Each division drops its remainder.
  const Case cases[] = {
      {0xFF000000u, 0x80FFFFFFu, 0xFF808080u},  // white at 128 over black
      {0xFF123456u, 0x80123456u, 0xFF123456u},  // a colour over itself
      {0x80FFFFFFu, 0x80FFFFFFu, 0xBFBFBFBFu},  // translucent onto translucent: not renormalised
      {0x40FF0000u, 0xC00000FFu, 0xCF0F00C0u},
      {0xFFFFFFFFu, 0x01000000u, 0xFFFEFEFEu},
      {0x00FFFFFFu, 0x00000000u, 0x00000000u},  // no shortcut here: weights 0 give 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendOver(c.dst, c.src), c.expected) << std::hex << c.dst << " " << c.src;
  }
}

TEST_F(ArgbImageTest, BlendOverMatchesTruncatingDivisionForEveryAlphaPair) {
  // Pairs at the ends of the range and next to them or to the middle, where a rounding shortcut is
  // most likely to be off by one. With 65536 alpha pairs this makes 327680 comparisons.
  const uint32_t channelSets[][2] = {{0, 255}, {255, 0}, {255, 255}, {1, 254}, {0x7F, 0x80}};
  for (uint32_t da = 0; da < 256; ++da) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      for (const auto& cs : channelSets) {
        // A value that moves with both alphas, placed in green for the destination and in blue for
        // the source. The channels of one pixel thus mostly differ, and a kernel that swaps them
        // is noticed.
        uint32_t mix = (da * 7 + sa * 13) & 0xFF;
        uint32_t d = da << 24 | cs[0] << 16 | mix << 8 | cs[1];
        uint32_t s = sa << 24 | cs[1] << 16 | cs[0] << 8 | mix;
        // ASSERT stops at the first mismatch; a broken kernel would otherwise print thousands of
        // lines.
        ASSERT_EQ(BlendOver(d, s), RefBlendOver(d, s)) << std::hex << d << " " << s;
      }
    }
  }
}

TEST_F(ArgbImageTest, BlendPixelOverShortcuts) {
  struct Case {
    uint32_t dst, src, expected;
  };
  // In the second row the plain formula would scale the source: with da = 0, blue 0x33 becomes 51
  // * 64 / 255 = 12. The shortcut has to hand the source over unscaled, so the two functions are
  // not interchangeable on clear destinations.
  const Case cases[] = {
      {0x00000000u, 0x80FF0000u, 0x80FF0000u},  // onto transparent: the source as it is
      {0x00ABCDEFu, 0x40112233u, 0x40112233u},
      {0x12345678u, 0x00FFFFFFu, 0x12345678u},  // source alpha 0: destination unchanged
      {0x80FFFFFFu, 0xFF010203u, 0xFF010203u},  // opaque source replaces
      {0xFF000000u, 0x80FFFFFFu, 0xFF808080u},
      {0x80FFFFFFu, 0x80FFFFFFu, 0xBFBFBFBFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendPixelOver(c.dst, c.src), c.expected) << std::hex << c.dst << " " << c.src;
  }
}

// ---------------------------------------------------------------------------------------------
// Creation, sizes and state

TEST_F(ArgbImageTest, CreateSizes) {
  struct Case {
    int32_t w, h;
    bool ok;
    int32_t stride, bytes;
  };
  // The byte size has to fit a signed 32-bit value, so 2^31 is the first size refused. The stride
  // is held to the same limit by itself: 0x20000000 x 0 needs no bytes at all but is still
  // refused.
  const Case cases[] = {
      {0, 0, true, 0, 0},
      {3, 2, true, 12, 24},
      {0, 5, true, 0, 0},
      {5, 0, true, 20, 0},
      {-1, 1, false, 0, 0},
      {1, -1, false, 0, 0},
      {INT32_MIN, INT32_MIN, false, 0, 0},
      {0x20000000, 1, false, 0, 0},       // the stride alone exceeds 32 bits
      {0x20000000, 0, false, 0, 0},
      {16384, 32768, false, 0, 0},        // exactly 2^31 bytes
      {65536, 65536, false, 0, 0},        // 2^34 bytes: would wrap to 0 in 32 bits
      {1, INT32_MAX, false, 0, 0},
      {INT32_MAX, INT32_MAX, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TArgbImage img;
    ASSERT_EQ(img.Create(c.w, c.h), c.ok);
    // A successful Create counts as having pixels even at 0x0, so HasPixels does not say that
    // there is an area to draw on.
    EXPECT_EQ(img.HasPixels(), c.ok);
    // A refused Create leaves the size, the stride and the clip at zero, not at the values asked
    // for.
    EXPECT_EQ(img.Width, c.ok ? c.w : 0);
    EXPECT_EQ(img.Height, c.ok ? c.h : 0);
    EXPECT_EQ(img.Stride, c.stride);
    EXPECT_EQ(img.ByteSize, c.bytes);
    EXPECT_EQ(img.Clip, c.ok ? MakeRect(0, 0, c.w, c.h) : TRect{});
  }
}

TEST_F(ArgbImageTest, CreateRefusesAnImageThatHasPixels) {
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(4, 3, 0xFF102030u));
  // Comparing the address later shows that the refused calls neither freed nor replaced the
  // memory.
  uint32_t* pixels = img.Pixels;
  EXPECT_FALSE(img.Create(8, 8));
  EXPECT_FALSE(img.CreateFilled(8, 8, 0));
  EXPECT_EQ(img.Pixels, pixels);
  EXPECT_EQ(img.Width, 4);
  EXPECT_EQ(img.Height, 3);
  EXPECT_EQ(img.GetPixel(3, 2), 0xFF102030u);

  // Zero size is no exception: this image counts as created and has to be freed before it can get
  // another size.
  TArgbImage empty;
  ASSERT_TRUE(empty.Create(0, 0));
  EXPECT_TRUE(empty.HasPixels());
  EXPECT_FALSE(empty.Create(1, 1));
}

TEST_F(ArgbImageTest, CreateResetsFlagsAndClip) {
  TArgbImage img;
  // Flags and clip given before Create are lost, so callers have to set them afterwards.
  img.SetFlags(0xFFFFFFFFu);
  img.SetClip(MakeRect(1, 1, 2, 2));
  ASSERT_TRUE(img.Create(5, 4));
  EXPECT_EQ(img.Flags, 0u);
  EXPECT_EQ(img.Clip, MakeRect(0, 0, 5, 4));
}

TEST_F(ArgbImageTest, CreateFilledAndForwarders) {
  struct Case {
    std::function<bool(TArgbImage&)> create;
    uint32_t colour;
    bool alphaChannel;
  };
  // The alpha-channel flag follows the fill colour: alpha 0xFF leaves it off, while 0xFE is
  // already enough to turn it on.
  const Case cases[] = {
      {[](TArgbImage& i) { return i.CreateFilled(3, 2, 0xFF112233u); }, 0xFF112233u, false},
      {[](TArgbImage& i) { return i.CreateFilled(3, 2, 0xFE112233u); }, 0xFE112233u, true},
      {[](TArgbImage& i) { return i.CreateFilledAlt(3, 2, 0x00000000u); }, 0x00000000u, true},
  };
  for (const Case& c : cases) {
    TArgbImage img;
    ASSERT_TRUE(c.create(img));
    EXPECT_EQ(img.HasAlphaChannel(), c.alphaChannel);
    for (uint32_t p : Snapshot(img)) EXPECT_EQ(p, c.colour);
  }
  TArgbImage a;
  EXPECT_TRUE(a.CreateSize(2, 7));
  // 2 * 7 pixels of 4 bytes are 56; below, 7 pixels to a row give a stride of 28. The last call
  // shows that the forwarder passes on the refusal as well.
  EXPECT_EQ(a.ByteSize, 56);
  TArgbImage b;
  EXPECT_TRUE(b.CreateSizeAlt(7, 2));
  EXPECT_EQ(b.Stride, 28);
  EXPECT_FALSE(b.CreateSizeAlt(1, 1));
}

TEST_F(ArgbImageTest, LiveImageCount) {
  // The fixture's own image is already counted, so the test compares with the starting value and
  // not with 0.
  int32_t before = gArgbImageCount;
  {
    TArgbImage a;
    auto b = std::make_unique<TArgbImage>();
    EXPECT_EQ(gArgbImageCount, before + 2);
  }
  EXPECT_EQ(gArgbImageCount, before);
}

// The first live image decides the kernel path: the SIMD one wherever the processor has it.
TEST(ArgbImageCountTest, FirstImageSwitchesTheSimdPathOn) {
  // A plain TEST without the fixture, whose image would already be the first. With some other
  // image alive the change from 0 to 1 cannot be observed, so the test is skipped.
  if (gArgbImageCount != 0) GTEST_SKIP() << "another image is alive";
  // The result of EnableMmx(true) serves as the answer to whether the SIMD path can be had here.
  // It is turned off again so that only the constructor below can be what turns it on.
  const bool available = EnableMmx(true);
  EnableMmx(false);
  {
    TArgbImage first;
    EXPECT_EQ(gUseMmx != 0, available);
    // Turned off by hand, so that a second image switching it back on would show.
    EnableMmx(false);
    TArgbImage second;  // not the first: leaves the choice alone
    EXPECT_EQ(gUseMmx, 0);
  }
  EXPECT_EQ(gArgbImageCount, 0);
  EnableMmx(true);
}

TEST_F(ArgbImageTest, FlagWordAndClip) {
  TArgbImage img;
  // The two named flags lie outside this value: switching them on and off again has to give back
  // exactly 0x12345.
  img.SetFlags(0x12345u);
  EXPECT_EQ(img.Flags, 0x12345u);
  img.SetColorKeyed(true);
  EXPECT_EQ(img.Flags, 0x12345u | ArgbColorKeyed);
  img.SetAlphaChannel(true);
  img.SetColorKeyed(false);
  EXPECT_EQ(img.Flags, 0x12345u | ArgbAlphaChannel);
  img.SetAlphaChannel(false);
  EXPECT_EQ(img.Flags, 0x12345u);
  img.SetTag(-7);
  EXPECT_EQ(img.Tag, -7);

  ASSERT_TRUE(img.Create(6, 4));
  img.SetClip(MakeRect(-3, 2, 40, 3));  // taken as given
  EXPECT_EQ(img.Clip, MakeRect(-3, 2, 40, 3));
  EXPECT_EQ(img.Flags & ArgbClipSet, ArgbClipSet);
  img.ResetClip();
  EXPECT_EQ(img.Clip, MakeRect(0, 0, 6, 4));
  EXPECT_EQ(img.Flags & ArgbClipSet, 0u);

  // Without pixels the clip rectangle is left as it is.
  img.SetClip(MakeRect(1, 1, 3, 3));
  img.FreePixels();
  // ArgbClipSet is cleared here all the same, so the old rectangle stays behind with the flag off.
  img.ResetClip();
  EXPECT_EQ(img.Clip, MakeRect(1, 1, 3, 3));
  EXPECT_EQ(img.Flags & ArgbClipSet, 0u);
}

TEST_F(ArgbImageTest, FreePixelsKeepsSizeAndAllowsCreate) {
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(5, 5, 0x80FFFFFFu));
  img.FreePixels();
  EXPECT_FALSE(img.HasPixels());
  // Size and flags outlive the memory, so a non-zero Width is no proof that there are pixels to
  // touch; HasPixels has to be asked.
  EXPECT_EQ(img.Width, 5);
  EXPECT_EQ(img.Height, 5);
  EXPECT_TRUE(img.HasAlphaChannel());
  ASSERT_TRUE(img.Create(2, 3));
  EXPECT_EQ(img.Width, 2);
  EXPECT_EQ(img.ByteSize, 24);
}

// Every operation on an image without pixels (never created, or freed with its size kept) draws
// nothing and reads 0.
TEST_F(ArgbImageTest, OperationsWithoutPixelsDoNothing) {
  TArgbImage source;
  ASSERT_TRUE(source.CreateFilled(4, 4, 0xFFFFFFFFu));
  for (bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "freed" : "never created");
    TArgbImage img;
    // The freed image still reports 6x6, so the coordinates below pass a mere bounds check, and
    // the operations have to look at the pixels themselves.
    if (freed) {
      ASSERT_TRUE(img.Create(6, 6));
      img.FreePixels();
    }
    const uint32_t c = 0x80FF0000u;
    img.Fill(c);
    img.FillRect(MakeRect(0, 0, 3, 3), c);
    img.Blend(c);
    img.AddRect(MakeRect(0, 0, 3, 3), c);
    img.AddRectAlt(MakeRect(0, 0, 3, 3), c);
    img.SubtractRect(MakeRect(0, 0, 3, 3), c);
    img.Tone(c);
    img.DrawHLine(0, 5, 1, c);
    img.DrawVLine(1, 0, 5, c);
    img.FrameRect(0, 0, 5, 5, c);
    img.DrawCircle(2, 2, 2, c);
    img.FillTriangle(0, 0, 5, 0, 0, 5, c);
    img.BlendPixel(1, 1, c);
    img.Copy(0, 0, source);
    // Both directions matter: an image without pixels must not be written, and as a source it must
    // leave the destination white, which the loop at the end confirms.
    source.Copy(0, 0, img);
    EXPECT_EQ(img.GetPixel(1, 1), 0u);
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
  }
  for (uint32_t p : Snapshot(source)) EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST_F(ArgbImageTest, PixelAccessOutsideTheImage) {
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(3, 2, 0xFF000000u));
  img.SetClip(MakeRect(0, 0, 1, 1));
  // Columns 3 and 0xFFFFFFFF-like negatives aside, (3, 0) and (0, 2) are the first positions past
  // the right and bottom edges, so a check with <= in place of < would be caught.
  const std::pair<int32_t, int32_t> outside[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2},
                                                  {INT32_MIN, INT32_MAX}};
  for (auto [x, y] : outside) {
    EXPECT_EQ(img.GetPixel(x, y), 0u);
    img.BlendPixel(x, y, 0xFFFFFFFFu);
  }
  for (uint32_t p : Snapshot(img)) EXPECT_EQ(p, 0xFF000000u);
  // The clip rectangle is not consulted.
  img.BlendPixel(2, 1, 0x80FFFFFFu);
  EXPECT_EQ(img.GetPixel(2, 1), 0xFF808080u);
  // Given a position inside the image, since the caller answers for the range here.
  img.BlendPixelUnchecked(0, 1, 0xFF0000FFu);
  EXPECT_EQ(img.GetPixel(0, 1), 0xFF0000FFu);
}

// ---------------------------------------------------------------------------------------------
// Rectangle operations: clipping and per-pixel results

uint32_t ScaleChannel(uint32_t c, uint32_t a) { return a == 255 ? c : c * a / 255; }

// Saturating add or subtract of the colour's RGB scaled by its alpha; pixels of alpha 0 and
// colours of alpha 0 change nothing.
uint32_t RefAddOrSubtract(uint32_t d, uint32_t c, bool add) {
  if ((c >> 24) == 0 || (d >> 24) == 0) return d;
  // The alpha comes from the destination and is not added to or subtracted from.
  uint32_t out = d & 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t s = ScaleChannel(Ch(c, sh), c >> 24);
    // With c = 0x80FF8001 red scales to 128, so an old red of 200 becomes min(255, 328) = 255 when
    // adding and 72 when subtracting. The comparison comes before the subtraction because the
    // unsigned difference would wrap below 0.
    uint32_t v = add ? std::min(255u, Ch(d, sh) + s) : (Ch(d, sh) > s ? Ch(d, sh) - s : 0);
    out |= v << sh;
  }
  return out;
}
uint32_t RefAdd(uint32_t d, uint32_t c) { return RefAddOrSubtract(d, c, true); }
uint32_t RefSubtract(uint32_t d, uint32_t c) { return RefAddOrSubtract(d, c, false); }

TEST_F(ArgbImageTest, RectangleOperationsClipAndComputePerPixel) {
  struct Op {
    const char* name;
    std::function<void(TArgbImage&, const TRect&, uint32_t)> apply;
    std::function<uint32_t(uint32_t d, uint32_t c)> expected;
  };
  // Each entry pairs a call with the value one covered pixel should get, so a new operation needs
  // one row here and is then run through all areas and colours.
  const Op ops[] = {
      {"FillRect", [](TArgbImage& i, const TRect& r, uint32_t c) { i.FillRect(r, c); },
       [](uint32_t, uint32_t c) { return c; }},
      {"BlendRect", [](TArgbImage& i, const TRect& r, uint32_t c) { i.BlendRect(r, c); },
       [](uint32_t d, uint32_t c) {
         if ((c >> 24) == 0) return d;
         if ((c >> 24) == 255 || (d >> 24) == 0) return c;
         return RefBlendOver(d, c);
       }},
      {"AddRect", [](TArgbImage& i, const TRect& r, uint32_t c) { i.AddRect(r, c); },
       RefAdd},
      {"AddRectAlt", [](TArgbImage& i, const TRect& r, uint32_t c) { i.AddRectAlt(r, c); },
       RefAdd},
      {"SubtractRect", [](TArgbImage& i, const TRect& r, uint32_t c) { i.SubtractRect(r, c); },
       RefSubtract},
      {"ToneRect", [](TArgbImage& i, const TRect& r, uint32_t c) { i.ToneRect(r, c); },
       [](uint32_t d, uint32_t c) {
         // Grey is weighted 3:4:1 over 8. Multiplying by tint + 1 and shifting by 8 lets a tint of
         // 255 return the grey unchanged and a tint of 0 give 0, without a division.
         uint32_t g = (3 * Ch(d, 16) + 4 * Ch(d, 8) + Ch(d, 0)) >> 3;
         return (d & 0xFF000000u) | ((g * (Ch(c, 16) + 1)) >> 8) << 16 |
                ((g * (Ch(c, 8) + 1)) >> 8) << 8 | ((g * (Ch(c, 0) + 1)) >> 8);
       }},
  };
  // The rectangle passed in, an optional clip, and the half-open area that should change, worked
  // out by hand so that the test does not repeat the clipping code.
  struct Area {
    TRect rect;
    bool setClip;
    TRect clip;
    TRect expected;  // empty: nothing drawn
  };
  const TRect none{};
  // The extreme values appear twice with opposite results. As the rectangle to draw they cover the
  // whole image, but as a clip they give the width 2^31 - 1 + 2^31, which is -1 in signed 32 bits,
  // and nothing is drawn.
  const Area areas[] = {
      {MakeRect(1, 1, 4, 3), false, {}, MakeRect(1, 1, 4, 3)},
      {MakeRect(-3, -2, 3, 2), false, {}, MakeRect(0, 0, 3, 2)},
      {MakeRect(5, 4, 20, 20), false, {}, MakeRect(5, 4, 8, 6)},
      {MakeRect(8, 0, 10, 6), false, {}, none},   // touches the right edge only
      {MakeRect(-5, 0, 0, 6), false, {}, none},   // touches the left edge only
      {MakeRect(20, 20, 30, 30), false, {}, none},
      {MakeRect(3, 3, 3, 5), false, {}, none},    // no width
      {MakeRect(4, 4, 2, 2), false, {}, none},    // inverted
      {MakeRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), false, {}, MakeRect(0, 0, 8, 6)},
      {MakeRect(0, 0, 8, 6), true, MakeRect(2, 1, 6, 5), MakeRect(2, 1, 6, 5)},
      {MakeRect(0, 0, 2, 6), true, MakeRect(2, 1, 6, 5), none},  // touches the clip's edge
      {MakeRect(5, 4, 7, 6), true, MakeRect(2, 1, 6, 5), MakeRect(5, 4, 6, 5)},
      {MakeRect(0, 0, 8, 6), true, MakeRect(-4, -4, 100, 100), MakeRect(0, 0, 8, 6)},
      {MakeRect(0, 0, 8, 6), true, MakeRect(5, 0, 3, 6), none},  // clip of negative width
      {MakeRect(0, 0, 8, 6), true, MakeRect(0, 0, 0, 0), none},
      {MakeRect(0, 0, 8, 6), true, MakeRect(INT32_MIN, 0, INT32_MAX, 6), none},  // width wraps
  };
  // Colours of four equal bytes (clear, white, grey) take FillRect's byte-fill path.
  const uint32_t colours[] = {0x00FFFFFFu, 0xFF204060u, 0x80FF8001u, 0x01FFFFFFu,
                              0xFEC0C0C0u, 0x00000000u, 0xFFFFFFFFu, 0x80808080u};
  for (const Op& op : ops) {
    for (const Area& area : areas) {
      for (uint32_t colour : colours) {
        SCOPED_TRACE(std::string(op.name) + " " + RectText(area.rect) + " clip " +
                     (area.setClip ? RectText(area.clip) : "none") + " colour " +
                     std::to_string(colour));
        // Built afresh for each of the 768 combinations of 6 operations, 16 areas and 8 colours,
        // so that no result rests on an earlier one.
        TArgbImage img;
        ASSERT_TRUE(img.Create(8, 6));
        FillPattern(img);
        if (area.setClip) img.SetClip(area.clip);
        op.apply(img, area.rect, colour);
        for (int y = 0; y < 6; ++y) {
          for (int x = 0; x < 8; ++x) {
            uint32_t old = PatternPixel(x, y);
            // Right and bottom edges do not belong to the rectangle, and an empty one contains no
            // point, so the areas marked none expect all 48 pixels unchanged.
            bool inside = PtInRect(area.expected, TPoint{x, y});
            ASSERT_EQ(img.GetPixel(x, y), inside ? op.expected(old, colour) : old)
                << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ArgbImageTest, WholeImageForms) {
  TArgbImage a;
  TArgbImage b;
  ASSERT_TRUE(a.Create(5, 3));
  ASSERT_TRUE(b.Create(5, 3));
  FillPattern(a);
  FillPattern(b);
  // Both images get the same clip narrower than the image, because the whole-image forms must
  // respect it just as the rectangle forms do.
  a.SetClip(MakeRect(1, 0, 4, 3));
  b.SetClip(MakeRect(1, 0, 4, 3));
  a.Fill(0xFF00FF00u);
  b.FillRect(MakeRect(0, 0, 5, 3), 0xFF00FF00u);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  // The operations build on each other's results, so the images are compared after each step to
  // show which one parted them.
  a.Blend(0x80102030u);
  b.BlendRect(MakeRect(0, 0, 5, 3), 0x80102030u);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  a.Tone(0xFF8040C0u);
  b.ToneRect(MakeRect(0, 0, 5, 3), 0xFF8040C0u);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  EXPECT_EQ(a.GetPixel(0, 0), PatternPixel(0, 0));  // outside the clip
}

TEST_F(ArgbImageTest, ToneKnownValues) {
  struct Case {
    uint32_t pixel, tint, expected;
  };
  // In the second row the grey 28 meets the tint FF, 80, 00: 28 * 256 >> 8 = 28 (0x1C), 28 * 129
  // >> 8 = 14 (0x0E) and 28 * 1 >> 8 = 0. In the last row red alone gives 3 * 255 >> 3 = 95
  // (0x5F).
  const Case cases[] = {
      {0x7F102030u, 0xFFFFFFFFu, 0x7F1C1C1Cu},  // g = (3*16 + 4*32 + 48) >> 3 = 28
      {0x7F102030u, 0x00FF8000u, 0x7F1C0E00u},  // tint alpha is not used
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // (255 * 256) >> 8 = 255
      {0x00FF0000u, 0xFFFFFFFFu, 0x005F5F5Fu},  // alpha 0 pixels are toned too
  };
  for (const Case& c : cases) {
    TArgbImage img;
    ASSERT_TRUE(img.CreateFilled(2, 2, c.pixel));
    img.Tone(c.tint);
    EXPECT_EQ(img.GetPixel(1, 1), c.expected) << std::hex << c.pixel << " " << c.tint;
  }
}

// ---------------------------------------------------------------------------------------------
// Lines

struct LineCase {
  int32_t a, b, at;      // ends along the line, and its row (horizontal) or column (vertical)
  bool setClip;
  TRect clip;            // in the horizontal orientation; transposed for vertical lines
  int32_t from, to;      // drawn range, from > to: nothing drawn
};

// Both ends are drawn, so 5 to 6 is two pixels, yet a line whose ends coincide draws none. That
// also holds after clipping: 6 to 8 against a right edge of 7 shrinks to 6 to 6 and vanishes. The
// last two rows put clip edges at the integer limits, where stepping back one pixel from INT32_MIN
// would overflow.
const LineCase kLineCases[] = {
    {5, 5, 2, false, {}, 1, 0},     // a single pixel draws nothing
    {5, 6, 2, false, {}, 5, 6},
    {9, 3, 2, false, {}, 3, 9},     // ends in any order
    {-4, 3, 2, false, {}, 0, 3},
    {-4, -1, 2, false, {}, 1, 0},   // both ends left of the image
    {7, 20, 2, false, {}, 7, 9},
    {20, 30, 2, false, {}, 1, 0},
    {INT32_MIN, INT32_MAX, 2, false, {}, 0, 9},
    {3, 6, -1, false, {}, 1, 0},    // row outside the image
    {3, 6, 10, false, {}, 1, 0},
    {3, 6, INT32_MIN, false, {}, 1, 0},
    {0, 9, 2, true, MakeRect(2, 1, 7, 4), 2, 6},
    {0, 1, 2, true, MakeRect(2, 1, 7, 4), 1, 0},    // both ends left of the clip
    {6, 8, 2, true, MakeRect(2, 1, 7, 4), 1, 0},    // clipped down to a single pixel
    {0, 9, 6, true, MakeRect(2, 1, 7, 4), 2, 6},    // the row is not tested against the clip
    {8, 9, 2, true, MakeRect(0, 0, 9, 10), 1, 0},
    {0, 9, 2, true, MakeRect(-5, -5, 50, 50), 0, 9},
    {0, 9, 2, true, MakeRect(INT32_MIN, 0, INT32_MIN, 10), 1, 0},
    {0, 9, 2, true, MakeRect(INT32_MAX, 0, INT32_MAX, 10), 1, 0},
};

TEST_F(ArgbImageTest, LinesClipAndBlend) {
  const uint32_t colours[] = {0x00FFFFFFu, 0xFF102030u, 0x80FF00FFu};
  for (bool vertical : {false, true}) {
    for (const LineCase& c : kLineCases) {
      for (uint32_t colour : colours) {
        SCOPED_TRACE((vertical ? std::string("V ") : std::string("H ")) + std::to_string(c.a) +
                     " " + std::to_string(c.b) + " at " + std::to_string(c.at) + " clip " +
                     (c.setClip ? RectText(c.clip) : "none") + " colour " +
                     std::to_string(colour));
        TArgbImage img;
        ASSERT_TRUE(img.Create(10, 10));
        FillPattern(img);
        if (c.setClip) {
          // Swapping x and y turns the clip (2,1,7,4) into (1,2,4,7), so the same from and to
          // values hold along the column.
          img.SetClip(vertical ? MakeRect(c.clip.top, c.clip.left, c.clip.bottom, c.clip.right)
                               : c.clip);
        }
        if (vertical) {
          img.DrawVLine(c.at, c.a, c.b, colour);
        } else {
          img.DrawHLine(c.a, c.b, c.at, colour);
        }
        for (int y = 0; y < 10; ++y) {
          for (int x = 0; x < 10; ++x) {
            int along = vertical ? y : x;
            int across = vertical ? x : y;
            uint32_t old = PatternPixel(x, y);
            // A range of 1 to 0 matches no position, which is how the table says that nothing is
            // drawn.
            bool drawn = across == c.at && along >= c.from && along <= c.to;
            ASSERT_EQ(img.GetPixel(x, y), drawn ? RefBlendPixelOver(old, colour) : old)
                << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ArgbImageTest, FrameRectEdgesAndCorners) {
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(12, 12, 0xFF000000u));
  auto before = Snapshot(img);
  // Unlike in a TRect, right and bottom are themselves drawn: 0 to 9 gives a frame ten pixels
  // wide.
  img.FrameRect(0, 0, 9, 9, 0xFFFFFFFFu);
  const std::vector<std::string> ring = {
      "XXXXXXXXXX..", "X........X..", "X........X..", "X........X..",
      "X........X..", "X........X..", "X........X..", "X........X..",
      "X........X..", "XXXXXXXXXX..", "............", "............",
  };
  EXPECT_EQ(ChangedMap(img, before), ring);

  // A translucent colour is applied twice at the four corners.
  TArgbImage t;
  ASSERT_TRUE(t.CreateFilled(6, 6, 0xFF000000u));
  // The corners belong to a horizontal and a vertical line alike. Over black the first pass gives
  // 128 and the second (128 * 127 + 255 * 128) / 255 = 191.
  t.FrameRect(1, 1, 4, 4, 0x80FFFFFFu);
  uint32_t once = RefBlendOver(0xFF000000u, 0x80FFFFFFu);
  uint32_t twice = RefBlendOver(once, 0x80FFFFFFu);
  EXPECT_EQ(t.GetPixel(1, 1), twice);
  EXPECT_EQ(t.GetPixel(4, 4), twice);
  EXPECT_EQ(t.GetPixel(2, 1), once);
  EXPECT_EQ(t.GetPixel(4, 3), once);
  EXPECT_EQ(t.GetPixel(2, 2), 0xFF000000u);
}

TEST_F(ArgbImageTest, FrameRectPartlyOutside) {
  struct Case {
    int32_t l, t, r, b;
    std::vector<std::string> expected;
  };
  // In the first case the left and top edges lie outside, leaving column 3 and row 2. The third
  // frame runs one pixel outside the 6x5 image on all four sides, so an edge moved inwards to fit
  // would show.
  const Case cases[] = {
      {-5, -5, 3, 2, {"...X..", "...X..", "XXXX..", "......", "......"}},
      {2, 1, 20, 20, {"......", "..XXXX", "..X...", "..X...", "..X..."}},
      {-1, -1, 6, 5, {"......", "......", "......", "......", "......"}},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
       {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    TArgbImage img;
    ASSERT_TRUE(img.CreateFilled(6, 5, 0xFF000000u));
    auto before = Snapshot(img);
    img.FrameRect(c.l, c.t, c.r, c.b, 0xFFFFFFFFu);
    EXPECT_EQ(ChangedMap(img, before), c.expected)
        << c.l << "," << c.t << "," << c.r << "," << c.b;
  }
}

// ---------------------------------------------------------------------------------------------
// Circle

TEST_F(ArgbImageTest, CircleOutline) {
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(13, 13, 0xFF000000u));
  auto before = Snapshot(img);
  // Radius 5 reaches five pixels to each side of the centre, so the outline spans columns and rows
  // 1 to 11.
  img.DrawCircle(6, 6, 5, 0xFFFFFFFFu);
  const std::vector<std::string> r5 = {
      ".............", "...XXXXXXX...", "..X.......X..", ".X.........X.", ".X.........X.",
      ".X.........X.", ".X.........X.", ".X.........X.", ".X.........X.", ".X.........X.",
      "..X.......X..", "...XXXXXXX...", ".............",
  };
  EXPECT_EQ(ChangedMap(img, before), r5);

  // Centred on the corner: only the part inside the image, no write outside it.
  TArgbImage corner;
  ASSERT_TRUE(corner.CreateFilled(7, 7, 0xFF000000u));
  before = Snapshot(corner);
  // What remains is the lower right quarter of the same outline, moved to the origin.
  corner.DrawCircle(0, 0, 5, 0xFFFFFFFFu);
  const std::vector<std::string> clipped = {
      ".....X.", ".....X.", ".....X.", ".....X.", "....X..", "XXXX...", ".......",
  };
  EXPECT_EQ(ChangedMap(corner, before), clipped);
}

TEST_F(ArgbImageTest, CircleBlendsCoincidingPointsRepeatedly) {
  // A translucent colour makes repeated drawing visible; the opaque circles above would hide it.
  // At radius 1 the eight ring pixels are each hit twice.
  const uint32_t c = 0x80FFFFFFu;
  uint32_t once = RefBlendOver(0xFF000000u, c);
  uint32_t twice = RefBlendOver(once, c);
  TArgbImage img;
  ASSERT_TRUE(img.CreateFilled(5, 5, 0xFF000000u));
  img.DrawCircle(2, 2, 1, c);
  const std::pair<int32_t, int32_t> ring[] = {{1, 1}, {2, 1}, {3, 1}, {1, 2},
                                               {3, 2}, {1, 3}, {2, 3}, {3, 3}};
  for (auto [x, y] : ring) {
    EXPECT_EQ(img.GetPixel(x, y), twice) << x << "," << y;
  }
  EXPECT_EQ(img.GetPixel(2, 2), 0xFF000000u);

  TArgbImage dot;
  ASSERT_TRUE(dot.CreateFilled(3, 3, 0xFF000000u));
  dot.DrawCircle(1, 1, 0, c);
  uint32_t expected = 0xFF000000u;
  // At radius 0 the eight mirrored points all fall on the centre, which is therefore blended eight
  // times and not once.
  for (int i = 0; i < 8; ++i) expected = RefBlendOver(expected, c);
  EXPECT_EQ(dot.GetPixel(1, 1), expected);
  EXPECT_EQ(dot.GetPixel(0, 1), 0xFF000000u);
}

TEST_F(ArgbImageTest, CircleWithNothingToDraw) {
  struct Case {
    int32_t cx, cy, r;
  };
  // A negative radius draws nothing, and a radius of 1000 passes wholly outside the image. In the
  // last case centre plus radius is INT32_MIN + INT32_MAX = -1, just left of column 0, while
  // INT32_MAX + 3 in the second would overflow in 32 bits.
  const Case cases[] = {
      {2, 2, -1}, {INT32_MAX, INT32_MAX, 3}, {INT32_MIN, 2, 5}, {-10, 2, 5}, {2, 2, 1000},
      {INT32_MIN, INT32_MIN, INT32_MAX},
  };
  for (const Case& c : cases) {
    TArgbImage img;
    ASSERT_TRUE(img.CreateFilled(5, 5, 0xFF000000u));
    img.DrawCircle(c.cx, c.cy, c.r, 0xFFFFFFFFu);
    for (uint32_t p : Snapshot(img)) ASSERT_EQ(p, 0xFF000000u) << c.cx << "," << c.cy << " " << c.r;
  }
}

// ---------------------------------------------------------------------------------------------
// Triangle

TEST_F(ArgbImageTest, TriangleRows) {
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    bool setClip;
    TRect clip;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> kBlank(8, "..........");
  // In the third case the slanted edge follows x + y = 15, so row 6 is full and row 7 ends at
  // column 8. In the fourth the clip leaves columns 2 to 4: row 3, which spans 0 to 3, keeps 2 and
  // 3, while row 4 is cut down to the single column 2 and is not drawn.
  const Case cases[] = {
      // Row r spans 0..6-r; the last row is a single pixel, which a line does not draw.
      {0, 0, 6, 0, 0, 6, false, {},
       {"XXXXXXX...", "XXXXXX....", "XXXXX.....", "XXXX......", "XXX.......", "XX........",
        "..........", ".........."}},
      // A flat edge walked along x while its row climbs.
      {0, 2, 8, 0, 8, 2, false, {},
       {".......XX.", "...XXXXXX.", "XXXXXXXXX.", "..........", "..........", "..........",
        "..........", ".........."}},
      // Far outside on three sides.
      {-5, -5, 20, -5, -5, 20, false, {},
       {"XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX",
        "XXXXXXXXXX", "XXXXXXXXX."}},
      // The clip limits the columns; its rows do not limit the triangle's rows.
      {0, 0, 6, 0, 0, 6, true, MakeRect(2, 2, 5, 3),
       {"..XXX.....", "..XXX.....", "..XXX.....", "..XX......", "..........", "..........",
        "..........", ".........."}},
      // Entirely above, below, or collapsed to one point.
      {0, -9, 9, -9, 4, -1, false, {},
       kBlank},
      {0, 8, 9, 8, 4, 100, false, {},
       kBlank},
      {4, 4, 4, 4, 4, 4, false, {},
       kBlank},
      // A vertex far below the image: only the visible rows are walked.
      {4, 0, 5, 0, 4, 1000000000, false, {},
       {"....XX....", "....XX....", "....XX....", "....XX....", "....XX....", "....XX....",
        "....XX....", "....XX...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) +
                 "," + std::to_string(c.y2) + " " + std::to_string(c.x3) + "," +
                 std::to_string(c.y3));
    TArgbImage img;
    ASSERT_TRUE(img.CreateFilled(10, 8, 0xFF000000u));
    if (c.setClip) img.SetClip(c.clip);
    auto before = Snapshot(img);
    img.FillTriangle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 0xFFFFFFFFu);
    EXPECT_EQ(ChangedMap(img, before), c.expected);
  }
}

TEST_F(ArgbImageTest, TriangleSpanTableGrowsForTallImages) {
  TArgbImage tall;
  // Far more rows than the other images in these tests have, so spans must be kept for 3000 rows
  // at once.
  ASSERT_TRUE(tall.CreateFilled(4, 3000, 0xFF000000u));
  tall.FillTriangle(0, 0, 3, 2999, 0, 2999, 0xFFFFFFFFu);
  EXPECT_EQ(tall.GetPixel(0, 2998), 0xFFFFFFFFu);
  EXPECT_EQ(tall.GetPixel(1, 2998), 0xFFFFFFFFu);
  // A small image afterwards reuses the table.
  TArgbImage small;
  ASSERT_TRUE(small.CreateFilled(4, 4, 0xFF000000u));
  // The translucent colour shows that (3, 0) is blended exactly once, with no leftover from the
  // tall triangle. The pixel (3, 3) lies beyond the slanted edge x + y = 3.
  small.FillTriangle(0, 0, 3, 0, 0, 3, 0x80FFFFFFu);
  EXPECT_EQ(small.GetPixel(3, 0), RefBlendOver(0xFF000000u, 0x80FFFFFFu));
  EXPECT_EQ(small.GetPixel(3, 3), 0xFF000000u);
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(ArgbImageTest, CopyRectClipsToBothImages) {
  struct Case {
    int32_t x, y;
    TRect src;
    TRect drawn;       // destination pixels written
    int32_t sx, sy;    // source pixel copied to drawn's top-left
  };
  // In the second case the target starts at (-2, -1), so two columns and one row are lost and
  // copying begins at source pixel (2, 1). In the fourth the source rectangle starts outside its
  // image, which shifts the target instead: source pixel (0, 0) lands on (2, 2).
  const Case cases[] = {
      {1, 1, MakeRect(0, 0, 4, 4), MakeRect(1, 1, 5, 5), 0, 0},
      {-2, -1, MakeRect(0, 0, 4, 4), MakeRect(0, 0, 2, 3), 2, 1},
      {4, 3, MakeRect(0, 0, 4, 4), MakeRect(4, 3, 6, 5), 0, 0},
      {0, 0, MakeRect(-2, -2, 2, 2), MakeRect(2, 2, 4, 4), 0, 0},
      {0, 0, MakeRect(2, 1, 10, 10), MakeRect(0, 0, 2, 3), 2, 1},
      {1, 0, MakeRect(1, 1, 3, 2), MakeRect(1, 0, 3, 1), 1, 1},
      {6, 0, MakeRect(0, 0, 4, 4), TRect{}, 0, 0},
      {-4, 0, MakeRect(0, 0, 4, 4), TRect{}, 0, 0},
      {0, 5, MakeRect(0, 0, 4, 4), TRect{}, 0, 0},
      {0, 0, MakeRect(3, 3, 1, 1), TRect{}, 0, 0},
      {0, 0, MakeRect(4, 0, 8, 4), TRect{}, 0, 0},
      {INT32_MIN, INT32_MAX, MakeRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), TRect{}, 0, 0},
      {INT32_MAX, INT32_MAX, MakeRect(0, 0, 4, 4), TRect{}, 0, 0},
  };
  TArgbImage source;
  ASSERT_TRUE(source.Create(4, 4));
  FillPattern(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + RectText(c.src));
    TArgbImage dst;
    ASSERT_TRUE(dst.CreateFilled(6, 5, 0x11223344u));
    dst.SetClip(MakeRect(0, 0, 1, 1));  // not consulted by copies
    // The result is true even when clipping leaves nothing to copy. Pixels are moved as they are,
    // without blending, so clear source pixels overwrite the destination as well.
    EXPECT_TRUE(dst.CopyRect(c.x, c.y, source, c.src));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        uint32_t expected = PtInRect(c.drawn, TPoint{x, y})
                                ? PatternPixel(c.sx + x - c.drawn.left, c.sy + y - c.drawn.top)
                                : 0x11223344u;
        ASSERT_EQ(dst.GetPixel(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(ArgbImageTest, CopyWithinOneImageOverlapping) {
  struct Case {
    int32_t x, y;
    TRect src;
  };
  // Source and target share pixels in most of these: in the first case (1, 1) is written from (0,
  // 0) but is also the source of (2, 2). Moves down therefore need the rows taken from the bottom
  // up, and moves up from the top down.
  const Case cases[] = {
      {1, 1, MakeRect(0, 0, 5, 5)},  // down and right
      {0, 0, MakeRect(1, 1, 6, 6)},  // up and left
      {2, 0, MakeRect(0, 0, 4, 6)},  // along the rows
      {0, 3, MakeRect(0, 0, 6, 3)},  // down, rows touching
      {0, 2, MakeRect(0, 0, 6, 6)},  // down, partly off the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + RectText(c.src));
    TArgbImage img;
    ASSERT_TRUE(img.Create(6, 6));
    FillPattern(img);
    img.CopyRect(c.x, c.y, img, c.src);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Maps the target pixel back to its source. The expected value is the pattern from before
        // the copy, so the result has to look as if the source had been set aside first.
        int sx = x - c.x + c.src.left;
        int sy = y - c.y + c.src.top;
        bool copied = x >= c.x && y >= c.y && PtInRect(c.src, TPoint{sx, sy});
        ASSERT_EQ(img.GetPixel(x, y), copied ? PatternPixel(sx, sy) : PatternPixel(x, y))
            << "at " << x << "," << y;
      }
    }
  }
}

TEST_F(ArgbImageTest, CreateCopyAndClone) {
  TArgbImage source;
  ASSERT_TRUE(source.Create(5, 4));
  FillPattern(source);
  // Flags and clip are set to unusual values so that carrying them over would show; the copy and
  // the clone start with flags 0, and the copy's clip covers the whole image.
  source.SetFlags(ArgbAlphaChannel | ArgbColorKeyed | 0x7);
  source.SetClip(MakeRect(1, 1, 2, 2));

  TArgbImage copy;
  ASSERT_TRUE(copy.CreateCopy(source));
  EXPECT_EQ(copy.Width, 5);
  EXPECT_EQ(copy.Height, 4);
  EXPECT_EQ(copy.Flags, 0u);
  EXPECT_EQ(copy.Clip, MakeRect(0, 0, 5, 4));
  EXPECT_EQ(Snapshot(copy), Snapshot(source));
  EXPECT_FALSE(copy.CreateCopy(source));

  std::unique_ptr<TArgbImage> clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  // The clone has memory of its own, so drawing on one image leaves the other alone.
  EXPECT_NE(clone->Pixels, source.Pixels);
  EXPECT_EQ(clone->Flags, 0u);
  EXPECT_EQ(Snapshot(*clone), Snapshot(source));

  TArgbImage copyAt;
  ASSERT_TRUE(copyAt.CreateFilled(7, 6, 0xFF000000u));
  copyAt.Copy(2, 2, source);
  EXPECT_EQ(copyAt.GetPixel(2, 2), PatternPixel(0, 0));
  // The 5x4 source placed at (2, 2) ends at (2 + 4, 2 + 3) = (6, 5), the very last pixel of the
  // 7x6 image, so nothing is cut off.
  EXPECT_EQ(copyAt.GetPixel(6, 5), PatternPixel(4, 3));
  EXPECT_EQ(copyAt.GetPixel(1, 1), 0xFF000000u);
}

}  // namespace
