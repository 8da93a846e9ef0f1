#include "engine/variable_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "scriptasm/scriptasm.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

void AppendInt32(Bytes& out, int64_t value) {
  const auto v = static_cast<uint32_t>(value);
  Append(out, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
               static_cast<uint8_t>(v >> 24)});
}

void AppendInts(Bytes& out, std::initializer_list<int64_t> values) {
  for (int64_t v : values) AppendInt32(out, v);
}

// The magic, the version, an empty free text, then the nine (Count, DeclCount) pairs.
Bytes MapHead(const std::vector<std::pair<uint32_t, uint32_t>>& tables) {
  Bytes b = {'Q', '9', 'M', 'M', '0', '4', '6', '0', 0x1B};
  for (size_t t = 0; t < kVarTableCount; ++t) {
    AppendInt32(b, t < tables.size() ? tables[t].first : 0);
    AppendInt32(b, t < tables.size() ? tables[t].second : 0);
  }
  return b;
}

// Nine empty run lists: areas G, C, T with INT, BOOL and STR each.
void AppendEmptyRuns(Bytes& b, int lists = 9) {
  for (int i = 0; i < lists; ++i) AppendInt32(b, 0);
}

struct ReadOutcome {
  bool ok = false;
  TVariableMap map;
  std::string reason;
};

ReadOutcome Read(const Bytes& bytes) {
  Bytes copy = bytes;
  TMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), 0);
  ReadOutcome out;
  out.ok = ReadVariableMap(stream, out.map, &out.reason);
  return out;
}

ReadOutcome ReadSource(const std::string& source) { return Read(scriptasm::AssembleMapOrThrow(source)); }

std::vector<bool> Bits(std::initializer_list<int> set, size_t size) {
  std::vector<bool> bits(size, false);
  for (int i : set) bits[static_cast<size_t>(i)] = true;
  return bits;
}

// A file worked out byte by byte: the free text is empty (byte 8 is 0x1B), so the counts start
// at offset 9. G INT has 5 elements and one declaration "AB" (stored as 0x43 0x45) of 5
// elements at 0, filled by a run of 3 sevens and the literal run 1, 2; G BOOL has 40 elements
// filled by one word 0x00000005.
const Bytes kHandWritten = {
    'Q', '9', 'M', 'M', '0', '4', '6', '0', 0x1B,
    0x05, 0, 0, 0, 0x01, 0, 0, 0,  // G INT: Count 5, one declaration
    0x28, 0, 0, 0, 0x00, 0, 0, 0,  // G BOOL: Count 40
    0, 0, 0, 0, 0, 0, 0, 0,        // G STR
    0, 0, 0, 0, 0, 0, 0, 0,        // C INT
    0, 0, 0, 0, 0, 0, 0, 0,        // C BOOL
    0, 0, 0, 0, 0, 0, 0, 0,        // C STR
    0, 0, 0, 0, 0, 0, 0, 0,        // T INT
    0, 0, 0, 0, 0, 0, 0, 0,        // T BOOL
    0, 0, 0, 0, 0, 0, 0, 0,        // T STR
    0x00, 0, 0, 0,                 // Index 0
    0x02, 0, 0, 0, 0x43, 0x45,     // Name "AB"
    0x05, 0, 0, 0,                 // ArraySize 5
    0x03, 0, 0, 0, 0x07, 0, 0, 0,  // G INT: 3 x 7
    0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x02, 0, 0, 0,  // then 1, 2
    0, 0, 0, 0,                    // end of G INT
    0x01, 0, 0, 0, 0x05, 0, 0, 0,  // G BOOL: one word 0x00000005
    0, 0, 0, 0,                    // end of G BOOL
    0, 0, 0, 0,                    // G STR
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // area C
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // area T
};

