// The image view: its set-up operations, the clipping of unscaled and zoomed draws at every edge,
// the choice of one kernel from the eight tables, the cross-fade of two views and the direct
// copy into display surfaces.

#include "graphics/image_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "graphics/display_object.h"
#include "graphics/kernels.h"
#include "image_fixtures.h"

namespace {

// Tests read any value other than this one as drawn, so source colours checked with DrawnExactly
// must differ from opaque black.
constexpr uint32_t kBackground = 0xFF000000u;

// A pixel that tells its coordinates: opaque, never the background.
uint32_t Marker(int32_t x, int32_t y) {
  // The low byte holds x and the next byte y, so Marker(3, 1) is 0xFF800103. The red bit 0x800000
  // keeps Marker(0, 0) apart from the background, which would otherwise be the same value.
  // Coordinates wrap at 256, so markers are unique only in images up to 256 pixels a side.
  return 0xFF000000u | static_cast<uint32_t>((y & 0xFF) << 8 | (x & 0xFF)) | 0x800000u;
}

// Gives every pixel its own Marker, so that a test can tell from a target pixel which source pixel
// landed there. A plain filled image would hide an offset error.
std::unique_ptr<TArgbImage> MarkedImage(int32_t w, int32_t h) {
  auto image = std::make_unique<TArgbImage>();
  EXPECT_TRUE(image->Create(w, h));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) *image->PixelAddress(x, y) = Marker(x, y);
  }
  return image;
}

// A filled image, with or without the alpha flag.
std::unique_ptr<TArgbImage> Filled(int32_t w, int32_t h, uint32_t colour, bool alpha = false) {
  // On a target the alpha flag decides which set of kernel tables a draw uses; on a source,
  // SetImage passes it on to the view's flags.
  return image_fixtures::Filled(w, h, colour, alpha ? ArgbAlphaChannel : 0);
}

using image_fixtures::PlainPath;
using image_fixtures::Read;

