// Character placement: advances, line breaking with hanging punctuation and opening brackets,
// line feeds, hanging indents, ruby and its queue, symbols, font re-creation, and sizes that would
// otherwise divide by zero.
#include "scene/doc_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"
#include "scene/doc_frame.h"
#include "scene/doc_markup.h"
#include "scene/doc_test_support.h"

namespace {

using namespace std::string_literals;

// Shift-JIS characters used below.
const std::string kA = "\x82\xA0";       // あ
const std::string kI = "\x82\xA2";       // い
const std::string kU = "\x82\xA4";       // う
const std::string kComma = "\x81\x41";   // 、 (must not start a line, does not hang after one cell)
const std::string kPeriod = "\x81\x42";  // 。 (closing)
const std::string kLong = "\x81\x5B";    // ー
const std::string kOpen = "\x81\x75";    // 「
const std::string kClose = "\x81\x76";   // 」

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

int CountChars(std::string_view set) {
  int count = 0;
  const char* p = set.data();
  const char* end = p + set.size();
  int32_t code = 0;
  uint32_t length = 0;
  while (ReadCompleteSjisChar(p, end, &code, &length)) {
    ++count;
    p += length;
  }
  return p == end ? count : -1;
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kEdge = 0xFF070707u;  // the default edge colour, drawn opaque

// Frame 0 at its default place on an 800 x 600 screen: a 736-pixel-wide area, at the defaults
// (FontSize 24, LS 100, LH 140: cells of 24, lines 33 apart, the first line at y 9), on the fake
// glyph source, whose default glyph is a solid block one pixel inside its cell.
class DocLayoutTest : public ::testing::Test {
 protected:
  DocLayoutTest() : scope_(&platform::ServiceSet::glyphs, &glyphs_), frame_(0, &host_) {
    frame_.Reset();
    frame_.SetArea(TRect{24, 440, 760, 576});
    glyphs_.ClearRecords();
  }

  int32_t Put(const std::string& markup) {
    return frame_.Interpret(markup.data(), static_cast<uint32_t>(markup.size()));
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return frame_.GetSurfaceImage()->GetPixel(x, y); }
  // The face of a full-width character drawn with its cell at (x, y).
  bool FaceAt(int32_t x, int32_t y) const { return Pixel(x + 5, y + 5) == kWhite; }
  std::vector<std::pair<int32_t, int32_t>> GlyphCodesAndHeights() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const platform::FakeGlyphRequest& r : glyphs_.GlyphRequests()) {
      out.emplace_back(r.code, r.height);
    }
    return out;
  }

  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Glyphs> scope_;
  doc_test::FakeDocHost host_;
  gDocFrame frame_;
};

TEST(DocLayoutSets, SetsHoldTheirCharactersWhole) {
  EXPECT_EQ(CountChars(kNoLineStartChars), 47);
  EXPECT_EQ(CountChars(kOpeningChars), 12);
  EXPECT_EQ(CountChars(kClosingChars), 16);
  // Every closing character is also one that must not start a line.
  const char* p = kClosingChars.data();
  int32_t code = 0;
  uint32_t length = 0;
  while (ReadCompleteSjisChar(p, kClosingChars.data() + kClosingChars.size(), &code, &length)) {
    EXPECT_TRUE(SjisTextHasChar(kNoLineStartChars, code)) << std::hex << code;
    EXPECT_FALSE(SjisTextHasChar(kOpeningChars, code)) << std::hex << code;
    p += length;
  }
  // "―" (0x815C) is in the set; its trail byte is no backslash, and no set holds the byte 0x5C.
  EXPECT_TRUE(SjisTextHasChar(kNoLineStartChars, 0x815C));
  EXPECT_FALSE(SjisTextHasChar(kNoLineStartChars, 0x5C));
  EXPECT_TRUE(SjisTextHasChar(kOpeningChars, 0x8175));
  EXPECT_FALSE(SjisTextHasChar(kOpeningChars, 0x8176));
  EXPECT_TRUE(SjisTextHasChar(kClosingChars, 0x8142));
  EXPECT_FALSE(SjisTextHasChar(kClosingChars, 0x8141));  // 、 may not start a line but never hangs
}

