// Character placement of the message frames: PutChar, LineFeed and QueueRuby.
#include "scene/doc_layout.h"

#include "base/helpers.h"
#include "base/sjis.h"
#include "graphics/alpha_mask.h"
#include "graphics/kernels.h"
#include "scene/doc_frame.h"
#include "scene/doc_markup.h"

// "…‥・ー―～、。，．！？」』）］｝〉》〕】’”〟゛゜ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々"
const std::string_view kNoLineStartChars =
    "\x81\x63\x81\x64\x81\x45\x81\x5B\x81\x5C\x81\x60\x81\x41\x81\x42\x81\x43\x81\x44\x81\x49"
    "\x81\x48\x81\x76\x81\x78\x81\x6A\x81\x6E\x81\x70\x81\x72\x81\x74\x81\x6C\x81\x7A\x81\x66"
    "\x81\x68\x87\x81\x81\x4A\x81\x4B\x82\x9F\x82\xA1\x82\xA3\x82\xA5\x82\xA7\x82\xC1\x82\xE1"
    "\x82\xE3\x82\xE5\x82\xEC\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x83\x62\x83\x83\x83\x85"
    "\x83\x87\x83\x8E\x81\x58";
// "「『（［｛〈《〔【‘“〝"
const std::string_view kOpeningChars =
    "\x81\x75\x81\x77\x81\x69\x81\x6D\x81\x6F\x81\x71\x81\x73\x81\x6B\x81\x79\x81\x65\x81\x67"
    "\x87\x80";
// "。．」』）］｝〉》〕】’”〟゛゜"
const std::string_view kClosingChars =
    "\x81\x42\x81\x44\x81\x76\x81\x78\x81\x6A\x81\x6E\x81\x70\x81\x72\x81\x74\x81\x6C\x81\x7A"
    "\x81\x66\x81\x68\x87\x81\x81\x4A\x81\x4B";

// Steps by whole Shift-JIS characters, because a trail byte can equal an ASCII code: "、" is 0x81
// 0x41, and a bytewise search for 'A' (0x41) would match inside it. An empty text contains
// nothing.
bool SjisTextHasChar(std::string_view text, int32_t code) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    int32_t c = 0;
    uint32_t length = 0;
    if (!ReadCompleteSjisChar(p, end, &c, &length)) {  // a lead byte without its trail
      c = static_cast<unsigned char>(*p);
      length = 1;
    }
    if (c == code) return true;
    p += length;
  }
  return false;
}

namespace {

constexpr int32_t kFullWidthSpace = 0x8140;

// Clearing the mark keeps PutChar from rebuilding the font for each character.
void RecreateFont(TFont& font) {
  font.DeleteFont();
  font.CreateFont();
  font.NeedsCreate = false;
}

// The colour drawn through an 8-bit coverage image at (x, y), at full level: every pixel under
// the image, inside the target's clip, is composited with the colour weighted by the coverage.
void DrawColorThrough(TArgbImage& target, int32_t x, int32_t y, const TAlphaChannel& coverage,
                      TArgbColor colour) {
  if (coverage.IsEmpty() || !target.HasPixels() || coverage.pitch < coverage.Width) return;
  // Rows past the stated size are never read; a size of 0 skips this check.
  if (coverage.size > 0 &&
      static_cast<int64_t>(coverage.pitch) * coverage.Height > coverage.size) {
    return;
  }
  TRect area{};
  const TRect placed{x, y, WrapToInt32(int64_t{x} + coverage.Width),
                     WrapToInt32(int64_t{y} + coverage.Height)};
  if (placed.right < placed.left || placed.bottom < placed.top) return;  // wrapped around
  const TRect bounds{0, 0, target.Width, target.Height};
  TRect clip{};
  // Clip is cut to the pixel bounds first, so the loops below stay inside the target even if Clip
  // is larger.
  if (!IntersectRect(&clip, target.Clip, bounds) || !IntersectRect(&area, placed, clip)) return;
  for (int32_t row = area.top; row < area.bottom; ++row) {
    // Starts at the first visible coverage pixel: with y = -3 and area.top = 0, reading begins at
    // coverage row 3.
    const uint8_t* source = coverage.data +
                            static_cast<int64_t>(row - y) * coverage.pitch + (area.left - x);
    uint32_t* pixel = target.PixelAddress(area.left, row);
    for (int32_t column = area.left; column < area.right; ++column, ++source, ++pixel) {
      *pixel = PixelOverAlpha(*pixel, colour, *source);
    }
  }
}

}  // namespace

