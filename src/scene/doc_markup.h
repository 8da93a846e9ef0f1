// The message-text markup: Shift-JIS text with backslash escapes. The same language is what scripts
// hand to the text output job, the command stream every message frame records for its page, and
// the backlog's stream.
//
// Characters: a lead byte followed by a trail byte is one double-byte character (code
// lead * 256 + trail); any other byte is a single-byte character. A character is complete when
// all its bytes are there; a lead byte at the end of the input, or followed by a byte that is no
// trail byte, is not a complete character and stops the reader.
//
// An escape is "\" followed by one character, its code, and for some codes an argument:
//   text form       an opening character (usually "(") then text up to the first whole ")"
//   decimal form    "(" number ")", read as strtol base 10 (32-bit, clamped)
//   hex form        "(" number ")", read as strtol base 16; a colour so written is 0xBBGGRR
//   16-bit value    ":" and two bytes, little-endian
//   32-bit value    ":" and four bytes, little-endian
//   raw forms       two or four bytes right after the code
//
//   n                line feed
//   "  '  \          place that character (counted as placed)
//   p                page mark
//   b/B i/I u/U      bold, italic, underline on / off
//   a/A g/G l/L      shadow, outline, anti-aliased glyphs on / off
//   c, k             text / edge colour: hex form, 32-bit value or raw 4 bytes
//   s                font size: decimal form, 16-bit value or raw 2 bytes
//   x, y             pen: decimal form or 16-bit value
//   w, h             spacing, line height: raw 2 bytes
//   m                typing interval: decimal form (low 16 bits, sign-extended) or 16-bit value
//   q/Q              the typing interval off / on
//   f                font face (ignored when empty)
//   v                voice mark (ignored when empty)
//   t, T             indent head / tail characters (also when empty)
//   r                ruby for the following characters, pieces separated by "-"
//
// "\x", "\y" and "\m" followed by anything but "(" or ":" are dropped (the backslash and the code)
// and what follows is text again; a code not listed is dropped with its backslash. A unit that
// is not complete yet (an escape whose argument has not arrived) is left for a later append to
// complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What one unit of markup does.
enum class MarkupOp : uint8_t {
  Incomplete,      // nothing complete starts here: stop before it
  Place,           // place the character `code` (plain text, or a quoting escape)
  LineFeed,        // 0x0A, or "\n"
  PageMark,        // "\p"
  Style,           // style bit `value` (Font* bits) switched `on`
  Color,           // text colour `value`, 0x??BBGGRR
  BkColor,         // edge colour `value`, 0x??BBGGRR
  FontSize,        // `value`
  PenX,            // `value`
  PenY,            // `value`
  Spacing,         // `value`
  LineHeight,      // `value`
  Interval,        // typing interval `value` (already sign-extended from 16 bits)
  IntervalEnable,  // typing interval switched `on`
  Font,            // face name `text`
  Voice,           // voice name `text`
  IndentHead,      // characters `text`
  IndentTail,      // characters `text`
  Ruby,            // ruby pieces `text` (see SplitRubyPieces)
  Skip,            // an escape without effect
};

// One unit read from markup input.
struct MarkupUnit {
  MarkupOp op = MarkupOp::Incomplete;
  uint32_t length = 0;    // bytes the unit takes (0 for Incomplete)
  int32_t code = 0;       // Place: the character; escapes: the code character
  int32_t value = 0;      // numeric argument, or the style bit
  bool on = false;        // Style and IntervalEnable
  std::string_view text;  // text argument, without the opening character and the ")"
};

// Reads the unit that starts at p; `end` is one past the last byte of the input. The text of a
// unit points into the input.
MarkupUnit ReadMarkupUnit(const char* p, const char* end);

// The pieces of a ruby argument: split at every whole "-" character (an empty piece between two
// of them included); the piece after the last "-" only when it is not empty.
std::vector<std::string> SplitRubyPieces(std::string_view text);

// The code and byte length of a complete character at p (< end); false when no complete character
// starts there.
bool ReadCompleteSjisChar(const char* p, const char* end, int32_t* code, uint32_t* length);
