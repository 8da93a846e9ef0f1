/*
 * Turns a Shift-JIS text into pixels one character at a time: a walk computes pen positions, the
 * glyph service supplies a bitmap for the character, and a painter writes it into an image or a
 * coverage buffer. Between fetch and paint, the glyph is cut to the area the painter can reach
 * and, for bold, widened by one column. Renderer and painter share the antialias flag and a
 * pointer to the current glyph rows, so the flag must be set before the glyph is checked, and
 * cutting must precede widening and painting. Painters derive the row pitch from the width they
 * are given.
 */
#include "graphics/glyph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/helpers.h"
#include "base/sjis.h"
#include "graphics/kernels.h"

namespace {

// Walks the characters of a Shift-JIS text up to code 0: f(code, pen offset from the start).
// Returns the total advance.
template <typename F>
int32_t WalkGlyphs(const char* text, int32_t cellHeight, F&& f) {
  // A null text behaves like an empty one: f is not called and the advance is 0.
  int32_t pen = 0;
  if (text == nullptr) return pen;
  const char* p = text;
  for (;;) {
    int length = 1;
    const int32_t code = ReadSjisChar(p, &length);
    if (code == 0) break;
    // f runs before the pen moves, so it gets the left edge of the character's cell.
    f(code, pen);
    // Halving is an integer division: with a cell height of 25, a double-byte character advances
    // 25 and two single-byte ones advance 24.
    pen = WrapAdd32(pen, length == 2 ? cellHeight : cellHeight / 2);
    p += length;
  }
  return pen;
}

// The cast drops the fraction toward zero, for negative values too. Converting a NaN or an
// infinity to an integer is undefined in C++, so the finiteness test must come first.
int32_t TruncFixed(double v) {
  // Finite products lie within +-65536; anything else (a NaN angle) gives 0.
  return std::isfinite(v) ? static_cast<int32_t>(v) : 0;
}

// The glyph rectangle (x, y, w, h) clipped to bounds: the clipped rectangle and the offset of
// its first pixel inside the glyph. False when nothing is left.
struct GlyphClip {
  // Pixel (left + i, top + j) of the target shows pixel (srcX + i, srcY + j) of the glyph. left
  // and top are target coordinates, while srcX and srcY count from the glyph's own corner.
  int32_t left, top, width, height, srcX, srcY;
};
// Edges are computed in 64 bits because x + w can exceed the 32-bit range. With x = -3, w = 10 and
// bounds from 0 to 100, left is 0, right is 7, width is 7 and srcX is 3. On false, *out is left
// unwritten.
bool ClipGlyph(int32_t x, int32_t y, int32_t w, int32_t h, const TRect& bounds, GlyphClip* out) {
  const int64_t left = std::max<int64_t>(x, bounds.left);
  const int64_t top = std::max<int64_t>(y, bounds.top);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + w, bounds.right);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, bounds.bottom);
  if (right <= left || bottom <= top) return false;
  *out = GlyphClip{static_cast<int32_t>(left),         static_cast<int32_t>(top),
                   static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top),
                   static_cast<int32_t>(left - x),     static_cast<int32_t>(top - y)};
  return true;
}

// The leftmost pixel is the highest bit of a byte: x = 10 reads byte 1 with mask 0x20. x must not
// be negative.
inline bool MonoBit(const uint8_t* row, int32_t x) {
  return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}
// Can set a bit but not clear one, so the row has to be zeroed beforehand.
inline void SetMonoBit(uint8_t* row, int32_t x) {
  row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
}

