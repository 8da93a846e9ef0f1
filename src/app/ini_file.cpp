#include "app/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/file_stream.h"
#include "base/sjis.h"

namespace {

constexpr const char* kDefaultSection = "Main";
constexpr const char* kDefaultFile = "win.ini";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are single bytes that never occur inside a double-byte character, so trimming them
// byte by byte is safe for Shift-JIS.
std::string Trim(const std::string& s, size_t begin = 0, size_t end = std::string::npos) {
  if (end > s.size()) end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

bool HasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// The byte offset of the first single-byte character c at or after from, npos when none.
size_t FindChar(const std::string& s, char c, size_t from) {
  for (size_t i = from; i < s.size();) {
    int length = 1;
    ReadSjisChar(s.c_str() + i, &length);
    if (length == 1 && s[i] == c) return i;
    i += static_cast<size_t>(length);
  }
  return std::string::npos;
}

// One line of the file, without its line end, and what it means.
struct IniLine {
  enum Kind { Other, Section, Entry };
  std::string text;
  Kind kind = Other;
  std::string name;       // the section name or the key, trimmed
  size_t valueBegin = 0;  // entries: the offset just after the "="
};

IniLine ParseLine(std::string text) {
  IniLine line;
  line.text = std::move(text);
  const std::string& t = line.text;
  size_t start = 0;
  while (start < t.size() && IsBlank(t[start])) ++start;
  if (start == t.size() || t[start] == ';') return line;
  if (t[start] == '[') {
    line.kind = IniLine::Section;
    line.name = Trim(t, start + 1, FindChar(t, ']', start + 1));
    return line;
  }
  // "=" (0x3D) is never the trail byte of a double-byte character.
  const size_t equals = t.find('=', start);
  if (equals == std::string::npos) return line;
  line.name = Trim(t, start, equals);
  if (line.name.empty()) return line;
  line.kind = IniLine::Entry;
  line.valueBegin = equals + 1;
  return line;
}

// The value of an entry: trimmed, and without one pair of matching quotes around it.
std::string EntryValue(const IniLine& line) {
  std::string value = Trim(line.text, line.valueBegin);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

enum class IniState { Missing, Loaded, Unreadable };

// Reads the whole file.
IniState ReadIniBytes(const std::string& fileName, std::string* bytes) {
  bytes->clear();
  TFileStream stream;
  if (!stream.Open(fileName, FileRead | FileOpenExisting)) {
    const int32_t error = stream.GetLastError();
    return error == ENOENT || error == ENOTDIR ? IniState::Missing : IniState::Unreadable;
  }
  char chunk[16384];
  for (;;) {
    const uint32_t n = stream.Read(chunk, sizeof chunk);
    if (n == 0) break;
    if (bytes->size() + n > TIniFile::kMaxIniFileSize) return IniState::Unreadable;
    bytes->append(chunk, n);
  }
  return IniState::Loaded;
}

class IniDocument {
public:
  // Parses the bytes of a whole file.
  void Parse(const std::string& bytes) {
    lines_.clear();
    lines_.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    size_t begin = 0;
    while (begin < bytes.size()) {
      size_t end = bytes.find('\n', begin);
      const size_t next = end == std::string::npos ? bytes.size() : end + 1;
      if (end == std::string::npos) end = bytes.size();
      if (end > begin && bytes[end - 1] == '\r') --end;
      lines_.push_back(ParseLine(bytes.substr(begin, end - begin)));
      begin = next;
    }
  }

  // Writes every line with CR LF into a temporary file beside the file, then puts it in the
  // file's place.
  bool Save(const std::string& fileName) const {
    std::string bytes;
    for (const IniLine& line : lines_) {
      bytes += line.text;
      bytes += "\r\n";
    }
    return WriteFileReplacing(fileName, bytes.data(), bytes.size());
  }

  // The line index of the section's header (the first with that name), -1 when absent.
  int FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == IniLine::Section && EqualsSjisNoCase(lines_[i].name, section)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The line index just past the section that starts at header.
  size_t SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != IniLine::Section) ++i;
    return i;
  }

  // The line index of the first entry with that key in the section, -1 when absent.
  int FindEntry(int header, const std::string& key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
      if (lines_[i].kind == IniLine::Entry && EqualsSjisNoCase(lines_[i].name, key)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The entry's line, -1 when the section or the key is absent.
  int Find(const std::string& section, const std::string& key) const {
    const int header = FindSection(section);
    return header < 0 ? -1 : FindEntry(header, key);
  }

  const IniLine& Line(int index) const { return lines_[static_cast<size_t>(index)]; }

  // False when setting the key to value would change nothing.
  bool Changes(const std::string& section, const std::string& key, const std::string& value) const {
    const int entry = Find(section, key);
    if (entry < 0) return true;
    const IniLine& line = lines_[static_cast<size_t>(entry)];
    return Trim(line.text, line.valueBegin) != value;
  }

  // Sets the key's value; false when nothing had to change.
  bool Set(const std::string& section, const std::string& key, const std::string& value) {
    const int header = FindSection(section);
    if (header < 0) {
      if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ParseLine(""));
      lines_.push_back(ParseLine("[" + section + "]"));
      lines_.push_back(ParseLine(key + "=" + value));
      return true;
    }
    const int entry = FindEntry(header, key);
    if (entry >= 0) {
      IniLine& line = lines_[static_cast<size_t>(entry)];
      if (Trim(line.text, line.valueBegin) == value) return false;
      line = ParseLine(line.name + "=" + value);
      return true;
    }
    // After the section's last entry, or right after its header when it has none.
    size_t at = static_cast<size_t>(header) + 1;
    const size_t end = SectionEnd(header);
    for (size_t i = at; i < end; ++i) {
      if (lines_[i].kind == IniLine::Entry) at = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(key + "=" + value));
    return true;
  }

  void Erase(int index) { lines_.erase(lines_.begin() + index); }

private:
  std::vector<IniLine> lines_;
};

// The folder part of a file name: the text before its last "\" or "/", found character by
// character; npos when the name has none.
size_t LastSeparator(const std::string& name) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < name.size();) {
    int length = 1;
    ReadSjisChar(name.c_str() + i, &length);
    if (length == 1 && (name[i] == '\\' || name[i] == '/')) found = i;
    i += static_cast<size_t>(length);
  }
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSettingsStore

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::ReadStdString(const char* key, const char* defaultText) {
  char buffer[1024];
  buffer[0] = 0;
  ReadString(key, buffer, static_cast<int32_t>(sizeof buffer), defaultText);
  return std::string(buffer);
}

std::unique_ptr<uint8_t[]> TSettingsStore::ReadBinaryAlloc(const char* key, uint32_t* size) {
  uint32_t needed = 0;
  if (size != nullptr) *size = 0;
  if (ReadBinary(key, nullptr, &needed) == 0 || needed == 0) return nullptr;
  std::unique_ptr<uint8_t[]> block(new uint8_t[needed]);
  uint32_t got = needed;
  const uint32_t bytes = ReadBinary(key, block.get(), &got);
  if (bytes == 0) return nullptr;
  if (size != nullptr) *size = bytes < needed ? bytes : needed;
  return block;
}

// ---------------------------------------------------------------------------------------------
// TIniFile

TIniFile::~TIniFile() = default;

bool TIniFile::Open(const std::string& fileName, const char* section) {
  fileName_ = fileName.empty() ? std::string(kDefaultFile) : fileName;
  section_ = section != nullptr ? std::string(section) : std::string(kDefaultSection);
  const size_t separator = LastSeparator(fileName_);
  if (separator == std::string::npos) return true;
  const std::string folder = fileName_.substr(0, separator);
  return CreateDirectoryPath(folder.c_str());
}

void TIniFile::Close() {}

bool TIniFile::SetSection(const char* section) {
  section_ = section != nullptr ? std::string(section) : std::string(kDefaultSection);
  return true;
}

// The file's bytes as last read, and their lines.
struct TIniFile::Lines {
  std::string bytes;
  IniDocument document;
};

std::shared_ptr<const TIniFile::Lines> TIniFile::ReadLines(bool* missing) {
  *missing = false;
  std::string bytes;
  const IniState state = ReadIniBytes(fileName_, &bytes);
  if (state != IniState::Loaded) {
    *missing = state == IniState::Missing;
    return nullptr;
  }
  // The lines are a function of the bytes alone, so the same bytes need no second parse.
  if (!lines_ || lines_->bytes != bytes) {
    auto lines = std::make_shared<Lines>();
    lines->document.Parse(bytes);
    lines->bytes = std::move(bytes);
    lines_ = std::move(lines);
  }
  return lines_;
}

char* TIniFile::ReadString(const char* key, char* buffer, int32_t size, const char* defaultText) {
  if (buffer == nullptr || size <= 0) return buffer;
  std::string value;
  std::shared_ptr<const Lines> lines;
  int entry = -1;
  if (key != nullptr) {
    bool missing = false;
    lines = ReadLines(&missing);
    if (lines) entry = lines->document.Find(section_, key);
  }
  if (entry >= 0) {
    value = EntryValue(lines->document.Line(entry));
  } else if (defaultText != nullptr) {
    value = defaultText;
    while (!value.empty() && IsBlank(value.back())) value.pop_back();
  }
  CopySjisString(buffer, value.c_str(), size - 1);
  return buffer;
}

int32_t TIniFile::ReadInt(const char* key, int32_t defaultValue) {
  char text[256];
  const std::string defaultText = FormatString("%d", defaultValue);
  ReadString(key, text, static_cast<int32_t>(sizeof text), defaultText.c_str());
  return static_cast<int32_t>(ParseInteger(text, nullptr, 0));
}

uint32_t TIniFile::ReadBinary(const char*, void*, uint32_t* size) {
  if (size != nullptr) *size = 0;
  return 0;
}

bool TIniFile::WriteString(const char* key, const char* text) {
  if (key == nullptr || text == nullptr) return false;
  const std::string name = key;
  if (name.empty() || name.find('=') != std::string::npos || HasLineBreak(key) ||
      HasLineBreak(text) || HasLineBreak(section_.c_str())) {
    return false;
  }
  bool missing = false;
  const std::shared_ptr<const Lines> lines = ReadLines(&missing);
  if (!lines && !missing) return false;
  if (lines && !lines->document.Changes(section_, name, text)) return true;
  IniDocument document = lines ? lines->document : IniDocument();
  document.Set(section_, name, text);
  return document.Save(fileName_);
}

bool TIniFile::WriteInt(const char* key, int32_t value) {
  return WriteString(key, FormatString("%d", value).c_str());
}

bool TIniFile::WriteBinary(const char* key, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return false;
  static const char kHex[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve(2 * static_cast<size_t>(size) + 2);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  text += kHex[sum >> 4];
  text += kHex[sum & 0x0F];
  return WriteString(key, text.c_str());
}

bool TIniFile::DeleteKey(const char* key) {
  if (key == nullptr) return false;
  bool missing = false;
  const std::shared_ptr<const Lines> lines = ReadLines(&missing);
  if (!lines) return missing;
  const int entry = lines->document.Find(section_, key);
  if (entry < 0) return true;
  IniDocument document = lines->document;
  document.Erase(entry);
  return document.Save(fileName_);
}
