/*
 * Keeps picture ids with their file names and one seen flag per id, stored as a bit in the
 * CheckTbl base. Load parses a whole file into local containers and merges them into entries_ only
 * when no limit was broken. Marking and testing go from an id or a name to the entry's bit, then
 * to the base's Resize, Set and Test. Flags are tied to entries by bit number alone, so the order
 * in which new ids are met decides which flag belongs to which picture.
 */
#include "engine/img_disp_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/data_warning.h"
#include "base/stream.h"
#include "base/tokenizer.h"
#include "resources/file_locator.h"

namespace {

bool HasSemicolon(const std::string& s) { return s.find(';') != std::string::npos; }

bool Lists(const TImgDispTable::Entry& entry, const std::string& name) {
  for (const std::string& n : entry.names) {
    if (n == name) return true;
  }
  return false;
}

// The id of a field as strtol reads a decimal number (a text that is not a number reads as 0);
// ids outside 32 bits are refused.
bool ParseId(const std::string& field, int32_t* id) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good id. A text such as "12abc" gives 12.
  errno = 0;
  const long long value = std::strtoll(field.c_str(), &end, 10);
  if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

}  // namespace

void TImgDispTable::ClearEntries() {
  // Both are emptied together: FindByName looks up each id of order_ with at(), which throws for
  // an id missing from entries_.
  entries_.clear();
  order_.clear();
}

void TImgDispTable::Delete() {
  ClearEntries();
  Clear();
}

bool TImgDispTable::IsSeen(int32_t id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && Test(it->second.bit);
}

void TImgDispTable::MarkBit(int32_t bit) {
  Resize(int64_t{bit} + 1);
  Set(bit);
}

void TImgDispTable::MarkSeen(int32_t id) {
  auto it = entries_.find(id);
  if (it != entries_.end()) MarkBit(it->second.bit);
}

const TImgDispTable::Entry* TImgDispTable::FindByName(const std::string& name) const {
  // Walks order_ because the hash map has no fixed order: a name listed under two ids resolves to
  // the id met first.
  for (int32_t id : order_) {
    const Entry& entry = entries_.at(id);
    if (Lists(entry, name)) return &entry;
  }
  return nullptr;
}

bool TImgDispTable::IsNameSeen(const std::string& name) const {
  const Entry* entry = FindByName(name);
  return entry != nullptr && Test(entry->bit);
}

void TImgDispTable::MarkNameSeen(const std::string& name) {
  if (const Entry* entry = FindByName(name)) MarkBit(entry->bit);
}

bool TImgDispTable::AllSeen(const char* name) const {
  for (const auto& [id, entry] : entries_) {
    if (name != nullptr && Lists(entry, name)) continue;
    if (!Test(entry.bit)) return false;
  }
  // Also the answer for an empty table, or when every entry lists the name.
  return true;
}

void TImgDispTable::MarkAll(const char* name) {
  for (const auto& [id, entry] : entries_) {
    if (name != nullptr && Lists(entry, name)) continue;
    MarkBit(entry.bit);
  }
}

const std::vector<std::string>* TImgDispTable::GetEntry(int32_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second.names;
}

bool TImgDispTable::Load(const std::string& path) {
  if (gFileLocator == nullptr) return false;
  std::unique_ptr<TStream> stream(gFileLocator->OpenStream(path));
  if (!stream) return false;
  std::unordered_map<int32_t, Entry> entries;
  std::vector<int32_t> order;
  TCsvTokenizer csv;
  csv.SetSource(stream.get());
  std::string fault;
  int64_t line = 0;
  while (!csv.IsEnd() && fault.empty()) {
    std::vector<std::string> row;
    csv.ReadRow(row);
    ++line;
    if (row.size() < 2 || HasSemicolon(row[0]) || HasSemicolon(row[1])) continue;
    int32_t id = 0;
    if (!ParseId(row[0], &id)) {
      fault = "row " + std::to_string(line) + ": the id is out of range";
      break;
    }
    if (id < 0) continue;
    if (row[1].size() > kMaxNameBytes) {
      fault = "row " + std::to_string(line) + ": the file name is too long";
      break;
    }
    auto it = entries.find(id);
    if (it == entries.end()) {
      // Checked for new ids only, so a full list still takes more names for ids it has.
      if (entries.size() >= kMaxEntries) {
        fault = "more than " + std::to_string(kMaxEntries) + " entries";
        break;
      }
      it = entries.emplace(id, Entry{{}, static_cast<int32_t>(entries.size())}).first;
      order.push_back(id);
    }
    if (it->second.names.size() >= kMaxNamesPerEntry) {
      fault = "row " + std::to_string(line) + ": too many names for id " + std::to_string(id);
      break;
    }
    it->second.names.push_back(row[1]);
  }
  // The result is true because the file did open; nothing has been merged, so entries_ is as it
  // was before the call.
  if (!fault.empty()) {
    DataWarning("picture list \"" + path + "\" is damaged and is not used: " + fault);
    return true;
  }
  for (int32_t id : order) {
    Entry& entry = entries[id];
    auto old = entries_.find(id);
    if (old == entries_.end()) {
      // Replaces the number given while parsing and counts on from the entries already held: with
      // 3 loaded, new ids 40 and 7 get bits 3 and 4.
      entry.bit = static_cast<int32_t>(entries_.size());
      entries_.emplace(id, std::move(entry));
      order_.push_back(id);
    } else {
      for (std::string& n : entry.names) old->second.names.push_back(std::move(n));
    }
  }
  Resize(static_cast<int64_t>(entries_.size()));
  return true;
}