// Row `row` of a buffer of `pitch`-byte rows.
inline const uint8_t* RowOf(const uint8_t* base, int64_t row, int32_t pitch) {
  // The product is formed in ptrdiff_t rather than in the 32-bit type of the pitch, so a large
  // buffer does not overflow it where pointers are 64 bits wide.
  return base + static_cast<ptrdiff_t>(row) * pitch;
}
inline uint8_t* RowOf(uint8_t* base, int64_t row, int32_t pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

// Checking, cutting and painting all take the pitch from here. The flag must match the format the
// glyph was fetched in, or rows are read at the wrong stride.
inline int32_t GlyphPitch(bool antialias, int32_t width) {
  return antialias ? platform::GlyphGrayPitch(width) : platform::GlyphMonoPitch(width);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFont

TFont::TFont(const TFont& other)
    : NeedsCreate(true),
      FaceName(other.FaceName),
      Style(other.Style),
      Height(other.Height),
      TextColor(other.TextColor),
      EdgeColor(other.EdgeColor),
      Angle(other.Angle),
      OutlineWidth(other.OutlineWidth),
      ShadowX(other.ShadowX),
      ShadowY(other.ShadowY) {}

// The self-assignment test comes first because the next step releases the created font. That font
// was built from the old description, so it is dropped rather than kept beside the new one.
TFont& TFont::operator=(const TFont& other) {
  if (this == &other) return *this;
  Handle.reset();
  NeedsCreate = true;
  FaceName = other.FaceName;
  Style = other.Style;
  Height = other.Height;
  TextColor = other.TextColor;
  EdgeColor = other.EdgeColor;
  Angle = other.Angle;
  OutlineWidth = other.OutlineWidth;
  ShadowX = other.ShadowX;
  ShadowY = other.ShadowY;
  return *this;
}

TFont::~TFont() = default;

// Gives 400 with neither bold bit, 700 with one of them and 1000 with both.
int32_t TFont::Weight() const {
  return 400 + 300 * std::popcount(Style & (FontBold | FontBoldExtra));
}

// The assignment to Handle replaces the previous font even when creation fails. Angle is not part
// of the request: it reaches the service through the matrix passed with each glyph, so changing it
// needs no new font. Face, height, bold and italic do need one.
bool TFont::CreateFont() {
  platform::FontRequest request;
  request.face = FaceName;
  request.height = Height;
  request.weight = Weight();
  request.italic = (Style & FontItalic) != 0;
  Handle = platform::GlyphService().CreateFont(request);
  return Handle != nullptr;
}

// The result of the creation is not returned; a caller can tell a failure by Handle being null.
void TFont::SetHeight(int32_t height) {
  Height = height;
  CreateFont();
}

void TFont::DeleteFont() { Handle.reset(); }

// The reference may point into Handle, so it must not be kept across CreateFont, DeleteFont or an
// assignment to this font.
platform::GlyphFont& TFont::FontInUse() const {
  return Handle != nullptr ? *Handle : platform::GlyphService().DefaultFont();
}

// Uses the same walk as DrawText, so the measured advance equals the distance the pen travels. At
// cell height 24, one double-byte and two single-byte characters give 24 + 12 + 12 = 48. A shadow
// of 2 by 2 adds a margin of 3, making 51 by 27. The angle does not enter into it.
TSize TFont::Measure(const char* text) const {
  const platform::FontMetrics metrics = FontInUse().Metrics();
  const int32_t advance = WalkGlyphs(text, metrics.height, [](int32_t, int32_t) {});
  int32_t marginX = 0;
  int32_t marginY = 0;
  if (Style & FontShadow) {
    marginX = WrapAdd32(WrapAbs32(ShadowX), 1);
    marginY = WrapAdd32(WrapAbs32(ShadowY), 1);
  }
  if (Style & FontOutline) {
    const int32_t outline = WrapAdd32(WrapAdd32(OutlineWidth, OutlineWidth), 1);
    // Shadow and outline margins share the same space, so the larger one is taken instead of the
    // sum.
    marginX = std::max(marginX, outline);
    marginY = std::max(marginY, outline);
  }
  return TSize{WrapAdd32(advance, marginX), WrapAdd32(metrics.height, marginY)};
}

TPoint TFont::GetDrawOffset() const {
  TPoint offset;
  if (Style & FontShadow) {
    // With ShadowX = -3 the face moves right by 3 and its shadow lands back at the starting x. A
    // shadow to the right or below needs no shift.
    offset.x = ShadowX < 0 ? WrapAbs32(ShadowX) : 0;
    offset.y = ShadowY < 0 ? WrapAbs32(ShadowY) : 0;
  }
  if (Style & FontOutline) {
    // An offset already made for the shadow is at least 1 and leaves room for the outline copy on
    // that side, so nothing is added to it.
    if (offset.x == 0) offset.x = 1;
    if (offset.y == 0) offset.y = 1;
  }
  return offset;
}

// For 45 degrees, cos and sin times 65536 are about 46340.95, so the elements become 46340, 46340,
// -46340 and 46340. Truncation toward zero keeps eM12 and eM21 exact opposites; rounding down
// would give -46341 for the negative one.
platform::GlyphMatrix BuildGlyphMatrix(float angle) {
  platform::GlyphMatrix m;
  if (angle == 0) return m;
  const float radians = angle * 0.017453292f;
  const double c = std::cos(static_cast<double>(radians));
  const double s = std::sin(static_cast<double>(radians));
  m.eM11 = TruncFixed(c * 65536.0);
  m.eM22 = m.eM11;
  m.eM12 = TruncFixed(s * 65536.0);
  m.eM21 = TruncFixed(s * -65536.0);
  return m;
}

// ---------------------------------------------------------------------------------------------
// TGlyphRenderer

TGlyphRenderer::~TGlyphRenderer() = default;

// The matrix is built once here for the whole text, from the font stored by the DrawText variants;
// without a stored font nothing is drawn. y stays the same for all characters, and the ascent
// passed along lets glyphs of different heights share one baseline.
void TGlyphRenderer::DrawText(TGlyphPainter& painter, int32_t x, int32_t y, const char* text) {
  if (font_ == nullptr) return;
  matrix_ = BuildGlyphMatrix(font_->Angle);
  platform::GlyphFont& source = font_->FontInUse();
  const platform::FontMetrics metrics = source.Metrics();
  WalkGlyphs(text, metrics.height, [&](int32_t code, int32_t pen) {
    RenderGlyph(painter, WrapAdd32(x, pen), y, source, code, metrics.ascent);
  });
}

void TGlyphRenderer::DrawTextCoverage(TAlphaChannel& coverage, int32_t x, int32_t y,
                                      const TFont& font, const char* text, TArgbColor textColor,
                                      TArgbColor edgeColor, int32_t outlineWidth) {
  // The pointer stays stored after the call returns. The font must therefore still exist if
  // DrawText or RenderGlyph is later called directly on this renderer.
  font_ = &font;
  textColor_ = textColor;
  edgeColor_ = edgeColor;
  // The colours stored above do not affect this painter, which writes coverage values alone. It
  // reads the glyph rows and the antialias flag back through the renderer reference.
  TGlyphCoveragePainter painter(*this, coverage, outlineWidth);
  DrawText(painter, x, y, text);
}

void TGlyphRenderer::DrawTextImage(TArgbImage& target, int32_t x, int32_t y, const TFont& font,
                                   const char* text, TArgbColor textColor, TArgbColor edgeColor) {
  font_ = &font;
  textColor_ = textColor;
  edgeColor_ = edgeColor;
  // One painter serves the whole text, so its buffer for realigned 1-bit rows is reused from glyph
  // to glyph.
  TGlyphImagePainter painter(*this, target);
  DrawText(painter, x, y, text);
}

void TGlyphRenderer::DrawTextCoverageFontColors(TAlphaChannel& coverage, int32_t x, int32_t y,
                                                const TFont& font, const char* text,
                                                int32_t outlineWidth) {
  // The outline width is the caller's argument, not the OutlineWidth of the font.
  DrawTextCoverage(coverage, x, y, font, text, font.TextColor, font.EdgeColor, outlineWidth);
}

void TGlyphRenderer::DrawTextImageFontColors(TArgbImage& target, int32_t x, int32_t y,
                                             const TFont& font, const char* text) {
  DrawTextImage(target, x, y, font, text, font.TextColor, font.EdgeColor);
}

// Widening comes on top of the heavier weight CreateFont asks for. It is one column whether one or
// both bold bits are set.
bool TGlyphRenderer::WantsFakeBold() const {
  return font_ != nullptr && (font_->Style & (FontBold | FontBoldExtra)) != 0;
}

// Painters recompute the pitch from the width instead of receiving it, so a bitmap with another
// pitch would be read askew; it is rejected here, as is one with too few bytes. antialias_ must
// already match the bitmap's format.
bool TGlyphRenderer::UsableGlyph(const platform::GlyphBitmap* glyph) const {
  if (glyph == nullptr || glyph->Empty() || glyph->blackBoxX <= 0 || glyph->blackBoxY <= 0) {
    return false;
  }
  const int32_t pitch = GlyphPitch(antialias_, glyph->blackBoxX);
  const size_t need = static_cast<size_t>(pitch) * static_cast<size_t>(glyph->blackBoxY);
  return glyph->pitch == pitch && glyph->bits.size() >= need;
}

void TGlyphRenderer::CutGlyph(const platform::GlyphBitmap& glyph, int32_t column, int32_t row,
                              int32_t width, int32_t height) {
  if (column == 0 && row == 0 && width == glyph.blackBoxX && height == glyph.blackBoxY) {
    // No copy is made, so these rows are valid only as long as the service's bitmap is.
    glyphBits_ = glyph.bits.data();
    return;
  }
  // The copy is packed to the pitch of the cut width, because that is the pitch painters and
  // wideners will compute.
  const int32_t pitch = GlyphPitch(antialias_, width);
  const size_t need = static_cast<size_t>(pitch) * static_cast<size_t>(height);
  if (glyphBuffer_.size() < need) glyphBuffer_.resize(need);
  // Gray glyphs have one byte per pixel, 1-bit glyphs eight pixels per byte: column 16 starts at
  // byte 16 or at byte 2.
  const size_t first = antialias_ ? static_cast<size_t>(column) : static_cast<size_t>(column) / 8;
  const size_t used = antialias_ ? static_cast<size_t>(width) : (static_cast<size_t>(width) + 7) / 8;
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* out = RowOf(glyphBuffer_.data(), j, pitch);
    std::memcpy(out, RowOf(glyph.bits.data(), row + j, glyph.pitch) + first, used);
    // The buffer is reused, so the padding could still hold bytes of an earlier glyph.
    std::memset(out + used, 0, static_cast<size_t>(pitch) - used);
  }
  // Taken after the resize, which may have moved the storage.
  glyphBits_ = glyphBuffer_.data();
}

void TGlyphRenderer::RenderGlyph(TGlyphPainter& painter, int32_t x, int32_t y,
                                 platform::GlyphFont& source, int32_t code, int32_t ascent) {
  // Set before the fetch because the glyph check, the cut and the painter's reach all depend on
  // it. Without a font, gray glyphs are used.
  antialias_ = font_ == nullptr || (font_->Style & FontAntialias) != 0;
  if (!antialias_) {
    RenderGlyphMono(painter, x, y, source, code, ascent);
    return;
  }
  PlaceGlyph(painter, x, y, source.Glyph(code, platform::GlyphFormat::Gray17, matrix_), ascent);
}

void TGlyphRenderer::RenderGlyphMono(TGlyphPainter& painter, int32_t x, int32_t y,
                                     platform::GlyphFont& source, int32_t code, int32_t ascent) {
  // Set again here since this method can also be called directly, without RenderGlyph having
  // chosen the format.
  antialias_ = false;
  PlaceGlyph(painter, x, y, source.Glyph(code, platform::GlyphFormat::Mono, matrix_), ascent);
}

// Glyphs, offsets and reaches this far from the origin are never cut, so that no sum below can
// wrap around where the painters' sums do.
constexpr int64_t kCutLimit = int64_t{1} << 28;

void TGlyphRenderer::PlaceGlyph(TGlyphPainter& painter, int32_t x, int32_t y,
                                const platform::GlyphBitmap* glyph, int32_t ascent) {
  if (!UsableGlyph(glyph)) return;
  const int32_t width = glyph->blackBoxX;
  const int32_t height = glyph->blackBoxY;
  int32_t left = WrapAdd32(x, glyph->originX);
  // With y = 100, ascent 20 and originY 18, the glyph's top row is 102.
  int32_t top = WrapAdd32(y, WrapAdd32(ascent, -glyph->originY));
  const bool bold = WantsFakeBold();
  // The part of the glyph that can show: rows [row, rowEnd) and input columns [column,
  // columnEnd). A widened column c mixes input columns c - 1 and c, so one more column on the
  // left is kept; 1-bit rows are cut at whole bytes.
  int64_t row = 0;
  int64_t rowEnd = height;
  int64_t column = 0;
  int64_t columnEnd = width;
  TRect reach{};
  // If the painter gives no reach or the position is extreme, the ranges keep the whole glyph and
  // clipping is left to the painter.
  if (painter.GlyphReach(&reach) && std::abs(int64_t{left}) < kCutLimit &&
      std::abs(int64_t{top}) < kCutLimit) {
    // A bold glyph shows one column more than its bitmap has, so a glyph whose widened column
    // alone is visible must not be dropped.
    const int64_t shownWidth = int64_t{width} + (bold ? 1 : 0);
    row = std::max<int64_t>(0, int64_t{reach.top} - top);
    rowEnd = std::min<int64_t>(height, int64_t{reach.bottom} - top);
    const int64_t shown = std::max<int64_t>(0, int64_t{reach.left} - left);
    const int64_t shownEnd = std::min<int64_t>(shownWidth, int64_t{reach.right} - left);
    if (rowEnd <= row || shownEnd <= shown) return;  // nothing of it can show
    // With left = -5 and a reach starting at 0, shown is 5 and a bold glyph is kept from column 4.
    // That first column lacks its left neighbour's ink after widening, but it lies outside the
    // reach. For 1-bit glyphs, 4 is rounded down to 0. The kept range has at least one column,
    // even when just the widened column shows.
    column = std::max<int64_t>(0, shown - (bold ? 1 : 0));
    if (!antialias_) column &= ~int64_t{7};
    columnEnd = std::min<int64_t>(width, shownEnd);
  }
  CutGlyph(*glyph, static_cast<int32_t>(column), static_cast<int32_t>(row),
           static_cast<int32_t>(columnEnd - column), static_cast<int32_t>(rowEnd - row));
  int32_t cutWidth = static_cast<int32_t>(columnEnd - column);
  const int32_t cutHeight = static_cast<int32_t>(rowEnd - row);
  // The position moves by what was cut off, so the remaining pixels land where they would have in
  // the whole glyph.
  left = WrapAdd32(left, static_cast<int32_t>(column));
  top = WrapAdd32(top, static_cast<int32_t>(row));
  // Widening reads the rows CutGlyph selected and then points glyphBits_ at its own buffer. The
  // painter needs the new width, since it fixes the pitch.
  if (bold) cutWidth = antialias_ ? WidenGray(cutWidth, cutHeight) : WidenMono(cutWidth, cutHeight);
  painter.PaintGlyph(left, top, cutWidth, cutHeight);
}

// Every inked pixel of level c is combined into its own column and the next one: an empty
// output pixel takes c, any other becomes ((16 - c) * out >> 4) + c.
int32_t TGlyphRenderer::WidenGray(int32_t width, int32_t height) {
  // The input rows are the glyph's own or the cut copy, not boldBuffer_, so resizing and clearing
  // that buffer cannot disturb them.
  const int32_t pitch = platform::GlyphGrayPitch(width);
  const int32_t widened = width + 1;
  const int32_t outPitch = platform::GlyphGrayPitch(widened);
  const size_t need = static_cast<size_t>(outPitch) * static_cast<size_t>(height);
  if (boldBuffer_.size() < need) boldBuffer_.resize(need);
  // The mixing below treats 0 as an empty pixel, so levels left from an earlier glyph have to go.
  std::memset(boldBuffer_.data(), 0, need);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = RowOf(glyphBits_, row, pitch);
    uint8_t* out = RowOf(boldBuffer_.data(), row, outPitch);
    for (int32_t i = 0; i < width; ++i) {
      const uint32_t c = in[i];
      if (c == 0) continue;
      for (int32_t k = i; k <= i + 1; ++k) {
        const uint32_t o = out[k];
        // Two neighbours of level 8 become 8, 12, 8: the middle one is (8 * 8 >> 4) + 8. For
        // levels up to 16 the result stays at or below 16, since (16 - c) * o >> 4 is at most 16 -
        // c.
        out[k] = static_cast<uint8_t>(o == 0 ? c : (((16 - c) * o) >> 4) + c);
      }
    }
  }
  glyphBits_ = boldBuffer_.data();
  return widened;
}

