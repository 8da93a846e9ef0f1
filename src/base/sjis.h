// Shift-JIS (code page 932) text: the character rules the whole program shares, C-string and
// std::string functions that walk text whole character by whole character, full-width
// conversion, bounded formatting, and conversion to and from UTF-16 and UTF-8.
//
// A lead byte is 0x81..0x9F or 0xE0..0xFC; a trail byte 0x40..0x7E or 0x80..0xFC. A lead byte
// followed by a trail byte is one double-byte character (code lead * 256 + trail); any other byte
// is a single-byte character. Code 0 ends a text. Every search, split and copy here walks whole
// characters, so the trail byte of a character such as 0x835C is never taken for a backslash.
//
// The "system multibyte" functions (CopyMbcsString, ReplaceMbcsChar) use code page 932 as the
// system code page, that is the same rules.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character.
inline bool IsSjisLeadByte(unsigned char b) {
  unsigned x = b ^ 0x20u;
  return x >= 0xA1u && x <= 0xDCu;
}
// True for a byte that may follow a lead byte.
inline bool IsSjisTrailByte(unsigned char b) {
  return (b >= 0x40u && b <= 0x7Eu) || (b >= 0x80u && b <= 0xFCu);
}
// True for a character code whose high byte is a lead byte and low byte a trail byte.
inline bool IsSjisDoubleByteCode(int code) {
  return code > 0xFF && code <= 0xFFFF && IsSjisLeadByte(static_cast<unsigned char>(code >> 8)) &&
         IsSjisTrailByte(static_cast<unsigned char>(code & 0xFF));
}
// The character at p (code and byte length), by the rules above. p[1] is read only when p[0] is
// a lead byte, so a lead byte just before the terminator is safe.
inline int ReadSjisChar(const char* p, int* length) {
  unsigned char b = static_cast<unsigned char>(p[0]);
  if (IsSjisLeadByte(b) && IsSjisTrailByte(static_cast<unsigned char>(p[1]))) {
    *length = 2;
    return (b << 8) | static_cast<unsigned char>(p[1]);
  }
  *length = 1;
  return b;
}

// c with an ASCII capital letter folded to lower case; every other byte as it is.
inline int AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// True when a and b hold the same bytes once ASCII letters are folded to one case; bytes above
// 0x7F (UTF-8 sequences, Shift-JIS pairs) and NUL bytes are compared as they are. Right for UTF-8
// and for ASCII names; Shift-JIS text that may hold trail bytes in the letter range needs
// EqualsSjisNoCase.
inline bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(static_cast<unsigned char>(a[i])) !=
        AsciiLower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// C-string functions (NUL-terminated Shift-JIS byte buffers).

// False when p is past last; true for a single-byte character at p; for a lead byte true only
// when p + 1 <= last and p[1] is a trail byte.
bool IsCompleteSjisChar(const char* p, const char* last);
// The full-width double-byte form of a printable ASCII byte (0x20..0x7E) or a half-width
// katakana byte (0xA1..0xDF); every other value is returned unchanged.
int ToFullWidthChar(int c);
// dst = src with every single-byte character replaced by its full-width form. dst must hold
// 2 * strlen(src) + 1 bytes.
void ToFullWidthString(char* dst, int ignored, const char* src);
// Bytes before the NUL, at most max (max < 0: no limit).
int GetStringLength(const char* s, int max);
// Characters before the NUL, stopping after max characters (max <= 0: no limit).
int CountSjisChars(const char* s, int max);
char* CopyString(char* dst, const char* src);
// Copies whole characters while at most max bytes are used, then a NUL (dst holds max + 1).
char* CopySjisString(char* dst, const char* src, int max);
// Appends a double-byte code as lead and trail, any other code as its low byte, then a NUL.
void AppendSjisChar(char* s, int code);
char* AppendString(char* dst, const char* src);
// strcmp, with the result -1, 0 or 1.
int CompareStrings(const char* a, const char* b);
// strtol with a 32-bit long: results outside the int32 range are clamped to it. end may be null.
long ParseInteger(const char* s, char** end, int base);
// Byte offset of the first (last) character whose code is code, -1 when none; code 0 finds the
// terminator.
int FindSjisChar(const char* s, int code);
int FindLastSjisChar(const char* s, int code);
// Byte offset of the first occurrence of sub that starts on a character boundary of s and matches
// character by character; 0 for an empty sub; -1 when none.
int FindSjisString(const char* s, const char* sub);
// Copies src keeping double-byte pairs together (the result equals strcpy's); returns dst.
char* CopyMbcsString(char* dst, const char* src);
int CompareStringsN(const char* a, const char* b, int n);
// Byte-wise comparisons with ASCII letters folded to lower case.
int CompareStringsNoCase(const char* a, const char* b);
int CompareStringsNoCaseN(const char* a, const char* b, int n);

