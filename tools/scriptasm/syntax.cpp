/*
 * Turns source lines into tokens, checks them against what a statement expects, and converts
 * values to and from the byte layout of the compiled files. On the way in, a line is tokenized, a
 * cursor hands out its tokens one by one, and the Put functions append the results to a byte
 * vector. On the way out, a reader walks the file with a running position and the quoting
 * functions write what it yields as text the tokenizer accepts. Errors are thrown, with a line
 * number for source text and a byte offset for files.
 */
#include "syntax.h"

#include <cstdio>

namespace scriptasm::detail {

namespace {

// The dot is a word character, so directives such as .byte and variables such as G.INT are single
// tokens.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '$';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Makes a character fit for an error message. The range starts above the space, so a space is
// shown as \x20 and not as an invisible gap.
std::string Printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u <= 0x7E) return std::string(1, c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", u);
  return buf;
}

// Numbers beyond this are refused at once; the operand checks then apply their own ranges.
constexpr int64_t kNumberLimit = int64_t{1} << 40;

}  // namespace

// Splits one line into tokens. Each keeps its value (decoded text or number) and its exact
// spelling, which error messages quote. Blanks separate tokens but are not needed around
// punctuation.
std::vector<Token> TokenizeLine(std::string_view line, int lineNo) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto fail = [&](const std::string& msg) -> void { throw SourceError(lineNo, msg); };
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // Starts a comment. A semicolon inside a string does not get here, because the string branch
    // consumes the whole literal.
    if (c == ';') break;
    const size_t start = i;
    if (c == '"') {
      std::string bytes;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          bytes += d;
          continue;
        }
        // A backslash as the last character leaves the string unclosed, which is reported below
        // the loop.
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
          case '\\': bytes += '\\'; break;
          case '"': bytes += '"'; break;
          case 'n': bytes += '\n'; break;
          case 'r': bytes += '\r'; break;
          case 't': bytes += '\t'; break;
          case 'x': {
            // Both digits are looked up with a bounds check, so a line that ends early gives -1
            // and the error. "\x41" yields 4 * 16 + 1 = 65.
            const int hi = i < line.size() ? HexDigit(line[i]) : -1;
            const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) fail("\\x in a string needs exactly two hex digits");
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default:
            fail("unknown escape '\\" + Printable(e) + "' in a string (use \\\\, \\\", \\n, \\r, \\t or \\xNN)");
        }
      }
      if (!closed) fail("string is not closed with '\"'");
      tokens.push_back({TokenKind::String, std::move(bytes), 0, std::string(line.substr(start, i - start))});
      continue;
    }
    // A sign belongs to a number only when a digit follows directly; otherwise it ends up as an
    // unexpected character.
    if (IsDigit(c) || ((c == '-' || c == '+') && i + 1 < line.size() && IsDigit(line[i + 1]))) {
      bool negative = c == '-';
      if (c == '-' || c == '+') ++i;
      int64_t value = 0;
      bool any = false;
      if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        i += 2;
        while (i < line.size() && HexDigit(line[i]) >= 0) {
          value = value * 16 + HexDigit(line[i++]);
          any = true;
          // Checked after each digit. The value was at most 2^40 before the step, so multiplying
          // by 16 and adding a digit cannot overflow 64 bits.
          if (value > kNumberLimit) fail("number '" + std::string(line.substr(start, i - start)) + "...' is too large");
        }
      } else {
        while (i < line.size() && IsDigit(line[i])) {
          value = value * 10 + (line[i++] - '0');
          any = true;
          if (value > kNumberLimit) fail("number '" + std::string(line.substr(start, i - start)) + "...' is too large");
        }
      }
      // Catches "0x" without digits and numbers that run into letters, such as 12ab. The rest of
      // the word is consumed first so that the message shows all of it.
      if (!any || (i < line.size() && IsIdentChar(line[i]))) {
        while (i < line.size() && IsIdentChar(line[i])) ++i;
        fail("malformed number '" + std::string(line.substr(start, i - start)) + "'");
      }
      tokens.push_back({TokenKind::Number, {}, negative ? -value : value, std::string(line.substr(start, i - start))});
      continue;
    }
    if (c == '@') {
      ++i;
      // The label name must start like a word, so "@5" is refused here and not read as a position.
      if (i >= line.size() || !IsIdentStart(line[i])) fail("'@' must be followed by a label name");
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      tokens.push_back({TokenKind::LabelRef, std::string(line.substr(start + 1, i - start - 1)), 0,
                        std::string(line.substr(start, i - start))});
      continue;
    }
    if (IsIdentStart(c)) {
      while (i < line.size() && IsIdentChar(line[i])) ++i;
      tokens.push_back({TokenKind::Ident, std::string(line.substr(start, i - start)), 0,
                        std::string(line.substr(start, i - start))});
      continue;
    }
    if (std::string_view(",[]={}:()").find(c) != std::string_view::npos) {
      ++i;
      tokens.push_back({TokenKind::Punct, std::string(1, c), 0, std::string(1, c)});
      continue;
    }
    fail("unexpected character '" + Printable(c) + "'");
  }
  return tokens;
}