TEST_F(DocLayoutTest, AdvanceByCharacterKind) {
  struct Case {
    const char* name;
    std::string markup;
    bool halfWidthSpace;
    int32_t x;
  };
  const Case cases[] = {
      {"double-byte", kA, false, 24},
      {"ASCII", "A", false, 12},
      {"half-width katakana", "\xB1", false, 12},
      {"full-width space", "\x81\x40", false, 24},
      {"full-width space, half-width", "\x81\x40", true, 12},
      {"ASCII space, half-width", " ", true, 12},
      {"spacing 50", "\\w\x32\x00"s + kA, false, 12},
      {"font size 30", "\\s(30)" + kA + "A", false, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.SetFontSize(24);
    frame_.SetSpacing(100);
    frame_.NewPage();
    host_.HalfWidthSpace = c.halfWidthSpace;
    Put(c.markup);
    EXPECT_EQ(frame_.X, c.x);
    EXPECT_EQ(frame_.Y, 9);
  }
}

TEST_F(DocLayoutTest, TwentyEightFullWidthCharactersFillADefaultLine) {
  EXPECT_EQ(Put(Repeat(kA, 27)), 27);
  EXPECT_EQ(frame_.X, 648);
  EXPECT_EQ(frame_.Y, 9);
  EXPECT_EQ(frame_.WrapPending, 0);

  // After the 28th, (736 - 672) / 24 = 2 cells remain: the line breaks.
  Put(kA);
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 42);
  EXPECT_EQ(frame_.WrapPending, 1);
  EXPECT_EQ(frame_.HangNoStart, 1);
  EXPECT_EQ(frame_.HangClose, 1);
  EXPECT_EQ(frame_.HangX, 672);
  EXPECT_EQ(frame_.HangY, 9);
  EXPECT_TRUE(FaceAt(648, 9));

  // The 29th starts the second line.
  Put(kI);
  EXPECT_TRUE(FaceAt(0, 42));
  EXPECT_EQ(frame_.X, 24);
  EXPECT_EQ(frame_.Y, 42);
  EXPECT_EQ(frame_.WrapPending, 0);
  EXPECT_EQ(frame_.HangNoStart, 0);
}

