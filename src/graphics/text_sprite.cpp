/*
 * Renders outline-font text into a cached image and draws bitmap-font text glyph by glyph. For
 * outline text the setters only mark the surface dirty; Render does the work when a draw, a copy
 * or a positioning call needs the image. Bitmap strings keep no image and walk a pen over the text
 * at each draw.
 */
#include "graphics/text_sprite.h"

#include "base/sjis.h"
#include "graphics/argb_image.h"
#include "graphics/bitmap_font.h"

// ---- TTextSurface ---------------------------------------------------------------------------

TTextSurface::TTextSurface(const TTextSurface& other)
    : TGlyphRenderer(other),
      TImageView(other),
      Font(other.Font),
      TextColor(other.TextColor),
      EdgeColor(other.EdgeColor),
      Text(other.Text),
      Dirty(true) {
  // The image is the other surface's: this one renders its own on its first draw.
  Image = nullptr;
  // The view base was copied with the other surface's rectangle and size; zeroing them keeps
  // GetSize at (0, 0) until this copy has rendered.
  SrcRect = TRect{};
  DstWidth = DstHeight = 0;
}

// Members are destroyed before base classes, so the view's pointer is cleared before image_ frees
// the image it refers to.
TTextSurface::~TTextSurface() { Image = nullptr; }

void TTextSurface::SetFont(TFont* font) {
  if (font == Font) return;
  Font = font;
  if (font != nullptr) {
    // Overwrites colours set earlier, so custom colours must be set after the font. A null font
    // leaves them as they are.
    TextColor = font->TextColor;
    EdgeColor = font->EdgeColor;
  }
  Dirty = true;
}

void TTextSurface::SetColors(TArgbColor text, TArgbColor edge) {
  if (text == TextColor && edge == EdgeColor) return;
  TextColor = text;
  EdgeColor = edge;
  Dirty = true;
}

void TTextSurface::SetTextColor(TArgbColor colour) { SetColors(colour, EdgeColor); }

void TTextSurface::SetEdgeColor(TArgbColor colour) { SetColors(TextColor, colour); }

void TTextSurface::SetText(const std::string& text) {
  if (text == Text) return;
  Text = text;
  Dirty = true;
}

void TTextSurface::CopyFrom(const TTextSurface& other) {
  Font = other.Font;
  TextColor = other.TextColor;
  EdgeColor = other.EdgeColor;
  Text = other.Text;
  Dirty = other.Dirty;
  Render();
}

void TTextSurface::Render() {
  if (Font == nullptr) return;
  // The font may be shared: the first surface to render re-creates it and clears the flag, and the
  // others notice through the changed handle below.
  if (Font->NeedsCreate) {
    Font->NeedsCreate = false;
    Font->DeleteFont();
    Font->CreateFont();
  }
  if (!Dirty && Font->HandleId() == LastFontHandle) return;
  LastFontHandle = Font->HandleId();
  const TSize size = Font->Measure(Text.c_str());
  if (size.cx <= 0 || size.cy <= 0) {
    // Nothing to show: no image, an empty view.
    TImageView::SetImage(nullptr);
    // Released only after the view has let go of it.
    image_.reset();
    Dirty = false;
    return;
  }
  if (image_ && image_->Width == size.cx && image_->Height == size.cy) {
    // Same size, so the allocation and the view's pointer stay valid; the old text must be cleared
    // because the new text is drawn over it.
    image_->Fill(0x00000000);
  } else {
    auto image = std::make_unique<TArgbImage>();
    if (!image->CreateFilled(size.cx, size.cy, 0x00000000)) return;
    TImageView::SetImage(image.get());
    // Frees the previous image, which is why the view was switched to the new one first. Moving
    // the pointer does not move the image.
    image_ = std::move(image);
  }
  DrawTextImage(*image_, 0, 0, *Font, Text.c_str(), TextColor, EdgeColor);
  ResetSrcRect();
  Dirty = false;
}

bool TTextSurface::Draw(TArgbImage& target, int32_t x, int32_t y) {
  Render();
  if (Image == nullptr) return false;
  return TImageView::Draw(target, x, y);
}

// ---- TTextSprite ----------------------------------------------------------------------------

TTextSprite::TTextSprite(const TTextSprite& other) : TTextSurface(other), TSubBlendObject(other) {}

void TTextSprite::SetPosAnchored(int32_t ax, int32_t ay, int32_t px, int32_t py) {
  Render();
  TSubBlendObject::SetPosAnchored(ax, ay, px, py);
}

void TTextSprite::SetPosInRect(int32_t ax, int32_t ay, const TRect& rect) {
  Render();
  TSubBlendObject::SetPosInRect(ax, ay, rect);
}

void TTextSprite::SetPosAligned(int32_t ax, int32_t ay) {
  Render();
  TSubBlendObject::SetPosAligned(ax, ay);
}

// Fonts are compared by pointer, so two separate fonts with identical settings count as different.
// Position and blend settings are not compared.
bool TTextSprite::Equals(const TDisplayObject& other) const {
  if (other.GetKind() != KindText) return false;
  const auto* text = dynamic_cast<const TTextSprite*>(&other);
  return text != nullptr && text->Text == Text && text->TextColor == TextColor &&
         text->EdgeColor == EdgeColor && text->Font == Font;
}

// The copy starts without an image, so its size is (0, 0) until it is drawn or positioned.
std::unique_ptr<TDisplayObject> TTextSprite::Clone() const {
  return std::make_unique<TTextSprite>(*this);
}

// ---- TStringSprite --------------------------------------------------------------------------

TSize TStringSprite::GetSize() const {
  if (Font == nullptr) return TSize{};
  const TSize cell = Font->GetGlyphSize();
  const TSize advance = Font->GetAdvance();
  // Signed, so an empty text gives -1 instead of wrapping to a huge count. With a 16x16 cell and
  // an advance of (12, 0), three characters measure 16 + 2 x 12 = 40 by 16.
  const int64_t steps = static_cast<int64_t>(Text.size()) - 1;
  return TSize{static_cast<int32_t>(cell.cx + steps * advance.cx),
               static_cast<int32_t>(cell.cy + steps * advance.cy)};
}

void TStringSprite::Draw(TArgbImage& target) {
  if (!IsVisible() || Font == nullptr) return;
  const TSize advance = Font->GetAdvance();
  int32_t x = X;
  int32_t y = Y;
  for (const char byte : Text) {
    // Bytes from 0x80 up become negative and fail the range test, so they leave a gap. 'A' (65)
    // selects glyph 33.
    const auto c = static_cast<int32_t>(static_cast<signed char>(byte));
    if (c >= 32 && c <= 127) {
      if (TImageView* glyph = Font->GetGlyph(c - 32); glyph != nullptr && glyph->Image != nullptr) {
        // The level is written into the font's glyph view and not restored, so it has to be set
        // before each glyph is drawn.
        glyph->SetBlend(Blend);
        glyph->Draw(target, x, y);
      }
    }
    x = WrapAdd32(x, advance.cx);
    y = WrapAdd32(y, advance.cy);
  }
}

// Draws nothing and measures (0, 0) afterwards until a font is set again.
void TStringSprite::Reset() {
  Font = nullptr;
  Blend = 255;
}

// ---- TNumberStringSprite --------------------------------------------------------------------

void TNumberStringSprite::SetNumber(int32_t value, const std::string& format) {
  const long long args[1] = {value};
  SetText(FormatIntegers(format, args, 1));
}
