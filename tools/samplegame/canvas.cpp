/*
 * Draws into a Canvas in software. The shape functions walk a clipped bounding box, work out how
 * much of a pixel the shape covers and pass that to Blend, which composites the colour over what
 * is there; Fill and VerticalGradient overwrite pixels instead. Text takes the same route, with
 * FreeType's glyph bitmaps as coverage. DrawText and TextWidth share one font face that is loaded
 * on first use, and its pixel size is shared state, so both set the size before they load glyphs.
 */
#include "samplegame/canvas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

namespace samplegame {

namespace {

uint8_t Channel(uint32_t c, int shift) { return static_cast<uint8_t>(c >> shift); }

uint32_t Pack(float a, float r, float g, float b) {
  // The clamp comes before the rounding, so the largest value is 255.5, which truncates to 255 and
  // can't spill into the next channel.
  auto q = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

// Coverage of a pixel by a shape given as a signed distance (negative inside).
float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

}  // namespace

void Blend(Canvas& c, int32_t x, int32_t y, uint32_t colour, float coverage) {
  // Callers may pass pixels outside the canvas; they are dropped here, before At computes an
  // index.
  if (x < 0 || y < 0 || x >= c.width || y >= c.height || coverage <= 0.0f) return;
  uint32_t& d = c.At(x, y);
  const float sa = Channel(colour, 24) / 255.0f * std::min(coverage, 1.0f);
  const float da = Channel(d, 24) / 255.0f;
  const float oa = sa + da * (1.0f - sa);
  // Both layers are fully transparent here, and the division by oa below would be by zero.
  if (oa <= 0.0f) {
    d = 0;
    return;
  }
  // Colours are weighted by alpha and divided by the resulting alpha, since they are stored
  // unmultiplied. White at half alpha over an empty pixel gives 255 * 0.5 / 0.5 = 255, so it stays
  // white instead of turning grey.
  auto ch = [&](int shift) {
    return (Channel(colour, shift) * sa + Channel(d, shift) * da * (1.0f - sa)) / oa;
  };
  d = Pack(oa * 255.0f, ch(16), ch(8), ch(0));
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
  // The bytes promote to int, so the difference may be negative: from 200 to 100 at t = 0.25 gives
  // 175. A t outside 0..1 extrapolates, and Pack clamps the result.
  auto ch = [&](int s) { return Channel(a, s) + (Channel(b, s) - Channel(a, s)) * t; };
  return Pack(ch(24), ch(16), ch(8), ch(0));
}

uint32_t Lighter(uint32_t colour, float amount) {
  // Mix moves the alpha towards 255 as well, so the original alpha is put back.
  return (Mix(colour, 0xFFFFFFFFu, amount) & 0x00FFFFFFu) | (colour & 0xFF000000u);
}

uint32_t Darker(uint32_t colour, float amount) {
  return (Mix(colour, 0xFF000000u, amount) & 0x00FFFFFFu) | (colour & 0xFF000000u);
}

void Fill(Canvas& c, uint32_t colour) { std::fill(c.pixels.begin(), c.pixels.end(), colour); }

void VerticalGradient(Canvas& c, int32_t y0, int32_t y1, uint32_t top, uint32_t bottom) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, c.height);
  for (int32_t y = y0; y < y1; ++y) {
    // Dividing by the row count less one makes the last row exactly bottom: five rows get t = 0,
    // 0.25, 0.5, 0.75 and 1. A single row gets top. The bounds are already clipped, so the ramp
    // spans the visible rows only.
    const uint32_t colour = Mix(top, bottom, y1 - y0 > 1 ? float(y - y0) / float(y1 - y0 - 1) : 0);
    for (int32_t x = 0; x < c.width; ++x) c.At(x, y) = colour;
  }
}

void FillRect(Canvas& c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  for (int32_t j = std::max(y, 0); j < std::min(y + h, c.height); ++j) {
    for (int32_t i = std::max(x, 0); i < std::min(x + w, c.width); ++i) Blend(c, i, j, colour);
  }
}

void FillRoundRect(Canvas& c, float x, float y, float w, float h, float r, uint32_t colour) {
  // A radius beyond half the shorter side would make the corners overlap; 100 x 20 with r = 30
  // uses 10 and becomes a pill.
  r = std::min({r, w / 2, h / 2});
  for (int32_t j = std::max(int32_t(y) - 1, 0); j < std::min(int32_t(y + h) + 1, c.height); ++j) {
    for (int32_t i = std::max(int32_t(x) - 1, 0); i < std::min(int32_t(x + w) + 1, c.width); ++i) {
      const float px = i + 0.5f, py = j + 0.5f;
      const float qx = std::fabs(px - (x + w / 2)) - (w / 2 - r);
      const float qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
      const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
      // Signed distance to the edge: the first term counts outside the inner box, the second
      // inside it. For 20 x 20 with r = 5, the centre has qx = qy = -5 and d = -10, full coverage;
      // an offset of (9, 9) has qx = qy = 4 and d = 0.66, no coverage.
      const float d = outside + std::min(std::max(qx, qy), 0.0f) - r;
      Blend(c, i, j, colour, Coverage(d));
    }
  }
}

void FillEllipse(Canvas& c, float cx, float cy, float rx, float ry, uint32_t colour) {
  if (rx <= 0 || ry <= 0) return;
  for (int32_t j = std::max(int32_t(cy - ry) - 1, 0); j < std::min(int32_t(cy + ry) + 2, c.height); ++j) {
    for (int32_t i = std::max(int32_t(cx - rx) - 1, 0); i < std::min(int32_t(cx + rx) + 2, c.width); ++i) {
      const float dx = (i + 0.5f - cx) / rx, dy = (j + 0.5f - cy) / ry;
      // k is 1 on the outline, below 1 inside and above 1 outside.
      const float k = std::sqrt(dx * dx + dy * dy);
      // Distance in pixels, approximately, along the smaller radius.
      const float d = (k - 1.0f) * std::min(rx, ry);
      Blend(c, i, j, colour, Coverage(d));
    }
  }
}

