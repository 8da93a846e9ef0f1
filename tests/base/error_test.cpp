/*
 * Builds TError objects under a chosen message table and compares the finished text byte for byte,
 * then checks what the throw helpers and TException carry. The table is reached through the global
 * gErrorTable, so the tests that format a message keep a ScopedErrorTable alive while they do it,
 * and MessageOf uses whichever table is installed at that moment. Expected texts are Shift-JIS:
 * some are hand-written bytes, others are converted from UTF-8, so a wrong byte in the table is
 * not repeated in the expectation.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/sjis.h"

namespace {

// Installs a message table for one test and puts the previous one back.
class ScopedErrorTable {
 public:
  // The old pointer is saved in the initializer list, before the body overwrites the global. The
  // guard holds the pointer alone, so a local table must be declared before the guard: it is then
  // destroyed after the old table is back.
  explicit ScopedErrorTable(const TErrorText* table) : saved_(gErrorTable) { gErrorTable = table; }
  ~ScopedErrorTable() { gErrorTable = saved_; }
  // A copy would put the saved table back a second time, possibly in the middle of another test.
  ScopedErrorTable(const ScopedErrorTable&) = delete;
  ScopedErrorTable& operator=(const ScopedErrorTable&) = delete;

 private:
  const TErrorText* saved_;
};

// The result is a std::string made while the local error still exists, so callers never hold a
// pointer into a destroyed object.
std::string MessageOf(int code, const std::string& argument = std::string()) {
  TError error(code, argument);
  return error.GetMessage();
}

// Shift-JIS bytes written out by hand.
// 未実装のコマンドが実行されました
const char kNotImplementedSjis[] =
    "\x96\xA2\x8E\xC0\x91\x95\x82\xCC\x83\x52\x83\x7D\x83\x93\x83\x68\x82\xAA\x8E\xC0\x8D\x73"
    "\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD";
// メモリマップファイル  /  に問題があります
const char kMemoryMapFileSjis[] =
    "\x83\x81\x83\x82\x83\x8A\x83\x7D\x83\x62\x83\x76\x83\x74\x83\x40\x83\x43\x83\x8B";
const char kHasProblemSjis[] = "\x82\xC9\x96\xE2\x91\xE8\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";
// スレッド  /  の読み込みに失敗しました
const char kThreadSjis[] = "\x83\x58\x83\x8C\x83\x62\x83\x68";
// The texts with an argument are split where it goes; the tests join the halves around the quoted
// name.
const char kLoadFailedSjis[] =
    "\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD";

// The prefix is the code in lower-case hex, padded to four digits but not cut to them: 0x100b
// gives "error 100b: " and 0x12345 gives "error 12345: ". A row without "%s" drops the argument.
TEST(ErrorMessage, BuiltInTableGivesPrefixAndText) {
  ScopedErrorTable table(kBuiltinErrorTable);
  struct Case {
    int code;
    std::string argument;
    std::string expected;
  };
  const Case cases[] = {
      {0x1001, "", std::string("error 1001: ") + kNotImplementedSjis},
      {0x1001, "ignored", std::string("error 1001: ") + kNotImplementedSjis},
      {0x100b, "script.pak\\main.q9m",
       std::string("error 100b: ") + kMemoryMapFileSjis + "\"script.pak\\main.q9m\"" +
           kHasProblemSjis},
      {0x1008, "main", std::string("error 1008: ") + kThreadSjis + "\"main\"" + kLoadFailedSjis},
      // A code without a row prints the argument alone.
      {0x2003, "", "error 2003: "},
      {0x2003, "detail", "error 2003: detail"},
      {0x7fff, "x", "error 7fff: x"},
      // Wider codes keep all their digits.
      {0x12345, "", "error 12345: "},
      // "%" in the argument is data, never a conversion.
      {0x1008, "%s%n%x", std::string("error 1008: ") + kThreadSjis + "\"%s%n%x\"" +
                             kLoadFailedSjis},
      {0x2003, "100%d", "error 2003: 100%d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf(c.code, c.argument), c.expected) << std::hex << c.code << " " << c.argument;
  }
}

TEST(ErrorMessage, EveryBuiltInRowMatchesItsText) {
  // The readable texts, converted independently of the table's byte escapes.
  struct Row {
    int code;
    const char* utf8;
  };
  // The order matters: the loop below compares both arrays index by index.
  const Row rows[] = {
      {0x1001, "未実装のコマンドが実行されました"},
      {0x1002, "不正なコードが実行されました"},
      {0x1003, "文字列メモリへの不正なアクセスです"},
      {0x1004, "定数への不正なアクセスです"},
      {0x1005, "不正なシステム変数へのアクセスです"},
      {0x1006, "数値メモリへの不正なアクセスです"},
      {0x1007, "未対応の機能"},
      {0x1008, "スレッド\"%s\"の読み込みに失敗しました"},
      {0x1009, "#sel.closeが多いです。"},
      {0x100a, "メモリアクセスエラー"},
      {0x100b, "メモリマップファイル\"%s\"に問題があります"},
      {0x100c, "エクスチェンジにエラー"},
      {0x100d, "エクスチェンジコードにエラー"},
      {0x100e, "不正なイメージの解放"},
      {0x100f, "Bankの不正操作"},
      {0x1010, "Bank検索に失敗"},
      {0x1011, "不正な場所でアイコンが指定されている"},
      {0x1012, "不正な変数へのアクセスです"},
      {0x2001, "システムのリソースが不足しています。"},
      {0x2002, "システムのリソースが不足しています。"},
      {0x2004, "システムのリソースが不足しています。"},
  };
  // The table carries no length; a row with code 0 ends it.
  size_t count = 0;
  while (kBuiltinErrorTable[count].code != 0) ++count;
  // Must stop the test on a mismatch, because the loop uses one index for both arrays and would
  // run past the shorter one.
  ASSERT_EQ(count, std::size(rows));
  EXPECT_EQ(kBuiltinErrorTable[count].text, nullptr);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(kBuiltinErrorTable[i].code, rows[i].code) << i;
    // Compares the raw row, so "%s" is still in the text and no formatting takes part.
    EXPECT_EQ(std::string(kBuiltinErrorTable[i].text), Utf8ToSjisString(rows[i].utf8))
        << std::hex << rows[i].code;
  }
  // The sound subsystem's code has no row.
  for (size_t i = 0; i < count; ++i) EXPECT_NE(kBuiltinErrorTable[i].code, ErrInitSound);
}

// With no table installed there is no fallback to the built-in one: 0x1001 has a row there, yet
// prints nothing after the prefix.
TEST(ErrorMessage, WithoutTableEveryCodePrintsItsArgument) {
  ScopedErrorTable table(nullptr);
  EXPECT_EQ(MessageOf(0x1001), "error 1001: ");
  EXPECT_EQ(MessageOf(0x100b, "a.q9m"), "error 100b: a.q9m");
}

TEST(ErrorMessage, TableOfTheGameIsSearchedInOrder) {
  // First matching row wins; "%%" prints a percent sign, a second "%s" prints nothing, and other
  // percent sequences stay as they are.
  const TErrorText rows[] = {
      {0x10, "first %s"},
      {0x10, "second"},
      {0x11, "%s 100%% %d %s"},
      {0x12, "trail %"},
      {0, nullptr},
  };
  ScopedErrorTable table(rows);
  EXPECT_EQ(MessageOf(0x10, "a"), "error 0010: first a");
  // Traced: the first "%s" becomes "b", "%%" becomes "%", "%d" stays, and the last "%s" vanishes
  // but leaves the space before it.
  EXPECT_EQ(MessageOf(0x11, "b"), "error 0011: b 100% %d ");
  EXPECT_EQ(MessageOf(0x12), "error 0012: trail %");
  EXPECT_EQ(MessageOf(0x13, "c"), "error 0013: c");
}

TEST(ErrorMessage, GetMessageTwiceGivesTheSameStoredText) {
  ScopedErrorTable table(kBuiltinErrorTable);
  TError error(ErrThreadLoad, "main");
  // Copied before the second call, so text appended or rebuilt differently by that call would show
  // as a difference.
  std::string first = error.GetMessage();
  const char* second = error.GetMessage();
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::strlen(second), first.size());
  // A copy carries the built message along.
  TError copy(error);
  EXPECT_STREQ(copy.GetMessage(), first.c_str());
}

// The prefix takes 12 of the 1023 characters, so 1011 of the 5000 "x" remain. The cut is silent:
// no error is raised.
TEST(ErrorMessage, LongArgumentIsCutAtTheFormattingLimit) {
  ScopedErrorTable table(nullptr);
  std::string message = MessageOf(0x2003, std::string(5000, 'x'));
  EXPECT_EQ(message.size(), 1023u);
  EXPECT_EQ(message.substr(0, 12), "error 2003: ");
}

TEST(ErrorThrow, ThrowHelpersCarryCodeAndArgument) {
  try {
    ThrowError(ErrExchangeCode);
    // Reached when the helper returns; without it a helper that does not throw would pass the
    // test.
    FAIL() << "no throw";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), 0x100d);
    EXPECT_EQ(e.GetArgument(), "");
  }
  try {
    ThrowErrorArg(ErrMemoryMapFile, "save\\x.q9m");
    FAIL() << "no throw";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), 0x100b);
    EXPECT_EQ(e.GetArgument(), "save\\x.q9m");
  }
}

// The codes are spelled as numbers, so renumbering a constant fails here even if its users still
// agree with each other.
TEST(ErrorThrow, ExceptionCodesAndText) {
  EXPECT_EQ(ErrOutOfMemory, 0x1000001);
  EXPECT_EQ(ErrWindowCreate, 0x2002001);
  EXPECT_EQ(ErrWindowClass, 0x2002002);
  EXPECT_EQ(ErrFileOpen, 0x1001001);
  try {
    throw TException(ErrFileOpen, "save\\game.ini");
  } catch (const TException& e) {
    EXPECT_EQ(e.GetCode(), 0x1001001);
    EXPECT_EQ(e.GetText(), "save\\game.ini");
  }
}

}  // namespace
