// The FreeType glyph source on the installed IPAGothic: face mapping, metrics, a line of
// Japanese text rendered into an image with every glyph inside its cell, the transforms, and the
// glyph cache.

#include "platform/glyphs_freetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "platform/glyphs.h"

namespace {

using platform::FontRequest;
using platform::FreeTypeGlyphs;
using platform::GlyphBitmap;
using platform::GlyphFormat;
using platform::GlyphMatrix;

// The metrics below are IPAGothic's, asked for by name whatever the default face may be.
const std::string kIpa = "IPAGothic";

std::string Sjis(const char* utf8) { return Utf8ToSjisString(utf8); }

// Splits a Shift-JIS string into character codes. ReadSjisChar reports how many bytes it used, so
// a two-byte character gives one code and the walk never resumes in the middle of one. It stops at
// the terminating zero.
std::vector<int32_t> Codes(const std::string& sjis) {
  std::vector<int32_t> codes;
  for (const char* p = sjis.c_str(); *p != 0;) {
    int length = 1;
    codes.push_back(ReadSjisChar(p, &length));
    p += length;
  }
  return codes;
}

// Code of the first character. An empty string makes at(0) throw instead of reading outside the
// vector.
int32_t Code(const char* utf8) { return Codes(Sjis(utf8)).at(0); }

FontRequest Request(const std::string& face, int32_t height, int32_t weight = 400,
                    bool italic = false) {
  FontRequest request;
  request.face = face;
  request.height = height;
  request.weight = weight;
  request.italic = italic;
  return request;
}

// Gray17 bitmaps hold one byte per pixel, with levels from 0 to 16. Rows are pitch bytes apart,
// which can be more than the box width.
int32_t Level(const GlyphBitmap& g, int32_t x, int32_t y) {
  return g.bits[static_cast<size_t>(y * g.pitch + x)];
}
// Mono bitmaps hold eight pixels per byte with the leftmost in the highest bit. For x = 10 the
// byte is 10 >> 3 = 1 and the mask is 0x80 >> 2 = 0x20.
bool Bit(const GlyphBitmap& g, int32_t x, int32_t y) {
  return (g.bits[static_cast<size_t>(y * g.pitch + (x >> 3))] & (0x80u >> (x & 7))) != 0;
}

// GoogleTest builds a new fixture for each test, so glyphs_ starts with an empty cache and the
// counts in the cache test begin at zero.
class FreeTypeGlyphsTest : public ::testing::Test {
protected:
  FreeTypeGlyphs glyphs_;

  std::unique_ptr<platform::GlyphFont> Font(const FontRequest& request) {
    auto font = glyphs_.CreateFont(request);
    // ASSERT_NE cannot be used in a function that returns a value. A null font is recorded as a
    // failure here and still returned, so several callers assert again before using it.
    EXPECT_NE(font, nullptr);
    return font;
  }
};

TEST_F(FreeTypeGlyphsTest, JapaneseWindowsFacesMapToIPAGothic) {
  // The names are passed in Shift-JIS. "ms  gothic", in lower case with two spaces, must match
  // like "MS Gothic", so case and repeated spaces do not matter.
  for (const char* face : {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "MS Gothic", "ms  gothic",
                           "ＭＳ 明朝", "MS UI Gothic", "メイリオ", "IPAGothic"}) {
    auto font = Font(Request(Sjis(face), 24));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FamilyName(), "IPAGothic") << face;
  }
}

TEST_F(FreeTypeGlyphsTest, UnknownFacesGetTheDefaultJapaneseFace) {
  // The expected family is read from the source and not written out, so the test holds whichever
  // default face is in use.
  const std::string fallback = glyphs_.DefaultFont().FamilyName();
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(glyphs_.DefaultFont().Metrics().height, platform::kDefaultGlyphFontHeight);
  for (const std::string& face : {std::string("No Such Face"), std::string(""), Sjis("謎の書体"),
                                  std::string("sans-serif")}) {
    auto font = Font(Request(face, 24));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FamilyName(), fallback) << face;
    // A visible あ shows that the fallback face can draw Japanese, beyond having the expected name.
    EXPECT_FALSE(font->Glyph(Code("あ"), GlyphFormat::Gray17, GlyphMatrix{})->Empty()) << face;
  }
}