// What comes right after an automatic break: drawn at the end of the previous line, or at the
// start of the new one.
TEST_F(DocLayoutTest, PunctuationAfterABreakHangsAtTheLineEnd) {
  struct Case {
    const char* name;
    std::string before;  // ends with an automatic break
    std::string next;
    int32_t hangX;  // where `next` is drawn on line 1, or -1 for the start of line 2
  };
  const std::string twoLeft = Repeat(kA, 28);           // 2 cells left: both flags
  const std::string oneLeft = "\\x(676)" + kA;          // 700: 1 cell left, closing only
  const std::string noneLeft = "\\x(690)" + kA;         // 714: nothing left, no hanging
  const Case cases[] = {
      {"comma, two left", twoLeft, kComma, 672},
      {"period, two left", twoLeft, kPeriod, 672},
      {"prolonged mark, two left", twoLeft, kLong, 672},
      {"closing bracket, two left", twoLeft, kClose, 672},
      {"plain, two left", twoLeft, kI, -1},
      {"opening, two left", twoLeft, kOpen, -1},
      {"comma, one left", oneLeft, kComma, -1},
      {"period, one left", oneLeft, kPeriod, 700},
      {"period, none left", noneLeft, kPeriod, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.NewPage();
    Put(c.before);
    ASSERT_EQ(frame_.Y, 42);
    ASSERT_EQ(frame_.WrapPending, 1);
    Put(c.next);
    if (c.hangX >= 0) {
      EXPECT_TRUE(FaceAt(c.hangX, 9));
      EXPECT_FALSE(FaceAt(0, 42));
      // The hung character ends its line again: the next line still starts fresh.
      EXPECT_EQ(frame_.X, 0);
      EXPECT_EQ(frame_.Y, 42);
      EXPECT_EQ(frame_.WrapPending, 1);
    } else {
      EXPECT_TRUE(FaceAt(0, 42));
      EXPECT_EQ(frame_.X, 24);
      EXPECT_EQ(frame_.Y, 42);
    }
  }
}

TEST_F(DocLayoutTest, HungCharactersAfterABreakMayHangOnlyOnce) {
  // "、" hangs after a two-cell break and leaves one cell: a closing "。" still hangs, a second
  // "、" no longer does.
  Put(Repeat(kA, 28) + kComma + kPeriod);
  EXPECT_TRUE(FaceAt(672, 9));
  EXPECT_TRUE(FaceAt(696, 9));
  EXPECT_EQ(frame_.HangNoStart, 0);
  EXPECT_EQ(frame_.HangClose, 0);
  Put(kComma);
  EXPECT_TRUE(FaceAt(0, 42));
}

TEST_F(DocLayoutTest, AnOpeningBracketIsNotLeftAtTheLineEnd) {
  // "「" as the 28th character leaves two cells: the line goes on for one more character.
  Put(Repeat(kA, 27) + kOpen);
  EXPECT_EQ(frame_.X, 672);
  EXPECT_EQ(frame_.Y, 9);
  EXPECT_EQ(frame_.WrapPending, 1);
  EXPECT_EQ(frame_.HangNoStart, 0);
  EXPECT_EQ(frame_.HangClose, 0);
  Put(kI);
  EXPECT_TRUE(FaceAt(672, 9));
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 42);

  // With no whole cell left the bracket breaks the line like any character.
  frame_.NewPage();
  Put("\\x(690)" + kOpen);
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 42);

  // A line feed right after the bracket near the end is swallowed.
  frame_.NewPage();
  Put(Repeat(kA, 27) + kOpen + "\\n" + kI);
  EXPECT_TRUE(FaceAt(672, 9));
  EXPECT_EQ(frame_.Y, 42);
}

TEST_F(DocLayoutTest, ALineFeedRightAfterAWrapIsSwallowedOnce) {
  Put(Repeat(kA, 28));
  ASSERT_EQ(frame_.Y, 42);
  Put("\\n");
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 42);
  EXPECT_EQ(frame_.WrapPending, 0);
  Put("\n");  // the plain byte works the same as the escape
  EXPECT_EQ(frame_.Y, 75);
  Put("\\n");
  EXPECT_EQ(frame_.Y, 108);
}

TEST_F(DocLayoutTest, HangingIndentAndEmptyLines) {
  frame_.IndentLeft = 10;
  Put("\\t(" + kOpen + ")\\T(" + kClose + ")");
  Put(kA + kOpen);  // continuation lines now start under the character after "「"
  EXPECT_EQ(frame_.Indent, 48);
  Put(Repeat(kI, 26));  // 48 + 26 * 24 = 672: the line breaks
  EXPECT_EQ(frame_.X, 48);
  EXPECT_EQ(frame_.Y, 42);
  Put(kU + kClose);  // "」" ends the hanging indent
  EXPECT_EQ(frame_.Indent, 0);
  EXPECT_EQ(frame_.X, 96);
  Put("\\n");
  EXPECT_EQ(frame_.X, 0);  // back to Indent
  EXPECT_EQ(frame_.Y, 75);
  Put("\\n");  // an empty line: the pen stood at Indent
  EXPECT_EQ(frame_.X, 10);
  EXPECT_EQ(frame_.Y, 108);

  // An explicit line feed inside the hanging indent goes to the indent.
  frame_.NewPage();
  Put(kA + kOpen + kI + "\\n");
  EXPECT_EQ(frame_.X, 48);
  Put("\\n");
  EXPECT_EQ(frame_.X, 10);
}

