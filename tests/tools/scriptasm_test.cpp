// Tests of the script assembler and disassembler. The expected files are read back by small
// readers written here from the file layouts (not the library's), and a few are hand-written byte
// strings, so that a writer and a reader sharing a mistake cannot both pass.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/variable_map.h"
#include "scriptasm/scriptasm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "51 39 ..." -> bytes; "'text'" inserts the characters of text.
Bytes Hex(const std::string& text) {
  // Digits are taken two at a time and spaces are skipped between pairs, so "0102" and "01 02"
  // give the same bytes. Every byte needs both digits, because the index moves on by two whatever
  // was read, and quotes must come in pairs.
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      const size_t end = text.find('\'', i + 1);
      for (size_t k = i + 1; k < end; ++k) out.push_back(static_cast<uint8_t>(text[k]));
      i = end + 1;
    } else {
      out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// The tests compare the text of byte strings rather than the vectors, so that a failed expectation
// prints both sides as hex.
std::string Show(const Bytes& b) {
  std::string s;
  // Two digits, the space and the terminating zero fill the four characters exactly.
  char buf[4];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02x ", v);
    s += buf;
  }
  return s;
}

// A reader of compiled scripts that follows the file layout step by step.
struct LoadedScript {
  // The text between the magic and the first 0x1B byte, without that byte.
  std::string header;
  int32_t readPoints = 0;
  // Name and code position in table order. The file stores the position first and the name after
  // it.
  std::vector<std::pair<std::string, int32_t>> labels;
  // Indexed by landing number. The value is an offset into code, or -1 in an automatic table for a
  // number that no landing uses.
  std::vector<int32_t> entries;
  Bytes code;
};

// A cursor over a byte string that it borrows and does not copy, so the vector must outlive the
// reader. A read that would pass the end throws, which fails the test instead of yielding made-up
// values.
class TestReader {
 public:
  explicit TestReader(const Bytes& b) : b_(b) {}
  int32_t I32() {
    if (p_ + 4 > b_.size()) throw std::runtime_error("short");
    // Little-endian. The top byte is widened to unsigned before the shift, because a byte of 0x80
    // or more shifted by 24 does not fit a signed int.
    uint32_t v = b_[p_] | (b_[p_ + 1] << 8) | (b_[p_ + 2] << 16) | (static_cast<uint32_t>(b_[p_ + 3]) << 24);
    p_ += 4;
    return static_cast<int32_t>(v);
  }
  // Reads a length n and then n bytes, each stored as character + index + n modulo 256. The bytes
  // 43 45 with n = 2 give 0x43-0-2 = 'A' and 0x45-1-2 = 'B'. A negative length takes up just its
  // own four bytes and reads as an empty string.
  std::string Str() {
    const int32_t n = I32();
    if (n < 0) return {};
    if (p_ + static_cast<size_t>(n) > b_.size()) throw std::runtime_error("short");
    std::string s;
    for (int32_t i = 0; i < n; ++i) s += static_cast<char>((b_[p_ + static_cast<size_t>(i)] - i - n) & 0xFF);
    p_ += static_cast<size_t>(n);
    return s;
  }
  // Consumes the 0x1B byte but leaves it out of the result, so the next read starts right behind
  // it.
  std::string UntilEsc() {
    std::string s;
    while (true) {
      if (p_ >= b_.size()) throw std::runtime_error("no ESC");
      const uint8_t c = b_[p_++];
      if (c == 0x1B) return s;
      s += static_cast<char>(c);
    }
  }
  // Takes n bytes as they are, without undoing the name scrambling. It serves for the magic and
  // for single opcode bytes.
  std::string Raw(size_t n) {
    if (p_ + n > b_.size()) throw std::runtime_error("short");
    std::string s(b_.begin() + static_cast<std::ptrdiff_t>(p_), b_.begin() + static_cast<std::ptrdiff_t>(p_ + n));
    p_ += n;
    return s;
  }
  // Copies what is left without moving the cursor.
  Bytes Rest() const { return Bytes(b_.begin() + static_cast<std::ptrdiff_t>(p_), b_.end()); }

 private:
  const Bytes& b_;
  size_t p_ = 0;
};

// The layout in order: magic, header text up to 0x1B, read-point count, label count and labels,
// entry count and entries, gap text up to a second 0x1B, then code to the end of the file. Each
// read depends on the one before having stopped at the right byte.
LoadedScript LoadScript(const Bytes& file) {
  TestReader r(file);
  LoadedScript s;
  if (r.Raw(8) != "Q9CD0460") throw std::runtime_error("magic");
  s.header = r.UntilEsc();
  s.readPoints = r.I32();
  const int32_t labels = r.I32();
  for (int32_t i = 0; i < labels; ++i) {
    // The position is read in a statement of its own, since the order in which two reads inside
    // one call's arguments would run is not fixed.
    const int32_t pos = r.I32();
    s.labels.emplace_back(r.Str(), pos);
  }
  const int32_t entries = r.I32();
  for (int32_t i = 0; i < entries; ++i) s.entries.push_back(r.I32());
  // The gap text is passed over here. Tests that care about it compare the bytes of the whole
  // file.
  r.UntilEsc();
  s.code = r.Rest();
  return s;
}

// Keeps the code section alone, so index 0 of the result is code offset 0 and the values of
// @labels can be checked directly against it.
Bytes CodeOf(const std::string& source) { return LoadScript(scriptasm::AssembleScriptOrThrow(source)).code; }

// A reader of variable maps that stores values the way the engine's loader does.
struct LoadedMap {
  // The nine tables are numbered 3 * area + type, with areas G, C, T and types INT, BOOL, STR.
  // Table 7, for example, is T BOOL.
  std::vector<uint32_t> counts = std::vector<uint32_t>(9);
  struct Decl {
    std::string name;
    // The index can be negative, as in "at -1". The size is 0 for a variable declared without
    // brackets.
    int32_t index, size;
  };
  std::vector<Decl> decls[9];
  // The stored values, one vector for each area. Unlike counts and decls, these are split by type
  // into separate members.
  std::vector<int32_t> ints[3];
  std::vector<bool> bools[3];
  std::vector<std::string> strs[3];
};

// Reads the magic, the header, nine pairs of storage count and declaration count, the declarations
// table by table, and at last nine run lists. Bytes behind the last list are not looked at, so a
// trailer does not disturb it.
LoadedMap LoadMap(const Bytes& file) {
  TestReader r(file);
  LoadedMap m;
  if (r.Raw(8) != "Q9MM0460") throw std::runtime_error("magic");
  r.UntilEsc();
  std::vector<int32_t> declCounts(9);
  for (int i = 0; i < 9; ++i) {
    m.counts[static_cast<size_t>(i)] = static_cast<uint32_t>(r.I32());
    declCounts[static_cast<size_t>(i)] = r.I32();
  }
  // Storage is sized from the counts before any run is read, so elements that no run reaches keep
  // 0, false or an empty string.
  for (int a = 0; a < 3; ++a) {
    m.ints[a].assign(m.counts[static_cast<size_t>(3 * a)], 0);
    // BOOL storage has eight spare bits beyond its count, and initial values may reach into them.
    // A count of 3 therefore gives 11 elements.
    m.bools[a].assign(m.counts[static_cast<size_t>(3 * a + 1)] + 8, false);
    m.strs[a].assign(m.counts[static_cast<size_t>(3 * a + 2)], "");
  }
  for (int i = 0; i < 9; ++i)
    for (int32_t k = 0; k < declCounts[static_cast<size_t>(i)]; ++k) {
      LoadedMap::Decl d;
      d.index = r.I32();
      d.name = r.Str();
      d.size = r.I32();
      m.decls[i].push_back(d);
    }
  for (int a = 0; a < 3; ++a) {
    for (int t = 0; t < 3; ++t) {
      // The position carries on from run to run within one list and starts at 0 again for the next
      // table.
      size_t base = 0;
      while (true) {
        // A positive n means one value repeated n times, a negative n means -n separate values,
        // and 0 ends the list. The sequence 3, 7, -2, 1, 2, 0 thus loads as 7 7 7 1 2.
        const int32_t n = r.I32();
        if (n == 0) break;
        // Widened to 64 bits before the sign is turned, because -2147483648 has no positive
        // counterpart in 32 bits.
        const int64_t k = n > 0 ? n : -int64_t{n};
        int32_t v = 0;
        std::string sv;
        for (int64_t j = 0; j < k; ++j) {
          // A literal run has a value in the file for each element. A repeat run has one, read on
          // the first pass and kept for the others.
          if (n < 0 || j == 0) {
            if (t == 2) {
              sv = r.Str();
            } else {
              v = r.I32();
            }
          }
          // Values beyond the storage are dropped, but they have already been read, so the reader
          // stays in step with the file.
          if (t == 0 && base < m.ints[a].size()) m.ints[a][base] = v;
          if (t == 2 && base < m.strs[a].size()) m.strs[a][base] = sv;
          // For BOOL tables a value is a word of 32 flags, lowest bit first, and base counts
          // words. The value 5 in word 0 sets elements 0 and 2, while bit 2 of word 2 is element
          // 66.
          if (t == 1)
            for (size_t bit = 0; bit < 32; ++bit)
              if (base * 32 + bit < m.bools[a].size())
                m.bools[a][base * 32 + bit] = (static_cast<uint32_t>(v) >> bit) & 1;
          ++base;
        }
      }
    }
  }
  return m;
}

