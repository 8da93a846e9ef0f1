// Pieces shared by the script and map assemblers and disassemblers: the tokenizer and line
// parser of the source language, string literals, and bounds-checked byte reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis.h"  // EqualsAsciiNoCase (inline)

namespace scriptasm::detail {

// A fault in the source text, thrown by the parsers and caught at the API boundary.
struct SourceError : std::runtime_error {
  SourceError(int l, const std::string& what) : std::runtime_error(what), line(l) {}
  int line;
};

// A fault in a file being disassembled, at a byte offset.
struct FileError : std::runtime_error {
  FileError(size_t off, const std::string& what) : std::runtime_error(what), offset(off) {}
  size_t offset;
};

// A string as it is stored: its bytes, or an explicit negative length (which readers take as the
// empty string and which has no bytes after it).
struct StrValue {
  std::string bytes;
  bool rawLength = false;
  int32_t length = 0;  // only when rawLength

  bool operator==(const StrValue&) const = default;
};

// An integer operand: a literal or a reference to a code label, resolved after the whole text
// is read.
struct IntValue {
  int64_t value = 0;
  std::string label;  // empty for a literal
  int line = 0;
};

enum class TokenKind { Ident, Number, String, LabelRef, Punct };

struct Token {
  TokenKind kind;
  std::string text;    // identifier, label name, string bytes, or the punctuation character
  int64_t number = 0;  // for Number
  std::string spelling;  // the token as written, for messages
};

// Splits one source line into tokens; throws SourceError on a malformed token.
std::vector<Token> TokenizeLine(std::string_view line, int lineNo);

// Calls `fn(lineNo, tokens)` for every line of the text that has tokens.
template <typename Fn>
void ForEachLine(std::string_view source, Fn&& fn) {
  int lineNo = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    std::vector<Token> tokens = TokenizeLine(line, lineNo);
    if (!tokens.empty()) fn(lineNo, tokens);
    start = end + 1;
  }
}

// Reads the tokens of one line from left to right.
class LineCursor {
 public:
  LineCursor(const std::vector<Token>& tokens, int line) : tokens_(tokens), line_(line) {}

  int line() const { return line_; }
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() { return tokens_[pos_++]; }
  bool PeekPunct(char c) const;
  bool PeekIdent(std::string_view word) const;  // case-insensitive
  bool AcceptPunct(char c);
  void ExpectPunct(char c, std::string_view context);
  void ExpectEnd(std::string_view context);

  // An identifier or a quoted string (names of labels and variables).
  StrValue ExpectName(std::string_view context);
  // A quoted string or the form empty(N) with N negative.
  StrValue ExpectString(std::string_view context);
  // A number in [min, max].
  int64_t ExpectNumber(std::string_view context, int64_t min, int64_t max);
  // A number that fits in 32 bits (signed or unsigned), or a @label.
  IntValue ExpectInt(std::string_view context, bool allowLabel);
  std::string ExpectIdent(std::string_view context);

  [[noreturn]] void Fail(const std::string& message) const;
  [[noreturn]] void FailAtToken(std::string_view context, std::string_view wanted) const;

 private:
  const std::vector<Token>& tokens_;
  int line_;
  size_t pos_ = 0;
};

constexpr int64_t kInt32Min = -2147483648LL;
constexpr int64_t kUInt32Max = 4294967295LL;

// A value in [kInt32Min, kUInt32Max] as the 32-bit pattern it is stored as.
inline uint32_t Bits32(int64_t v) { return static_cast<uint32_t>(v); }
inline int32_t AsInt32(uint32_t v) { return static_cast<int32_t>(v); }

// Source text of a string: printable ASCII as it stands, everything else as escapes.
std::string QuoteString(std::string_view bytes);
std::string FormatStr(const StrValue& s);

// Writing.
void PutU8(std::vector<uint8_t>& out, uint8_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutStr(std::vector<uint8_t>& out, const StrValue& s);
void PatchU32(std::vector<uint8_t>& out, size_t at, uint32_t v);

// Bounds-checked reading; every fault throws FileError at the offset concerned.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t pos() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }
  uint8_t U8(std::string_view what);
  uint32_t U32(std::string_view what);
  int32_t I32(std::string_view what) { return AsInt32(U32(what)); }
  StrValue Str(std::string_view what);
  // The bytes up to the next 0x1B, which is consumed but not returned.
  std::string UntilEsc(std::string_view what);
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  void Need(size_t n, std::string_view what) const;

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The file header: magic, version "046", "0", then the free text ended by 0x1B.
void PutHeader(std::vector<uint8_t>& out, std::string_view magic, std::string_view text);
std::string ReadHeader(ByteReader& in, std::string_view magic, std::string_view kind);

// Variable areas and types as the source names them.
constexpr const char* kAreaNames[3] = {"G", "C", "T"};
constexpr const char* kTypeNames[3] = {"INT", "BOOL", "STR"};
int ExpectArea(LineCursor& c, std::string_view context);
int ExpectType(LineCursor& c, std::string_view context);

// A one-line directive that may be given once (such as .header): remembers the line.
struct OnceDirective {
  int line = 0;
  void Claim(const LineCursor& c, std::string_view name);
};

// The automatic table of return landings (entry k = the position of the landing numbered k, -1
// where no landing has that number). It is sized by the highest landing number, so a stray large
// number is refused rather than turned into a file of megabytes.
constexpr int64_t kMaxAutoEntries = 1 << 20;

struct LandingAt {
  int32_t number;
  uint32_t pos;
};

// Builds the table from the landings in code order. Returns the index of the first landing that
// cannot go into it (a number outside 0..kMaxAutoEntries-1, or one used before, in which case
// `firstUse` is the earlier landing's index), or -1 when the table is complete.
int64_t BuildAutoEntries(std::span<const LandingAt> landings, std::vector<uint32_t>& table, size_t& firstUse);

// Runs an assembler class (with `std::vector<uint8_t> Run(std::string_view)`) and turns its
// SourceError into the result's line and message.
template <typename Assembler, typename Result>
Result RunAssembler(std::string_view source) {
  Result r;
  try {
    Assembler a;
    r.bytes = a.Run(source);
  } catch (const SourceError& e) {
    r.bytes.clear();
    r.line = e.line;
    r.message = e.what();
  }
  return r;
}

// Runs a disassembler function and turns its FileError into the result's message.
template <typename Result, typename Fn>
Result RunDisassembler(Fn&& fn) {
  Result r;
  try {
    r.text = fn();
  } catch (const FileError& e) {
    r.text.clear();
    r.message = "offset " + std::to_string(e.offset) + ": " + e.what();
  }
  return r;
}

}  // namespace scriptasm::detail
