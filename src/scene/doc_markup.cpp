// The markup reader and the frame's interpreter.
#include "scene/doc_markup.h"

#include <string>

#include "base/sjis.h"
#include "graphics/glyph.h"
#include "scene/doc_frame.h"

bool ReadCompleteSjisChar(const char* p, const char* end, int32_t* code, uint32_t* length) {
  // IsCompleteSjisChar is given the last readable byte, not the end. On false neither output is
  // written, so callers must test the result before using them.
  if (p >= end || !IsCompleteSjisChar(p, end - 1)) return false;
  int bytes = 0;
  *code = ReadSjisChar(p, &bytes);
  *length = static_cast<uint32_t>(bytes);
  return true;
}

namespace {

int32_t Int16At(const char* p) {
  // The bytes are little-endian and go through unsigned char, so a high byte is not sign-extended
  // into the other. FE FF gives 0xFFFE, which the last cast turns into -2.
  const uint32_t raw =
      static_cast<unsigned char>(p[0]) | static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8;
  return static_cast<int16_t>(static_cast<uint16_t>(raw));
}

uint32_t UInt32At(const char* p) {
  uint32_t value = 0;
  // Starts with the last byte, which ends up most significant: 56 34 12 00 gives 0x00123456.
  // Reading byte by byte also works at any alignment.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(p[i]);
  return value;
}

// Finds the first whole ")" character at or after p. Returns its position, or null when the input
// ends (or holds an incomplete character) before one.
const char* FindClosing(const char* p, const char* end) {
  int32_t code = 0;
  uint32_t length = 0;
  // The argument is walked by whole characters, and one cut off at the end stops the search. The
  // caller then reports the escape as incomplete and it can be read again with more input.
  while (ReadCompleteSjisChar(p, end, &code, &length)) {
    if (code == ')') return p;
    p += length;
  }
  return nullptr;
}

// strtol of the number between "(" (at open) and ")" (at close).
int32_t ParseNumber(const char* open, const char* close, int base) {
  // The copy ends with a null, which the bytes in the stream do not. For "(FF80)" it holds "FF80".
  const std::string digits(open + 1, close);
  return static_cast<int32_t>(ParseInteger(digits.c_str(), nullptr, base));
}

// The style bit and the on state of a style code, or 0 when the code is not one.
uint32_t StyleBitOf(int32_t code, bool* on) {
  uint32_t bit = 0;
  // Setting 0x20 turns 'B' (0x42) into 'b' (0x62). The original case then gives the state: "\b"
  // turns bold on and "\B" turns it off.
  switch (code | 0x20) {  // both cases of the letter
    case 'b': bit = FontBold; break;
    case 'i': bit = FontItalic; break;
    case 'u': bit = FontUnderline; break;
    case 'a': bit = FontShadow; break;
    case 'g': bit = FontOutline; break;
    case 'l': bit = FontAntialias; break;
    default: return 0;
  }
  *on = code >= 'a' && code <= 'z';
  return bit;
}

MarkupOp TextOpOf(int32_t code) {
  switch (code) {
    case 'f': return MarkupOp::Font;
    case 'v': return MarkupOp::Voice;
    case 't': return MarkupOp::IndentHead;
    case 'T': return MarkupOp::IndentTail;
    case 'r': return MarkupOp::Ruby;
    default: return MarkupOp::Incomplete;
  }
}

}  // namespace

