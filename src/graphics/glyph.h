// Text rendered glyph by glyph from outline fonts into software images.
//
// TFont describes a font (face, height, style bits, colours, angle, outline width, shadow offset)
// and owns the created font of the glyph service. TGlyphRenderer walks a Shift-JIS text, fetches
// each character's glyph bitmap (17 gray levels, or 1 bit when the font is not anti-aliased),
// widens it for bold, and hands it to a painter: TGlyphImagePainter draws it into a TArgbImage
// with shadow and outline in the edge colour, TGlyphCoveragePainter writes it into an 8-bit
// coverage buffer, optionally dilated for an outline.
//
// Layout: the pen advances along x only, whatever the angle: by the font's cell height
// (tmHeight) for a double-byte character and by half of it for a single-byte one. A glyph is
// placed by its origin: its top-left pixel at (pen x + originX, cell top + ascent - originY).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "graphics/alpha_mask.h"
#include "graphics/argb_image.h"
#include "platform/glyphs.h"

// Style bits of a font; the same values are the text attributes of the message frames.
inline constexpr uint32_t FontBold = 0x001;
inline constexpr uint32_t FontItalic = 0x002;
inline constexpr uint32_t FontUnderline = 0x004;
inline constexpr uint32_t FontStrikeOut = 0x008;
inline constexpr uint32_t FontOutline = 0x010;    // four edge-coloured copies around the glyph
inline constexpr uint32_t FontShadow = 0x020;     // an edge-coloured copy at the shadow offset
inline constexpr uint32_t FontBoldExtra = 0x100;  // a second bold step (heavier weight)
inline constexpr uint32_t FontAntialias = 0x200;  // 17-level glyphs; 1-bit glyphs when clear

// "ＭＳ ゴシック" in Shift-JIS.
inline constexpr const char* kDefaultFontFace =
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

class TFont {
public:
  TFont() = default;
  // A copy takes the whole description but not the created font: it starts without one and with
  // NeedsCreate set.
  TFont(const TFont& other);
  TFont& operator=(const TFont& other);
  virtual ~TFont();

  // Creates the font from the description (weight 400 + 300 per set bit of FontBold and
  // FontBoldExtra, italic from FontItalic); true when a font came back. A failure leaves Handle
  // null, and drawing then uses the glyph service's default font.
  bool CreateFont();
  // Stores the height and creates the font.
  void SetHeight(int32_t height);
  void DeleteFont();

  // The weight CreateFont asks for.
  int32_t Weight() const;
  // The created font, or the glyph service's default font while there is none.
  platform::GlyphFont& FontInUse() const;
  // The identity of the created font (0 while none): changes with every creation.
  uint64_t HandleId() const { return Handle != nullptr ? Handle->Serial() : 0; }

  // Size of the text: the sum of the pen advances plus a margin, by tmHeight plus a margin. The
  // margins are |ShadowX| + 1 and |ShadowY| + 1 with FontShadow, and at least
  // 2 * OutlineWidth + 1 each with FontOutline.
  TSize Measure(const char* text) const;
  // Offset added to every glyph so that a shadow to the left or above, and a one-pixel outline,
  // stay inside a surface of the measured size.
  TPoint GetDrawOffset() const;

  bool NeedsCreate = true;  // the font must be created again before its next use
  std::unique_ptr<platform::GlyphFont> Handle;
  std::string FaceName = kDefaultFontFace;  // Shift-JIS
  uint32_t Style = FontAntialias;
  int32_t Height = 24;
  TArgbColor TextColor = 0xFFFFFFFF;
  TArgbColor EdgeColor = 0xFF1F1F1F;
  float Angle = 0;  // degrees; rotates the glyph shapes, not the pen
  int32_t OutlineWidth = 1;
  int32_t ShadowX = 2;
  int32_t ShadowY = 2;
};

// The glyph transformation for an angle in degrees: the identity for 0, else the rotation with
// each element trunc(cos or sin of the single-precision radian angle * 65536).
platform::GlyphMatrix BuildGlyphMatrix(float angle);

class TGlyphRenderer;

// Receives each glyph of one drawing. The glyph lies in the renderer's glyph buffer: gray levels
// 0..16 with rows of platform::GlyphGrayPitch(width) bytes, or 1-bit rows of
// platform::GlyphMonoPitch(width) bytes, by the renderer's antialias flag.
class TGlyphPainter {
public:
  virtual ~TGlyphPainter() = default;
  virtual void PaintGlyph(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Draws the glyph once, in a colour (image painter) or with an outline width (coverage).
  virtual void PaintGlyphWith(int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t colourOrWidth) = 0;
  // The area outside which no glyph pixel can change anything: the renderer then hands over only
  // the glyph's part inside it (with the same pixels there). False (the default) when the painter
  // cannot say, and it gets whole glyphs.
  virtual bool GlyphReach(TRect* reach) const {
    (void)reach;
    return false;
  }
};

class TGlyphRenderer {
public:
  TGlyphRenderer() = default;
  // A copy starts with empty buffers and no drawing state; assignment keeps this one's.
  TGlyphRenderer(const TGlyphRenderer&) {}
  TGlyphRenderer& operator=(const TGlyphRenderer&) { return *this; }
  virtual ~TGlyphRenderer();