TEST(VariableMapRead, HandWrittenFile) {
  ReadOutcome r = Read(kHandWritten);
  ASSERT_TRUE(r.ok) << r.reason;
  const TVarTable& ints = r.map.Tables[VarTableIndex(AreaG, ValueInt)];
  EXPECT_EQ(ints.Count, 5);
  ASSERT_EQ(ints.Decls.size(), 1u);
  EXPECT_EQ(ints.Decls[0].Name, "AB");
  EXPECT_EQ(ints.Decls[0].Area, AreaG);
  EXPECT_EQ(ints.Decls[0].Type, ValueInt);
  EXPECT_EQ(ints.Decls[0].Index, 0);
  EXPECT_EQ(ints.Decls[0].ArraySize, 5);
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{7, 7, 7, 1, 2}));
  // 40 declared bits and 8 spare ones; the word sets elements 0 and 2 and clears 1 and 3..31.
  EXPECT_EQ(r.map.Areas[AreaG].Bools, Bits({0, 2}, 48));
  EXPECT_TRUE(r.map.Areas[AreaG].Strings.empty());
  // Areas without counts still get the eight spare bits, and nothing else.
  for (int32_t area : {AreaC, AreaT}) {
    EXPECT_TRUE(r.map.Areas[area].Ints.empty());
    EXPECT_EQ(r.map.Areas[area].Bools.size(), 8u);
    EXPECT_TRUE(r.map.Areas[area].Strings.empty());
  }
}

TEST(VariableMapRead, FreeTextIsSkippedUpToTheFirstEscape) {
  Bytes bytes = kHandWritten;
  bytes.insert(bytes.begin() + 8, {'f', 'r', 'e', 'e', 0x0A, 0x00});
  ReadOutcome r = Read(bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{7, 7, 7, 1, 2}));
}

