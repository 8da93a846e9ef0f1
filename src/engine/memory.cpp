/*
 * Stores script variables in three areas of integer, boolean and string vectors and serves reads
 * and writes by index, by reference or by name. A name is looked up in the hash of its table and
 * becomes a reference, which ends in the indexed accessors; these use the area's vector or, for a
 * negative index, pass on to the system variable functions, which ask source_. Loading a map
 * replaces the declarations, the values and the initial copy of area G, then rebuilds names_,
 * which holds positions within tables_, so the two must change together. Saving and loading share
 * one routine that goes through integers, booleans and strings in that order.
 */
#include "engine/memory.h"

#include <memory>
#include <utility>

#include "base/error.h"
#include "base/stream.h"
#include "base/archive.h"
#include "resources/file_locator.h"

namespace {

// Element i of the array system variable that starts at first with count elements, or -1 when
// index lies outside it.
int32_t ArrayElement(int32_t index, int32_t first, int32_t count) {
  // With first -20 and count 4, index -18 gives element 2, while -21 gives i = -1 and -16 gives i
  // = 4, both outside. The 64-bit difference matters when a system getter is called directly with
  // a large positive index: subtracting a negative first would overflow 32 bits.
  const int64_t i = int64_t{index} - first;
  return i >= 0 && i < count ? static_cast<int32_t>(i) : -1;
}

// The storage index, checked against a storage of size elements.
size_t CheckedIndex(int32_t index, size_t size) {
  // The cast turns a negative index into a huge value, so this one comparison rejects both ends of
  // the range.
  if (static_cast<size_t>(index) >= size) ThrowError(ErrVariableAccess);
  return static_cast<size_t>(index);
}

std::string EmptyString() { return std::string(); }

}  // namespace

gMemory::gMemory() = default;

gMemory::~gMemory() = default;

// The system variable functions dereference source_ without a test, which holds because null is
// replaced here. An installed source must stay alive until another one is set.
void gMemory::SetSystemVariableSource(SystemVariableSource* source) {
  source_ = source != nullptr ? source : &defaultSource_;
}

// Neither argument is tested, so values that come from a script or a save must be checked by the
// caller first, as FindDeclInTable does.
const TVarTable& gMemory::GetTable(int32_t area, int32_t type) const {
  return tables_[static_cast<size_t>(VarTableIndex(area, type))];
}

TVarStorage& gMemory::StorageOf(int32_t area) {
  // An area from a save or a script that is none of G, C, T is a bad access, not a read
  // outside the areas.
  if (area < 0 || area >= kVarAreaCount) ThrowError(ErrVariableAccess);
  return areas_[static_cast<size_t>(area)];
}

// Indexed access.

int32_t gMemory::GetInt(int32_t area, int32_t index) {
  // kNoVarIndex is itself negative, so this test has to come before the next one; otherwise a
  // reference to nothing would be reported as a bad system variable. The area is checked last, in
  // StorageOf, which is why a system variable can be read with any area.
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return GetSysInt(area, index);
  const std::vector<int32_t>& ints = StorageOf(area).Ints;
  return ints[CheckedIndex(index, ints.size())];
}

bool gMemory::GetBool(int32_t area, int32_t index) {
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return GetSysBool(area, index);
  const std::vector<bool>& bools = StorageOf(area).Bools;
  return bools[CheckedIndex(index, bools.size())];
}

// Returns a copy, which stays valid when the variable changes later; StringSlot gives the stored
// string itself.
std::string gMemory::GetString(int32_t area, int32_t index) {
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return GetSysString(area, index);
  const std::vector<std::string>& strings = StorageOf(area).Strings;
  return strings[CheckedIndex(index, strings.size())];
}

void gMemory::SetInt(int32_t area, int32_t index, int32_t value) {
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return SetSysInt(area, index, value);
  std::vector<int32_t>& ints = StorageOf(area).Ints;
  ints[CheckedIndex(index, ints.size())] = value;
}

void gMemory::SetBool(int32_t area, int32_t index, bool value) {
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return SetSysReadOnly(area, index, value);
  std::vector<bool>& bools = StorageOf(area).Bools;
  bools[CheckedIndex(index, bools.size())] = value;
}

void gMemory::SetString(int32_t area, int32_t index, const std::string& value) {
  if (index == kNoVarIndex) ThrowError(ErrVariableAccess);
  if (index < 0) return SetSysReadOnly(area, index, value);
  std::vector<std::string>& strings = StorageOf(area).Strings;
  strings[CheckedIndex(index, strings.size())] = value;
}

