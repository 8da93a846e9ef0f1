// Fonts, the glyph walk, glyph placement and bold widening, and the image and coverage painters,
// on the fake glyph source (tmHeight = h, tmAscent = h - h / 4; default glyphs are solid blocks
// one pixel inside their cells).

#include "graphics/glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/sjis.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"

namespace {

// Text colour, shadow and outline colour, and background differ, so a pixel's value tells which
// pass painted it last.
constexpr TArgbColor kWhite = 0xFFFFFFFF;
constexpr TArgbColor kEdge = 0xFF102030;
constexpr TArgbColor kClear = 0x00000000;

class GlyphTest : public ::testing::Test {
protected:
  platform::FakeGlyphs glyphs_;
  // Declared after glyphs_, so it is destroyed first and does not outlive the fake it points to.
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};

  // A created font of height 24 with the given style and no shadow offset surprises.
  TFont MakeFont(uint32_t style) {
    // Height stays at the default 24, so cells are 24 high with an ascent of 18, half-width
    // characters advance by 12 and full-width ones by 24; the expected positions below rest on
    // these numbers.
    TFont font;
    font.Style = style;
    EXPECT_TRUE(font.CreateFont());
    return font;
  }

  // A solid shape of level 16.
  static platform::FakeGlyphShape Solid(int32_t w, int32_t h, int32_t ox, int32_t oy) {
    return platform::FakeGlyphShape{w, h, ox, oy,
                                    std::vector<uint8_t>(static_cast<size_t>(w * h), 16)};
  }
};

// An image cleared to transparent.
struct Image {
  TArgbImage image;
  Image(int32_t w, int32_t h) { EXPECT_TRUE(image.CreateFilled(w, h, kClear)); }
  TArgbColor At(int32_t x, int32_t y) const { return image.GetPixel(x, y); }
  // Pixels that are not transparent, as "x,y" strings in row order.
  std::vector<std::string> Inked() const {
    std::vector<std::string> out;
    for (int32_t y = 0; y < image.Height; ++y) {
      for (int32_t x = 0; x < image.Width; ++x) {
        if (image.GetPixel(x, y) != kClear)
          out.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    }
    return out;
  }
};

// An 8-bit coverage buffer with its own bytes; the padding past the width is filled with 0xEE.
struct Coverage {
  // channel points into these bytes, so the vector must not be resized, and a copied Coverage
  // would still write to the first one's buffer.
  std::vector<uint8_t> bytes;
  TAlphaChannel channel;
  Coverage(int32_t w, int32_t h, int32_t pitch, uint8_t fill = 0) {
    bytes.assign(static_cast<size_t>(pitch * h), 0xEE);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) bytes[static_cast<size_t>(y * pitch + x)] = fill;
    }
    channel.data = bytes.data();
    channel.size = static_cast<int32_t>(bytes.size());
    channel.Width = w;
    channel.Height = h;
    channel.pitch = pitch;
  }
  uint8_t At(int32_t x, int32_t y) const {
    return bytes[static_cast<size_t>(y * channel.pitch + x)];
  }
  // The whole pitch, padding included, so comparing a row also shows writes beyond the width.
  std::vector<uint8_t> Row(int32_t y) const {
    return std::vector<uint8_t>(bytes.begin() + y * channel.pitch,
                                bytes.begin() + (y + 1) * channel.pitch);
  }
};

// Records every glyph the walk renders, then renders it as usual.
class RecordingRenderer : public TGlyphRenderer {
public:
  struct Call {
    int32_t x, y, code, ascent;
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::vector<Call> calls;

  // The walk calls this once per character, spaces included, with the pen position before the
  // glyph's own origin is applied. Forwarding to the base keeps the painted result the same as
  // without the recorder.
  void RenderGlyph(TGlyphPainter& painter, int32_t x, int32_t y, platform::GlyphFont& source,
                   int32_t code, int32_t ascent) override {
    calls.push_back(Call{x, y, code, ascent});
    TGlyphRenderer::RenderGlyph(painter, x, y, source, code, ascent);
  }
};

// Records every single copy the image painter draws, then draws it.
class RecordingImagePainter : public TGlyphImagePainter {
public:
  struct Copy {
    int32_t x, y;
    TArgbColor colour;
    friend bool operator==(const Copy&, const Copy&) = default;
  };
  std::vector<Copy> copies;