TEST(VariableMapRead, DeclarationsInEveryAreaAndType) {
  ReadOutcome r = ReadSource(R"(
.var G INT gi
.var G INT garr[4] = 1, 2, 3, 4
.var G BOOL gb[33] = 1, 0, 0, 1
.var G STR gs = "\x83\x8B"
.var C INT ci at 7
.var C BOOL cb
.var C STR cs[2] = "x", "y"
.count C STR 5
.var T INT ti = -5
.var T BOOL tb[3] = true, true, true
.var T STR ts[2]
.var T STR "name with spaces"
)");
  ASSERT_TRUE(r.ok) << r.reason;
  struct Expected {
    int32_t area, type, count;
    std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> decls;  // name, (index, size)
  };
  const std::vector<Expected> expected = {
      {AreaG, ValueInt, 5, {{"gi", {0, 0}}, {"garr", {1, 4}}}},
      {AreaG, ValueBool, 33, {{"gb", {0, 33}}}},
      {AreaG, ValueStr, 1, {{"gs", {0, 0}}}},
      {AreaC, ValueInt, 8, {{"ci", {7, 0}}}},
      {AreaC, ValueBool, 1, {{"cb", {0, 0}}}},
      {AreaC, ValueStr, 5, {{"cs", {0, 2}}}},
      {AreaT, ValueInt, 1, {{"ti", {0, 0}}}},
      {AreaT, ValueBool, 3, {{"tb", {0, 3}}}},
      {AreaT, ValueStr, 3, {{"ts", {0, 2}}, {"name with spaces", {2, 0}}}},
  };
  for (const Expected& e : expected) {
    const TVarTable& table = r.map.Tables[VarTableIndex(e.area, e.type)];
    SCOPED_TRACE(testing::Message() << "area " << e.area << " type " << e.type);
    EXPECT_EQ(table.Count, e.count);
    ASSERT_EQ(table.Decls.size(), e.decls.size());
    for (size_t k = 0; k < e.decls.size(); ++k) {
      EXPECT_EQ(table.Decls[k].Name, e.decls[k].first);
      EXPECT_EQ(table.Decls[k].Area, e.area);
      EXPECT_EQ(table.Decls[k].Type, e.type);
      EXPECT_EQ(table.Decls[k].Index, e.decls[k].second.first);
      EXPECT_EQ(table.Decls[k].ArraySize, e.decls[k].second.second);
    }
  }
  const TVarStorage& g = r.map.Areas[AreaG];
  EXPECT_EQ(g.Ints, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(g.Bools, Bits({0, 3}, 41));
  EXPECT_EQ(g.Strings, (std::vector<std::string>{"\x83\x8B"}));
  const TVarStorage& c = r.map.Areas[AreaC];
  EXPECT_EQ(c.Ints, std::vector<int32_t>(8, 0));
  EXPECT_EQ(c.Bools.size(), 9u);
  EXPECT_EQ(c.Strings, (std::vector<std::string>{"x", "y", "", "", ""}));
  const TVarStorage& t = r.map.Areas[AreaT];
  EXPECT_EQ(t.Ints, (std::vector<int32_t>{-5}));
  EXPECT_EQ(t.Bools, Bits({0, 1, 2}, 11));
  EXPECT_EQ(t.Strings, (std::vector<std::string>{"", "", ""}));
}

TEST(VariableMapRead, RepeatAndLiteralRunsOfEveryType) {
  ReadOutcome r = ReadSource(R"(
.count G INT 6
.count G BOOL 70
.count G STR 4
.repeat G INT 2, -1
.literal G INT 5, 6
.repeat G INT 1, 9
.repeat G BOOL 2, 0x80000001
.literal G BOOL 0x00000010
.repeat G STR 3, "ab"
.literal G STR empty(-1)
)");
  ASSERT_TRUE(r.ok) << r.reason;
  const TVarStorage& g = r.map.Areas[AreaG];
  EXPECT_EQ(g.Ints, (std::vector<int32_t>{-1, -1, 5, 6, 9, 0}));
  // Words of 32 elements: bits 0 and 31 of the first two words, then bit 4 of the third, which
  // covers elements 64..95 of which 64..77 are stored (70 + 8 spare).
  EXPECT_EQ(g.Bools, Bits({0, 31, 32, 63, 68}, 78));
  EXPECT_EQ(g.Strings, (std::vector<std::string>{"ab", "ab", "ab", ""}));
}

TEST(VariableMapRead, RunsStoreOnlyInsideTheStorage) {
  // G INT has 2 elements: a literal run of 4 stores two and drops two, and the next lists are
  // still read in step; a repeat run of INT32_MAX fills the area without running 2^31 times.
  Bytes b = MapHead({{2, 0}, {0, 0}, {0, 0}, {3, 0}});
  AppendInts(b, {-4, 1, 2, 3, 4, 0x7FFFFFFF, 8, 0});   // G INT
  AppendInts(b, {0x7FFFFFFF, 0xFFFFFFFF, 0});          // G BOOL: all 8 spare bits
  AppendInts(b, {0});                                  // G STR
  AppendInts(b, {0x7FFFFFFF, 5, 0x7FFFFFFF, 6, -1, 7, 0});  // C INT
  AppendEmptyRuns(b, 5);
  ReadOutcome r = Read(b);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(r.map.Areas[AreaG].Bools, std::vector<bool>(8, true));
  EXPECT_EQ(r.map.Areas[AreaC].Ints, (std::vector<int32_t>{5, 5, 5}));
}

TEST(VariableMapRead, ListsCutOffByTheEndOfTheFileEndThere) {
  // The end of the data reads as a zero count; later elements keep their zero values.
  Bytes b = MapHead({{3, 0}});
  AppendInts(b, {3, 4});
  ReadOutcome r = Read(b);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{4, 4, 4}));

  r = Read(MapHead({{3, 0}}));
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{0, 0, 0}));
}

TEST(VariableMapRead, DataAfterTheLastListIsIgnored) {
  Bytes b = kHandWritten;
  Append(b, {0x01, 0x00, 0x00, 0x00, 0xFF, 'x', 'y'});
  ReadOutcome r = Read(b);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{7, 7, 7, 1, 2}));
}

