/*
 * Shares compiled scripts between cursors by counting references per entry. Acquire looks a script
 * up by name, while Release finds it again by the address of its object, in the live list or among
 * the retired entries. SerializeRef saves a cursor as script name and position, and rebuilds it on
 * loading through Acquire and Release, so the counts stay right.
 */
#include "engine/script_bank.h"

#include "base/error.h"
#include "base/archive.h"
#include "base/helpers.h"

ScriptBank::ScriptBank() = default;

ScriptBank::~ScriptBank() { Clear(); }

ScriptBank::Entry* ScriptBank::Find(const std::string& name) {
  for (const auto& entry : entries_) {
    if (entry->Name == name) return entry.get();
  }
  return nullptr;
}

ScriptBank::Entry* ScriptBank::FindObject(const TCompiledScript* script) {
  for (const auto& entry : entries_) {
    if (entry->Object.get() == script) return entry.get();
  }
  return nullptr;
}

TScriptCursor* ScriptBank::Acquire(const std::string& name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->Name != name) continue;
    Entry* entry = it->get();
    ++entry->RefCount;
    // Splicing only relinks the node, so the entry pointer taken above stays valid.
    entries_.splice(entries_.end(), entries_, it);
    return NewScriptCursor(entry->Object.get());
  }
  // The number is used up even when the load fails.
  const int32_t number = nextNumber_;
  nextNumber_ = WrapAdd32(nextNumber_, 1);
  std::unique_ptr<TCompiledScript> script = CreateCompiledScript(name);
  if (!script) return nullptr;
  auto entry = std::make_unique<Entry>(number, name, std::move(script));
  entry->RefCount = 1;
  TCompiledScript* loaded = entry->Object.get();
  entries_.push_back(std::move(entry));
  return NewScriptCursor(loaded);
}

void ScriptBank::Release(TScriptCursor* cursor) {
  if (cursor == nullptr) return;
  // The script is read before the cursor is deleted, since the cursor is the only way to it.
  const TCompiledScript* script = cursor->GetScript();
  delete cursor;
  // After Clear the same name may be loaded again as a second object, so only the address tells
  // which entry this cursor counts for.
  for (auto* list : {&entries_, &retired_}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      Entry* entry = it->get();
      if (entry->Object.get() != script) continue;
      if (entry->RefCount > 0) --entry->RefCount;
      // Erasing destroys the entry and its script and invalidates the iterator; the return below
      // leaves the loop at once.
      if (entry->RefCount == 0) list->erase(it);
      return;
    }
  }
}

void ScriptBank::Clear() {
  // Moved-out entries leave null pointers in the list until the clear below drops them together
  // with the unreferenced scripts.
  for (auto& entry : entries_) {
    if (entry->RefCount > 0) retired_.push_back(std::move(entry));
  }
  entries_.clear();
  nextNumber_ = 0;
}

void ScriptBank::SerializeRef(TArchive* archive, TScriptCursor** field) {
  TArchiveSection section(archive, "ScriptBank");
  if (archive->IsStoring()) {
    TScriptCursor* cursor = *field;
    uint8_t enable = cursor != nullptr ? 1 : 0;
    archive->SerializeUInt8("Enable", &enable);
    if (cursor == nullptr) return;
    Entry* entry = FindObject(cursor->GetScript());
    if (entry == nullptr) ThrowError(ErrBankSearch);
    std::string name = entry->Name;
    auto position = static_cast<int32_t>(cursor->GetStream()->Tell());
    archive->SerializeString("Name", &name);
    archive->SerializeCompactInt("Pos", &position);
    return;
  }
  uint8_t enable = 0;
  archive->SerializeUInt8("Enable", &enable);
  if (enable == 0) return;
  std::string name;
  int32_t position = 0;
  archive->SerializeString("Name", &name);
  archive->SerializeCompactInt("Pos", &position);
  // Acquired before the old cursor is released: if both use the same script, its count goes from 1
  // to 2 and back to 1 instead of reaching 0 and forcing a reload. A failed load also leaves the
  // field untouched.
  TScriptCursor* cursor = Acquire(name);
  if (cursor == nullptr) ThrowErrorArg(ErrExchange, name);
  Release(*field);
  *field = cursor;
  cursor->GetStream()->Seek(position, SeekBegin);
}