// A negative index takes the long way so that the errors come from GetString and SetString:
// kNoVarIndex fails in the read, a readable system string fails in the write. That is also why
// kNoVarIndex needs no test of its own here.
void gMemory::AppendString(int32_t area, int32_t index, const std::string& value) {
  if (index < 0) {
    SetString(area, index, GetString(area, index) + value);
    return;
  }
  std::vector<std::string>& strings = StorageOf(area).Strings;
  strings[CheckedIndex(index, strings.size())] += value;
}

// References.

int32_t gMemory::GetIntByRef(const TVarRef& ref) { return GetInt(ref.Area, ref.Index); }
bool gMemory::GetBoolByRef(const TVarRef& ref) { return GetBool(ref.Area, ref.Index); }
std::string gMemory::GetStringByRef(const TVarRef& ref) { return GetString(ref.Area, ref.Index); }
void gMemory::SetIntByRef(const TVarRef& ref, int32_t value) { SetInt(ref.Area, ref.Index, value); }
void gMemory::SetBoolByRef(const TVarRef& ref, bool value) { SetBool(ref.Area, ref.Index, value); }
void gMemory::SetStringByRef(const TVarRef& ref, const std::string& value) {
  SetString(ref.Area, ref.Index, value);
}

// By name.

int32_t gMemory::GetIntByName(const std::string& name, int32_t element) {
  // The element is added to the declared index and only the result is checked, against the
  // storage. For an array declared at index 10, element 2 reads index 12; an element past the
  // array's end reads whatever is stored there, and one past the storage throws, although the name
  // was found.
  const TVarRef ref = FindIntRef(name);
  if (ref.Index == kNoVarIndex) return 0;
  return GetIntByRef(ref.Element(element));
}

bool gMemory::GetBoolByName(const std::string& name, int32_t element) {
  const TVarRef ref = FindBoolRef(name);
  if (ref.Index == kNoVarIndex) return false;
  return GetBoolByRef(ref.Element(element));
}

std::string gMemory::GetStringByName(const std::string& name, int32_t element) {
  const TVarRef ref = FindStringRef(name);
  if (ref.Index == kNoVarIndex) return EmptyString();
  return GetStringByRef(ref.Element(element));
}

void gMemory::SetIntByName(const std::string& name, int32_t value) {
  SetIntByNameAt(name, 0, value);
}

// System variables are found by name too, because LoadMemoryMapFrom appends their declarations.
// Writing SysResult or SysSelect this way works, and writing another system integer throws; the
// silent case is an undeclared name.
void gMemory::SetIntByNameAt(const std::string& name, int32_t element, int32_t value) {
  const TVarRef ref = FindIntRef(name);
  if (ref.Index != kNoVarIndex) SetIntByRef(ref.Element(element), value);
}

void gMemory::SetBoolByName(const std::string& name, bool value) {
  SetBoolByNameAt(name, 0, value);
}

void gMemory::SetBoolByNameAt(const std::string& name, int32_t element, bool value) {
  const TVarRef ref = FindBoolRef(name);
  if (ref.Index != kNoVarIndex) SetBoolByRef(ref.Element(element), value);
}

void gMemory::SetStringByName(const std::string& name, const std::string& value) {
  SetStringByNameAt(name, 0, value);
}

void gMemory::SetStringByNameAt(const std::string& name, int32_t element,
                                const std::string& value) {
  const TVarRef ref = FindStringRef(name);
  if (ref.Index != kNoVarIndex) SetStringByRef(ref.Element(element), value);
}

// System variables.

int32_t gMemory::GetSysIntByRef(const TVarRef& ref) { return GetSysInt(ref.Area, ref.Index); }

int32_t gMemory::GetSysInt(int32_t /*area*/, int32_t index) {
  SystemVariableSource& source = *source_;
  switch (index) {
    case SysResult:
      return source.GetResult();
    case SysSelect:
      return source.GetSelect();
    case SysRandom: {
      // Made non-negative by negation; 0x80000000 has no positive counterpart and stays.
      const uint32_t bits = source.NextRandom();
      // The negation is done unsigned, where wrapping is defined: 0xFFFFFFFF becomes 1 and
      // 0x80000001 becomes 2147483647. The value that stays, 0x80000000, is the one case in which
      // a script sees a negative number, -2147483648.
      return static_cast<int32_t>((bits & 0x80000000u) != 0 ? 0u - bits : bits);
    }
    case SysTimer:
      return source.GetClock();
    case SysThreadCount:
      return source.GetThreadCount();
    case SysPenX:
      return source.GetPenX();
    case SysPenY:
      return source.GetPenY();
    case SysFontSize:
      return source.GetFontSize();
    case SysPad:
      return source.GetPadState();
    case SysMouseX:
      return source.GetMouseX();
    case SysMouseY:
      return source.GetMouseY();
    case SysFrame:
      return source.GetCurrentFrame();
    default:
      // No return follows the switch, so this function relies on ThrowError not coming back.
      ThrowError(ErrSystemVariableAccess);
  }
}