TEST(VariableMapRead, NameWithTheTopBitSetInItsLengthIsEmpty) {
  // The length 0x80000000 takes no bytes: the ArraySize 3 follows at once.
  Bytes b = MapHead({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}});
  AppendInts(b, {-7, 0x80000000, 3});
  AppendEmptyRuns(b);
  ReadOutcome r = Read(b);
  ASSERT_TRUE(r.ok) << r.reason;
  const TVarTable& table = r.map.Tables[VarTableIndex(AreaT, ValueStr)];
  ASSERT_EQ(table.Decls.size(), 1u);
  EXPECT_EQ(table.Decls[0].Name, "");
  EXPECT_EQ(table.Decls[0].Index, -7);
  EXPECT_EQ(table.Decls[0].ArraySize, 3);
  EXPECT_EQ(table.Decls[0].Area, AreaT);
  EXPECT_EQ(table.Decls[0].Type, ValueStr);
}

struct RefusedCase {
  const char* what;
  Bytes bytes;
};

std::vector<RefusedCase> RefusedFiles() {
  std::vector<RefusedCase> cases;
  auto withTail = [](std::vector<std::pair<uint32_t, uint32_t>> tables, std::initializer_list<int64_t> tail) {
    Bytes b = MapHead(tables);
    AppendInts(b, tail);
    return b;
  };
  cases.push_back({"empty file", {}});
  cases.push_back({"short header", {'Q', '9', 'M', 'M', '0', '4'}});
  cases.push_back({"wrong magic", {'Q', '9', 'C', 'D', '0', '4', '6', '0', 0x1B}});
  cases.push_back({"wrong version", {'Q', '9', 'M', 'M', '0', '4', '5', '0', 0x1B}});
  cases.push_back({"wrong eighth byte", {'Q', '9', 'M', 'M', '0', '4', '6', '1', 0x1B}});
  cases.push_back({"free text without 0x1B", {'Q', '9', 'M', 'M', '0', '4', '6', '0', 'a', 'b'}});
  Bytes cut = MapHead({});
  cut.resize(cut.size() - 1);
  cases.push_back({"counts cut off", cut});
  cases.push_back({"negative storage count", withTail({{0xFFFFFFFF, 0}}, {0})});
  cases.push_back({"storage count beyond the limit",
                   withTail({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                             {static_cast<uint32_t>(kMaxVarCount) + 1, 0}},
                            {0})});
  cases.push_back({"declaration count beyond the data", withTail({{0, 0x7FFFFFFF}}, {0, 0, 0})});
  cases.push_back({"declaration count 2^32 - 1", withTail({{0, 0xFFFFFFFF}}, {0, 0, 0})});
  cases.push_back({"declarations of two tables beyond the data",
                   withTail({{0, 1}, {0, 1}}, {0, 0, 0, 0, 0})});
  cases.push_back({"name longer than the data", withTail({{1, 1}}, {0, 100, 0x41414141})});
  Bytes noSize = MapHead({{1, 1}});
  AppendInts(noSize, {0, 4, 0x41414141});
  Append(noSize, {0, 0});
  cases.push_back({"array size cut off after the name", noSize});
  cases.push_back({"INT literal run of INT32_MIN", withTail({{4, 0}}, {INT32_MIN, 1, 2, 3})});
  cases.push_back({"BOOL literal run of INT32_MIN", withTail({{4, 0}}, {0, INT32_MIN, 1, 2})});
  cases.push_back({"STR literal run of INT32_MIN", withTail({{4, 0}}, {0, 0, INT32_MIN, 0, 0})});
  cases.push_back({"INT literal run beyond the data", withTail({{4, 0}}, {-3, 1, 2})});
  cases.push_back({"T STR literal run beyond the data",
                   withTail({}, {0, 0, 0, 0, 0, 0, 0, 0, -2, 0})});
  Bytes noValue = MapHead({{4, 0}});
  AppendInts(noValue, {5});
  Append(noValue, {7, 0});
  cases.push_back({"repeat run without its value", noValue});
  cases.push_back({"BOOL repeat run without its word", withTail({{4, 0}}, {0, 2})});
  cases.push_back({"STR run value longer than the data", withTail({{0, 0}, {0, 0}, {4, 0}}, {0, 0, 1, 9})});
  // The run's count fits the bytes left, but the first string takes 8 of them: the second
  // string's length finds only 3.
  Bytes cutLength = MapHead({{0, 0}, {0, 0}, {2, 0}});
  AppendInts(cutLength, {0, 0, -2, 4, 0x41414141});
  Append(cutLength, {0, 0, 0});
  cases.push_back({"STR literal run whose second length is cut off", cutLength});
  return cases;
}