// True when exactly the pixels of `area` differ from the background.
::testing::AssertionResult DrawnExactly(const TArgbImage& target, const TRect& area) {
  // Fails in both directions, for a pixel missing inside the area and for one written outside it,
  // and reports the first mismatch in row order. An empty rectangle contains no point, so passing
  // TRect{} asserts that nothing was drawn at all.
  for (int32_t y = 0; y < target.Height; ++y) {
    for (int32_t x = 0; x < target.Width; ++x) {
      const bool inside = PtInRect(area, TPoint{x, y});
      const bool drawn = *target.PixelAddress(x, y) != kBackground;
      if (inside != drawn) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") " << (drawn ? "drawn" : "not drawn");
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Set-up operations.

TEST(ImageViewSetup, SetImageTakesKeyAndAlphaFromTheImage) {
  // The expected 0x09 is the key bit (1) plus the source alpha bit (8), the same numbers that
  // index the kernel tables. The key set on the view beforehand must give way to the image's own.
  auto keyed = Filled(4, 3, 0);
  keyed->SetFlags(ArgbColorKeyed | ArgbAlphaChannel);
  TImageView view;
  view.SetColorKey(0x12345678u);
  view.SetImage(keyed.get());
  EXPECT_EQ(view.GetFlags() & BlitIndexMask, 0x09u);
  EXPECT_EQ(view.GetColorKey(), 0u);
  EXPECT_EQ(view.GetSrcRect(), (TRect{0, 0, 4, 3}));
  EXPECT_EQ(view.GetDstSize(), (TSize{4, 3}));

  // A plain image keeps the flags as they were (the scale and sub-rectangle bits are reset).
  auto plain = Filled(4, 3, kBackground);
  TImageView other;
  other.SetFlags(BlendAdd | ViewColorFill | ViewScaled | ViewSubRect);
  other.SetColorKey(0x55u);
  other.SetImage(plain.get());
  EXPECT_EQ(other.GetFlags(), BlendAdd | ViewColorFill);
  EXPECT_EQ(other.GetColorKey(), 0x55u);

  // Null resets everything.
  other.SetImage(nullptr);
  EXPECT_EQ(other.GetImageConst(), nullptr);
  EXPECT_EQ(other.GetFlags(), 0u);
  EXPECT_EQ(other.GetColorFill(), 0xFF000000u);
  EXPECT_EQ(other.GetModulateColor(), 0xFFFFFFFFu);
}

TEST(ImageViewSetup, SourceRectangleAndDestinationSize) {
  auto image = Filled(100, 50, kBackground);
  TImageView view;
  view.SetSrcRect(TRect{1, 2, 3, 4});  // no image: no effect
  EXPECT_EQ(view.GetSrcRect(), TRect{});
  view.SetImage(image.get());

  view.SetSrcRect(TRect{10, 5, 40, 25});
  EXPECT_TRUE(view.GetFlags() & ViewSubRect);
  EXPECT_EQ(view.GetDstSize(), (TSize{30, 20}));
  // One differing axis is enough to count as scaled: 60 x 20 against a 30 x 20 source.
  view.SetDstSize(60, 20);
  EXPECT_TRUE(view.IsScaled());
  view.SetSrcRect(TRect{0, 0, 50, 10});  // a new rectangle resets the destination size
  EXPECT_FALSE(view.IsScaled());
  EXPECT_EQ(view.GetDstSize(), (TSize{50, 10}));
  // A rectangle that covers the whole image is no sub-rectangle, so the flag is cleared again.
  view.SetSrcRect(TRect{0, 0, 100, 50});
  EXPECT_FALSE(view.GetFlags() & ViewSubRect);

  // Asking for exactly the source size must leave the view unscaled, so that it still draws
  // through the blit tables and not the stretch tables.
  view.SetDstSize(100, 50);
  EXPECT_FALSE(view.IsScaled());
  view.SetDstSize(101, 50);
  EXPECT_TRUE(view.IsScaled());
  EXPECT_EQ(view.GetDstSize(), (TSize{101, 50}));
  view.ResetDstSize();
  EXPECT_FALSE(view.IsScaled());
}

// Destination sizes are the source size times the factor, truncated: 100 x 50 at (2.0, 0.5) gives
// 200 x 25. The scaled flag has to follow the resulting size on both axes, not just the factor set
// last.
TEST(ImageViewSetup, Zoom) {
  auto image = Filled(100, 50, kBackground);
  TImageView view;
  view.SetImage(image.get());
  view.SetZoom(2.0f, 0.5f);
  EXPECT_TRUE(view.IsScaled());
  EXPECT_EQ(view.GetDstSize(), (TSize{200, 25}));
  view.SetZoom(1.0f, 1.0f);
  EXPECT_FALSE(view.IsScaled());
  EXPECT_EQ(view.GetDstSize(), (TSize{100, 50}));

  view.SetZoomX(1.5f);
  EXPECT_EQ(view.GetDstSize(), (TSize{150, 50}));
  // The height returns to 50 while the width stays at 150, so clearing the flag here would lose
  // the horizontal zoom.
  view.SetZoomY(1.0f);  // the width is still scaled
  EXPECT_TRUE(view.IsScaled());
  view.SetZoomX(1.0f);  // the height is unscaled: back to the source size
  EXPECT_FALSE(view.IsScaled());
  view.SetZoomY(0.33f);  // trunc(16.5)
  EXPECT_EQ(view.GetDstHeight(), 16);

  // Factors from scripts far outside any size saturate instead of overflowing.
  view.SetZoom(1e30f, -1e30f);
  // In C++, converting an out-of-range float to an integer is undefined, so the limit has to be
  // applied before the conversion. The sign is kept: the negative factor ends at INT32_MIN.
  EXPECT_EQ(view.GetDstSize(), (TSize{INT32_MAX, INT32_MIN}));
}

TEST(ImageViewSetup, LevelsMasksAndKeys) {
  auto image = Filled(4, 4, 0xFF112233u);
  *image->PixelAddress(1, 2) = 0x00ABCDEFu;
  TImageView view;
  view.SetColorKeyFromPixel(1, 2);  // no image: no effect
  EXPECT_EQ(view.GetColorKey(), 0u);
  view.SetImage(image.get());
  // The key takes the full 32-bit pixel, including its alpha byte of 0. Picking a key does not
  // switch keying on; that remains a separate flag.
  view.SetColorKeyFromPixel(1, 2);
  EXPECT_EQ(view.GetColorKey(), 0x00ABCDEFu);
  EXPECT_FALSE(view.IsColorKeyOn());
  // A position outside the 4 x 4 image does not keep the previous key but sets it to 0.
  view.SetColorKeyFromPixel(9, 9);
  EXPECT_EQ(view.GetColorKey(), 0u);

  view.SetModulateColor(0x80102030u);
  // The blend level is the top byte of the modulate colour: 200 is 0xC8, and the RGB part 0x102030
  // is left alone. In turn SetModulateRGB keeps the level, which is why the values below begin
  // with 00 after the level was clamped to 0.
  view.SetBlend(200);
  EXPECT_EQ(view.GetModulateColor(), 0xC8102030u);
  view.SetBlend(300);  // levels from scripts are clamped
  EXPECT_EQ(view.GetBlend(), 255);
  view.SetBlend(-7);
  EXPECT_EQ(view.GetBlend(), 0);
  view.SetModulateRGB(1, 2, 3);
  EXPECT_EQ(view.GetModulateColor(), 0x00010203u);
  // Channels are clamped one by one, 300 to 255 and -1 to 0. Without that, an oversized value
  // would spill into the neighbouring channel.
  view.SetModulateRGB(300, -1, 255);
  EXPECT_EQ(view.GetModulateColor(), 0x00FF00FFu);

  // Bits outside the mode field are dropped, so 0xFF leaves 6 and cannot disturb the key, alpha or
  // mask flags.
  view.SetBlendMode(0xFF);
  EXPECT_EQ(view.GetBlendMode(), 6);
  view.SetBlendMode(BlendAdd);
  EXPECT_EQ(view.GetFlags() & BlendMode, BlendAdd);

  TAlphaMask mask;
  // The view holds the address of the caller's mask, so the mask has to outlive its use. Setting
  // or clearing it also switches the flag that HasMask reports.
  view.SetMask(&mask);
  EXPECT_TRUE(view.HasMask());
  EXPECT_EQ(view.GetMask(), &mask);
  view.SetMask(nullptr);
  EXPECT_FALSE(view.HasMask());
  EXPECT_EQ(view.GetMask(), nullptr);

  // The copy refers to the same image object instead of duplicating its pixels.
  TImageView copy;
  copy.CopyFrom(view);
  EXPECT_EQ(copy.GetImageConst(), image.get());
  EXPECT_EQ(copy.GetFlags(), view.GetFlags());
  EXPECT_EQ(copy.GetModulateColor(), view.GetModulateColor());
  copy.Reset();
  EXPECT_EQ(copy.GetImageConst(), nullptr);
  EXPECT_EQ(copy.GetFlags(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Unscaled clipping.

struct UnscaledCase {
  const char* name;
  int32_t width;  // of the source (0, 0, width, 30)
  int32_t x, y;
  // Expected result of ClipUnscaled; false means that nothing is left to draw.
  bool drawn;
  TRect src;       // the source left after clipping
  // Compared only for cases that are drawn, since the position has no use after a refusal.
  int32_t cx, cy;  // the position after clipping
};

// Cutting the left or top moves both the source edge and the position; cutting the right or bottom
// moves only the source edge. For "wider than the clip", x = -100 lies 110 left of the clip, so
// the source starts at 110 and x becomes 10. The right end at 200 is 90 past the clip, so the
// source ends at 300 - 90 = 210.
TEST(ImageViewClip, UnscaledAtEveryEdge) {
  const TRect clip{10, 20, 110, 120};
  const UnscaledCase cases[] = {
      {"inside", 40, 20, 30, true, {0, 0, 40, 30}, 20, 30},
      {"left", 40, 0, 50, true, {10, 0, 40, 30}, 10, 50},
      {"right", 40, 90, 50, true, {0, 0, 20, 30}, 90, 50},
      {"top", 40, 50, 5, true, {0, 15, 40, 30}, 50, 20},
      {"bottom", 40, 50, 100, true, {0, 0, 40, 20}, 50, 100},
      {"top left", 40, -5, -5, true, {15, 25, 40, 30}, 10, 20},
      {"bottom right", 40, 100, 110, true, {0, 0, 10, 10}, 100, 110},
      {"wider than the clip", 300, -100, 20, true, {110, 0, 210, 30}, 10, 20},
      // Wholly outside: the source is emptied on that side.
      {"right of", 40, 110, 50, false, {0, 0, 0, 30}, 110, 50},
      {"left of", 40, -30, 50, false, {40, 0, 40, 30}, -30, 50},
      {"below", 40, 50, 120, false, {0, 0, 40, 0}, 50, 120},
      {"above", 40, 50, -10, false, {0, 30, 40, 30}, 50, -10},
  };
  for (const UnscaledCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ClipUnscaled changes the position and the source in place, so each case starts from fresh
    // copies.
    TRect s{0, 0, c.width, 30};
    int32_t x = c.x, y = c.y;
    EXPECT_EQ(ClipUnscaled(clip, &x, &y, &s), c.drawn);
    EXPECT_EQ(s, c.src);
    if (c.drawn) {
      EXPECT_EQ(x, c.cx);
      EXPECT_EQ(y, c.cy);
    }
  }
}

TEST(ImageViewClip, UnscaledRefusals) {
  TRect s{0, 0, 10, 10};
  int32_t x = 0, y = 0;
  EXPECT_FALSE(ClipUnscaled(TRect{50, 0, 40, 100}, &x, &y, &s));  // clip of negative width
  EXPECT_FALSE(ClipUnscaled(TRect{0, 50, 100, 40}, &x, &y, &s));
  // Positions at the ends of the 32-bit range: no overflow.
  x = INT32_MIN;
  // Adding the height of 10 to this y in 32 bits would overflow, so the edge comparison needs
  // wider arithmetic or a different form.
  y = INT32_MAX;
  s = TRect{0, 0, 10, 10};
  EXPECT_FALSE(ClipUnscaled(TRect{0, 0, 800, 600}, &x, &y, &s));
  x = INT32_MAX;
  y = 0;
  s = TRect{0, 0, 10, 10};
  // The width of this clip is 2^32 - 1, which is -1 in 32 bits and so counts as negative. The
  // position also lies on the exclusive right edge.
  EXPECT_FALSE(ClipUnscaled(TRect{INT32_MIN, 0, INT32_MAX, 600}, &x, &y, &s));
}

// Every pixel of the draw: copies of the source pixels in the clipped area, nothing elsewhere.
TEST(ImageViewDraw, UnscaledDrawsTheClippedArea) {
  // Must stand before the first image. Its own image is created before the plain kernels are
  // switched on, and it stays alive until the end of the test, so the images made below cannot
  // change that choice.
  PlainPath plain;
  auto image = MarkedImage(100, 50);
  TImageView view;
  view.SetImage(image.get());
  struct Case {
    int32_t x, y;
    TRect clip;
  } cases[] = {
      {-30, 10, {0, 0, 800, 600}},  {750, 580, {0, 0, 800, 600}}, {5, 7, {20, 15, 60, 40}},
      {-90, -40, {0, 0, 800, 600}}, {30, 20, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    auto target = Filled(800, 600, kBackground);
    target->SetClip(c.clip);
    TRect area;
    // The expected area is worked out separately from the view: the clip intersected with the 100
    // x 50 picture at (x, y). For (-90, -40) that leaves 10 x 10 pixels in the corner. The same
    // call tells whether Draw should return true.
    const bool any = IntersectRect(&area, c.clip, MakeRectXywh(c.x, c.y, 100, 50));
    EXPECT_EQ(view.Draw(*target, c.x, c.y), any);
    EXPECT_TRUE(DrawnExactly(*target, area));
    for (int32_t y = area.top; y < area.bottom; ++y) {
      for (int32_t x = area.left; x < area.right; ++x) {
        // ASSERT stops at the first wrong pixel, where EXPECT could print thousands of failures
        // for one bad offset.
        ASSERT_EQ(*target->PixelAddress(x, y), Marker(x - c.x, y - c.y));
      }
    }
  }
}

TEST(ImageViewDraw, SpecExampleAndRefusals) {
  auto image = MarkedImage(100, 50);
  TImageView view;
  view.SetImage(image.get());
  TRect s = view.GetSrcRect();
  int32_t x = -30, y = 10;
  EXPECT_TRUE(ClipUnscaled(TRect{0, 0, 800, 600}, &x, &y, &s));
  EXPECT_EQ(s, (TRect{30, 0, 100, 50}));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);

  auto target = Filled(800, 600, kBackground);
  target->SetClip(TRect{100, 0, 50, 600});  // negative width
  EXPECT_FALSE(view.Draw(*target, 0, 0));
  target->ResetClip();
  // The right edge is exclusive, so x = 800 is already one column past the last on an 800-wide
  // target.
  EXPECT_FALSE(view.Draw(*target, 800, 0));
  EXPECT_TRUE(DrawnExactly(*target, TRect{}));

  TImageView empty;
  EXPECT_FALSE(empty.Draw(*target, 0, 0));
}

TEST(ImageViewDraw, SourceOutsideTheImageIsCutToIt) {
  auto image = MarkedImage(100, 50);
  TImageView view;
  view.SetImage(image.get());
  // Cut to the image this becomes {60, 0, 100, 30}, which is 40 x 30 pixels. The position does not
  // move by the 20 missing rows: the first remaining pixel, (60, 0), is drawn at (10, 10) itself.
  view.SetSrcRect(TRect{60, -20, 150, 30});
  auto target = Filled(200, 100, kBackground);
  EXPECT_TRUE(view.Draw(*target, 10, 10));
  EXPECT_TRUE(DrawnExactly(*target, TRect{10, 10, 50, 40}));
  EXPECT_EQ(*target->PixelAddress(10, 10), Marker(60, 0));

  // A clip reaching past the target is kept inside the target.
  auto small = Filled(20, 20, kBackground);
  small->SetClip(TRect{-50, -50, 500, 500});
  view.SetSrcRect(TRect{0, 0, 100, 50});
  EXPECT_TRUE(view.Draw(*small, -5, -5));
  EXPECT_TRUE(DrawnExactly(*small, TRect{0, 0, 20, 20}));
  auto zoomed = Filled(20, 20, kBackground);
  zoomed->SetClip(TRect{-50, -50, 500, 500});
  // At 300 x 150 from (-7, -7) the picture covers the whole target, so all 20 x 20 pixels must be
  // written although the clip reaches further.
  view.SetZoom(3.0f, 3.0f);
  EXPECT_TRUE(view.Draw(*zoomed, -7, -7));
  EXPECT_TRUE(DrawnExactly(*zoomed, TRect{0, 0, 20, 20}));

  // A clip whose 32-bit width or height is negative draws nothing, scaled or not.
  auto wrapped = Filled(20, 20, kBackground);
  wrapped->SetClip(TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_FALSE(view.Draw(*wrapped, -7, -7));
  view.SetZoom(1.0f, 1.0f);
  EXPECT_FALSE(view.Draw(*wrapped, -7, -7));
  EXPECT_TRUE(DrawnExactly(*wrapped, TRect{}));
}

// ---------------------------------------------------------------------------------------------
// Scaled clipping.

struct ScaledCase {
  const char* name;
  int32_t x, y;
  bool drawn;
  TRect src;
  // Position and destination size after clipping; the size shrinks together with the source.
  int32_t cx, cy, w, h;
};

// A cut at a destination edge is turned into source pixels by the zoom. At x = 700 the 200 columns
// reach 900, so 100 are cut and the source loses 50.
TEST(ImageViewClip, ZoomedAtEveryEdge) {
  // A 100 x 50 source zoomed 2.0 (200 x 100) into an 800 x 600 clip.
  const TRect clip{0, 0, 800, 600};
  // The odd cut shows the rounding: 41 destination columns are 20.5 source columns. The source
  // start is rounded down to 20, while the destination width drops by the full 41 to 159.
  const ScaledCase cases[] = {
      {"inside", 10, 10, true, {0, 0, 100, 50}, 10, 10, 200, 100},
      {"left", -40, 0, true, {20, 0, 100, 50}, 0, 0, 160, 100},
      {"left, odd cut", -41, 0, true, {20, 0, 100, 50}, 0, 0, 159, 100},
      {"right", 700, 0, true, {0, 0, 50, 50}, 700, 0, 100, 100},
      {"top", 0, -30, true, {0, 15, 100, 50}, 0, 0, 200, 70},
      {"bottom", 0, 550, true, {0, 0, 100, 25}, 0, 550, 200, 50},
      {"all sides", -20, -20, true, {10, 10, 100, 50}, 0, 0, 180, 80},
  };
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRect s{0, 0, 100, 50};
    int32_t x = c.x, y = c.y, w = 200, h = 100;
    EXPECT_EQ(ClipScaled(clip, &x, &y, &s, &w, &h), c.drawn);
    EXPECT_EQ(s, c.src);
    EXPECT_EQ(x, c.cx);
    EXPECT_EQ(y, c.cy);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }

  // Wholly outside, empty sources and sizes below 1.
  TRect s{0, 0, 100, 50};
  int32_t x = 800, y = 0, w = 200, h = 100;
  EXPECT_FALSE(ClipScaled(clip, &x, &y, &s, &w, &h));
  EXPECT_EQ(w, 0);
  s = TRect{0, 0, 100, 50};
  x = -200;
  // The size is an in-out argument that the refusal above left at 0, so it has to be set again
  // before the next call.
  w = 200;
  EXPECT_FALSE(ClipScaled(clip, &x, &y, &s, &w, &h));
  s = TRect{5, 0, 5, 50};
  w = 200;
  EXPECT_FALSE(ClipScaled(clip, &x, &y, &s, &w, &h));
  EXPECT_EQ(w, 0);
  s = TRect{0, 0, 100, 50};
  w = 0;
  EXPECT_FALSE(ClipScaled(clip, &x, &y, &s, &w, &h));
}

// A zoom from a script so large that (w << 16) overflows 32 bits: the source stays inside the
// image and the kernel reads only image pixels.
TEST(ImageViewClip, HugeZoomsKeepTheSourceInsideTheImage) {
  TRect s{0, 0, 100, 50};
  // Here one source pixel covers 100,000 destination columns. The 5,000,000 columns cut on the
  // left are 50 source pixels, and the 800 visible columns all lie inside source column 50. The
  // right end is therefore 51, since a source of no width could not be drawn.
  int32_t x = -5000000, y = 0, w = 10000000, h = 100;
  ASSERT_TRUE(ClipScaled(TRect{0, 0, 800, 600}, &x, &y, &s, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(s, (TRect{50, 0, 51, 50}));

  // The ends of the range never leave the source.
  const int32_t extremes[] = {INT32_MIN, -1000000000, -1, 0, 1, 1000000000, INT32_MAX};
  for (int32_t px : extremes) {
    for (int32_t size : {1, 3, 65536, 1 << 20, INT32_MAX}) {
      // The source begins at (10, 20) and not at the origin, so that a result which forgets the
      // offset falls outside the limits tested below.
      TRect src{10, 20, 110, 70};
      int32_t cx = px, cy = px, cw = size, ch = size;
      if (ClipScaled(TRect{0, 0, 800, 600}, &cx, &cy, &src, &cw, &ch)) {
        EXPECT_GE(src.left, 10);
        EXPECT_LE(src.right, 110);
        EXPECT_GE(src.top, 20);
        EXPECT_LE(src.bottom, 70);
        EXPECT_GE(cx, 0);
        EXPECT_LE(cx + cw, 800);
        EXPECT_GE(cy, 0);
        EXPECT_LE(cy + ch, 600);
      }
    }
  }

  // Drawn end to end through the stretch kernels, for both paths.
  for (bool simd : {false, true}) {
    EnableMmx(simd);
    auto image = MarkedImage(100, 50);
    TImageView view;
    view.SetImage(image.get());
    view.SetZoom(100000.0f, 3.0f);
    auto target = Filled(800, 600, kBackground);
    // The picture is 10,000,000 x 150, so 800 x 150 pixels of the target are covered. Column 0
    // shows source column 5,000,000 / 100,000 = 50, and row 149 shows source row 149 / 3 = 49.
    EXPECT_TRUE(view.Draw(*target, -5000000, 0));
    EXPECT_TRUE(DrawnExactly(*target, TRect{0, 0, 800, 150}));
    EXPECT_EQ(*target->PixelAddress(0, 0), Marker(50, 0));
    EXPECT_EQ(*target->PixelAddress(799, 149), Marker(50, 49));
    // Both sizes are cut to INT32_MAX, and from -1,000,000,000 the picture still covers the
    // target, so the draw must be accepted.
    view.SetZoom(2.0e9f, 2.0e9f);
    EXPECT_TRUE(view.Draw(*target, -1000000000, -1000000000));
  }
  EnableMmx(true);
}

TEST(ImageViewDraw, ZoomedDrawsTheClippedArea) {
  PlainPath plain;
  auto image = MarkedImage(100, 50);
  TImageView view;
  view.SetImage(image.get());
  view.SetZoom(2.0f, 2.0f);
  struct Case {
    int32_t x, y;
    TRect area;
  } cases[] = {
      {-40, 0, {0, 0, 160, 100}},
      {700, 560, {700, 560, 800, 600}},
      {-60, -80, {0, 0, 140, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    auto target = Filled(800, 600, kBackground);
    EXPECT_TRUE(view.Draw(*target, c.x, c.y));
    EXPECT_TRUE(DrawnExactly(*target, c.area));
    // Even cuts keep the 2:1 mapping exact.
    for (int32_t y = c.area.top; y < c.area.bottom; ++y) {
      for (int32_t x = c.area.left; x < c.area.right; ++x) {
        // Two destination pixels share one source pixel per axis. With x = -40, column 0 shows
        // source column 20.
        ASSERT_EQ(*target->PixelAddress(x, y), Marker((x - c.x) / 2, (y - c.y) / 2));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Kernel selection.

TEST(ImageViewKernels, TablesFollowTheTargetsAlphaAndFillMode) {
  // Table addresses are compared, not their contents. The target's alpha flag and the fill
  // argument pick one of four tables, and blit or stretch doubles that to eight.
  auto opaque = Filled(2, 2, kBackground);
  auto alpha = Filled(2, 2, kBackground, true);
  EXPECT_EQ(&TImageView::BlitTableFor(*opaque, false), &gBlitTableOpaque);
  EXPECT_EQ(&TImageView::BlitTableFor(*alpha, false), &gBlitTableAlpha);
  EXPECT_EQ(&TImageView::BlitTableFor(*opaque, true), &gFillBlitTableOpaque);
  EXPECT_EQ(&TImageView::BlitTableFor(*alpha, true), &gFillBlitTableAlpha);
  EXPECT_EQ(&TImageView::StretchTableFor(*opaque, false), &gStretchTableOpaque);
  EXPECT_EQ(&TImageView::StretchTableFor(*alpha, false), &gStretchTableAlpha);
  EXPECT_EQ(&TImageView::StretchTableFor(*opaque, true), &gFillStretchTableOpaque);
  EXPECT_EQ(&TImageView::StretchTableFor(*alpha, true), &gFillStretchTableAlpha);
}

// A draw gives exactly what the one kernel it should choose gives when called directly.
struct KernelCase {
  const char* name;
  uint32_t flags;
  bool targetAlpha;
  // One of the two table pointers is null in each case, and the test below uses this to decide
  // which kind of kernel to call directly.
  const TBlitTable* blit;        // for unscaled draws
  const TStretchTable* stretch;  // for scaled draws
  // Index into the table, the sum of the flag bits: key 1, add 2, subtract 4, multiply 6, source
  // alpha 8, mask 16. Masked keyed subtract is 16 + 1 + 4 = 21. Fill, modulate and scale have no
  // share in it, so a modulated copy stays at entry 0.
  uint32_t entry;
};

TEST(ImageViewKernels, DrawCallsTheChosenEntry) {
  PlainPath plain;
  const KernelCase cases[] = {
      {"copy", 0, false, &gBlitTableOpaque, nullptr, 0},
      {"copy onto alpha", 0, true, &gBlitTableAlpha, nullptr, 0},
      {"key", BlitColorKey, false, &gBlitTableOpaque, nullptr, 1},
      {"source alpha", BlitSourceAlpha, false, &gBlitTableOpaque, nullptr, 8},
      {"add", BlendAdd, false, &gBlitTableOpaque, nullptr, 2},
      {"multiply with alpha onto alpha", BlendMultiply | BlitSourceAlpha, true, &gBlitTableAlpha,
       nullptr, 14},
      {"masked", BlitMask, false, &gBlitTableOpaque, nullptr, 16},
      {"masked keyed subtract", BlitMask | BlitColorKey | BlendSubtract, true, &gBlitTableAlpha,
       nullptr, 21},
      {"fill add", ViewColorFill | BlendAdd, false, &gFillBlitTableOpaque, nullptr, 2},
      {"fill key onto alpha", ViewColorFill | BlitColorKey, true, &gFillBlitTableAlpha, nullptr, 1},
      {"modulated copy", ViewModulate, false, &gBlitTableOpaque, nullptr, 0},
      {"stretch", ViewScaled, false, nullptr, &gStretchTableOpaque, 0},
      {"stretch add onto alpha", ViewScaled | BlendAdd, true, nullptr, &gStretchTableAlpha, 2},
      {"stretch masked", ViewScaled | BlitMask | BlitSourceAlpha, false, nullptr,
       &gStretchTableOpaque, 24},
      {"fill stretch", ViewScaled | ViewColorFill | BlitSourceAlpha, false, nullptr,
       &gFillStretchTableOpaque, 8},
      {"fill stretch masked onto alpha", ViewScaled | ViewColorFill | BlitMask, true, nullptr,
       &gFillStretchTableAlpha, 16},
  };
  // A source with varied alpha and colours, one pixel equal to the key.
  auto source = MarkedImage(6, 5);
  for (int32_t i = 0; i < 30; ++i) {
    // The alpha rises by 8 per pixel, from 0 to 29 * 8 = 232, so kernels that treat source alpha
    // differently give different results. Multiplication binds tighter than the shift, and the
    // shift tighter than the OR.
    source->Pixels[i] = (source->Pixels[i] & 0xFFFFFFu) | static_cast<uint32_t>(i) * 8u << 24;
  }
  source->Pixels[7] = 0x11223344u;
  uint8_t maskBytes[4] = {0, 100, 200, 255};
  TAlphaChannel channel;
  channel.data = maskBytes;
  channel.size = 4;
  channel.Width = 2;
  channel.Height = 2;
  channel.pitch = 2;
  TAlphaMask mask;
  mask.channel = &channel;

  for (const KernelCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageView view;
    view.SetImage(source.get());
    // The flags and the key have to come after SetImage, which resets the scale bit and may
    // replace the key.
    view.SetFlags(c.flags);
    view.SetColorKey(0x11223344u);
    view.SetColorFill(0xC0406080u);
    view.SetModulateColor(0xFF80C0FFu);
    // Written to the field directly because the mask bit already came with the case's flags; the
    // same goes for the destination size and the scale bit below.
    if (c.flags & BlitMask) view.Mask = &mask;
    if (c.flags & ViewScaled) {
      view.DstWidth = 9;
      view.DstHeight = 7;
    }
    // Both targets start from the same half-transparent colour, so that any difference comes from
    // the choice of kernel and kernels which use target alpha have something to work on.
    auto drawn = Filled(16, 12, 0x80A0B0C0u, c.targetAlpha);
    auto direct = Filled(16, 12, 0x80A0B0C0u, c.targetAlpha);
    EXPECT_TRUE(view.Draw(*drawn, 3, 2));
    // The direct call gets the view's own parameters, so the table and the entry are what the
    // comparison puts to the test.
    const TBlitParams params = view.BlitParams();
    if (c.blit != nullptr) {
      (*c.blit)[c.entry](direct.get(), 3, 2, params, TRect{0, 0, 6, 5});
    } else {
      (*c.stretch)[c.entry](direct.get(), 3, 2, params, TRect{0, 0, 6, 5}, 9, 7);
    }
    EXPECT_EQ(Read(*drawn), Read(*direct));
    // Guards against an empty success: two targets that were both left unchanged would compare
    // equal above.
    EXPECT_NE(Read(*drawn), Read(*Filled(16, 12, 0x80A0B0C0u, c.targetAlpha)));
  }
}

// The flag word is read through the virtual GetFlags.
class FixedFlagsView : public TImageView {
 public:
  // Ignores the stored flag word, so a draw that read the field instead of this method would copy
  // rather than add.
  uint32_t GetFlags() const override { return BlendAdd; }
};

TEST(ImageViewKernels, FlagsAreReadThroughGetFlags) {
  PlainPath plain;
  auto source = Filled(2, 2, 0xFF101010u);
  FixedFlagsView view;
  view.SetImage(source.get());
  auto target = Filled(2, 2, 0xFF202020u);
  EXPECT_TRUE(view.Draw(*target, 0, 0));
  // 0x20 + 0x10 gives 0x30 in each colour channel; a copy would leave 0x10.
  EXPECT_EQ(*target->PixelAddress(0, 0), 0xFF303030u);  // added, not copied
}

// ---------------------------------------------------------------------------------------------
// Cross-fade of two views.

TEST(CrossFadeViews, OverlapFadesAndTheRestIsDrawnAlone) {
  PlainPath plain;
  auto red = Filled(10, 10, 0xFFFF0000u);
  auto blue = Filled(10, 10, 0xFF0000FFu);
  TImageView a, b;
  a.SetImage(red.get());
  b.SetImage(blue.get());
  auto target = Filled(30, 30, 0xFF000000u);
  // A covers 0 to 10 and B 5 to 15 on both axes, so they share the square from 5 to 10. There the
  // two colours are mixed with each other at 128, with no part of the black target showing
  // through.
  CrossFadeViews(*target, a, 0, 0, b, 5, 5, 128);
  EXPECT_EQ(a.GetBlend(), 255);  // restored
  EXPECT_EQ(b.GetBlend(), 255);
  EXPECT_EQ(*target->PixelAddress(7, 7), LerpOpaque(0xFFFF0000u, 0xFF0000FFu, 128));
  // A alone at div255(127 * 255) = 127, B alone at 128, both over black.
  EXPECT_EQ(*target->PixelAddress(1, 1), LerpOpaque(0xFF000000u, 0xFFFF0000u, 127));
  // The part of A outside the overlap is L-shaped. This pixel lies above the overlap and the next
  // one to its left, so both arms are checked.
  EXPECT_EQ(*target->PixelAddress(8, 2), LerpOpaque(0xFF000000u, 0xFFFF0000u, 127));
  EXPECT_EQ(*target->PixelAddress(2, 8), LerpOpaque(0xFF000000u, 0xFFFF0000u, 127));
  EXPECT_EQ(*target->PixelAddress(13, 13), LerpOpaque(0xFF000000u, 0xFF0000FFu, 128));
  EXPECT_EQ(*target->PixelAddress(12, 6), LerpOpaque(0xFF000000u, 0xFF0000FFu, 128));
  EXPECT_EQ(*target->PixelAddress(20, 20), 0xFF000000u);
  // Inside the rectangle that encloses both views but in neither of them, so it must stay black.
  EXPECT_EQ(*target->PixelAddress(12, 2), 0xFF000000u);
}

TEST(CrossFadeViews, EndsAndRefusals) {
  PlainPath plain;
  auto red = Filled(4, 4, 0xFFFF0000u);
  auto blue = Filled(4, 4, 0xFF0000FFu);
  TImageView a, b;
  a.SetImage(red.get());
  b.SetImage(blue.get());
  auto target = Filled(10, 10, 0xFF000000u);
  // At level 0 the first view is drawn in full and the second leaves the target unchanged; at 255
  // the second is drawn in full.
  CrossFadeViews(*target, a, 0, 0, b, 6, 6, 0);
  EXPECT_EQ(*target->PixelAddress(0, 0), 0xFFFF0000u);
  EXPECT_EQ(*target->PixelAddress(6, 6), 0xFF000000u);
  CrossFadeViews(*target, a, 0, 0, b, 6, 6, 255);
  EXPECT_EQ(*target->PixelAddress(6, 6), 0xFF0000FFu);

  // Apart: each alone at its share.
  auto apart = Filled(10, 10, 0xFF000000u);
  CrossFadeViews(*apart, a, 0, 0, b, 6, 6, 51);
  // The first view gets the remaining share, 255 - 51 = 204.
  EXPECT_EQ(*apart->PixelAddress(0, 0), LerpOpaque(0xFF000000u, 0xFFFF0000u, 204));
  EXPECT_EQ(*apart->PixelAddress(9, 9), LerpOpaque(0xFF000000u, 0xFF0000FFu, 51));

  // Different blend levels or modes draw nothing.
  auto none = Filled(10, 10, 0xFF000000u);
  b.SetBlend(200);
  CrossFadeViews(*none, a, 0, 0, b, 2, 2, 100);
  b.SetBlend(255);
  // Both modes are equal here and the levels match again, yet nothing is drawn: the fade does not
  // accept views in add mode.
  a.SetBlendMode(BlendAdd);
  b.SetBlendMode(BlendAdd);
  CrossFadeViews(*none, a, 0, 0, b, 2, 2, 100);
  EXPECT_EQ(Read(*none), Read(*Filled(10, 10, 0xFF000000u)));
}

// ---------------------------------------------------------------------------------------------
// Direct copies into surfaces.

class FakeSurface final : public TLockableSurface {
 public:
  // Rows are 3 bytes longer than their pixels, so a writer that takes the width for the pitch
  // lands in the wrong place from the second row on. The memory is filled with 0xEE to mark bytes
  // that were not written.
  FakeSurface(int32_t format, int32_t w, int32_t h, int32_t bytes)
      : format_(format),
        width_(w),
        height_(h),
        pitch_(w * bytes + 3),
        memory_(static_cast<size_t>(pitch_ * h), 0xEE) {}

  // Counts every attempt, refused ones included. The busy answers come first and run out one per
  // call, then a set fail flag refuses for good; the memory description is filled in only on
  // success.
  SurfaceLockResult Lock(TSurfaceMemory* m) override {
    ++locks;
    if (busy > 0) {
      --busy;
      return SurfaceLockResult::StillDrawing;
    }
    if (fail) return SurfaceLockResult::Failed;
    *m = TSurfaceMemory{memory_.data(), pitch_, width_, height_};
    return SurfaceLockResult::Locked;
  }
  void Unlock() override { ++unlocks; }
  int32_t GetPixelFormatCode() const override { return format_; }

  const uint8_t* At(int32_t x, int32_t y, int32_t bytes) const {
    return memory_.data() + y * pitch_ + x * bytes;
  }
  // Looks at the padding after each row as well as at the pixels.
  bool Untouched() const {
    for (uint8_t b : memory_) {
      if (b != 0xEE) return false;
    }
    return true;
  }

  int busy = 0;
  bool fail = false;
  int locks = 0;
  int unlocks = 0;

 private:
  // The order matters: members are initialised as declared, and memory_ takes its size from pitch_
  // and height_.
  int32_t format_, width_, height_, pitch_;
  std::vector<uint8_t> memory_;
};

TEST(PresentToSurface, WritesEachFormat) {
  auto image = Filled(2, 1, 0x80FF8040u);  // alpha 128, R 255, G 128, B 64
  TImageView view;
  view.SetImage(image.get());
  struct Case {
    int32_t format;
    int32_t bytes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {PixFmtRgb555, 2, {0x08, 0x7E}},  // (31 << 10) | (16 << 5) | 8 = 0x7E08
      {PixFmtRgb565, 2, {0x08, 0xFC}},  // (31 << 11) | (32 << 5) | 8 = 0xFC08
      {PixFmtRgb24, 3, {64, 128, 255}},
      {PixFmtBgr24, 3, {255, 128, 64}},
      {PixFmtXrgb32, 4, {0x40, 0x80, 0xFF, 0x80}},
      {PixFmtXbgr32, 4, {0xFF, 0x80, 0x40, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FakeSurface surface(c.format, 4, 3, c.bytes);
    // Row 2 is the last row, and columns 0 and 3 stay free on either side to catch writes that are
    // too wide. The source alpha of 128 does not mix the colour with the surface.
    view.PresentToSurface(surface, 1, 2, TRect{0, 0, 2, 1});
    EXPECT_EQ(surface.locks, 1);
    EXPECT_EQ(surface.unlocks, 1);
    for (int32_t x = 1; x <= 2; ++x) {
      EXPECT_EQ(
          std::vector<uint8_t>(surface.At(x, 2, c.bytes), surface.At(x, 2, c.bytes) + c.bytes),
          c.expected);
    }
    EXPECT_EQ(*surface.At(0, 2, c.bytes), 0xEE);
    EXPECT_EQ(*surface.At(3, 2, c.bytes), 0xEE);
  }
}

TEST(PresentToSurface, OtherFormatsLocksAndKeys) {
  auto image = Filled(3, 1, 0xFF102030u);
  *image->PixelAddress(1, 0) = 0x00000000u;
  // Set before SetImage, since the view takes over keying from the image at that moment. The
  // transparent pixel in the middle then equals the key of 0.
  image->SetFlags(ArgbColorKeyed);
  TImageView view;
  view.SetImage(image.get());

  FakeSurface other(PixFmtOther24, 4, 4, 3);
  // A format that cannot be written still goes through a full lock and unlock, but leaves the
  // memory alone.
  view.PresentToSurface(other, 0, 0, TRect{0, 0, 3, 1});
  EXPECT_EQ(other.locks, 1);
  EXPECT_EQ(other.unlocks, 1);
  EXPECT_TRUE(other.Untouched());

  FakeSurface busy(PixFmtXrgb32, 4, 4, 4);
  busy.busy = 2;
  view.PresentToSurface(busy, 0, 0, TRect{0, 0, 3, 1});
  // Two busy answers and one success make three attempts, and only the successful lock is paired
  // with an unlock.
  EXPECT_EQ(busy.locks, 3);
  EXPECT_EQ(busy.unlocks, 1);
  uint32_t p;
  // Rows here are 19 bytes apart, so a pixel may not be aligned for a 32-bit read; memcpy avoids
  // that.
  std::memcpy(&p, busy.At(0, 0, 4), 4);
  EXPECT_EQ(p, 0xFF102030u);
  EXPECT_EQ(*busy.At(1, 0, 4), 0xEE);  // keyed: not written
  std::memcpy(&p, busy.At(2, 0, 4), 4);
  EXPECT_EQ(p, 0xFF102030u);

  FakeSurface failing(PixFmtXrgb32, 4, 4, 4);
  failing.fail = true;
  view.PresentToSurface(failing, 0, 0, TRect{0, 0, 3, 1});
  EXPECT_TRUE(failing.Untouched());

  // Only what lies inside the surface is written; an empty source locks nothing.
  FakeSurface edge(PixFmtXrgb32, 4, 4, 4);
  // Of the three source pixels, the first lands on column 2, the keyed one would fall on column 3,
  // and the last lies past the edge. In the next call, at x = -2, only the last one is inside, on
  // column 0.
  view.PresentToSurface(edge, 2, 3, TRect{0, 0, 3, 1});
  view.PresentToSurface(edge, -2, 0, TRect{0, 0, 3, 1});
  std::memcpy(&p, edge.At(2, 3, 4), 4);
  EXPECT_EQ(p, 0xFF102030u);
  std::memcpy(&p, edge.At(0, 0, 4), 4);
  EXPECT_EQ(p, 0xFF102030u);
  FakeSurface untouched(PixFmtXrgb32, 4, 4, 4);
  view.PresentToSurface(untouched, 0, 0, TRect{1, 0, 1, 1});
  EXPECT_EQ(untouched.locks, 0);
}

class FakeScreenLink final : public TScreenLink {
 public:
  // previous_ is read before the body replaces the global link, and the destructor puts it back.
  // Nested links therefore have to be destroyed in reverse order, as local objects are.
  explicit FakeScreenLink(TSize size) : size_(size), previous_(gScreenLink) { gScreenLink = this; }
  virtual ~FakeScreenLink() { gScreenLink = previous_; }
  void AddDirtyRect(const TRect&) override {}
  TSize GetScreenSize() const override { return size_; }

 private:
  TSize size_;
  TScreenLink* previous_;
};

TEST(PresentToSurface, ClippedToTheScreen) {
  // The screen is smaller than the 8 x 8 surface, so the limit that applies is the screen and not
  // the surface memory.
  FakeScreenLink screen(TSize{3, 2});
  auto image = MarkedImage(4, 4);
  TImageView view;
  view.SetImage(image.get());
  FakeSurface surface(PixFmtXrgb32, 8, 8, 4);
  // Source column 0 falls off the left side, so columns 1 to 3 land on 0 to 2. The image has four
  // rows, but the screen height stops the copy after two.
  view.PresentToSurfaceClipped(surface, -1, 0);
  uint32_t p;
  std::memcpy(&p, surface.At(0, 0, 4), 4);
  EXPECT_EQ(p, Marker(1, 0));
  std::memcpy(&p, surface.At(2, 1, 4), 4);
  EXPECT_EQ(p, Marker(3, 1));
  EXPECT_EQ(*surface.At(3, 0, 4), 0xEE);  // right of the screen
  EXPECT_EQ(*surface.At(0, 2, 4), 0xEE);  // below the screen
}

}  // namespace
