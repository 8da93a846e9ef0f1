// The variable store: every script variable. Three areas of storage (G, saved in every save
// slot; C, saved in the common data; T, neither saved nor reset), each with integers, booleans
// and strings, declared by name in the variable map, plus the system variables, which have
// negative indices and are read from the engine's state instead of stored.
//
// The virtual machine reaches variables by (area, index), the game screens and some built-in
// commands by name. Indexed access checks the index against the area's storage (INT and STR:
// the table's Count, BOOL: Count + 8 bits) and throws TError ErrVariableAccess for index -99999,
// an index beyond the storage or an area outside G, C, T; a negative index goes to the system
// variables whatever the area, and one that names no system variable of that type, or a
// read-only one on writing, throws ErrSystemVariableAccess. Access by name never throws for a
// name that is not declared: getters give 0, false or the empty string, setters do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/helpers.h"
#include "engine/system_variables.h"
#include "engine/variable_map.h"

class TArchive;
class TStream;

// A reference to a variable, {area, index}; {-1, -99999} refers to nothing.
struct TVarRef {
  int32_t Area = -1;
  int32_t Index = kNoVarIndex;

  // The reference to element e: the same area, Index + e (there is no test against the
  // declaration's array size).
  TVarRef Element(int32_t e) const {
    return {Area, WrapAdd32(Index, e)};
  }
  bool operator==(const TVarRef&) const = default;
};

class gMemory {
 public:
  gMemory();
  gMemory(const gMemory&) = delete;
  gMemory& operator=(const gMemory&) = delete;
  virtual ~gMemory();

  // By name: the first declaration in the order area G, C, T; element e of it.
  virtual int32_t GetIntByName(const std::string& name, int32_t element = 0);
  virtual int32_t GetIntByRef(const TVarRef& ref);
  virtual int32_t GetInt(int32_t area, int32_t index);
  virtual bool GetBoolByName(const std::string& name, int32_t element = 0);
  virtual bool GetBoolByRef(const TVarRef& ref);
  virtual bool GetBool(int32_t area, int32_t index);
  virtual std::string GetStringByName(const std::string& name, int32_t element = 0);
  virtual std::string GetStringByRef(const TVarRef& ref);
  virtual std::string GetString(int32_t area, int32_t index);

  virtual void SetIntByName(const std::string& name, int32_t value);
  virtual void SetIntByNameAt(const std::string& name, int32_t element, int32_t value);
  virtual void SetIntByRef(const TVarRef& ref, int32_t value);
  virtual void SetInt(int32_t area, int32_t index, int32_t value);
  virtual void SetBoolByName(const std::string& name, bool value);
  virtual void SetBoolByNameAt(const std::string& name, int32_t element, bool value);
  virtual void SetBoolByRef(const TVarRef& ref, bool value);
  virtual void SetBool(int32_t area, int32_t index, bool value);
  virtual void SetStringByName(const std::string& name, const std::string& value);
  virtual void SetStringByNameAt(const std::string& name, int32_t element, const std::string& value);
  virtual void SetStringByRef(const TVarRef& ref, const std::string& value);
  virtual void SetString(int32_t area, int32_t index, const std::string& value);
  // SetString(area, index, GetString(area, index) + value), with the same errors; a stored
  // variable grows in place.
  virtual void AppendString(int32_t area, int32_t index, const std::string& value);

  // The system variables (negative indices; the area is ignored).
  virtual int32_t GetSysIntByRef(const TVarRef& ref);
  virtual int32_t GetSysInt(int32_t area, int32_t index);
  virtual bool GetSysBoolByRef(const TVarRef& ref);
  virtual bool GetSysBool(int32_t area, int32_t index);
  virtual std::string GetSysStringByRef(const TVarRef& ref);
  virtual std::string GetSysString(int32_t area, int32_t index);
  virtual void SetSysIntByRef(const TVarRef& ref, int32_t value);
  virtual void SetSysInt(int32_t area, int32_t index, int32_t value);
  virtual void SetSysBoolByRef(const TVarRef& ref, bool value);
  // No system BOOL or STR variable is writable: both throw ErrSystemVariableAccess.
  virtual void SetSysReadOnly(int32_t area, int32_t index, bool value);
  virtual void SetSysStringByRef(const TVarRef& ref, const std::string& value);
  virtual void SetSysReadOnly(int32_t area, int32_t index, const std::string& value);

