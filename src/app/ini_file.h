// The settings store and the ini file behind it.
//
// TIniFile keeps the name of one ini file and a current section, and opens, reads and (for a
// change) rewrites the file on every call, as the Windows private-profile calls did. The file
// rules:
// - A line whose first non-blank character is "[" starts a section; its name runs to the first
//   "]" (or to the end of the line) and is trimmed. A line "key=value" in a section is an entry:
//   the key is the text before the first "=", the value the text after it, both trimmed of
//   blanks (spaces and tabs); a value in one pair of matching quotes (" or ') loses them.
//   Every other line (";" comments, blank lines, lines without "=", lines before the first
//   section) is kept as it stands and never matches.
// - Section and key names match without regard to ASCII case (letters inside double-byte
//   characters are left alone); when a name occurs twice, the first one wins.
// - A new key goes after the last entry of its section, a new section is appended at the end of
//   the file. Every line of a rewritten file ends in CR LF; lines that were not changed keep their
//   bytes. Text is Shift-JIS and is neither converted nor checked.
// - Nothing is written when a call changes nothing (deleting an absent key, writing the value a
//   key already has). A change is written to a temporary file beside the ini file, which then
//   replaces it in one step, so the file is never left half-written.
// - A file that exists but cannot be read, or that is larger than kMaxIniFileSize, reads as if
//   every key were absent and refuses every change, so that it is never replaced by a file that
//   lost its contents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A key/value store with sections; integers, strings and binary blocks.
class TSettingsStore {
public:
  TSettingsStore() = default;
  virtual ~TSettingsStore();
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  // The section that the other operations use; null selects "Main".
  virtual bool SetSection(const char* section) = 0;
  virtual int32_t ReadInt(const char* key, int32_t defaultValue) = 0;
  // Copies the value, or the default when the key is absent, into buffer (whole characters, at
  // most size - 1 bytes, NUL-terminated) and returns buffer.
  virtual char* ReadString(const char* key, char* buffer, int32_t size, const char* defaultText) = 0;
  // Copies a binary value into buffer; *size is the buffer's size on entry and the value's size
  // on return. Returns the bytes of the value (0: none).
  virtual uint32_t ReadBinary(const char* key, void* buffer, uint32_t* size) = 0;
  virtual bool WriteInt(const char* key, int32_t value) = 0;
  virtual bool WriteString(const char* key, const char* text) = 0;
  virtual bool WriteBinary(const char* key, const void* data, uint32_t size) = 0;
  // Removes the key; true also when it was not there.
  virtual bool DeleteKey(const char* key) = 0;

  // ReadString through a buffer of 1024 bytes: at most 1023 bytes of text.
  virtual std::string ReadStdString(const char* key, const char* defaultText);
  // The binary value in a block of its own (its size in *size), or null when there is none.
  virtual std::unique_ptr<uint8_t[]> ReadBinaryAlloc(const char* key, uint32_t* size);
};

class TIniFile : public TSettingsStore {
public:
  // The largest file read; a larger one is treated as unreadable.
  static constexpr uint32_t kMaxIniFileSize = 16u << 20;

  TIniFile() = default;
  ~TIniFile() override;

  bool SetSection(const char* section) override;
  // The value converted as strtol with base 0 would on a 32-bit long (decimal, "0x" hexadecimal,
  // a leading "0" octal; values beyond 32 bits saturate). A key with an empty value gives 0.
  int32_t ReadInt(const char* key, int32_t defaultValue) override;
  // Trailing blanks of the default are dropped, as the values' own blanks are.
  char* ReadString(const char* key, char* buffer, int32_t size, const char* defaultText) override;
  // Binary values cannot be read back from an ini file: always 0.
  uint32_t ReadBinary(const char* key, void* buffer, uint32_t* size) override;
  // The value in decimal.
  bool WriteInt(const char* key, int32_t value) override;
  // False, with the file unchanged, for an empty key, a key holding "=", a key, value or section
  // name holding a line break, and when the file cannot be read or written.
  bool WriteString(const char* key, const char* text) override;
  // The bytes as two upper-case hex digits each, followed by their sum (low 8 bits) the same way.
  bool WriteBinary(const char* key, const void* data, uint32_t size) override;
  bool DeleteKey(const char* key) override;

  // File name = fileName, or "win.ini" when it is empty; section = section, or "Main" when
  // null. When the name holds a folder ("\" or "/"), that folder is created with all its parents;
  // false when that fails. The file itself is created by the first change.
  virtual bool Open(const std::string& fileName, const char* section);
  // Nothing is held open; kept for symmetry with Open.
  virtual void Close();

  const std::string& GetFileName() const { return fileName_; }
  const std::string& GetSection() const { return section_; }

private:
  struct Lines;
  // The file's lines as it holds them now. The file is read on every call and parsed again only
  // when its bytes differ from the last read's. Null when the file is missing (*missing is then
  // true) or cannot be read.
  std::shared_ptr<const Lines> ReadLines(bool* missing);

  std::string fileName_ = "win.ini";
  std::string section_ = "Main";
  std::shared_ptr<const Lines> lines_;
};
