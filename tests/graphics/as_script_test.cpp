// The ".as" reader and compiler: statements, operands, jump resolution, the lexer's quirks that
// scripts rely on, and the checks that make a broken file a load failure naming its line.
#include "graphics/as_script.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stream.h"

namespace {

struct Compiled {
  int32_t count = 0;
  std::string error;
  TAnimScript program;
};

Compiled Compile(const std::string& text, const std::string& name = "test.as") {
  Compiled out;
  TAsScript compiler(&out.program, name);
  out.count = compiler.LoadText(text);
  out.error = compiler.GetError();
  return out;
}

template <typename T>
const T& As(const TAnimScript& program, size_t index) {
  return static_cast<const T&>(*program.Statements.at(index));
}

TEST(AsScript, ImageStatementsShareNamesAndKeepOffsets) {
  const Compiled c = Compile("0 i chara.png 10 -5\r\n20 i \"other name.png\" 1 2\r\n"
                             "40 image chara.png 3 4\r\n");
  ASSERT_EQ(c.count, 3) << c.error;
  ASSERT_EQ(c.program.ImageNames, (std::vector<std::string>{"chara.png", "other name.png"}));
  const auto& first = As<TAsImageStatement>(c.program, 0);
  EXPECT_EQ(first.Time, 0);
  EXPECT_EQ(first.Command, AsCmdImage);
  EXPECT_EQ(first.Image, 0);
  EXPECT_EQ(first.X, 10);
  EXPECT_EQ(first.Y, -5);
  EXPECT_EQ(As<TAsImageStatement>(c.program, 1).Image, 1);
  EXPECT_EQ(As<TAsImageStatement>(c.program, 2).Image, 0);
  EXPECT_EQ(c.program.Statements[2]->Line, 3);
}

TEST(AsScript, SizeTakesTheFirstCompleteStatementOnly) {
  const Compiled c = Compile("100 size 320 240\r\n100 s 1 2 ; comment\r\n0 s 10\r\n");
  ASSERT_EQ(c.count, 3) << c.error;
  EXPECT_EQ(c.program.Width, 320);
  EXPECT_EQ(c.program.Height, 240);
  // A size cut short is kept with the missing value 0.
  EXPECT_EQ(As<TAsSizeStatement>(c.program, 2).Width, 10);
  EXPECT_EQ(As<TAsSizeStatement>(c.program, 2).Height, 0);
}

TEST(AsScript, JumpsResolveToTheFirstStatementAtOrAfterTheirTime) {
  const Compiled c = Compile(
      "0 w\r\n200 f r < 50 0\r\n300 j 5000\r\n400 j 250\r\n500 f y != -3 400\r\n1000 w\r\n");
  ASSERT_EQ(c.count, 6) << c.error;
  const auto& test = As<TAsIfStatement>(c.program, 1);
  EXPECT_EQ(test.Value, AsValueRandom);
  EXPECT_EQ(test.Operator, AsOpLess);
  EXPECT_EQ(test.Number, 50);
  EXPECT_EQ(test.Target, 0);
  EXPECT_EQ(test.Index, 0);
  EXPECT_EQ(As<TAsJumpStatement>(c.program, 2).Index, 0);  // no statement at 5000
  EXPECT_EQ(As<TAsJumpStatement>(c.program, 3).Index, 2);  // 300 is the first at or after 250
  EXPECT_EQ(As<TAsIfStatement>(c.program, 4).Operator, AsOpNotEqual);
  EXPECT_EQ(As<TAsIfStatement>(c.program, 4).Index, 3);
}

// Lines that are malformed give no statement; what is left of the file still loads.
TEST(AsScript, MalformedLinesAreSkipped) {
  struct Case {
    const char* text;
    int32_t statements;  // with a closing "9 w" line that always loads
  };
  const Case cases[] = {
      {"0 b\r\n", 0},                 // operand missing
      {"0 o 1\r\n", 0},               // second operand missing
      {"0 m x 1\r\n", 0},             // a word for a number
      {"0 q 1 2\r\n", 0},             // no such command
      {"0 f z < 1 0\r\n", 0},         // no such value
      {"0 f x <> 1 0\r\n", 0},        // no such operator
      {"0 i\r\n", 1},                 // an image statement without a name is kept (no image)
      {"0 i a.png\r\n", 1},           // ... and one without offsets
      {"0x10 w\r\n", 1},              // the time is read as decimal: 0
      {"12ab w\r\n", 1},
      {"w 5\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Compiled compiled = Compile(std::string(c.text) + "9 w\r\n");
    EXPECT_EQ(compiled.count, c.statements + 1) << compiled.error;
    EXPECT_EQ(compiled.program.Statements.back()->Time, 9);
  }
  // Without CR the word at the end of a line runs into the next line: "w\n9" is one word, so
  // the line after a "w" line is lost.
  const Compiled glued = Compile("0 w\n9 w\r\n");
  EXPECT_EQ(glued.count, 1);
  EXPECT_EQ(glued.program.Statements[0]->Time, 0);
  EXPECT_EQ(As<TAsImageStatement>(Compile("0 i\r\n").program, 0).Image, -1);
  EXPECT_EQ(Compile("0x10 w\r\n").program.Statements[0]->Time, 0);
  EXPECT_EQ(Compile("12ab w\r\n").program.Statements[0]->Time, 12);
}

TEST(AsScript, DoubleByteNamesAreKeptWhole) {
  // Double-byte characters (here with the trail byte 0x5C) stay whole in words and strings; a
  // ";" still ends a word after them.
  const Compiled c = Compile("0 i \"\x83\x5C \x82\xA0.png\" 0 0\r\n0 i \x83\x5C;y.png 0 0\r\n");
  ASSERT_EQ(c.count, 2) << c.error;
  EXPECT_EQ(c.program.ImageNames[0], "\x83\x5C \x82\xA0.png");
  EXPECT_EQ(c.program.ImageNames[1], "\x83\x5C");
}

TEST(AsScript, TokenLengthLimit) {
  const std::string ok(kMaxAsTokenBytes - 1, 'n');
  const std::string tooLong(kMaxAsTokenBytes, 'n');
  EXPECT_EQ(Compile("0 i \"" + ok + "\" 0 0\r\n").count, 1);
  const Compiled broken = Compile("0 w\r\n0 w\r\n0 i \"" + tooLong + "\" 0 0\r\n");
  EXPECT_EQ(broken.count, 0);
  EXPECT_EQ(broken.error, "test.as:3: a token of 1023 bytes or more");
  EXPECT_TRUE(broken.program.Statements.empty());
}

// A broken file is a load failure whose message names the file and the line.
TEST(AsScript, BrokenFilesFailNamingTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string line1 = "0 w\r\n";
  const Case cases[] = {
      {line1 + "-5 w\r\n", "anim.as:2: the time -5 is outside 0..2147483647"},
      {line1 + "2147483648 w\r\n", "anim.as:2: the time 2147483648 is outside 0..2147483647"},
      {line1 + "0 o 99999999999 0\r\n", "anim.as:2: the number 2147483649 is outside "
                                        "-2147483648..2147483647"},
      {line1 + "0 s 40000 10\r\n", "anim.as:2: the width 40000 is outside 0..32767"},
      {line1 + "0 s 10 -1\r\n", "anim.as:2: the height -1 is outside 0..32767"},
      {line1 + "0 b 256\r\n", "anim.as:2: the blend level 256 is outside 0..255"},
      {line1 + "0 j -1\r\n", "anim.as:2: the jump time -1 is outside 0..2147483647"},
      {line1 + "0 i \"\" 0 0\r\n", "anim.as:2: an empty image name"},
      {line1 + line1 + std::string("0 w\0\r\n", 6), "anim.as:3: a NUL byte"},
      {"", "anim.as: no statement"},
      {"; nothing but a comment\r\n", "anim.as: no statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Compiled compiled = Compile(c.text, "anim.as");
    EXPECT_EQ(compiled.count, 0);
    EXPECT_EQ(compiled.error, c.error);
  }
}

TEST(AsScript, StatementAndNameCountsAreBounded) {
  std::string many;
  for (int32_t i = 0; i <= kMaxAsStatements; ++i) many += "0 w\r\n";
  const Compiled tooMany = Compile(many);
  EXPECT_EQ(tooMany.count, 0);
  EXPECT_EQ(tooMany.error, "test.as:32768: more than 32767 statements");

  std::string names;
  for (int32_t i = 0; i <= kMaxAsImageNames; ++i) names += "0 i n" + std::to_string(i) + " 0 0\r\n";
  EXPECT_EQ(Compile(names).error, "test.as:32768: more than 32767 image names");
}

// A reload starts clean: names, size and statements of the previous program are gone, also when
// the new file fails.
TEST(AsScript, LoadStartsClean) {
  TAnimScript program;
  {
    TAsScript first(&program, "a.as");
    ASSERT_EQ(first.LoadText("0 s 10 20\r\n0 i a.png 0 0\r\n"), 2);
  }
  TAsScript second(&program, "b.as");
  ASSERT_EQ(second.LoadText("0 i b.png 0 0\r\n"), 1);
  EXPECT_EQ(program.ImageNames, std::vector<std::string>{"b.png"});
  EXPECT_EQ(program.Width, -1);
  EXPECT_EQ(program.Height, -1);
  EXPECT_EQ(As<TAsImageStatement>(program, 0).Image, 0);

  TAsScript broken(&program, "c.as");
  EXPECT_EQ(broken.LoadText("0 b 999\r\n"), 0);
  EXPECT_TRUE(program.Statements.empty());
  EXPECT_TRUE(program.ImageNames.empty());
}

TEST(AsScript, ReadsFromAStream) {
  TAnimScript program;
  TMemoryStream stream;
  const std::string text = "0 i a.png 1 2\r\n100 j 0\r\n";
  stream.Write(text.data(), static_cast<uint32_t>(text.size()));
  stream.Seek(0, SeekBegin);
  TAsScript compiler(&program, "s.as");
  EXPECT_EQ(compiler.Load(&stream), 2);
  EXPECT_EQ(compiler.Load(nullptr), 0);
  EXPECT_EQ(compiler.GetError(), "s.as: cannot be read");
}

TEST(AsScript, ClonedStatementsAreCopies) {
  const Compiled c = Compile("0 f b >= 7 0\r\n");
  ASSERT_EQ(c.count, 1);
  TAnimScript copy(c.program);
  const auto& test = As<TAsIfStatement>(copy, 0);
  EXPECT_NE(&test, c.program.Statements[0].get());
  EXPECT_EQ(test.Value, AsValueBlend);
  EXPECT_EQ(test.Operator, AsOpGreaterEqual);
  EXPECT_EQ(test.Number, 7);
}

TEST(EngineNames, JoinAndFolder) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"", "a.png", "a.png"},  // a file at the top of the game folder: no leading separator
      {"sys", "a.png", "sys\\a.png"},
      {"sys\\", "a.png", "sys\\a.png"},
      {"sys/", "a.png", "sys/a.png"},
      {"\x83\x5C", "a.png", "\x83\x5C\\a.png"},  // a trail byte 0x5C is not a separator
  };
  for (const Case& c : cases) EXPECT_EQ(JoinEngineName(c.folder, c.name), c.joined) << c.folder;
  EXPECT_EQ(EngineNameFolder("sys\\cursor\\page.as"), "sys\\cursor");
  EXPECT_EQ(EngineNameFolder("sys/page.as"), "sys");
  EXPECT_EQ(EngineNameFolder("page.as"), "");
  EXPECT_EQ(EngineNameFolder("\x83\x5Cpage.as"), "");
}

}  // namespace
