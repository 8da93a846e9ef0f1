/*
 * Exercises the gMemory variable store: lookup by name, indexed access and its bounds, system
 * variables, resetting, map loading and saving. Most tests assemble a small textual map, load it
 * through LoadSource and then compare what the by-name, by-reference and by-index calls say about
 * the same storage. Non-negative indices address the storage of one area and type, while negative
 * ones address system variables served by a replaceable source object. Refused accesses are
 * observed through ErrorOf, which yields the error code raised by a callable, or 0 when it
 * finishes normally. The saving tests pass bytes through an archive, where loading must repeat the
 * order of the storing calls.
 */
#include "engine/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/random.h"
#include "base/stream.h"
#include "resources/file_locator.h"
#include "scriptasm/scriptasm.h"
#include "support/archive_bytes.h"
#include "support/error_code.h"
#include "support/temp_disk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns map text into the binary form and feeds it to the loader from memory, so no file locator
// is needed. The result is the loader's own verdict, and callers assert on it because a refused
// map keeps the previous contents and later checks would then run against the wrong variables.
bool LoadSource(gMemory& memory, const std::string& source) {
  Bytes bytes = scriptasm::AssembleMapOrThrow(source);
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  return memory.LoadMemoryMapFrom(stream);
}

// Variables in every area and type. Counts: G INT 6, G BOOL 5 (13 addressable bits), G STR 4,
// C INT 2, C BOOL 8, C STR 1, T INT 2, T BOOL 2, T STR 1.
const char* const kGameMap = R"(
.var G INT score = 100
.var G INT history[5] = 7, 7, 7, 1, 2
.var G BOOL flags[5] = 1, 0, 1
.var G STR player = "hero"
.var G STR names[3] = "a", "b", "c"
.var C INT score = 9
.var C INT clears = 3
.var C BOOL cleared[8] = 0, 1
.var C STR memo = "note"
.var T INT temp[2] = 3, 4
.var T BOOL tflag = 1
.var T BOOL only_bool = 1
.var T STR tname = "t"
)";

// Gives each test its own store filled from kGameMap. Indices used below follow from declaration
// order within one area and type: in G INT, score takes index 0 and history takes 1 to 5; in G
// STR, player takes 0 and names takes 1 to 3.
class MemoryTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the map being
  // loaded.
  void SetUp() override { ASSERT_TRUE(LoadSource(memory, kGameMap)) << memory.GetMapError(); }
  gMemory memory;
};

// ---------------------------------------------------------------------------------------------
// Names and references

TEST_F(MemoryTest, NamesResolveInAreaOrderToTheirFirstElement) {
  EXPECT_EQ(memory.GetIntByName("score"), 100);  // declared in G and C: G wins
  EXPECT_EQ(memory.FindIntRef("score"), (TVarRef{AreaG, 0}));
  // Naming the area reaches the C variable that the plain lookup hides. Both variables called
  // score have index 0, so the area is what tells them apart.
  EXPECT_EQ(memory.FindIntIndex(AreaC, "score"), 0);
  EXPECT_EQ(memory.GetIntByRef({AreaC, 0}), 9);
  EXPECT_EQ(memory.FindIntRef("clears"), (TVarRef{AreaC, 1}));
  EXPECT_EQ(memory.GetIntByName("clears"), 3);
  EXPECT_EQ(memory.GetIntByName("history", 3), 1);
  EXPECT_EQ(memory.GetIntByName("temp", 1), 4);
  EXPECT_TRUE(memory.GetBoolByName("flags", 2));
  EXPECT_FALSE(memory.GetBoolByName("flags", 1));
  EXPECT_TRUE(memory.GetBoolByName("cleared", 1));
  EXPECT_TRUE(memory.GetBoolByName("tflag"));
  EXPECT_EQ(memory.GetStringByName("names", 2), "c");
  EXPECT_EQ(memory.GetStringByName("memo"), "note");
  EXPECT_EQ(memory.GetStringByName("tname"), "t");

  // Elements are not checked against the array size, only against the area's storage.
  EXPECT_EQ(memory.GetIntByName("history", -1), 100);
  EXPECT_EQ(memory.GetIntByName("history", 4), 2);
  EXPECT_EQ(ErrorOf([&] { memory.GetIntByName("history", 5); }), ErrVariableAccess);
  EXPECT_EQ(memory.FindIntRef("history").Element(3), (TVarRef{AreaG, 4}));
}

// A failed lookup by name is quiet: reads give 0, false or an empty string and writes are dropped.
// This differs from indexed access, where a bad index raises an error.
TEST_F(MemoryTest, UndeclaredNamesReadAsNothingAndIgnoreWrites) {
  // Declared as BOOL only: the INT and STR forms do not see it.
  EXPECT_EQ(memory.GetIntByName("only_bool"), 0);
  EXPECT_EQ(memory.GetStringByName("only_bool"), "");
  memory.SetIntByName("only_bool", 5);
  memory.SetStringByNameAt("only_bool", 0, "x");
  // Still true after the INT and STR writes above, so a write of the wrong type does not spill
  // into the variable of the same name.
  EXPECT_TRUE(memory.GetBoolByName("only_bool"));
  // Lookups report absence by value: a default TVarRef for references and kNoVarIndex for indices.
  // Passing either on to an indexed access raises an error.
  EXPECT_EQ(memory.FindIntRef("only_bool"), TVarRef{});
  EXPECT_EQ(memory.FindIntIndex(AreaT, "only_bool"), kNoVarIndex);

  // Names compare byte for byte.
  EXPECT_EQ(memory.GetIntByName("SCORE"), 0);
  EXPECT_FALSE(memory.GetBoolByName("missing", 3));
  EXPECT_EQ(memory.GetStringByName("missing"), "");
  memory.SetIntByNameAt("missing", 2, 1);
  memory.SetBoolByName("missing", true);
  memory.SetStringByName("missing", "x");
  // The writes above did not create a declaration as a side effect.
  EXPECT_EQ(memory.FindDeclAnyType("missing"), nullptr);
}

