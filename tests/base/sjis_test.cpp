/*
 * Pins down the Shift-JIS text layer: walking by character instead of by byte, widening,
 * printf-style formatting, and conversion to and from UTF-16 and UTF-8. The walking tests lean on
 * characters whose trail byte looks like an ASCII backslash or letter, since bytewise code would
 * split them. Conversions are checked on single codes first, then on strings, round trips and
 * bounded buffers. Several destinations are filled with 0x7F beforehand, so that a write beyond
 * the permitted end becomes visible. Tests share constants and small wrappers but no changing
 * state.
 */
#include "base/sjis.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ソ (0x835C) has the backslash code as its trail byte; あ is 0x82A0.
const char kSoBackslash[] = "\x83\x5C\x5C";
// Holds a 0x5C byte but no backslash character, so a search for a backslash must fail here.
const char kSo[] = "\x83\x5C";
const char kA[] = "\x82\xA0";

// ---------------------------------------------------------------------------------------------
// Walking, searching and copying

TEST(SjisWalk, TrailByteBackslashIsNeverABackslash) {
  // Results are byte offsets. The character 83 5C fills bytes 0 and 1 and is stepped over whole,
  // which leaves the real backslash at 2.
  EXPECT_EQ(FindSjisChar(kSoBackslash, 0x5C), 2);
  EXPECT_EQ(FindLastSjisChar(kSoBackslash, 0x5C), 2);
  EXPECT_EQ(FindSjisString(kSoBackslash, "\\"), 2);
  EXPECT_EQ(FindSjisChar(kSoBackslash, 0x835C), 0);
  EXPECT_EQ(FindSjisChar(kSo, 0x5C), -1);
  EXPECT_EQ(FindLastSjisChar(kSo, 0x5C), -1);
  EXPECT_EQ(FindSjisString(kSo, "\\"), -1);
  // A sub that would only match from the middle of a character is not found.
  EXPECT_EQ(FindSjisString("\x83\x5C" "A", "\\A"), -1);
  EXPECT_EQ(FindSjisString("\x83\x5C" "\\A", "\\A"), 2);
}

TEST(SjisWalk, FindWithTerminatorEmptySubAndRepeats) {
  // Byte offsets: a at 0, backslash at 1, the double-byte character at 2 and 3, backslash at 4, b
  // at 5, terminator at 6.
  const std::string text = std::string("a\\") + kA + "\\b";
  // Searching for 0 finds the terminator, as strchr does, so both directions return the byte
  // length.
  EXPECT_EQ(FindSjisChar(text.c_str(), 0), 6);
  EXPECT_EQ(FindLastSjisChar(text.c_str(), 0), 6);
  EXPECT_EQ(FindSjisChar(text.c_str(), '\\'), 1);
  EXPECT_EQ(FindLastSjisChar(text.c_str(), '\\'), 4);
  EXPECT_EQ(FindSjisChar(text.c_str(), 0x82A0), 2);
  EXPECT_EQ(FindSjisChar(text.c_str(), 'z'), -1);
  // An empty sub matches at offset 0, even when the text is empty too.
  EXPECT_EQ(FindSjisString(text.c_str(), ""), 0);
  EXPECT_EQ(FindSjisString("", ""), 0);
  EXPECT_EQ(FindSjisString("", "a"), -1);
  EXPECT_EQ(FindSjisString(text.c_str(), (std::string(kA) + "\\").c_str()), 2);
  EXPECT_EQ(FindSjisString(text.c_str(), "\\bc"), -1);
  EXPECT_EQ(FindSjisString("aab", "ab"), 1);
}

TEST(SjisWalk, CountsAndLengths) {
  const char text[] = "a\x82\xA0" "b";
  // Limits of -1 and 0 both count the whole string here. GetStringLength below differs: it takes 0
  // as a real limit and returns 0.
  EXPECT_EQ(CountSjisChars(text, -1), 3);
  EXPECT_EQ(CountSjisChars(text, 0), 3);
  EXPECT_EQ(CountSjisChars(text, 2), 2);
  EXPECT_EQ(CountSjisChars(text, 10), 3);
  // This length is in bytes, so the three characters measure 1 + 2 + 1 = 4. A limit caps the
  // result, and one beyond the end has no effect.
  EXPECT_EQ(GetStringLength(text, -1), 4);
  EXPECT_EQ(GetStringLength(text, 2), 2);
  EXPECT_EQ(GetStringLength(text, 0), 0);
  EXPECT_EQ(GetStringLength(text, 9), 4);
  // A lead byte before the terminator, or before a byte that is no trail byte, stands alone.
  EXPECT_EQ(CountSjisChars("\x82", -1), 1);
  // 0x20 and 0x7F cannot be trail bytes, so each pair counts as two characters. 0x40 is the lowest
  // valid trail byte and makes one.
  EXPECT_EQ(CountSjisChars("\x82 ", -1), 2);
  EXPECT_EQ(CountSjisChars("\x82\x7F", -1), 2);
  EXPECT_EQ(CountSjisChars("\x82\x40", -1), 1);
  int length = 0;
  // The length is how far a caller has to step. For a lone lead byte it must be 1, or the walk
  // would jump over the terminator.
  EXPECT_EQ(ReadSjisChar("\x82", &length), 0x82);
  EXPECT_EQ(length, 1);
}

