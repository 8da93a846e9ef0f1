// Character placement in message frames: the Japanese line-breaking character sets and the rules
// that use them.
//
// A frame places characters left to right from its pen. A double-byte character advances one
// cell (LS * FontSize / 100), a single-byte one half a cell, the full-width space a cell or half
// a cell (the document set's HalfWidthSpace). After each character the frame counts the whole
// cells left before the area's right edge; with three or more the line goes on. Otherwise the
// line breaks, except right after an opening bracket with one or two cells left, where the next
// character still joins the bracket and the break comes after it. A character that must not
// start a line (after a break with two cells left) or closing punctuation (one or two cells left)
// arriving right after a break is drawn at the end of the previous line instead, and the line
// breaks again after it. A line feed right after an automatic break is swallowed once.
//
// Lines start at Indent (the hanging indent: the pen after the last IndentHead character,
// until an IndentTail character resets it to Indent1st), or at IndentLeft when the pen already
// stood at Indent (an empty line).
//
// A cell of zero or less (LS or FontSize zero or negative) never breaks a line automatically.
#pragma once

#include <cstdint>
#include <string_view>

class gDocAttr;

// Characters that should not begin a line (47): small kana, prolonged-sound and iteration marks,
// closing brackets and punctuation.
extern const std::string_view kNoLineStartChars;
// Characters that should not end a line (12): opening brackets and quotes.
extern const std::string_view kOpeningChars;
// Characters that may hang past the line end (16): closing brackets and punctuation.
extern const std::string_view kClosingChars;

// True when the Shift-JIS text holds a whole character whose code is `code`. The text is walked
// character by character, so a trail byte never matches a single-byte code.
bool SjisTextHasChar(std::string_view text, int32_t code);

// The pen of a placement and its line-break state, as references into the object that keeps them
// (a frame's pen, or the backlog's own layout pen).
struct TPenState {
  int32_t& X;
  int32_t& Y;
  int32_t& Indent;
  uint8_t& WrapPending;
  uint8_t& HangNoStart;
  uint8_t& HangClose;
  int32_t& HangX;
  int32_t& HangY;
};

// Step one of placing a character: when it must not start the line that was just broken (or is
// closing punctuation that may hang), it goes to the end of the previous line: the pen moves to
// the hang position and the result is true. Otherwise the broken line's wrap is taken back. The
// hang flags are cleared either way.
bool PenHang(TPenState pen, int32_t code);
// The rest of placing a character of the given advance with the attributes' spacing, indents and
// line height in an area `areaWidth` wide: the pen advances, the hanging indent follows IndentHead
// and IndentTail, and the line breaks when fewer than three cells remain (see the file comment).
// True when the line broke.
bool PenAdvance(TPenState pen, const gDocAttr& attr, int64_t areaWidth, int32_t code,
                int32_t advance);
// The explicit line feed, swallowed once right after an automatic break.
void PenLineFeed(TPenState pen, const gDocAttr& attr);