// Each row ORed with itself shifted right by one pixel, the bit leaving a byte entering the next.
int32_t TGlyphRenderer::WidenMono(int32_t width, int32_t height) {
  const int32_t pitch = platform::GlyphMonoPitch(width);
  const int32_t widened = width + 1;
  const int32_t outPitch = platform::GlyphMonoPitch(widened);
  const size_t need = static_cast<size_t>(outPitch) * static_cast<size_t>(height);
  if (boldBuffer_.size() < need) boldBuffer_.resize(need);
  const int32_t usedBytes = (width + 7) / 8;
  // Keeps the leading width % 8 bits of the last used byte: a width of 12 gives 0xF0. Stray bits
  // beyond the width would otherwise be smeared into visible ink.
  const uint8_t lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF00u >> (width % 8));
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = RowOf(glyphBits_, row, pitch);
    uint8_t* out = RowOf(boldBuffer_.data(), row, outPitch);
    uint32_t carry = 0;
    // Runs over the full output pitch, which clears the padding without a separate memset and
    // gives the last carry a place. At width 8, the byte 0x01 becomes 0x01, 0x80. Input is read
    // only within its used bytes.
    for (int32_t b = 0; b < outPitch; ++b) {
      uint32_t v = b < usedBytes ? in[b] : 0;
      if (b == usedBytes - 1) v &= lastMask;  // bits past the width count as clear
      out[b] = static_cast<uint8_t>(v | (v >> 1) | carry);
      carry = (v & 1u) << 7;
    }
  }
  glyphBits_ = boldBuffer_.data();
  return widened;
}