  // The glyph walk with the current font: every character of the text (up to code 0) is
  // rendered at the pen, which starts at (x, y), the top of the cell.
  virtual void DrawText(TGlyphPainter& painter, int32_t x, int32_t y, const char* text);
  // Stores the font and colours, then draws into a coverage buffer (outline width > 0 dilates).
  virtual void DrawTextCoverage(TAlphaChannel& coverage, int32_t x, int32_t y, const TFont& font,
                                const char* text, TArgbColor textColor, TArgbColor edgeColor,
                                int32_t outlineWidth);
  // Stores the font and colours, then draws into the image.
  virtual void DrawTextImage(TArgbImage& target, int32_t x, int32_t y, const TFont& font,
                             const char* text, TArgbColor textColor, TArgbColor edgeColor);
  virtual void DrawTextCoverageFontColors(TAlphaChannel& coverage, int32_t x, int32_t y,
                                          const TFont& font, const char* text,
                                          int32_t outlineWidth);
  virtual void DrawTextImageFontColors(TArgbImage& target, int32_t x, int32_t y, const TFont& font,
                                       const char* text);
  // One anti-aliased glyph at the pen (x, y) of a cell whose baseline is `ascent` below y, or
  // RenderGlyphMono when the font is not anti-aliased. A character without ink draws nothing.
  virtual void RenderGlyph(TGlyphPainter& painter, int32_t x, int32_t y,
                           platform::GlyphFont& source, int32_t code, int32_t ascent);
  // The same with a 1-bit glyph.
  virtual void RenderGlyphMono(TGlyphPainter& painter, int32_t x, int32_t y,
                               platform::GlyphFont& source, int32_t code, int32_t ascent);

  // What the painters read.
  bool Antialias() const { return antialias_; }
  const uint8_t* GlyphBuffer() const { return glyphBits_; }
  const TFont* CurrentFont() const { return font_; }
  TArgbColor CurrentTextColor() const { return textColor_; }
  TArgbColor CurrentEdgeColor() const { return edgeColor_; }
  const platform::GlyphMatrix& Matrix() const { return matrix_; }

private:
  // True when the glyph has ink and rows of the pitch the painters expect for its width.
  bool UsableGlyph(const platform::GlyphBitmap* glyph) const;
  // Cuts the glyph to the painter's reach, widens it for bold and paints it at its place in the
  // cell.
  void PlaceGlyph(TGlyphPainter& painter, int32_t x, int32_t y, const platform::GlyphBitmap* glyph,
                  int32_t ascent);
  // Points the glyph rows at the part of the glyph (pitch `pitch`) from column `column` and row
  // `row`, `width` x `height` pixels: the glyph's own rows when that is all of it, else a copy.
  // For 1-bit glyphs `column` is a multiple of 8.
  void CutGlyph(const platform::GlyphBitmap& glyph, int32_t column, int32_t row, int32_t width,
                int32_t height);
  // Widens the glyph rows by one pixel (fake bold) into the bold buffer and returns the new width.
  int32_t WidenGray(int32_t width, int32_t height);
  int32_t WidenMono(int32_t width, int32_t height);
  bool WantsFakeBold() const;

  bool antialias_ = true;
  const uint8_t* glyphBits_ = nullptr;  // the rows painters read: a glyph's own or a buffer's
  std::vector<uint8_t> glyphBuffer_;    // grows only; a cut glyph
  std::vector<uint8_t> boldBuffer_;     // grows only; a widened glyph
  platform::GlyphMatrix matrix_;
  const TFont* font_ = nullptr;  // of the current drawing, not owned
  TArgbColor textColor_ = 0;
  TArgbColor edgeColor_ = 0;
};

// Draws glyphs into an image: shadow, outline copies and face, clipped to the image's Clip.
class TGlyphImagePainter : public TGlyphPainter {
public:
  TGlyphImagePainter(const TGlyphRenderer& renderer, TArgbImage& target)
      : renderer_(renderer), target_(target) {}

  // With the font's draw offset added: with FontShadow the glyph at the shadow offset in the
  // edge colour; with FontOutline at (x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1) in the edge
  // colour; then the face in the text colour.
  void PaintGlyph(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // One copy in the colour: 17-level glyphs blend their coverage, 1-bit glyphs store the colour.
  void PaintGlyphWith(int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t colour) override;
  // The image's clip, widened by the offsets of the copies PaintGlyph draws.
  bool GlyphReach(TRect* reach) const override;

private:
  const TGlyphRenderer& renderer_;
  TArgbImage& target_;
  std::vector<uint8_t> shifted_;  // 1-bit rows realigned after a left clip
};

// Writes glyphs into an 8-bit coverage buffer. Level g becomes 16 * g - 1 (0 for 0), a set bit
// 255. Without an outline each glyph pixel replaces the buffer byte; with an outline width r > 0
// every inked pixel adds its value, saturating, to the (2r + 1) x (2r + 1) square around it.
class TGlyphCoveragePainter : public TGlyphPainter {
public:
  TGlyphCoveragePainter(const TGlyphRenderer& renderer, TAlphaChannel& coverage,
                        int32_t outlineWidth)
      : renderer_(renderer), coverage_(coverage), outlineWidth_(outlineWidth) {}

  void PaintGlyph(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // The dilated form with radius `outlineWidth`; 1-bit glyphs are written without dilation.
  void PaintGlyphWith(int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t outlineWidth) override;
  // The buffer, widened by the outline width where glyphs are dilated.
  bool GlyphReach(TRect* reach) const override;

private:
  const TGlyphRenderer& renderer_;
  TAlphaChannel& coverage_;
  int32_t outlineWidth_;
};