TEST(SjisWalk, CompleteCharacter) {
  const char text[] = "a\x82\xA0\x82";
  // The range is inclusive: last points at the final usable byte, not one past it. A lead byte
  // standing at last therefore has no room for its trail byte.
  const char* last = text + 3;  // the final lead byte
  EXPECT_TRUE(IsCompleteSjisChar(text, last));
  EXPECT_TRUE(IsCompleteSjisChar(text + 1, last));
  EXPECT_FALSE(IsCompleteSjisChar(text + 1, text + 1));  // trail byte not within range
  EXPECT_FALSE(IsCompleteSjisChar(text + 3, last));      // lead byte at the end
  EXPECT_FALSE(IsCompleteSjisChar(text + 4, last));      // past last
  const char leadSpace[] = "\x82 ";
  EXPECT_FALSE(IsCompleteSjisChar(leadSpace, leadSpace + 1));
}

TEST(SjisWalk, CopySjisStringKeepsWholeCharacters) {
  struct Case {
    const char* src;
    int max;
    const char* expected;
  };
  // max counts bytes without the terminator, so dst needs max + 1. With max 2 the copy ends after
  // "a", because the next character needs bytes 2 and 3. A lone lead byte takes one byte and is
  // kept, and a negative max acts like 0.
  const Case cases[] = {
      {"a\x82\xA0", 2, "a"},      {"a\x82\xA0", 3, "a\x82\xA0"}, {"a\x82\xA0", 9, "a\x82\xA0"},
      {"a\x82\xA0", 0, ""},       {"a\x82\xA0", -5, ""},         {"\x82\xA0" "b", 1, ""},
      {"ab\x82", 3, "ab\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " max " + std::to_string(c.max));
    std::vector<char> dst(16, '\x7F');
    EXPECT_EQ(CopySjisString(dst.data(), c.src, c.max), dst.data());
    EXPECT_STREQ(dst.data(), c.expected);
    // Nothing is written past the terminator.
    EXPECT_EQ(dst[std::strlen(c.expected) + 1], '\x7F');
  }
}

TEST(SjisWalk, CopyAndAppend) {
  char buffer[32] = "x";
  AppendSjisChar(buffer, 0x82A0);
  AppendSjisChar(buffer, 'y');
  AppendSjisChar(buffer, 0x8220);  // not a double-byte code: its low byte only
  // The space before the terminator is the low byte of 0x8220, whose 0x20 is not a valid trail
  // byte.
  EXPECT_STREQ(buffer, "x\x82\xA0y ");
  EXPECT_EQ(AppendString(buffer, "z"), buffer);
  EXPECT_STREQ(buffer, "x\x82\xA0y z");

  std::string s;
  AppendSjisCharToString(s, 0x835C);
  AppendSjisCharToString(s, 0x5C);
  EXPECT_EQ(s, kSoBackslash);

  char copy[8];
  EXPECT_EQ(CopyString(copy, kSoBackslash), copy);
  EXPECT_STREQ(copy, kSoBackslash);
  // Refilled so that copy[5] can be checked: the text takes bytes 0 to 3 and its terminator byte
  // 4.
  std::memset(copy, 0x7F, sizeof copy);
  EXPECT_EQ(CopyMbcsString(copy, "a\x82\xA0\x82"), copy);
  EXPECT_STREQ(copy, "a\x82\xA0\x82");
  EXPECT_EQ(copy[5], '\x7F');
}

TEST(SjisWalk, ReplaceFirstAndReplaceMbcsChar) {
  // As bytes this is a, 83 5C, 5C, 83 5C, 5C, b. Four bytes equal 0x5C but two of them are trail
  // bytes, so a bytewise replacement would corrupt the characters.
  const std::string path = std::string("a") + kSo + "\\" + kSo + "\\b";
  EXPECT_EQ(ReplaceFirst(path, "\\", "/"), std::string("a") + kSo + "/" + kSo + "\\b");
  EXPECT_EQ(ReplaceFirst(path, "zz", "/"), path);
  EXPECT_EQ(ReplaceFirst("abcabc", "bc", "XYZ"), "aXYZabc");
  // An empty replacement deletes the match. An empty search text matches at offset 0, so the
  // replacement goes in front.
  EXPECT_EQ(ReplaceFirst("abc", "c", ""), "ab");
  EXPECT_EQ(ReplaceFirst("abc", "", "<"), "<abc");

  EXPECT_EQ(ReplaceMbcsChar(path, '\\', '/'), std::string("a") + kSo + "/" + kSo + "/b");
  EXPECT_EQ(ReplaceMbcsChar(path, 0x835C, 'S'), "aS\\S\\b");
  // The replacement may be wider than what it replaces: three bytes grow to four, so this cannot
  // be done in place at a fixed length.
  EXPECT_EQ(ReplaceMbcsChar("a/b", '/', 0x82A0), std::string("a") + kA + "b");
  // Bytes after an embedded NUL are kept.
  const std::string embedded("a\0a", 3);
  EXPECT_EQ(ReplaceMbcsChar(embedded, 'a', 'b'), std::string("b\0b", 3));
}

TEST(SjisWalk, Comparisons) {
  // The result is exactly -1, 0 or 1 in these cases. The variants below are mostly checked by
  // sign, so callers should rely on no more than that.
  EXPECT_EQ(CompareStrings("abc", "abd"), -1);
  EXPECT_EQ(CompareStrings("abc", "abc"), 0);
  EXPECT_EQ(CompareStrings("b", "abc"), 1);
  EXPECT_EQ(CompareStrings("\x82\xA0", "a"), 1);  // bytes compare unsigned
  EXPECT_EQ(CompareStringsN("abcx", "abcy", 3), 0);
  EXPECT_LT(CompareStringsN("abcx", "abcy", 4), 0);
  // The strings differ at index 3, and the difference is still seen: a negative limit does not end
  // the comparison early.
  EXPECT_LT(CompareStringsN("abcx", "abcy", -1), 0);
  EXPECT_EQ(CompareStringsNoCase("Save\\GAME.ini", "save\\game.INI"), 0);
  EXPECT_LT(CompareStringsNoCase("abc", "ABD"), 0);
  EXPECT_LT(CompareStringsNoCase("_", "A"), 0);  // letters fold to lower case ('_' < 'a')
  // When one string is a prefix of the other after folding, the longer one sorts later.
  EXPECT_GT(CompareStringsNoCase("abc", "AB"), 0);
  EXPECT_EQ(CompareStringsNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(CompareStringsNoCaseN("abcX", "ABCy", 4), 0);
  EXPECT_EQ(CompareStringsNoCaseN("a", "b", 0), 0);
}

// EqualsSjisNoCase folds ASCII letters only in single-byte characters; EqualsAsciiNoCase folds
// every ASCII letter byte, trail bytes included, and no byte above 0x7F.
TEST(SjisWalk, EqualsNoCaseFoldsOnlyAsciiLetters) {
  // The two expected results differ just in the rows where a trail byte has the code of an ASCII
  // letter. Those rows are what separates the two functions.
  struct Case {
    std::string a;
    std::string b;
    bool sjisEqual;
    bool asciiEqual;
  };
  const Case cases[] = {
      {"Save\\GAME.ini", "save\\game.INI", true, true},
      {"IPAGothic", "ipagothic", true, true},
      {"abc", "abd", false, false},
      {"abc", "ab", false, false},
      {"", "", true, true},
      {"@[`{", "@[`{", true, true},
      {"@", "`", false, false},  // 0x40 and 0x60 are no letters
      {"[", "{", false, false},
      // 0x8341 ends in 'A' and 0x8361 in 'a': two different characters, the same bytes once
      // folded.
      {"\x83\x41", "\x83\x61", false, true},
      {"\x83\x5A", "\x83\x7A", false, true},
      {"\x83\x41", "\x83\x41", true, true},
      // Letters beside a double-byte character still fold.
      {"A\x83\x41Z", "a\x83\x41z", true, true},
      // A lead byte without its trail byte is a character of its own.
      {"x\x83", "X\x83", true, true},
      {"\x83 A", "\x83 a", true, true},
      // Bytes above 0x7F never fold: UTF-8 E and e acute (C3 89, C3 A9), and Latin-1 0xC1
      // against 0xE1.
      {"\xC3\x89", "\xC3\xA9", false, false},
      {"\xC1", "\xE1", false, false},
      {std::string("a\0B", 3), std::string("A\0b", 3), true, true},
      {std::string("a\0b", 3), "a", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualsSjisNoCase(c.a, c.b), c.sjisEqual);
    // Each pair is also compared the other way round, because equality must not depend on argument
    // order.
    EXPECT_EQ(EqualsSjisNoCase(c.b, c.a), c.sjisEqual);
    EXPECT_EQ(EqualsAsciiNoCase(c.a, c.b), c.asciiEqual);
    EXPECT_EQ(EqualsAsciiNoCase(c.b, c.a), c.asciiEqual);
  }
}

TEST(SjisWalk, ParseIntegerBehavesAs32BitStrtol) {
  char* end = nullptr;
  EXPECT_EQ(ParseInteger("123abc", &end, 10), 123);
  EXPECT_STREQ(end, "abc");
  EXPECT_EQ(ParseInteger(" -42", nullptr, 10), -42);
  EXPECT_EQ(ParseInteger("0x1F", nullptr, 16), 31);
  // Base 0 takes the base from the prefix, so 0x selects 16.
  EXPECT_EQ(ParseInteger("0x1F", nullptr, 0), 31);
  EXPECT_EQ(ParseInteger("2147483647", nullptr, 10), 2147483647L);
  // Cleared first because a successful call leaves errno alone, and an old ERANGE would make the
  // check below meaningless. Where long has 64 bits, strtol itself would return 2147483648 without
  // an error, so the 32-bit limit has to be applied separately.
  errno = 0;
  EXPECT_EQ(ParseInteger("2147483648", nullptr, 10), 2147483647L);
  EXPECT_EQ(errno, ERANGE);
  // The value clamps to the minimum, yet all digits are consumed and end reaches the terminator.
  // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit long.
  EXPECT_EQ(ParseInteger("-99999999999999999999", &end, 10), -2147483647L - 1);
  EXPECT_EQ(*end, 0);
  // Without any digits the result is 0 and end stays at the start, which is how a caller can tell
  // this from a parsed zero.
  EXPECT_EQ(ParseInteger("zz", &end, 10), 0);
  EXPECT_STREQ(end, "zz");
}

// ---------------------------------------------------------------------------------------------
// Full width

TEST(SjisFullWidth, Characters) {
  struct Case {
    int in;
    int out;
  };
  // Codes with no full-width form, such as 0x0A, 0x7F, 0xA0 and -1, come back unchanged, and so
  // does a code that is already double-byte.
  const Case cases[] = {
      {0x41, 0x8260}, {0xB6, 0x834A}, {0x0A, 0x0A},   {0x20, 0x8140}, {0x30, 0x824F},
      {0x39, 0x8258}, {0x5A, 0x8279}, {0x61, 0x8281}, {0x7A, 0x829A}, {0x22, 0x8168},
      {0x27, 0x8166}, {0x2D, 0x817C}, {0x5C, 0x818F}, {0x7E, 0x8150}, {0xA1, 0x8142},
      {0xA6, 0x8392}, {0xA7, 0x8340}, {0xAF, 0x8362}, {0xB0, 0x815B}, {0xB1, 0x8341},
      {0xDD, 0x8393}, {0xDE, 0x814A}, {0xDF, 0x814B}, {0x7F, 0x7F},   {0xA0, 0xA0},
      {0xE0, 0xE0},   {0x82A0, 0x82A0}, {-1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ToFullWidthChar(c.in), c.out) << std::hex << c.in;

  // Printable ASCII other than the quotes, backslash and tilde becomes its U+FF01.. form.
  for (int c = 0x21; c <= 0x7E; ++c) {
    // These four have other targets, listed in the table above. For the rest the offset is
    // constant: 'A' is 0x41, so 0xFF01 + 0x20 gives 0xFF21.
    if (c == '"' || c == '\'' || c == '\\' || c == '~') continue;
    EXPECT_EQ(SjisCharToUtf16(ToFullWidthChar(c)), 0xFF01 + (c - 0x21)) << std::hex << c;
  }
  // Every half-width katakana becomes a distinct full-width double-byte character.
  std::vector<int> seen;
  // 0xA1 to 0xDF holds punctuation and sound marks as well as kana, so the accepted Unicode range
  // starts at 0x3000 rather than at the katakana block.
  for (int c = 0xA1; c <= 0xDF; ++c) {
    int full = ToFullWidthChar(c);
    EXPECT_TRUE(IsSjisDoubleByteCode(full)) << std::hex << c;
    int unit = SjisCharToUtf16(full);
    EXPECT_TRUE(unit >= 0x3000 && unit <= 0x30FF) << std::hex << c;
    for (int s : seen) EXPECT_NE(s, full);
    seen.push_back(full);
  }
}

TEST(SjisFullWidth, String) {
  char dst[32];
  std::memset(dst, 0x7F, sizeof dst);
  // "A", space, half-width ka, あ (kept), a lone 0x80 (no full-width form).
  ToFullWidthString(dst, 0, "A \xB6\x82\xA0\x80");
  // Six input bytes become nine: three single bytes double, the double-byte character stays at two
  // and 0x80 stays at one. The destination must allow for twice the source length plus the
  // terminator.
  EXPECT_STREQ(dst, "\x82\x60\x81\x40\x83\x4A\x82\xA0\x80");
  ToFullWidthString(dst, 0, "");
  EXPECT_STREQ(dst, "");
}

// ---------------------------------------------------------------------------------------------
// Formatting

std::string CallFormatN(int size, const char* format, ...) __attribute__((format(printf, 2, 3)));
// FormatStringN takes a va_list, which has to come from a variadic function, so the tests go
// through this wrapper.
std::string CallFormatN(int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatStringN(size, format, args);
  va_end(args);
  return result;
}

// Declared apart from its definition because GCC does not accept the attribute at this place in a
// definition. With it, the compiler checks the arguments against the format.
std::string CallFormatV(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string CallFormatV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatStringV(format, args);
  va_end(args);
  return result;
}

TEST(SjisFormat, FormatStringCutsAt1023Bytes) {
  EXPECT_EQ(FormatString("%d-%s-%04x", 5, "ab", 0xBEEFu), "5-ab-beef");
  // The lengths straddle the limit. At 1023 the closing 'E' is the last byte kept; at 1024 it is
  // the first one dropped.
  for (size_t length : {1022u, 1023u, 1024u, 5000u}) {
    std::string text(length, 'x');
    text[0] = 'S';
    text[length - 1] = 'E';
    std::string expected = text.substr(0, 1023);
    EXPECT_EQ(FormatString("%s", text.c_str()), expected) << length;
    EXPECT_EQ(CallFormatV("%s", text.c_str()), expected) << length;
  }
  EXPECT_EQ(FormatString("%s", ""), "");
  EXPECT_EQ(FormatString("%5000d", 7).size(), 1023u);
}

TEST(SjisFormat, FormatStringNHonoursItsBufferSize) {
  // The size includes the terminator: 4 leaves room for three characters and 1 for none. Zero and
  // negative sizes also give an empty string.
  EXPECT_EQ(CallFormatN(4, "%s", "abcdef"), "abc");
  EXPECT_EQ(CallFormatN(1, "%s", "abcdef"), "");
  EXPECT_EQ(CallFormatN(0, "%s", "abcdef"), "");
  EXPECT_EQ(CallFormatN(-3, "%s", "abcdef"), "");
  std::string large(3000, 'q');
  // The 1023-byte limit of FormatString does not apply here; the given size alone decides, so 3000
  // bytes pass and a size of 2000 keeps 1999.
  EXPECT_EQ(CallFormatN(5000, "%s", large.c_str()), large);
  EXPECT_EQ(CallFormatN(2000, "%s", large.c_str()), large.substr(0, 1999));
}

TEST(SjisFormat, FormatToBufferStaysInsideTheBuffer) {
  char buffer[8];
  std::memset(buffer, 0x7F, sizeof buffer);
  // Returns the number of characters stored, 3, and not the 6 that snprintf would report for the
  // untruncated text. The result can therefore be used directly as an offset to the end.
  EXPECT_EQ(FormatToBuffer(buffer, 4, "%d", 123456), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(buffer[4], '\x7F');
  EXPECT_EQ(FormatToBuffer(buffer, 8, "%s%d", "ab", 1), 3);
  EXPECT_STREQ(buffer, "ab1");
  EXPECT_EQ(FormatToBuffer(buffer, 0, "%d", 1), 0);
}

std::string Integers(const char* pattern, const std::vector<long long>& args) {
  return FormatIntegers(pattern, args.data(), static_cast<int>(args.size()));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The C library's result for one integer conversion, for comparison.
std::string LibraryFormat(const std::string& pattern, long long value) {
  char buffer[256];
  // The conversion letter must be the last character of the pattern, since it decides which
  // argument type is passed.
  char conversion = pattern.back();
  // Keeps the low 32 bits, then passes them as the type printf expects. For example 0x1FFFFFFFF
  // becomes 0xFFFFFFFF, which prints as -1 with d and as 4294967295 with u.
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (conversion == 'd' || conversion == 'i' || conversion == 'c') {
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), v);
  } else {
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), static_cast<unsigned>(v));
  }
  return buffer;
}
#pragma GCC diagnostic pop

TEST(SjisFormat, FormatIntegersMatchesTheCLibraryForIntegerConversions) {
  const char flagChars[] = "-+ 0#";
  const char* widths[] = {"", "1", "8"};
  const char* precisions[] = {"", ".0", ".3"};
  const long long values[] = {0, 1, -1, 42, 0x7B, INT32_MIN, INT32_MAX, 0x1FFFFFFFFLL};
  // Mismatches are gathered in one string, so a failing run lists the affected patterns together
  // in a single message.
  std::string failures;
  // Each of the five bits switches one flag on, so the 32 masks cover all flag combinations. Mask
  // 5, for instance, selects '-' and ' '.
  for (int mask = 0; mask < 32; ++mask) {
    std::string flags;
    for (int f = 0; f < 5; ++f) {
      if (mask & (1 << f)) flags += flagChars[f];
    }
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        for (char conversion : std::string("diuxXo")) {
          std::string pattern = "%" + flags + width + precision + conversion;
          for (long long value : values) {
            std::string ours = Integers(pattern.c_str(), {value});
            std::string theirs = LibraryFormat(pattern, value);
            if (ours != theirs) failures += pattern + " " + std::to_string(value) + ": " + ours + "\n";
          }
        }
      }
    }
  }
  // A c conversion reduces its value to one byte: 0x182 prints the byte 0x82, and -1 prints 0xFF.
  for (const char* pattern : {"%c", "%3c", "%-3c"}) {
    for (long long value : {0x41LL, 0x182LL, -1LL}) {
      std::string ours = Integers(pattern, {value});
      if (ours != LibraryFormat(pattern, value)) failures += std::string(pattern) + " " + ours + "\n";
    }
  }
  EXPECT_EQ(failures, "");
  EXPECT_EQ(Integers("x=%d, y=%03d%%", {5, 7}), "x=5, y=007%");
}

