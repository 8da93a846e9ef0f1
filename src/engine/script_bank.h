// The bank of compiled scripts: each script is loaded once, read through cursors handed out by
// Acquire and counted, and deleted as soon as its last cursor comes back through Release. The
// bank keeps no unreferenced scripts and has no byte budget.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "engine/bank_entry.h"
#include "engine/compiled_script.h"

class TArchive;

class ScriptBank {
 public:
  using Entry = TBankEntry<TCompiledScript>;

  ScriptBank();
  ScriptBank(const ScriptBank&) = delete;
  ScriptBank& operator=(const ScriptBank&) = delete;
  // Clear.
  virtual ~ScriptBank();

  // A new cursor at position 0 of the named script, loading the script when the bank does not
  // hold it; null when it does not load. The caller gives the cursor back through Release.
  TScriptCursor* Acquire(const std::string& name);
  // Deletes the cursor and drops its script's reference; the script goes with its last cursor.
  // Null is ignored.
  void Release(TScriptCursor* cursor);
  // The entry of that name (compared byte for byte over the whole name), or null.
  Entry* Find(const std::string& name);
  // Empties the bank and numbers from 0 again. A script that still has cursors out leaves the
  // bank but stays alive until its last cursor comes back through Release, so such a cursor
  // never reads freed code and is never taken for a cursor of a script loaded later.
  void Clear();
  // A thread's reference to its script, section "ScriptBank": "Enable" (one byte), and for a
  // cursor "Name" (the script's name) and "Pos" (the code position, compact integer). Storing a
  // cursor whose script is not in the bank throws TError ErrBankSearch; loading a name that does
  // not load throws TError ErrExchange with the name. Loading "Enable" 0 leaves the field as it
  // is; a loaded reference replaces the field's cursor, which is released.
  void SerializeRef(TArchive* archive, TScriptCursor** field);

  size_t GetCount() const { return entries_.size(); }
  int32_t GetNextNumber() const { return nextNumber_; }

 private:
  Entry* FindObject(const TCompiledScript* script);

  // Least recently acquired first.
  std::list<std::unique_ptr<Entry>> entries_;
  // Scripts that Clear took out of the bank while cursors were still out.
  std::list<std::unique_ptr<Entry>> retired_;
  int32_t nextNumber_ = 0;
};
