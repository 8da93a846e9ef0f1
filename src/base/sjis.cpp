#include "base/sjis.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/cp932_tables.h"

namespace {

constexpr int kMissingSjis = 0x81A0;   // □, for UTF-16 units without a Shift-JIS code
constexpr int kMissingUtf16 = 0x25A1;  // □, for Shift-JIS codes without a UTF-16 unit
constexpr int kFormatBufferSize = 1024;

// Both directions of the code page 932 mapping as direct-indexed tables, built once from the
// generated single-byte and pair tables. 0 means "no mapping" (only code 0 and unit 0, handled
// before the look-up, map to each other).
struct Cp932Lookup {
  uint16_t toUtf16[0x10000];  // by Shift-JIS code (single-byte codes 0..0xFF included)
  uint16_t toSjis[0x10000];   // by UTF-16 unit: the single-byte code, else the lowest pair code

  Cp932Lookup() : toUtf16(), toSjis() {
    for (int b = 0; b < 256; ++b) {
      if (kCp932SingleByte[b] != kCp932NoMapping) toUtf16[b] = kCp932SingleByte[b];
    }
    for (const Cp932Pair& pair : kCp932Pairs) {
      toUtf16[pair.sjis] = pair.utf16;
      // The pairs ascend by code, so the first one seen for a unit is its lowest code.
      if (toSjis[pair.utf16] == 0) toSjis[pair.utf16] = pair.sjis;
    }
    // Single-byte characters come before every pair; among bytes the lowest wins, so fill them
    // from the top down.
    for (int b = 255; b > 0; --b) {
      if (kCp932SingleByte[b] != kCp932NoMapping) {
        toSjis[kCp932SingleByte[b]] = static_cast<uint16_t>(b);
      }
    }
  }
};

const Cp932Lookup& Lookup() {
  static const Cp932Lookup lookup;
  return lookup;
}

// 0 for 0; the table's value for key, or missing where it has none or key is out of range.
int LookUp(const uint16_t (&table)[0x10000], int key, int missing) {
  if (key == 0) return 0;
  if (key < 0 || key > 0xFFFF) return missing;
  int value = table[key];
  return value != 0 ? value : missing;
}

// Full-width forms of 0x20..0x7E.
constexpr uint16_t kFullWidthAscii[0x5F] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // 20..27
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // 28..2F
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 30..37
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 38..3F
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // 40..47
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // 48..4F
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // 50..57
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // 58..5F
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // 60..67
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // 68..6F
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // 70..77
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // 78..7E
};

// Full-width forms of the half-width katakana and punctuation 0xA1..0xDF. The voiced marks
// 0xDE and 0xDF become the separate marks ゛ and ゜.
constexpr uint16_t kFullWidthKana[0x3F] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,          // A1..A7
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,  // A8..AF
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,  // B0..B7
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,  // B8..BF
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,  // C0..C7
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,  // C8..CF
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,  // D0..D7
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,  // D8..DF
};

// Byte count of a code as AppendSjisChar writes it.
int SjisCodeBytes(int code) { return IsSjisDoubleByteCode(code) ? 2 : 1; }

// Writes a code's bytes at p (no terminator); returns the byte count.
int PutSjisCode(char* p, int code) {
  if (IsSjisDoubleByteCode(code)) {
    p[0] = static_cast<char>(code >> 8);
    p[1] = static_cast<char>(code & 0xFF);
    return 2;
  }
  p[0] = static_cast<char>(code & 0xFF);
  return 1;
}

// Calls fn(code) for every character of the NUL-terminated Shift-JIS text s until code 0 or, when
// maxBytes >= 0, until at least maxBytes bytes were consumed. fn returns false to stop early.
template <typename Fn>
void WalkSjis(const char* s, int maxBytes, Fn fn) {
  int used = 0;
  while (maxBytes < 0 || used < maxBytes) {
    int length = 0;
    int code = ReadSjisChar(s + used, &length);
    if (code == 0 || !fn(code)) return;
    used += length;
  }
}

// Calls fn(codePoint) for every code point of the NUL-terminated UTF-8 text s until code point 0
// or, when maxBytes >= 0, until at least maxBytes bytes were consumed. fn returns false to stop.
template <typename Fn>
void WalkUtf8(const char* s, int maxBytes, Fn fn) {
  const char* p = s;
  while (maxBytes < 0 || p - s < maxBytes) {
    int cp = DecodeUtf8Char(p);
    if (cp == 0 || !fn(cp)) return;
    p = NextUtf8Char(p);
  }
}

