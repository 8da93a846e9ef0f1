/*
 * Lays a grid over one image and points each printable character's view at its cell, so drawing a
 * character needs only a lookup by code minus 32.
 */
#include "graphics/bitmap_font.h"

#include <algorithm>

#include "graphics/argb_image.h"

TImageView* TBitmapFont::GetGlyph(int32_t index) {
  if (index < 0 || index >= kGlyphCount) return nullptr;
  return &Glyphs[static_cast<size_t>(index)];
}

bool TBitmapFont::Create(TArgbImage* image, int32_t columns, int32_t rows, int32_t firstCode,
                         int32_t lastCode) {
  if (image == nullptr || columns < 1 || rows < 1) return false;
  Image = image;
  const int32_t cw = image->Width / columns;
  const int32_t ch = image->Height / rows;
  CellSize = TSize{cw, ch};
  // Only codes 32..127 have a glyph, so no more than those are walked whatever the range.
  const int64_t first = firstCode;
  const int64_t last = lastCode;
  for (int64_t code = std::max<int64_t>(first, 32); code <= std::min<int64_t>(last, 127); ++code) {
    // The cell counts from firstCode even when codes below 32 are skipped: with firstCode 0, 16
    // columns and 8x16 cells, code 65 takes the cell at (8, 64) and lands in Glyphs[33].
    const int64_t i = code - first;
    const int64_t x = (i % columns) * cw;
    const int64_t y = (i / columns) * ch;
    TImageView& glyph = Glyphs[static_cast<size_t>(code - 32)];
    glyph.SetImage(image);
    glyph.SetSrcRect(TRect{static_cast<int32_t>(x), static_cast<int32_t>(y),
                           static_cast<int32_t>(x + cw), static_cast<int32_t>(y + ch)});
  }
  Advance = TSize{cw, 0};
  return true;
}