// Writes by name and reads back by index, which checks the address calculation as well as the
// value. Element 4 of history is G INT 1 + 4 = 5, and element 0 of names is G STR 1 because player
// comes first.
TEST_F(MemoryTest, WritesByNameReachTheStorage) {
  memory.SetIntByName("score", 5);
  memory.SetIntByNameAt("history", 4, -8);
  memory.SetBoolByNameAt("flags", 1, true);
  memory.SetBoolByName("tflag", false);
  memory.SetStringByNameAt("names", 0, "z");
  memory.SetStringByName("memo", "changed");
  EXPECT_EQ(memory.GetInt(AreaG, 0), 5);
  EXPECT_EQ(memory.GetInt(AreaC, 0), 9);  // C's "score" is hidden behind G's
  EXPECT_EQ(memory.GetInt(AreaG, 5), -8);
  EXPECT_TRUE(memory.GetBool(AreaG, 1));
  EXPECT_FALSE(memory.GetBool(AreaT, 0));
  EXPECT_EQ(memory.GetString(AreaG, 1), "z");
  EXPECT_EQ(memory.GetString(AreaC, 0), "changed");
}

TEST_F(MemoryTest, DeclarationLookup) {
  const TVarDecl* decl = memory.FindDeclAnyType("tname");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Type, ValueStr);
  EXPECT_EQ(decl->Area, AreaT);

  decl = memory.FindDecl(ValueBool, "cleared");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Area, AreaC);
  EXPECT_EQ(decl->ArraySize, 8);

  decl = memory.FindDeclIn(ValueInt, AreaC, "score");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Area, AreaC);
  EXPECT_EQ(memory.FindDeclIn(ValueInt, AreaT, "score"), nullptr);
  // Types and areas outside their ranges yield null instead of selecting some other table. The
  // value 3 is the first one past the valid range for both.
  EXPECT_EQ(memory.FindDeclIn(3, AreaG, "score"), nullptr);
  EXPECT_EQ(memory.FindDeclIn(ValueInt, 3, "score"), nullptr);
  EXPECT_EQ(memory.FindDeclIn(ValueInt, -1, "score"), nullptr);
  EXPECT_EQ(memory.FindIntIndex(7, "score"), kNoVarIndex);

  // INT is searched before BOOL and STR.
  ASSERT_TRUE(LoadSource(memory, ".var T STR same\n.var C BOOL same\n.var G INT other\n.var T INT same"));
  decl = memory.FindDeclAnyType("same");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->Type, ValueInt);
  EXPECT_EQ(decl->Area, AreaT);
}

// ---------------------------------------------------------------------------------------------
// Indexed access and its bounds

struct BoundCase {
  int32_t type;
  int32_t area;
  int32_t index;
  int expected;  // 0: the access works
};

// Writes a value, then reads it back at the same place. Cases that should work therefore also
// prove that the write arrived, and values stay behind in the store for later cases.
void ExpectBound(gMemory& memory, const BoundCase& c) {
  SCOPED_TRACE(testing::Message() << "type " << c.type << " area " << c.area << " index " << c.index);
  switch (c.type) {
    case ValueInt:
      EXPECT_EQ(ErrorOf([&] { memory.SetInt(c.area, c.index, 77); }), c.expected);
      // The inner comparison runs only if the read returns. When the access is refused, control
      // leaves the callable before comparing and the outer check sees the error code.
      EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(memory.GetInt(c.area, c.index), 77); }), c.expected);
      break;
    case ValueBool:
      EXPECT_EQ(ErrorOf([&] { memory.SetBool(c.area, c.index, true); }), c.expected);
      EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(memory.GetBool(c.area, c.index)); }), c.expected);
      break;
    default:
      EXPECT_EQ(ErrorOf([&] { memory.SetString(c.area, c.index, "v"); }), c.expected);
      EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(memory.GetString(c.area, c.index), "v"); }), c.expected);
      break;
  }
}

// The limits come from the whole area and not from one array. Integers and strings end at their
// declared count, while booleans have eight spare bits after it: G has 5 + 8 = 13, so 12 is the
// last good index, and C has 8 + 8 = 16, so 15 is.
TEST_F(MemoryTest, IndicesAreCheckedAgainstTheAreaStorage) {
  std::vector<BoundCase> cases;
  // BOOL area of 5 declared elements: indices 0..12 work, 13 does not.
  for (int32_t i = 0; i <= 12; ++i) cases.push_back({ValueBool, AreaG, i, 0});
  cases.push_back({ValueBool, AreaG, 13, ErrVariableAccess});
  cases.push_back({ValueInt, AreaG, 5, 0});
  cases.push_back({ValueInt, AreaG, 6, ErrVariableAccess});
  cases.push_back({ValueInt, AreaC, 2, ErrVariableAccess});
  // The largest index must be refused by comparison alone; a check that first added to it could
  // overflow.
  cases.push_back({ValueInt, AreaT, INT32_MAX, ErrVariableAccess});
  cases.push_back({ValueStr, AreaG, 3, 0});
  cases.push_back({ValueStr, AreaG, 4, ErrVariableAccess});
  cases.push_back({ValueStr, AreaT, 1, ErrVariableAccess});
  cases.push_back({ValueBool, AreaC, 15, 0});
  cases.push_back({ValueBool, AreaC, 16, ErrVariableAccess});
  for (int32_t type : {ValueInt, ValueBool, ValueStr}) {
    // -99999 names no variable at all.
    cases.push_back({type, AreaG, kNoVarIndex, ErrVariableAccess});
    // Areas other than G, C, T (a damaged save) are refused, not read outside the areas.
    for (int32_t area : {-1, 3, 4, 255, INT32_MIN}) cases.push_back({type, area, 0, ErrVariableAccess});
  }
  for (const BoundCase& c : cases) ExpectBound(memory, c);
}