// ---------------------------------------------------------------------------------------------
// Painters

void TGlyphImagePainter::PaintGlyph(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Without a font the style is 0, so the face alone is drawn. This also keeps the shadow branch
  // from using a null font.
  const TFont* font = renderer_.CurrentFont();
  const uint32_t style = font != nullptr ? font->Style : 0;
  if (font != nullptr) {
    const TPoint offset = font->GetDrawOffset();
    x = WrapAdd32(x, offset.x);
    y = WrapAdd32(y, offset.y);
  }
  const TArgbColor edge = renderer_.CurrentEdgeColor();
  // Later copies cover earlier ones, so the order matters: shadow at the back, then the outline,
  // and the face last. With x = 10 and ShadowX = -3, the offset moves the face to 13 and the
  // shadow falls at 10.
  if (style & FontShadow) {
    PaintGlyphWith(WrapAdd32(x, font->ShadowX), WrapAdd32(y, font->ShadowY), width, height, edge);
  }
  if (style & FontOutline) {
    PaintGlyphWith(WrapAdd32(x, -1), y, width, height, edge);
    PaintGlyphWith(WrapAdd32(x, 1), y, width, height, edge);
    PaintGlyphWith(x, WrapAdd32(y, -1), width, height, edge);
    PaintGlyphWith(x, WrapAdd32(y, 1), width, height, edge);
  }
  PaintGlyphWith(x, y, width, height, renderer_.CurrentTextColor());
}