void Line(Canvas& c, float x0, float y0, float x1, float y1, float thickness, uint32_t colour) {
  const float r = thickness / 2;
  const float minX = std::min(x0, x1) - r - 1, maxX = std::max(x0, x1) + r + 1;
  const float minY = std::min(y0, y1) - r - 1, maxY = std::max(y0, y1) + r + 1;
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  for (int32_t j = std::max(int32_t(minY), 0); j < std::min(int32_t(maxY) + 1, c.height); ++j) {
    for (int32_t i = std::max(int32_t(minX), 0); i < std::min(int32_t(maxX) + 1, c.width); ++i) {
      const float px = i + 0.5f - x0, py = j + 0.5f - y0;
      // Nearest point of the segment as a fraction of its length. Clamping it to the end points
      // makes the round ends, and a line of zero length becomes a dot.
      const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
      const float d = std::hypot(px - t * dx, py - t * dy) - r;
      Blend(c, i, j, colour, Coverage(d));
    }
  }
}

void FillPolygon(Canvas& c, const std::vector<float>& xy, uint32_t colour) {
  const size_t n = xy.size() / 2;
  // Also keeps n - 1 in the edge loop from wrapping around when the list is empty.
  if (n < 3) return;
  float minY = xy[1], maxY = xy[1], minX = xy[0], maxX = xy[0];
  for (size_t k = 0; k < n; ++k) {
    minX = std::min(minX, xy[2 * k]), maxX = std::max(maxX, xy[2 * k]);
    minY = std::min(minY, xy[2 * k + 1]), maxY = std::max(maxY, xy[2 * k + 1]);
  }
  auto inside = [&](float px, float py) {
    bool in = false;
    for (size_t a = 0, b = n - 1; a < n; b = a++) {
      const float ax = xy[2 * a], ay = xy[2 * a + 1], bx = xy[2 * b], by = xy[2 * b + 1];
      // The first test holds only for edges that cross the sample's height, so by - ay is not
      // zero. Its one-sided comparison counts a vertex shared by two edges once.
      if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax) in = !in;
    }
    return in;
  };
  for (int32_t j = std::max(int32_t(minY), 0); j < std::min(int32_t(maxY) + 1, c.height); ++j) {
    for (int32_t i = std::max(int32_t(minX), 0); i < std::min(int32_t(maxX) + 1, c.width); ++i) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes; 8 hits of 16
        // give coverage 0.5.
        for (int sx = 0; sx < 4; ++sx) hits += inside(i + (sx + 0.5f) / 4, j + (sy + 0.5f) / 4);
      }
      if (hits > 0) Blend(c, i, j, colour, hits / 16.0f);
    }
  }
}

// ---- text ----

namespace {

struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Set before the first attempt, so a failed load is not repeated for each text.
  bool tried = false;
  ~Face() {
    // The face goes first, because closing the library also destroys the faces that belong to it.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FT_Face TheFace() {
  static Face face;
  if (face.tried) return face.face;
  face.tried = true;
  if (FT_Init_FreeType(&face.library) != 0) return nullptr;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return nullptr;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  // fontconfig needs both substitutions before matching. The match is the closest installed font,
  // so another face may be loaded when the named one is absent.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* file = nullptr;
  // file points into match, so match is destroyed only after the face has been opened.
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    if (FT_New_Face(face.library, reinterpret_cast<const char*>(file), 0, &face.face) != 0) {
      face.face = nullptr;
    }
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return face.face;
}

std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    // The lead byte gives the number of continuation bytes, each adding six bits. E3 81 82 has
    // two: 3, then 193, then 12354, which is U+3042.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) {
      cp = cp << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

}  // namespace

int32_t TextWidth(const std::string& utf8, int32_t pixelSize) {
  FT_Face face = TheFace();
  if (face == nullptr) return 0;
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  int32_t width = 0;
  for (uint32_t cp : CodePoints(utf8)) {
    // Advances come in 1/64 pixel: 832 >> 6 is 13. A character that fails to load adds nothing,
    // just as DrawText skips it without moving the pen.
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  }
  return width;
}

bool DrawText(Canvas& c, const std::string& utf8, float x, float y, int32_t pixelSize,
              uint32_t colour, bool centred) {
  FT_Face face = TheFace();
  if (face == nullptr) return false;
  if (centred) x -= TextWidth(utf8, pixelSize) / 2.0f;
  // Needed even though TextWidth sets the same size, since that call happens only for centred
  // text.
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  float pen = x;
  for (uint32_t cp : CodePoints(utf8)) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    // bitmap_top counts upwards from the baseline while canvas rows count downwards, hence the
    // subtraction.
    const int32_t left = int32_t(pen) + g->bitmap_left, top = int32_t(y) - g->bitmap_top;
    for (uint32_t row = 0; row < g->bitmap.rows; ++row) {
      for (uint32_t col = 0; col < g->bitmap.width; ++col) {
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const uint8_t v = g->bitmap.buffer[row * g->bitmap.pitch + col];
        if (v != 0) Blend(c, left + int32_t(col), top + int32_t(row), colour, v / 255.0f);
      }
    }
    pen += g->advance.x >> 6;
  }
  return true;
}

}  // namespace samplegame