// Covers two ways for an area to be empty: no map loaded at all, and a map that declares nothing
// of that type in the area. The first has no spare boolean bits either, the second does.
TEST(MemoryBounds, AnAreaWithoutStorageRefusesEveryIndex) {
  gMemory memory;
  // Before any map: nothing but the system variables.
  for (int32_t area = 0; area < kVarAreaCount; ++area) {
    EXPECT_EQ(ErrorOf([&] { memory.GetInt(area, 0); }), ErrVariableAccess);
    EXPECT_EQ(ErrorOf([&] { memory.GetBool(area, 0); }), ErrVariableAccess);
    EXPECT_EQ(ErrorOf([&] { memory.GetString(area, 0); }), ErrVariableAccess);
  }
  // System variables are not part of the map's storage, so this negative index can be read before
  // a map exists.
  EXPECT_EQ(memory.GetInt(AreaG, SysResult), 0);

  // A map whose G INT count is 0 leaves area G without integers; its BOOL area still has the
  // eight spare bits.
  ASSERT_TRUE(LoadSource(memory, ".var G STR s"));
  EXPECT_EQ(ErrorOf([&] { memory.GetInt(AreaG, 0); }), ErrVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.SetInt(AreaG, 0, 1); }), ErrVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.SetBool(AreaG, 7, true); }), 0);
  EXPECT_EQ(ErrorOf([&] { memory.SetBool(AreaG, 8, true); }), ErrVariableAccess);
}

// The by-reference calls follow the same rules as the indexed ones, spare bits included. C has 8
// declared booleans, so index 9 is past the declared ones but inside the 16 that can be addressed.
TEST_F(MemoryTest, ReferencesUseTheIndexedForms) {
  memory.SetIntByRef({AreaT, 1}, 12);
  EXPECT_EQ(memory.GetIntByRef({AreaT, 1}), 12);
  memory.SetBoolByRef({AreaC, 9}, true);  // a spare bit
  EXPECT_TRUE(memory.GetBoolByRef({AreaC, 9}));
  memory.SetStringByRef({AreaG, 2}, "q");
  EXPECT_EQ(memory.GetStringByRef({AreaG, 2}), "q");
  // A default reference gives the ordinary access error and not the system variable one, although
  // the missing-variable index it stands for is negative.
  EXPECT_EQ(ErrorOf([&] { memory.GetIntByRef(TVarRef{}); }), ErrVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.SetBoolByRef(TVarRef{}, true); }), ErrVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.GetStringByRef({3, 0}); }), ErrVariableAccess);
}

// ---------------------------------------------------------------------------------------------
// System variables

struct SystemCase {
  const char* name;
  int32_t type;
  int32_t area;       // as declared
  int32_t arraySize;
  int32_t index;      // of the first element
  int32_t element;    // the element read
  std::function<void(DefaultSystemVariables&)> set;  // puts the expected value in place
  int32_t intValue;
  bool boolValue;
  std::string stringValue;
  bool writable;
};