// Disassembling and assembling again gives the same bytes, and the text is stable.
void ExpectScriptRoundTrip(const Bytes& file) {
  // The assertions leave just this helper when they fail, so a caller that loops has to ask
  // HasFatalFailure itself if it wants to stop.
  const scriptasm::DisassembleResult d = scriptasm::DisassembleScript(file);
  ASSERT_TRUE(d.ok()) << d.message;
  const scriptasm::AssembleResult a = scriptasm::AssembleScript(d.text);
  ASSERT_TRUE(a.ok()) << a.Error() << "\n" << d.text;
  EXPECT_EQ(Show(a.bytes), Show(file)) << d.text;
  // Comparing bytes alone would miss text that changes from one pass to the next, so the
  // reassembled file is disassembled a second time.
  const scriptasm::DisassembleResult again = scriptasm::DisassembleScript(a.bytes);
  EXPECT_EQ(again.text, d.text);
}

// The counterpart for maps. It checks the bytes, not the stability of the text.
void ExpectMapRoundTrip(const Bytes& file) {
  const scriptasm::DisassembleResult d = scriptasm::DisassembleMap(file);
  ASSERT_TRUE(d.ok()) << d.message;
  const scriptasm::AssembleResult a = scriptasm::AssembleMap(d.text);
  ASSERT_TRUE(a.ok()) << a.Error() << "\n" << d.text;
  EXPECT_EQ(Show(a.bytes), Show(file)) << d.text;
}

// ---------------------------------------------------------------------------------------------
// Hand-written files

TEST(ScriptAsmBytes, MinimalScriptMatchesHandWrittenBytes) {
  // The label stands before Return, so its position is 0. Its name has length 2 and is stored as
  // 41+0+2 = 43 and 42+1+2 = 45. Without a Landing the entry count is 0.
  const Bytes file = scriptasm::AssembleScriptOrThrow(R"(
.header "hi"
.readpoints 2
.label "AB"
    Return
)");
  EXPECT_EQ(Show(file), Show(Hex("'Q9CD0460' 68 69 1B  02 00 00 00  01 00 00 00  00 00 00 00 02 00 00 00 43 45"
                                 "  00 00 00 00  1B  0E")));
}

TEST(ScriptAsmBytes, CallWithLandingFillsTablesAsWorkedOutByHand) {
  // An instruction with an integer operand takes five bytes and Return takes one, so sub lies at 5
  // + 5 + 1 = 11, the 0B in the Call. The single entry is 5, the offset of landing 0.
  const Bytes file = scriptasm::AssembleScriptOrThrow(R"(
.label START
    Call @sub       ; 0
    Landing         ; 5: landing 0
    Return          ; 10
sub: Return         ; 11
)");
  // "START": S+0+5, T+1+5, A+2+5, R+3+5, T+4+5.
  EXPECT_EQ(Show(file), Show(Hex("'Q9CD0460' 1B  00 00 00 00  01 00 00 00  00 00 00 00 05 00 00 00 58 5A 48 5A 5D"
                                 "  01 00 00 00  05 00 00 00  1B"
                                 "  0A 0B 00 00 00  14 00 00 00 00  0E  0E")));
}