namespace {

// The rectangle of glyph positions whose pixels land inside `bounds` when drawn at any offset in
// [minX, maxX] x [minY, maxY]; false when an offset is too large to add without wrapping.
bool ReachOf(const TRect& bounds, int64_t minX, int64_t maxX, int64_t minY, int64_t maxY,
             TRect* reach) {
  // For bounds 0 to 100 and offsets -1 to 2, the reach runs from -2 to 101, the end being
  // exclusive: a pixel at -2 shows at 0 through offset 2, and one at 100 shows at 99 through
  // offset -1.
  for (int64_t v : {minX, maxX, minY, maxY}) {
    if (std::abs(v) >= kCutLimit) return false;
  }
  *reach = TRect{static_cast<int32_t>(bounds.left - maxX), static_cast<int32_t>(bounds.top - maxY),
                 static_cast<int32_t>(bounds.right - minX),
                 static_cast<int32_t>(bounds.bottom - minY)};
  return true;
}

}  // namespace

bool TGlyphImagePainter::GlyphReach(TRect* reach) const {
  // The renderer then passes whole glyphs, and PaintGlyphWith returns without drawing them.
  if (!target_.HasPixels()) return false;
  // Has to be the same rectangle PaintGlyphWith clips to; a smaller one here would lose visible
  // pixels.
  const TRect bounds{std::max(target_.Clip.left, 0), std::max(target_.Clip.top, 0),
                     std::min(target_.Clip.right, target_.Width),
                     std::min(target_.Clip.bottom, target_.Height)};
  // The copies of PaintGlyph: the face at the draw offset, the shadow and the outline around it.
  const TFont* font = renderer_.CurrentFont();
  if (font == nullptr) return ReachOf(bounds, 0, 0, 0, 0, reach);
  const TPoint offset = font->GetDrawOffset();
  // The ranges start at 0 because the face itself is drawn without a further offset. A copy added
  // to PaintGlyph must be added here as well, or glyphs would be cut too tightly near the edges.
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  if (font->Style & FontShadow) {
    minX = std::min<int64_t>(minX, font->ShadowX);
    maxX = std::max<int64_t>(maxX, font->ShadowX);
    minY = std::min<int64_t>(minY, font->ShadowY);
    maxY = std::max<int64_t>(maxY, font->ShadowY);
  }
  if (font->Style & FontOutline) {
    minX = std::min<int64_t>(minX, -1);
    maxX = std::max<int64_t>(maxX, 1);
    minY = std::min<int64_t>(minY, -1);
    maxY = std::max<int64_t>(maxY, 1);
  }
  // PaintGlyph adds the draw offset to its copies, so both ends shift by it. An outline with
  // ShadowX = 2 spans -1 to 2, and the offset of 1 makes that 0 to 3.
  return ReachOf(bounds, minX + offset.x, maxX + offset.x, minY + offset.y, maxY + offset.y,
                 reach);
}