bool gMemory::GetSysBoolByRef(const TVarRef& ref) { return GetSysBool(ref.Area, ref.Index); }

bool gMemory::GetSysBool(int32_t /*area*/, int32_t index) {
  SystemVariableSource& source = *source_;
  switch (index) {
    case SysMenuComplete:
      return source.IsMenuComplete();
    case SysVoicePlaying:
      return source.IsVoicePlaying();
    case SysBgmPlaying:
      return source.IsBgmPlaying();
    default:
      break;
  }
  // Single variables are matched first, then the arrays in turn, and the first match wins, so the
  // index ranges must not overlap. Index SysThreadExist + 3 asks for thread 3.
  if (int32_t i = ArrayElement(index, SysThreadExist, kSysThreadSlots); i >= 0) {
    return source.ThreadExists(i);
  }
  if (int32_t i = ArrayElement(index, SysImgDisp, kSysImgDispCount); i >= 0) {
    return source.IsImgDispSeen(i);
  }
  if (int32_t i = ArrayElement(index, SysSePlaying, kSysSoundChannels); i >= 0) {
    return source.IsChannelPlaying(i);
  }
  ThrowError(ErrSystemVariableAccess);
}

std::string gMemory::GetSysStringByRef(const TVarRef& ref) {
  return GetSysString(ref.Area, ref.Index);
}

std::string gMemory::GetSysString(int32_t /*area*/, int32_t index) {
  SystemVariableSource& source = *source_;
  switch (index) {
    case SysScript:
      return source.GetCurrentScriptName();
    case SysVoiceName:
      return source.GetVoiceSoundName();
    case SysBgmName:
      return source.GetBgmSoundName();
    default:
      break;
  }
  if (int32_t i = ArrayElement(index, SysSeName, kSysSoundChannels); i >= 0) {
    return source.GetChannelSoundName(i);
  }
  ThrowError(ErrSystemVariableAccess);
}

void gMemory::SetSysIntByRef(const TVarRef& ref, int32_t value) {
  SetSysInt(ref.Area, ref.Index, value);
}

// The writable system variables are the cases listed here; a new one needs a case in this switch
// as well as in GetSysInt.
void gMemory::SetSysInt(int32_t /*area*/, int32_t index, int32_t value) {
  switch (index) {
    case SysResult:
      source_->SetResult(value);
      return;
    case SysSelect:
      source_->SetSelect(value);
      return;
    default:
      ThrowError(ErrSystemVariableAccess);
  }
}

void gMemory::SetSysBoolByRef(const TVarRef& ref, bool value) {
  SetSysReadOnly(ref.Area, ref.Index, value);
}

// The two overloads differ in the type of value alone. Pass a std::string object for the other
// one: a string literal converts to bool more readily than to std::string and would select this
// one.
void gMemory::SetSysReadOnly(int32_t /*area*/, int32_t /*index*/, bool /*value*/) {
  ThrowError(ErrSystemVariableAccess);
}

void gMemory::SetSysStringByRef(const TVarRef& ref, const std::string& value) {
  SetSysReadOnly(ref.Area, ref.Index, value);
}

void gMemory::SetSysReadOnly(int32_t /*area*/, int32_t /*index*/, const std::string& /*value*/) {
  ThrowError(ErrSystemVariableAccess);
}

// Lookup.

const TVarDecl* gMemory::FindDeclInTable(int32_t type, int32_t area,
                                         const std::string& name) const {
  // VarTableIndex gets its arguments unchecked elsewhere, so the range test belongs here and an
  // unknown type or area counts as not found. The result points into tables_ and must not be kept
  // across a map load or Clear.
  if (type < 0 || type >= kValueTypeCount || area < 0 || area >= kVarAreaCount) return nullptr;
  const auto table = static_cast<size_t>(VarTableIndex(area, type));
  const auto found = names_[table].find(name);
  return found != names_[table].end() ? &tables_[table].Decls[found->second] : nullptr;
}

// Old names are cleared first, since a leftover position could lie beyond the new declarations.
void gMemory::IndexNames() {
  for (size_t table = 0; table < tables_.size(); ++table) {
    names_[table].clear();
    const std::vector<TVarDecl>& decls = tables_[table].Decls;
    names_[table].reserve(decls.size());
    // emplace leaves an existing entry alone, so for declarations a, b, a the index holds a at 0
    // and b at 1, and the later a cannot be reached by name.
    for (size_t i = 0; i < decls.size(); ++i) names_[table].emplace(decls[i].Name, i);
  }
}

