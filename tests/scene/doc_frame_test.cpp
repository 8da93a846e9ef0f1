// Message frames: defaults and Reset, the recorded forms of the recording operations, pending
// interpretation, Replay, NewPage and ClearText, the surface and the draw list, mirroring into
// the backlog, and the saved form with its damage checks.
#include "scene/doc_frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "doc_test_support.h"
#include "graphics/display_group.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"

using doc_test::Bytes;
using doc_test::CaptureScreenLink;
using doc_test::DocBytes;
using doc_test::FakeDocHost;
using doc_test::LoadFrame;
using doc_test::SaveFrame;
using doc_test::SurfacePixels;

namespace {

// Shift-JIS text used below.
const std::string kKan = "\x82\xa9\x82\xf1";   // かん
// Each pair of escapes is one double-byte character, so this string is four bytes long but holds
// two characters. Spelling the bytes out keeps the Shift-JIS form independent of the encoding the
// source is compiled in.
const std::string kKanji = "\x8a\xbf\x8e\x9a";  // 漢字
const std::string kOpenQuote = "\x81\x75";      // 「
const std::string kCloseQuote = "\x81\x76";     // 」

// Every attribute field, for comparisons with a readable difference.
std::string DumpAttr(const gDocAttr& a) {
  std::ostringstream out;
  // std::hex stays in force for every integer that follows, so a negative field prints as its
  // two's complement: an LH of -5 shows as fffffffb. The brackets around the strings make an empty
  // one visible in a failure message.
  out << std::hex << "X=" << a.X << " Y=" << a.Y << " LS=" << a.LS << " LH=" << a.LH
      << " IndentLeft=" << a.IndentLeft << " IndentRight=" << a.IndentRight
      << " Indent1st=" << a.Indent1st << " Font=[" << a.Font << "] FontAttr=" << a.FontAttr
      << " FontSize=" << a.FontSize << " Color=" << a.Color << " BkCol=" << a.BkCol
      << " IndentHead=[" << a.IndentHead << "] IndentTail=[" << a.IndentTail
      << "] Indent=" << a.Indent;
  return out.str();
}

// Handle and NeedsCreate are left out on purpose of comparison: two frames that ask for the same
// font dump alike even though each holds a handle of its own.
std::string DumpFont(const TFont& f) {
  std::ostringstream out;
  out << std::hex << "face=[" << f.FaceName << "] style=" << f.Style << " height=" << f.Height
      << " text=" << f.TextColor << " edge=" << f.EdgeColor;
  return out.str();
}

// Expects fn to throw TError ErrExchangeCode.
void ExpectDamage(const std::function<void()>& fn) {
  // ADD_FAILURE records the missing error without leaving the function, and only TError is caught
  // here. An exception of another type passes through and fails the calling test.
  try {
    fn();
    ADD_FAILURE() << "no error";
  } catch (TError& e) {
    EXPECT_EQ(e.GetCode(), ErrExchangeCode);
  }
}

// The member order matters. Members are built from top to bottom and destroyed in reverse, so the
// frame goes first, while the host it points to and the glyph service are still alive. Moving
// frame_ above either of them would break that.
class DocFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { frame_.Reset(); }

  platform::FakeGlyphs glyphs_;
  // The guard is handed the address of glyphs_, so glyphs_ has to be declared before it and to
  // outlive it.
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};
  FakeDocHost host_;
  gDocFrame frame_{1, &host_};
};

// ---------------------------------------------------------------------------------------------
// Defaults, Reset, IsModified

TEST_F(DocFrameTest, ResetGivesTheDefaultsAndSavesOnlyBlendAndFlags) {
  // Change everything first.
  frame_.SetArea(MakeRect(10, 10, 200, 100));
  frame_.CmdBold(true);
  frame_.CmdSpacing(300);
  frame_.CmdFont("Face");
  frame_.CmdString("ab");
  frame_.Depth = 12;
  frame_.VisibleMode = 1;
  frame_.SetBlend(255);
  frame_.RecLog = false;
  // Written straight to the field, with no setter and nothing recorded in the stream, so Reset has
  // to restore attributes however they were changed.
  frame_.Indent1st = 7;

  frame_.Reset();

  // A freshly constructed gDocAttr is the reference. Comparing whole dumps covers the fields that
  // the single checks below do not name, and those checks pin the default values themselves.
  gDocAttr defaults;
  EXPECT_EQ(DumpAttr(frame_), DumpAttr(defaults));
  EXPECT_EQ(frame_.X, 0);
  EXPECT_EQ(frame_.Y, 9);  // min(140 - 100, 50) * 24 / 100
  EXPECT_EQ(frame_.FontAttr, 0x220u);
  EXPECT_EQ(frame_.BkCol, 0x00070707u);
  EXPECT_EQ(DumpAttr(frame_.PageAttr), DumpAttr(defaults));
  EXPECT_TRUE(IsRectEmpty(frame_.Area));
  EXPECT_FALSE(frame_.HasSurface());
  EXPECT_EQ(frame_.Depth, 200);
  EXPECT_EQ(frame_.VisibleMode, 63);
  EXPECT_EQ(frame_.Blend, 0);
  EXPECT_TRUE(frame_.RecLog);
  EXPECT_EQ(frame_.Doc.GetSize(), 0u);
  EXPECT_EQ(frame_.LastPos, 0u);
  EXPECT_EQ(frame_.DocNum, 0);
  // Both fonts are created, the text font at FontSize, the ruby font at the first-line offset.
  EXPECT_NE(frame_.TextFont.Handle, nullptr);
  EXPECT_NE(frame_.RubyFont.Handle, nullptr);
  EXPECT_FALSE(frame_.TextFont.NeedsCreate);
  EXPECT_EQ(frame_.TextFont.Height, 24);
  EXPECT_EQ(frame_.RubyFont.Height, 9);
  EXPECT_EQ(frame_.TextFont.Style, 0x220u);

  // This goes with the short save checked next: an unmodified frame writes neither its attributes
  // nor its stream, just the blend and the flag byte between the two tags.
  EXPECT_FALSE(frame_.IsModified());
  // Section tag "gD", Blend 0 as 16 bits, the flag byte with only RecLog, the tag again.
  EXPECT_EQ(SaveFrame(frame_), Bytes({'g', 'D', 0, 0, 0x02, 'g', 'D'}));
}