void TGlyphImagePainter::PaintGlyphWith(int32_t x, int32_t y, int32_t width, int32_t height,
                                        uint32_t colour) {
  if (!target_.HasPixels() || width <= 0 || height <= 0) return;
  // The clip rectangle, kept inside the image.
  TRect bounds{std::max(target_.Clip.left, 0), std::max(target_.Clip.top, 0),
               std::min(target_.Clip.right, target_.Width),
               std::min(target_.Clip.bottom, target_.Height)};
  GlyphClip clip;
  // Clipping is repeated for each copy because the reach covers the copies together, and a single
  // one can still stick out.
  if (!ClipGlyph(x, y, width, height, bounds, &clip)) return;
  const bool antialias = renderer_.Antialias();
  const int32_t pitch = GlyphPitch(antialias, width);
  // The pitch comes from the unclipped width, as the rows are still laid out for it; only the
  // starting row and pixel move.
  const uint8_t* rows = RowOf(renderer_.GlyphBuffer(), clip.srcY, pitch);
  TArgbColor* target = target_.PixelAddress(clip.left, clip.top);
  if (antialias) {
    BlitGlyphGray4(target, rows + clip.srcX, clip.width, clip.height, target_.Stride, pitch,
                   colour);
    return;
  }
  // A left clip on a byte boundary needs no realignment, just a later first byte.
  if (clip.srcX % 8 == 0) {
    BlitGlyphMono(target, rows + clip.srcX / 8, clip.width, clip.height, target_.Stride, pitch,
                  colour);
    return;
  }
  // Cut off on the left within a byte: realign the remaining bits to start a byte.
  const int32_t shiftedPitch = platform::GlyphMonoPitch(clip.width);
  // assign zeroes the buffer even when its size is unchanged, which SetMonoBit relies on.
  shifted_.assign(static_cast<size_t>(shiftedPitch) * static_cast<size_t>(clip.height), 0);
  for (int32_t row = 0; row < clip.height; ++row) {
    const uint8_t* in = RowOf(rows, row, pitch);
    uint8_t* out = RowOf(shifted_.data(), row, shiftedPitch);
    for (int32_t i = 0; i < clip.width; ++i) {
      // With srcX = 3, input bit 3 becomes bit 0 of the output row.
      if (MonoBit(in, clip.srcX + i)) SetMonoBit(out, i);
    }
  }
  BlitGlyphMono(target, shifted_.data(), clip.width, clip.height, target_.Stride, shiftedPitch,
                colour);
}

