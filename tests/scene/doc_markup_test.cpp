// The markup interpreter: every escape and argument form, what stops the walk, and streams that
// arrive in pieces.
#include "scene/doc_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scene/doc_frame.h"

namespace {

using namespace std::string_literals;

// A frame that records what the interpreter asks of it instead of acting.
class LoggingFrame : public gDocFrame {
 public:
  LoggingFrame() : gDocFrame(0) {}

  // The separator goes in only once some text has been gathered, so an untouched log gives an
  // empty string. No entry is ever empty, because each starts with a setter's name, so the number
  // of bars tells the number of calls.
  std::string Joined() const {
    std::string all;
    for (const std::string& entry : Log) all += (all.empty() ? "" : "|") + entry;
    return all;
  }

  // Width 0 means no padding, so a single-byte code logs as "put 61" and a double-byte one as "put
  // 8ABF". The base method is not called, yet the cases still expect placed characters to be
  // counted: the count comes from the walk, not from the drawing.
  void PutChar(int32_t code) override { AddHex("put", static_cast<uint32_t>(code), 0); }
  void LineFeed() override { Log.push_back("lf"); }
  void OnPageMark() override { Log.push_back("page"); }
  // The brackets make an empty piece visible: "\r(a--b)" logs "ruby[a]|ruby[]|ruby[b]", while
  // "\r()" logs nothing at all.
  void QueueRuby(const std::string& ruby) override { Log.push_back("ruby[" + ruby + "]"); }
  void SetSpacing(int32_t v) override { Add("w", v); }
  void SetLineHeight(int32_t v) override { Add("h", v); }
  void SetPenX(int32_t v) override { Add("x", v); }
  void SetPenY(int32_t v) override { Add("y", v); }
  void SetIndentHead(const std::string& s) override { Log.push_back("head[" + s + "]"); }
  void SetIndentTail(const std::string& s) override { Log.push_back("tail[" + s + "]"); }
  void SetBold(bool on) override { Add("bold", on); }
  void SetItalic(bool on) override { Add("italic", on); }
  void SetShadow(bool on) override { Add("shadow", on); }
  void SetOutline(bool on) override { Add("outline", on); }
  void SetUnderline(bool on) override { Add("underline", on); }
  void SetAntialias(bool on) override { Add("aa", on); }
  // The value is logged as the interpreter passes it, before a real setter reorders its bytes:
  // "\c(0000FF)" gives 000000FF here, but a real frame ends up with 0xFFFF0000.
  void SetColor(uint32_t v) override { AddHex("color", v, 8); }
  void SetBkColor(uint32_t v) override { AddHex("bk", v, 8); }
  // A decimal size arrives whole, so 70000 is logged as 70000. Narrowing to 16 bits belongs to the
  // real setter, which the last test checks with 65568 becoming 32.
  void SetFontSize(int32_t v) override { Add("size", v); }
  void SetFont(const std::string& s) override { Log.push_back("font[" + s + "]"); }
  void AddVoiceMark(const std::string& s) override { Log.push_back("voice[" + s + "]"); }
  // Unlike the size, a decimal interval is already narrowed to a signed 16-bit value when it gets
  // here: 70000 - 65536 = 4464, and 65535 becomes -1.
  void SetTextInterval(int32_t v) override { Add("interval", v); }
  void SetIntervalEnable(bool on) override { Add("enable", on); }

  // Entries stand in call order, and the expected logs depend on that order: ruby pieces, for
  // instance, must be queued before the characters that follow them are put.
  std::vector<std::string> Log;

