// A glyph source of hand-made glyphs for tests: no font files, no rasteriser, every shape known
// in advance, and a record of what was asked.
//
// A font of height h (any face) has tmHeight h and tmAscent h - h / 4 (18 for 24). Unless a
// shape was set for it, a character has a solid block of level 16: one pixel in from the left of
// its cell and one pixel below the cell's top, h - 2 rows high and cell - 2 columns wide (the cell
// is h wide for a double-byte code, h / 2 for a single-byte one); spaces (0x20, 0x8140) and code
// 0 have no ink. Shapes set with SetShape are used at every height. The 1-bit form of a glyph
// has a bit set wherever its gray level is 8 or more. Weight, italic and the matrix do not
// change the shapes; they are only recorded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace platform {

// A glyph shape: gray levels 0..16, row by row, width x height values.
struct FakeGlyphShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  std::vector<uint8_t> levels;
};

// One glyph request as the fake saw it.
struct FakeGlyphRequest {
  int32_t code = 0;
  int32_t height = 0;
  GlyphFormat format = GlyphFormat::Gray17;
  GlyphMatrix matrix;
};

class FakeGlyphs final : public Glyphs {
public:
  FakeGlyphs();
  ~FakeGlyphs() override;

  std::unique_ptr<GlyphFont> CreateFont(const FontRequest& request) override;
  GlyphFont& DefaultFont() override;

  // Gives the code this shape from now on, at every height.
  void SetShape(int32_t code, const FakeGlyphShape& shape);

  // Every font request and every glyph request so far, in order (the first 100000 of each).
  const std::vector<FontRequest>& FontRequests() const;
  const std::vector<FakeGlyphRequest>& GlyphRequests() const;
  void ClearRecords();

  struct State;

private:
  std::shared_ptr<State> state_;
  std::unique_ptr<GlyphFont> default_;
};

}  // namespace platform