bool TGlyphCoveragePainter::GlyphReach(TRect* reach) const {
  if (coverage_.IsEmpty()) return false;
  const TRect bounds{0, 0, coverage_.Width, coverage_.Height};
  // Only gray glyphs are dilated, by the outline width PaintGlyph passes on.
  const int64_t r = outlineWidth_ > 0 && renderer_.Antialias() ? outlineWidth_ : 0;
  // A buffer of 100 by 50 with radius 2 gives a reach from -2 to 102 and from -2 to 52, so ink
  // just outside the buffer still contributes its square.
  return ReachOf(bounds, -r, r, -r, r, reach);
}

void TGlyphCoveragePainter::PaintGlyph(int32_t x, int32_t y, int32_t width, int32_t height) {
  // A width of zero or less takes the plain path below, which stores values instead of adding
  // them.
  if (outlineWidth_ > 0) {
    PaintGlyphWith(x, y, width, height, static_cast<uint32_t>(outlineWidth_));
    return;
  }
  if (coverage_.IsEmpty() || width <= 0 || height <= 0) return;
  GlyphClip clip;
  if (!ClipGlyph(x, y, width, height, TRect{0, 0, coverage_.Width, coverage_.Height}, &clip)) {
    return;
  }
  const bool antialias = renderer_.Antialias();
  const int32_t pitch = GlyphPitch(antialias, width);
  for (int32_t row = 0; row < clip.height; ++row) {
    const uint8_t* in = RowOf(renderer_.GlyphBuffer(), clip.srcY + row, pitch);
    uint8_t* out = RowOf(coverage_.data, clip.top + row, coverage_.pitch) + clip.left;
    for (int32_t i = 0; i < clip.width; ++i) {
      // A gray pixel of level 0 stores 0 and so erases what an overlapping neighbour left there,
      // whereas a clear bit of a 1-bit glyph leaves the byte as it was.
      if (antialias) {
        const uint32_t g = in[clip.srcX + i];
        // Level 1 gives 15, level 8 gives 127 and level 16 gives 255. Level 0 is handled apart
        // because 16 * 0 - 1 would wrap around in unsigned arithmetic and end up as 255.
        out[i] = static_cast<uint8_t>(g == 0 ? 0 : std::min<uint32_t>(16 * g - 1, 255));
      } else if (MonoBit(in, clip.srcX + i)) {
        out[i] = 255;
      }
    }
  }
}