  using TGlyphImagePainter::TGlyphImagePainter;
  // Shadow, outline and face each come through here as separate copies, so the order of the vector
  // is the painting order.
  void PaintGlyphWith(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) override {
    copies.push_back(Copy{x, y, colour});
    TGlyphImagePainter::PaintGlyphWith(x, y, w, h, colour);
  }
};

// The source literals are UTF-8, but the text functions walk Shift-JIS bytes.
std::string Sjis(const char* utf8) { return Utf8ToSjisString(utf8); }

// ---------------------------------------------------------------------------------------------
// TFont

TEST_F(GlyphTest, FontDefaults) {
  TFont font;
  EXPECT_EQ(font.FaceName, Sjis("ＭＳ ゴシック"));
  EXPECT_EQ(font.Style, FontAntialias);
  EXPECT_EQ(font.Height, 24);
  EXPECT_EQ(font.TextColor, 0xFFFFFFFFu);
  EXPECT_EQ(font.EdgeColor, 0xFF1F1F1Fu);
  EXPECT_EQ(font.Angle, 0.0f);
  EXPECT_EQ(font.OutlineWidth, 1);
  EXPECT_EQ(font.ShadowX, 2);
  EXPECT_EQ(font.ShadowY, 2);
  EXPECT_TRUE(font.NeedsCreate);
  EXPECT_EQ(font.Handle, nullptr);
  EXPECT_EQ(font.HandleId(), 0u);
}

TEST_F(GlyphTest, CreateFontAsksForWeightAndItalicFromTheStyle) {
  struct Case {
    uint32_t style;
    int32_t weight;
    bool italic;
  };
  // Bold and BoldExtra each add 300 to a base of 400, so either alone gives 700 and both together
  // 1000. Underline, strike-out, outline and shadow do not change the weight or slant asked for.
  const Case cases[] = {
      {0, 400, false},
      {FontBold, 700, false},
      {FontBoldExtra, 700, false},
      {FontBold | FontBoldExtra, 1000, false},
      {FontItalic | FontAntialias, 400, true},
      {FontUnderline | FontStrikeOut | FontOutline | FontShadow, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TFont font;
    font.Style = c.style;
    font.FaceName = "face";
    font.Height = 30;
    ASSERT_TRUE(font.CreateFont());
    const platform::FontRequest& request = glyphs_.FontRequests().back();
    EXPECT_EQ(request.face, "face");
    EXPECT_EQ(request.height, 30);
    EXPECT_EQ(request.weight, c.weight);
    EXPECT_EQ(request.italic, c.italic);
    EXPECT_EQ(font.FontInUse().Metrics().height, 30);
  }
}

TEST_F(GlyphTest, EveryCreationIsANewHandleAndACopyHasNone) {
  TFont font;
  font.Style = FontShadow | FontBold;
  font.ShadowX = -5;
  font.Angle = 12.5f;
  font.FaceName = "x";
  ASSERT_TRUE(font.CreateFont());
  // Cleared by hand so that a true value in the copy must come from the copying, not from the
  // source.
  font.NeedsCreate = false;
  const uint64_t first = font.HandleId();
  // SetHeight creates the font again at once, which gives a new id and metrics without a further
  // CreateFont.
  font.SetHeight(32);
  EXPECT_NE(font.HandleId(), first);
  EXPECT_NE(font.HandleId(), 0u);
  EXPECT_EQ(font.FontInUse().Metrics().height, 32);

  TFont copy(font);
  EXPECT_EQ(copy.Handle, nullptr);
  EXPECT_TRUE(copy.NeedsCreate);
  EXPECT_EQ(copy.Style, font.Style);
  EXPECT_EQ(copy.ShadowX, -5);
  EXPECT_EQ(copy.Angle, 12.5f);
  EXPECT_EQ(copy.Height, 32);
  EXPECT_EQ(copy.FaceName, "x");

  TFont assigned;
  ASSERT_TRUE(assigned.CreateFont());
  assigned.NeedsCreate = false;
  // The target already had a handle of its own; assignment takes over the settings but leaves it
  // with none, so it has to be created again before its new height counts.
  assigned = font;
  EXPECT_EQ(assigned.Handle, nullptr);
  EXPECT_TRUE(assigned.NeedsCreate);
  EXPECT_EQ(assigned.Height, 32);

  font.DeleteFont();
  EXPECT_EQ(font.HandleId(), 0u);
}

// Without a handle, measuring and drawing fall back to a font of height 16, whatever Height says:
// a full-width character then measures 16 x 16. INT32_MIN, which has no positive counterpart in 32
// bits, fails too.
TEST_F(GlyphTest, AFailedCreationDrawsWithTheDefaultFont) {
  for (int32_t height : {0, platform::kMaxGlyphFontHeight + 1, INT32_MIN}) {
    TFont font;
    font.Height = height;
    EXPECT_FALSE(font.CreateFont());
    EXPECT_EQ(font.Handle, nullptr);
    EXPECT_EQ(font.Measure(Sjis("あ").c_str()), (TSize{16, 16}));
  }
  // A negative height asks for the same cell as the positive one.
  TFont negative;
  negative.Height = -20;
  ASSERT_TRUE(negative.CreateFont());
  EXPECT_EQ(negative.FontInUse().Metrics().height, 20);

  TFont uncreated;
  Image image(20, 20);
  TGlyphRenderer renderer;
  glyphs_.ClearRecords();
  renderer.DrawTextImage(image.image, 0, 0, uncreated, Sjis("あ").c_str(), kWhite, kEdge);
  ASSERT_EQ(glyphs_.GlyphRequests().size(), 1u);
  EXPECT_EQ(glyphs_.GlyphRequests()[0].height, 16);
  EXPECT_EQ(image.At(1, 1), kWhite);
}

TEST_F(GlyphTest, MeasureAddsTheAdvancesAndTheMargins) {
  struct Case {
    uint32_t style;
    int32_t shadowX, shadowY, outline;
    std::string text;
    TSize size;
  };
  // 12 for the half-width A plus 24 for the full-width character make the 36 that several rows
  // build on. An outline of 2 adds 2 * 2 + 1 = 5 to both sizes; a shadow of (-3, 1) adds 3 + 1 = 4
  // and 1 + 1 = 2. With both styles set, the larger margin counts instead of the sum: shadow 0 and
  // outline 3 give 36 + 7.
  const std::string mixed = "A" + Sjis("あ");
  const Case cases[] = {
      {0, 2, 2, 1, mixed, {36, 24}},
      {FontShadow, 2, 2, 1, mixed, {39, 27}},
      {FontShadow | FontOutline, 2, 2, 1, mixed, {39, 27}},
      {FontOutline, 2, 2, 2, mixed, {41, 29}},
      {FontShadow, -3, 1, 1, mixed, {40, 26}},
      {FontShadow | FontOutline, 0, 0, 3, mixed, {43, 31}},
      {0, 2, 2, 1, "", {0, 24}},
      {0, 2, 2, 1, "\x82", {12, 24}},  // a lead byte before the end is a one-byte character
      {0, 2, 2, 1, Sjis("あいう　"), {96, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " style " + std::to_string(c.style));
    TFont font = MakeFont(c.style);
    font.ShadowX = c.shadowX;
    font.ShadowY = c.shadowY;
    font.OutlineWidth = c.outline;
    EXPECT_EQ(font.Measure(c.text.c_str()), c.size);
  }
  TFont font = MakeFont(0);
  EXPECT_EQ(font.Measure(nullptr), (TSize{0, 24}));
}

TEST_F(GlyphTest, DrawOffsetKeepsShadowAndOutlineInside) {
  struct Case {
    uint32_t style;
    int32_t shadowX, shadowY;
    TPoint offset;
  };
  // A shadow to the left or up needs the face moved by its distance, an outline by 1, and with
  // both the larger wins on each axis: (2, -1) gives max(0, 1) and max(1, 1). Shadow distances are
  // ignored while FontShadow is off.
  const Case cases[] = {
      {0, -3, -3, {0, 0}},
      {FontShadow, -3, 2, {3, 0}},
      {FontShadow, 2, 2, {0, 0}},
      {FontOutline, -3, -3, {1, 1}},
      {FontShadow | FontOutline, -3, -4, {3, 4}},
      {FontShadow | FontOutline, 2, -1, {1, 1}},
  };
  for (const Case& c : cases) {
    TFont font;
    font.Style = c.style;
    font.ShadowX = c.shadowX;
    font.ShadowY = c.shadowY;
    EXPECT_EQ(font.GetDrawOffset(), c.offset) << c.style << " " << c.shadowX << "," << c.shadowY;
  }
}

TEST(GlyphMatrixTest, RotationFromTheSinglePrecisionAngle) {
  struct Case {
    float angle;
    platform::GlyphMatrix m;
  };
  // Entries are sine and cosine in 16.16 fixed point, cut towards zero: 30 degrees gives 0.8660 *
  // 65536 = 56755.8, stored as 56755, and 0.5 * 65536 = 32768. Angle 0 yields an exact 0x10000,
  // while a quarter or half turn comes out as 65535, one step short.
  const Case cases[] = {
      {0.0f, {0x10000, 0, 0, 0x10000}},       {90.0f, {0, 65535, -65535, 0}},
      {-90.0f, {0, -65535, 65535, 0}},        {180.0f, {-65535, 0, 0, -65535}},
      {45.0f, {46340, 46340, -46340, 46340}}, {30.0f, {56755, 32768, -32768, 56755}},
      {1.0f, {65526, 1143, -1143, 65526}},
  };
  for (const Case& c : cases) {
    const platform::GlyphMatrix m = BuildGlyphMatrix(c.angle);
    EXPECT_EQ(m, c.m) << c.angle << ": " << m.eM11 << " " << m.eM12 << " " << m.eM21 << " "
                      << m.eM22;
  }
  EXPECT_EQ(BuildGlyphMatrix(std::numeric_limits<float>::quiet_NaN()),
            (platform::GlyphMatrix{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// The glyph walk and placement

TEST_F(GlyphTest, WalkTakesWholeCharactersAndAdvancesByTheCell) {
  struct Case {
    std::string text;
    std::vector<RecordingRenderer::Call> calls;
  };
  // A lead byte joins the next byte only if that is a valid trail: 0x82 0xA0 is one character 24
  // wide, but 0x82 before a space stands alone, advances 12, and the space is walked as its own
  // character at 17. In the row with an embedded zero the walk stops there, so the A after it is
  // not reached.
  const Case cases[] = {
      {"A\x82\xA0", {{5, 7, 0x41, 18}, {17, 7, 0x82A0, 18}}},
      {"\x82", {{5, 7, 0x82, 18}}},
      {"\x82 A", {{5, 7, 0x82, 18}, {17, 7, 0x20, 18}, {29, 7, 0x41, 18}}},
      {std::string("\x82\xA0\0A", 4), {{5, 7, 0x82A0, 18}}},
      {"\x83\x5C\x5C", {{5, 7, 0x835C, 18}, {29, 7, 0x5C, 18}}},  // a trail 0x5C stays inside
      {"\xB1\x81\x40", {{5, 7, 0xB1, 18}, {17, 7, 0x8140, 18}}},
  };
  TFont font = MakeFont(FontAntialias);
  for (const Case& c : cases) {
    RecordingRenderer renderer;
    Image image(80, 40);
    renderer.DrawTextImageFontColors(image.image, 5, 7, font, c.text.c_str());
    EXPECT_EQ(renderer.calls, c.calls) << c.text;
  }
}

TEST_F(GlyphTest, GlyphsLandInTheirCellsAndSpacesPaintNothing) {
  // Default fake glyphs: one pixel inside the cell, 12 wide for "A", 24 for "あ".
  TFont font = MakeFont(FontAntialias);
  TGlyphRenderer renderer;
  Image image(64, 26);
  const std::string text = "A " + Sjis("あ");
  // Cells start at x 0, 12 and 24 and the line at y 1. Taking one pixel off each side leaves ink
  // in columns 1 to 10 and 25 to 46, rows 2 to 23; the cell of the space stays empty.
  renderer.DrawTextImage(image.image, 0, 1, font, text.c_str(), kWhite, kEdge);
  for (int32_t x = 0; x < 64; ++x) {
    const bool inA = x >= 1 && x < 11;
    const bool inFull = x >= 25 && x < 47;
    EXPECT_EQ(image.At(x, 12), inA || inFull ? kWhite : kClear) << x;
  }
  EXPECT_EQ(image.At(2, 1), kClear);  // cell top row
  EXPECT_EQ(image.At(2, 2), kWhite);
  EXPECT_EQ(image.At(2, 23), kWhite);
  EXPECT_EQ(image.At(2, 24), kClear);
}

TEST_F(GlyphTest, PlacementByOriginAndAscent) {
  struct Case {
    int32_t originX, originY;
    int32_t left, top;  // of the box for a pen at (7, 4), ascent 18
  };
  // Left is pen x plus origin x; top is pen y plus ascent minus origin y, 4 + 18 - 10 = 12 in the
  // first row. An origin y above the ascent, as 20 in the third row, lifts the box over the cell
  // top.
  const Case cases[] = {{5, 10, 12, 12}, {0, 18, 7, 4}, {-2, 20, 5, 2}, {3, 0, 10, 22}};
  TFont font = MakeFont(FontAntialias);
  for (const Case& c : cases) {
    glyphs_.SetShape(0x8341, Solid(3, 2, c.originX, c.originY));
    Image image(40, 40);
    TGlyphRenderer renderer;
    renderer.DrawTextImage(image.image, 7, 4, font, Sjis("ア").c_str(), kWhite, kEdge);
    std::vector<std::string> expected;
    for (int32_t y = c.top; y < c.top + 2; ++y) {
      for (int32_t x = c.left; x < c.left + 3; ++x) {
        expected.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    }
    EXPECT_EQ(image.Inked(), expected) << c.originX << "," << c.originY;
  }
}

TEST_F(GlyphTest, TheAngleReachesTheSourceAsAMatrix) {
  TFont font = MakeFont(FontAntialias);
  font.Angle = 90.0f;
  Image image(40, 40);
  TGlyphRenderer renderer;
  renderer.DrawTextImageFontColors(image.image, 0, 0, font, "AB");
  ASSERT_EQ(glyphs_.GlyphRequests().size(), 2u);
  for (const auto& request : glyphs_.GlyphRequests()) {
    EXPECT_EQ(request.matrix, (platform::GlyphMatrix{0, 65535, -65535, 0}));
    EXPECT_EQ(request.format, platform::GlyphFormat::Gray17);
  }
  EXPECT_EQ(renderer.Matrix(), (platform::GlyphMatrix{0, 65535, -65535, 0}));
}

// ---------------------------------------------------------------------------------------------
// Fake bold

TEST_F(GlyphTest, BoldWidensAGrayGlyphByOnePixelOnce) {
  // Levels 16, 8, 0, 4 become 16, 16, 8, 4, 4: out = c on an empty pixel, else
  // ((16 - c) * out >> 4) + c.
  platform::FakeGlyphShape shape{4, 2, 0, 18, {16, 8, 0, 4, 3, 0, 0, 16}};
  glyphs_.SetShape('a', shape);
  struct Case {
    uint32_t style;
    std::vector<uint8_t> row0, row1;
  };
  // A level g above 0 is stored as 16 * g - 1, and 0 as 0, so 8 becomes 127. The widened glyph is
  // one column broader than its source, 4 levels giving 5. BoldExtra on top of Bold raises the
  // requested weight but does not widen a second time.
  const Case cases[] = {
      {FontAntialias, {255, 127, 0, 63, 0, 0, 0, 0}, {47, 0, 0, 255, 0, 0, 0, 0}},
      {FontAntialias | FontBold, {255, 255, 127, 63, 63, 0, 0, 0}, {47, 47, 0, 255, 255, 0, 0, 0}},
      {FontAntialias | FontBold | FontBoldExtra,
       {255, 255, 127, 63, 63, 0, 0, 0},
       {47, 47, 0, 255, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TFont font = MakeFont(c.style);
    Coverage coverage(8, 2, 8);
    TGlyphRenderer renderer;
    renderer.DrawTextCoverage(coverage.channel, 0, 0, font, "a", kWhite, kEdge, 0);
    EXPECT_EQ(coverage.Row(0), c.row0);
    EXPECT_EQ(coverage.Row(1), c.row1);
  }
}

TEST_F(GlyphTest, BoldCombinesOverlappingLevels) {
  // 12 then 8: out[1] = ((16 - 8) * 12 >> 4) + 8 = 14.
  glyphs_.SetShape('b', platform::FakeGlyphShape{2, 1, 0, 18, {12, 8}});
  TFont font = MakeFont(FontAntialias | FontBold);
  Coverage coverage(4, 1, 4);
  TGlyphRenderer renderer;
  renderer.DrawTextCoverage(coverage.channel, 0, 0, font, "b", kWhite, kEdge, 0);
  EXPECT_EQ(coverage.Row(0), (std::vector<uint8_t>{191, 223, 127, 0}));
}

TEST_F(GlyphTest, BoldWidensAMonoGlyphAcrossByteBoundaries) {
  // Bits 0, 7 and 8 of a 9-pixel row (levels of 8 and more set a bit).
  platform::FakeGlyphShape shape{9, 1, 0, 18, {16, 7, 0, 0, 0, 0, 0, 8, 16}};
  glyphs_.SetShape('m', shape);
  for (uint32_t style : {0u, FontBold, FontBold | FontBoldExtra}) {
    SCOPED_TRACE(style);
    TFont font = MakeFont(style);
    Coverage coverage(12, 1, 12);
    TGlyphRenderer renderer;
    glyphs_.ClearRecords();
    renderer.DrawTextCoverage(coverage.channel, 0, 0, font, "m", kWhite, kEdge, 0);
    ASSERT_EQ(glyphs_.GlyphRequests().size(), 1u);
    EXPECT_EQ(glyphs_.GlyphRequests()[0].format, platform::GlyphFormat::Mono);
    std::vector<uint8_t> expected(12, 0);
    for (int x : {0, 7, 8}) expected[static_cast<size_t>(x)] = 255;
    if (style != 0) {
      // Each set bit also sets its right neighbour. The copy of column 7 falls on 8, which is
      // inked already, so 1 and 9 are the new ones, 9 lying past the glyph's own 9 columns.
      for (int x : {1, 9}) expected[static_cast<size_t>(x)] = 255;
    }
    EXPECT_EQ(coverage.Row(0), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// The image painter

TEST_F(GlyphTest, ImagePainterDrawsShadowOutlineAndFaceInOrder) {
  struct Case {
    uint32_t style;
    int32_t shadowX, shadowY;
    std::vector<RecordingImagePainter::Copy> copies;  // for a glyph box at (10, 10)
  };
  // In the last row the draw offset is (3, 1): 3 from the shadow to the left, 1 from the outline.
  // The face therefore lands at (13, 11), the shadow three left and two down of it at (10, 13),
  // and the outline is four copies one pixel to the left, right, above and below. The face comes
  // last so that it covers the others.
  const Case cases[] = {
      {FontAntialias, 2, 2, {{10, 10, kWhite}}},
      {FontAntialias | FontShadow, 2, 2, {{12, 12, kEdge}, {10, 10, kWhite}}},
      {FontAntialias | FontOutline,
       2,
       2,
       {{10, 11, kEdge}, {12, 11, kEdge}, {11, 10, kEdge}, {11, 12, kEdge}, {11, 11, kWhite}}},
      {FontAntialias | FontOutline | FontShadow,
       -3,
       2,
       {{10, 13, kEdge},
        {12, 11, kEdge},
        {14, 11, kEdge},
        {13, 10, kEdge},
        {13, 12, kEdge},
        {13, 11, kWhite}}},
  };
  glyphs_.SetShape('g', Solid(2, 2, 10, 18));  // box at (10, 10) for a pen at (0, 10)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TFont font = MakeFont(c.style);
    font.ShadowX = c.shadowX;
    font.ShadowY = c.shadowY;
    Image image(30, 30);
    TGlyphRenderer renderer;
    // DrawText takes neither font nor colours and uses those of the preceding call, so an empty
    // text is drawn first to set them.
    renderer.DrawTextImage(image.image, 0, 0, font, "", kWhite, kEdge);  // font and colours
    RecordingImagePainter painter(renderer, image.image);
    renderer.DrawText(painter, 0, 10, "g");
    EXPECT_EQ(painter.copies, c.copies);
  }
}

TEST_F(GlyphTest, ImagePainterFaceCoversItsOutline) {
  // A 2 x 1 glyph with outline and shadow (2, 2): offset (1, 1), so the face is at (6, 6).
  glyphs_.SetShape('o', Solid(2, 1, 5, 13));
  TFont font = MakeFont(FontAntialias | FontOutline | FontShadow);
  Image image(12, 12);
  TGlyphRenderer renderer;
  renderer.DrawTextImage(image.image, 0, 0, font, "o", kWhite, kEdge);
  EXPECT_EQ(image.At(6, 6), kWhite);
  EXPECT_EQ(image.At(7, 6), kWhite);
  // The four outline copies of the two-pixel row make six visible edge pixels, the shadow adds two
  // at (8, 8) and (9, 8), and the face two: ten in total. The outline has no diagonal copies, so
  // the corner (5, 5) stays clear.
  for (auto [x, y] : {std::pair{5, 6}, {8, 6}, {6, 5}, {7, 5}, {6, 7}, {7, 7}, {8, 8}, {9, 8}}) {
    EXPECT_EQ(image.At(x, y), kEdge) << x << "," << y;
  }
  EXPECT_EQ(image.At(5, 5), kClear);
  EXPECT_EQ(image.At(10, 8), kClear);
  EXPECT_EQ(image.Inked().size(), 10u);
}

TEST_F(GlyphTest, ImagePainterBlendsGrayLevelsAndStoresMonoColour) {
  glyphs_.SetShape('l', platform::FakeGlyphShape{3, 1, 0, 18, {16, 8, 0}});
  {
    TFont font = MakeFont(FontAntialias);
    Image image(4, 1);
    image.image.Fill(0xFF000000);
    TGlyphRenderer renderer;
    renderer.DrawTextImage(image.image, 0, 0, font, "l", 0xFFFFFFFF, kEdge);
    EXPECT_EQ(image.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.At(1, 0), 0xFF808080u);  // level 8 is coverage 128
    EXPECT_EQ(image.At(2, 0), 0xFF000000u);
  }
  {
    TFont font = MakeFont(0);
    Image image(4, 1);
    TGlyphRenderer renderer;
    // Mono ink is stored, not blended, so the colour's alpha of 0x80 arrives in the image as it
    // is. Level 8 is enough to set a bit and is inked as fully as 16.
    renderer.DrawTextImage(image.image, 0, 0, font, "l", 0x80FF0000, kEdge);
    EXPECT_EQ(image.At(0, 0), 0x80FF0000u);
    EXPECT_EQ(image.At(1, 0), 0x80FF0000u);
    EXPECT_EQ(image.At(2, 0), kClear);
  }
}

TEST_F(GlyphTest, ImagePainterClipsToTheClipRectangle) {
  // Columns 0, 3, 6, 9 inked over 10 x 4 pixels, drawn at (0, 0) with the clip (3, 1)-(8, 3).
  platform::FakeGlyphShape shape{10, 4, 0, 18, {}};
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 10; ++x) shape.levels.push_back(x % 3 == 0 ? 16 : 0);
  }
  glyphs_.SetShape('c', shape);
  for (uint32_t style : {FontAntialias, 0u}) {
    SCOPED_TRACE(style);
    TFont font = MakeFont(style);
    Image image(12, 6);
    image.image.SetClip(TRect{3, 1, 8, 3});
    TGlyphRenderer renderer;
    renderer.DrawTextImage(image.image, 0, 0, font, "c", kWhite, kEdge);
    EXPECT_EQ(image.Inked(), (std::vector<std::string>{"3,1", "6,1", "3,2", "6,2"}));
  }
}

TEST_F(GlyphTest, ImagePainterKeepsToTheImage) {
  glyphs_.SetShape('k', Solid(6, 6, 0, 18));
  for (uint32_t style : {FontAntialias | FontOutline | FontShadow, 0u}) {
    TFont font = MakeFont(style);
    TGlyphRenderer renderer;
    // A clip rectangle larger than the image, and glyphs at the far ends of the coordinates.
    Image image(4, 4);
    image.image.SetClip(TRect{-10, -10, 50, 50});
    // Six pixels from -3 reach 2, and the outline and shadow style shifts the face by one more, so
    // (2, 2) is inked either way.
    renderer.DrawTextImage(image.image, -3, -3, font, "k", kWhite, kEdge);
    // The pen advances by 12 after the first glyph, past the end of the 32-bit range; neither that
    // nor the sums at INT32_MIN may bring a pixel into the image.
    renderer.DrawTextImage(image.image, INT32_MAX - 2, INT32_MAX - 2, font, "kk", kWhite, kEdge);
    renderer.DrawTextImage(image.image, INT32_MIN, INT32_MIN, font, "k", kWhite, kEdge);
    EXPECT_EQ(image.At(2, 2), kWhite);
    TArgbImage empty;
    renderer.DrawTextImage(empty, 0, 0, font, "k", kWhite, kEdge);
  }
}

// A glyph much larger than the target, cut at one edge or at all of them: the pixels that show
// are those of the whole glyph drawn into a large image, and the painter is handed only about
// the part that shows.

// A 97 x 83 glyph of runs of empty, full and edge levels, its box at (3, 0) from the pen and the
// cell top (font height 24: ascent 18).
platform::FakeGlyphShape BigShape() {
  platform::FakeGlyphShape shape{97, 83, 3, 18, {}};
  uint32_t seed = 12345;
  // The comma steps the seed first and then yields 15 of its upper bits. The seed is fixed and
  // unsigned, so the glyph is the same in each test that uses it.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  while (shape.levels.size() < 97u * 83u) {
    const uint32_t run = 1 + next() % 9;
    const uint32_t kind = next() % 3;
    for (uint32_t k = 0; k < run; ++k) {
      shape.levels.push_back(static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 16 : next() % 17));
    }
  }
  shape.levels.resize(97u * 83u);
  return shape;
}

struct Window {
  const char* name;
  int32_t x, y, w, h;  // in the large image, where the glyph box starts near (33, 30)
};
// The box covers columns 33 to 129 and rows 30 to 112 of the large image. The first window starts
// at 61, 28 columns into the box and no multiple of 8, so a mono row has to be cut in the middle
// of a byte.
constexpr Window kWindows[] = {
    {"left edge cut", 61, 10, 100, 120},  {"right edge cut", 0, 10, 70, 120},
    {"top edge cut", 10, 57, 140, 90},    {"bottom edge cut", 10, 0, 140, 61},
    {"every edge cut", 50, 45, 41, 29},   {"outside", 140, 0, 20, 20},
};
constexpr int32_t kPen = 30;  // the pen in the large image

// Records the size of every glyph handed over, then paints it as usual.
class SizeRecordingImagePainter : public TGlyphImagePainter {
public:
  using TGlyphImagePainter::TGlyphImagePainter;
  // The limit checked on this bites in the small windows: for 41 x 29 it is 55 * 35 = 1925 pixels,
  // where the whole glyph has 97 * 83 = 8051.
  int64_t largest = 0;
  // The renderer passes the size of the piece it prepared, so this shows how much of a glyph was
  // handed over. The product is formed in 64 bits.
  void PaintGlyph(int32_t x, int32_t y, int32_t w, int32_t h) override {
    largest = std::max<int64_t>(largest, int64_t{w} * h);
    TGlyphImagePainter::PaintGlyph(x, y, w, h);
  }
};

TEST_F(GlyphTest, ImagePainterDrawsTheVisiblePartOfACutGlyphUnchanged) {
  glyphs_.SetShape('G', BigShape());
  struct Style {
    uint32_t bits;
    int32_t shadowX, shadowY;
  };
  const Style styles[] = {
      {FontAntialias, 2, 2},
      {FontAntialias | FontShadow | FontOutline, 2, 2},
      {FontAntialias | FontShadow, -3, -2},
      {FontAntialias | FontBold, 2, 2},
      {FontAntialias | FontBold | FontShadow | FontOutline, 3, 1},
      {0, 2, 2},
      {FontBold | FontShadow, 2, 2},
      {FontBold | FontOutline, 2, 2},
  };
  for (const Style& style : styles) {
    TFont font = MakeFont(style.bits);
    font.ShadowX = style.shadowX;
    font.ShadowY = style.shadowY;
    TGlyphRenderer renderer;
    Image whole(160, 160);
    // The large drawing is the reference, made once per style. Its colour is translucent, so where
    // ink is blended a pixel painted once too often would differ.
    renderer.DrawTextImage(whole.image, kPen, kPen, font, "G", 0xC0FFE0D0, kEdge);
    for (const Window& window : kWindows) {
      SCOPED_TRACE(testing::Message() << "style " << style.bits << " " << window.name);
      Image part(window.w, window.h);
      renderer.DrawTextImage(part.image, kPen - window.x, kPen - window.y, font, "G", 0xC0FFE0D0,
                             kEdge);
      for (int32_t y = 0; y < window.h; ++y) {
        for (int32_t x = 0; x < window.w; ++x) {
          ASSERT_EQ(part.At(x, y), whole.At(window.x + x, window.y + y)) << x << "," << y;
        }
      }
      // The same through a clip rectangle inside a larger image.
      Image clipped(window.w + 20, window.h + 20);
      clipped.image.SetClip(TRect{10, 10, 10 + window.w, 10 + window.h});
      SizeRecordingImagePainter painter(renderer, clipped.image);
      // Uses the font and colours left in the renderer by the draw above. The window starts at
      // (10, 10) here, leaving a border of 10 pixels that must stay clear.
      renderer.DrawText(painter, kPen - window.x + 10, kPen - window.y + 10, "G");
      for (int32_t y = 0; y < window.h + 20; ++y) {
        for (int32_t x = 0; x < window.w + 20; ++x) {
          const bool inside = x >= 10 && y >= 10 && x < 10 + window.w && y < 10 + window.h;
          ASSERT_EQ(clipped.At(x, y), inside ? whole.At(window.x + x - 10, window.y + y - 10)
                                             : kClear)
              << x << "," << y;
        }
      }
      // No more than the window, the reach of the copies, a widened column and a byte of bits.
      EXPECT_LE(painter.largest, int64_t{window.w + 6 + 8} * (window.h + 6));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The coverage painter

TEST_F(GlyphTest, CoverageWritesLevelsAsSixteenthsReplacingTheBuffer) {
  platform::FakeGlyphShape shape{17, 1, 0, 18, {}};
  // Levels 0 to 16 land in columns 1 to 17. The buffer starts at 0x77, and the level 0 in column 1
  // writes 0 there, so a gray glyph box replaces what it covers; columns 0, 18 and 19 keep 0x77.
  for (int g = 0; g <= 16; ++g) shape.levels.push_back(static_cast<uint8_t>(g));
  glyphs_.SetShape('v', shape);
  TFont font = MakeFont(FontAntialias);
  Coverage coverage(20, 1, 20, 0x77);
  TGlyphRenderer renderer;
  renderer.DrawTextCoverageFontColors(coverage.channel, 1, 0, font, "v", 0);
  std::vector<uint8_t> expected{0x77, 0,   15,  31,  47,  63,  79,  95,  111,  127,
                                143,  159, 175, 191, 207, 223, 239, 255, 0x77, 0x77};
  EXPECT_EQ(coverage.Row(0), expected);
}

TEST_F(GlyphTest, CoverageDilationAddsSaturatingSquares) {
  glyphs_.SetShape('d', platform::FakeGlyphShape{2, 1, 0, 18, {8, 8}});
  glyphs_.SetShape('e', platform::FakeGlyphShape{2, 1, 0, 18, {16, 8}});
  TFont font = MakeFont(FontAntialias);
  TGlyphRenderer renderer;
  {
    Coverage coverage(6, 4, 8);
    // The last argument is the reach of the dilation: each inked pixel adds its value to the
    // square around it. Two neighbours of 127 with reach 1 overlap in columns 1 and 2, giving 254,
    // and leave 127 in columns 0 and 3, over rows 0 to 2.
    renderer.DrawTextCoverage(coverage.channel, 1, 1, font, "d", kWhite, kEdge, 1);
    for (int32_t y = 0; y < 4; ++y) {
      const std::vector<uint8_t> inside{127, 254, 254, 127, 0, 0, 0xEE, 0xEE};
      const std::vector<uint8_t> outside{0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
      EXPECT_EQ(coverage.Row(y), y <= 2 ? inside : outside) << y;
    }
  }
  {
    Coverage coverage(6, 1, 8);
    // With reach 2, 255 from column 1 spreads to columns 0 to 3 and 127 from column 2 to columns 0
    // to 4. Their sum stops at 255, and column 4 gets the 127 alone.
    renderer.DrawTextCoverage(coverage.channel, 1, 0, font, "e", kWhite, kEdge, 2);
    EXPECT_EQ(coverage.Row(0), (std::vector<uint8_t>{255, 255, 255, 255, 127, 0, 0xEE, 0xEE}));
  }
}

TEST_F(GlyphTest, CoverageDilationStopsAtTheLeftAndRightEdges) {
  // Inked pixels on the right and left edge columns: their squares must not run on into the
  // next or the previous row, nor into the row padding.
  glyphs_.SetShape('r', platform::FakeGlyphShape{1, 1, 0, 18, {16}});
  TFont font = MakeFont(FontAntialias);
  TGlyphRenderer renderer;
  {
    Coverage coverage(5, 3, 8);
    renderer.DrawTextCoverage(coverage.channel, 4, 1, font, "r", kWhite, kEdge, 1);
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(coverage.Row(y), (std::vector<uint8_t>{0, 0, 0, 255, 255, 0xEE, 0xEE, 0xEE})) << y;
    }
  }
  {
    // Without padding, the byte before column 0 of one row is the last byte of the row above, so a
    // square running over the left edge would show there.
    Coverage coverage(5, 3, 5);
    renderer.DrawTextCoverage(coverage.channel, 0, 1, font, "r", kWhite, kEdge, 1);
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_EQ(coverage.Row(y), (std::vector<uint8_t>{255, 255, 0, 0, 0})) << y;
    }
  }
  {
    // A pixel just outside the buffer still reaches into it; nothing leaves the buffer.
    Coverage coverage(3, 2, 3);
    renderer.DrawTextCoverage(coverage.channel, -1, -1, font, "r", kWhite, kEdge, 1);
    EXPECT_EQ(coverage.Row(0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(coverage.Row(1), (std::vector<uint8_t>{0, 0, 0}));
    renderer.DrawTextCoverage(coverage.channel, 3, 2, font, "r", kWhite, kEdge, 1);
    EXPECT_EQ(coverage.Row(1), (std::vector<uint8_t>{0, 0, 255}));
  }
}

TEST_F(GlyphTest, CoverageOfMonoGlyphsIsNeverDilated) {
  glyphs_.SetShape('n', platform::FakeGlyphShape{3, 1, 0, 18, {16, 0, 16}});
  TFont font = MakeFont(0);
  TGlyphRenderer renderer;
  // The reach of 2 changes nothing for mono. Clear bits are also skipped instead of written as 0,
  // so column 2 between the two inked ones keeps its 0x11, unlike level 0 of a gray glyph.
  for (int32_t outline : {0, 2}) {
    Coverage coverage(5, 3, 5, 0x11);
    renderer.DrawTextCoverage(coverage.channel, 1, 1, font, "n", kWhite, kEdge, outline);
    EXPECT_EQ(coverage.Row(0), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11}));
    EXPECT_EQ(coverage.Row(1), (std::vector<uint8_t>{0x11, 255, 0x11, 255, 0x11}));
    EXPECT_EQ(coverage.Row(2), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11}));
  }
}

TEST_F(GlyphTest, CoverageOfACutGlyphIsTheVisiblePartUnchanged) {
  glyphs_.SetShape('G', BigShape());
  for (uint32_t style : {FontAntialias, FontAntialias | FontBold, 0u, FontBold}) {
    TFont font = MakeFont(style);
    TGlyphRenderer renderer;
    // With a reach of 2, gray ink up to two pixels outside a window still spreads into it, so
    // cutting the glyph exactly at the window would lose values the whole drawing has.
    for (int32_t outline : {0, 2}) {
      Coverage whole(160, 160, 160);
      renderer.DrawTextCoverage(whole.channel, kPen, kPen, font, "G", kWhite, kEdge, outline);
      for (const Window& window : kWindows) {
        SCOPED_TRACE(testing::Message() << "style " << style << " outline " << outline << " "
                                        << window.name);
        Coverage part(window.w, window.h, window.w + 3);
        renderer.DrawTextCoverage(part.channel, kPen - window.x, kPen - window.y, font, "G",
                                  kWhite, kEdge, outline);
        for (int32_t y = 0; y < window.h; ++y) {
          for (int32_t x = 0; x < window.w + 3; ++x) {
            ASSERT_EQ(part.At(x, y), x < window.w ? whole.At(window.x + x, window.y + y) : 0xEE)
                << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(GlyphTest, CoverageWithoutPixelsDrawsNothing) {
  TFont font = MakeFont(FontAntialias);
  TGlyphRenderer renderer;
  TAlphaChannel none;
  renderer.DrawTextCoverage(none, 0, 0, font, "abc", kWhite, kEdge, 0);
  renderer.DrawTextCoverage(none, 0, 0, font, "abc", kWhite, kEdge, 3);
  Coverage coverage(4, 4, 4);
  renderer.DrawTextCoverage(coverage.channel, 10, 10, font, "a", kWhite, kEdge, 0);
  // At INT32_MAX, adding the glyph's width or the reach of 1 would pass the 32-bit range; the
  // buffer must stay zero nevertheless.
  renderer.DrawTextCoverage(coverage.channel, INT32_MAX, 0, font, "a", kWhite, kEdge, 1);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(coverage.Row(y), std::vector<uint8_t>(4, 0));
}

}  // namespace