TEST(VariableMapRead, RefusesForeignAndDamagedFilesAndKeepsTheMap) {
  for (const RefusedCase& c : RefusedFiles()) {
    SCOPED_TRACE(c.what);
    Bytes copy = c.bytes;
    TMemoryStream stream(copy.data(), static_cast<uint32_t>(copy.size()), 0);
    TVariableMap map;
    map.Tables[0].Count = 42;
    map.Areas[0].Ints = {1, 2, 3};
    std::string reason;
    EXPECT_FALSE(ReadVariableMap(stream, map, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(map.Tables[0].Count, 42);
    EXPECT_TRUE(map.Tables[0].Decls.empty());
    EXPECT_EQ(map.Areas[0].Ints, (std::vector<int32_t>{1, 2, 3}));
  }
}

TEST(VariableMapRead, LargestStorageCountIsAccepted) {
  Bytes b = MapHead({{0, 0}, {static_cast<uint32_t>(kMaxVarCount), 0}});
  AppendInts(b, {0, 0x7FFFFFFF, 0xFFFFFFFF, 0});
  AppendEmptyRuns(b, 7);
  ReadOutcome r = Read(b);
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_EQ(r.map.Areas[AreaG].Bools.size(), static_cast<size_t>(kMaxVarCount) + 8);
  EXPECT_TRUE(r.map.Areas[AreaG].Bools.back());
}

TEST(VariableMapRead, AssembledMapsLoadAsWritten) {
  // The assembler's own example, round-tripped through its disassembler first.
  const std::string source = R"(
.header "example map"
.var G INT score = 100
.var G INT history[5] = 7, 7, 7, 1, 2
.var G BOOL seen[40] = 1, 0, 1
.var G STR player = "\x83\x8B\x83\x7D"
.var C BOOL cleared[8]
.count C BOOL 64
.var T INT temp at 10
.var T STR "name with spaces"
.repeat C BOOL 2, 0xFFFFFFFF
.trailer "ignored"
)";
  const Bytes bytes = scriptasm::AssembleMapOrThrow(source);
  scriptasm::DisassembleResult text = scriptasm::DisassembleMap(bytes);
  ASSERT_TRUE(text.ok()) << text.message;
  ASSERT_EQ(scriptasm::AssembleMapOrThrow(text.text), bytes);

  ReadOutcome r = Read(bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.map.Areas[AreaG].Ints, (std::vector<int32_t>{100, 7, 7, 7, 1, 2}));
  EXPECT_EQ(r.map.Areas[AreaG].Bools, Bits({0, 2}, 48));
  EXPECT_EQ(r.map.Areas[AreaG].Strings, (std::vector<std::string>{"\x83\x8B\x83\x7D"}));
  std::vector<bool> cleared(72, true);  // the two words cover the 64 declared bits, not the spare ones
  for (size_t i = 64; i < 72; ++i) cleared[i] = false;
  EXPECT_EQ(r.map.Areas[AreaC].Bools, cleared);
  EXPECT_EQ(r.map.Areas[AreaT].Ints, std::vector<int32_t>(11, 0));
  EXPECT_EQ(r.map.Tables[VarTableIndex(AreaT, ValueInt)].Decls.at(0).Index, 10);
  EXPECT_EQ(r.map.Tables[VarTableIndex(AreaT, ValueStr)].Decls.at(0).Name, "name with spaces");
}

}  // namespace