// Appends to a std::string while keeping it at most `limit` bytes.
class BoundedText {
 public:
  explicit BoundedText(size_t limit) : limit_(limit) {}
  bool Full() const { return text_.size() >= limit_; }
  void Put(char c) {
    if (!Full()) text_.push_back(c);
  }
  void Put(size_t n, char c) { text_.append(std::min(n, limit_ - text_.size()), c); }
  void Put(const char* p, size_t n) { text_.append(p, std::min(n, limit_ - text_.size())); }
  std::string Take() { return std::move(text_); }

 private:
  size_t limit_;
  std::string text_;
};

// One integer conversion of FormatIntegers. Returns false when the text ends (a %c of 0).
struct IntegerSpec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  char conversion = 0;
};

bool FormatOneInteger(BoundedText& out, const IntegerSpec& conv, long long value) {
  const uint32_t bits = static_cast<uint32_t>(static_cast<unsigned long long>(value));
  if (conv.conversion == 'c') {
    const char c = static_cast<char>(bits & 0xFF);
    const size_t pad = conv.width > 1 ? conv.width - 1 : 0;
    if (!conv.left) out.Put(pad, ' ');
    if (c == 0) return false;
    out.Put(c);
    if (conv.left) out.Put(pad, ' ');
    return true;
  }

  char prefix[2];
  size_t prefixLength = 0;
  uint32_t magnitude = bits;
  unsigned base = 10;
  switch (conv.conversion) {
    case 'd':
    case 'i':
      if (static_cast<int32_t>(bits) < 0) {
        prefix[prefixLength++] = '-';
        magnitude = 0u - bits;
      } else if (conv.plus) {
        prefix[prefixLength++] = '+';
      } else if (conv.space) {
        prefix[prefixLength++] = ' ';
      }
      break;
    case 'o':
      base = 8;
      break;
    case 'x':
    case 'X':
      base = 16;
      if (conv.alt && bits != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conv.conversion;
      }
      break;
    default:  // 'u'
      break;
  }

  const char* digitSet = conv.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  size_t digitCount = 0;
  // A precision of 0 prints no digits for the value 0.
  if (!(conv.hasPrecision && conv.precision == 0 && magnitude == 0)) {
    char reversed[16];
    do {
      reversed[digitCount++] = digitSet[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
    for (size_t i = 0; i < digitCount; ++i) digits[i] = reversed[digitCount - 1 - i];
  }

  size_t zeros = conv.precision > digitCount ? conv.precision - digitCount : 0;
  if (conv.conversion == 'o' && conv.alt && zeros == 0 && (digitCount == 0 || digits[0] != '0')) {
    zeros = 1;  // '#' makes an octal number start with 0
  }
  size_t length = prefixLength + zeros + digitCount;
  if (conv.zero && !conv.left && !conv.hasPrecision && conv.width > length) {
    zeros += conv.width - length;
    length = conv.width;
  }
  const size_t pad = conv.width > length ? conv.width - length : 0;
  if (!conv.left) out.Put(pad, ' ');
  out.Put(prefix, prefixLength);
  out.Put(zeros, '0');
  out.Put(digits, digitCount);
  if (conv.left) out.Put(pad, ' ');
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// C-string functions

bool IsCompleteSjisChar(const char* p, const char* last) {
  if (p > last) return false;
  if (!IsSjisLeadByte(static_cast<unsigned char>(*p))) return true;
  return p + 1 <= last && IsSjisTrailByte(static_cast<unsigned char>(p[1]));
}

int ToFullWidthChar(int c) {
  if (c >= 0x20 && c <= 0x7E) return kFullWidthAscii[c - 0x20];
  if (c >= 0xA1 && c <= 0xDF) return kFullWidthKana[c - 0xA1];
  return c;
}

void ToFullWidthString(char* dst, int /*ignored*/, const char* src) {
  char* out = dst;
  int length = 0;
  for (const char* p = src; *p != 0; p += length) {
    int code = ReadSjisChar(p, &length);
    out += PutSjisCode(out, length == 1 ? ToFullWidthChar(code) : code);
  }
  *out = 0;
}

int GetStringLength(const char* s, int max) {
  if (max < 0) return static_cast<int>(std::strlen(s));
  return static_cast<int>(strnlen(s, static_cast<size_t>(max)));
}

int CountSjisChars(const char* s, int max) {
  int count = 0;
  WalkSjis(s, -1, [&](int) { return ++count != max; });
  return count;
}

char* CopyString(char* dst, const char* src) { return std::strcpy(dst, src); }

char* CopySjisString(char* dst, const char* src, int max) {
  int used = 0;
  WalkSjis(src, -1, [&](int code) {
    if (used + SjisCodeBytes(code) > max) return false;
    used += PutSjisCode(dst + used, code);
    return true;
  });
  dst[used] = 0;
  return dst;
}

void AppendSjisChar(char* s, int code) {
  char* end = s + std::strlen(s);
  end[PutSjisCode(end, code)] = 0;
}

char* AppendString(char* dst, const char* src) { return std::strcat(dst, src); }

int CompareStrings(const char* a, const char* b) {
  int r = std::strcmp(a, b);
  return (r > 0) - (r < 0);
}

long ParseInteger(const char* s, char** end, int base) {
  int savedErrno = errno;
  errno = 0;
  long long value = std::strtoll(s, end, base);
  bool overflow = errno == ERANGE;
  errno = savedErrno;
  if (value > INT32_MAX) {
    value = INT32_MAX;
    overflow = true;
  } else if (value < INT32_MIN) {
    value = INT32_MIN;
    overflow = true;
  }
  if (overflow) errno = ERANGE;
  return static_cast<long>(value);
}

int FindSjisChar(const char* s, int code) {
  int offset = 0;
  int length = 0;
  for (;; offset += length) {
    int c = ReadSjisChar(s + offset, &length);
    if (c == code) return offset;
    if (c == 0) return -1;
  }
}

int FindLastSjisChar(const char* s, int code) {
  int offset = 0;
  int length = 0;
  int found = -1;
  for (;; offset += length) {
    int c = ReadSjisChar(s + offset, &length);
    if (c == code) found = offset;
    if (c == 0) return found;
  }
}

int FindSjisString(const char* s, const char* sub) {
  int start = 0;
  int startLength = 0;
  for (;; start += startLength) {
    int i = start;
    int j = 0;
    for (;;) {
      int lengthS = 0;
      int lengthSub = 0;
      int wanted = ReadSjisChar(sub + j, &lengthSub);
      if (wanted == 0) return start;
      if (ReadSjisChar(s + i, &lengthS) != wanted) break;
      i += lengthS;
      j += lengthSub;
    }
    if (ReadSjisChar(s + start, &startLength) == 0) return -1;
  }
}

char* CopyMbcsString(char* dst, const char* src) {
  int used = 0;
  int length = 0;
  for (; src[used] != 0; used += length) {
    ReadSjisChar(src + used, &length);
    std::memcpy(dst + used, src + used, static_cast<size_t>(length));
  }
  dst[used] = 0;
  return dst;
}

int CompareStringsN(const char* a, const char* b, int n) {
  // A negative count compares whole strings, as the count converted to size_t would.
  return std::strncmp(a, b, n < 0 ? SIZE_MAX : static_cast<size_t>(n));
}

int CompareStringsNoCase(const char* a, const char* b) { return CompareStringsNoCaseN(a, b, -1); }

int CompareStringsNoCaseN(const char* a, const char* b, int n) {
  for (size_t i = 0; n < 0 || i < static_cast<size_t>(n); ++i) {
    int ca = AsciiLower(static_cast<unsigned char>(a[i]));
    int cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// std::string functions

void AppendSjisCharToString(std::string& s, int code) {
  char bytes[2];
  s.append(bytes, static_cast<size_t>(PutSjisCode(bytes, code)));
}

bool EqualsSjisNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Folding never changes how a text splits into characters (a letter is no lead byte, and in
  // either case it may be a trail byte), so while the bytes agree, a's characters are b's.
  for (size_t i = 0; i < a.size();) {
    int length = 1;
    ReadSjisChar(a.c_str() + i, &length);
    for (size_t j = i; j < i + static_cast<size_t>(length); ++j) {
      const auto x = static_cast<unsigned char>(a[j]);
      const auto y = static_cast<unsigned char>(b[j]);
      if (x != y && (length != 1 || AsciiLower(x) != AsciiLower(y))) return false;
    }
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string ReplaceFirst(const std::string& s, const std::string& find, const char* with) {
  int at = FindSjisString(s.c_str(), find.c_str());
  if (at < 0) return s;
  std::string result = s.substr(0, static_cast<size_t>(at));
  if (with != nullptr) result += with;
  // Equal codes have equal bytes, so the matched text is as long as find (up to its NUL).
  size_t after = static_cast<size_t>(at) + std::strlen(find.c_str());
  if (after < s.size()) result.append(s, after, std::string::npos);
  return result;
}

std::string ReplaceMbcsChar(const std::string& s, int from, int to) {
  std::string result;
  result.reserve(s.size());
  const char* p = s.c_str();
  const char* end = p + s.size();
  int length = 0;
  for (; p < end; p += length) {
    int code = ReadSjisChar(p, &length);
    if (code == from) {
      AppendSjisCharToString(result, to);
    } else {
      result.append(p, static_cast<size_t>(length));
    }
  }
  return result;
}

std::string FormatStringN(int bufferSize, const char* format, va_list args) {
  if (bufferSize <= 0) return std::string();
  char local[kFormatBufferSize];
  std::vector<char> heap;
  char* buffer = local;
  if (bufferSize > kFormatBufferSize) {
    heap.resize(static_cast<size_t>(bufferSize));
    buffer = heap.data();
  }
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  int written = std::vsnprintf(buffer, static_cast<size_t>(bufferSize), format, args);
  if (written <= 0) return std::string();
  return std::string(buffer);
}

std::string FormatStringV(const char* format, va_list args) {
  return FormatStringN(kFormatBufferSize, format, args);
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatStringN(kFormatBufferSize, format, args);
  va_end(args);
  return result;
}

int FormatToBuffer(char* buffer, int bufferSize, const char* format, ...) {
  if (bufferSize <= 0) return 0;
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, static_cast<size_t>(bufferSize), format, args);
  va_end(args);
  if (written < 0) {
    buffer[0] = 0;
    return 0;
  }
  return std::min(written, bufferSize - 1);
}

std::string FormatIntegers(const std::string& pattern, const long long* args, int count) {
  // Widths and precisions beyond this only add padding that the 1023-byte cut removes anyway.
  constexpr size_t kFieldLimit = 1u << 20;
  BoundedText out(kFormatBufferSize - 1);
  int nextArg = 0;
  const char* p = pattern.c_str();
  while (*p != 0 && !out.Full()) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    if (p[1] == '%') {
      out.Put('%');
      p += 2;
      continue;
    }
    IntegerSpec conv;
    const char* q = p + 1;
    for (;; ++q) {
      if (*q == '-') conv.left = true;
      else if (*q == '+') conv.plus = true;
      else if (*q == ' ') conv.space = true;
      else if (*q == '0') conv.zero = true;
      else if (*q == '#') conv.alt = true;
      else break;
    }
    for (; *q >= '0' && *q <= '9'; ++q) {
      conv.width = std::min(conv.width * 10 + static_cast<size_t>(*q - '0'), kFieldLimit);
    }
    if (*q == '.') {
      conv.hasPrecision = true;
      for (++q; *q >= '0' && *q <= '9'; ++q) {
        conv.precision = std::min(conv.precision * 10 + static_cast<size_t>(*q - '0'), kFieldLimit);
      }
    }
    if (*q == 0 || std::strchr("diuxXoc", *q) == nullptr) {
      out.Put('%');  // not ours: the directive stays as text and takes no value
      ++p;
      continue;
    }
    conv.conversion = *q;
    long long value = (args != nullptr && nextArg < count) ? args[nextArg] : 0;
    ++nextArg;
    p = q + 1;
    if (!FormatOneInteger(out, conv, value)) break;
  }
  return out.Take();
}

// ---------------------------------------------------------------------------------------------
// Code-page conversion

int SjisCharToUtf16(int code) { return LookUp(Lookup().toUtf16, code, kMissingUtf16); }

int SjisCharToUnicode(int code) { return SjisCharToUtf16(code); }

int Utf16CharToSjis(int unit) { return LookUp(Lookup().toSjis, unit, kMissingSjis); }

int UnicodeCharToSjis(int unit) { return Utf16CharToSjis(unit); }

std::u16string SjisToUtf16String(const std::string& sjis, int maxBytes) {
  std::u16string result;
  result.reserve(sjis.size());
  WalkSjis(sjis.c_str(), maxBytes, [&](int code) {
    result.push_back(static_cast<char16_t>(SjisCharToUtf16(code)));
    return true;
  });
  return result;
}

std::string SjisToUtf8String(const std::string& sjis, int maxBytes) {
  // ASCII (as file names mostly are) is the same in both: the text up to its first NUL.
  if (maxBytes < 0 && std::all_of(sjis.begin(), sjis.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    return sjis.substr(0, std::min(sjis.size(), std::strlen(sjis.c_str())));
  }
  std::string result;
  result.reserve(sjis.size());
  WalkSjis(sjis.c_str(), maxBytes, [&](int code) {
    AppendUtf8Char(result, SjisCharToUtf16(code));
    return true;
  });
  return result;
}

std::string Utf16ToSjisString(const std::u16string& utf16, int maxUnits) {
  std::string result;
  size_t limit = utf16.size();
  if (maxUnits >= 0) limit = std::min(limit, static_cast<size_t>(maxUnits));
  result.reserve(limit);
  for (size_t i = 0; i < limit && utf16[i] != 0; ++i) {
    AppendSjisCharToString(result, Utf16CharToSjis(utf16[i]));
  }
  return result;
}

std::string Utf16ToSjisString(const std::u16string& utf16) { return Utf16ToSjisString(utf16, -1); }

std::string Utf8ToSjisString(const std::string& utf8, int maxBytes) {
  std::string result;
  result.reserve(utf8.size());
  WalkUtf8(utf8.c_str(), maxBytes, [&](int cp) {
    AppendSjisCharToString(result, UnicodeCharToSjis(cp));
    return true;
  });
  return result;
}

std::string Utf8ToSjisString(const std::string& utf8) { return Utf8ToSjisString(utf8, -1); }

void Utf16ToSjisBuffer(char* dst, int dstSize, const char16_t* src, int maxUnits) {
  if (dstSize <= 0) return;
  int used = 0;
  for (int i = 0; (maxUnits < 0 || i < maxUnits) && src[i] != 0; ++i) {
    int code = Utf16CharToSjis(src[i]);
    if (used + SjisCodeBytes(code) >= dstSize) break;
    used += PutSjisCode(dst + used, code);
  }
  dst[used] = 0;
}

void Utf8ToSjisBuffer(char* dst, int dstSize, const char* src, int maxBytes) {
  if (dstSize <= 0) return;
  int used = 0;
  WalkUtf8(src, maxBytes, [&](int cp) {
    int code = UnicodeCharToSjis(cp);
    if (used + SjisCodeBytes(code) >= dstSize) return false;
    used += PutSjisCode(dst + used, code);
    return true;
  });
  dst[used] = 0;
}

void SjisToUtf16Buffer(char16_t* dst, int dstUnits, const char* src, int maxBytes) {
  if (dstUnits <= 0) return;
  int used = 0;
  WalkSjis(src, maxBytes, [&](int code) {
    if (used + 1 >= dstUnits) return false;
    dst[used++] = static_cast<char16_t>(SjisCharToUtf16(code));
    return true;
  });
  dst[used] = 0;
}

int DecodeUtf8Char(const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]);
  if (b0 < 0x80) return static_cast<int>(b0);
  // Each further byte is read only when the one before it is not the terminator.
  if ((b0 & 0xE0) == 0xC0) {
    const unsigned b1 = static_cast<unsigned char>(p[1]);
    if (b1 == 0) return 0x20;
    return static_cast<int>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
  }
  if ((b0 & 0xF0) == 0xE0) {
    const unsigned b1 = static_cast<unsigned char>(p[1]);
    if (b1 == 0) return 0x20;
    const unsigned b2 = static_cast<unsigned char>(p[2]);
    if (b2 == 0) return 0x20;
    return static_cast<int>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
  }
  return 0x20;
}

const char* NextUtf8Char(const char* p) {
  ++p;
  while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return p;
}

void AppendUtf8Char(std::string& s, int codePoint) {
  if (codePoint < 0) return;
  const unsigned cp = static_cast<unsigned>(codePoint);
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16Unit(char16_t* buffer, int unit) {
  char16_t* end = buffer;
  while (*end != 0) ++end;
  end[0] = static_cast<char16_t>(unit);
  end[1] = 0;
}