TEST_F(DocFrameTest, EachFrameStateChangeCountsAsModified) {
  struct Case {
    const char* name;
    std::function<void(gDocFrame&)> change;
  };
  // The page attributes case needs both calls: NewPage empties the stream that CmdBold wrote to,
  // so what still differs from the defaults is the bold bit carried into the attributes and
  // PageAttr.
  const Case cases[] = {
      {"text placed", [](gDocFrame& f) { f.CmdString("a"); }},
      {"escape interpreted", [](gDocFrame& f) { f.CmdItalic(false); }},
      {"area", [](gDocFrame& f) { f.SetArea(MakeRect(0, 0, 10, 10)); }},
      {"depth", [](gDocFrame& f) { f.Depth = 201; }},
      {"visible mode", [](gDocFrame& f) { f.VisibleMode = 62; }},
      {"no backlog", [](gDocFrame& f) { f.RecLog = false; }},
      {"page attributes", [](gDocFrame& f) { f.CmdBold(true); f.NewPage(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a Reset for each case, the first change would leave the frame modified and the later
    // cases would pass whatever they did.
    frame_.Reset();
    c.change(frame_);
    EXPECT_TRUE(frame_.IsModified());
  }
  // Blend is saved anyway and does not count; an empty-area rectangle counts as no area.
  frame_.Reset();
  frame_.SetBlend(255);
  frame_.SetArea(MakeRect(5, 5, 5, 40));
  EXPECT_FALSE(frame_.IsModified());
}

TEST(DocAttrTest, EveryFieldAwayFromItsDefaultCountsAsModified) {
  struct Case {
    const char* name;
    std::function<void(gDocAttr&)> change;
  };
  // Two cases move dependent fields along, so that the pen stays at the start of a line and the
  // named field is what differs. LH 150 puts Y at min(50, 50) * 24 / 100 = 12, and Indent1st 4
  // takes X and Indent with it. The pen and hanging indent cases do the reverse. The BkCol case
  // differs from the default in its alpha byte alone.
  const Case cases[] = {
      {"LS", [](gDocAttr& a) { a.LS = 99; }},
      {"LH", [](gDocAttr& a) { a.LH = 150; a.Y = a.FirstLineOffset(); }},
      {"IndentLeft", [](gDocAttr& a) { a.IndentLeft = 1; }},
      {"IndentRight", [](gDocAttr& a) { a.IndentRight = 1; }},
      {"Indent1st", [](gDocAttr& a) { a.Indent1st = a.X = a.Indent = 4; }},
      {"Font", [](gDocAttr& a) { a.Font = "x"; }},
      {"FontAttr", [](gDocAttr& a) { a.FontAttr = 0x221; }},
      {"FontSize", [](gDocAttr& a) { a.FontSize = 25; }},
      {"Color", [](gDocAttr& a) { a.Color = 0xFFFFFFFE; }},
      {"BkCol made opaque", [](gDocAttr& a) { a.BkCol = 0xFF070707; }},
      {"IndentHead", [](gDocAttr& a) { a.IndentHead = "a"; }},
      {"IndentTail", [](gDocAttr& a) { a.IndentTail = "a"; }},
      {"pen x", [](gDocAttr& a) { a.X = 24; }},
      {"pen y", [](gDocAttr& a) { a.Y = 42; }},
      {"hanging indent", [](gDocAttr& a) { a.Indent = 24; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDocAttr a;
    // Checked before the change and again after Reset, so that an IsModified that answers true for
    // everything would fail.
    EXPECT_FALSE(a.IsModified());
    c.change(a);
    EXPECT_TRUE(a.IsModified());
    a.Reset();
    EXPECT_FALSE(a.IsModified());
  }
}

TEST(DocAttrTest, DerivedSizesTruncateTowardZeroAndNeverOverflow) {
  struct Case {
    int32_t lh;
    int32_t fontSize;
    int32_t firstLine;
  };
  // The rule behind the table is min(lh - 100, 50) * fontSize / 100, with the fraction cut off.
  // For 140 and -24 that is 40 * -24 / 100 = -9.6, giving -9. In the last row the quotient is
  // about -4.6e16, which does not fit 32 bits, so the expected value is its low 32 bits.
  const Case cases[] = {
      {140, 24, 9},     // the defaults
      {100, 24, 0},
      {250, 24, 12},    // capped at 50 percent
      {-5, 24, -25},    // -105 * 24 / 100 = -25.2
      {99, 24, 0},      // -0.24 truncates to 0
      {140, -24, -9},
      {INT32_MIN, INT32_MAX, static_cast<int32_t>(static_cast<uint32_t>(
                                 static_cast<uint64_t>((int64_t{INT32_MIN} - 100) * INT32_MAX / 100)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lh << " " << c.fontSize);
    gDocAttr a;
    a.LH = c.lh;
    a.FontSize = c.fontSize;
    EXPECT_EQ(a.FirstLineOffset(), c.firstLine);
    EXPECT_EQ(a.RubyHeight(), c.firstLine);
  }
  // The product, about 4.6e18, still fits a signed 64-bit integer, so it must be formed in 64
  // bits. The result after the division is then cut to its low 32 bits.
  EXPECT_EQ(DocPercentOf(INT32_MAX, INT32_MAX), static_cast<int32_t>(static_cast<uint32_t>(
                                                    int64_t{INT32_MAX} * INT32_MAX / 100)));
  gDocAttr a;
  a.LS = 300;
  // The cell is LS percent of the font size: 300 * 24 / 100 = 72.
  EXPECT_EQ(a.CellWidth(), 72);
  // The advance is LH percent of the font size, truncated: 140 * 24 / 100 = 33.6, giving 33.
  EXPECT_EQ(a.LineAdvance(), 33);
}

// ---------------------------------------------------------------------------------------------
// Recorded forms

TEST_F(DocFrameTest, RecordingOperationsAppendTheirMarkup) {
  struct Case {
    const char* name;
    std::function<void(gDocFrame&)> record;
    std::string bytes;
  };
  // Numeric arguments are the low 16 bits, low byte first: 300 is 0x012C and gives 2C 01, -5 gives
  // FB FF, and 0x12345 loses its top digit and gives 45 23. Colours are four bytes, red, green,
  // blue and a zero, so the alpha passed in is dropped. A negative length and a null string record
  // nothing, while an empty indent head still records its command with empty brackets.
  const Case cases[] = {
      {"new line", [](gDocFrame& f) { f.CmdNewLine(); }, "\\n"},
      {"text", [](gDocFrame& f) { f.CmdText("abc", 2); }, "ab"},
      {"text, negative length", [](gDocFrame& f) { f.CmdText("abc", -1); }, ""},
      {"string", [](gDocFrame& f) { f.CmdString("x\\\"y"); }, "x\\\"y"},
      {"null string", [](gDocFrame& f) { f.CmdString(nullptr); }, ""},
      {"ruby", [](gDocFrame& f) { f.CmdRuby(kKan); }, "\\r(" + kKan + ")"},
      {"spacing", [](gDocFrame& f) { f.CmdSpacing(300); }, Bytes({'\\', 'w', 0x2C, 0x01})},
      {"line height", [](gDocFrame& f) { f.CmdLineHeight(-5); }, Bytes({'\\', 'h', 0xFB, 0xFF})},
      {"pen x", [](gDocFrame& f) { f.CmdPenX(0x12345); }, Bytes({'\\', 'x', ':', 0x45, 0x23})},
      {"pen y", [](gDocFrame& f) { f.CmdPenY(-2); }, Bytes({'\\', 'y', ':', 0xFE, 0xFF})},
      {"font size", [](gDocFrame& f) { f.CmdFontSize(32); }, Bytes({'\\', 's', ':', 0x20, 0x00})},
      {"colour", [](gDocFrame& f) { f.CmdColor(0xFF112233); },
       Bytes({'\\', 'c', ':', 0x11, 0x22, 0x33, 0x00})},
      {"edge colour", [](gDocFrame& f) { f.CmdBkColor(0x80A0B0C0); },
       Bytes({'\\', 'k', ':', 0xA0, 0xB0, 0xC0, 0x00})},
      {"indent head", [](gDocFrame& f) { f.CmdIndentHead(kOpenQuote); },
       "\\t(" + kOpenQuote + ")"},
      {"indent tail", [](gDocFrame& f) { f.CmdIndentTail(kCloseQuote); },
       "\\T(" + kCloseQuote + ")"},
      {"empty indent head", [](gDocFrame& f) { f.CmdIndentHead(""); }, "\\t()"},
      {"font", [](gDocFrame& f) { f.CmdFont("Face"); }, "\\f(Face)"},
      {"voice", [](gDocFrame& f) { f.CmdVoice("v001"); }, "\\v(v001)"},
      {"bold", [](gDocFrame& f) { f.CmdBold(true); f.CmdBold(false); }, "\\b\\B"},
      {"italic", [](gDocFrame& f) { f.CmdItalic(true); f.CmdItalic(false); }, "\\i\\I"},
      {"shadow", [](gDocFrame& f) { f.CmdShadow(true); f.CmdShadow(false); }, "\\a\\A"},
      {"outline", [](gDocFrame& f) { f.CmdOutline(true); f.CmdOutline(false); }, "\\g\\G"},
      {"underline", [](gDocFrame& f) { f.CmdUnderline(true); f.CmdUnderline(false); }, "\\u\\U"},
      {"antialias", [](gDocFrame& f) { f.CmdAntialias(true); f.CmdAntialias(false); }, "\\l\\L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NewPage empties the stream but keeps the attributes, so later cases run with the styles and
    // sizes of earlier ones. That is harmless here because the recorded bytes are compared, not
    // the resulting look.
    frame_.NewPage();
    c.record(frame_);
    EXPECT_EQ(DocBytes(frame_), c.bytes);
    // Every recorded form is complete: nothing stays pending.
    EXPECT_EQ(frame_.LastPos, frame_.DocLength());
  }
}

// The attribute changes of a script, done once through the recording operations and once
// through the setters the interpreter calls.
void RecordSample(gDocFrame& f) {
  f.CmdSpacing(300);
  f.CmdLineHeight(-5);
  f.CmdFontSize(0x10020);  // the low 16 bits: 32
  f.CmdColor(0x00112233);  // no alpha given
  // The alpha 0x12 does not survive recording. The interpreted colour comes out with alpha 0xFF,
  // the same as for the colour above that was given none.
  f.CmdBkColor(0x12445566);
  f.CmdBold(true);
  f.CmdOutline(true);
  f.CmdShadow(false);
  f.CmdUnderline(true);
  f.CmdItalic(true);
  f.CmdAntialias(false);
  f.CmdFont("Face");
  f.CmdIndentHead(kOpenQuote);
  f.CmdIndentTail(kCloseQuote);
  f.CmdPenY(-7);
  f.CmdPenX(0x18000);  // low 16 bits 0x8000: -32768
}

// The values are those the interpreter would read back from the stream, not those the script
// passed: sizes and pen positions are already cut to signed 16 bits, and the colours are in
// 0x00BBGGRR order, so 0x112233 becomes 0x332211. Keep this list in step with RecordSample, or the
// comparison of the two frames fails.
void SetSample(gDocFrame& f) {
  f.SetSpacing(300);
  f.SetLineHeight(-5);
  f.SetFontSize(32);
  f.SetColor(0x332211);
  f.SetBkColor(0x665544);
  f.SetBold(true);
  f.SetOutline(true);
  f.SetShadow(false);
  f.SetUnderline(true);
  f.SetItalic(true);
  f.SetAntialias(false);
  f.SetFont("Face");
  f.SetIndentHead(kOpenQuote);
  f.SetIndentTail(kCloseQuote);
  f.SetPenY(-7);
  f.SetPenX(-32768);
}

TEST_F(DocFrameTest, RecordedAttributesEqualTheSettersAndSurviveReplay) {
  // This frame shares the host with frame_, so both resolve the same settings and any difference
  // in the dumps comes from the path taken.
  gDocFrame direct(2, &host_);
  direct.Reset();
  SetSample(direct);
  RecordSample(frame_);

  EXPECT_EQ(DumpAttr(frame_), DumpAttr(direct));
  EXPECT_EQ(DumpFont(frame_.TextFont), DumpFont(direct.TextFont));
  EXPECT_EQ(DumpFont(frame_.RubyFont), DumpFont(direct.RubyFont));
  // Red and blue exchanged into the stream, alpha 0xFF once interpreted.
  EXPECT_EQ(frame_.Color, 0xFF112233u);
  EXPECT_EQ(frame_.TextFont.TextColor, 0xFF112233u);
  EXPECT_EQ(frame_.BkCol, 0xFF445566u);
  EXPECT_EQ(frame_.LS, 300);
  EXPECT_EQ(frame_.LH, -5);
  EXPECT_EQ(frame_.FontSize, 32);
  EXPECT_EQ(frame_.RubyFont.Height, -33);  // min(-105, 50) * 32 / 100, negative
  // The exact set is compared, so this also shows that the shadow, which is on by default, has
  // been switched off along with antialiasing.
  EXPECT_EQ(frame_.FontAttr, FontBold | FontOutline | FontUnderline | FontItalic);
  EXPECT_EQ(frame_.TextFont.Style, FontBold | FontOutline | FontUnderline | FontItalic);
  EXPECT_EQ(frame_.RubyFont.Style, FontBold | FontUnderline | FontItalic);  // no outline
  EXPECT_EQ(frame_.X, -32768);

  const std::string before = DumpAttr(frame_);
  const uint32_t lastPos = frame_.LastPos;
  // Cleared by hand so that the 1 expected at the end can only come from Replay. Replay interprets
  // the stream again from the start of the page, so it must arrive at the same attributes, fonts
  // and LastPos instead of adding to the present ones.
  frame_.Dirty = 0;
  frame_.Replay();
  EXPECT_EQ(DumpAttr(frame_), before);
  EXPECT_EQ(DumpFont(frame_.TextFont), DumpFont(direct.TextFont));
  EXPECT_EQ(frame_.LastPos, lastPos);
  EXPECT_EQ(frame_.Dirty, 1);
}

TEST_F(DocFrameTest, StyleChangesMarkFontsOnlyWhenTheStyleChanges) {
  frame_.SetShadow(true);  // already on
  frame_.SetFontSize(24);  // unchanged height
  frame_.SetColor(0x0000FF);  // colours are used at drawing time
  frame_.SetFont("");  // the settings' face, as before
  EXPECT_FALSE(frame_.TextFont.NeedsCreate);
  EXPECT_FALSE(frame_.RubyFont.NeedsCreate);
  // The setter takes 0x00BBGGRR, so 0x0000FF is pure red, and it is stored with red and blue
  // exchanged and the alpha filled in.
  EXPECT_EQ(frame_.Color, 0xFFFF0000u);

  frame_.SetOutline(true);
  EXPECT_TRUE(frame_.TextFont.NeedsCreate);
  EXPECT_EQ(frame_.RubyFont.Style, 0x220u);  // the ruby font never takes the outline

  // NeedsCreate is cleared by hand between the steps, because otherwise a mark left by the
  // previous setter would hide whether the next one sets it.
  frame_.TextFont.NeedsCreate = frame_.RubyFont.NeedsCreate = false;
  // Line height feeds the ruby font alone: min(150 - 100, 50) * 24 / 100 = 12 instead of 9, while
  // the text font stays at 24.
  frame_.SetLineHeight(150);
  EXPECT_FALSE(frame_.TextFont.NeedsCreate);
  EXPECT_TRUE(frame_.RubyFont.NeedsCreate);
  EXPECT_EQ(frame_.RubyFont.Height, 12);

  frame_.RubyFont.NeedsCreate = false;
  // The font size feeds both heights: the text font takes 30 and the ruby font 50 * 30 / 100 = 15,
  // so both need to be created again.
  frame_.SetFontSize(30);
  EXPECT_TRUE(frame_.TextFont.NeedsCreate);
  EXPECT_TRUE(frame_.RubyFont.NeedsCreate);
  EXPECT_EQ(frame_.TextFont.Height, 30);
  EXPECT_EQ(frame_.RubyFont.Height, 15);
}

TEST_F(DocFrameTest, FontStyleAndFaceFollowTheSettings) {
  // The settings are read while the fonts are being set up, so the host has to be changed before
  // Reset for the frame to show them.
  host_.Status.TextBold = true;
  host_.Status.Font = "Settings Face";
  frame_.Reset();
  EXPECT_EQ(frame_.TextFont.Style, 0x320u);  // FontBoldExtra added, never stored
  EXPECT_EQ(frame_.FontAttr, 0x220u);
  EXPECT_EQ(frame_.TextFont.FaceName, "Settings Face");
  EXPECT_EQ(frame_.RubyFont.FaceName, "Settings Face");

  // A face named by the page takes precedence over the one in the settings, for the text font and
  // the ruby font alike.
  frame_.CmdFont("Face");
  EXPECT_EQ(frame_.TextFont.FaceName, "Face");
  EXPECT_EQ(frame_.RubyFont.FaceName, "Face");
  frame_.CmdFont("");  // "\f()" leaves the face alone
  EXPECT_EQ(frame_.Font, "Face");

  // Without a host (or settings) the default face is used.
  gDocFrame alone(3);
  EXPECT_EQ(alone.TextFont.FaceName, std::string(kDefaultFontFace));
  EXPECT_EQ(alone.TextFont.Style, 0x220u);
}

// ---------------------------------------------------------------------------------------------
// Pending interpretation

TEST_F(DocFrameTest, AnIncompleteCommandStaysPendingUntilCompleted) {
  frame_.SetArea(MakeRect(0, 0, 400, 100));
  // CmdText returns the number of characters it placed, not of bytes it took. The lone backslash
  // is stored in the stream, but LastPos stops before it at 2. The two single-byte characters
  // advance the pen by half the font size each, 2 * 12 = 24.
  EXPECT_EQ(frame_.CmdText("ab\\", 3), 2);
  EXPECT_EQ(frame_.LastPos, 2u);
  EXPECT_EQ(frame_.DocNum, 2);
  EXPECT_EQ(frame_.X, 24);

  EXPECT_EQ(frame_.CmdText("b", 1), 0);  // completes "\b"
  EXPECT_EQ(frame_.LastPos, 4u);
  EXPECT_NE(frame_.TestFontAttr(FontBold), 0u);

  // A colour arriving in pieces, then a double-byte character in two bytes.
  frame_.CmdText("\\c:", 3);
  // The length is passed explicitly because the data contains zero bytes. The colour command now
  // has two of its four bytes, so LastPos stays at 4, the offset where the command begins.
  frame_.CmdText("\x00\x00", 2);
  EXPECT_EQ(frame_.LastPos, 4u);
  EXPECT_EQ(frame_.Color, 0xFFFFFFFFu);
  frame_.CmdText("\xff\x00", 2);
  // The command takes seven bytes, three for its name and four for the value, so LastPos moves
  // from 4 to 11 in one step.
  EXPECT_EQ(frame_.LastPos, 11u);
  EXPECT_EQ(frame_.Color, 0xFF0000FFu);  // 0xBBGGRR with blue 0xFF
  // 0x8a is the first byte of a double-byte character and waits like an unfinished command. The
  // second byte completes it, and the pair counts as one character, taking DocNum from 2 to 3.
  EXPECT_EQ(frame_.CmdText("\x8a", 1), 0);
  EXPECT_EQ(frame_.CmdText("\xbf", 1), 1);
  EXPECT_EQ(frame_.DocNum, 3);
  EXPECT_EQ(frame_.LastPos, frame_.DocLength());
}

// ---------------------------------------------------------------------------------------------
// NewPage, ClearText

TEST_F(DocFrameTest, NewPageClearsThePageAndTakesTheAttributes) {
  frame_.SetArea(MakeRect(24, 440, 760, 576));
  frame_.CmdLineHeight(200);
  frame_.CmdBold(true);
  frame_.CmdVoice("v1");
  frame_.CmdString("ab");
  frame_.CmdRuby(kKan);  // queued, not used yet
  // The surface must have ink on it at this point, or the check for a blank surface after NewPage
  // would prove nothing.
  ASSERT_NE(SurfacePixels(frame_), std::vector<uint32_t>(SurfacePixels(frame_).size(), 0u));
  const uint32_t capacity = frame_.Doc.GetCapacity();
  // Set directly, so neither the pen nor the hanging indent follows yet. NewPage is what moves
  // both X and Indent to the new first-line indent.
  frame_.Indent1st = 10;

  frame_.NewPage();

  EXPECT_EQ(frame_.Doc.GetSize(), 0u);
  EXPECT_EQ(frame_.Doc.GetCapacity(), capacity);  // the buffer is kept
  EXPECT_EQ(frame_.LastPos, 0u);
  EXPECT_EQ(frame_.DocNum, 0);
  EXPECT_EQ(SurfacePixels(frame_), std::vector<uint32_t>(SurfacePixels(frame_).size(), 0u));
  EXPECT_TRUE(frame_.VoiceMarks.empty());
  EXPECT_TRUE(frame_.RubyQueue.empty());
  EXPECT_EQ(frame_.X, 10);
  EXPECT_EQ(frame_.Indent, 10);
  EXPECT_EQ(frame_.Y, 12);  // min(200 - 100, 50) * 24 / 100
  // PageAttr is the snapshot the page starts from. It must equal the live attributes right after
  // NewPage, since a replay starts there and would otherwise lay the page out differently.
  EXPECT_EQ(DumpAttr(frame_.PageAttr), DumpAttr(frame_));
  EXPECT_NE(frame_.PageAttr.TestFontAttr(FontBold), 0u);
  EXPECT_EQ(frame_.Dirty, 1);
}

// ClearText differs from NewPage in what it keeps: pixels, marks, queued ruby and the
// line-breaking flags go, but the stream and the pen stay as they are.
TEST_F(DocFrameTest, ClearTextErasesTheSurfaceAndTheQueues) {
  frame_.SetArea(MakeRect(0, 0, 300, 100));
  frame_.CmdVoice("v1");
  frame_.CmdRuby(kKan);
  frame_.CmdString("ab");
  frame_.CmdRuby("x");
  // The flags are forced on by hand, since text as short as this gives no reason to rely on layout
  // having set them.
  frame_.WrapPending = frame_.HangNoStart = frame_.HangClose = 1;
  frame_.Dirty = 0;
  const int32_t x = frame_.X;

  frame_.ClearText();

  EXPECT_EQ(SurfacePixels(frame_), std::vector<uint32_t>(300 * 100, 0u));
  EXPECT_TRUE(frame_.VoiceMarks.empty());
  EXPECT_TRUE(frame_.RubyQueue.empty());
  EXPECT_EQ(frame_.WrapPending, 0);
  EXPECT_EQ(frame_.HangNoStart, 0);
  EXPECT_EQ(frame_.HangClose, 0);
  EXPECT_EQ(frame_.Dirty, 1);
  EXPECT_EQ(frame_.X, x);  // the pen stays
  EXPECT_NE(frame_.Doc.GetSize(), 0u);  // the stream stays
}

// ---------------------------------------------------------------------------------------------
// Surface, draw list, visibility

TEST_F(DocFrameTest, SetAreaMakesATransparentSurfaceAtTheCorner) {
  frame_.SetArea(MakeRect(24, 440, 760, 576));
  const TArgbImage* image = frame_.GetSurfaceImage();
  ASSERT_NE(image, nullptr);
  // The image size is the area's extent, 760 - 24 by 576 - 440. The corner goes into the display
  // object's X and Y instead, so the pixels are relative to the area.
  EXPECT_EQ(image->Width, 736);
  EXPECT_EQ(image->Height, 136);
  EXPECT_TRUE(image->HasAlphaChannel());
  EXPECT_EQ(SurfacePixels(frame_), std::vector<uint32_t>(736 * 136, 0u));
  EXPECT_EQ(frame_.Surface.GetImage(), image);
  EXPECT_EQ(frame_.Surface.X, 24);
  EXPECT_EQ(frame_.Surface.Y, 440);
  EXPECT_EQ(frame_.Surface.GetWidth(), 736);

  frame_.SetArea(TRect{});
  EXPECT_FALSE(frame_.HasSurface());
  EXPECT_EQ(frame_.Surface.GetImage(), nullptr);

  // An area too large for an image: no surface, the text is still laid out.
  frame_.SetArea(MakeRect(-2000000000, 0, 2000000000, 2000000000));
  // The width would be 4,000,000,000, more than a signed 32-bit integer holds, so the size cannot
  // be judged from a plain 32-bit difference of the edges.
  EXPECT_FALSE(frame_.HasSurface());
  frame_.CmdString("ab");
  EXPECT_EQ(frame_.X, 24);

  frame_.SetArea(MakeRect(0, 0, 50, 50));
  // Unlike setting an empty area, releasing the surface leaves Area as it was.
  frame_.ReleaseSurface();
  EXPECT_FALSE(frame_.HasSurface());
  EXPECT_EQ(frame_.Area, MakeRect(0, 0, 50, 50));
}

TEST_F(DocFrameTest, DrawListTakesTheSurfaceAtItsDepthWithTheEffectiveBlend) {
  // The link is not passed to the frame or the group; it collects the reported rectangles in Rects
  // merely by existing during the test.
  CaptureScreenLink screen;
  TDisplayGroup group;
  group.SetSizeAndLayers(800, 600, 256);

  frame_.AddToDrawList(group);  // no surface: nothing
  EXPECT_TRUE(group.GetLayer(200)->empty());

  frame_.SetArea(MakeRect(24, 440, 760, 576));
  frame_.SetBlend(200);
  // Anything reported while the area and the blend were being set is dropped, so the count below
  // belongs to AddToDrawList alone.
  screen.Rects.clear();
  frame_.AddToDrawList(group);
  ASSERT_EQ(group.GetLayer(200)->size(), 1u);
  EXPECT_EQ(group.GetLayer(200)->front(), static_cast<TDisplayObject*>(&frame_.Surface));
  EXPECT_EQ(frame_.Surface.GetSubBlend(), 200);
  // Dirty: the whole surface is reported once.
  ASSERT_EQ(screen.Rects.size(), 1u);
  EXPECT_EQ(screen.Rects[0], MakeRect(24, 440, 760, 576));
  EXPECT_EQ(frame_.Dirty, 0);
  // The group keeps its entries between calls, so the lists are emptied before the frame is added
  // again. With Dirty back at 0, the second call reports no further rectangle and the count stays
  // at 1.
  group.ClearLayers();
  frame_.AddToDrawList(group);
  EXPECT_EQ(screen.Rects.size(), 1u);

  // Text hidden: opacity 0 whatever the Blend, which is kept.
  host_.TextVisible = false;
  EXPECT_EQ(frame_.GetEffectiveBlend(), 0);
  frame_.AddToDrawList(group);
  EXPECT_EQ(frame_.Surface.GetSubBlend(), 0);
  EXPECT_EQ(frame_.Blend, 200);
  host_.TextVisible = true;
  EXPECT_EQ(frame_.GetEffectiveBlend(), 200);

  // Depths outside the 256 lists draw on the nearest one.
  group.ClearLayers();
  frame_.Depth = 300;
  frame_.AddToDrawList(group);
  EXPECT_EQ(group.GetLayer(255)->size(), 1u);
  frame_.Depth = -4;
  frame_.AddToDrawList(group);
  EXPECT_EQ(group.GetLayer(0)->size(), 1u);
}

TEST_F(DocFrameTest, VisibleModeKeepsOnlyTheBitsOutsideTheAllFramesGroup) {
  struct Case {
    int32_t before;
    int32_t bits;
    int32_t after;
  };
  // The result is (before & ~0x1E) | bits. So 63, which is 0x3F, with no bits gives 0x21; 0x21
  // with 0x02 gives 0x23; and 0x1E with 0x01 loses its whole group and gives 0x01. The row with -1
  // shows that the high bits are kept too.
  const Case cases[] = {
      {63, 0, 0x21},
      {0x21, 0x02, 0x23},
      {0x00, 0x1E, 0x1E},
      {0x1E, 0x01, 0x01},
      {-1, 0, ~0x1E},
  };
  for (const Case& c : cases) {
    frame_.VisibleMode = c.before;
    frame_.SetVisibleMode(c.bits);
    EXPECT_EQ(frame_.VisibleMode, c.after) << c.before << " " << c.bits;
  }
}

// ---------------------------------------------------------------------------------------------
// Mirroring into the backlog

TEST_F(DocFrameTest, RecordingMirrorsIntoTheBacklogFirst) {
  gDocFrame log(0);
  log.Reset();
  // The frame finds the backlog through its host, so setting this pointer is all that is needed
  // for its recording calls to be mirrored.
  host_.Log = &log;
  frame_.CmdBold(true);
  frame_.CmdString("a");
  frame_.CmdColor(0xFF0000FF);
  EXPECT_EQ(DocBytes(log), DocBytes(frame_));
  EXPECT_EQ(log.DocNum, 1);

  frame_.NewPage();
  EXPECT_EQ(log.Doc.GetSize(), 0u);  // a plain frame's NewPage; the backlog records a mark

  // With RecLog off the text goes to the frame alone. Both streams were emptied by NewPage just
  // before, so an empty log shows that nothing was passed on.
  frame_.RecLog = false;
  frame_.CmdString("b");
  EXPECT_EQ(log.Doc.GetSize(), 0u);
  EXPECT_EQ(DocBytes(frame_), "b");

  // A frame that is its own backlog records once.
  log.RecLog = true;
  host_.Log = &log;
  // The log now has a host whose backlog is the log itself. Recording has to notice this, because
  // mirroring into itself would store the text more than once.
  log.SetHost(&host_);
  log.CmdString("c");
  EXPECT_EQ(DocBytes(log), "c");
}

// ---------------------------------------------------------------------------------------------
// Saved form

TEST_F(DocFrameTest, SavingMidPageAndLoadingGivesTheSamePage) {
  frame_.SetArea(MakeRect(24, 440, 760, 576));
  frame_.Depth = 150;
  frame_.SetVisibleMode(0x04);
  frame_.SetBlend(255);
  // The indent head has to be recorded before the text. The same quote mark, placed later in
  // mid-line, then starts a hanging indent, which the check of Indent against Indent1st relies on.
  frame_.CmdIndentHead(kOpenQuote);
  frame_.CmdString("ab");
  frame_.CmdString(kOpenQuote.c_str());
  frame_.CmdBold(true);
  frame_.CmdVoice("v1");
  frame_.CmdRuby(kKan);
  frame_.CmdString(kKanji.c_str());
  frame_.CmdNewLine();
  frame_.CmdString("cd");
  // This is the command name and the first of its four colour bytes. It puts the save in the
  // middle of a command, so the unread tail has to be stored along with the interpreted part.
  frame_.CmdText("\\c:\x20", 4);  // pending
  const std::string saved = SaveFrame(frame_);

  gDocFrame loaded(1, &host_);
  loaded.Reset();
  LoadFrame(loaded, saved);

  const std::vector<uint32_t> pixels = SurfacePixels(frame_);
  // Guards the comparison that follows: two blank surfaces would be equal as well.
  ASSERT_NE(pixels, std::vector<uint32_t>(pixels.size(), 0u));
  EXPECT_EQ(SurfacePixels(loaded), pixels);
  EXPECT_EQ(DocBytes(loaded), DocBytes(frame_));
  EXPECT_EQ(loaded.LastPos, frame_.LastPos);
  EXPECT_LT(loaded.LastPos, loaded.DocLength());
  EXPECT_EQ(loaded.DocNum, frame_.DocNum);
  EXPECT_EQ(loaded.Area, frame_.Area);
  EXPECT_EQ(loaded.Depth, 150);
  EXPECT_EQ(loaded.VisibleMode, frame_.VisibleMode);
  EXPECT_EQ(loaded.Blend, 255);
  EXPECT_TRUE(loaded.RecLog);
  EXPECT_EQ(loaded.X, frame_.X);
  EXPECT_EQ(loaded.Y, frame_.Y);
  EXPECT_EQ(loaded.Indent, frame_.Indent);
  EXPECT_NE(loaded.Indent, loaded.Indent1st);  // the hanging indent is in force
  EXPECT_EQ(loaded.FontAttr, frame_.FontAttr);
  EXPECT_EQ(loaded.IndentHead, kOpenQuote);
  ASSERT_EQ(loaded.VoiceMarks.size(), 1u);
  EXPECT_EQ(loaded.VoiceMarks[0].Voice, "v1");
  EXPECT_EQ(loaded.VoiceMarks[0].X, frame_.VoiceMarks[0].X);
  // The saved colour form carries no alpha: the default edge colour comes back opaque, and
  // draws the same as before (the fonts always draw the edge opaque).
  EXPECT_EQ(loaded.BkCol, 0xFF070707u);
  EXPECT_EQ(loaded.TextFont.EdgeColor, frame_.TextFont.EdgeColor);

  // The pending tail completes on both alike.
  frame_.CmdText("\x40\x60\x00", 3);
  // The three missing bytes complete the value as red 0x20, green 0x40, blue 0x60 and a zero. The
  // length is explicit because of that zero.
  loaded.CmdText("\x40\x60\x00", 3);
  EXPECT_EQ(loaded.Color, 0xFF204060u);
  EXPECT_EQ(loaded.Color, frame_.Color);
  EXPECT_EQ(loaded.LastPos, loaded.DocLength());
}

TEST_F(DocFrameTest, LoadsAHandWrittenSave) {
  const std::string bytes = Bytes({
      'g', 'D',                    // gDocFrame
      0xFF, 0x00,                  // Blend 255
      0x03,                        // Modify | RecLog
      'g', 'D',                    // gDocAttr (the page's start)
      0x05, 0x00,                  // X 5
      0x09, 0x00,                  // Y 9
      0x64, 0x00, 0x8C, 0x00,      // LS 100, LH 140
      0x00, 0x00, 0x00, 0x00,      // IndentLeft, IndentRight
      0x05, 0x00,                  // Indent1st 5
      0x00, 0x00, 0x00, 0x00,      // Font ""
      0x21, 0x02, 0x00, 0x00,      // FontAttr 0x221
      0x18, 0x00,                  // FontSize 24
      0x00, 0x00, 0xFF, 0x00,      // Color blue (0x00BBGGRR)
      0x07, 0x07, 0x07, 0x00,      // BkCol
      0x00, 0x00, 0x00, 0x00,      // IndentHead ""
      0x00, 0x00, 0x00, 0x00,      // IndentTail ""
      0x05, 0x00,                  // Indent 5
      'g', 'D',
      0x03, 0x00, 0x00, 0x00,      // Doc: 3 bytes
      'a', 'b', '\\',
      0x02,                        // LastPos 2
      0x02,                        // DocNum 2
      0x00, 0x00, 0x00, 0x00,      // AreaLeft, AreaTop
      0x2C, 0x01, 0x32, 0x00,      // AreaRight 300, AreaBottom 50
      0x80, 0x00,                  // Depth 128
      0x80, 0x40, 0x01, 0x00, 0x00,  // VisibleMode 320 (long compact form)
      'g', 'D',
  });
  LoadFrame(frame_, bytes);
  EXPECT_EQ(frame_.Blend, 255);
  EXPECT_EQ(frame_.Area, MakeRect(0, 0, 300, 50));
  ASSERT_TRUE(frame_.HasSurface());
  EXPECT_EQ(frame_.Depth, 128);
  EXPECT_EQ(frame_.VisibleMode, 320);
  EXPECT_EQ(DocBytes(frame_), "ab\\");
  EXPECT_EQ(frame_.LastPos, 2u);
  EXPECT_EQ(frame_.DocNum, 2);
  // The stored bytes 00 00 FF 00 read as 0x00FF0000 with blue on top, so the colour in memory is
  // opaque blue.
  EXPECT_EQ(frame_.PageAttr.Color, 0xFF0000FFu);
  EXPECT_EQ(frame_.Color, 0xFF0000FFu);
  EXPECT_EQ(frame_.FontAttr, 0x221u);
  // X is not taken from a saved current pen. The load starts from the stored page attributes and
  // replays the stream, here 5 for the page start plus two characters of 12.
  EXPECT_EQ(frame_.X, 5 + 24);  // two single-byte characters replayed from the page start
  EXPECT_NE(SurfacePixels(frame_), std::vector<uint32_t>(300 * 50, 0u));
  // The pending backslash completes with the next append.
  frame_.CmdText("n", 1);
  // The completed new line command returns the pen to the indent of 5, and LastPos then covers all
  // four bytes.
  EXPECT_EQ(frame_.X, 5);
  EXPECT_EQ(frame_.LastPos, 4u);
  // And saving gives the same bytes back, apart from what the page has added since.
  gDocFrame again(1, &host_);
  // A second frame is needed because frame_ has had a byte added to its stream since the load and
  // would no longer save the same bytes.
  again.Reset();
  LoadFrame(again, bytes);
  EXPECT_EQ(SaveFrame(again), bytes);
}

// A frame section written field by field, for damaged saves.
std::string WriteFrameSection(const std::string& doc, int64_t docSize, int32_t lastPos,
                              const TRect& area = TRect{}) {
  // docSize is separate from the real length of doc so that a save can claim more stream bytes
  // than it holds. It is 64 bits wide so that a size such as 0xFFFFFFF0 can be passed without a
  // cast.
  TMemoryStream stream(EncShiftJis);
  {
    // The archive and the section live in an inner block. The section's closing tag is written
    // when it goes out of scope, so the buffer must not be read before the block ends.
    TArchive archive(&stream, true);
    TArchiveSection section(&archive, "gDocFrame");
    archive.WriteInt16(0);
    // The flag byte is Modify | RecLog. Modify announces the fields written below; without it the
    // section would end right after this byte.
    archive.WriteUInt8(0x03);
    gDocAttr attr;
    attr.Serialize(&archive);
    archive.GetStream()->WriteUInt32(static_cast<uint32_t>(docSize));
    archive.WriteBytes(doc.data(), static_cast<uint32_t>(doc.size()));
    archive.WriteCompactInt(lastPos);
    archive.WriteCompactInt(0);
    for (int32_t v : {area.left, area.top, area.right, area.bottom}) {
      archive.WriteInt16(static_cast<int16_t>(v));
    }
    archive.WriteInt16(200);
    archive.WriteCompactInt(63);
  }
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
}

TEST_F(DocFrameTest, DamagedSavesAreRefusedAndLeaveTheFrameAlone) {
  // The writer itself is sound.
  LoadFrame(frame_, WriteFrameSection("abc", 3, 3));
  EXPECT_EQ(DocBytes(frame_), "abc");

  frame_.Reset();
  // The frame gets an area, text and pixels of its own first, so that a refused load that had
  // already changed something would be noticed.
  frame_.SetArea(MakeRect(0, 0, 100, 40));
  frame_.CmdString("xy");
  const std::string docBefore = DocBytes(frame_);
  const std::vector<uint32_t> pixelsBefore = SurfacePixels(frame_);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string good = SaveFrame(frame_);
  // The size of 19 is chosen to be just too large: 3 stream bytes, 1 for LastPos, 1 for DocNum, 8
  // for the area, 2 for Depth, 1 for VisibleMode and 2 for the tag make 18. In the first case
  // LastPos is 4 in a stream of 3, one past the largest valid value, which equals the length.
  std::vector<Case> cases = {
      {"LastPos beyond the stream", WriteFrameSection("abc", 3, 4)},
      {"LastPos negative", WriteFrameSection("abc", 3, -1)},
      {"stream longer than the bytes left", WriteFrameSection("abc", 0xFFFFFFF0, 0)},
      // After the size: 3 stream bytes, LastPos, DocNum, 8 area bytes, Depth, VisibleMode, tag.
      {"stream one byte longer than the rest", WriteFrameSection("abc", 19, 0)},
      {"wrong tag", "xD" + good.substr(2)},
      // Found by fuzzing: any 16-bit area was taken, and each frame's surface then allocated
      // up to 2 GiB.
      {"area of 16-bit size", WriteFrameSection("abc", 3, 3, MakeRect(0, 0, 32767, 32767))},
      {"area from far left to far right",
       WriteFrameSection("abc", 3, 3, MakeRect(-32768, 0, 32767, 10))},
      {"area a pixel taller than the largest side",
       WriteFrameSection("abc", 3, 3, MakeRect(0, 0, 10, kDocMaxAreaSide + 1))},
  };
  // Every proper prefix of a good save is tried, from one byte up to one byte short of the whole,
  // so the data breaks off inside each field in turn.
  for (size_t cut = 1; cut < good.size(); ++cut) {
    cases.push_back({"truncated", good.substr(0, cut)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << c.bytes.size() << " bytes)");
    // The same frame is used for all the cases with no Reset between them. A load therefore has to
    // check everything before it changes the frame, or one bad case would also spoil those after
    // it.
    ExpectDamage([&] { LoadFrame(frame_, c.bytes); });
    EXPECT_EQ(DocBytes(frame_), docBefore);
    EXPECT_EQ(frame_.LastPos, 2u);
    EXPECT_EQ(frame_.Area, MakeRect(0, 0, 100, 40));
    EXPECT_EQ(SurfacePixels(frame_), pixelsBefore);
  }
}

TEST_F(DocFrameTest, AFrameSavedInItsDefaultStateLoadsIntoItsDefaultState) {
  const std::string saved = SaveFrame(frame_);
  gDocFrame loaded(1, &host_);
  // The save of an unmodified frame does not contain the attributes, so the defaults have to be in
  // the target already; loading does not supply them from the bytes.
  loaded.Reset();
  LoadFrame(loaded, saved);
  EXPECT_FALSE(loaded.IsModified());
  EXPECT_EQ(DumpAttr(loaded), DumpAttr(frame_));
  EXPECT_EQ(SaveFrame(loaded), saved);

  // RecLog off is kept even without the rest.
  frame_.RecLog = false;
  gDocFrame loaded2(1, &host_);
  loaded2.Reset();
  LoadFrame(loaded2, SaveFrame(frame_));
  EXPECT_FALSE(loaded2.RecLog);
}

}  // namespace