bool LineCursor::PeekPunct(char c) const {
  return !AtEnd() && Peek().kind == TokenKind::Punct && Peek().text[0] == c;
}

bool LineCursor::PeekIdent(std::string_view word) const {
  return !AtEnd() && Peek().kind == TokenKind::Ident && EqualsAsciiNoCase(Peek().text, word);
}

bool LineCursor::AcceptPunct(char c) {
  if (!PeekPunct(c)) return false;
  ++pos_;
  return true;
}

// Consumes the character or throws. The array ends in a zero byte because it is passed on as a C
// string.
void LineCursor::ExpectPunct(char c, std::string_view context) {
  const char quoted[] = {'\'', c, '\'', '\0'};
  if (!AcceptPunct(c)) FailAtToken(context, quoted);
}

void LineCursor::ExpectEnd(std::string_view context) {
  if (!AtEnd()) Fail(std::string(context) + ": unexpected '" + Peek().spelling + "' (nothing more was expected)");
}

void LineCursor::Fail(const std::string& message) const { throw SourceError(line_, message); }

// Throws on either path. Callers such as ExpectString rely on that and have no return after it.
void LineCursor::FailAtToken(std::string_view context, std::string_view wanted) const {
  if (AtEnd()) Fail(std::string(context) + ": expected " + std::string(wanted) + " at the end of the line");
  Fail(std::string(context) + ": expected " + std::string(wanted) + ", found '" + Peek().spelling + "'");
}

std::string LineCursor::ExpectIdent(std::string_view context) {
  if (AtEnd() || Peek().kind != TokenKind::Ident) FailAtToken(context, "a word");
  return Next().text;
}

// Accepts a bare word as well as a string. The word "empty" is left to ExpectString so that
// empty(N) works; a name spelled that way has to be quoted.
StrValue LineCursor::ExpectName(std::string_view context) {
  if (!AtEnd() && Peek().kind == TokenKind::Ident && !EqualsAsciiNoCase(Peek().text, "empty")) {
    StrValue s;
    s.bytes = Next().text;
    return s;
  }
  return ExpectString(context);
}

// Reads a quoted string or empty(N). The latter has no bytes and keeps its length field, so that a
// file with such a length can be reproduced exactly.
StrValue LineCursor::ExpectString(std::string_view context) {
  StrValue s;
  if (!AtEnd() && Peek().kind == TokenKind::String) {
    s.bytes = Next().text;
    return s;
  }
  if (PeekIdent("empty")) {
    ++pos_;
    ExpectPunct('(', "empty(N)");
    const int64_t n = ExpectNumber("empty(N)", kInt32Min, kUInt32Max);
    // Only a length with the top bit set means "no bytes follow". Both -1 and 4294967295 pass as
    // 0xFFFFFFFF, while 5 is refused because a reader would then expect five bytes.
    if (Bits32(n) < 0x80000000u) Fail("empty(N) needs a length with the top bit set (such as -1); got " + std::to_string(n));
    ExpectPunct(')', "empty(N)");
    s.rawLength = true;
    s.length = AsInt32(Bits32(n));
    return s;
  }
  FailAtToken(context, "a string (\"...\" or empty(N))");
}

