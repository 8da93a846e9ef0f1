// The picture list of the gallery and its seen flags. The list ("imgdisp.ini", named by the
// settings' "ImgDisp") is comma-separated: an entry id, an image file name as the graphic loader
// sees it, further fields ignored; rows with fewer than two fields, with a ";" in the first or
// second field (comments) or with a negative id are skipped, and several rows with one id add
// names to that entry. Each entry owns one bit, numbered in the order the ids first appear. Only
// the bits are saved (with the common data); the entries are read from the list at every start.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/read_check.h"

class TImgDispTable : public CheckTbl {
 public:
  struct Entry {
    std::vector<std::string> names;  // in file order
    int32_t bit = 0;
  };

  // Empties the map; the bits stay.
  void ClearEntries() override;
  // The entry's bit; false when there is no such id or the bit lies beyond the table.
  virtual bool IsSeen(int32_t id) const;
  virtual void MarkSeen(int32_t id);
  virtual void Delete();
  // The bit of the first entry listing the name (exact comparison).
  virtual bool IsNameSeen(const std::string& name) const;
  virtual void MarkNameSeen(const std::string& name);
  // Null: every entry seen. A name: every entry not listing it seen.
  virtual bool AllSeen(const char* name) const;
  virtual void MarkAll(const char* name);
  virtual const std::vector<std::string>* GetEntry(int32_t id) const;
  // Reads the list through the file locator; false when it cannot be opened. A list that breaks
  // the limits below gives an empty list, with a warning naming the file.
  virtual bool Load(const std::string& path);

  size_t GetEntryCount() const { return entries_.size(); }

  // Limits of a picture list: more is damage.
  static constexpr size_t kMaxEntries = 65536;
  static constexpr size_t kMaxNamesPerEntry = 1024;
  static constexpr size_t kMaxNameBytes = 1023;

 private:
  // The first entry (in id order) that lists the name; null when none does.
  const Entry* FindByName(const std::string& name) const;
  void MarkBit(int32_t bit);

  std::unordered_map<int32_t, Entry> entries_;
  std::vector<int32_t> order_;  // ids in the order they first appeared
};