// Reads one unit from p and changes no state, so the layout walk and the drawing interpreter split
// the same bytes in the same way. A unit cut off by the end of the input comes back as Incomplete,
// and the caller must not advance past it.
MarkupUnit ReadMarkupUnit(const char* p, const char* end) {
  MarkupUnit unit;
  int32_t code = 0;
  uint32_t length = 0;
  if (!ReadCompleteSjisChar(p, end, &code, &length)) return unit;
  // In Shift-JIS 0x5C can also be the trail byte of a double-byte character. The test is made on a
  // whole character, so such a byte does not start an escape.
  if (code != '\\') {
    unit.op = code == 0x0A ? MarkupOp::LineFeed : MarkupOp::Place;
    unit.code = code;
    unit.length = length;
    return unit;
  }

  // An escape: the code character follows the backslash.
  if (!ReadCompleteSjisChar(p + 1, end, &code, &length)) return unit;
  unit.code = code;
  const char* arg = p + 1 + length;  // the first byte after the code
  const auto available = end - arg;  // bytes after the code
  // The length is counted from the backslash, so adding it to p lands on the next unit. "\s(24)"
  // has length 6 and value 24.
  auto done = [&](MarkupOp op, const char* next) {
    unit.op = op;
    unit.length = static_cast<uint32_t>(next - p);
    return unit;
  };

  if (code > 0xFF) return done(MarkupOp::Skip, arg);  // no double-byte code has a meaning
  bool on = false;
  // Style letters are taken in both cases before the switch, so a new escape cannot use b, i, u,
  // a, g, l or their capitals.
  if (const uint32_t bit = StyleBitOf(code, &on); bit != 0) {
    unit.value = static_cast<int32_t>(bit);
    unit.on = on;
    return done(MarkupOp::Style, arg);
  }
  switch (code) {
    case 'n':
      return done(MarkupOp::LineFeed, arg);
    case '"':
    case '\'':
    case '\\':
      return done(MarkupOp::Place, arg);
    case 'p':
      return done(MarkupOp::PageMark, arg);
    case 'q':
    case 'Q':
      // Here the capital means on, the reverse of the style codes.
      unit.on = code == 'Q';
      return done(MarkupOp::IntervalEnable, arg);

    case 'c':
    case 'k': {
      const MarkupOp op = code == 'c' ? MarkupOp::Color : MarkupOp::BkColor;
      // A fresh unit is returned because the current one already carries the code.
      if (available < 1) return MarkupUnit{};
      // The first byte chooses the form: hexadecimal digits in brackets, ':' with four raw bytes,
      // or four raw bytes alone. A raw value whose first byte is 0x28 or 0x3A must therefore use
      // the ':' form, or that byte is taken for the marker.
      if (arg[0] == '(') {
        const char* close = FindClosing(arg + 1, end);
        if (close == nullptr) return MarkupUnit{};
        unit.value = ParseNumber(arg, close, 16);
        return done(op, close + 1);
      }
      if (arg[0] == ':') {
        // Five bytes are the ':' and the four of the value.
        if (available < 5) return MarkupUnit{};
        unit.value = static_cast<int32_t>(UInt32At(arg + 1));
        return done(op, arg + 5);
      }
      if (available < 4) return MarkupUnit{};
      unit.value = static_cast<int32_t>(UInt32At(arg));
      return done(op, arg + 4);
    }

    case 's':
    case 'x':
    case 'y':
    case 'm': {
      const MarkupOp op = code == 's'   ? MarkupOp::FontSize
                          : code == 'x' ? MarkupOp::PenX
                          : code == 'y' ? MarkupOp::PenY
                                        : MarkupOp::Interval;
      if (available < 1) return MarkupUnit{};
      if (arg[0] == '(') {
        const char* close = FindClosing(arg + 1, end);
        if (close == nullptr) return MarkupUnit{};
        unit.value = ParseNumber(arg, close, 10);
        // Keeps the bracketed interval in the signed 16-bit range of the raw form, so "\m(65535)"
        // gives -1. Sizes and pen positions in brackets are not cut.
        if (op == MarkupOp::Interval) unit.value = static_cast<int16_t>(unit.value & 0xFFFF);
        return done(op, close + 1);
      }
      if (arg[0] == ':') {
        if (available < 3) return MarkupUnit{};
        unit.value = Int16At(arg + 1);
        return done(op, arg + 3);
      }
      // Without a bracket or ':' the codes x, y and m have no argument, so "\x5" skips two bytes
      // and places the 5. For s the next two bytes are the value.
      if (op != MarkupOp::FontSize) return done(MarkupOp::Skip, arg);  // what follows is text
      if (available < 2) return MarkupUnit{};
      unit.value = Int16At(arg);
      return done(op, arg + 2);
    }

    case 'w':
    case 'h':
      // These two codes have no bracketed form. A '(' after them would be read as the low byte of
      // the value.
      if (available < 2) return MarkupUnit{};
      unit.value = Int16At(arg);
      return done(code == 'w' ? MarkupOp::Spacing : MarkupOp::LineHeight, arg + 2);

    case 'f':
    case 'v':
    case 't':
    case 'T':
    case 'r': {
      // Any character opens the argument; it runs to the first whole ")" after it.
      int32_t opener = 0;
      uint32_t openerLength = 0;
      if (!ReadCompleteSjisChar(arg, end, &opener, &openerLength)) return MarkupUnit{};
      // The search starts after the whole opener, which may be two bytes long.
      const char* close = FindClosing(arg + openerLength, end);
      if (close == nullptr) return MarkupUnit{};
      const char* text = arg + openerLength;
      // The text is a view into the input bytes, so it must be used or copied before they change
      // or are freed.
      unit.text = std::string_view(text, static_cast<size_t>(close - text));
      return done(TextOpOf(code), close + 1);
    }

    default:
      return done(MarkupOp::Skip, arg);
  }
}