TEST(SjisFormat, FormatIntegersKeepsHostilePatternsAsText) {
  struct Case {
    const char* pattern;
    std::vector<long long> values;
    std::string expected;
  };
  // An unsupported conversion is copied as text and uses up no value, so "%n%d" with 9 gives
  // "%n9". Conversions without a value left print 0, which turns "%d%d%d" with 1 into "100". A
  // zero for c acts as a terminator: "a%3cb" keeps its two padding spaces and loses everything
  // after them.
  const Case cases[] = {
      {"%s", {1}, "%s"},
      {"%n%d", {9}, "%n9"},
      {"%*d %d", {5, 6}, "%*d 5"},
      {"%.*d", {5}, "%.*d"},
      {"%ls %lld %hd %p %f %e %g %a", {1}, "%ls %lld %hd %p %f %e %g %a"},
      {"%1$d", {1}, "%1$d"},
      {"%", {}, "%"},
      {"abc%", {}, "abc%"},
      {"%-", {}, "%-"},
      {"%5.2", {}, "%5.2"},
      {"%%d", {5}, "%d"},
      {"%d%d%d", {1}, "100"},
      {"%c", {0x41}, "A"},
      {"a%cb%d", {0, 5}, "a"},
      {"a%3cb", {0}, "a  "},
      {"\x83\x5C%d", {5}, "\x83\x5C" "5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Integers(c.pattern, c.values), c.expected) << c.pattern;
  }
  // A null array counts as having no values even if the count says 3, and so does a negative
  // count. In both cases the conversions print 0.
  EXPECT_EQ(FormatIntegers("%d,%d", nullptr, 3), "0,0");
  long long one = 1;
  EXPECT_EQ(FormatIntegers("%d,%d", &one, -4), "0,0");
  // The pattern ends at its first NUL, although the string object is five bytes long.
  EXPECT_EQ(FormatIntegers(std::string("%d\0%d", 5), &one, 1), "1");
}

TEST(SjisFormat, FormatIntegersStaysWithin1023Bytes) {
  // The width has more digits than any built-in integer can hold, so it must be limited while it
  // is parsed. The digit would stand at the far right, beyond byte 1023, which leaves blanks
  // alone.
  EXPECT_EQ(Integers("%99999999999999999999999d", {1}), std::string(1023, ' '));
  // Left-justified, the digit comes first and 1022 blanks fill the rest; the closing bar is cut
  // off.
  EXPECT_EQ(Integers("%-99999999999999999999d|", {1}), "1" + std::string(1022, ' '));
  EXPECT_EQ(Integers("%.99999999999d", {7}), std::string(1023, '0'));
  EXPECT_EQ(Integers("%+0999999999999d", {-3}), "-" + std::string(1022, '0'));
  EXPECT_EQ(Integers("%1000000c", {'x'}), std::string(1023, ' '));

  std::string many;
  for (int i = 0; i < 600; ++i) many += "%d";
  std::vector<long long> values(600, 12345);
  // 600 values of five digits would need 3000 bytes, so the limit also has to hold for the sum of
  // many short conversions.
  std::string result = FormatIntegers(many, values.data(), 600);
  ASSERT_EQ(result.size(), 1023u);
  EXPECT_EQ(result.substr(0, 10), "1234512345");
  EXPECT_EQ(FormatIntegers(std::string(3000, 'z'), nullptr, 0), std::string(1023, 'z'));
}

// ---------------------------------------------------------------------------------------------
// Code-page conversion

TEST(SjisConvert, SingleCharacters) {
  struct Case {
    int sjis;
    int utf16;
  };
  // A code without a mapping becomes U+25A1, including a lone lead byte, a negative code and one
  // above 0xFFFF. 0x80 is different and becomes '?'. Half-width katakana lie at a fixed distance:
  // 0xA1 + 0xFEC0 is 0xFF61.
  const Case toUtf16[] = {
      {0, 0},         {0x41, 0x41},     {0x80, 0x3F},     {0xA1, 0xFF61},   {0xDF, 0xFF9F},
      {0xA0, 0x25A1}, {0x82, 0x25A1},   {0xFD, 0x25A1},   {0x82A0, 0x3042}, {0x835C, 0x30BD},
      {0xF040, 0x25A1}, {0xF9FC, 0x25A1}, {0x81AD, 0x25A1}, {0x8220, 0x25A1}, {0x10000, 0x25A1},
      {-5, 0x25A1},
  };
  for (const Case& c : toUtf16) {
    EXPECT_EQ(SjisCharToUtf16(c.sjis), c.utf16) << std::hex << c.sjis;
    EXPECT_EQ(SjisCharToUnicode(c.sjis), c.utf16) << std::hex << c.sjis;
  }
  struct Reverse {
    int utf16;
    int sjis;
  };
  // The substitute in this direction is 0x81A0, the code of U+25A1 itself, so a replaced character
  // looks the same on both sides. Single surrogates and values outside 16 bits are replaced as
  // well.
  const Reverse toSjis[] = {
      {0, 0},         {0x41, 0x41},     {0x3F, 0x3F},     {0xFF61, 0xA1},   {0xFF9F, 0xDF},
      {0x3042, 0x82A0}, {0x222A, 0x81BE}, {0x25A1, 0x81A0}, {0xA5, 0x81A0},   {0x80, 0x81A0},
      {0xFFFF, 0x81A0}, {0xD800, 0x81A0}, {0x10000, 0x81A0}, {-1, 0x81A0},
  };
  for (const Reverse& c : toSjis) {
    EXPECT_EQ(Utf16CharToSjis(c.utf16), c.sjis) << std::hex << c.utf16;
    EXPECT_EQ(UnicodeCharToSjis(c.utf16), c.sjis) << std::hex << c.utf16;
  }
}

TEST(SjisConvert, SjisToUtf16AndUtf8Strings) {
  const std::string text = std::string("ab") + kA + "c";
  EXPECT_EQ(SjisToUtf16String(text), u"ab\u3042c");
  EXPECT_EQ(SjisToUtf16String(text, 2), u"ab");
  // The limit counts source bytes. Byte 3 falls between the lead and trail byte of the character
  // at offset 2, and the character is converted whole instead of being split.
  EXPECT_EQ(SjisToUtf16String(text, 3), u"ab\u3042");  // the character that reaches byte 3 is whole
  EXPECT_EQ(SjisToUtf16String(text, 0), u"");
  EXPECT_EQ(SjisToUtf16String(text, 99), u"ab\u3042c");
  EXPECT_EQ(SjisToUtf16String(std::string("a\0b", 3)), u"a");
  // A lone lead byte gives one substitute and does not swallow what follows, so the space in the
  // next case survives.
  EXPECT_EQ(SjisToUtf16String("\x82"), u"\u25A1");
  EXPECT_EQ(SjisToUtf16String("\x82 "), u"\u25A1 ");

  // Hand-written UTF-8: a, あ (E3 81 82), ｱ (EF BD B1), the byte 0x80 as '?'.
  EXPECT_EQ(SjisToUtf8String(std::string("a") + kA + "\xB1\x80"), "a\xE3\x81\x82\xEF\xBD\xB1?");
  EXPECT_EQ(SjisToUtf8String(text, 1), "a");
  // Pure ASCII is its own UTF-8 (0x5C and 0x7E included), cut at a NUL as any text is.
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  EXPECT_EQ(SjisToUtf8String(ascii), ascii);
  EXPECT_EQ(SjisToUtf8String(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(SjisToUtf8String(ascii, 3), ascii.substr(0, 3));
}

TEST(SjisConvert, Utf16ToSjisStrings) {
  EXPECT_EQ(Utf16ToSjisString(u"ab\u3042c"), std::string("ab") + kA + "c");
  // Here the limit counts UTF-16 units: three units give four Shift-JIS bytes. A negative limit
  // means the whole string, while 0 means nothing.
  EXPECT_EQ(Utf16ToSjisString(u"ab\u3042c", 3), std::string("ab") + kA);
  EXPECT_EQ(Utf16ToSjisString(u"ab\u3042c", 0), "");
  EXPECT_EQ(Utf16ToSjisString(u"ab\u3042c", -1), std::string("ab") + kA + "c");
  EXPECT_EQ(Utf16ToSjisString(std::u16string(u"a\0b", 3)), "a");
  // Each half of a surrogate pair has no mapping.
  EXPECT_EQ(Utf16ToSjisString(u"\U0001F600"), "\x81\xA0\x81\xA0");
}

TEST(SjisConvert, Utf8Decoding) {
  EXPECT_EQ(DecodeUtf8Char("A"), 0x41);
  EXPECT_EQ(DecodeUtf8Char("\xC3\xA9"), 0xE9);
  EXPECT_EQ(DecodeUtf8Char("\xE3\x81\x82"), 0x3042);
  // Four-byte sequences and stray continuation bytes decode to a space, since the result is meant
  // to fit one 16-bit unit.
  EXPECT_EQ(DecodeUtf8Char("\xF0\x9F\x98\x80"), 0x20);
  EXPECT_EQ(DecodeUtf8Char("\x81"), 0x20);
  // The payload bits are simply joined: 0xC3 gives 3 << 6 = 0xC0 and 0x41 gives 1, together 0xC1.
  EXPECT_EQ(DecodeUtf8Char("\xC3\x41"), 0xC1);  // continuation bytes are not checked
  const char four[] = "\xF0\x9F\x98\x80z";
  // The whole four-byte sequence is stepped over, which is why it turns into one space in a string
  // and not four.
  EXPECT_EQ(NextUtf8Char(four), four + 4);
  const char unchecked[] = "\xC3\x41";
  // Stepping does stop at a byte that is no continuation byte, so the 0x41 is visited next as a
  // character of its own.
  EXPECT_EQ(NextUtf8Char(unchecked), unchecked + 1);

  // Sequences cut short by the terminator are spaces, and nothing past it is read.
  for (const char* cut : {"\xC3", "\xE3", "\xE3\x81"}) {
    // An allocation of exactly the text and its terminator lets a memory checker report any read
    // beyond it.
    std::vector<char> exact(cut, cut + std::strlen(cut) + 1);
    EXPECT_EQ(DecodeUtf8Char(exact.data()), 0x20);
    EXPECT_EQ(Utf8ToSjisString(exact.data()), " ");
  }

  EXPECT_EQ(Utf8ToSjisString("a\xF0\x9F\x98\x80" "b"), "a b");
  EXPECT_EQ(Utf8ToSjisString("a\xE3\x81\x82" "b\xEF\xBD\xB1"), std::string("a") + kA + "b\xB1");
  // Byte 2 lies inside the three-byte sequence, and again the character that reaches the limit is
  // converted whole.
  EXPECT_EQ(Utf8ToSjisString("a\xE3\x81\x82" "b", 2), std::string("a") + kA);
  EXPECT_EQ(Utf8ToSjisString("a\xE3\x81\x82" "b", 1), "a");
  EXPECT_EQ(Utf8ToSjisString("\xC2\xA5"), "\x81\xA0");  // U+00A5 has no code
}

TEST(SjisConvert, Utf8EncodingBoundaries) {
  struct Case {
    int codePoint;
    std::string bytes;
  };
  // The rows sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800. Above 0xFFFF
  // nothing is appended, whereas code point 0 appends a real NUL byte.
  const Case cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},   {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0x3042, "\xE3\x81\x82"},
      {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, ""},           {0x10FFFF, ""},
  };
  for (const Case& c : cases) {
    std::string s = "<";
    AppendUtf8Char(s, c.codePoint);
    EXPECT_EQ(s, "<" + c.bytes) << std::hex << c.codePoint;
    // Zero is left out because its byte reads as an empty C string, and values above 0xFFFF
    // because they produced no bytes to decode.
    if (c.codePoint != 0 && c.codePoint <= 0xFFFF) {
      EXPECT_EQ(DecodeUtf8Char(c.bytes.c_str()), c.codePoint);
    }
  }
}

TEST(SjisConvert, RoundTripsThroughUtf16AndUtf8) {
  // Every mapped single byte, and a spread of double-byte characters including the last ones.
  std::string text;
  // Starts at 1 because a NUL would end the conversion. A lone lead byte such as 0x82 maps to
  // 0x25A1 and is skipped; if kept, it could pair up with the byte after it.
  for (int b = 1; b < 256; ++b) {
    if (b == 0x80 || SjisCharToUtf16(b) == 0x25A1) continue;  // 0x80 comes back as '?'
    text.push_back(static_cast<char>(b));
  }
  // (IBM extension codes such as 0xFA5C come back as their lower NEC-selected duplicates.)
  for (int code : {0x8140, 0x82A0, 0x835C, 0x889F, 0x8740, 0x9872, 0xE040, 0xEAA4, 0xED40,
                   0xEEEC, 0xEEEF}) {
    AppendSjisCharToString(text, code);
  }
  EXPECT_EQ(Utf16ToSjisString(SjisToUtf16String(text)), text);
  EXPECT_EQ(Utf8ToSjisString(SjisToUtf8String(text)), text);
}

// ---------------------------------------------------------------------------------------------
// Buffer conversions

TEST(SjisBuffer, Utf16ToSjisBufferStopsAtWholeCharactersThatFit) {
  struct Case {
    int size;
    int maxUnits;
    std::string expected;
  };
  const std::u16string src = u"a\u3042b";
  // The size counts bytes and includes the terminator. With size 3 the double-byte character no
  // longer fits and output ends there, although the later "b" would fit: characters are never
  // skipped to fill the space.
  const Case cases[] = {
      {1, -1, ""},  {2, -1, "a"}, {3, -1, "a"}, {4, -1, std::string("a") + kA},
      {5, -1, std::string("a") + kA + "b"},       {16, 2, std::string("a") + kA},
      {16, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Four guard bytes follow the size that is passed on; the loop below checks that they keep
    // their filler.
    std::vector<char> dst(static_cast<size_t>(c.size) + 4, '\x7F');
    Utf16ToSjisBuffer(dst.data(), c.size, src.c_str(), c.maxUnits);
    EXPECT_STREQ(dst.data(), c.expected.c_str());
    for (size_t i = static_cast<size_t>(c.size); i < dst.size(); ++i) EXPECT_EQ(dst[i], '\x7F');
  }
  char untouched = '\x7F';
  // With size 0 there is no room even for a terminator, so the destination must stay untouched.
  Utf16ToSjisBuffer(&untouched, 0, src.c_str(), -1);
  EXPECT_EQ(untouched, '\x7F');
}

TEST(SjisBuffer, Utf8ToSjisBufferStopsAtWholeCharactersThatFit) {
  const char src[] = "a\xE3\x81\x82" "b";
  struct Case {
    int size;
    int maxBytes;
    std::string expected;
  };
  // The two limits use different encodings: size is in Shift-JIS bytes, maxBytes in UTF-8 bytes.
  // In the row with 16 and 2, byte 2 falls inside the three-byte character, which is still
  // converted whole.
  const Case cases[] = {
      {1, -1, ""},  {3, -1, "a"}, {4, -1, std::string("a") + kA},
      {5, -1, std::string("a") + kA + "b"},       {16, 2, std::string("a") + kA},
      {16, 1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> dst(static_cast<size_t>(c.size) + 4, '\x7F');
    Utf8ToSjisBuffer(dst.data(), c.size, src, c.maxBytes);
    EXPECT_STREQ(dst.data(), c.expected.c_str());
    for (size_t i = static_cast<size_t>(c.size); i < dst.size(); ++i) EXPECT_EQ(dst[i], '\x7F');
  }
}

TEST(SjisBuffer, SjisToUtf16BufferStopsAtTheDestinationSize) {
  const std::string src = std::string("a") + kA + "b";
  struct Case {
    int units;
    int maxBytes;
    std::u16string expected;
  };
  // The size is in UTF-16 units with the terminator, so the double-byte character costs one unit
  // and three units hold "a", that character and the end. maxBytes still counts source bytes.
  const Case cases[] = {
      {1, -1, u""}, {2, -1, u"a"}, {3, -1, u"a\u3042"}, {4, -1, u"a\u3042b"},
      {16, 2, u"a\u3042"}, {16, 1, u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    std::vector<char16_t> dst(static_cast<size_t>(c.units) + 4, u'\x7F');
    SjisToUtf16Buffer(dst.data(), c.units, src.c_str(), c.maxBytes);
    EXPECT_EQ(std::u16string(dst.data()), c.expected);
    for (size_t i = static_cast<size_t>(c.units); i < dst.size(); ++i) EXPECT_EQ(dst[i], u'\x7F');
  }
}

TEST(SjisBuffer, Utf16UnitHelpers) {
  // The terminator is at index 1. Appending overwrites it with the new unit and puts a fresh one
  // at index 2 in place of the filler.
  char16_t buffer[4] = {u'a', 0, 0x7F, 0x7F};
  AppendUtf16Unit(buffer, 0x3042);
  EXPECT_EQ(buffer[1], 0x3042);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(GetUtf16Unit(buffer + 1), 0x3042);
  EXPECT_EQ(NextUtf16Unit(buffer), buffer + 1);
  std::u16string s;
  AppendUtf16UnitToString(s, 0x25A1);
  EXPECT_EQ(s, u"\u25A1");
}

}  // namespace