// Arrays are declared by the index of their first element, which is also their lowest index.
// Element 255 of $THREAD.EXIST is therefore -11260 + 255 = -11005, and element 32767 of $IMGDISP
// is -45768 + 32767 = -13001. Rows at the ends of an array catch an offset that is wrong by one or
// runs the other way.
std::vector<SystemCase> SystemCases() {
  using S = DefaultSystemVariables;
  return {
      {"@TIMER", ValueInt, AreaC, 0, -10002, 0, [](S& s) { s.clock = 123456; }, 123456, false, "", false},
      {"@PAD", ValueInt, AreaC, 0, -12004, 0, [](S& s) { s.pad = 0x30; }, 0x30, false, "", false},
      {"@MOUSE.X", ValueInt, AreaC, 0, -12005, 0, [](S& s) { s.mouseX = 640; }, 640, false, "", false},
      {"@MOUSE.Y", ValueInt, AreaC, 0, -12006, 0, [](S& s) { s.mouseY = -3; }, -3, false, "", false},
      {"$RESULT", ValueInt, AreaG, 0, -1, 0, [](S& s) { s.result = 5; }, 5, false, "", true},
      {"$SELECT", ValueInt, AreaG, 0, -2, 0, [](S& s) { s.select = -1; }, -1, false, "", true},
      {"$THREAD.NUM", ValueInt, AreaG, 0, -11003, 0, [](S& s) { s.threadCount = 3; }, 3, false, "", false},
      {"$X", ValueInt, AreaG, 0, -12001, 0, [](S& s) { s.penX = 10; }, 10, false, "", false},
      {"$Y", ValueInt, AreaG, 0, -12002, 0, [](S& s) { s.penY = 20; }, 20, false, "", false},
      {"$SIZE", ValueInt, AreaG, 0, -12003, 0, [](S& s) { s.fontSize = 24; }, 24, false, "", false},
      {"$FRAME", ValueInt, AreaG, 0, -47003, 0, [](S& s) { s.frame = 2; }, 2, false, "", false},
      {"$MENU.COMPLETE", ValueBool, AreaG, 0, -12007, 0, [](S& s) { s.menuComplete = true; }, 0, true, "", false},
      {"$THREAD.EXIST", ValueBool, AreaG, 256, -11260, 255, [](S& s) { s.threads[255] = true; }, 0, true, "", false},
      {"$THREAD.EXIST", ValueBool, AreaG, 256, -11260, 0, [](S& s) { s.threads[0] = true; }, 0, true, "", false},
      {"$IMGDISP", ValueBool, AreaG, 32768, -45768, 32767, [](S& s) { s.imgDispSeen[32767] = true; }, 0, true, "", false},
      {"$IMGDISP", ValueBool, AreaG, 32768, -45768, 0, [](S& s) { s.imgDispSeen[0] = true; }, 0, true, "", false},
      {"$SE.PLAYING", ValueBool, AreaG, 256, -46256, 255, [](S& s) { s.channelPlaying[255] = true; }, 0, true, "", false},
      {"$VOICE.PLAYING", ValueBool, AreaG, 0, -47001, 0, [](S& s) { s.voicePlaying = true; }, 0, true, "", false},
      {"$BGM.PLAYING", ValueBool, AreaG, 0, -47002, 0, [](S& s) { s.bgmPlaying = true; }, 0, true, "", false},
      {"$SCRIPT", ValueStr, AreaG, 0, -11300, 0, [](S& s) { s.scriptName = "main.q9"; }, 0, false, "main.q9", false},
      {"$SE.NAME", ValueStr, AreaG, 256, -47260, 255, [](S& s) { s.channelNames[255] = "v01.ogg"; }, 0, false, "v01.ogg", false},
      {"$SE.NAME", ValueStr, AreaG, 256, -47260, 7, [](S& s) { s.channelNames[7] = "se7.ogg"; }, 0, false, "se7.ogg", false},
      {"$VOICE.NAME", ValueStr, AreaG, 0, -47300, 0, [](S& s) { s.voiceName = "v.ogg"; }, 0, false, "v.ogg", false},
      {"$BGM.NAME", ValueStr, AreaG, 0, -47301, 0, [](S& s) { s.bgmName = "bgm01.ogg"; }, 0, false, "bgm01.ogg", false},
  };
}