TEST_F(FreeTypeGlyphsTest, TheFullWidthCellIsTheRequestedHeight) {
  struct Case {
    int32_t height, ascent;
  };
  // IPAGothic: ascender 1802, descender -246 of 2048 units.
  for (const Case& c : {Case{24, 21}, Case{16, 14}, Case{48, 42}, Case{-24, 21}, Case{9, 8}}) {
    // The ascent is 1802/2048 of the height, rounded to the nearest pixel: 24 gives 21.1 and so
    // 21, while 9 gives 7.9 and so 8. Ascender and descender add up to 2048 units, so the cell is
    // as high as the height asked for.
    auto font = Font(Request(kIpa, c.height));
    ASSERT_NE(font, nullptr);
    // A negative height counts by its magnitude: -24 must give the same metrics as 24.
    const int32_t h = c.height < 0 ? -c.height : c.height;
    EXPECT_EQ(font->Metrics().height, h);
    EXPECT_EQ(font->Metrics().ascent, c.ascent) << c.height;
    EXPECT_EQ(font->Glyph(Code("あ"), GlyphFormat::Gray17, GlyphMatrix{})->cellIncX, h);
    // The half-width glyph's own advance is rounded by the hinter.
    EXPECT_NEAR(font->Glyph('A', GlyphFormat::Gray17, GlyphMatrix{})->cellIncX, h / 2.0, 0.5);
  }
  // Height 0 and heights above the maximum yield no font. The maximum itself is still accepted.
  EXPECT_EQ(glyphs_.CreateFont(Request(kIpa, 0)), nullptr);
  EXPECT_EQ(glyphs_.CreateFont(Request(kIpa, platform::kMaxGlyphFontHeight + 1)), nullptr);
  EXPECT_NE(glyphs_.CreateFont(Request(kIpa, platform::kMaxGlyphFontHeight)), nullptr);
}