// Decides whether the character returns to the line just broken. Both hang flags last for one
// character only, so a later one cannot jump back.
bool PenHang(TPenState pen, int32_t code) {
  const bool hangs = (pen.HangNoStart != 0 && SjisTextHasChar(kNoLineStartChars, code)) ||
                     (pen.HangClose != 0 && SjisTextHasChar(kClosingChars, code));
  if (hangs) {
    pen.X = pen.HangX;
    pen.Y = pen.HangY;
  } else {
    pen.WrapPending = 0;
  }
  pen.HangNoStart = 0;
  pen.HangClose = 0;
  return hangs;
}

// Moves the pen past a placed character and breaks the line early, keeping cells free for hanging
// punctuation. Returns true only when it broke the line.
bool PenAdvance(TPenState pen, const gDocAttr& attr, int64_t areaWidth, int32_t code,
                int32_t advance) {
  // The pen moves before the indent tests, so a hanging indent starts to the right of the
  // character that opens it. A character in both lists ends with Indent1st.
  pen.X = WrapToInt32(int64_t{pen.X} + advance);

  // Hanging indent.
  if (SjisTextHasChar(attr.IndentHead, code)) pen.Indent = pen.X;
  if (SjisTextHasChar(attr.IndentTail, code)) pen.Indent = attr.Indent1st;

  // Room for at least three more cells, or a break.
  const int32_t cell = attr.CellWidth();
  // A zero or negative LS gives no usable cell to divide by, so such text never breaks
  // automatically.
  if (cell <= 0) return false;
  const int64_t remaining = (areaWidth - pen.X) / cell;
  if (remaining >= 3) return false;
  // Saved before the break moves the pen, as PenHang returns here.
  pen.HangX = pen.X;
  pen.HangY = pen.Y;
  bool broke = false;
  // An opening bracket with a cell still left does not break, so it is not stranded at the line
  // end, away from the text it opens.
  if (!SjisTextHasChar(kOpeningChars, code) || remaining <= 0) {
    // An indent set by this very character equals the pen, and using it would start the new line
    // at the far right; IndentLeft is used instead.
    pen.X = pen.X == pen.Indent ? attr.IndentLeft : pen.Indent;
    pen.Y = WrapToInt32(int64_t{pen.Y} + attr.LineAdvance());
    // With 24-pixel cells and a width of 240, a character ending at 192 leaves 2 cells and sets
    // both flags. A "、" then hangs at 192 and ends at 216, leaving 1 cell, so only closing
    // punctuation may follow. A "」" there ends at 240 and nothing more hangs.
    pen.HangNoStart = remaining >= 2 ? 1 : 0;
    pen.HangClose = remaining >= 1 ? 1 : 0;
    broke = true;
  }
  pen.WrapPending = 1;
  return broke;
}

void PenLineFeed(TPenState pen, const gDocAttr& attr) {
  // A line feed right after an automatic break is absorbed, or it would leave a blank line. The
  // flag is then cleared, so a second feed does move down.
  if (pen.WrapPending == 0) {
    pen.X = pen.X == pen.Indent ? attr.IndentLeft : pen.Indent;
    pen.Y = WrapToInt32(int64_t{pen.Y} + attr.LineAdvance());
  }
  pen.WrapPending = 0;
}

// The state refers to the frame's own fields, so the Pen* functions move this frame's pen though
// they take it by value.
TPenState gDocFrame::Pen() {
  return TPenState{X, Y, Indent, WrapPending, HangNoStart, HangClose, HangX, HangY};
}

