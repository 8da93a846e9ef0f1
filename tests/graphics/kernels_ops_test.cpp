// The channel arithmetic, the per-pixel operators and the rectangle row operations.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_test_util.h"

namespace {

using kernels_test::PathScope;

// Walks all values up to 255 * 255 * 255 = 16581375, the largest product of three 8-bit factors.
// Truncation is part of the contract: 254 must give 0 and 509 must give 1, so a rounding variant
// fails even though it is never more than one off.
TEST(KernelArithmetic, Div255TruncatesOverTheWholeRange) {
  for (uint32_t x = 0; x <= 255u * 255u * 255u; ++x) {
    if (Div255(x) != x / 255) {
      // FAIL returns from the test, so only the first wrong value is reported instead of millions.
      FAIL() << "Div255(" << x << ") = " << Div255(x);
    }
  }
}

// The expected words are literals worked out by hand, so a mistake in a formula can't also hide in
// the expectation. Pixels are 0xAARRGGBB. In "lerp channels" the red byte is (16 * 155 + 240 *
// 100) / 255 = 26480 / 255, truncated to 103 = 0x67. In "multiply 128" div255(128 * 100) = 50, 128
// - 50 = 78, div255(78 * 200) = 61, and 200 - 61 = 139 = 0x8B.
TEST(KernelArithmetic, FormulasOnHandPickedChannels) {
  struct Case {
    const char* what;
    uint32_t got;
    uint32_t want;
  };
  const Case cases[] = {
      // div255(d * (255 - k) + s * k) per channel, alpha 255.
      {"lerp white over black at 128", LerpOpaque(0xFF000000, 0xFFFFFFFF, 128), 0xFF808080},
      {"lerp channels", LerpOpaque(0x00102030, 0x80F0E0D0, 100), 0xFF676B6E},
      {"lerp k 0 keeps d's colour", LerpOpaque(0x11223344, 0xFFFFFFFF, 0), 0xFF223344},
      // weight(sA, k): sA at 255; 0 when sA * k < 255.
      {"weight at full opacity", AlphaWeight(77, 255), 77},
      {"weight below one", AlphaWeight(1, 254), 0},
      {"weight product", AlphaWeight(200, 100), 78},
      {"add saturates per channel", AddSaturate(0x00F01020, 0x00203040), 0x00FF4060},
      {"subtract clamps at 0", SubtractSaturate(0x00102030, 0x00201020), 0x00001010},
      // k = 255: div255(d * s); else d - div255((k - div255(k * s)) * d).
      {"multiply full", MultiplyLerpRgb(0x00C864FF, 0x00648080, 255), 0xFF4E3280},
      {"multiply 128", MultiplyLerpRgb(0x00C80000, 0x00640000, 128), 0xFF8B0000},
      {"multiply over alpha", MultiplyOverArgb(0x40C80000, 0x00640000, 128), 0xA08B0000},
      {"multiply over k 255 is opaque", MultiplyOverArgb(0x10C80000, 0x00640000, 255), 0xFF4E0000},
      {"modulate every byte", ModulateArgb(0x80FF4020, 0x80808080), 0x40802010},
      {"scale rgb drops alpha", ScaleRgb(0xFFFF8040, 128), 0x00804020},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// One call op(d, s, k) and the whole pixel it must return, alpha included. Both operator tests
// below use it, one for opaque destinations and one for destinations with alpha.
struct OpCase {
  const char* what;
  TPixelOp op;
  uint32_t d;
  uint32_t s;
  uint32_t k;
  uint32_t want;
};

// Besides the arithmetic, these cases fix what happens to the alpha byte. A draw with no effect
// hands back d untouched (multiply at weight 0 keeps 0x00C80000), while one that changes the
// colour stores alpha 255, as subtract does with 0x12345678. Lerp and blend at full weight return
// s bit for bit, even with alpha 0x12.
TEST(PixelOperators, OpaqueDestinations) {
  // The source-alpha forms first reduce sA and k to one weight. "Blend combined weight" has 128 *
  // 128 / 255 = 64, so white over black gives 0x40 per channel, and sA 1 with k 254 truncates to 0
  // and leaves d.
  const OpCase cases[] = {
      {"lerp k 0", PixelLerp, 0xFF112233, 0xFFFFFFFF, 0, 0xFF112233},
      {"lerp k 255 returns s as is", PixelLerp, 0xFF112233, 0x12345678, 255, 0x12345678},
      {"lerp between", PixelLerp, 0xFF000000, 0xFFFFFFFF, 128, 0xFF808080},
      {"blend sA 1 k 254 keeps d", PixelBlend, 0xFF112233, 0x01FFFFFF, 254, 0xFF112233},
      {"blend weight 255 returns s", PixelBlend, 0xFF112233, 0xFFABCDEF, 255, 0xFFABCDEF},
      {"blend sA 128", PixelBlend, 0xFF000000, 0x80FFFFFF, 255, 0xFF808080},
      {"blend combined weight", PixelBlend, 0xFF000000, 0x80FFFFFF, 128, 0xFF404040},
      {"add white at 255", PixelAdd, 0x12345678, 0x00FFFFFF, 255, 0xFFFFFFFF},
      {"add black leaves d", PixelAdd, 0x12345678, 0xFF000000, 255, 0x12345678},
      {"add scaled", PixelAdd, 0xFF101010, 0x00FF8000, 128, 0xFF905010},
      {"add alpha uses weight", PixelAddAlpha, 0xFF101010, 0x80FF8000, 255, 0xFF905010},
      {"add alpha weight 0", PixelAddAlpha, 0x00101010, 0x00FF8000, 255, 0x00101010},
      {"subtract white at 255", PixelSubtract, 0x12345678, 0x00FFFFFF, 255, 0xFF000000},
      {"subtract alpha", PixelSubtractAlpha, 0xFFFFFFFF, 0x80FF8000, 255, 0xFF7FBFFF},
      {"multiply k 0", PixelMultiply, 0x00C80000, 0x00640000, 0, 0x00C80000},
      {"multiply", PixelMultiply, 0x00C80000, 0x00640000, 128, 0xFF8B0000},
      {"multiply alpha weight", PixelMultiplyAlpha, 0x00C80000, 0x80640000, 255, 0xFF8B0000},
      {"multiply alpha weight 0", PixelMultiplyAlpha, 0x00C80000, 0x00640000, 255, 0x00C80000},
  };
  for (const OpCase& c : cases) EXPECT_EQ(c.op(c.d, c.s, c.k), c.want) << c.what;
}

// A destination of alpha 0 is the special case here. Over const makes it opaque with the source's
// colour even at k 100, while over alpha gives it the weight as its alpha (0x80). Add and multiply
// turn it into 0 when they have something to draw, but a black add returns it unchanged, hidden
// colour included.
TEST(PixelOperators, DestinationsWithAlpha) {
  // "Over const" takes its expectation from BlendOver, with k 128 written as the source alpha
  // 0x80, so it ties the two functions together instead of fixing a number. "Multiply over" raises
  // the alpha from 0x40 to 0xA0, which is 64 + 128 - 32, where 32 = div255(64 * 128).
  const OpCase cases[] = {
      {"over const k 0", PixelOverConst, 0x40112233, 0xFFFFFFFF, 0, 0x40112233},
      {"over const k 255", PixelOverConst, 0x40112233, 0x12345678, 255, 0x12345678},
      {"over const onto transparent is opaque", PixelOverConst, 0x00112233, 0x12345678, 100,
       0xFF345678},
      {"over const", PixelOverConst, 0x80FFFFFF, 0x00FFFFFF, 128,
       BlendOver(0x80FFFFFF, 0x80FFFFFF)},
      {"over alpha onto transparent keeps weight", PixelOverAlpha, 0x00112233, 0x80345678, 255,
       0x80345678},
      {"over alpha weight 0", PixelOverAlpha, 0x40112233, 0x01345678, 254, 0x40112233},
      {"over alpha", PixelOverAlpha, 0xFF000000, 0x80FFFFFF, 255, 0xFF808080},
      {"add onto transparent", PixelAddOnAlpha, 0x00112233, 0x00FFFFFF, 255, 0x00000000},
      {"add keeps d alpha", PixelAddOnAlpha, 0x40101010, 0x00FF8000, 128, 0x40905010},
      {"add black leaves d", PixelAddOnAlpha, 0x00112233, 0xFF000000, 255, 0x00112233},
      {"add alpha onto transparent", PixelAddAlphaOnAlpha, 0x00112233, 0xFFFFFFFF, 255, 0},
      {"subtract keeps alpha", PixelSubtractOnAlpha, 0x40FFFFFF, 0x00FFFFFF, 255, 0x40000000},
      {"subtract alpha", PixelSubtractAlphaOnAlpha, 0x40FFFFFF, 0x80FF8000, 255, 0x407FBFFF},
      {"multiply onto transparent", PixelMultiplyOnAlpha, 0x00C80000, 0x00640000, 128, 0},
      {"multiply over", PixelMultiplyOnAlpha, 0x40C80000, 0x00640000, 128, 0xA08B0000},
      {"multiply k 255 gives alpha 255", PixelMultiplyOnAlpha, 0x10C80000, 0x00640000, 255,
       0xFF4E0000},
      {"multiply alpha weight 0", PixelMultiplyAlphaOnAlpha, 0x40C80000, 0x00640000, 255,
       0x40C80000},
  };
  for (const OpCase& c : cases) EXPECT_EQ(c.op(c.d, c.s, c.k), c.want) << c.what;
}

// Covers all 16 combinations of four blend modes, source alpha and destination alpha. Operators
// are compared by function address, so an equivalent function under another name would not pass.
TEST(PixelOperators, SelectionByModeAndSourceAlpha) {
  struct Case {
    uint32_t mode;
    bool sourceAlpha;
    bool destinationAlpha;
    TPixelOp want;
  };
  const Case cases[] = {
      {BlendNormal, false, false, PixelLerp},
      {BlendNormal, true, false, PixelBlend},
      {BlendAdd, false, false, PixelAdd},
      {BlendAdd, true, false, PixelAddAlpha},
      {BlendSubtract, false, false, PixelSubtract},
      {BlendSubtract, true, false, PixelSubtractAlpha},
      {BlendMultiply, false, false, PixelMultiply},
      {BlendMultiply, true, false, PixelMultiplyAlpha},
      {BlendNormal, false, true, PixelOverConst},
      {BlendNormal, true, true, PixelOverAlpha},
      {BlendAdd, false, true, PixelAddOnAlpha},
      {BlendAdd, true, true, PixelAddAlphaOnAlpha},
      {BlendSubtract, false, true, PixelSubtractOnAlpha},
      {BlendSubtract, true, true, PixelSubtractAlphaOnAlpha},
      {BlendMultiply, false, true, PixelMultiplyOnAlpha},
      {BlendMultiply, true, true, PixelMultiplyAlphaOnAlpha},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectPixelOp(c.mode, c.sourceAlpha, c.destinationAlpha), c.want)
        << c.mode << " " << c.sourceAlpha << " " << c.destinationAlpha;
  }
}

// ---------------------------------------------------------------------------------------------
// Rectangle row operations over a 3 x 2 block inside rows of 5 pixels: the two pixels right of
// the block must never change.

constexpr int32_t kRowPixels = 5;
// Differs from every input and expected pixel in the tables, so a fill or copy that runs past the
// block's width shows up.
constexpr uint32_t kPad = 0x5A5A5A5A;

// The second row swaps a and b, so each value is met at odd and even positions, and a wrong stride
// gives a visibly different pattern. The width of 3 also leaves an odd pixel after any step of
// two.
std::vector<uint32_t> Block(uint32_t a, uint32_t b) {
  // Row 0: a, b, a; row 1: b, a, b.
  return {a, b, a, kPad, kPad, b, a, b, kPad, kPad};
}

void ExpectPadKept(const std::vector<uint32_t>& px) {
  for (int row = 0; row < 2; ++row) {
    for (int i = 3; i < kRowPixels; ++i) EXPECT_EQ(px[row * kRowPixels + i], kPad);
  }
}

using RowOp = void (*)(TArgbColor*, int32_t, int32_t, int32_t, TArgbColor);

// The path is part of the case because the plain and SIMD rows may rightly give different pixels
// for the same input. wantA and wantB are what a and b become wherever they stand in the block.
struct RectCase {
  const char* what;
  RowOp op;
  bool simd;
  uint32_t a;
  uint32_t b;
  uint32_t colour;
  uint32_t wantA;
  uint32_t wantB;
};

TEST(RectRows, EveryOperationOnBothPaths) {
  // In "blend simd" the channel 0x11 becomes 17 + ((238 * 129) >> 8) = 17 + 119 = 136 = 0x88. The
  // plain and SIMD adds agree on the opaque pixel and differ on the one with alpha 0, which only
  // the SIMD rows change. A colour of alpha 0 draws nothing in blend and add, but fill stores it.
  const RectCase cases[] = {
      {"fill stores alpha 0 too", FillRectRows, false, 0xFF000000, 0x80808080, 0x00123456,
       0x00123456, 0x00123456},
      {"fill simd", FillRectRows, true, 0xFF000000, 0x80808080, 0x00123456, 0x00123456,
       0x00123456},
      {"blend alpha 0 draws nothing", BlendRectRows, false, 0xFF000000, 0x00112233, 0x00FFFFFF,
       0xFF000000, 0x00112233},
      {"blend alpha 255 fills", BlendRectRows, true, 0xFF000000, 0x00112233, 0xFFABCDEF,
       0xFFABCDEF, 0xFFABCDEF},
      // Plain: over composition; a transparent pixel takes the colour as it is.
      {"blend plain", BlendRectRows, false, 0xFF000000, 0x00112233, 0x80FFFFFF, 0xFF808080,
       0x80FFFFFF},
      // SIMD: lerp256 with 128' = 129 on the colour lanes, the pixel's alpha kept.
      {"blend simd", BlendRectRows, true, 0xFF000000, 0x00112233, 0x80FFFFFF, 0xFF808080,
       0x00889199},
      // Plain: colour scaled by its alpha (div255), added where the pixel's alpha is not 0.
      {"add plain", AddRectRows, false, 0xFF102030, 0x00102030, 0x80FF8040, 0xFF906050,
       0x00102030},
      // SIMD: (c * 129) >> 8 per lane, added to every pixel, alpha adds 0.
      {"add simd", AddRectRows, true, 0xFF102030, 0x00102030, 0x80FF8040, 0xFF906050,
       0x00906050},
      {"add alpha 0 draws nothing", AddRectRows, true, 0xFF102030, 0x00102030, 0x00FF8040,
       0xFF102030, 0x00102030},
      {"add saturates", AddRectRows, false, 0xFFF0F0F0, 0x80F0F0F0, 0xFFFFFFFF, 0xFFFFFFFF,
       0x80FFFFFF},
      {"subtract plain", SubtractRectRows, false, 0xFF906050, 0x00906050, 0x80FF8040,
       0xFF102030, 0x00906050},
      {"subtract simd", SubtractRectRows, true, 0xFF906050, 0x00906050, 0x80FF8040,
       0xFF102030, 0x00102030},
      {"subtract clamps", SubtractRectRows, true, 0xFF102030, 0xFF102030, 0xFFFFFFFF,
       0xFF000000, 0xFF000000},
  };
  for (const RectCase& c : cases) {
    // The scope must outlive the call to c.op below, since it decides which path the row operation
    // takes.
    PathScope path(c.simd);
    std::vector<uint32_t> px = Block(c.a, c.b);
    // Width and height are in pixels and rows, but the stride is in bytes: 5 pixels * 4 = 20.
    c.op(px.data(), 3, 2, kRowPixels * 4, c.colour);
    EXPECT_EQ(px[0], c.wantA) << c.what;
    EXPECT_EQ(px[1], c.wantB) << c.what;
    // Row 1 starts with b, so the expected values change places.
    EXPECT_EQ(px[kRowPixels], c.wantB) << c.what;
    EXPECT_EQ(px[kRowPixels + 1], c.wantA) << c.what;
    ExpectPadKept(px);
  }
}

TEST(RectRows, CopyMovesOverlappingRows) {
  // Source and target share memory here, one pixel apart. A plain forward copy would smear the
  // first pixel along the row and give 1, 1, 1, 1, 1 instead of 1, 1, 2, 3, 4.
  std::vector<uint32_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Two rows of 4 pixels moved right by one within rows of 5.
  CopyRectRows(px.data() + 1, px.data(), 4, 2, kRowPixels * 4, kRowPixels * 4);
  EXPECT_EQ(px, (std::vector<uint32_t>{1, 1, 2, 3, 4, 6, 6, 7, 8, 9}));
  // Rows of different strides.
  std::vector<uint32_t> dst(6, 0);
  // Reads px as the first copy left it: pixels 1, 2 of row 0 and 6, 7 of row 1. The target stride
  // comes before the source stride, 12 bytes against 20, and the zeros in the third column show
  // that only two pixels per row are written.
  CopyRectRows(dst.data(), px.data() + 1, 2, 2, 3 * 4, kRowPixels * 4);
  EXPECT_EQ(dst, (std::vector<uint32_t>{1, 2, 0, 6, 7, 0}));
}

// The colour has alpha 0x80, so leaving the pixels alone must come from the zero width or height
// and not from the rule that alpha 0 draws nothing.
TEST(RectRows, EmptyRectanglesTouchNothing) {
  for (bool simd : {false, true}) {
    PathScope path(simd);
    for (RowOp op : {FillRectRows, BlendRectRows, AddRectRows, SubtractRectRows}) {
      std::vector<uint32_t> px = Block(0xFF102030, 0x80405060);
      const std::vector<uint32_t> before = px;
      op(px.data(), 0, 2, kRowPixels * 4, 0x80FFFFFF);
      op(px.data(), 3, 0, kRowPixels * 4, 0x80FFFFFF);
      EXPECT_EQ(px, before);
    }
  }
}

// EnableMmx returns the state that results, not whether the request succeeded, so switching off
// returns false. A request for true may be turned down, and then the result and gUseMmx must still
// agree.
TEST(PathSelection, EnableMmxFollowsTheRequest) {
  EXPECT_FALSE(EnableMmx(false));
  EXPECT_EQ(gUseMmx, 0);
  const bool on = EnableMmx(true);
  EXPECT_EQ(gUseMmx != 0, on);
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so on this platform the request has to be granted.
  EXPECT_TRUE(on);
#endif
}

}  // namespace
