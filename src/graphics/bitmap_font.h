// A font cut out of one image: a grid of equal cells read left to right, top to bottom, one per
// character code from a first code on, for the character codes 32..127. The string sprites draw
// their characters through its glyph views.
#pragma once

#include <array>
#include <cstdint>

#include "base/geometry.h"
#include "graphics/image_view.h"

class TArgbImage;

class TBitmapFont {
 public:
  static constexpr int32_t kGlyphCount = 96;  // codes 32..127

  TBitmapFont() = default;
  virtual ~TBitmapFont() = default;
  TBitmapFont(const TBitmapFont&) = delete;
  TBitmapFont& operator=(const TBitmapFont&) = delete;

  virtual TSize GetGlyphSize() const { return CellSize; }
  virtual TSize GetAdvance() const { return Advance; }
  virtual void SetAdvance(int32_t x, int32_t y) { Advance = TSize{x, y}; }
  virtual TArgbImage* GetImage() const { return Image; }
  // The view of code index + 32; null for an index outside 0..95.
  virtual TImageView* GetGlyph(int32_t index);
  // Cells of (image width / columns) x (image height / rows); code firstCode + i gets cell i.
  // Codes outside 32..127 are skipped. The advance becomes (cell width, 0). False, the font
  // unchanged, for a null image or a grid of fewer than one column or row.
  virtual bool Create(TArgbImage* image, int32_t columns, int32_t rows, int32_t firstCode,
                      int32_t lastCode);
  virtual bool CreateForward(TArgbImage* image, int32_t columns, int32_t rows, int32_t firstCode,
                             int32_t lastCode) {
    return Create(image, columns, rows, firstCode, lastCode);
  }

  TArgbImage* Image = nullptr;  // not owned
  TSize CellSize{};
  TSize Advance{};
  std::array<TImageView, kGlyphCount> Glyphs;
};
