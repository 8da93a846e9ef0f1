// TStream: typed values and text in the four encodings, built on the subclass's Read and Write.
#include "base/stream.h"

#include "base/helpers.h"
#include "base/sjis.h"

// Read in the constructor when EncDefault is passed, and not again for that stream, so a later
// change here affects just the streams built afterwards.
TextEncoding gDefaultEncoding = EncShiftJis;

namespace {

// Size of the work buffer through which lines in the other encodings are read.
constexpr int32_t kLineWorkBytes = 2048;

// The multibyte tests of the system code page (932, the same as Shift-JIS).
bool IsMbcsLeadByte(unsigned char b) { return IsSjisLeadByte(b); }
bool IsMbcsTrailByte(unsigned char b) { return IsSjisTrailByte(b); }

// One character as a lead byte followed by a second byte, taken whatever its value.
int32_t ReadDoubleByteChar(TStream& s, bool (*isLead)(unsigned char)) {
  // The bytes 0x83 0x5C come back as 0x83 * 256 + 0x5C = 0x835C. When the data ends after a lead
  // byte, the second read yields 0 and the result is 0x8300 with the end flag set.
  uint8_t b = s.ReadUInt8();
  if (isLead(b)) return b * 256 + s.ReadUInt8();
  return b;
}

// Writes lead and trail byte when code holds a double-byte character, else its low byte.
uint32_t WriteDoubleByteChar(TStream& s, int32_t code, bool (*isLead)(unsigned char),
                             bool (*isTrail)(unsigned char)) {
  // Going through uint32_t keeps the shift well defined for a negative code, and bits above the
  // low 16 are ignored.
  auto high = static_cast<unsigned char>((static_cast<uint32_t>(code) >> 8) & 0xFF);
  auto low = static_cast<unsigned char>(static_cast<uint32_t>(code) & 0xFF);
  // Both halves must qualify: 0x835C goes out as 0x83 0x5C, while 0x0041 has high byte 0, which is
  // no lead byte, and goes out as the single byte 0x41.
  if (isLead(high) && isTrail(low)) {
    uint32_t n = s.WriteUInt8(high);
    return n + s.WriteUInt8(low);
  }
  return s.WriteUInt8(low);
}

// The byte-line rules shared by the three byte encodings.
char* ReadByteLine(TStream& s, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return buffer;
  int32_t stored = 0;
  // One byte stays reserved for the terminator, so a buffer of size 1 becomes an empty string
  // without touching the stream. What does not fit remains unread for the next call.
  while (stored < size - 1) {
    uint8_t b = s.ReadUInt8();
    // The flag describes the read just made, so it has to be tested after ReadUInt8 and before the
    // byte is used.
    if (s.IsEof()) break;
    // The ending byte is consumed here, which lets the next call start on the following line.
    if (b == 0 || b == '\n') break;
    // A CR is skipped wherever it stands in the line and takes no room in the buffer, so "a\r\n"
    // yields "a".
    if (b == '\r') continue;
    buffer[stored++] = static_cast<char>(b);
  }
  buffer[stored] = '\0';
  return buffer;
}

std::string ReadByteLineString(TStream& s, int32_t maxBytes) {
  std::string line;
  // The sign is tested first, so a negative limit never reaches the cast, where it would turn into
  // a huge unsigned number. A limit of 0 reads nothing.
  while (maxBytes < 0 || line.size() < static_cast<uint32_t>(maxBytes)) {
    uint8_t b = s.ReadUInt8();
    if (s.IsEof()) break;
    if (b == 0 || b == '\n') break;
    if (b == '\r') continue;
    line.push_back(static_cast<char>(b));
  }
  return line;
}

// Every byte written with WriteUInt8, CR before every LF; returns the text's length.
uint32_t WriteByteText(TStream& s, const std::string& text) {
  // Testing single bytes is enough: a Shift-JIS trail byte is at least 0x40 and the later bytes of
  // a UTF-8 sequence at least 0x80, so neither can look like an LF.
  for (char c : text) {
    if (c == '\n') s.WriteUInt8('\r');
    s.WriteUInt8(static_cast<uint8_t>(c));
  }
  // Counts the text as given: "a\nb" sends four bytes to the stream but returns 3.
  return static_cast<uint32_t>(text.size());
}

uint32_t WriteBytes(TStream& s, const std::string& bytes) {
  return s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

TStream::TStream(TextEncoding encoding)
    : encoding_(encoding == EncDefault ? gDefaultEncoding : encoding) {}

TStream::~TStream() = default;

TextEncoding TStream::GetEncoding() const { return encoding_; }
bool TStream::IsEof() const { return eof_; }
bool TStream::IsInMemory() const { return inMemory_; }
// Stores the value as it is. EncDefault is resolved by the constructor alone; set here, it would
// send the text operations into their default branches.
void TStream::SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

// ---- typed reads -------------------------------------------------------------------------

uint8_t TStream::ReadUInt8() {
  uint8_t b = 0;
  // A stored 0 and a failed read look the same to the caller; IsEof tells them apart.
  if (Read(&b, 1) != 1) return 0;
  return b;
}

int8_t TStream::ReadInt8() { return static_cast<int8_t>(ReadUInt8()); }

uint16_t TStream::ReadUInt16() {
  uint8_t b[2] = {};
  // All or nothing: with a single byte left the result is 0, not a half-filled value.
  if (Read(b, 2) != 2) return 0;
  return LoadLe16(b);
}

int16_t TStream::ReadInt16() { return static_cast<int16_t>(ReadUInt16()); }

uint32_t TStream::ReadUInt32() {
  uint8_t b[4] = {};
  if (Read(b, 4) != 4) return 0;
  return LoadLe32(b);
}

int32_t TStream::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }

// ---- lines -------------------------------------------------------------------------------

char* TStream::ReadLine(char* buffer, int32_t size) {
  switch (encoding_) {
    case EncShiftJis:
      return ReadLineSjis(buffer, size);
    case EncUtf16: {
      // kLineWorkBytes counts bytes, so the array has 1024 units, and ReadLineUtf16 is given the
      // byte size: at most 1023 units and the terminator.
      char16_t work[kLineWorkBytes / 2];
      ReadLineUtf16(work, kLineWorkBytes);
      // The line has already left the stream at this point, so a null buffer still skips it, and
      // text that does not fit is dropped, not kept for the next call.
      if (buffer != nullptr && size > 0) Utf16ToSjisBuffer(buffer, size, work, -1);
      return buffer;
    }
    case EncUtf8: {
      char work[kLineWorkBytes];
      ReadLineUtf8(work, kLineWorkBytes);
      if (buffer != nullptr && size > 0) Utf8ToSjisBuffer(buffer, size, work, -1);
      return buffer;
    }
    case EncMbcs: {
      char work[kLineWorkBytes];
      ReadLineMbcs(work, kLineWorkBytes);
      // CopySjisString takes its limit without the terminator, unlike the two conversions above,
      // which take the full capacity; hence size - 1.
      if (buffer != nullptr && size > 0) CopySjisString(buffer, work, size - 1);
      return buffer;
    }
    default:
      return nullptr;
  }
}

std::string TStream::ReadLineString(int32_t maxChars) {
  switch (encoding_) {
    case EncShiftJis:
      return ReadLineSjisString(maxChars);
    case EncUtf16:
      return Utf16ToSjisString(ReadLineUtf16String(maxChars));
    // The limit applies before conversion: with maxChars 3, one three-byte UTF-8 character uses it
    // up and becomes a two-byte Shift-JIS character.
    case EncUtf8:
      return Utf8ToSjisString(ReadLineUtf8String(maxChars));
    case EncMbcs:
      return ReadLineMbcsString(maxChars);
    default:
      return std::string();
  }
}

char* TStream::ReadLineSjis(char* buffer, int32_t size) { return ReadByteLine(*this, buffer, size); }
char* TStream::ReadLineUtf8(char* buffer, int32_t size) { return ReadByteLine(*this, buffer, size); }
char* TStream::ReadLineMbcs(char* buffer, int32_t size) { return ReadByteLine(*this, buffer, size); }

std::string TStream::ReadLineSjisString(int32_t maxBytes) {
  return ReadByteLineString(*this, maxBytes);
}
std::string TStream::ReadLineUtf8String(int32_t maxBytes) {
  return ReadByteLineString(*this, maxBytes);
}
std::string TStream::ReadLineMbcsString(int32_t maxBytes) {
  return ReadByteLineString(*this, maxBytes);
}

char16_t* TStream::ReadLineUtf16(char16_t* buffer, int32_t sizeInBytes) {
  // An odd size loses its last byte: 5 bytes give 2 units, one for text and one for the
  // terminator.
  int32_t units = sizeInBytes / 2;
  if (buffer == nullptr || units <= 0) return buffer;
  int32_t stored = 0;
  while (stored < units - 1) {
    uint16_t u = ReadUInt16();
    if (IsEof()) break;
    // Compared as whole units, so U+300A, stored as the bytes 0A 30, does not end the line.
    if (u == 0 || u == 10) break;
    if (u == 13) continue;
    buffer[stored++] = static_cast<char16_t>(u);
  }
  buffer[stored] = 0;
  return buffer;
}

std::u16string TStream::ReadLineUtf16String(int32_t maxUnits) {
  std::u16string line;
  while (maxUnits < 0 || line.size() < static_cast<uint32_t>(maxUnits)) {
    uint16_t u = ReadUInt16();
    if (IsEof()) break;
    if (u == 0 || u == 10) break;
    if (u == 13) continue;
    line.push_back(static_cast<char16_t>(u));
  }
  return line;
}

// ---- characters --------------------------------------------------------------------------

int32_t TStream::ReadChar() {
  switch (encoding_) {
    case EncShiftJis:
      return ReadCharSjis();
    case EncUtf16:
      // Takes exactly one unit, so the two halves of a surrogate pair are read and converted by
      // separate calls.
      return Utf16CharToSjis(ReadCharUtf16());
    case EncUtf8:
      return UnicodeCharToSjis(ReadCharUtf8());
    case EncMbcs:
      return ReadCharMbcs();
    default:
      return 0;
  }
}

int32_t TStream::ReadCharSjis() { return ReadDoubleByteChar(*this, IsSjisLeadByte); }
int32_t TStream::ReadCharMbcs() { return ReadDoubleByteChar(*this, IsMbcsLeadByte); }

int32_t TStream::ReadCharUtf8() {
  uint32_t b = ReadUInt8();
  if (b < 0x80) return static_cast<int32_t>(b);
  if ((b & 0xE0) == 0xC0) {
    uint32_t b1 = ReadUInt8();
    // Five bits from the lead and six from the next byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    return static_cast<int32_t>(((b & 0x1F) << 6) | (b1 & 0x3F));
  }
  if ((b & 0xF0) == 0xE0) {
    // Separate statements fix the order of the two reads; inside one expression the compiler could
    // call them in either order. E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042.
    uint32_t b1 = ReadUInt8();
    uint32_t b2 = ReadUInt8();
    return static_cast<int32_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
  }
  // Just this one byte has been consumed, so a four-byte sequence yields 0 on four successive
  // calls.
  return 0;  // a lone continuation byte, or a lead of four or more bytes
}

int32_t TStream::ReadCharUtf16() { return ReadUInt16(); }

// ---- typed writes ------------------------------------------------------------------------

uint32_t TStream::WriteUInt8(uint8_t value) { return Write(&value, 1); }
uint32_t TStream::WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }

uint32_t TStream::WriteUInt16(uint16_t value) {
  uint8_t b[2];
  StoreLe16(b, value);
  return Write(b, 2);
}
uint32_t TStream::WriteInt16(int16_t value) { return WriteUInt16(static_cast<uint16_t>(value)); }

uint32_t TStream::WriteUInt32(uint32_t value) {
  uint8_t b[4];
  StoreLe32(b, value);
  return Write(b, 4);
}
uint32_t TStream::WriteInt32(int32_t value) { return WriteUInt32(static_cast<uint32_t>(value)); }

// ---- strings and text --------------------------------------------------------------------

uint32_t TStream::WriteString(const std::string& sjis) {
  switch (encoding_) {
    case EncShiftJis:
      return WriteStringSjis(sjis);
    case EncUtf16:
      // The conversions to UTF-16 and UTF-8 stop at code 0, while the Shift-JIS and multibyte
      // branches write every byte of the string, NULs included.
      return WriteStringUtf16(SjisToUtf16String(sjis));
    case EncUtf8:
      return WriteStringUtf8(SjisToUtf8String(sjis));
    case EncMbcs:
      return WriteStringMbcs(sjis);
    default:
      return 0;
  }
}

uint32_t TStream::WriteStringSjis(const std::string& s) { return WriteBytes(*this, s); }
uint32_t TStream::WriteStringUtf8(const std::string& s) { return WriteBytes(*this, s); }
uint32_t TStream::WriteStringMbcs(const std::string& s) { return WriteBytes(*this, s); }

