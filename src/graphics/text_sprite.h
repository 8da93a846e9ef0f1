// Short texts on the screen.
//
// TTextSurface renders a Shift-JIS string with an outline font into an image it owns and draws
// that image through its view; it renders again only when the text, the colours or the font
// changed (or the font was created again), and keeps its image when the measured size stayed the
// same. TTextSprite makes it a display object.
//
// TStringSprite draws ASCII text cell by cell from a bitmap font and needs no image of its own;
// TNumberStringSprite formats a number into it. Its pattern goes through the integer-only
// formatter (FormatIntegers), so a pattern from a script or a data file can never reach printf.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/display_object.h"
#include "graphics/glyph.h"
#include "graphics/image_view.h"

class TBitmapFont;

class TTextSurface : public TGlyphRenderer, public TImageView {
 public:
  TTextSurface() = default;
  // Shares the font, copies the colours and the text, and is dirty; it has no image until it
  // renders.
  TTextSurface(const TTextSurface& other);
  TTextSurface& operator=(const TTextSurface&) = delete;
  ~TTextSurface() override;

  TFont* GetFont() const { return Font; }
  TArgbColor GetTextColor() const { return TextColor; }
  TArgbColor GetEdgeColor() const { return EdgeColor; }
  bool IsDirty() const { return Dirty; }
  const std::string& GetText() const { return Text; }

  void MarkDirty() { Dirty = true; }
  // A different font is stored and its colours taken; the same one changes nothing.
  virtual void SetFont(TFont* font);
  // Each marks the surface dirty only on a real change.
  virtual void SetColors(TArgbColor text, TArgbColor edge);
  virtual void SetTextColor(TArgbColor colour);
  virtual void SetEdgeColor(TArgbColor colour);
  virtual void SetText(const std::string& text);
  // Font, colours, text and Dirty copied, then rendered.
  using TImageView::CopyFrom;
  virtual void CopyFrom(const TTextSurface& other);
  // Brings the image up to date (see the file comment). A surface without a font renders nothing.
  virtual void Render();

  // Render, then the view drawn at (x, y).
  bool Draw(TArgbImage& target, int32_t x, int32_t y) override;

 protected:
  TFont* Font = nullptr;  // not owned
  uint64_t LastFontHandle = 0;
  TArgbColor TextColor = 0xFFFFFFFF;
  TArgbColor EdgeColor = 0xFF000000;
  std::string Text;
  bool Dirty = true;

 private:
  std::unique_ptr<TArgbImage> image_;  // the rendered text, the view's image
};

class TTextSprite : public TTextSurface, public TSubBlendObject {
 public:
  TTextSprite() = default;
  TTextSprite(const TTextSprite& other);
  ~TTextSprite() override = default;

  // The destination size the last render left (nothing is rendered).
  TSize GetSize() const override { return GetDstSize(); }
  // These render first, so that the size of the current text is aligned.
  void SetPosAnchored(int32_t ax, int32_t ay, int32_t px, int32_t py) override;
  void SetPosInRect(int32_t ax, int32_t ay, const TRect& rect) override;
  void SetPosAligned(int32_t ax, int32_t ay) override;
  void SetSizeForward(int32_t w, int32_t h) override { SetDstSize(w, h); }
  void SetSize(int32_t w, int32_t h) override { SetDstSize(w, h); }
  // Same kind, equal texts, equal colours, the same font.
  bool Equals(const TDisplayObject& other) const override;
  using TTextSurface::Draw;
  // The surface drawn at (X, Y); neither Visible nor SubBlend is consulted.
  void Draw(TArgbImage& target) override { TTextSurface::Draw(target, X, Y); }
  DisplayKind GetKind() const override { return KindText; }
  std::unique_ptr<TDisplayObject> Clone() const override;

  int32_t GetBlendCaps() const override { return 7; }
  int32_t GetBlendMode() const override { return TImageView::GetBlendMode(); }
  int32_t GetBlend() const override { return TImageView::GetBlend(); }
  void SetBlendMode(int32_t mode) override { TImageView::SetBlendMode(mode); }
  void SetBlend(int32_t level) override { TImageView::SetBlend(level); }
  void SetMask(TAlphaMask*) override {}
};

class TStringSprite : public TDisplayObject {
 public:
  // (cell width + (n - 1) * advance x, cell height + (n - 1) * advance y) for n characters;
  // (0, 0) without a font.
  TSize GetSize() const override;
  void SetSize(int32_t, int32_t) override {}
  // Nothing when invisible; bytes 32..127 draw their glyph at the sprite's Blend, every byte
  // advances the pen.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindString; }

  TBitmapFont* GetFont() const { return Font; }
  int32_t GetBlend() const { return Blend; }
  const std::string& GetText() const { return Text; }
  virtual void SetFont(TBitmapFont* font) { Font = font; }
  virtual void SetText(const std::string& text) { Text = text; }
  virtual void SetBlend(int32_t level) { Blend = level; }
  // Font null, Blend 255; the text is kept.
  virtual void Reset();

 protected:
  TBitmapFont* Font = nullptr;  // not owned
  std::string Text;
  int32_t Blend = 255;
};

class TNumberStringSprite : public TStringSprite {
 public:
  DisplayKind GetKind() const override { return KindNumberString; }
  // Text = the pattern applied to the value by the integer-only formatter (at most 1023 bytes).
  virtual void SetNumber(int32_t value, const std::string& format);
};
