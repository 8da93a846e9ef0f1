// The variable map: the file that declares a game's script variables. For each of the three
// storage areas it gives how many integers, booleans and strings the area holds, the names that
// address them and their initial values. The player only reads it, once, at start-up.
//
// File layout (integers 32-bit little-endian):
//   "Q9MM" "046" "0"
//   free text, ended by the first byte 0x1B (which belongs to it)
//   nine pairs (Count, DeclCount), tables in the order G INT, G BOOL, G STR, C INT, ... T STR
//   for the nine tables in the same order, DeclCount records {Index, Name, ArraySize}
//   initial values: for areas G, C, T in turn the INT runs, the BOOL runs, the STR runs, each
//   list ended by a zero count
// A name is a scrambled string: uint32 length n, then n bytes, byte i stored as
// (byte + i + n) mod 256; a length with its top bit set is the empty string and nothing follows.
//
// A run is an int32 n: n > 0 is one value filling the next n elements, n < 0 is -n values, one
// per element, and 0 ends the list. INT values are int32, STR values scrambled strings, and BOOL
// values uint32 words of 32 elements each (bit j = element base + j). Runs fill the area from
// element 0 up; values for elements beyond the area's storage are read and dropped. Data after
// the last list is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TStream;

// The variable areas. G is the per-game state saved in every slot, C the common state saved in
// the common data, T the unsaved area that lives from start-up to shutdown. Values on a script
// thread's stack that are not variables report the immediate area.
enum VarArea : int32_t {
  AreaG = 0,
  AreaC = 1,
  AreaT = 2,
  AreaImmediate = 3,
};

// The variable types.
enum ValueType : int32_t {
  ValueInt = 0,   // signed 32-bit
  ValueBool = 1,  // one bit
  ValueStr = 2,   // Shift-JIS byte string
};

inline constexpr int32_t kVarAreaCount = 3;
inline constexpr int32_t kValueTypeCount = 3;
inline constexpr int32_t kVarTableCount = kVarAreaCount * kValueTypeCount;

// The index that names no variable.
inline constexpr int32_t kNoVarIndex = -99999;

// Addressable bits of a BOOL area beyond its declared count.
inline constexpr int32_t kBoolSpareBits = 8;

// The largest storage count a map may give one table. Real games declare a few thousand
// variables; a count beyond this is taken for a damaged file rather than allocated.
inline constexpr int32_t kMaxVarCount = 1 << 20;

// The table of (area, type): the nine tables in the order G INT, G BOOL, G STR, C INT, ...
constexpr int32_t VarTableIndex(int32_t area, int32_t type) { return type + kValueTypeCount * area; }

// One declared name. System variables have negative indices.
struct TVarDecl {
  std::string Name;
  int32_t Area = 0;
  int32_t Type = 0;
  int32_t ArraySize = 0;  // 0 for a scalar
  int32_t Index = 0;      // storage index of the first element; element e is at Index + e
};

// The declarations of one (area, type) and its storage count.
struct TVarTable {
  int32_t Count = 0;
  std::vector<TVarDecl> Decls;
};

// The values of one area: Ints and Strings hold Count elements of their table, Bools Count + 8
// bits (all addressable).
struct TVarStorage {
  std::vector<int32_t> Ints;
  std::vector<bool> Bools;
  std::vector<std::string> Strings;
};

// What a variable map declares: the nine tables and the initial values of the three areas.
struct TVariableMap {
  std::array<TVarTable, kVarTableCount> Tables;
  std::array<TVarStorage, kVarAreaCount> Areas;
};

// Reads a variable map from the stream's position. False for a foreign or damaged file: a wrong
// magic or version, no 0x1B after the free text, a negative storage count or one beyond
// kMaxVarCount, or a count, length or run that needs more bytes than the stream has left. On
// false, map is left as it was and reason (when given) says what is wrong.
bool ReadVariableMap(TStream& stream, TVariableMap& map, std::string* reason = nullptr);