TEST_F(DocLayoutTest, RubyIsCentredAboveItsCharacter) {
  doc_test::CaptureScreenLink screen;
  // "\r(かん)漢" with the character's cell at (100, 50): rh = 9, w = 4 * 9 / 2 = 18, so the ruby
  // starts at x 100 + (24 - 18) / 2 = 103 and y 50 - 9 = 41.
  Put("\\x(100)\\y(50)\\r(\x82\xA9\x82\xF1)\x8A\xBF");
  EXPECT_EQ(GlyphCodesAndHeights(),
            (std::vector<std::pair<int32_t, int32_t>>{{0x8ABF, 24}, {0x82A9, 9}, {0x82F1, 9}}));
  // The ruby font's glyph: a 7 x 7 block one pixel inside its 9-pixel cell, in the text colour.
  EXPECT_EQ(Pixel(104, 42), kWhite);
  EXPECT_EQ(Pixel(110, 48), kWhite);
  EXPECT_EQ(Pixel(113, 42), kWhite);  // "ん", one ruby cell on
  EXPECT_EQ(Pixel(103, 42), 0u);
  EXPECT_EQ(Pixel(104, 41), 0u);
  EXPECT_TRUE(FaceAt(100, 50));
  // The character's rectangle, then the ruby's, in screen pixels (the area starts at 24, 440).
  EXPECT_EQ(screen.Rects, (std::vector<TRect>{TRect{122, 488, 152, 518},
                                              TRect{128, 482, 149, 494}}));
  EXPECT_TRUE(frame_.RubyQueue.empty());
}

TEST_F(DocLayoutTest, EachQueuedPieceGoesToOneFollowingCharacter) {
  // "\r(か--ん)" queues "か", an empty piece and "ん" for the next three characters.
  Put("\\r(\x82\xA9--\x82\xF1)");
  EXPECT_EQ(frame_.RubyQueue.size(), 3u);
  Put(kA + kI);
  EXPECT_EQ(frame_.RubyQueue.size(), 1u);
  Put(kU + kA);
  EXPECT_TRUE(frame_.RubyQueue.empty());
  EXPECT_EQ(GlyphCodesAndHeights(), (std::vector<std::pair<int32_t, int32_t>>{
                                        {0x82A0, 24}, {0x82A9, 9},  // あ with か
                                        {0x82A2, 24},               // い with the empty piece
                                        {0x82A4, 24}, {0x82F1, 9},  // う with ん
                                        {0x82A0, 24}}));
  // Without a surface nothing is drawn, but the queue still goes one piece per character.
  frame_.ReleaseSurface();
  glyphs_.ClearRecords();
  Put("\\r(a-b)" + kA);
  EXPECT_EQ(frame_.RubyQueue.size(), 1u);
  EXPECT_TRUE(glyphs_.GlyphRequests().empty());
}

TEST_F(DocLayoutTest, WithoutASurfaceThePenMovesTheSame) {
  const std::string text = "\\t(" + kOpen + ")" + kA + kOpen + Repeat(kI, 26) + kPeriod +
                           "\\r(x-y)" + kU + "\\n\\n" + Repeat(kA, 30) + kComma;
  Put(text);
  const gDocAttr drawn = frame_;
  const int32_t hang[] = {frame_.HangNoStart, frame_.HangClose, frame_.HangX, frame_.HangY,
                          frame_.WrapPending};
  const size_t queued = frame_.RubyQueue.size();

  frame_.NewPage();
  frame_.ReleaseSurface();
  Put(text);
  EXPECT_EQ(frame_.X, drawn.X);
  EXPECT_EQ(frame_.Y, drawn.Y);
  EXPECT_EQ(frame_.Indent, drawn.Indent);
  const int32_t hangAfter[] = {frame_.HangNoStart, frame_.HangClose, frame_.HangX, frame_.HangY,
                               frame_.WrapPending};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hangAfter[i], hang[i]) << i;
  EXPECT_EQ(frame_.RubyQueue.size(), queued);
}