// Areas are tried in the order G, C, T, so a name declared in G hides the same name and type in C
// or T.
TVarRef gMemory::FindRef(int32_t type, const std::string& name) const {
  for (int32_t area = 0; area < kVarAreaCount; ++area) {
    if (const TVarDecl* decl = FindDeclInTable(type, area, name)) return {area, decl->Index};
  }
  return {};
}

// Type comes before area: an INT declared in area T is found ahead of a BOOL of the same name in
// area G.
const TVarDecl* gMemory::FindDeclAnyType(const std::string& name) {
  for (int32_t type = 0; type < kValueTypeCount; ++type) {
    if (const TVarDecl* decl = FindDecl(type, name)) return decl;
  }
  return nullptr;
}

// Goes through the virtual FindDeclIn, while FindRef calls FindDeclInTable directly. Overriding
// FindDeclIn therefore changes this search but not the access by name.
const TVarDecl* gMemory::FindDecl(int32_t type, const std::string& name) {
  for (int32_t area = 0; area < kVarAreaCount; ++area) {
    if (const TVarDecl* decl = FindDeclIn(type, area, name)) return decl;
  }
  return nullptr;
}

const TVarDecl* gMemory::FindDeclIn(int32_t type, int32_t area, const std::string& name) {
  return FindDeclInTable(type, area, name);
}

// A system variable gives a negative index as well, so compare the result with kNoVarIndex to
// detect a missing name instead of testing for less than zero.
int32_t gMemory::FindIntIndex(int32_t area, const std::string& name) {
  const TVarDecl* decl = FindDeclInTable(ValueInt, area, name);
  return decl != nullptr ? decl->Index : kNoVarIndex;
}

int32_t gMemory::FindBoolIndex(int32_t area, const std::string& name) {
  const TVarDecl* decl = FindDeclInTable(ValueBool, area, name);
  return decl != nullptr ? decl->Index : kNoVarIndex;
}

int32_t gMemory::FindStringIndex(int32_t area, const std::string& name) {
  const TVarDecl* decl = FindDeclInTable(ValueStr, area, name);
  return decl != nullptr ? decl->Index : kNoVarIndex;
}

TVarRef gMemory::FindIntRef(const std::string& name) { return FindRef(ValueInt, name); }
TVarRef gMemory::FindBoolRef(const std::string& name) { return FindRef(ValueBool, name); }
TVarRef gMemory::FindStringRef(const std::string& name) { return FindRef(ValueStr, name); }

// Life cycle.

bool gMemory::LoadMemoryMap(const std::string& path) {
  if (gFileLocator == nullptr) {
    mapError_ = "no file locator is installed";
    return false;
  }
  std::unique_ptr<TStream> stream(gFileLocator->OpenStream(path));
  if (stream == nullptr) {
    mapError_ = "the file cannot be opened";
    return false;
  }
  return LoadMemoryMapFrom(*stream);
}

bool gMemory::LoadMemoryMapFrom(TStream& stream) {
  // The map is read into a local first, so a refused one cannot disturb the current store.
  TVariableMap map;
  if (!ReadVariableMap(stream, map, &mapError_)) return false;
  mapError_.clear();
  tables_ = std::move(map.Tables);
  areas_ = std::move(map.Areas);
  // Has to follow the move above, while area G still holds the file's values; later writes to area
  // G do not reach this copy.
  initialG_ = areas_[AreaG];
  // After the file's own declarations, so that a name the file declares too resolves to the
  // file's declaration.
  for (const TSystemVariableDecl& sys : kSystemVariables) {
    TVarDecl decl;
    decl.Name = sys.name;
    decl.Area = sys.area;
    decl.Type = sys.type;
    decl.ArraySize = sys.arraySize;
    decl.Index = sys.index;
    // Count is not raised, so the system declarations can be found by name but are not counted in
    // the sizes that SerializeArea writes.
    tables_[static_cast<size_t>(VarTableIndex(sys.area, sys.type))].Decls.push_back(std::move(decl));
  }
  // Must run after the appends, or the system names would be missing from the index.
  IndexNames();
  ResetAreaG();
  return true;
}

// Replaces the vectors' contents as a whole, so pointers taken from IntSlot or StringSlot for area
// G must not be held across the call.
void gMemory::ResetAreaG() { areas_[AreaG] = initialG_; }