void TGlyphCoveragePainter::PaintGlyphWith(int32_t x, int32_t y, int32_t width, int32_t height,
                                           uint32_t outlineWidth) {
  if (coverage_.IsEmpty() || width <= 0 || height <= 0) return;
  const bool antialias = renderer_.Antialias();
  const int32_t pitch = GlyphPitch(antialias, width);
  const int64_t bufferW = coverage_.Width;
  const int64_t bufferH = coverage_.Height;
  // This path ignores the width, and GlyphReach likewise uses radius 0 for 1-bit glyphs.
  if (!antialias) {
    // 1-bit glyphs: 255 per set bit, no dilation.
    GlyphClip clip;
    if (!ClipGlyph(x, y, width, height, TRect{0, 0, coverage_.Width, coverage_.Height}, &clip)) {
      return;
    }
    for (int32_t row = 0; row < clip.height; ++row) {
      const uint8_t* in = RowOf(renderer_.GlyphBuffer(), clip.srcY + row, pitch);
      uint8_t* out = RowOf(coverage_.data, clip.top + row, coverage_.pitch) + clip.left;
      for (int32_t i = 0; i < clip.width; ++i) {
        if (MonoBit(in, clip.srcX + i)) out[i] = 255;
      }
    }
    return;
  }
  // The square around each inked pixel, cut to the buffer row by row, so that it never runs on
  // into the neighbouring row at the left or right edge.
  const int64_t r = std::min<int64_t>(outlineWidth, INT32_MAX);
  for (int32_t gy = 0; gy < height; ++gy) {
    const uint8_t* in = RowOf(renderer_.GlyphBuffer(), gy, pitch);
    const int64_t cy = static_cast<int64_t>(y) + gy;
    // Centre and radius are added in 64 bits, so a huge radius cannot wrap. With cy = 0 and r = 1
    // in a taller buffer, rows 0 to 1 are touched.
    const int64_t rowFrom = std::max<int64_t>(cy - r, 0);
    const int64_t rowTo = std::min<int64_t>(cy + r, bufferH - 1);
    if (rowFrom > rowTo) continue;
    for (int32_t gx = 0; gx < width; ++gx) {
      const uint32_t g = in[gx];
      if (g == 0) continue;
      const uint32_t value = std::min<uint32_t>(16 * g - 1, 255);
      const int64_t cx = static_cast<int64_t>(x) + gx;
      const int64_t colFrom = std::max<int64_t>(cx - r, 0);
      const int64_t colTo = std::min<int64_t>(cx + r, bufferW - 1);
      // The square of this pixel lies wholly to the left or right of the buffer.
      if (colFrom > colTo) continue;
      for (int64_t row = rowFrom; row <= rowTo; ++row) {
        uint8_t* out = RowOf(coverage_.data, row, coverage_.pitch);
        for (int64_t col = colFrom; col <= colTo; ++col) {
          // Values add to what the buffer already holds, including ink from earlier glyphs, so its
          // contents before drawing matter. Under two overlapping squares of level 8 a zero byte
          // becomes 127 + 127 = 254, and a third brings it to the limit of 255.
          out[col] = static_cast<uint8_t>(std::min<uint32_t>(out[col] + value, 255));
        }
      }
    }
  }
}