uint32_t TStream::WriteStringUtf16(const std::u16string& s) {
  std::string bytes;
  bytes.reserve(s.size() * 2);
  for (char16_t u : s) {
    // Low byte first whatever the byte order of the machine: 0x3042 becomes 42 30. Collecting the
    // bytes lets the whole string go out in a single Write.
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return WriteBytes(*this, bytes);
}

// The result is the length after conversion, so one double-byte character may count as 2 in
// Shift-JIS, 1 in UTF-16 and 3 in UTF-8.
uint32_t TStream::WriteText(const std::string& sjis) {
  switch (encoding_) {
    case EncShiftJis:
      return WriteTextSjis(sjis);
    case EncUtf16:
      return WriteTextUtf16(SjisToUtf16String(sjis));
    case EncUtf8:
      return WriteTextUtf8(SjisToUtf8String(sjis));
    case EncMbcs:
      return WriteTextMbcs(sjis);
    default:
      return 0;
  }
}

uint32_t TStream::WriteTextSjis(const std::string& s) { return WriteByteText(*this, s); }
uint32_t TStream::WriteTextUtf8(const std::string& s) { return WriteByteText(*this, s); }
uint32_t TStream::WriteTextMbcs(const std::string& s) { return WriteByteText(*this, s); }

uint32_t TStream::WriteTextUtf16(const std::u16string& s) {
  for (char16_t u : s) {
    // The CR is a full unit as well, so a line end is stored as 0D 00 0A 00.
    if (u == 10) WriteUInt16(13);
    WriteUInt16(u);
  }
  return static_cast<uint32_t>(s.size());
}

uint32_t TStream::WriteChar(int32_t sjisCode) {
  switch (encoding_) {
    case EncShiftJis:
      return WriteCharSjis(sjisCode);
    case EncUtf16:
      return WriteCharUtf16(SjisCharToUtf16(sjisCode));
    case EncUtf8:
      return WriteCharUtf8(SjisCharToUnicode(sjisCode));
    case EncMbcs:
      return WriteCharMbcs(sjisCode);
    default:
      return 0;
  }
}

uint32_t TStream::WriteCharSjis(int32_t code) {
  return WriteDoubleByteChar(*this, code, IsSjisLeadByte, IsSjisTrailByte);
}

uint32_t TStream::WriteCharMbcs(int32_t code) {
  return WriteDoubleByteChar(*this, code, IsMbcsLeadByte, IsMbcsTrailByte);
}

uint32_t TStream::WriteCharUtf8(int32_t codePoint) {
  auto cp = static_cast<uint32_t>(codePoint);
  if (codePoint < 0x80) return WriteUInt8(static_cast<uint8_t>(cp));
  if (codePoint < 0x800) {
    uint8_t b[2] = {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F))};
    return Write(b, 2);
  }
  // Three bytes carry 4 + 6 + 6 = 16 bits, enough for code points up to 0xFFFF: 0x3042 becomes E3
  // 81 82.
  uint8_t b[3] = {static_cast<uint8_t>(0xE0 | (cp >> 12)),
                  static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                  static_cast<uint8_t>(0x80 | (cp & 0x3F))};
  return Write(b, 3);
}

uint32_t TStream::WriteCharUtf16(int32_t unit) {
  return WriteUInt16(static_cast<uint16_t>(unit));
}

// ---- copying -----------------------------------------------------------------------------

uint32_t TStream::CopyFrom(TStream& src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = src.ReadUInt8();
    // A write that stores nothing ends the copy; i is then the number of bytes stored before it,
    // and src has already moved past the byte that was refused.
    if (WriteUInt8(b) == 0) return i;
  }
  return count;
}
