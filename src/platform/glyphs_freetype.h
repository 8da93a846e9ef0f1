// The real glyph source: outline fonts through FreeType, faces found through fontconfig.
//
// Faces. The Shift-JIS face name is converted to UTF-8. The usual Japanese Windows faces
// ("ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ UI Gothic", "メイリオ",
// their ASCII spellings, and so on) stand for "IPAGothic". Any name is then looked up through
// fontconfig; a name fontconfig does not know, or a face without Japanese coverage, gives the
// default Japanese face (fontconfig's best match for the language "ja").
//
// Sizes. The fonts the game was made for have full-width glyphs exactly one em wide and an
// ascent plus descent of one em, so that a request of height h gave an h x h full-width cell. The
// pixel size (em) is chosen to keep that: em = h * unitsPerEm / (advance of a full-width
// character in font units), which is h for IPAGothic. Then
//   tmHeight = h,
//   tmAscent = round(h * ascender / (ascender - descender)) with the face's horizontal ascender
//              and descender (IPAGothic: 1802 and -246 of 2048, so 21 for h = 24).
// Glyphs are hinted outlines. Bold (weight 550 and above) emboldens the outline by em / 24
// pixels (at least one), twice that from weight 850; italic slants it by about 12 degrees; the
// matrix is applied after that through FreeType's transform. Gray glyphs are FreeType's 256
// coverage levels scaled to 0..16; 1-bit glyphs come from FreeType's monochrome rasteriser.
//
// Cache. Every glyph made is kept, keyed by face, pixel size, weight, italic, format, matrix and
// code, and shared by all fonts of the source (fonts re-created with the same request find their
// glyphs again). When the cached bitmaps exceed kCacheBudgetBytes the cache starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/glyphs.h"

namespace platform {

struct GlyphCacheStats {
  uint64_t rasterised = 0;  // glyphs rendered from outlines
  uint64_t hits = 0;        // glyph requests answered from the cache
  size_t glyphs = 0;        // glyphs held now
  size_t bytes = 0;         // bitmap bytes held now
};

class FreeTypeGlyphs final : public Glyphs {
public:
  static constexpr size_t kCacheBudgetBytes = 32u << 20;

  FreeTypeGlyphs();
  ~FreeTypeGlyphs() override;

  std::unique_ptr<GlyphFont> CreateFont(const FontRequest& request) override;
  GlyphFont& DefaultFont() override;

  GlyphCacheStats CacheStats() const;
  // Forgets every cached glyph (the counters are kept).
  void ClearCache();

  struct State;

private:
  std::shared_ptr<State> state_;
  std::unique_ptr<GlyphFont> default_;
};

}  // namespace platform
