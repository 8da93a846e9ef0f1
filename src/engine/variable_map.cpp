#include "engine/variable_map.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/stream.h"
#include "base/archive.h"

namespace {

constexpr char kMagic[8] = {'Q', '9', 'M', 'M', '0', '4', '6', '0'};
constexpr uint8_t kTextEnd = 0x1B;
// The smallest declaration record: Index, an empty name's length, ArraySize.
constexpr uint64_t kMinDeclBytes = 12;
// Runs advance the element position by up to 2^36 elements each; the position is held at this
// value, far beyond any storage, once it gets there.
constexpr int64_t kPastAnyStorage = int64_t{1} << 40;

const char* const kTableNames[kVarTableCount] = {"G INT", "G BOOL", "G STR", "C INT", "C BOOL",
                                                 "C STR", "T INT", "T BOOL", "T STR"};

// Thrown inside the reader for a file it refuses.
struct MapDamage {
  std::string reason;
};

void Need(TArchive& archive, uint64_t bytes, const char* what) {
  if (bytes > archive.BytesLeft()) throw MapDamage{std::string(what) + " runs past the end of the file"};
}

// Reads one run list and hands each value to fill (first element, element count, value), which
// stores it into the elements that lie inside the storage. Each value covers perValue elements;
// a value takes at least 4 bytes in the file.
template <typename Read, typename Fill>
void ReadRunList(TArchive& archive, int64_t perValue, const char* table, Read read, Fill fill) {
  const std::string what = std::string("a run of table ") + table;
  int64_t base = 0;
  for (;;) {
    // The end of the data reads as 0 and ends the list.
    const int32_t n = archive.ReadInt32();
    if (n == 0) return;
    if (n > 0) {
      Need(archive, 4, what.c_str());
      const auto value = read();
      const int64_t elements = int64_t{n} * perValue;
      fill(base, elements, value);
      base = std::min(base + elements, kPastAnyStorage);
    } else {
      // -n in 64 bits: a count of INT32_MIN is 2^31 values, not an overflow.
      const int64_t count = -int64_t{n};
      Need(archive, static_cast<uint64_t>(count) * 4, what.c_str());
      for (int64_t k = 0; k < count; ++k) {
        // Strings take more than 4 bytes, so a later value may still find the file ended.
        Need(archive, 4, what.c_str());
        const auto value = read();
        fill(base, perValue, value);
        base = std::min(base + perValue, kPastAnyStorage);
      }
    }
  }
}

// The elements [first, first + count) clipped to a storage of size elements, as [begin, end).
std::pair<size_t, size_t> Clip(int64_t first, int64_t count, size_t size) {
  const auto limit = static_cast<int64_t>(size);
  const int64_t begin = std::min(first, limit);
  const int64_t end = std::min(first + count, limit);
  return {static_cast<size_t>(begin), static_cast<size_t>(std::max(begin, end))};
}

void ReadAreaRuns(TArchive& archive, int32_t area, TVarStorage& storage) {
  ReadRunList(
      archive, 1, kTableNames[VarTableIndex(area, ValueInt)],
      [&] { return archive.ReadInt32(); },
      [&](int64_t first, int64_t count, int32_t value) {
        auto [begin, end] = Clip(first, count, storage.Ints.size());
        std::fill(storage.Ints.begin() + static_cast<std::ptrdiff_t>(begin),
                  storage.Ints.begin() + static_cast<std::ptrdiff_t>(end), value);
      });
  ReadRunList(
      archive, 32, kTableNames[VarTableIndex(area, ValueBool)],
      [&] { return static_cast<uint32_t>(archive.ReadInt32()); },
      [&](int64_t first, int64_t count, uint32_t word) {
        // first is a multiple of 32, so element e takes bit e mod 32 of the word.
        auto [begin, end] = Clip(first, count, storage.Bools.size());
        for (size_t e = begin; e < end; ++e) storage.Bools[e] = ((word >> (e % 32)) & 1u) != 0;
      });
  ReadRunList(
      archive, 1, kTableNames[VarTableIndex(area, ValueStr)],
      [&] { return archive.ReadString(); },
      [&](int64_t first, int64_t count, const std::string& value) {
        auto [begin, end] = Clip(first, count, storage.Strings.size());
        for (size_t e = begin; e < end; ++e) storage.Strings[e] = value;
      });
}

void ReadMap(TStream& stream, TVariableMap& map) {
  char head[sizeof kMagic];
  if (stream.Read(head, sizeof head) != sizeof head || std::memcmp(head, kMagic, sizeof head) != 0) {
    throw MapDamage{"not a variable map of version 046 (wrong magic or version)"};
  }
  TArchive archive(&stream, false);
  for (;;) {
    if (archive.BytesLeft() == 0) throw MapDamage{"the free text is not ended by 0x1B"};
    if (archive.ReadUInt8() == kTextEnd) break;
  }

  // Storage counts and declaration counts.
  Need(archive, 8 * kVarTableCount, "the table counts");
  std::array<uint32_t, kVarTableCount> declCounts{};
  uint64_t allDecls = 0;
  for (int32_t t = 0; t < kVarTableCount; ++t) {
    const int32_t count = archive.ReadInt32();
    declCounts[t] = static_cast<uint32_t>(archive.ReadInt32());
    allDecls += declCounts[t];
    if (count < 0 || count > kMaxVarCount) {
      throw MapDamage{std::string("the storage count ") + std::to_string(static_cast<uint32_t>(count)) +
                      " of table " + kTableNames[t] + " is out of range"};
    }
    map.Tables[t].Count = count;
  }
  for (int32_t area = 0; area < kVarAreaCount; ++area) {
    TVarStorage& storage = map.Areas[area];
    const auto ints = static_cast<size_t>(map.Tables[VarTableIndex(area, ValueInt)].Count);
    const auto bools = static_cast<size_t>(map.Tables[VarTableIndex(area, ValueBool)].Count);
    const auto strings = static_cast<size_t>(map.Tables[VarTableIndex(area, ValueStr)].Count);
    storage.Ints.assign(ints, 0);
    storage.Bools.assign(bools + kBoolSpareBits, false);
    storage.Strings.assign(strings, std::string());
  }

  // Declarations.
  Need(archive, allDecls * kMinDeclBytes, "the declarations");
  for (int32_t t = 0; t < kVarTableCount; ++t) {
    const std::string what = std::string("a declaration of table ") + kTableNames[t];
    std::vector<TVarDecl>& decls = map.Tables[t].Decls;
    decls.reserve(declCounts[t]);
    for (uint32_t k = 0; k < declCounts[t]; ++k) {
      Need(archive, kMinDeclBytes, what.c_str());
      TVarDecl decl;
      decl.Area = t / kValueTypeCount;
      decl.Type = t % kValueTypeCount;
      decl.Index = archive.ReadInt32();
      decl.Name = archive.ReadString();
      Need(archive, 4, what.c_str());
      decl.ArraySize = archive.ReadInt32();
      decls.push_back(std::move(decl));
    }
  }

  // Initial values.
  for (int32_t area = 0; area < kVarAreaCount; ++area) ReadAreaRuns(archive, area, map.Areas[area]);
}

}  // namespace

bool ReadVariableMap(TStream& stream, TVariableMap& map, std::string* reason) {
  TVariableMap read;
  std::string why;
  try {
    ReadMap(stream, read);
  } catch (const MapDamage& damage) {
    why = damage.reason;
  } catch (const TError& error) {
    // The archive refuses a string whose length is beyond the bytes left.
    if (error.GetCode() != ErrExchangeCode) throw;
    why = "a string runs past the end of the file";
  }
  if (!why.empty()) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  map = std::move(read);
  return true;
}