  // Lookup; names compare byte for byte. Null or -99999 when there is no such declaration.
  virtual const TVarDecl* FindDeclAnyType(const std::string& name);  // INT, BOOL, STR
  virtual const TVarDecl* FindDecl(int32_t type, const std::string& name);  // areas G, C, T
  virtual const TVarDecl* FindDeclIn(int32_t type, int32_t area, const std::string& name);
  virtual int32_t FindIntIndex(int32_t area, const std::string& name);
  virtual int32_t FindBoolIndex(int32_t area, const std::string& name);
  virtual int32_t FindStringIndex(int32_t area, const std::string& name);
  virtual TVarRef FindIntRef(const std::string& name);
  virtual TVarRef FindBoolRef(const std::string& name);
  virtual TVarRef FindStringRef(const std::string& name);

  // Reads the variable map through the file locator (see LoadMemoryMapFrom). False when it
  // cannot be opened or is refused; the store is then unchanged.
  virtual bool LoadMemoryMap(const std::string& path);
  // Area G back to its initial values; areas C and T are untouched.
  virtual void ResetAreaG();
  // Frees all values and declarations.
  virtual void Clear();
  // Area G's values in a section "gMemory" (a save slot's state) and area C's (the common
  // data). Loading reads the sizes written and stores the values in order; values beyond the
  // current storage are read and dropped, elements beyond the saved ones keep their values.
  virtual void SerializeAreaG(TArchive* archive);
  virtual void SerializeAreaC(TArchive* archive);
  // Reads area G's saved section as SerializeAreaG loads it, into nothing: the store is not
  // touched. Damage throws as the load would.
  void CheckAreaG(TArchive* archive);

  // Reads a variable map from the stream. On success the tables, the values of all areas and
  // the initial copy of area G are replaced, the system-variable declarations are appended
  // after the file's own and area G is reset. On failure nothing changes and GetMapError says
  // why.
  bool LoadMemoryMapFrom(TStream& stream);
  const std::string& GetMapError() const { return mapError_; }

  // The source of the system variables; null installs the store's own default source (which
  // is also the source of a new store). The source is not owned.
  void SetSystemVariableSource(SystemVariableSource* source);
  SystemVariableSource* GetSystemVariableSource() const { return source_; }
  DefaultSystemVariables& GetDefaultSystemVariables() { return defaultSource_; }

  // The table of (area, type), both 0..2.
  const TVarTable& GetTable(int32_t area, int32_t type) const;

  // Direct storage for the instruction loop: the stored INT element's address, or null for
  // anything GetInt and SetInt must handle themselves (system variables, areas other than G, C,
  // T, indexes beyond the storage).
  [[gnu::always_inline]] int32_t* IntSlot(int32_t area, int32_t index) {
    if (static_cast<uint32_t>(area) >= static_cast<uint32_t>(kVarAreaCount) || index < 0) return nullptr;
    std::vector<int32_t>& ints = areas_[static_cast<size_t>(area)].Ints;
    return static_cast<size_t>(index) < ints.size() ? &ints[static_cast<size_t>(index)] : nullptr;
  }
  // The same for BOOL: the area's bits when the element is stored, else null.
  [[gnu::always_inline]] std::vector<bool>* BoolBits(int32_t area, int32_t index) {
    if (static_cast<uint32_t>(area) >= static_cast<uint32_t>(kVarAreaCount) || index < 0) return nullptr;
    std::vector<bool>& bools = areas_[static_cast<size_t>(area)].Bools;
    return static_cast<size_t>(index) < bools.size() ? &bools : nullptr;
  }
  // The same for STR: the stored element's string, else null.
  [[gnu::always_inline]] std::string* StringSlot(int32_t area, int32_t index) {
    if (static_cast<uint32_t>(area) >= static_cast<uint32_t>(kVarAreaCount) || index < 0) return nullptr;
    std::vector<std::string>& strings = areas_[static_cast<size_t>(area)].Strings;
    return static_cast<size_t>(index) < strings.size() ? &strings[static_cast<size_t>(index)] : nullptr;
  }

 private:
  TVarStorage& StorageOf(int32_t area);
  const TVarDecl* FindDeclInTable(int32_t type, int32_t area, const std::string& name) const;
  TVarRef FindRef(int32_t type, const std::string& name) const;
  // Into the given storage (the area's own when null).
  void SerializeArea(TArchive* archive, int32_t area, const char* intKey, const char* boolKey,
                     const char* stringKey, TVarStorage* storage = nullptr);

  // Rebuilds names_ from tables_.
  void IndexNames();

  std::array<TVarTable, kVarTableCount> tables_;
  // Per table, each name's first declaration (the one a search in declaration order finds).
  std::array<std::unordered_map<std::string, size_t>, kVarTableCount> names_;
  std::array<TVarStorage, kVarAreaCount> areas_;
  TVarStorage initialG_;
  DefaultSystemVariables defaultSource_;
  SystemVariableSource* source_ = &defaultSource_;
  std::string mapError_;
};