std::vector<std::string> SplitRubyPieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  const char* p = text.data();
  const char* end = p + text.size();
  int32_t code = 0;
  uint32_t length = 0;
  while (p < end) {
    if (!ReadCompleteSjisChar(p, end, &code, &length)) {  // a text not from ReadMarkupUnit
      // An incomplete character is passed on as a single byte, so the loop moves forward on any
      // input.
      code = static_cast<unsigned char>(*p);
      length = 1;
    }
    if (code == '-' && length == 1) {
      pieces.push_back(std::move(piece));
      // A moved-from string has unspecified contents, so it is cleared before the next piece is
      // gathered.
      piece.clear();
    } else {
      piece.append(p, length);
    }
    p += length;
  }
  // An empty piece is kept between two dashes but dropped at the end: "a--b" gives "a", "" and
  // "b", while "a-" gives just "a".
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Dispatches each unit to a method of the frame, which is how the backlog's overrides filter the
// same stream. The count returned is of characters placed, not bytes.
int32_t gDocFrame::Interpret(const char* bytes, uint32_t length, uint32_t* consumed) {
  int32_t placed = 0;
  const char* p = bytes;
  const char* end = bytes + length;
  for (;;) {
    const MarkupUnit unit = ReadMarkupUnit(p, end);
    if (unit.op == MarkupOp::Incomplete) break;
    p += unit.length;
    switch (unit.op) {
      case MarkupOp::Incomplete:
      case MarkupOp::Skip:
        break;
      case MarkupOp::Place:
        PutChar(unit.code);
        ++placed;
        break;
      case MarkupOp::LineFeed: LineFeed(); break;
      case MarkupOp::PageMark: OnPageMark(); break;
      case MarkupOp::Style:
        switch (static_cast<uint32_t>(unit.value)) {
          case FontBold: SetBold(unit.on); break;
          case FontItalic: SetItalic(unit.on); break;
          case FontUnderline: SetUnderline(unit.on); break;
          case FontShadow: SetShadow(unit.on); break;
          case FontOutline: SetOutline(unit.on); break;
          // FontAntialias is the one bit left that StyleBitOf can return.
          default: SetAntialias(unit.on); break;
        }
        break;
      case MarkupOp::Color: SetColor(static_cast<uint32_t>(unit.value)); break;
      case MarkupOp::BkColor: SetBkColor(static_cast<uint32_t>(unit.value)); break;
      case MarkupOp::FontSize: SetFontSize(unit.value); break;
      case MarkupOp::PenX: SetPenX(unit.value); break;
      case MarkupOp::PenY: SetPenY(unit.value); break;
      case MarkupOp::Spacing: SetSpacing(unit.value); break;
      case MarkupOp::LineHeight: SetLineHeight(unit.value); break;
      case MarkupOp::Interval: SetTextInterval(unit.value); break;
      case MarkupOp::IntervalEnable: SetIntervalEnable(unit.on); break;
      case MarkupOp::Font:
        // An empty name leaves the font as it is. The indent escapes further down have no such
        // test, so "\t()" passes on an empty set.
        if (!unit.text.empty()) SetFont(std::string(unit.text));
        break;
      case MarkupOp::Voice:
        if (!unit.text.empty()) AddVoiceMark(std::string(unit.text));
        break;
      case MarkupOp::IndentHead: SetIndentHead(std::string(unit.text)); break;
      case MarkupOp::IndentTail: SetIndentTail(std::string(unit.text)); break;
      case MarkupOp::Ruby:
        for (std::string& piece : SplitRubyPieces(unit.text)) QueueRuby(piece);
        break;
    }
  }
  // An incomplete tail is not counted, so the caller can pass the same bytes again once the rest
  // has arrived.
  if (consumed != nullptr) *consumed = static_cast<uint32_t>(p - bytes);
  return placed;
}