TEST_F(DocLayoutTest, SymbolsAreDrawnFromTheirImagesNeverFromTheFont) {
  std::vector<uint8_t> ink(4 * 4, 255);
  TAlphaChannel image;
  image.data = ink.data();
  image.size = 16;
  image.Width = 4;
  image.Height = 4;
  image.pitch = 4;
  host_.Symbols[0x82A0] = nullptr;  // あ: a symbol without image
  host_.Symbols[0x82A2] = &image;   // い

  Put("\\x(100)\\y(50)" + kA);
  EXPECT_TRUE(glyphs_.GlyphRequests().empty());
  EXPECT_EQ(frame_.X, 124);
  EXPECT_FALSE(FaceAt(100, 50));

  // With the default shadow: the edge colour 2 pixels down and right, the face over it.
  Put(kI);
  EXPECT_TRUE(glyphs_.GlyphRequests().empty());
  EXPECT_EQ(Pixel(124, 50), kWhite);
  EXPECT_EQ(Pixel(127, 53), kWhite);
  EXPECT_EQ(Pixel(129, 55), kEdge);
  EXPECT_EQ(Pixel(123, 50), 0u);
  EXPECT_EQ(frame_.X, 148);

  // With the outline: edge copies left, right and below.
  Put("\\A\\g" + kI);
  EXPECT_EQ(Pixel(147, 50), kEdge);
  EXPECT_EQ(Pixel(148, 50), kWhite);
  EXPECT_EQ(Pixel(152, 50), kEdge);
  EXPECT_EQ(Pixel(148, 54), kEdge);
  EXPECT_EQ(Pixel(148, 49), 0u);
}

TEST_F(DocLayoutTest, FontsAreMadeAgainOnlyWhenMarked) {
  Put(kA + kI);
  EXPECT_TRUE(glyphs_.FontRequests().empty());
  // A new size marks both fonts: both are made before the next character.
  Put("\\s(32)" + kA);
  ASSERT_EQ(glyphs_.FontRequests().size(), 2u);
  EXPECT_EQ(glyphs_.FontRequests()[0].height, 32);
  EXPECT_EQ(glyphs_.FontRequests()[1].height, 12);  // min(40, 50) * 32 / 100
  // A new line height marks only the ruby font, which waits for the text font.
  Put("\\h\x96\x00"s + kA);
  EXPECT_EQ(glyphs_.FontRequests().size(), 2u);
  EXPECT_TRUE(frame_.RubyFont.NeedsCreate);
  Put("\\b" + kA);
  ASSERT_EQ(glyphs_.FontRequests().size(), 4u);
  EXPECT_EQ(glyphs_.FontRequests()[2].weight, 700);
  EXPECT_EQ(glyphs_.FontRequests()[3].height, 16);  // min(50, 50) * 32 / 100
  EXPECT_FALSE(frame_.TextFont.NeedsCreate);
  EXPECT_FALSE(frame_.RubyFont.NeedsCreate);
}

// Sizes and colours from markup are taken as they come; none of them may make the placement
// divide by zero, overflow or draw outside the surface.
TEST_F(DocLayoutTest, DegenerateSizesDoNotFault) {
  struct Case {
    const char* name;
    std::string markup;
  };
  const Case cases[] = {
      {"spacing 0", "\\w\x00\x00"s},
      {"spacing negative", "\\w\x00\x80"s},
      {"font size 0", "\\s(0)"},
      {"font size negative", "\\s(-24)"},
      {"font size huge", "\\s(32767)\\w\xFF\x7F"},
      {"line height 0 with ruby", "\\h\x00\x00\\r(abcdefgh-ij)"s},
      {"line height negative with ruby", "\\h\x00\x80\\s(-32768)\\r(\x82\xA0\x82\xA0)"s},
      {"pen far away", "\\x(32767)\\y(-32768)\\r(abc)"},
      {"colours clamped", "\\c(FFFFFFFFFFFF)\\k(-1)\\c:\xFF\xFF\xFF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.SetFontSize(24);
    frame_.SetSpacing(100);
    frame_.SetLineHeight(140);
    frame_.NewPage();
    Put(c.markup + Repeat(kA + "A", 40) + "\\n");
  }

  // A cell of zero never breaks the line.
  frame_.NewPage();
  Put("\\w\x00\x00"s + Repeat(kA, 100));
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 9);
}

}  // namespace