// Both limits are inclusive. The message quotes the number as it was written, so a hex value is
// shown in hex.
int64_t LineCursor::ExpectNumber(std::string_view context, int64_t min, int64_t max) {
  if (AtEnd() || Peek().kind != TokenKind::Number) FailAtToken(context, "a number");
  const Token& t = Next();
  if (t.number < min || t.number > max)
    Fail(std::string(context) + ": value " + t.spelling + " out of range (" + std::to_string(min) + ".." +
         std::to_string(max) + ")");
  return t.number;
}

// Reads a number or, where allowed, a label reference. The line is stored with the value because
// an undefined label is found only after the whole source has been read.
IntValue LineCursor::ExpectInt(std::string_view context, bool allowLabel) {
  IntValue v;
  v.line = line_;
  if (allowLabel && !AtEnd() && Peek().kind == TokenKind::LabelRef) {
    v.label = Next().text;
    return v;
  }
  if (AtEnd() || Peek().kind != TokenKind::Number)
    FailAtToken(context, allowLabel ? "an integer or @label" : "an integer");
  // The range runs from the lowest int32 to the highest uint32, so the same 32 bits can be written
  // as signed or as unsigned.
  v.value = ExpectNumber(context, kInt32Min, kUInt32Max);
  return v;
}

// The inverse of the string branch in TokenizeLine: whatever bytes go in, the tokenizer gets the
// same bytes back.
std::string QuoteString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u >= 0x20 && u <= 0x7E) {
      out += c;
    } else {
      char buf[8];
      // Exactly two digits are written and exactly two are read, so a following character that
      // looks like a hex digit is not drawn into the escape.
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::string FormatStr(const StrValue& s) {
  if (s.rawLength) return "empty(" + std::to_string(s.length) + ")";
  return QuoteString(s.bytes);
}

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }

// Lowest byte first: 0x12345678 is written as 78 56 34 12, whatever the byte order of the host.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes in the same order as PutU32. They must already exist, as nothing is
// appended; callers reserve them with a placeholder.
void PatchU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the length and then the scrambled bytes. For empty(N) the stored length goes out alone,
// with its top bit set.
void PutStr(std::vector<uint8_t>& out, const StrValue& s) {
  if (s.rawLength) {
    PutU32(out, static_cast<uint32_t>(s.length));
    return;
  }
  const auto n = static_cast<uint32_t>(s.bytes.size());
  PutU32(out, n);
  for (uint32_t i = 0; i < n; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(s.bytes[i]) + i + n));
}

void ByteReader::Fail(const std::string& message) const { throw FileError(pos_, message); }

// Has to run before bytes are taken, since the reads that follow index the data without a check of
// their own.
void ByteReader::Need(size_t n, std::string_view what) const {
  if (left() < n)
    Fail("the file ends inside " + std::string(what) + " (" + std::to_string(n) + " bytes needed, " +
         std::to_string(left()) + " left)");
}

uint8_t ByteReader::U8(std::string_view what) {
  Need(1, what);
  return data_[pos_++];
}

uint32_t ByteReader::U32(std::string_view what) {
  Need(4, what);
  uint32_t v = 0;
  // The cast comes before the shift because a byte would otherwise be widened to a signed int,
  // where shifting by 24 can reach the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + static_cast<size_t>(i)]) << (8 * i);
  pos_ += 4;
  return v;
}

// Undoes PutStr. A length with the top bit set has no bytes after it and is kept as it is, so that
// writing it again gives the same field.
StrValue ByteReader::Str(std::string_view what) {
  const uint32_t n = U32(what);
  StrValue s;
  if (n & 0x80000000u) {
    s.rawLength = true;
    s.length = AsInt32(n);
    return s;
  }
  // Checked before the resize, so a length larger than the rest of the file fails here instead of
  // asking for that much memory.
  Need(n, what);
  s.bytes.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    s.bytes[i] = static_cast<char>(static_cast<uint8_t>(data_[pos_ + i] - i - n));
  pos_ += n;
  return s;
}