// Without a usable surface nothing is drawn, but the pen still advances and a ruby piece is still
// used up, so line breaks do not depend on drawing.
void gDocFrame::PutChar(int32_t code) {
  // Hanging: a character that must not start the new line goes to the end of the previous one.
  PenHang(Pen(), code);
  // Taken after PenHang, which may have moved the pen back to the previous line, and before
  // PenAdvance moves it on.
  const int32_t x = X;
  const int32_t y = Y;

  // Fonts are made again only when marked, and the ruby font only together with the text font.
  if (TextFont.NeedsCreate) {
    RecreateFont(TextFont);
    if (RubyFont.NeedsCreate) RecreateFont(RubyFont);
  }

  TArgbImage* surface = SurfaceImage.get();
  if (surface != nullptr && !surface->HasPixels()) surface = nullptr;
  if (surface != nullptr) {
    const TAlphaChannel* symbol = nullptr;
    // A symbol without an image draws nothing and does not fall back to the font, yet it still
    // advances the pen.
    if (Host != nullptr && Host->FindSymbol(code, &symbol)) {
      if (symbol != nullptr && surface->HasAlphaChannel()) {
        const TArgbColor edge = TextFont.EdgeColor;
        // Edge passes come before the text colour, which would otherwise be covered by them.
        if ((TextFont.Style & FontShadow) != 0) {
          DrawColorThrough(*surface, WrapToInt32(int64_t{x} + 2), WrapToInt32(int64_t{y} + 2),
                           *symbol, edge);
        }
        if ((TextFont.Style & FontOutline) != 0) {
          DrawColorThrough(*surface, WrapToInt32(int64_t{x} - 1), y, *symbol, edge);
          DrawColorThrough(*surface, WrapToInt32(int64_t{x} + 1), y, *symbol, edge);
          DrawColorThrough(*surface, x, WrapToInt32(int64_t{y} + 1), *symbol, edge);
          DrawColorThrough(*surface, x, WrapToInt32(int64_t{y} + 1), *symbol, edge);
        }
        DrawColorThrough(*surface, x, y, *symbol, TextFont.TextColor);
      }
    } else {
      char text[3] = {};
      AppendSjisChar(text, code);
      Renderer.DrawTextImageFontColors(*surface, x, y, TextFont, text);
    }
    Surface.InvalidateRect(TRect{WrapToInt32(int64_t{x} - 2), WrapToInt32(int64_t{y} - 2),
                                 WrapToInt32(int64_t{x} + FontSize + 4),
                                 WrapToInt32(int64_t{y} + FontSize + 4)});
  }

  // Ruby: the front piece of the queue, centred over the character, rh pixels above it.
  if (!RubyQueue.empty()) {
    if (surface != nullptr) {
      const std::string& ruby = RubyQueue.front();
      const int64_t rh = RubyHeight();
      // Each byte counts as half the ruby height, so a double-byte character is rh wide. At
      // FontSize 24 and LH 140, rh is 9; three kana (6 bytes) give w = 27 and rx = x - 1.
      const int64_t w = static_cast<int64_t>(ruby.size()) * rh / 2;
      const int32_t rx = WrapToInt32(x + (FontSize - w) / 2);
      const int32_t ry = WrapToInt32(y - rh);
      Renderer.DrawTextImageFontColors(*surface, rx, ry, RubyFont, ruby.c_str());
      Surface.InvalidateRect(TRect{WrapToInt32(int64_t{rx} + 1), WrapToInt32(int64_t{ry} + 1),
                                   WrapToInt32(rx + w + 4), WrapToInt32(int64_t{y} + 4)});
    }
    RubyQueue.pop_front();
  }

  // Advance, hanging indent and line break.
  const int32_t cell = CellWidth();
  // Single-byte codes take half a cell, rounded down: a cell of 25 gives 12.
  int32_t advance = code > 0xFF ? cell : cell / 2;
  if (code == kFullWidthSpace && Host != nullptr && Host->IsHalfWidthSpace()) advance = cell / 2;
  PenAdvance(Pen(), *this, int64_t{Area.right} - Area.left, code, advance);
}

void gDocFrame::LineFeed() { PenLineFeed(Pen(), *this); }

// One piece is used per placed character, in order; an empty piece still takes its turn.
void gDocFrame::QueueRuby(const std::string& ruby) { RubyQueue.push_back(ruby); }
