/*
 * Indexes an ini stream into a map of sections, each a map of keys to values, and answers lookups
 * from it. Call ReadAll first and SelectSection after it, because reading clears the selection;
 * the getters then search just the selected section.
 */
#include "resources/ini_reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/helpers.h"
#include "base/stream.h"

namespace {

// One line of the stream without its break; false at the end of the stream.
bool ReadLine(TStream& stream, std::string* line) {
  // The any flag tells an empty line from the end of the stream: "a\n\nb" gives "a", "" and "b",
  // while a final break adds no extra line.
  line->clear();
  bool any = false;
  while (true) {
    uint8_t byte = 0;
    if (stream.Read(&byte, 1) != 1) return any;
    any = true;
    if (byte == '\n') return true;
    if (byte == '\r') {
      // "\r\n" is one break.
      uint8_t next = 0;
      // The position is kept so that the byte after a lone "\r" can be given back to the next
      // line.
      const uint32_t at = stream.Tell();
      if (stream.Read(&next, 1) == 1 && next != '\n') stream.Seek(static_cast<int32_t>(at), SeekBegin);
      return true;
    }
    // Excess bytes are still consumed, so the next call starts at a real line start.
    if (line->size() < static_cast<size_t>(TIniReader::kMaxLine)) {
      line->push_back(static_cast<char>(byte));
    }
  }
}

}  // namespace

// Base 0 reads "0x10" as 16 and "010" as 8; "12abc" gives 12, and 9999999999 is clamped to
// 2147483647.
int32_t IniNumber(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 0);
  return SaturateToInt32(value);
}

void TIniReader::ReadAll(TStream& stream) {
  Reset();
  std::string line;
  std::map<std::string, std::string>* section = nullptr;
  while (ReadLine(stream, &line)) {
    ++lines_;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A repeated section name finds the existing map, so its keys are merged. The pointer stays
      // valid because std::map does not move its elements.
      section = &sections_[line.substr(1, line.size() - 2)];
      continue;
    }
    // Lines before the first section header are dropped.
    if (section == nullptr) continue;
    // Only the first "=" splits, so "a=b=c" stores "b=c" under "a".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The first line of a key wins.
    section->emplace(line.substr(0, equals), line.substr(equals + 1));
  }
}

void TIniReader::Reset() {
  sections_.clear();
  selected_.clear();
  lines_ = 0;
}

void TIniReader::SelectSection(const std::string& name) { selected_ = name; }

// The pointer refers into the index and lasts until the next Reset or ReadAll.
const std::string* TIniReader::Find(const std::string& key) const {
  auto section = sections_.find(selected_);
  if (section == sections_.end()) return nullptr;
  auto it = section->second.find(key);
  return it == section->second.end() ? nullptr : &it->second;
}

std::string TIniReader::GetString(const std::string& key, const std::string& fallback) const {
  const std::string* value = Find(key);
  return value != nullptr ? *value : fallback;
}

// An empty value gives the fallback, unlike in GetString, but text without digits gives 0.
int32_t TIniReader::GetInt(const std::string& key, int32_t fallback) const {
  const std::string* value = Find(key);
  if (value == nullptr || value->empty()) return fallback;
  return IniNumber(*value);
}

// Empty pieces are kept: "a,,b," gives "a", "", "b" and "", so 4.
int32_t TIniReader::GetList(const std::string& key, std::vector<std::string>* out) const {
  out->clear();
  const std::string* value = Find(key);
  if (value == nullptr || value->empty()) return 0;
  size_t from = 0;
  while (true) {
    const size_t comma = value->find(',', from);
    if (comma == std::string::npos) break;
    out->push_back(value->substr(from, comma - from));
    from = comma + 1;
  }
  out->push_back(value->substr(from));
  return static_cast<int32_t>(out->size());
}