// Renders a line into an 8-bit image with the glyph walk's rules (pen += cell, box at
// pen + originX, top + ascent - originY) and checks that every cell has ink and no ink lies
// outside its own cell.
TEST_F(FreeTypeGlyphsTest, ALineOfJapaneseKeepsItsInkInsideTheCells) {
  const std::string line = Sjis("あいうえお漢字、カタカナ。「テスト」ーＡ１ｙ");
  for (int32_t height : {24, 32}) {
    SCOPED_TRACE(height);
    auto font = Font(Request(Sjis("ＭＳ ゴシック"), height));
    ASSERT_NE(font, nullptr);
    const platform::FontMetrics m = font->Metrics();
    const std::vector<int32_t> codes = Codes(line);
    const int32_t margin = 8;
    // The line holds 22 characters, so at height 24 the image is 16 + 22 * 24 = 544 pixels wide
    // and 40 high. The margin leaves room for stray ink to show up instead of falling outside the
    // image.
    const int32_t width = margin * 2 + m.height * static_cast<int32_t>(codes.size());
    const int32_t imageHeight = margin * 2 + m.height;
    std::vector<uint8_t> image(static_cast<size_t>(width * imageHeight), 0);
    std::vector<int32_t> inkPerCell(codes.size(), 0);
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32_t penX = margin + m.height * static_cast<int32_t>(i);
      const int32_t cellTop = margin;
      const GlyphBitmap& g = *font->Glyph(codes[i], GlyphFormat::Gray17, GlyphMatrix{});
      ASSERT_FALSE(g.Empty()) << i;
      // Gray rows are padded to a multiple of 4 bytes: a box 21 pixels wide has a pitch of 24.
      ASSERT_EQ(g.pitch, (g.blackBoxX + 3) & ~3);
      ASSERT_EQ(g.bits.size(), static_cast<size_t>(g.pitch * g.blackBoxY));
      const int32_t left = penX + g.originX;
      // The baseline lies ascent rows below the cell top, and originY is how far the box top rises
      // above it. With ascent 21 and originY 19 the box starts at row 8 + 21 - 19 = 10.
      const int32_t top = cellTop + m.ascent - g.originY;
      for (int32_t y = 0; y < g.blackBoxY; ++y) {
        for (int32_t x = 0; x < g.blackBoxX; ++x) {
          const int32_t level = Level(g, x, y);
          ASSERT_LE(level, 16);
          if (level == 0) continue;
          const int32_t px = left + x;
          const int32_t py = top + y;
          // This has to abort the test before the write below, since a position outside the image
          // would index outside the vector.
          ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < imageHeight);
          uint8_t& pixel = image[static_cast<size_t>(py * width + px)];
          // Where boxes overlap the stronger level is kept, so a later glyph cannot wipe out ink
          // drawn earlier.
          pixel = static_cast<uint8_t>(std::max<int32_t>(pixel, level));
          const bool inCell =
              px >= penX && px < penX + m.height && py >= cellTop && py < cellTop + m.height;
          EXPECT_TRUE(inCell) << "glyph " << i << " ink at " << px << "," << py;
          // Just pixels of at least half the top level 16 count, so a cell with nothing but faint
          // edge pixels fails the check after the loop.
          if (level >= 8) ++inkPerCell[i];
        }
      }
    }
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_GE(inkPerCell[i], 4) << "glyph " << i;
    // Nothing in the margins around the line.
    for (int32_t y = 0; y < imageHeight; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const bool inLine =
            x >= margin && x < width - margin && y >= margin && y < imageHeight - margin;
        if (!inLine) {
          ASSERT_EQ(image[static_cast<size_t>(y * width + x)], 0) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(FreeTypeGlyphsTest, MonoGlyphsHaveAlignedRowsAndTheSameBox) {
  auto font = Font(Request(kIpa, 24));
  for (const char* c : {"漢", "あ", "A"}) {
    // Both bitmaps are copied, so the comparison does not depend on how long a returned glyph
    // stays valid after the next Glyph call.
    const GlyphBitmap mono = *font->Glyph(Code(c), GlyphFormat::Mono, GlyphMatrix{});
    const GlyphBitmap gray = *font->Glyph(Code(c), GlyphFormat::Gray17, GlyphMatrix{});
    ASSERT_FALSE(mono.Empty()) << c;
    // Mono rows are padded to 32 bits: a width of 22 gives 4 bytes, a width of 33 gives 8.
    EXPECT_EQ(mono.pitch, ((mono.blackBoxX + 31) >> 5) * 4);
    EXPECT_EQ(mono.bits.size(), static_cast<size_t>(mono.pitch * mono.blackBoxY));
    int32_t set = 0;
    for (int32_t y = 0; y < mono.blackBoxY; ++y) {
      // Runs over the whole padded row and not just the box, so that bits set in the padding are
      // found.
      for (int32_t x = 0; x < mono.pitch * 8; ++x) {
        if (!Bit(mono, x, y)) continue;
        EXPECT_LT(x, mono.blackBoxX) << "bit past the width";
        ++set;
      }
    }
    EXPECT_GT(set, 10) << c;
    // The two formats are rasterised differently at the edges, so their boxes may differ by up to
    // two pixels.
    EXPECT_NEAR(mono.blackBoxX, gray.blackBoxX, 2) << c;
    EXPECT_NEAR(mono.blackBoxY, gray.blackBoxY, 2) << c;
  }
}

TEST_F(FreeTypeGlyphsTest, SpacesHaveNoInk) {
  auto font = Font(Request(kIpa, 24));
  // The ASCII space and the full-width Shift-JIS space. Their bitmaps are empty, yet they keep
  // advances of 12 and 24 at height 24, so the pen still moves past them.
  for (int32_t code : {0x20, 0x8140}) {
    for (GlyphFormat format : {GlyphFormat::Gray17, GlyphFormat::Mono}) {
      const GlyphBitmap& g = *font->Glyph(code, format, GlyphMatrix{});
      EXPECT_TRUE(g.Empty()) << code;
      EXPECT_EQ(g.cellIncX, code == 0x20 ? 12 : 24);
    }
  }
}

TEST_F(FreeTypeGlyphsTest, MatrixBoldAndItalicChangeTheShapes) {
  auto regular = Font(Request(kIpa, 24));
  const GlyphBitmap bar = *regular->Glyph(Code("ー"), GlyphFormat::Gray17, GlyphMatrix{});
  // The bar must be clearly wider than high to begin with, otherwise the swapped proportions after
  // the turn would prove nothing.
  ASSERT_GT(bar.blackBoxX, 3 * bar.blackBoxY);
  // A quarter turn counter-clockwise stands the bar upright, above the baseline.
  const GlyphBitmap turned =
      *regular->Glyph(Code("ー"), GlyphFormat::Gray17, GlyphMatrix{0, 65535, -65535, 0});
  EXPECT_GT(turned.blackBoxY, 3 * turned.blackBoxX);
  EXPECT_NEAR(turned.blackBoxY, bar.blackBoxX, 2);
  EXPECT_GT(turned.originY, 0);

  const GlyphBitmap plain = *regular->Glyph(Code("｜"), GlyphFormat::Gray17, GlyphMatrix{});
  auto bold = Font(Request(kIpa, 24, 700));
  auto heavier = Font(Request(kIpa, 24, 1000));
  auto italic = Font(Request(kIpa, 24, 400, true));
  const GlyphBitmap b = *bold->Glyph(Code("｜"), GlyphFormat::Gray17, GlyphMatrix{});
  const GlyphBitmap h = *heavier->Glyph(Code("｜"), GlyphFormat::Gray17, GlyphMatrix{});
  const GlyphBitmap i = *italic->Glyph(Code("｜"), GlyphFormat::Gray17, GlyphMatrix{});
  EXPECT_GT(b.blackBoxX, plain.blackBoxX);
  // Weight 1000 must be wider than 700, which shows that boldness grows with the weight and is not
  // a single on-or-off step.
  EXPECT_GT(h.blackBoxX, b.blackBoxX);
  EXPECT_GE(i.blackBoxX, plain.blackBoxX + 3);  // a tall stroke slants over several columns
  EXPECT_NEAR(i.blackBoxY, plain.blackBoxY, 1);
}

TEST_F(FreeTypeGlyphsTest, GlyphsAlreadySeenAreNotRasterisedAgain) {
  const std::vector<int32_t> codes = Codes(Sjis("今日は良い天気ですね。今日は"));
  // The text has 14 characters, and the last three repeat the first three. That makes 11 distinct
  // glyphs, so the first pass rasterises 11 and finds 3 in the cache.
  const size_t distinct = std::set<int32_t>(codes.begin(), codes.end()).size();
  auto render = [&](platform::GlyphFont& font, GlyphFormat format) {
    for (int32_t code : codes) font.Glyph(code, format, GlyphMatrix{});
  };
  auto font = Font(Request(Sjis("ＭＳ ゴシック"), 24));
  render(*font, GlyphFormat::Gray17);
  platform::GlyphCacheStats stats = glyphs_.CacheStats();
  EXPECT_EQ(stats.rasterised, distinct);
  EXPECT_EQ(stats.hits, codes.size() - distinct);
  EXPECT_EQ(stats.glyphs, distinct);

  render(*font, GlyphFormat::Gray17);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, distinct);

  // A font created again for the same request (a text re-created after a change) finds them.
  font.reset();
  // The first font was asked for as ＭＳ ゴシック and this one as IPAGothic. Finding the same glyphs
  // shows that the cache goes by the resolved face, not the requested name, and that it outlives
  // the font object.
  auto again = Font(Request("IPAGothic", 24));
  render(*again, GlyphFormat::Gray17);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, distinct);

  // Size, weight, format and matrix are part of the key.
  auto larger = Font(Request(kIpa, 25));
  // A height of 25 shares nothing with 24, so the count goes from 11 to 22. Bold and mono add 11
  // each for 44, and the single turned glyph makes 45.
  render(*larger, GlyphFormat::Gray17);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, 2 * distinct);
  auto bold = Font(Request(kIpa, 24, 700));
  render(*bold, GlyphFormat::Gray17);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, 3 * distinct);
  render(*again, GlyphFormat::Mono);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, 4 * distinct);
  again->Glyph(codes[0], GlyphFormat::Gray17, GlyphMatrix{0, 65535, -65535, 0});
  EXPECT_EQ(glyphs_.CacheStats().rasterised, 4 * distinct + 1);

  // Clearing drops the stored glyphs but not the running count of rasterised ones. The next pass
  // draws the 11 again, which takes the count from 45 to 56. The font created before the clear
  // stays usable.
  glyphs_.ClearCache();
  EXPECT_EQ(glyphs_.CacheStats().glyphs, 0u);
  EXPECT_EQ(glyphs_.CacheStats().bytes, 0u);
  render(*again, GlyphFormat::Gray17);
  EXPECT_EQ(glyphs_.CacheStats().rasterised, 5 * distinct + 1);
}

TEST(FreeTypeGlyphsLifetime, FontsOutliveTheirSource) {
  std::unique_ptr<platform::GlyphFont> font;
  {
    FreeTypeGlyphs glyphs;
    font = glyphs.CreateFont(Request(kIpa, 20));
    ASSERT_NE(font, nullptr);
  }
  // This glyph is first requested after the source is destroyed, so the font itself must keep
  // alive what is needed to rasterise, not just glyphs already drawn.
  EXPECT_FALSE(font->Glyph(Code("字"), GlyphFormat::Gray17, GlyphMatrix{})->Empty());
}

}  // namespace