// std::string functions.
void AppendSjisCharToString(std::string& s, int code);
// True when a and b hold the same characters once ASCII letters in single-byte characters are
// folded to one case; the trail byte of a double-byte character may lie in the letter range and
// is compared as it is. Every byte counts, NUL bytes included.
bool EqualsSjisNoCase(const std::string& a, const std::string& b);
// s with the first occurrence of find (as FindSjisString finds it) replaced by with.
std::string ReplaceFirst(const std::string& s, const std::string& find, const char* with);
// s with every character whose code is from replaced by the character to.
std::string ReplaceMbcsChar(const std::string& s, int from, int to);

// printf-style formatting for formats that are literals of our own code. The result holds at most
// bufferSize - 1 bytes (1023 for FormatString); longer results are cut there. A result whose
// formatted length is not positive is empty.
std::string FormatStringN(int bufferSize, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a caller buffer of bufferSize bytes (at most bufferSize - 1 bytes and a NUL);
// returns the bytes stored.
int FormatToBuffer(char* buffer, int bufferSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formatting for patterns that come from outside (scripts, the ini file, data files): only the
// integer conversions %d %i %u %x %X %o %c (with flags "-+ 0#", a width and a precision, no '*'
// and no length modifier) and "%%" are understood; each takes the next value of args (missing
// ones count as 0). Values are 32-bit integers as the scripts hold them: %d and %i print the low
// 32 bits signed, %u %x %X %o unsigned, %c the low byte (a %c of 0 ends the text, as it would
// end a C string). Any other '%' is copied as text with what follows it and takes no value. The
// pattern ends at its first NUL. The result holds at most 1023 bytes.
std::string FormatIntegers(const std::string& pattern, const long long* args, int count);

// Code-page conversion. Unmapped UTF-16 units become 0x81A0, unmapped Shift-JIS codes U+25A1.
int SjisCharToUtf16(int code);
int SjisCharToUnicode(int code);
int Utf16CharToSjis(int unit);
int UnicodeCharToSjis(int unit);
// Character by character until code 0, the end of the string, or (maxBytes >= 0) until at least
// maxBytes bytes were consumed.
std::u16string SjisToUtf16String(const std::string& sjis, int maxBytes = -1);
std::string SjisToUtf8String(const std::string& sjis, int maxBytes = -1);
// Unit by unit until unit 0, the end, or maxUnits units (maxUnits < 0: all).
std::string Utf16ToSjisString(const std::u16string& utf16, int maxUnits);
std::string Utf16ToSjisString(const std::u16string& utf16);
// Code point by code point until code point 0, the end, or until at least maxBytes bytes were
// consumed (maxBytes < 0: all).
std::string Utf8ToSjisString(const std::string& utf8, int maxBytes);
std::string Utf8ToSjisString(const std::string& utf8);
// Buffer forms of the same conversions: src is terminated by 0; dst gets a terminated text.
// dstSize is the destination's capacity (bytes for char, units for char16_t, terminator
// included): conversion stops before the first character that does not fit whole, and nothing is
// written when dstSize <= 0.
void Utf16ToSjisBuffer(char* dst, int dstSize, const char16_t* src, int maxUnits);
void Utf8ToSjisBuffer(char* dst, int dstSize, const char* src, int maxBytes);
void SjisToUtf16Buffer(char16_t* dst, int dstUnits, const char* src, int maxBytes);

// One code point of UTF-8 at p: a byte below 0x80 is itself; a two- or three-byte lead with its
// bytes gives their value (continuation bytes are not checked); anything else, including a
// sequence cut short by the terminator, gives 0x20 (a space).
int DecodeUtf8Char(const char* p);
// Past the byte at p and every following continuation byte (10xxxxxx).
const char* NextUtf8Char(const char* p);
// One to three bytes for code points up to 0xFFFF; nothing for larger or negative ones.
void AppendUtf8Char(std::string& s, int codePoint);

inline int GetUtf16Unit(const char16_t* p) { return *p; }
inline const char16_t* NextUtf16Unit(const char16_t* p) { return p + 1; }
// Appends a unit and a 0 to a 0-terminated buffer.
void AppendUtf16Unit(char16_t* buffer, int unit);
inline void AppendUtf16UnitToString(std::u16string& s, int unit) {
  s.push_back(static_cast<char16_t>(unit));
}