// Names go together with the tables, because a remaining name would index an empty declaration
// list. The variable source and the last map error stay; until the next map is loaded, indexed
// access to stored variables throws.
void gMemory::Clear() {
  tables_ = {};
  for (auto& names : names_) names.clear();
  areas_ = {};
  initialG_ = {};
}

// Saving.

void gMemory::SerializeAreaG(TArchive* archive) {
  SerializeArea(archive, AreaG, "GINT Size", "GBOOL Size", "GSTR Size");
}

void gMemory::SerializeAreaC(TArchive* archive) {
  SerializeArea(archive, AreaC, "CINT Size", "CBOOL Size", "CSTR Size");
}

void gMemory::CheckAreaG(TArchive* archive) {
  // What is read depends on the saved sizes alone; the values go nowhere.
  TVarStorage none;
  SerializeArea(archive, AreaG, "GINT Size", "GBOOL Size", "GSTR Size", &none);
}

// Loading writes each element as it is read, so an exception part way leaves the earlier elements
// changed. CheckAreaG reads the same data without touching the store and lets a caller find damage
// beforehand.
void gMemory::SerializeArea(TArchive* archive, int32_t area, const char* intKey,
                            const char* boolKey, const char* stringKey, TVarStorage* into) {
  TArchiveSection section(archive, "gMemory");
  TVarStorage& storage = into != nullptr ? *into : areas_[static_cast<size_t>(area)];
  const bool loading = archive->IsLoading();
  // The sizes written are the tables' counts; loading takes the sizes that were written. A
  // size that needs more bytes than are left is damage (the archive throws).
  auto loadedSize = [&](int32_t size, uint64_t minBytes) {
    if (!loading || size <= 0) return size;
    return archive->RequireBytes(minBytes) ? size : 0;
  };

  int32_t size = tables_[static_cast<size_t>(VarTableIndex(area, ValueInt))].Count;
  archive->SerializeCompactInt(intKey, &size);
  // One byte is the least an integer can take, so 1000 integers need at least 1000 bytes left. A
  // negative size becomes a huge number in the cast, but loadedSize returns before using it and
  // the loop does not run.
  size = loadedSize(size, static_cast<uint64_t>(size));
  for (int32_t i = 0; i < size; ++i) {
    const auto e = static_cast<size_t>(i);
    // With five saved integers and a storage of three, the last two are read and dropped; with
    // three saved and a storage of five, the last two keep their values. When storing, an element
    // beyond the storage is written as 0 to keep the number of values equal to the size.
    int32_t value = e < storage.Ints.size() ? storage.Ints[e] : 0;
    archive->SerializeCompactInt("INT", &value);
    if (loading && e < storage.Ints.size()) storage.Ints[e] = value;
  }

  size = tables_[static_cast<size_t>(VarTableIndex(area, ValueBool))].Count;
  archive->SerializeCompactInt(boolKey, &size);
  // Groups of eight bits; the last group may reach into the spare bits.
  const int64_t groups = size > 0 ? (int64_t{size} + 7) / 8 : 0;
  size = loadedSize(size, static_cast<uint64_t>(groups));
  // size is tested again because loadedSize may have set it to 0 after groups was computed.
  for (int64_t g = 0; size > 0 && g < groups; ++g) {
    const auto first = static_cast<size_t>(g * 8);
    // The elements of a vector of bool have no address to hand to the archive, hence this array.
    // Bits beyond the storage are written as false and ignored on loading.
    bool bits[8] = {};
    for (size_t i = 0; i < 8 && first + i < storage.Bools.size(); ++i) bits[i] = storage.Bools[first + i];
    archive->SerializeFlags("BOOL", &bits[0], &bits[1], &bits[2], &bits[3], &bits[4], &bits[5],
                            &bits[6], &bits[7]);
    if (loading) {
      for (size_t i = 0; i < 8 && first + i < storage.Bools.size(); ++i) storage.Bools[first + i] = bits[i];
    }
  }

  size = tables_[static_cast<size_t>(VarTableIndex(area, ValueStr))].Count;
  archive->SerializeCompactInt(stringKey, &size);
  // Each string counts for at least four bytes. The product is 64-bit, so a damaged size of
  // 2000000000 asks for 8000000000 bytes instead of a wrapped, smaller number.
  size = loadedSize(size, static_cast<uint64_t>(size) * 4);
  for (int32_t i = 0; i < size; ++i) {
    const auto e = static_cast<size_t>(i);
    std::string value = e < storage.Strings.size() ? storage.Strings[e] : std::string();
    archive->SerializeString("STR", &value);
    if (loading && e < storage.Strings.size()) storage.Strings[e] = std::move(value);
  }
}
