// The glyph service: outline fonts by face name, height, weight and italic flag, their text
// metrics, and per character a coverage bitmap in 17 gray levels or in 1 bit, placed by a
// black box and an origin, optionally transformed by a 2 x 2 matrix. The engine's glyph renderer
// draws every text from these bitmaps; nothing else of the platform's text output is used.
//
// Characters are Shift-JIS codes (a single byte, or lead * 256 + trail); the source converts
// them to Unicode itself.
//
// Metrics of a font of requested height h (both backends):
//   - the full-width cell is h x h pixels: a double-byte character advances the pen by
//     `height` = h, a single-byte character by h / 2, whatever the glyph's own advance;
//   - `height` (tmHeight) = h, and `ascent` (tmAscent) is the part of the cell above the
//     baseline, so the cell spans [baseline - ascent, baseline - ascent + h);
//   - a glyph's black box is `blackBoxX` x `blackBoxY` pixels; its top-left pixel lies `originX`
//     pixels right of the pen and `originY` pixels above the baseline, so a glyph drawn with its
//     cell's top at y has its top row at y + ascent - originY.
// A negative h asks for the same font as |h|; 0 and heights above kMaxGlyphFontHeight cannot be
// created. The real backend's own choice of pixel size is described in glyphs_freetype.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Largest font height (pixels) a source creates; taller requests fail like any other.
inline constexpr int32_t kMaxGlyphFontHeight = 2048;
// Height of the default font, which draws when a font could not be created.
inline constexpr int32_t kDefaultGlyphFontHeight = 16;

// The font height a request asks for: |height|, or 0 when no font of that height is made.
inline int32_t GlyphFontPixelHeight(int32_t height) {
  int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
  return h >= 1 && h <= kMaxGlyphFontHeight ? static_cast<int32_t>(h) : 0;
}

struct FontRequest {
  std::string face;  // Shift-JIS face name; empty or unknown gives the default Japanese face
  int32_t height = 24;
  int32_t weight = 400;  // 400 regular, 700 bold, 1000 heavier; bold is emboldened outlines
  bool italic = false;   // slanted outlines
};

struct FontMetrics {
  int32_t height = 0;  // tmHeight: the cell height, and the advance of a double-byte character
  int32_t ascent = 0;  // tmAscent: cell top to baseline
};

// A 2 x 2 transformation of the glyph shapes in 16.16 fixed point, y pointing up:
// x' = eM11 * x + eM21 * y, y' = eM12 * x + eM22 * y. The identity leaves glyphs as they are.
struct GlyphMatrix {
  int32_t eM11 = 0x10000;
  int32_t eM12 = 0;
  int32_t eM21 = 0;
  int32_t eM22 = 0x10000;
  friend bool operator==(const GlyphMatrix&, const GlyphMatrix&) = default;
};

enum class GlyphFormat {
  Gray17,  // one byte per pixel, levels 0 (no ink) to 16 (full ink)
  Mono,    // one bit per pixel, most significant bit first
};

// Row pitches (bytes) of a glyph `width` pixels wide: rows are aligned to 4 bytes.
inline int32_t GlyphGrayPitch(int32_t width) { return ((width * 8 + 31) >> 5) * 4; }
inline int32_t GlyphMonoPitch(int32_t width) { return ((width + 31) >> 5) * 4; }

struct GlyphBitmap {
  int32_t blackBoxX = 0;  // width of the inked box
  int32_t blackBoxY = 0;  // height of the inked box
  int32_t originX = 0;    // pen to the box's left column
  int32_t originY = 0;    // baseline to the box's top row, upwards
  int32_t cellIncX = 0;   // the glyph's own advance (the renderer advances by the cell instead)
  int32_t cellIncY = 0;
  int32_t pitch = 0;  // bytes per row (GlyphGrayPitch or GlyphMonoPitch of blackBoxX)
  // pitch * blackBoxY bytes; empty for a character without ink (a space), which draws nothing.
  std::vector<uint8_t> bits;

  bool Empty() const { return bits.empty(); }
};

// One created font. Fonts may outlive the source that made them.
class GlyphFont {
public:
  virtual ~GlyphFont() = default;
  GlyphFont(const GlyphFont&) = delete;
  GlyphFont& operator=(const GlyphFont&) = delete;
  virtual FontMetrics Metrics() const = 0;
  // The glyph of a Shift-JIS code. The result is owned by the source and stays valid until the
  // next call on any font of the same source; never null (a character the face lacks gives the
  // face's replacement glyph, or no ink).
  virtual const GlyphBitmap* Glyph(int32_t code, GlyphFormat format, const GlyphMatrix& matrix) = 0;
  // The family actually used, in UTF-8 (for diagnostics and tests).
  virtual std::string FamilyName() const = 0;
  // A number no other font of the process has had: the identity of this creation.
  uint64_t Serial() const { return serial_; }

protected:
  GlyphFont() {
    static std::atomic<uint64_t> next{1};
    serial_ = next.fetch_add(1, std::memory_order_relaxed);
  }

private:
  uint64_t serial_ = 0;
};

class Glyphs {
public:
  virtual ~Glyphs() = default;
  // A font for the request, or null when none can be made (height out of range, no font at all).
  virtual std::unique_ptr<GlyphFont> CreateFont(const FontRequest& request) = 0;
  // The font used while no font was created: the default Japanese face at
  // kDefaultGlyphFontHeight. Owned by the source.
  virtual GlyphFont& DefaultFont() = 0;
};

// The glyph service in force.
inline Glyphs& GlyphService() { return *Services().glyphs; }

}  // namespace platform