 private:
  void Add(const char* name, int32_t value) {
    Log.push_back(std::string(name) + " " + std::to_string(value));
  }
  void AddHex(const char* name, uint32_t value, int digits) {
    // A 32-bit value needs at most eight hex digits, so with the terminator it fits.
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    Log.push_back(std::string(name) + " " + text);
  }
};

struct InterpretCase {
  const char* name;
  // A std::string rather than a char pointer, because several binary arguments end in a zero byte
  // that must count towards the length; those literals carry the s suffix for the same reason.
  // Binary arguments are little-endian: the bytes 2C 01 after "\w" are 0x012C, which is 300.
  std::string input;
  // Counted in bytes, so a double-byte character adds two here but one to the placed count.
  uint32_t consumed;
  // Line feeds, page marks and style or value commands add nothing: "a", byte 0x0A, "b" consumes
  // three bytes and places two.
  int32_t placed;
  const char* log;
};

// Complete units: each is interpreted whole.
const InterpretCase kCompleteCases[] = {
    {"plain", "aB", 2, 2, "put 61|put 42"},
    {"double-byte", "\x8A\xBF\x8E\x9A", 4, 2, "put 8ABF|put 8E9A"},
    // The trail byte 0x5C of "ソ" is no backslash: the "n" after it is text.
    {"trail backslash", "\x83\x5Cn", 3, 2, "put 835C|put 6E"},
    {"byte 0x0A", "a\nb", 3, 2, "put 61|lf|put 62"},
    {"line feed", "\\n", 2, 0, "lf"},
    {"quotes", "\\\"\\'\\\\", 6, 3, "put 22|put 27|put 5C"},
    {"page mark", "\\p", 2, 0, "page"},
    {"styles on", "\\b\\i\\u\\a\\g\\l", 12, 0,
     "bold 1|italic 1|underline 1|shadow 1|outline 1|aa 1"},
    {"styles off", "\\B\\I\\U\\A\\G\\L", 12, 0,
     "bold 0|italic 0|underline 0|shadow 0|outline 0|aa 0"},
    {"colour hex", "\\c(0000FF)", 10, 0, "color 000000FF"},
    {"colour hex clamped", "\\c(1FFFFFFFF)", 13, 0, "color 7FFFFFFF"},
    {"colour value", "\\c:\x11\x22\x33\x44", 7, 0, "color 44332211"},
    {"colour raw", "\\c\x11\x22\x33\x44", 6, 0, "color 44332211"},
    {"edge hex", "\\k(FF0000)", 10, 0, "bk 00FF0000"},
    {"edge value", "\\k:\x01\x02\x03\x00"s, 7, 0, "bk 00030201"},
    {"edge raw", "\\k\x01\x02\x03\x00"s, 6, 0, "bk 00030201"},
    {"size decimal", "\\s(32)", 6, 0, "size 32"},
    {"size decimal full", "\\s(70000)", 9, 0, "size 70000"},
    {"size value", "\\s:\x20\x00"s, 5, 0, "size 32"},
    {"size raw", "\\s\x20\x00"s, 4, 0, "size 32"},
    {"size raw signed", "\\s\xFF\xFF", 4, 0, "size -1"},
    {"pen x decimal", "\\x(100)", 7, 0, "x 100"},
    {"pen x value", "\\x:\x10\x27", 5, 0, "x 10000"},
    {"pen x other", "\\xA", 3, 1, "put 41"},
    {"pen y decimal", "\\y(-5)", 6, 0, "y -5"},
    {"pen y value", "\\y:\xFF\xFF", 5, 0, "y -1"},
    {"pen y other", "\\y\x82\xA0", 4, 1, "put 82A0"},
    {"spacing", "\\w\x2C\x01", 4, 0, "w 300"},
    {"line height", "\\h\xFB\xFF", 4, 0, "h -5"},
    {"interval decimal", "\\m(250)", 7, 0, "interval 250"},
    {"interval decimal low 16", "\\m(70000)", 9, 0, "interval 4464"},
    {"interval decimal sign", "\\m(65535)", 9, 0, "interval -1"},
    {"interval value", "\\m:\xFE\xFF", 5, 0, "interval -2"},
    {"interval other", "\\m!", 3, 1, "put 21"},
    {"interval off on", "\\q\\Q", 4, 0, "enable 0|enable 1"},
    {"font", "\\f(ABC)", 7, 0, "font[ABC]"},
    {"font empty", "\\f()x", 5, 1, "put 78"},
    {"font any opener", "\\f[AB)", 6, 0, "font[AB]"},
    {"font double-byte opener", "\\f\x81\x69Z)", 6, 0, "font[Z]"},
    {"font trail backslash", "\\f(\x83\x5C)", 6, 0, "font[\x83\x5C]"},
    {"voice", "\\v(v001)", 8, 0, "voice[v001]"},
    {"voice empty", "\\v()", 4, 0, ""},
    {"indent head", "\\t(\x81\x75)", 6, 0, "head[\x81\x75]"},
    {"indent head empty", "\\t()", 4, 0, "head[]"},
    {"indent tail", "\\T(\x81\x76)", 6, 0, "tail[\x81\x76]"},
    {"indent tail empty", "\\T()", 4, 0, "tail[]"},
    // "\r(かん-じ)漢字"
    {"ruby pieces", "\\r(\x82\xA9\x82\xF1-\x82\xB6)\x8A\xBF\x8E\x9A", 15, 2,
     "ruby[\x82\xA9\x82\xF1]|ruby[\x82\xB6]|put 8ABF|put 8E9A"},
    {"ruby empty piece", "\\r(a--b)", 8, 0, "ruby[a]|ruby[]|ruby[b]"},
    {"ruby trailing dash", "\\r(a-)", 6, 0, "ruby[a]"},
    {"ruby empty", "\\r()", 4, 0, ""},
    {"unknown code", "\\Zq", 3, 1, "put 71"},
    // "\あ": a double-byte code means nothing and is skipped whole.
    {"double-byte code", "\\\x82\xA0q", 4, 1, "put 71"},
};

TEST(MarkupInterpret, EveryEscapeAndForm) {
  for (const InterpretCase& c : kCompleteCases) {
    SCOPED_TRACE(c.name);
    LoggingFrame frame;
    // No case expects this number, so a call that forgets to write its output cannot pass by
    // chance.
    uint32_t consumed = 12345;
    const int32_t placed =
        frame.Interpret(c.input.data(), static_cast<uint32_t>(c.input.size()), &consumed);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(frame.Joined(), c.log);
  }
}

// Inputs that end before their last unit is complete: after "A" the walk stops at the start of
// the unfinished unit.
const std::pair<const char*, std::string> kIncompleteTails[] = {
    {"backslash", "\\"},
    {"lead byte", "\x82"},
    {"lead byte, invalid trail", "\x82\x20zz"},
    {"lead byte code", "\\\x82"},
    {"colour, no argument", "\\c"},
    {"colour hex open", "\\c(FF00"},
    {"colour value short", "\\c:\x01\x02\x03"},
    {"colour raw short", "\\c\x01\x02\x03"},
    {"edge, no argument", "\\k"},
    {"size, no argument", "\\s"},
    {"size decimal open", "\\s(2"},
    {"size value short", "\\s:\x20"},
    {"size raw short", "\\s\x20"},
    {"pen x, no argument", "\\x"},
    {"pen x value short", "\\x:"},
    {"pen y decimal open", "\\y(1"},
    {"interval, no argument", "\\m"},
    {"spacing short", "\\w\x01"},
    {"line height short", "\\h"},
    {"font, no opener", "\\f"},
    {"font open", "\\f(abc"},
    {"font, lead byte opener", "\\f\x82"},
    {"voice open", "\\v(x"},
    {"ruby open", "\\r(a-b"},
    {"ruby, lead byte inside", "\\r(\x82"},
    // 0x29 after a lead byte is no whole ")" (and no valid trail byte): the argument is not
    // ended by it, and the walk cannot go past the broken character.
    {"font, 0x29 after a lead byte", "\\f(\x82)x)"},
    {"decimal, 0x29 after a lead byte", "\\s(\x82)2)"},
};

TEST(MarkupInterpret, StopsBeforeAnIncompleteUnit) {
  for (const auto& [name, tail] : kIncompleteTails) {
    SCOPED_TRACE(name);
    LoggingFrame frame;
    // The leading "A" shows that work done before the broken unit is kept. For "\s(2" the input is
    // five bytes long and the walk must report 1, leaving the whole command unread and no size
    // set, rather than report the end of the input.
    const std::string input = "A" + tail;
    uint32_t consumed = 0;
    const int32_t placed =
        frame.Interpret(input.data(), static_cast<uint32_t>(input.size()), &consumed);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(frame.Joined(), "put 41");
  }
}

TEST(MarkupInterpret, EmptyInputAndNoConsumedOutput) {
  LoggingFrame frame;
  // Starts nonzero to prove that an empty input still writes 0.
  uint32_t consumed = 7;
  EXPECT_EQ(frame.Interpret("", 0, &consumed), 0);
  EXPECT_EQ(consumed, 0u);
  // The output pointer may be left out; the placed count is then the sole result. The log checked
  // below also shows that the empty call before added nothing.
  EXPECT_EQ(frame.Interpret("ab", 2), 2);
  EXPECT_EQ(frame.Joined(), "put 61|put 62");
}

// The three bytes a, b, backslash: the backslash stays pending; the next append completes "\n".
TEST(MarkupPending, BackslashCompletedByTheNextAppend) {
  LoggingFrame frame;
  EXPECT_EQ(frame.CmdText("ab\\", 3), 2);
  // LastPos is the offset of the first byte not yet interpreted, here the backslash at index 2.
  // Once "n" arrives it moves to 4, the full length, while DocNum stays at 2 because a line feed
  // places no character.
  EXPECT_EQ(frame.LastPos, 2u);
  EXPECT_EQ(frame.DocNum, 2);
  EXPECT_EQ(frame.CmdText("n", 1), 0);
  EXPECT_EQ(frame.LastPos, 4u);
  EXPECT_EQ(frame.Joined(), "put 61|put 62|lf");
}

// Every complete unit, appended in two pieces split at every byte, acts exactly once and only when
// its last byte has arrived.
TEST(MarkupPending, EveryUnitSplitAtEveryByte) {
  for (const InterpretCase& c : kCompleteCases) {
    // Both pieces are nonempty: a six-byte unit such as "\s(32)" is split in five ways.
    for (size_t split = 1; split < c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
      // This frame supplies the expected state after the first piece: appending the head must do
      // just what interpreting it alone does. With "\s(32)" split at 4, the head "\s(3" consumes 0
      // and logs nothing; the rest "2)" then yields "size 32" and LastPos 6.
      LoggingFrame whole;
      const std::string head = c.input.substr(0, split);
      uint32_t headConsumed = 0;
      const int32_t headPlaced =
          whole.Interpret(head.data(), static_cast<uint32_t>(head.size()), &headConsumed);
      const std::string headLog = whole.Joined();

      LoggingFrame pieces;
      const int32_t first = pieces.CmdText(head.data(), static_cast<int32_t>(head.size()));
      EXPECT_EQ(first, headPlaced);
      EXPECT_EQ(pieces.LastPos, headConsumed);
      EXPECT_EQ(pieces.Joined(), headLog);
      const std::string rest = c.input.substr(split);
      const int32_t second = pieces.CmdText(rest.data(), static_cast<int32_t>(rest.size()));
      // Each append returns just the characters it placed itself, whereas DocNum is the running
      // total. Two double-byte characters split after the first byte give 0 and then 2.
      EXPECT_EQ(first + second, c.placed);
      EXPECT_EQ(pieces.DocNum, c.placed);
      EXPECT_EQ(pieces.LastPos, c.consumed);
      // The log has grown over both appends, so a unit acted on twice would show up here as a
      // repeated entry.
      EXPECT_EQ(pieces.Joined(), c.log);
    }
  }
}

TEST(MarkupReader, RubyPiecesSplitOnlyAtWholeDashes) {
  // No trail byte can be 0x2D, so every "-" byte of valid text is a whole character.
  EXPECT_EQ(SplitRubyPieces("a--b"), (std::vector<std::string>{"a", "", "b"}));
  // A dash ends the piece before it, and nothing is added for an empty remainder. One dash
  // therefore gives one empty piece, and an empty text gives none.
  EXPECT_EQ(SplitRubyPieces("-"), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitRubyPieces(""), (std::vector<std::string>{}));
  EXPECT_EQ(SplitRubyPieces("\x83\x5C-\x82\xA0"),
            (std::vector<std::string>{"\x83\x5C", "\x82\xA0"}));
}

// The interpreter driving a real frame: the setters' own conversions.
TEST(MarkupOnAFrame, ColoursSizesAndTexts) {
  struct Case {
    std::string input;
    // The first and third bytes swap places and the top byte becomes FF: the value 0x00123456
    // turns into 0xFF563412. Rows that set no colour expect the untouched white.
    uint32_t colour;
    int32_t fontSize;
  };
  const Case cases[] = {
      {"\\c(0000FF)", 0xFFFF0000u, 24},
      {"\\c(FF0000)", 0xFF0000FFu, 24},
      {"\\c:\x56\x34\x12\x00"s, 0xFF563412u, 24},
      {"\\s(32)", 0xFFFFFFFFu, 32},
      {"\\s:\x20\x00"s, 0xFFFFFFFFu, 32},
      {"\\s\x20\x00"s, 0xFFFFFFFFu, 32},
      {"\\s(65568)", 0xFFFFFFFFu, 32},  // the low 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A fresh frame for each row, since the rows rely on the default size 24 and white for
    // whatever they do not set.
    gDocFrame frame(0);
    frame.Interpret(c.input.data(), static_cast<uint32_t>(c.input.size()));
    EXPECT_EQ(frame.Color, c.colour);
    EXPECT_EQ(frame.FontSize, c.fontSize);
  }

  gDocFrame frame(0);
  // Empty arguments differ by command: "\f()" leaves the font as it was, so "Face" survives, while
  // "\t()" clears the indent head that "\t(ab)" had just set.
  const std::string texts = "\\f(Face)\\f()\\t(ab)\\t()\\T(cd)";
  frame.Interpret(texts.data(), static_cast<uint32_t>(texts.size()));
  EXPECT_EQ(frame.Font, "Face");
  EXPECT_EQ(frame.IndentHead, "");
  EXPECT_EQ(frame.IndentTail, "cd");
}

}  // namespace