// Collects bytes up to 0x1B and steps past it without returning it, so the next read starts right
// after the marker.
std::string ByteReader::UntilEsc(std::string_view what) {
  std::string bytes;
  while (true) {
    if (left() == 0) Fail("the file ends before the 0x1B byte that ends " + std::string(what));
    const uint8_t b = data_[pos_++];
    if (b == 0x1B) return bytes;
    bytes += static_cast<char>(b);
  }
}

void PutHeader(std::vector<uint8_t>& out, std::string_view magic, std::string_view text) {
  out.insert(out.end(), magic.begin(), magic.end());
  for (char c : std::string_view("0460")) out.push_back(static_cast<uint8_t>(c));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0x1B);
}

// Checks magic and version and returns the header text. Those two errors name offsets 0 and 4,
// where the fields start, as the reader has already moved on.
std::string ReadHeader(ByteReader& in, std::string_view magic, std::string_view kind) {
  if (in.left() < 8) in.Fail("too short for a " + std::string(kind) + " header (8 bytes needed)");
  std::string head;
  for (int i = 0; i < 8; ++i) head += static_cast<char>(in.U8("the header"));
  if (head.substr(0, 4) != magic)
    throw FileError(0, "not a " + std::string(kind) + ": the magic is " + QuoteString(head.substr(0, 4)) +
                           ", expected " + QuoteString(magic));
  if (head.substr(4) != "0460")
    throw FileError(4, "unsupported " + std::string(kind) + " version " + QuoteString(head.substr(4)) +
                           ", expected \"0460\"");
  return in.UntilEsc("the header text");
}

namespace {

// Accepts an index from 0 to 2 or one of three names in any letter case, and returns the index. A
// word that matches none is not consumed, so the error can quote it.
int ExpectNamed(LineCursor& c, std::string_view context, const char* const (&names)[3], std::string_view what) {
  if (!c.AtEnd() && c.Peek().kind == TokenKind::Number) {
    return static_cast<int>(c.ExpectNumber(context, 0, 2));
  }
  if (!c.AtEnd() && c.Peek().kind == TokenKind::Ident) {
    for (int i = 0; i < 3; ++i)
      if (EqualsAsciiNoCase(c.Peek().text, names[i])) {
        c.Next();
        return i;
      }
  }
  c.FailAtToken(context, std::string(what) + " (" + names[0] + ", " + names[1] + ", " + names[2] + " or 0..2)");
}

}  // namespace

int ExpectArea(LineCursor& c, std::string_view context) { return ExpectNamed(c, context, kAreaNames, "an area"); }
int ExpectType(LineCursor& c, std::string_view context) { return ExpectNamed(c, context, kTypeNames, "a type"); }

// Builds the table that maps a landing number to its code position; assembler and disassembler
// share it and so agree on the result. Returns -1 on success, else the index of the first landing
// that does not fit. Landing 0 at 10 and landing 2 at 30 give {10, 0xFFFFFFFF, 30}.
int64_t BuildAutoEntries(std::span<const LandingAt> landings, std::vector<uint32_t>& table, size_t& firstUse) {
  table.clear();
  std::vector<int64_t> owner;  // per entry: index of the landing that filled it, or -1
  for (size_t i = 0; i < landings.size(); ++i) {
    const int32_t n = landings[i].number;
    // Tested before the table grows, because one huge number would otherwise size the whole table.
    if (n < 0 || n >= kMaxAutoEntries) return static_cast<int64_t>(i);
    const auto k = static_cast<size_t>(n);
    if (k >= table.size()) {
      // Numbers that no landing uses keep this filler; an entry printed from it reads -1.
      table.resize(k + 1, 0xFFFFFFFFu);
      owner.resize(k + 1, -1);
    }
    if (owner[k] >= 0) {
      // Set only for a repeated number; after any other result the caller must not read it.
      firstUse = static_cast<size_t>(owner[k]);
      return static_cast<int64_t>(i);
    }
    owner[k] = static_cast<int64_t>(i);
    table[k] = landings[i].pos;
  }
  return -1;
}

void OnceDirective::Claim(const LineCursor& c, std::string_view name) {
  if (line != 0) c.Fail(std::string(name) + " is given twice (first at line " + std::to_string(line) + ")");
  line = c.line();
}

}  // namespace scriptasm::detail