TEST(ScriptAsmBytes, ScrambledNamesWrapModulo256) {
  const LoadedScript s = LoadScript(scriptasm::AssembleScriptOrThrow(R"(
.label "abc", 1
.label "\xFF\xFE", 2
.label "", 3
.duplabel empty(-1), 4   ; reads as "" too, so it repeats that name
)"));
  // Both bytes of the second name wrap to the same value: FF+0+2 and FE+1+2 are each 0x101, of
  // which 01 is kept.
  const Bytes file = scriptasm::AssembleScriptOrThrow(".label \"abc\", 1\n.label \"\\xFF\\xFE\", 2");
  // abc -> 64 66 68; FF FE with n = 2 -> 01 01.
  EXPECT_EQ(Show(file), Show(Hex("'Q9CD0460' 1B 00 00 00 00 02 00 00 00  01 00 00 00 03 00 00 00 64 66 68"
                                 "  02 00 00 00 02 00 00 00 01 01  00 00 00 00 1B")));
  ASSERT_EQ(s.labels.size(), 4u);
  EXPECT_EQ(s.labels[1].first, "\xFF\xFE");
  EXPECT_EQ(s.labels[2].first, "");
  EXPECT_EQ(s.labels[3].first, "");  // a negative length reads as empty
}

// The function appends, so the second call must leave the first name in place. An empty name adds
// nothing but its zero length.
TEST(ScriptAsmBytes, AppendScrambledMatchesTheStringForm) {
  Bytes out;
  scriptasm::AppendScrambled(out, "abc");
  scriptasm::AppendScrambled(out, "");
  EXPECT_EQ(Show(out), Show(Hex("03 00 00 00 64 66 68  00 00 00 00")));
}

TEST(ScriptAsmBytes, MapMatchesHandWrittenBytes) {
  // Three equal values in a row become a repeat run (3, 7), and the two that differ become a
  // literal run (-2, 1, 2). The explicit BOOL run is one word with the value 5.
  const Bytes file = scriptasm::AssembleMapOrThrow(R"(
.var G INT "AB"[5] = 7, 7, 7, 1, 2
.var G BOOL b[3]
.repeat G BOOL 1, 5
)");
  // These are 24 zero bytes, the three count pairs of one area. They appear twice below, once for
  // C and once for T, neither of which declares anything.
  const std::string zeros12 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  EXPECT_EQ(Show(file), Show(Hex("'Q9MM0460' 1B"
                                 "  05 00 00 00 01 00 00 00  03 00 00 00 01 00 00 00  00 00 00 00 00 00 00 00 " +
                                 zeros12 + " " + zeros12 +
                                 "  00 00 00 00 02 00 00 00 43 45 05 00 00 00"
                                 "  00 00 00 00 01 00 00 00 63 03 00 00 00"
                                 "  03 00 00 00 07 00 00 00 FE FF FF FF 01 00 00 00 02 00 00 00 00 00 00 00"
                                 "  01 00 00 00 05 00 00 00 00 00 00 00  00 00 00 00"
                                 "  00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00")));
  const LoadedMap m = LoadMap(file);
  EXPECT_EQ(m.ints[0], (std::vector<int32_t>{7, 7, 7, 1, 2}));
  // Three declared flags and the eight spare ones. The word 5 sets flags 0 and 2.
  std::vector<bool> bools(11, false);
  bools[0] = bools[2] = true;
  EXPECT_EQ(m.bools[0], bools);
  EXPECT_EQ(m.decls[0][0].name, "AB");
}

// ---------------------------------------------------------------------------------------------
// Instructions

struct OpcodeCase {
  const char* name;
  uint8_t code;
  char form;  // n none, i int, t text, b block
};

// The instruction set written out independently of the library's table.
const OpcodeCase kOpcodeCases[] = {
    {"Text", 0x01, 't'},          {"PushStr", 0x02, 't'},        {"PushInt", 0x03, 'i'},
    {"Pop", 0x04, 'n'},           {"Command", 0x05, 'i'},        {"BeginCommand", 0x06, 'n'},
    {"Jump", 0x07, 'i'},          {"JumpIfZero", 0x08, 'i'},     {"JumpIfNonZero", 0x09, 'i'},
    {"Call", 0x0a, 'i'},          {"Nop", 0x0b, 'i'},            {"Block", 0x0c, 'b'},
    {"CaseEq", 0x0d, 'n'},        {"Return", 0x0e, 'n'},         {"DebugText", 0x0f, 't'},
    {"FileGoto", 0x10, 'n'},      {"FileCall", 0x11, 'n'},       {"PushIntAlt", 0x13, 'i'},
    {"Landing", 0x14, 'i'},       {"LabelGoto", 0x15, 'n'},      {"LabelCall", 0x16, 'n'},
    {"ReadPoint", 0x20, 'i'},     {"ReadPointSnap0", 0x21, 'i'}, {"ReadPointSnap1", 0x22, 'i'},
    {"VarGInt", 0x40, 'i'},       {"VarGBool", 0x41, 'i'},       {"VarGStr", 0x42, 'i'},
    {"VarCInt", 0x44, 'i'},       {"VarCBool", 0x45, 'i'},       {"VarCStr", 0x46, 'i'},
    {"VarTInt", 0x51, 'i'},       {"VarTBool", 0x52, 'i'},       {"VarTStr", 0x53, 'i'},
    {"Reserved80", 0x80, 'n'},    {"Reserved81", 0x81, 'n'},     {"Neg", 0x82, 'n'},
    {"Add", 0x83, 'n'},           {"Sub", 0x84, 'n'},            {"Mul", 0x85, 'n'},
    {"Div", 0x86, 'n'},           {"Mod", 0x87, 'n'},            {"BitOr", 0x88, 'n'},
    {"BitAnd", 0x89, 'n'},        {"BitNot", 0x8a, 'n'},         {"BitXor", 0x8b, 'n'},
    {"Not", 0x8c, 'n'},           {"Gt", 0x8d, 'n'},             {"Lt", 0x8e, 'n'},
    {"Shr", 0x8f, 'n'},           {"Shl", 0x90, 'n'},            {"Or", 0x91, 'n'},
    {"And", 0x92, 'n'},           {"Eq", 0x93, 'n'},             {"Ne", 0x94, 'n'},
    {"Ge", 0x95, 'n'},            {"Le", 0x96, 'n'},             {"Inc", 0x97, 'n'},
    {"Dec", 0x98, 'n'},           {"Assign", 0x9a, 'n'},         {"MulAssign", 0x9b, 'n'},
    {"DivAssign", 0x9c, 'n'},     {"ModAssign", 0x9d, 'n'},      {"AddAssign", 0x9e, 'n'},
    {"SubAssign", 0x9f, 'n'},     {"ShlAssign", 0xa0, 'n'},      {"ShrAssign", 0xa1, 'n'},
    {"AndAssign", 0xa2, 'n'},     {"OrAssign", 0xa3, 'n'},       {"XorAssign", 0xa4, 'n'},
    {"Index", 0xf0, 'n'},         {"ReservedFF", 0xff, 'n'},
};

TEST(ScriptAsmOpcodes, EveryOpcodeAssemblesWithItsOperandForm) {
  // Both tables are held to the same size, so an opcode added to the library without a line here
  // fails the test instead of going unchecked.
  ASSERT_EQ(std::size(kOpcodeCases), 71u);
  ASSERT_EQ(scriptasm::Opcodes().size(), 71u);
  for (const OpcodeCase& op : kOpcodeCases) {
    SCOPED_TRACE(op.name);
    std::string source = std::string(op.name);
    Bytes expected = {op.code};
    switch (op.form) {
      case 'i':
        source += " -2";
        // -2 is stored in two's complement, lowest byte first, as FE FF FF FF.
        for (uint8_t b : Hex("FE FF FF FF")) expected.push_back(b);
        break;
      case 't':
        source += " \"ab\"";
        // Text operands are scrambled like names: length 2, then 61+0+2 = 63 and 62+1+2 = 65.
        for (uint8_t b : Hex("02 00 00 00 63 65")) expected.push_back(b);
        break;
      case 'b':
        source += " 7 {\n Pop\n Pop\n}";
        // A Block writes its own operand first, then the byte length of its contents, here the two
        // one-byte Pops.
        for (uint8_t b : Hex("07 00 00 00 02 00 00 00 04 04")) expected.push_back(b);
        break;
      default:
        break;
    }
    // The bare .entries gives an explicit empty table. Without it the case "Landing -2" would be
    // refused, since a negative number does not fit the automatic table. The read-point count is
    // fixed too, so that it does not depend on the operand.
    const scriptasm::AssembleResult r = scriptasm::AssembleScript(".readpoints 0\n.entries\n" + source);
    ASSERT_TRUE(r.ok()) << r.Error();
    EXPECT_EQ(Show(LoadScript(r.bytes).code), Show(expected));
    ASSERT_NE(scriptasm::FindOpcode(op.code), nullptr);
    EXPECT_STREQ(scriptasm::FindOpcode(op.code)->name, op.name);
    ExpectScriptRoundTrip(r.bytes);
  }
}

TEST(ScriptAsmOpcodes, MnemonicsAreCaseInsensitiveAndOtherBytesAreNoOpcodes) {
  EXPECT_EQ(Show(CodeOf("pushint 1\nPUSHINT 2\njumpifzero 0")),
            Show(Hex("03 01 00 00 00 03 02 00 00 00 08 00 00 00 00")));
  // Trying all 256 byte values shows that the lookup knows 71 of them and no more. The two checks
  // that follow name gaps in the middle of used ranges.
  int defined = 0;
  for (int b = 0; b < 256; ++b)
    if (scriptasm::FindOpcode(static_cast<uint8_t>(b))) ++defined;
  EXPECT_EQ(defined, 71);
  EXPECT_EQ(scriptasm::FindOpcode(uint8_t{0x12}), nullptr);
  EXPECT_EQ(scriptasm::FindOpcode(uint8_t{0x43}), nullptr);
}

TEST(ScriptAsmOpcodes, IntOperandsTakeSignedAndUnsignedRanges) {
  // An operand may be written as a signed or an unsigned 32-bit number, so 4294967295 is stored as
  // the same four bytes as -1.
  EXPECT_EQ(Show(CodeOf("PushInt -2147483648\nPushInt 4294967295\nPushInt 0x7fffffff")),
            Show(Hex("03 00 00 00 80 03 FF FF FF FF 03 FF FF FF 7F")));
}

TEST(ScriptAsmOpcodes, TextOperandsKeepEveryByte) {
  // Backslash markup, a quote, control bytes and Shift-JIS bytes go through unchanged.
  const std::string text = "a\\nb\"\x1B\x82\xA0\n";
  // The source passes through two levels of escapes, first those of C++ and then those of the
  // assembler. The form empty(-7) writes the length -7 and no characters, which is why the check
  // below reads an integer there and not a string.
  const Bytes code = CodeOf("Text \"a\\\\nb\\\"\\x1B\\x82\\xA0\\n\"\nPushStr empty(-7)\nDebugText \"\"");
  TestReader r(code);
  EXPECT_EQ(r.Raw(1), "\x01");
  EXPECT_EQ(r.Str(), text);
  EXPECT_EQ(r.Raw(1), "\x02");
  EXPECT_EQ(r.I32(), -7);
  EXPECT_EQ(r.Raw(1), "\x0f");
  EXPECT_EQ(r.I32(), 0);
  EXPECT_TRUE(r.Rest().empty());
}

TEST(ScriptAsmOpcodes, BlocksNestAndMeasureTheirContents) {
  // A Block head takes nine bytes: opcode, operand and length. The outer contents are ReadPoint
  // (5), the empty inner Block (9) and three raw bytes, 17 or 0x11 in all, so the label after lies
  // at 9 + 17 = 26, or 0x1A.
  const Bytes code = CodeOf(R"(
    Block 4 {
        ReadPoint 3
        Block -1 {
        }
        .byte 1, "xy"
    }
after: Jump @after
)");
  EXPECT_EQ(Show(code), Show(Hex("0C 04 00 00 00 11 00 00 00  20 03 00 00 00  0C FF FF FF FF 00 00 00 00"
                                 "  01 78 79  07 1A 00 00 00")));
}

TEST(ScriptAsmOpcodes, CmdWritesTheCommandStatement) {
  // Cmd is shorthand for several instructions: BeginCommand, one push for each argument in order,
  // then Command with the number. Without arguments 06 is followed at once by 05. The label @here
  // is pushed as its offset 0, and area and type names are accepted in either case.
  const Bytes code = CodeOf(R"(
here: Cmd 0x1801, T.STR[2], "s", 5, @here, G.INT[-1], c.bool[7], G.str[0], empty(-1)
      Cmd 0x1002
)");
  EXPECT_EQ(Show(code), Show(Hex("06  53 02 00 00 00  02 01 00 00 00 74  03 05 00 00 00  03 00 00 00 00"
                                 "  40 FF FF FF FF  45 07 00 00 00  42 00 00 00 00  02 FF FF FF FF"
                                 "  05 01 18 00 00  06 05 02 10 00 00")));
}

// ---------------------------------------------------------------------------------------------
// Labels, landings and read points

TEST(ScriptAsmLabels, LocalLabelsResolveForwardBackwardAndAtTheEnd) {
  // Three instructions of five bytes and two raw integers of four put end at 15 + 8 = 23, or 0x17.
  // A label may stand behind the last byte of the code.
  const Bytes code = CodeOf(R"(
top:   Jump @end      ; 0
mid:   Jump @top      ; 5
       PushInt @mid   ; 10
       .int32 @end, 9
end:
)");
  EXPECT_EQ(Show(code), Show(Hex("07 17 00 00 00  07 00 00 00 00  03 05 00 00 00  17 00 00 00 09 00 00 00")));
}

TEST(ScriptAsmLabels, LabelTableKeepsSourceOrderAndExplicitPositions) {
  // A .label without a position takes the offset where it stands, so "first" is 1, behind one Pop.
  // Z_LAST refers forward to b at 2 and still comes first in the table. A repeated name has to be
  // written with .duplabel, because a second .label is an error.
  const LoadedScript s = LoadScript(scriptasm::AssembleScriptOrThrow(R"(
.label Z_LAST, @b
    Pop
.label "first"
    Pop
b:  Pop
.label "num", 1234
.label "neg", -1
.duplabel first, 0
)"));
  ASSERT_EQ(s.labels.size(), 5u);
  EXPECT_EQ(s.labels[0], (std::pair<std::string, int32_t>{"Z_LAST", 2}));
  EXPECT_EQ(s.labels[1], (std::pair<std::string, int32_t>{"first", 1}));
  EXPECT_EQ(s.labels[2], (std::pair<std::string, int32_t>{"num", 1234}));
  EXPECT_EQ(s.labels[3], (std::pair<std::string, int32_t>{"neg", -1}));
  EXPECT_EQ(s.labels[4], (std::pair<std::string, int32_t>{"first", 0}));
}

TEST(ScriptAsmLabels, AutomaticIntegerTableFollowsTheLandings) {
  // The table is indexed by landing number, not by order in the code. The numbers used are 0, 3, 4
  // and 1, so slot 2 stays -1. The Block starts at 15 and its head takes nine bytes, which puts
  // the landing inside it at 24.
  const LoadedScript s = LoadScript(scriptasm::AssembleScriptOrThrow(R"(
    Landing        ; 0 at 0
    Landing 3      ; at 5
    Landing        ; 4 at 10
    Block 4 {
        Landing 1  ; at 24
    }
)"));
  EXPECT_EQ(s.entries, (std::vector<int32_t>{0, 24, -1, 5, 10}));
}

TEST(ScriptAsmLabels, ExplicitEntriesReplaceTheAutomaticTable) {
  // Several .entries lines add up to one table. Giving it by hand also allows two landings with
  // the number 0, which the automatic table would refuse as a duplicate.
  const LoadedScript s = LoadScript(scriptasm::AssembleScriptOrThrow(R"(
.entries @x, -1
.entries 77
    Landing 0
x:  Landing 0
)"));
  EXPECT_EQ(s.entries, (std::vector<int32_t>{5, -1, 77}));
  EXPECT_TRUE(LoadScript(scriptasm::AssembleScriptOrThrow(".entries\nLanding 0")).entries.empty());
}

TEST(ScriptAsmLabels, ReadPointCountDefaultsToHighestNumberPlusOne) {
  EXPECT_EQ(LoadScript(scriptasm::AssembleScriptOrThrow("Pop")).readPoints, 0);
  // All three read-point instructions count, the negative number does not raise the result, and
  // the highest is 9, hence 10.
  EXPECT_EQ(LoadScript(scriptasm::AssembleScriptOrThrow("ReadPoint 2\nReadPointSnap1 9\nReadPointSnap0 -5")).readPoints,
            10);
  // A given count wins over the derived one, even where it is smaller than a number in use or
  // negative.
  EXPECT_EQ(LoadScript(scriptasm::AssembleScriptOrThrow(".readpoints 3\nReadPoint 40")).readPoints, 3);
  EXPECT_EQ(LoadScript(scriptasm::AssembleScriptOrThrow(".readpoints -1")).readPoints, -1);
}

TEST(ScriptAsmLabels, HeaderAndGapTextsAreWritten) {
  // The directives come in the opposite order to the file on purpose: the header still goes before
  // the counts and the gap text between the entry table and the second 0x1B.
  const Bytes file = scriptasm::AssembleScriptOrThrow(".gap \"gg\"\n.header \"\\x82\\xA0 h\"\nPop");
  EXPECT_EQ(Show(file), Show(Hex("'Q9CD0460' 82 A0 20 68 1B 00 00 00 00 00 00 00 00 00 00 00 00 'gg' 1B 04")));
}

// ---------------------------------------------------------------------------------------------
// Errors

struct ErrorCase {
  const char* source;
  // Counted from 1. 0 stands for an error that belongs to no single line.
  int line;
  const char* message;  // a part of the message
};

// The assembler comes in as a function pointer, so that the script and map tables share the same
// checks.
void ExpectErrors(scriptasm::AssembleResult (*assemble)(std::string_view), std::span<const ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    const scriptasm::AssembleResult r = assemble(c.source);
    ASSERT_FALSE(r.ok());
    // A failed run must not hand out the bytes written before the error.
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.line, c.line) << r.message;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    if (c.line > 0) {
      EXPECT_EQ(r.Error(), "line " + std::to_string(c.line) + ": " + r.message);
    }
  }
}

TEST(ScriptAsmErrors, ScriptErrorsNameTheLineAndTheFault) {
  const ErrorCase cases[] = {
      {"Pop\nFoo 1", 2, "unknown opcode 'Foo'"},
      {".bogus", 1, "unknown directive '.bogus'"},
      {"Jump @nowhere", 1, "undefined label '@nowhere'"},
      {"\n.label X, @gone", 2, "undefined label '@gone'"},
      {".entries @gone", 1, "undefined label '@gone'"},
      {"a: Pop\na:", 2, "label 'a' is already defined at line 1"},
      {".label X\n.label \"X\"", 2, "already given at line 1"},
      {"PushInt", 1, "expected an integer or @label at the end of the line"},
      {"PushInt 4294967296", 1, "out of range"},
      {"PushInt -2147483649", 1, "out of range"},
      {"PushInt \"x\"", 1, "expected an integer or @label, found '\"x\"'"},
      {"ReadPoint @x\nx:", 1, "expected a number"},
      {"Text 5", 1, "expected a string"},
      {"PushStr empty(3)", 1, "top bit"},
      {"Pop 1", 1, "unexpected '1'"},
      {"Block 4\nPop", 1, "expected '{'"},
      {"\nBlock 4 {\nPop", 2, "not closed"},
      {"Pop\n}", 2, "without an open Block"},
      {".byte 256", 1, "out of range"},
      {".byte -129", 1, "out of range"},
      {"Landing 1\nLanding 1", 2, "landing number 1 is already used at line 1"},
      {"Landing -1", 1, "does not fit the automatic table"},
      {"Landing 1048576", 1, "does not fit the automatic table"},
      {".header \"a\\x1Bb\"", 1, "must not contain the byte 0x1B"},
      {".gap \"\\x1B\"", 1, "must not contain the byte 0x1B"},
      {".header empty(-1)", 1, "quoted string"},
      {".header \"a\"\n.header \"b\"", 2, ".header is given twice (first at line 1)"},
      {".readpoints 1\n.readpoints 2", 2, "given twice"},
      {"Text \"abc", 1, "not closed"},
      {"Text \"\\q\"", 1, "unknown escape"},
      {"Text \"\\x4\"", 1, "two hex digits"},
      {"PushInt 12abc", 1, "malformed number"},
      {"Pop ?", 1, "unexpected character '?'"},
      {"PushInt @", 1, "must be followed by a label name"},
      {".var G INT x", 1, "belongs in a variable-map source"},
      {"Cmd 1, X.INT[1]", 1, "not a variable"},
      {"Cmd 1, G.INT", 1, "expected '['"},
      {"Cmd @x\nx:", 1, "expected an integer"},
      {"ReadPoint 2147483647", 0, "give .readpoints"},
  };
  ExpectErrors(scriptasm::AssembleScript, cases);
}

TEST(ScriptAsmErrors, MapErrorsNameTheLineAndTheFault) {
  // In the BOOL case the ninth value is index 8. With a count of 0, flags 0 to 7 fall into the
  // spare bits and are accepted, so that value is the first to lie outside. A repeat of 0 is
  // refused because a zero count ends a run list in the file.
  const ErrorCase cases[] = {
      {".var G INT x = 1, 2", 1, "more initial values than the 1 element(s) declared"},
      {".var G INT x[2] = 1, 2, 3", 1, "more initial values than the 2 element(s)"},
      {".var Q INT x", 1, "expected an area"},
      {".var 3 INT x", 1, "out of range"},
      {".var G FLOAT x", 1, "expected a type"},
      {".var G INT x = 1\n.repeat G INT 2, 3", 2, "use one or the other"},
      {".count G INT 1\n.var G INT x[3] = 1, 2, 3", 2, "beyond its storage"},
      {".count G BOOL 0\n.var G BOOL x[9] at 0 = 0, 0, 0, 0, 0, 0, 0, 0, 1", 2, "beyond its storage"},
      {".var G INT x = 1\n.var G INT y at 0 = 2", 2, "already has an initial value from line 1"},
      {".var G INT x at -3 = 1", 1, "negative index"},
      {".var G INT x at 0 = 1\n.count G INT 4294967295\n.var G INT y at 20000000 = 1", 3, "too far out"},
      {".repeat G INT 0, 1", 1, "out of range"},
      {".repeat G INT 2", 1, "expected ','"},
      {".literal G STR 5", 1, "expected a string"},
      {".var G BOOL b = 2", 1, "out of range"},
      {".var G STR s = 2", 1, "expected a string"},
      {".count G INT 1\n.count G INT 2", 2, "given twice"},
      {"PushInt 1", 1, "belongs in a script source"},
      {"x:", 1, "labels belong in a script source"},
      {".frob", 1, "unknown directive '.frob'"},
      {".header \"\\x1B\"", 1, "must not contain the byte 0x1B"},
      {".var G INT x at 2147483647\n.var G INT y", 2, "no index left"},
  };
  ExpectErrors(scriptasm::AssembleMap, cases);
}

TEST(ScriptAsmErrors, OrThrowFormsCarryTheMessage) {
  try {
    scriptasm::AssembleScriptOrThrow("Pop\nFoo");
    // Reached just when nothing was thrown. Without it a silent success would pass the test.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "script: line 2: unknown opcode 'Foo'");
  }
  EXPECT_THROW(scriptasm::AssembleMapOrThrow(".var"), std::runtime_error);
}

TEST(ScriptAsmErrors, DisassemblerRefusesFilesTheEngineCannotRead) {
  struct Case {
    Bytes file;
    const char* message;
  };
  // The files fail at successive stages of the layout: the magic, the version, the header, each
  // count, a label name, the entries and the final 0x1B. A reader that skipped one check would
  // report a later stage, or nothing.
  const Case cases[] = {
      {Hex("'Q9CD04'"), "too short"},
      {Hex("'Q9CX0460' 1B"), "not a compiled script"},
      {Hex("'Q9CD0461' 1B"), "unsupported compiled script version \"0461\""},
      {Hex("'Q9CD0460' 'header without end'"), "0x1B byte that ends the header text"},
      {Hex("'Q9CD0460' 1B 00 00 00"), "the file ends inside the read-point count"},
      {Hex("'Q9CD0460' 1B 00 00 00 00 FF FF FF FF"), "label count -1 is negative"},
      {Hex("'Q9CD0460' 1B 00 00 00 00 01 00 00 00 00 00 00 00 09 00 00 00 'ab'"), "inside a label name"},
      {Hex("'Q9CD0460' 1B 00 00 00 00 00 00 00 00 FF FF FF 7F"), "longer than the file"},
      {Hex("'Q9CD0460' 1B 00 00 00 00 00 00 00 00 00 00 00 00 'code'"), "0x1B byte that ends the tables"},
  };
  for (const Case& c : cases) {
    const scriptasm::DisassembleResult r = scriptasm::DisassembleScript(c.file);
    EXPECT_FALSE(r.ok()) << Show(c.file);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(r.message.rfind("offset ", 0), 0u) << r.message;
  }
  const Bytes head = Hex("'Q9MM0460' 1B");
  // Puts 18 zero integers behind the head, the nine pairs of storage and declaration counts. With
  // no declarations to follow, the bytes in rest are the start of the G INT run list.
  auto map = [&](const std::string& rest) {
    Bytes b = head;
    for (int i = 0; i < 18; ++i) b.insert(b.end(), 4, 0);
    const Bytes tail = Hex(rest);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes manyDecls = map("");
  // The head is nine bytes long and the G INT storage count takes the next four, so index 13 is
  // the lowest byte of its declaration count.
  manyDecls[13] = 0x10;  // G INT declaration count 16, nothing after
  // 00 00 00 80 is the count -2147483648, a literal run far longer than the file, and FD FF FF FF
  // announces three values where one is left. The count 2 asks for a repeated value that is
  // missing.
  const Case mapCases[] = {
      {Hex("'Q9MM0450' 1B"), "unsupported variable map version"},
      {Hex("'Q9CD0460' 1B"), "not a variable map"},
      {map("00 00 00 80"), "a run of 2147483648 values"},
      {map("FD FF FF FF 01 00 00 00"), "a run of 3 values"},
      {map("02 00 00 00"), "the file ends inside the initial values of G INT"},
      {manyDecls, "16 declarations of G INT do not fit"},
      {Hex("'Q9MM0460' 1B 00 00"), "storage counts"},
  };
  for (const Case& c : mapCases) {
    const scriptasm::DisassembleResult r = scriptasm::DisassembleMap(c.file);
    EXPECT_FALSE(r.ok()) << Show(c.file);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips

const char kFullScript[] = R"(
.header "full \x82\xA0 test"
.gap "between"
.label START
.label "\x83\x65\x83\x58\x83\x67", @sub
.label "end", @end
.duplabel START, 3
start:
    ReadPointSnap1 0
    Text "line one\\n"
    DebugText "dbg"
    Cmd 0x1101, 500, "s", G.INT[3], C.BOOL[1], T.STR[0], @sub
    PushInt 1
    PushIntAlt -1
    JumpIfZero @skip
    JumpIfNonZero @skip
    Call @sub
    Landing
    PushStr "SUB"
    LabelCall
    Landing 4
    PushStr "other.q9"
    PushStr "LBL"
    FileCall
    Landing
    PushStr "other.q9"
    PushStr "LBL"
    FileGoto
    PushStr "x"
    LabelGoto
skip:
    Block 4 {
        ReadPoint 1
        Block 0 {
            ReadPointSnap0 2
        }
        .byte 0x12, 0x43
    }
    VarGInt 0
    VarGBool 1
    VarGStr 2
    VarCInt 3
    VarCBool 4
    VarCStr 5
    VarTInt 6
    VarTBool 7
    VarTStr 8
    Index
    Neg
    Add
    Sub
    Mul
    Div
    Mod
    BitOr
    BitAnd
    BitNot
    BitXor
    Not
    Gt
    Lt
    Shr
    Shl
    Or
    And
    Eq
    Ne
    Ge
    Le
    Inc
    Dec
    Assign
    MulAssign
    DivAssign
    ModAssign
    AddAssign
    SubAssign
    ShlAssign
    ShrAssign
    AndAssign
    OrAssign
    XorAssign
    CaseEq
    Nop 99
    Pop
    Reserved80
    Reserved81
    ReservedFF
    Jump -1
sub:
    Return
    .int32 @sub
end:
)";

TEST(ScriptAsmRoundTrip, FullScriptComesBackByteForByte) {
  const Bytes file = scriptasm::AssembleScriptOrThrow(kFullScript);
  ExpectScriptRoundTrip(file);
  const LoadedScript s = LoadScript(file);
  EXPECT_EQ(s.header, "full \x82\xA0 test");
  // The highest read point in the source is 2, so the count is 3.
  EXPECT_EQ(s.readPoints, 3);
  ASSERT_EQ(s.labels.size(), 4u);
  EXPECT_EQ(s.labels[1].first, "\x83\x65\x83\x58\x83\x67");
  // The label end stands behind the last instruction, so its position is one past the last byte
  // and must survive as such.
  EXPECT_EQ(s.labels[2].second, static_cast<int32_t>(s.code.size()));
  // The landings are numbered 0, 4 and 5, since the unnumbered one after 4 takes 5. Slots 1 to 3
  // are therefore empty.
  ASSERT_EQ(s.entries.size(), 6u);
  // Landing 4 follows landing 0 (5 bytes), PushStr "SUB" (8) and LabelCall (1).
  EXPECT_EQ(s.entries[4], s.entries[0] + 14);
  EXPECT_EQ(s.entries[1], -1);
  // Every entry points at a landing of its own number.
  for (size_t k = 0; k < s.entries.size(); ++k) {
    if (s.entries[k] < 0) continue;
    const auto at = static_cast<size_t>(s.entries[k]);
    EXPECT_EQ(s.code[at], 0x14);
    // This is the low byte of the landing's operand, which is enough for numbers below 256.
    EXPECT_EQ(s.code[at + 1], k);
  }
}

TEST(ScriptAsmRoundTrip, DisassemblyReadsAsSource) {
  // Text takes 1 + 4 + 2 = 7 bytes, and Call, Landing and Jump take five each, so sub lies at 22.
  // Labels are renamed after their offset in hex, hence L0016. The entry table is not printed,
  // because the landing alone gives the same one.
  const Bytes file = scriptasm::AssembleScriptOrThrow(R"(
.label START
top: Text "hi"
     Call @sub
     Landing
     Jump @top
sub: Return
)");
  EXPECT_EQ(scriptasm::DisassembleScript(file).text,
            "; compiled script, 23 bytes of code\n"
            ".header \"\"\n"
            ".readpoints 0\n"
            ".label \"START\", @L0000\n"
            "\n"
            "L0000:\n"
            "    Text \"hi\"\n"
            "    Call @L0016\n"
            "    Landing 0\n"
            "    Jump @L0000\n"
            "L0016:\n"
            "    Return\n");
}

TEST(ScriptAsmRoundTrip, OddFilesComeBackByteForByte) {
  // Every case starts with a one-character header, so the cases differ just in their tables and
  // code.
  const Bytes head = Hex("'Q9CD0460' 'x' 1B");
  struct Case {
    const char* what;
    std::string tables;  // read points, labels, entries, gap and ESC
    std::string code;
  };
  // The disassembler must accept each of these files and find text that assembles to the same
  // bytes, even where an instruction is cut off or a length is wrong. Positions may lie outside
  // the code: FB FF FF FF is a jump to -5.
  const Case cases[] = {
      {"undefined opcodes and a cut-off operand", "00000000 00000000 00000000 1B", "12 43 FE 03 01 02"},
      {"text whose length runs past the end", "00000000 00000000 00000000 1B", "01 10 00 00 00 'abc'"},
      {"block with negative and oversized lengths", "00000000 00000000 00000000 1B",
       "0C 00 00 00 00 FF FF FF FF 04  0C 00 00 00 00 09 00 00 00 04"},
      {"block whose last instruction crosses its end", "00000000 00000000 00000000 1B",
       "0C 04 00 00 00 03 00 00 00 03 01 02  04"},
      {"labels and entries into the middle of an instruction", "05000000 02000000 02000000 01000000 'A' "
                                                               "FFFFFFFF FFFFFFFF 02000000 03000000 63000000 'gap' 1B",
       "03 01 00 00 00 14 00 00 00 00 14 00 00 00 00"},
      {"a table that differs from the landings", "00000000 00000000 01000000 00000000 1B", "14 00 00 00 00"},
      {"an empty table despite landings", "00000000 00000000 00000000 1B", "14 00 00 00 00"},
      {"duplicate and empty names", "00000000 03000000 00000000 01000000 'B' 01000000 01000000 'B' "
                                    "00000000 FE FF FF FF 00000000 1B",
       ""},
      {"jump targets beyond the code", "00000000 00000000 00000000 1B", "07 40 00 00 00 07 FB FF FF FF 0A 01 00 00 00"},
      {"negative text length", "00000000 00000000 00000000 1B", "02 FF FF FF FF 01 00 00 00 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = head;
    for (const auto& part : {c.tables, c.code}) {
      std::string text;
      for (size_t i = 0; i < part.size(); ++i) {
        // Eight hex digits in a row are the four bytes of an int32 as stored: "05000000" is 5.
        if (part[i] != '\'' && part[i] != ' ' && i + 8 <= part.size() &&
            part.substr(i, 8).find_first_not_of("0123456789ABCDEF") == std::string::npos) {
          const std::string w = part.substr(i, 8);
          text += w.substr(0, 2) + " " + w.substr(2, 2) + " " + w.substr(4, 2) + " " + w.substr(6, 2) + " ";
          // Together with the loop's own step this moves past all eight digits.
          i += 7;
        } else {
          text += part[i];
        }
      }
      const Bytes b = Hex(text);
      file.insert(file.end(), b.begin(), b.end());
    }
    ExpectScriptRoundTrip(file);
  }
}

// Code made of instructions with plausible operands, broken up now and then by stray bytes,
// blocks of random length and files cut off anywhere.
void RandomCode(std::mt19937& rng, Bytes& out, int depth) {
  const auto ops = scriptasm::Opcodes();
  const int count = static_cast<int>(rng() % 12);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (int k = 0; k < count; ++k) {
    // About one item in ten is a single stray byte, which can turn what follows into operands of
    // another instruction.
    const uint32_t roll = rng() % 100;
    if (roll < 10) {
      out.push_back(static_cast<uint8_t>(rng()));
      continue;
    }
    const scriptasm::OpcodeInfo& op = ops[rng() % ops.size()];
    out.push_back(op.code);
    switch (op.form) {
      case scriptasm::OperandForm::None:
        break;
      case scriptasm::OperandForm::Int:
        // Two thirds of the operands stay below 64, so that jumps and landing numbers often hit
        // something real. The others range over all 32 bits.
        put32(rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : rng() % 64);
        break;
      case scriptasm::OperandForm::Text: {
        const uint32_t n = rng() % 6;
        // The value 5 stands for a text of length -1, which is written without characters. 0 to 4
        // are ordinary lengths.
        put32(n == 5 ? 0xFFFFFFFFu : n);
        for (uint32_t i = 0; i < n && n < 5; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      }
      case scriptasm::OperandForm::Block: {
        put32(rng() % 16);
        // The length of a Block is known once its contents are written, so a zero holds its place
        // and is filled in afterwards. The place is kept as an index, because the vector may move
        // its memory as it grows.
        const size_t at = out.size();
        put32(0);
        // The depth limit makes the recursion end: a Block met at depth 2 stays empty, so blocks
        // nest at most three deep.
        if (depth < 2) RandomCode(rng, out, depth + 1);
        // The four bytes of the length field itself do not count as contents.
        uint32_t n = static_cast<uint32_t>(out.size() - at - 4);
        if (rng() % 8 == 0) n += rng() % 4;  // sometimes longer than its contents
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
        break;
      }
    }
  }
}

TEST(ScriptAsmRoundTrip, RandomScriptsComeBackByteForByte) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes back on the next run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    Bytes code;
    RandomCode(rng, code, 0);
    // The new size lies between 0 and one less than the old, so a cut removes at least one byte
    // and may fall inside an operand.
    if (rng() % 4 == 0 && !code.empty()) code.resize(rng() % code.size());
    Bytes file = Hex("'Q9CD0460'");
    const int headerLen = static_cast<int>(rng() % 5);
    // Header bytes range from 0x20 to 0xFF and so never include 0x1B, which would end the header
    // early.
    for (int i = 0; i < headerLen; ++i) file.push_back(static_cast<uint8_t>(0x20 + rng() % 0xE0));
    file.push_back(0x1B);
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : rng() % 10);
    const uint32_t labels = rng() % 4;
    put32(labels);
    for (uint32_t i = 0; i < labels; ++i) {
      // The end of the code is a valid position as well, hence the + 1.
      put32(code.empty() ? 0 : static_cast<uint32_t>(rng() % (code.size() + 1)));
      const uint32_t n = rng() % 4;
      // The value 3 is replaced by a length with the top bit set, which reads as negative and has
      // no characters behind it.
      put32(n == 3 ? 0x80000000u : n);
      for (uint32_t j = 0; j < n && n < 3; ++j) file.push_back(static_cast<uint8_t>('A' + rng() % 3));
    }
    // Either the table the landings give, or a random one.
    std::vector<uint32_t> entries;
    if (rng() % 2) {
      // Any byte 0x14 with four more behind it counts as a candidate, even if it is really part of
      // an operand. About half of them are taken, so the table often differs from the landings.
      for (size_t p = 0; p + 5 <= code.size(); ++p)
        if (code[p] == 0x14 && rng() % 2) entries.push_back(static_cast<uint32_t>(p));
    }
    put32(static_cast<uint32_t>(entries.size()));
    for (uint32_t e : entries) put32(e);
    if (rng() % 5 == 0) file.push_back('g');
    file.push_back(0x1B);
    file.insert(file.end(), code.begin(), code.end());
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Show(file));
    ExpectScriptRoundTrip(file);
    // An assertion in the helper ends the helper alone. Stopping here leaves the report with the
    // first failing round.
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Variable maps

TEST(ScriptAsmMap, DeclarationsGetIndicesCountsAndOrder) {
  // A variable without "at" goes behind the highest index in use so far: arr covers 1 to 10, b
  // gets 11, c is placed over arr at 3, and d still gets 12. The index -1 needs no storage.
  const LoadedMap m = LoadMap(scriptasm::AssembleMapOrThrow(R"(
.var G INT a
.var G INT arr[10]
.var G INT b
.var G INT c at 3
.var G INT d
.var G INT "$RESULT" at -1
.var C STR s[0]
.var T BOOL flags[5] at 100
.var T BOOL after
.count C STR 9
.var G STR empty(-2)
)"));
  // Each item is name, index and size.
  const std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> expected = {
      {"a", {0, 0}}, {"arr", {1, 10}}, {"b", {11, 0}}, {"c", {3, 0}}, {"d", {12, 0}}, {"$RESULT", {-1, 0}}};
  ASSERT_EQ(m.decls[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.decls[0][i].name, expected[i].first);
    EXPECT_EQ(m.decls[0][i].index, expected[i].second.first);
    EXPECT_EQ(m.decls[0][i].size, expected[i].second.second);
  }
  // G INT ends at index 12 and so counts 13. C STR has the 9 given by .count, and T BOOL covers
  // 100 to 104 plus index 105 for "after", which makes 106.
  EXPECT_EQ(m.counts, (std::vector<uint32_t>{13, 0, 1, 0, 0, 9, 0, 106, 0}));
  EXPECT_EQ(m.decls[7][1].index, 105);
  EXPECT_EQ(m.decls[2][0].name, "");
}

TEST(ScriptAsmMap, InitialValuesBecomeRunsThatLoadAsWritten) {
  const Bytes file = scriptasm::AssembleMapOrThrow(R"(
.var G INT a = -5
.var G INT arr[6] = 7, 7, 7, 1, 2
.var G INT z at 9 = 4
.count G BOOL 70
.var G BOOL bits[70] = 1, 0, 1
.var G BOOL high at 66 = true
.var G BOOL spare at 70 = 1       ; inside the eight spare bits
.var C STR names[4] = "x", "x", "", "\x82\xA0"
.var T INT t = 0
)");
  const LoadedMap m = LoadMap(file);
  // arr starts at 1 and has five values for six elements, so index 6 stays 0, as do 7 and 8, which
  // lie before z at 9.
  EXPECT_EQ(m.ints[0], (std::vector<int32_t>{-5, 7, 7, 7, 1, 2, 0, 0, 0, 4}));
  // 70 counted flags and the eight spare ones. Index 70 is the first spare flag and is kept. The
  // later lines may set flags inside the range of bits because that line gave values to flags 0 to
  // 2 alone.
  std::vector<bool> bits(78, false);
  bits[0] = bits[2] = bits[66] = bits[70] = true;
  EXPECT_EQ(m.bools[0], bits);
  EXPECT_EQ(m.strs[1], (std::vector<std::string>{"x", "x", "", "\x82\xA0"}));
  EXPECT_EQ(m.ints[2], (std::vector<int32_t>{0}));
  ExpectMapRoundTrip(file);
}

TEST(ScriptAsmMap, ExplicitRunsAreWrittenAsGiven) {
  const Bytes file = scriptasm::AssembleMapOrThrow(R"(
.count G INT 5
.repeat G INT 3, 7
.literal G INT 1, 2, 3      ; the third value lies beyond the storage
.repeat C BOOL 1, 0x80000001
.literal T STR "a", empty(-1)
.repeat T STR 2, "b"
.trailer "tail\x1B"
)");
  const LoadedMap m = LoadMap(file);
  // The runs hold six values for five elements. The loader drops the last, yet it stays in the
  // file and has to survive the round trip.
  EXPECT_EQ(m.ints[0], (std::vector<int32_t>{7, 7, 7, 1, 2}));
  // Of the word 0x80000001, bit 0 lands in a spare flag, while bit 31 lies outside the eight and
  // is dropped.
  ASSERT_EQ(m.bools[1].size(), 8u);  // no C BOOL storage beyond the spare bits
  EXPECT_TRUE(m.bools[1][0]);
  EXPECT_FALSE(m.bools[1][1]);
  const std::string tail = "tail\x1B";
  // The trailer is the last five bytes, stored plainly. It may contain 0x1B, which the header and
  // the gap may not.
  EXPECT_EQ(Show(Bytes(file.end() - 5, file.end())), Show(Bytes(tail.begin(), tail.end())));
  ExpectMapRoundTrip(file);
}

TEST(ScriptAsmMap, DisassemblyReadsAsSource) {
  EXPECT_FALSE(scriptasm::AssembleMap(".var G INT a = 1,").ok());  // a trailing comma is an error
  const Bytes ok = scriptasm::AssembleMapOrThrow(R"(
.header "h"
.var G INT a = 1
.var G INT b[3] at 5
.var C BOOL f = 1
.count T STR 2
)");
  // Initial values come back as separate .literal lines, not attached to their variables, since
  // the file stores runs without names. "at 5" is printed because b would otherwise get index 1,
  // and T STR needs a .count line because no declaration gives its size.
  EXPECT_EQ(scriptasm::DisassembleMap(ok).text,
            "; variable map\n"
            ".header \"h\"\n"
            "\n"
            ".var G INT \"a\"\n"
            ".var G INT \"b\"[3] at 5\n"
            "\n"
            ".var C BOOL \"f\"\n"
            "\n"
            ".count T STR 2\n"
            "\n"
            ".literal G INT 1\n"
            ".literal C BOOL 0x00000001\n");
}

TEST(ScriptAsmMap, OddMapsComeBackByteForByte) {
  // These maps contradict themselves: counts smaller than the declarations, negative indices and
  // sizes, counts at the edge of 32 bits. LoadMap is not used on them, since it would have to make
  // room for 4294967295 strings.
  const char* sources[] = {
      ".count G INT 2\n.var G INT a[10]\n.var G INT b at -7\n.var G INT c at 3",
      ".var T STR empty(-5)[-3] at 4\n.var T STR x\n.count T STR 4294967295",
      ".repeat G BOOL 2147483647, 0xFFFFFFFF\n.literal G BOOL 0\n.trailer \"\\x00\\x1B\"",
      ".var C INT \"\\x82\\xA0\"[2] = -2147483648, 2147483647",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    ExpectMapRoundTrip(scriptasm::AssembleMapOrThrow(source));
  }
}

// The engine reads the end of a map (or fewer than 4 bytes) as the final 0 count of a run list;
// the disassembler reads such a map too, and its text assembles to a map the engine reads the
// same way (found by fuzzing: the disassembler refused maps the engine played).
TEST(ScriptAsmMap, MapsEndingBeforeTheirLastRunListsAreRead) {
  const Bytes full = scriptasm::AssembleMapOrThrow(
      ".var G INT a[3] = 1, 2\n.var G STR s = \"x\"\n.var C INT c[2]\n.var T BOOL t[4]\n");
  // The run lists are the last 9 counts and their values: the file cut at every byte after the
  // first of them (G INT: -2, 1, 2, 0 = 16 bytes) still reads in the engine.
  auto same = [](const TVariableMap& x, const TVariableMap& y) {
    // Two maps count as the same if the tables agree in storage and number of declarations and the
    // loaded values are equal.
    for (size_t i = 0; i < x.Tables.size(); ++i) {
      if (x.Tables[i].Count != y.Tables[i].Count) return false;
      if (x.Tables[i].Decls.size() != y.Tables[i].Decls.size()) return false;
    }
    for (size_t a = 0; a < x.Areas.size(); ++a) {
      if (x.Areas[a].Ints != y.Areas[a].Ints || x.Areas[a].Bools != y.Areas[a].Bools ||
          x.Areas[a].Strings != y.Areas[a].Strings) {
        return false;
      }
    }
    return true;
  };
  auto engineRead = [](Bytes bytes, TVariableMap* map) {
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    return ReadVariableMap(stream, *map);
  };
  int accepted = 0;
  // Cuts from the whole file down to one byte. What the engine itself refuses is skipped, because
  // the disassembler is held here just to files that play.
  for (size_t cut = full.size(); cut > 0; --cut) {
    const Bytes file(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    TVariableMap engineMap;
    if (!engineRead(file, &engineMap)) continue;
    ++accepted;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const scriptasm::DisassembleResult d = scriptasm::DisassembleMap(file);
    ASSERT_TRUE(d.ok()) << d.message;
    const scriptasm::AssembleResult again = scriptasm::AssembleMap(d.text);
    ASSERT_TRUE(again.ok()) << again.Error() << "\n" << d.text;
    // The loaded maps are compared and not the bytes, since the assembled file may contain the
    // closing zero counts that the cut file lacks.
    TVariableMap reread;
    ASSERT_TRUE(engineRead(again.bytes, &reread)) << d.text;
    EXPECT_TRUE(same(engineMap, reread)) << d.text;
  }
  // Guards against a loop that skips nearly every cut and so passes without checking anything.
  EXPECT_GT(accepted, 4);  // the whole file and several cuts inside the run lists
}

TEST(ScriptAsmMap, RandomMapsComeBackByteForByte) {
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    std::ostringstream src;
    const char* areas[] = {"G", "C", "T"};
    const char* types[] = {"INT", "BOOL", "STR"};
    for (int i = 0; i < 9; ++i) {
      // The same numbering as in the file: i / 3 is the area and i % 3 the type.
      const std::string table = std::string(areas[i / 3]) + " " + types[i % 3];
      if (rng() % 3 == 0) src << ".count " << table << " " << rng() % 40 << "\n";
      const int decls = static_cast<int>(rng() % 4);
      for (int d = 0; d < decls; ++d) {
        src << ".var " << table << " \"v" << d << "\"";
        // The size runs from -1 to 4. The cast to int comes before the subtraction, since an
        // unsigned 0 - 1 would wrap to a huge number. The index below runs from -5 to 24 in the
        // same way.
        if (rng() % 2) src << "[" << static_cast<int>(rng() % 6) - 1 << "]";
        if (rng() % 3 == 0) src << " at " << static_cast<int>(rng() % 30) - 5;
        src << "\n";
      }
      // Values are given as runs and never in the .var lines, because mixing the two within one
      // table is an error.
      const int runs = static_cast<int>(rng() % 3);
      for (int r = 0; r < runs; ++r) {
        // For STR tables a quarter of the values have length -1 and the others come from three
        // short texts. INT and BOOL tables take any 32-bit word.
        auto value = [&] {
          if (i % 3 == 2) return rng() % 4 == 0 ? std::string("empty(-1)") : "\"s" + std::to_string(rng() % 3) + "\"";
          return std::to_string(static_cast<int32_t>(rng()));
        };
        if (rng() % 2) {
          // The repeat count starts at 1, because 0 is refused.
          src << ".repeat " << table << " " << 1 + rng() % 5 << ", " << value() << "\n";
        } else {
          src << ".literal " << table << " " << value();
          for (uint32_t k = rng() % 3; k > 0; --k) src << ", " << value();
          src << "\n";
        }
      }
    }
    if (rng() % 4 == 0) src << ".trailer \"t\\x1B\"\n";
    SCOPED_TRACE(src.str());
    const scriptasm::AssembleResult a = scriptasm::AssembleMap(src.str());
    ASSERT_TRUE(a.ok()) << a.Error();
    ExpectMapRoundTrip(a.bytes);
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// The documented examples and the file helpers

std::string ReadmePath() { return std::string(SCRIPTASM_SOURCE_DIR) + "/README.md"; }

TEST(ScriptAsmReadme, ExamplesAssembleAndRoundTrip) {
  std::ifstream in(ReadmePath());
  ASSERT_TRUE(in) << ReadmePath();
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  int examples = 0;
  for (const char* kind : {"```asm\n", "```map\n"}) {
    // Searches for each opening fence of this kind. The example runs from behind that line to the
    // next closing fence.
    for (size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) {
      const size_t start = at + std::string(kind).size();
      const std::string source = text.substr(start, text.find("```", start) - start);
      SCOPED_TRACE(source);
      const bool script = std::string(kind) == "```asm\n";
      const scriptasm::AssembleResult r = script ? scriptasm::AssembleScript(source) : scriptasm::AssembleMap(source);
      ASSERT_TRUE(r.ok()) << r.Error();
      if (script) {
        ExpectScriptRoundTrip(r.bytes);
      } else {
        ExpectMapRoundTrip(r.bytes);
      }
      ++examples;
    }
  }
  // Without this bound the test would pass unnoticed if the fences were renamed and no example was
  // found.
  EXPECT_GE(examples, 2);
}

class ScriptAsmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder per test: ctest runs the cases as parallel processes.
    std::string pattern = (std::filesystem::temp_directory_path() / "scriptasm_test_XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer it is given, so pattern holds the real
    // folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Names in the top level of the folder, in no fixed order. The tests expect a single name, so
  // order does not matter to them.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  std::filesystem::path dir_;
};

TEST_F(ScriptAsmFiles, WritesThroughATemporaryFileAndReadsBack) {
  const std::string path = (dir_ / "out.q9").string();
  const Bytes first = Hex("01 02 03");
  const Bytes second = Hex("04 05");
  std::string error;
  ASSERT_TRUE(scriptasm::WriteFileAtomically(path, first, error)) << error;
  // The second content is shorter than the first. A write that left old bytes behind would show up
  // as three bytes instead of two.
  ASSERT_TRUE(scriptasm::WriteFileAtomically(path, second, error)) << error;
  Bytes back;
  ASSERT_TRUE(scriptasm::ReadWholeFile(path, back, error)) << error;
  EXPECT_EQ(back, second);
  // No other name may remain in the folder, which shows that the temporary file is gone after a
  // successful write.
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.q9"});
}

TEST_F(ScriptAsmFiles, FailuresNameThePathAndLeaveNothing) {
  std::string error;
  const std::string missing = (dir_ / "no" / "such" / "out.q9").string();
  EXPECT_FALSE(scriptasm::WriteFileAtomically(missing, Hex("01"), error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  // Filled beforehand, so that the check below shows that a failed read empties the buffer.
  Bytes back = Hex("09");
  EXPECT_FALSE(scriptasm::ReadWholeFile((dir_ / "absent").string(), back, error));
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
  EXPECT_TRUE(back.empty());
  // Renaming over a directory fails after the data was written: the temporary file is removed.
  std::filesystem::create_directories(dir_ / "taken");
  std::filesystem::create_directories(dir_ / "taken" / "inner");
  EXPECT_FALSE(scriptasm::WriteFileAtomically((dir_ / "taken").string(), Hex("01"), error));
  // Neither a temporary file nor the missing folder "no" from the first attempt may be left here.
  EXPECT_EQ(Listing(), std::vector<std::string>{"taken"});
}

}  // namespace
