// The small ini reader of the WSD animation definitions: a file of "[section]" lines and
// "key=value" lines, read whole. Sections and keys are compared exactly and case-sensitively,
// without trimming blanks; inside the selected section the first line whose text before its
// first "=" is the key gives the text after that "=". A section may appear more than once.
//
// The lines are indexed once when read, so a lookup costs no walk over the file, however many
// keys a definition asks for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TStream;

class TIniReader {
 public:
  // The longest line kept; the rest of a longer line is dropped.
  static constexpr int32_t kMaxLine = 65536;

  TIniReader() = default;
  virtual ~TIniReader() = default;

  // Every line of the stream until its end (a line break is "\n", "\r\n" or "\r").
  virtual void ReadAll(TStream& stream);
  // Forgets the lines and the selected section.
  virtual void Reset();
  virtual void SelectSection(const std::string& name);
  virtual std::string GetString(const std::string& key, const std::string& fallback) const;
  // Whether the selected section has the key.
  bool HasKey(const std::string& key) const { return Find(key) != nullptr; }
  // The value read like strtol with base 0 (clamped to the int32 range) when present and not
  // empty; else the default.
  virtual int32_t GetInt(const std::string& key, int32_t fallback) const;
  // The value split at every ","; the piece after the last "," is always appended. 0 and an
  // empty list when the value is missing or empty; else the number of pieces.
  virtual int32_t GetList(const std::string& key, std::vector<std::string>* out) const;
  virtual void Delete() { Reset(); }

  // The number of lines read.
  int32_t GetLineCount() const { return lines_; }

 private:
  const std::string* Find(const std::string& key) const;

  std::map<std::string, std::map<std::string, std::string>> sections_;
  std::string selected_;
  int32_t lines_ = 0;
};

// strtol with base 0 over the text, clamped to the int32 range (no digits: 0).
int32_t IniNumber(const std::string& text);