TEST_F(MemoryTest, EverySystemVariableReadsItsSourceAndOnlyResultAndSelectTakeWrites) {
  for (const SystemCase& c : SystemCases()) {
    SCOPED_TRACE(testing::Message() << c.name << " element " << c.element);
    // A new store for each row keeps planted values and successful writes from leaking into the
    // next one.
    gMemory store;
    ASSERT_TRUE(LoadSource(store, ".var G INT x"));
    const TVarDecl* decl = store.FindDecl(c.type, c.name);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->Area, c.area);
    EXPECT_EQ(decl->ArraySize, c.arraySize);
    EXPECT_EQ(decl->Index, c.index);

    const int32_t index = c.index + c.element;
    // The value goes straight into the source object, past the store's setters, since those refuse
    // most system variables. The reads below must then fetch it from there.
    c.set(store.GetDefaultSystemVariables());
    // Area 9 is not a valid area, yet the read works: a negative index is sent to the system
    // variables before the area would matter. The same area with an ordinary index is refused.
    for (int32_t area : {0, 1, 2, 9}) {  // the area is ignored
      switch (c.type) {
        case ValueInt:
          EXPECT_EQ(store.GetInt(area, index), c.intValue);
          EXPECT_EQ(store.GetSysInt(area, index), c.intValue);
          break;
        case ValueBool:
          EXPECT_EQ(store.GetBool(area, index), c.boolValue);
          EXPECT_EQ(store.GetSysBoolByRef({area, index}), c.boolValue);
          break;
        default:
          EXPECT_EQ(store.GetString(area, index), c.stringValue);
          EXPECT_EQ(store.GetSysStringByRef({area, index}), c.stringValue);
          break;
      }
    }
    switch (c.type) {
      case ValueInt:
        EXPECT_EQ(store.GetIntByName(c.name, c.element), c.intValue);
        // For a writable variable this call really stores 42, which the next check reads back
        // through another area. For the rest it must raise the system variable error.
        EXPECT_EQ(ErrorOf([&] { store.SetInt(AreaG, index, 42); }), c.writable ? 0 : ErrSystemVariableAccess);
        if (c.writable) {
          EXPECT_EQ(store.GetInt(AreaC, index), 42);
          store.SetIntByName(c.name, 43);
          EXPECT_EQ(store.GetSysIntByRef({AreaG, index}), 43);
          store.SetSysIntByRef({AreaT, index}, 44);
          EXPECT_EQ(store.GetInt(AreaG, index), 44);
        } else {
          EXPECT_EQ(ErrorOf([&] { store.SetIntByName(c.name, 42); }), ErrSystemVariableAccess);
          // The refused writes must also leave the source's value untouched.
          EXPECT_EQ(store.GetInt(AreaG, index), c.intValue);
        }
        break;
      case ValueBool:
        EXPECT_EQ(store.GetBoolByName(c.name, c.element), c.boolValue);
        EXPECT_EQ(ErrorOf([&] { store.SetBool(AreaG, index, false); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { store.SetBoolByNameAt(c.name, c.element, false); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { store.SetSysBoolByRef({AreaG, index}, false); }), ErrSystemVariableAccess);
        break;
      default:
        EXPECT_EQ(store.GetStringByName(c.name, c.element), c.stringValue);
        EXPECT_EQ(ErrorOf([&] { store.SetString(AreaG, index, "x"); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { store.SetStringByNameAt(c.name, c.element, "x"); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { store.SetSysStringByRef({AreaG, index}, "x"); }), ErrSystemVariableAccess);
        break;
    }
  }
}

// No value is planted here, so these reads show a fresh source: zero, false and empty strings,
// also inside the arrays.
TEST_F(MemoryTest, SystemVariablesStartAtTheirDefaults) {
  EXPECT_EQ(memory.GetIntByName("$RESULT"), 0);
  EXPECT_EQ(memory.GetIntByName("@TIMER"), 0);
  EXPECT_FALSE(memory.GetBoolByName("$THREAD.EXIST", 4));
  EXPECT_FALSE(memory.GetBoolByName("$IMGDISP", 100));
  EXPECT_EQ(memory.GetStringByName("$SCRIPT"), "");
  EXPECT_EQ(memory.GetStringByName("$SE.NAME", 3), "");
}

// Probes the gaps between system variables and the indices just outside each array. For example,
// $THREAD.EXIST covers -11260 to -11005, so -11261 and -11004 must both fail. Other rows take an
// index that is valid for a different type, which must not be converted: -12007 is a BOOL, so INT
// access to it is refused.
TEST_F(MemoryTest, NegativeIndicesThatNameNoSystemVariableOfTheType) {
  struct Case {
    int32_t type;
    int32_t index;
  };
  const std::vector<Case> cases = {
      {ValueInt, -3},      {ValueInt, -10000},  {ValueInt, -12007},  // a BOOL index
      {ValueInt, -11300},  {ValueInt, INT32_MIN},
      {ValueBool, -1},     {ValueBool, -11260 + 256}, {ValueBool, -11261},
      {ValueBool, -13000}, {ValueBool, -45769},       {ValueBool, -46000},
      {ValueBool, -46257}, {ValueBool, -47003},
      {ValueStr, -2},      {ValueStr, -47004},        {ValueStr, -47261},
      {ValueStr, -11299},  {ValueStr, -47302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " index " << c.index);
    switch (c.type) {
      case ValueInt:
        EXPECT_EQ(ErrorOf([&] { memory.GetInt(AreaG, c.index); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { memory.SetInt(AreaG, c.index, 0); }), ErrSystemVariableAccess);
        break;
      case ValueBool:
        EXPECT_EQ(ErrorOf([&] { memory.GetBool(AreaG, c.index); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { memory.SetBool(AreaG, c.index, true); }), ErrSystemVariableAccess);
        break;
      default:
        EXPECT_EQ(ErrorOf([&] { memory.GetString(AreaG, c.index); }), ErrSystemVariableAccess);
        EXPECT_EQ(ErrorOf([&] { memory.SetString(AreaG, c.index, ""); }), ErrSystemVariableAccess);
        break;
    }
  }
  // Read directly, an index that is not negative names no system variable either.
  EXPECT_EQ(ErrorOf([&] { memory.GetSysInt(AreaG, 0); }), ErrSystemVariableAccess);
  // The system BOOL and STR setters refuse every index.
  EXPECT_EQ(ErrorOf([&] { memory.SetSysReadOnly(AreaG, SysMenuComplete, true); }), ErrSystemVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.SetSysReadOnly(AreaG, SysScript, std::string("x")); }),
            ErrSystemVariableAccess);
}

// A source that hands out prepared random numbers in order. The queue must hold at least one entry
// for each read, because taking the front of an empty deque is undefined behaviour.
class ScriptedRandom : public DefaultSystemVariables {
 public:
  uint32_t NextRandom() override {
    uint32_t v = outputs.front();
    outputs.pop_front();
    return v;
  }
  std::deque<uint32_t> outputs;
};

TEST_F(MemoryTest, RandomIsMadeNonNegativeExceptForTheLowestValue) {
  ScriptedRandom source;
  // As signed values these are 5, -1, INT32_MIN, -2147483647, INT32_MAX and 0. Negative ones are
  // negated, giving 1 for -1 and INT32_MAX for -2147483647. INT32_MIN has no positive counterpart
  // in 32 bits and comes back unchanged.
  source.outputs = {5, 0xFFFFFFFF, 0x80000000, 0x80000001, 0x7FFFFFFF, 0};
  memory.SetSystemVariableSource(&source);
  EXPECT_EQ(memory.GetSystemVariableSource(), &source);
  EXPECT_EQ(memory.GetIntByName("@RAND"), 5);
  EXPECT_EQ(memory.GetInt(AreaC, SysRandom), 1);
  EXPECT_EQ(memory.GetInt(AreaC, SysRandom), INT32_MIN);
  EXPECT_EQ(memory.GetInt(AreaC, SysRandom), INT32_MAX);
  EXPECT_EQ(memory.GetInt(AreaC, SysRandom), INT32_MAX);
  EXPECT_EQ(memory.GetInt(AreaC, SysRandom), 0);
  EXPECT_EQ(ErrorOf([&] { memory.SetIntByName("@RAND", 1); }), ErrSystemVariableAccess);
  // Six values were queued and six reads were made, so each read draws exactly once and the
  // refused write draws nothing.
  EXPECT_TRUE(source.outputs.empty());

  // Back to the store's own source, which draws from its MT19937 generator on every read.
  memory.SetSystemVariableSource(nullptr);
  EXPECT_EQ(memory.GetSystemVariableSource(), &memory.GetDefaultSystemVariables());
  // A default-constructed generator yields the same sequence as the store's own. The two match
  // only because the earlier reads went to the scripted source and left the built-in generator at
  // its start.
  TRandom reference;
  for (int i = 0; i < 1000; ++i) {
    const auto expected = static_cast<int32_t>(reference.Next());
    const int32_t got = memory.GetIntByName("@RAND");
    // The negation is done in 64 bits so that it cannot overflow for any 32-bit value.
    ASSERT_EQ(got, expected < 0 ? -static_cast<int64_t>(expected) : expected);
    ASSERT_GE(got, 0);
  }
}

// Built-in declarations are appended after those of the map, and lookup takes the first match in a
// table. A map variable called $RESULT therefore gets ordinary storage and hides the built-in one,
// whose source value stays 0.
TEST(MemorySystemDeclarations, FollowTheFileDeclarationsSoTheFileWins) {
  gMemory memory;
  ASSERT_TRUE(LoadSource(memory, ".var G INT x\n.var G INT \"$RESULT\" = 7\n.var G STR \"$SCRIPT\" = \"s\""));
  EXPECT_EQ(memory.GetIntByName("$RESULT"), 7);
  EXPECT_EQ(memory.GetDefaultSystemVariables().result, 0);
  EXPECT_EQ(memory.GetStringByName("$SCRIPT"), "s");

  const TVarTable& gInts = memory.GetTable(AreaG, ValueInt);
  ASSERT_EQ(gInts.Decls.size(), 2u + 7u);  // x, "$RESULT", then the seven G INT built-ins
  EXPECT_EQ(gInts.Decls[2].Name, "$RESULT");
  EXPECT_EQ(gInts.Decls[2].Index, SysResult);
  size_t builtins = 0;
  for (int32_t t = 0; t < kVarTableCount; ++t) {
    // Splits the flat table number into area and type: table 5, for instance, is area 1, type 2.
    // Built-ins are recognised by their negative index, so the map's own $RESULT and $SCRIPT are
    // not counted.
    for (const TVarDecl& d : memory.GetTable(t / 3, t % 3).Decls) builtins += d.Index < 0 ? 1 : 0;
  }
  EXPECT_EQ(builtins, static_cast<size_t>(kSystemVariableCount));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TEST_F(MemoryTest, ResetAreaGRestoresOnlyAreaG) {
  memory.SetInt(AreaG, 0, -1);
  memory.SetBool(AreaG, 12, true);
  memory.SetString(AreaG, 0, "villain");
  memory.SetInt(AreaC, 1, 30);
  memory.SetBool(AreaC, 0, true);
  memory.SetString(AreaT, 0, "kept");
  memory.SetInt(AreaT, 0, 33);
  memory.ResetAreaG();
  EXPECT_EQ(memory.GetInt(AreaG, 0), 100);
  EXPECT_FALSE(memory.GetBool(AreaG, 12));
  EXPECT_EQ(memory.GetString(AreaG, 0), "hero");
  EXPECT_EQ(memory.GetInt(AreaC, 1), 30);
  EXPECT_TRUE(memory.GetBool(AreaC, 0));
  EXPECT_EQ(memory.GetString(AreaT, 0), "kept");
  EXPECT_EQ(memory.GetInt(AreaT, 0), 33);
}

// Clearing removes the built-in declarations too, so even $RESULT can no longer be found by name
// until a map is loaded again.
TEST_F(MemoryTest, ClearForgetsDeclarationsAndValues) {
  memory.Clear();
  EXPECT_EQ(memory.GetIntByName("score"), 0);
  EXPECT_EQ(memory.FindDeclAnyType("$RESULT"), nullptr);
  EXPECT_EQ(memory.GetTable(AreaG, ValueInt).Count, 0);
  EXPECT_EQ(ErrorOf([&] { memory.GetInt(AreaG, 0); }), ErrVariableAccess);
  EXPECT_EQ(ErrorOf([&] { memory.GetBool(AreaC, 0); }), ErrVariableAccess);
  // The initial values must be gone as well: a reset after clearing has nothing to bring back, and
  // access still fails.
  memory.ResetAreaG();
  EXPECT_EQ(ErrorOf([&] { memory.GetString(AreaG, 0); }), ErrVariableAccess);
}

// Loading is all or nothing. The changed value in T matters here: it would be 3 again if the
// refused load had reinitialised the old map, so 55 shows that running values survive as well as
// declarations.
TEST_F(MemoryTest, RefusedMapLeavesTheStoreAsItWas) {
  memory.SetInt(AreaT, 0, 55);
  Bytes bytes = scriptasm::AssembleMapOrThrow(".var G INT other[3] = 1, 2, 3");
  bytes.resize(bytes.size() - 44);  // the literal run of 3 keeps only its first value
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  EXPECT_FALSE(memory.LoadMemoryMapFrom(stream));
  EXPECT_FALSE(memory.GetMapError().empty());
  EXPECT_EQ(memory.GetIntByName("score"), 100);
  EXPECT_EQ(memory.GetInt(AreaT, 0), 55);
  EXPECT_EQ(memory.FindDeclAnyType("other"), nullptr);
}

TEST(MemoryLoad, LoadsTheMapThroughTheFileLocator) {
  TempDisk disk;
  TFileLocator locator;
  locator.ResetRoot();
  const Bytes bytes = scriptasm::AssembleMapOrThrow(".var G INT score = 12");
  disk.Write("/game/script/Main.q9m", std::string(bytes.begin(), bytes.end()));
  disk.Write("/game/bad.q9m", "Q9MM0450\x1B");
  // This holds the same good map as the one inside the game folder, so its refusal below can only
  // be due to the path.
  disk.Write("/outside.q9m", std::string(bytes.begin(), bytes.end()));

  gMemory memory;
  EXPECT_FALSE(memory.LoadMemoryMap("script\\missing.q9m"));
  EXPECT_FALSE(memory.LoadMemoryMap("bad.q9m"));
  EXPECT_FALSE(memory.LoadMemoryMap("..\\outside.q9m"));  // names stay inside the game folder
  // None of the refused loads left even the built-in declarations behind.
  EXPECT_EQ(memory.FindDeclAnyType("$RESULT"), nullptr);
  // The file was written as script/Main.q9m, so this name also checks that backslashes separate
  // folders and that letter case does not matter.
  ASSERT_TRUE(memory.LoadMemoryMap("SCRIPT\\main.q9m")) << memory.GetMapError();
  EXPECT_EQ(memory.GetIntByName("score"), 12);
}

TEST(MemoryLoad, WithoutAFileLocatorNothingLoads) {
  // The test depends on no locator being registered. Asserting it first makes one left over from
  // another test show up here and not as a puzzling result further down.
  ASSERT_EQ(gFileLocator, nullptr);
  gMemory memory;
  EXPECT_FALSE(memory.LoadMemoryMap("data\\main.q9m"));
  EXPECT_FALSE(memory.GetMapError().empty());
}

// ---------------------------------------------------------------------------------------------
// Saving

using archive_bytes::Store;

// Loads the bytes through fn and expects all of them to be read.
void Load(Bytes bytes, const std::function<void(TArchive*)>& fn) {
  // Taken before the move, after which the vector's size can no longer be relied on.
  const size_t size = bytes.size();
  archive_bytes::LoadFixture fixture(std::move(bytes));
  fn(fixture.archive());
  EXPECT_EQ(fixture.position(), size);
}

// Pins the stored form byte by byte, so that a change which breaks existing saves is noticed even
// if storing and loading still agree with each other. The C variable is declared to show that it
// does not end up in the G section.
TEST(MemorySave, AreaGStoredFormByHand) {
  gMemory memory;
  ASSERT_TRUE(LoadSource(memory, ".var G INT a[2] = 1, 200\n.var G BOOL f[3] = 1, 0, 1\n"
                                 ".var G STR s = \"abc\"\n.var C INT c = 5"));
  memory.SetBool(AreaG, 7, true);   // a spare bit inside the last group: saved
  memory.SetBool(AreaG, 10, true);  // beyond the last group: not saved
  // Three booleans need (3 + 7) / 8 = 1 group. Its byte is 1 + 4 + 128 = 0x85 for elements 0, 2
  // and 7, while element 10 would belong to a second group that is not written.
  const Bytes expected = {
      0x67, 0x4D,                    // section "gMemory"
      0x02, 0x01, 0x80, 0xC8, 0x00, 0x00, 0x00,  // GINT Size 2: 1, 200 (long form)
      0x03, 0x85,                    // GBOOL Size 3: one group, bits 0, 2 and 7
      0x01, 0x03, 0x00, 0x00, 0x00, 0x64, 0x66, 0x68,  // GSTR Size 1: "abc"
      0x67, 0x4D,
  };
  EXPECT_EQ(Store([&](TArchive* a) { memory.SerializeAreaG(a); }), expected);

  gMemory other;
  ASSERT_TRUE(LoadSource(other, ".var G INT a[2]\n.var G BOOL f[3]\n.var G STR s"));
  // Set before loading so that the later check can tell a bit left alone from one cleared by the
  // load.
  other.SetBool(AreaG, 10, true);
  Load(expected, [&](TArchive* a) { other.SerializeAreaG(a); });
  EXPECT_EQ(other.GetInt(AreaG, 0), 1);
  EXPECT_EQ(other.GetInt(AreaG, 1), 200);
  EXPECT_TRUE(other.GetBool(AreaG, 0));
  EXPECT_FALSE(other.GetBool(AreaG, 1));
  EXPECT_TRUE(other.GetBool(AreaG, 2));
  EXPECT_TRUE(other.GetBool(AreaG, 7));
  EXPECT_TRUE(other.GetBool(AreaG, 10));  // not in the save: kept
  EXPECT_EQ(other.GetString(AreaG, 0), "abc");
}

TEST_F(MemoryTest, AreasGAndCRoundTrip) {
  memory.SetInt(AreaG, 0, -1000);
  memory.SetInt(AreaG, 5, INT32_MIN);
  memory.SetBool(AreaG, 4, true);
  memory.SetBool(AreaG, 6, true);  // a spare bit inside the last group of eight
  // Bytes above 127 and a backslash must survive as plain bytes, with no text conversion.
  memory.SetString(AreaG, 3, "\x82\xA0\x5C");
  memory.SetInt(AreaC, 1, 127);
  memory.SetBool(AreaC, 7, true);
  // The map gives memo the value "note", so an empty string that was skipped when loading would
  // show up as a difference.
  memory.SetString(AreaC, 0, "");
  const Bytes saved = Store([&](TArchive* a) {
    memory.SerializeAreaG(a);
    memory.SerializeAreaC(a);
  });

  gMemory loaded;
  ASSERT_TRUE(LoadSource(loaded, kGameMap));
  loaded.SetInt(AreaT, 1, 99);
  // Both areas share one archive, so they are loaded in the order in which they were stored.
  Load(saved, [&](TArchive* a) {
    loaded.SerializeAreaG(a);
    loaded.SerializeAreaC(a);
  });
  for (int32_t area : {AreaG, AreaC}) {
    for (int32_t i = 0; i < memory.GetTable(area, ValueInt).Count; ++i) {
      EXPECT_EQ(loaded.GetInt(area, i), memory.GetInt(area, i)) << area << " " << i;
    }
    // Bits go in whole groups of eight; spare bits beyond the last group are not saved.
    for (int32_t i = 0; i < (memory.GetTable(area, ValueBool).Count + 7) / 8 * 8; ++i) {
      EXPECT_EQ(loaded.GetBool(area, i), memory.GetBool(area, i)) << area << " " << i;
    }
    for (int32_t i = 0; i < memory.GetTable(area, ValueStr).Count; ++i) {
      EXPECT_EQ(loaded.GetString(area, i), memory.GetString(area, i)) << area << " " << i;
    }
  }
  EXPECT_EQ(loaded.GetInt(AreaT, 1), 99);  // area T is never saved
}

// The sizes in the save control how much is read, while the sizes of the loaded map control how
// much is kept. This lets a save be loaded after the map has grown or shrunk.
TEST(MemorySave, SavedSizesThatDifferFromTheMapStayInsideTheArea) {
  gMemory big;
  ASSERT_TRUE(LoadSource(big, ".var G INT a[4] = 1, 2, 3, 4\n.var G BOOL f[20]\n"
                              ".var G STR s[3] = \"x\", \"y\", \"z\""));
  // Sets all 20 declared booleans and the 8 spare ones. The save holds (20 + 7) / 8 = 3 groups,
  // which is elements 0 to 23.
  for (int32_t i = 0; i < 28; ++i) big.SetBool(AreaG, i, true);
  const Bytes saved = Store([&](TArchive* a) {
    big.SerializeAreaG(a);
    // Stored twice on purpose: the second section can be read only if the first load consumed
    // exactly its own bytes, including the values it dropped.
    big.SerializeAreaG(a);
  });

  // A smaller map: the extra values are read and dropped, and the archive stays in step.
  gMemory small;
  ASSERT_TRUE(LoadSource(small, ".var G INT a[2]\n.var G BOOL f\n.var G STR s"));
  Load(saved, [&](TArchive* a) {
    small.SerializeAreaG(a);
    small.SerializeAreaG(a);
  });
  EXPECT_EQ(small.GetInt(AreaG, 1), 2);
  // The small map declares one boolean and so can address 1 + 8 = 9. Element 8 is the last that
  // fits and comes from the second saved group, whose other bits are dropped.
  EXPECT_TRUE(small.GetBool(AreaG, 8));
  EXPECT_EQ(small.GetString(AreaG, 0), "x");

  // A larger map: the elements beyond the saved ones keep their values.
  gMemory larger;
  ASSERT_TRUE(LoadSource(larger, ".var G INT a[6] = 0, 0, 0, 0, 5, 6\n.var G BOOL f[40]\n"
                                 ".var G STR s[4] = \"\", \"\", \"\", \"w\""));
  Load(Store([&](TArchive* a) { big.SerializeAreaG(a); }),
       [&](TArchive* a) { larger.SerializeAreaG(a); });
  EXPECT_EQ(larger.GetInt(AreaG, 3), 4);
  // Four integers were saved, so elements 4 and 5 keep what the larger map gave them, here 5.
  EXPECT_EQ(larger.GetInt(AreaG, 4), 5);
  EXPECT_TRUE(larger.GetBool(AreaG, 23));   // the saved groups cover elements 0..23
  EXPECT_FALSE(larger.GetBool(AreaG, 24));
  EXPECT_EQ(larger.GetString(AreaG, 3), "w");
}

// A bad size or tag must end in a damage error before any integer changes. In the first case two
// bytes follow the huge size, yet the variable keeps 3, so the size is refused before values are
// stored.
TEST(MemorySave, DamagedSizesAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"INT size 2^31 - 1", {0x67, 0x4D, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02}},
      {"BOOL size beyond the data", {0x67, 0x4D, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x01}},
      {"STR size beyond the data", {0x67, 0x4D, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x67}},
      {"wrong section tag", {0x67, 0x43, 0x00, 0x00, 0x00, 0x67, 0x43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gMemory memory;
    ASSERT_TRUE(LoadSource(memory, ".var G INT a = 3\n.var G BOOL f\n.var G STR s"));
    archive_bytes::LoadFixture fixture(c.bytes);
    archive_bytes::ExpectDamage([&] { memory.SerializeAreaG(fixture.archive()); });
    EXPECT_EQ(memory.GetInt(AreaG, 0), 3);
  }

  // Negative saved sizes hold no values.
  gMemory memory;
  ASSERT_TRUE(LoadSource(memory, ".var G INT a = 3"));
  // The three negative sizes are followed directly by the closing tag. Load checks that every byte
  // was read, so this also shows that no bytes were taken as values.
  Load({0x67, 0x4D, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x80, 0x67, 0x4D},
       [&](TArchive* a) { memory.SerializeAreaG(a); });
  EXPECT_EQ(memory.GetInt(AreaG, 0), 3);
}

}  // namespace
