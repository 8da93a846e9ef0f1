/*
 * Draws image sprites, flat rectangles and the cross-fade of two sprites at a given level, and
 * stores the sprites and fades in archives. A partial level is applied by changing a blend, alpha
 * or SubBlend value for the length of the draw and then putting it back, so the objects do change
 * while they are drawn. A fade lends its combined opacity to both of its sprites through their
 * SubBlend. References to images and sprites go through two replaceable archivers, whose defaults
 * here work without an image bank.
 */
#include "graphics/sprite.h"

#include <algorithm>
#include <climits>
#include <typeinfo>

#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "graphics/argb_image.h"
#include "graphics/pair_blend.h"

namespace {

// The bank reference when no bank is installed: storing says "no image"; a stored image cannot
// be read back without the bank.
class NoImageRefArchiver final : public TImageRefArchiver {
 public:
  void SerializeImageRef(TArchive* archive, TArgbImage** image) override {
    uint8_t enable = 0;
    archive->SerializeUInt8("Enable", &enable);
    if (archive->IsLoading()) {
      if (enable != 0) ThrowError(ErrExchange);
      *image = nullptr;
    }
  }
};

// The sprite reference for image sprites alone: code 0 (no object) or 1 (SprObjEx).
class ImageSpriteRefArchiver final : public TSpriteRefArchiver {
 public:
  void SerializeSpriteRef(TArchive* archive, const char* key, TDisplayObject** object) override {
    TArchiveSection section(archive, key);
    // An object of another type is stored as code 0, just like no object.
    SprObjEx* sprite = *object != nullptr ? dynamic_cast<SprObjEx*>(*object) : nullptr;
    uint8_t code = sprite != nullptr ? 1 : 0;
    archive->SerializeUInt8("Code", &code);
    // On loading, code 0 leaves the caller's object as it was.
    if (code != 1) return;
    if (archive->IsLoading() && sprite == nullptr) {
      // Held by a unique_ptr while it loads, so an exception frees it; afterwards the caller gets
      // the raw pointer.
      auto created = std::make_unique<SprObjEx>();
      created->Serialize(archive);
      sprite = created.release();
      *object = sprite;
      return;
    }
    sprite->Serialize(archive);
  }
};

NoImageRefArchiver gNoImageRefs;
ImageSpriteRefArchiver gImageSpriteRefs;

}  // namespace

TImageRefArchiver* gImageRefArchiver = &gNoImageRefs;

TImageRefArchiver* BuiltInImageRefArchiver() { return &gNoImageRefs; }
TSpriteRefArchiver* gSpriteRefArchiver = &gImageSpriteRefs;

// ---------------------------------------------------------------------------------------------
// TSurfaceSprite

void TSurfaceSprite::Assign(const TSurfaceSprite& sprite) {
  CopyFrom(sprite);
  Visible = sprite.Visible;
  Depth = sprite.Depth;
  X = sprite.X;
  Y = sprite.Y;
  SubBlend = sprite.SubBlend;
}

void TSurfaceSprite::DrawBlended(TArgbImage& target, int32_t level) {
  if (!IsVisible()) return;
  const uint32_t p =
      static_cast<uint32_t>(ClampLevel(level)) * static_cast<uint32_t>(ClampLevel(SubBlend));
  // Full opacity is 255 * 255 = 65025; a product below 255 is less than one level, so nothing is
  // drawn.
  if (p <= 254) return;
  if (p >= 65025) {
    Draw(target, X, Y);
    return;
  }
  // The reduced opacity goes through the view's own blend, which is put back after the draw. Level
  // 128 with SubBlend 255 gives 32640 / 255 = 128, and a blend of 128 then becomes about 64.
  const int32_t b = GetBlend();
  SetBlend(static_cast<int32_t>(MulDiv255(Div255(p), static_cast<uint32_t>(b))));
  Draw(target, X, Y);
  SetBlend(b);
}

void TSurfaceSprite::PresentTo(TLockableSurface& surface) {
  if (IsVisible()) PresentToSurfaceClipped(surface, X, Y);
}

TDisplayObject::TDrawCover TSurfaceSprite::GetDrawCover(const TArgbImage& target, int32_t dx,
                                                         int32_t dy) const {
  TDrawCover cover;
  cover.PixelsOnly = true;
  const TArgbImage* image = GetImageConst();
  // Opaque is filled in only for an unscaled, untinted draw at full strength onto a target without
  // an alpha channel; the other cases return before it is set.
  if (!IsVisible() || image == nullptr || !image->HasPixels() || target.HasAlphaChannel() ||
      IsScaled() || IsColorFillMode() || BlitParams().IsTinted() ||
      (GetFlags() & BlitIndexMask) != 0 ||
      ClampLevel(SubBlend) != 255 || GetBlend() != 255) {
    return cover;
  }
  const TRect src = GetSrcRect();
  // A source rectangle that reaches past the image cannot vouch for its whole area.
  if (IsRectEmpty(src) || src.left < 0 || src.top < 0 || src.right > image->Width ||
      src.bottom > image->Height) {
    return cover;
  }
  // The destination in 64 bits, cut to the 32-bit range (a target is far smaller).
  auto edge = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // Added in 64 bits, since X + dx could overflow 32. With X 10, dx 5 and a source 100 wide, the
  // area runs from 15 to 115.
  const int64_t x = static_cast<int64_t>(X) + dx;
  const int64_t y = static_cast<int64_t>(Y) + dy;
  cover.Opaque = TRect{edge(x), edge(y), edge(x + src.Width()), edge(y + src.Height())};
  return cover;
}

// Compares the kind, the image pointer and the source rectangle; sprites that differ only in
// position, depth or blend still count as equal.
bool TSurfaceSprite::Equals(const TDisplayObject& other) const {
  if (other.GetKind() != GetKind()) return false;
  const TImageView* view = other.GetImageViewConst();
  return view != nullptr && view->GetImageConst() == GetImageConst() &&
         view->GetSrcRect() == GetSrcRect();
}

std::unique_ptr<TDisplayObject> TSurfaceSprite::Clone() const {
  return std::make_unique<TSurfaceSprite>(*this);
}

void TSurfaceSprite::SerializeViewRecord(TArchive* archive) {
  archive->SerializeIntAsInt16("SubBlend", &SubBlend);
  archive->SerializeIntAsInt16("SrcLeft", &SrcRect.left);
  archive->SerializeIntAsInt16("SrcTop", &SrcRect.top);
  archive->SerializeIntAsInt16("SrcRight", &SrcRect.right);
  archive->SerializeIntAsInt16("SrcBottom", &SrcRect.bottom);
  archive->SerializeIntAsInt16("DstWidth", &DstWidth);
  archive->SerializeIntAsInt16("DstHeight", &DstHeight);
  archive->SerializeInt32("Flag", &Flag);
  archive->SerializeColor("ColorKey", &ColorKey);
  archive->SerializeColor("ColorFill", &ColorFill);
  // The blend passes through a local because it is reached by getter and setter; the TImageView
  // qualification picks the view's own pair, whatever a derived class defines under those names.
  int32_t blend = TImageView::GetBlend();
  archive->SerializeIntAsInt16("Blend", &blend);
  if (archive->IsLoading()) TImageView::SetBlend(blend);
}

// ---------------------------------------------------------------------------------------------
// SprObjEx

void SprObjEx::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "SprObjEx");
  archive->SerializeIntAsInt16("X", &X);
  archive->SerializeIntAsInt16("Y", &Y);
  SerializeViewRecord(archive);
  (gImageRefArchiver != nullptr ? gImageRefArchiver : &gNoImageRefs)
      ->SerializeImageRef(archive, &Image);
  // Has to follow the view record and the image: the key loaded above is overridden according to
  // the flags of the loaded image.
  if (archive->IsLoading()) {
    SubBlend = ClampLevel(SubBlend);
    // Keyed pixels are stored as 0x00000000, which the colour form (alpha read back as 0xFF)
    // cannot express: a keyed image's key is its own.
    if (Image != nullptr && (Image->Flags & ArgbColorKeyed) != 0) ColorKey = 0;
  }
}

std::unique_ptr<TDisplayObject> SprObjEx::Clone() const {
  return std::make_unique<SprObjEx>(*this);
}

// ---------------------------------------------------------------------------------------------
// TFillRect and TAddRect

TRect TFillRect::Area() const { return TRect{X, Y, WrapAdd32(X, Width), WrapAdd32(Y, Height)}; }

void TFillRect::Draw(TArgbImage& target) {
  if (IsVisible()) target.BlendRect(Area(), Color);
}

void TAddRect::Draw(TArgbImage& target) {
  if (IsVisible()) target.AddRect(Area(), Color);
}

void TFillRect::Setup(int32_t w, int32_t h, uint32_t colour, int32_t alpha) {
  SetSize(w, h);
  SetColor(colour);
  // Last, so that the alpha argument decides the top byte, whatever the colour carried there.
  SetAlpha(alpha);
}

void TFillRect::SetAlpha(int32_t alpha) {
  // Replaces the top byte only: 0xFF102030 with alpha 128 becomes 0x80102030.
  Color = (Color & 0xFFFFFFu) | static_cast<uint32_t>(ClampLevel(alpha)) << 24;
}

void TFillRect::DrawBlended(TArgbImage& target, int32_t level) {
  level = ClampLevel(level);
  if (!IsVisible() || level == 0) return;
  if (level == 255) {
    Draw(target);
    return;
  }
  // The level scales the alpha for this one draw: level 128 on alpha 128 draws at about 64. The
  // old alpha returns afterwards.
  const int32_t a = GetAlpha();
  SetAlpha(static_cast<int32_t>(MulDiv255(static_cast<uint32_t>(level), static_cast<uint32_t>(a))));
  Draw(target);
  SetAlpha(a);
}

// ---------------------------------------------------------------------------------------------
// BlendObjEx

void BlendObjEx::Invalidate() {
  if (Before != nullptr) Before->Invalidate();
  if (After != nullptr) After->Invalidate();
}

TSize BlendObjEx::GetSize() const {
  // After is the sprite the fade ends on, so its size takes precedence.
  if (After != nullptr) return After->GetSize();
  if (Before != nullptr) return Before->GetSize();
  return TSize{};
}

// Both sprites get the same mode because the drawing code asks only Before for it. The previous
// pair is not deleted here.
void BlendObjEx::SetObjects(TSurfaceSprite* before, TSurfaceSprite* after, int32_t mode) {
  Before = before;
  After = after;
  if (Before != nullptr) Before->SetBlendMode(mode);
  if (After != nullptr) After->SetBlendMode(mode);
}

TDisplayObject::TDrawCover BlendObjEx::GetDrawCover(const TArgbImage& target, int32_t,
                                                     int32_t) const {
  TDrawCover cover;
  cover.PixelsOnly = true;
  const int32_t fade = ClampLevel(FadeLevel);
  // An opaque area is reported only for a normal fade strictly between its ends, with both sprites
  // present and SubBlend at 255.
  if (!IsVisible() || Before == nullptr || After == nullptr || ClampLevel(SubBlend) != 255 ||
      fade <= 0 || fade >= 255 ||
      Before->TImageView::GetBlendMode() != static_cast<int32_t>(BlendNormal)) {
    return cover;
  }
  // Each view as the fade draws it: at SubBlend 255.
  TSurfaceSprite a(*Before);
  TSurfaceSprite b(*After);
  // Changed on the copies, because the real sprites must stay untouched by a query.
  a.SubBlend = 255;
  b.SubBlend = 255;
  // The fade is opaque only where both sprites are: spans 0 to 100 and 50 to 150 leave 50 to 100.
  // The offsets are 0 because the sprites are drawn at their own positions.
  IntersectRect(&cover.Opaque, a.GetDrawCover(target, 0, 0).Opaque,
                b.GetDrawCover(target, 0, 0).Opaque);
  return cover;
}

void BlendObjEx::DrawBlended(TArgbImage& target, int32_t level) {
  if (!IsVisible()) return;
  // Level and SubBlend combine into one opacity, which replaces the SubBlend of both sprites
  // during this draw.
  const int32_t s = static_cast<int32_t>(MulDiv255(static_cast<uint32_t>(ClampLevel(level)),
                                                   static_cast<uint32_t>(ClampLevel(SubBlend))));
  const int32_t fade = ClampLevel(FadeLevel);
  // Both values are read before either is written, so one sprite used in both places also gets its
  // own value back.
  const int32_t beforeSub = Before != nullptr ? Before->SubBlend : 0;
  const int32_t afterSub = After != nullptr ? After->SubBlend : 0;
  if (Before != nullptr) Before->SubBlend = s;
  if (After != nullptr) After->SubBlend = s;
  if (Before != nullptr && After != nullptr) {
    // The cases break instead of returning, so that the restore at the end is reached.
    switch (Before->TImageView::GetBlendMode()) {
      case static_cast<int32_t>(BlendNormal):
        CrossFadeViews(target, *Before, Before->X, Before->Y, *After, After->X, After->Y, fade);
        break;
      case static_cast<int32_t>(BlendAdd):
      case static_cast<int32_t>(BlendMultiply):
        // When the pair is not drawn in one go, the sprites follow one another: fade 64 draws
        // Before at 191 and After at 64, each scaled further by its lent SubBlend.
        if (!DrawPairBlended(target, *Before, 255 - fade, *After, fade)) {
          Before->DrawBlended(target, 255 - fade);
          After->DrawBlended(target, fade);
        }
        break;
      // A pair in any other mode draws nothing.
      default:
        break;
    }
  } else if (Before != nullptr) {
    // A missing partner does not change the weight: at fade 64, Before alone is still drawn at
    // 191.
    Before->DrawBlended(target, 255 - fade);
  } else if (After != nullptr) {
    After->DrawBlended(target, fade);
  }
  if (Before != nullptr) Before->SubBlend = beforeSub;
  if (After != nullptr) After->SubBlend = afterSub;
}

bool BlendObjEx::DrawOver(TArgbImage& target, TDisplayObject& under, const TRect* open,
                          size_t count) {
  // A subclass may draw otherwise.
  if (typeid(*this) != typeid(BlendObjEx)) return false;
  // The early returns of false come before any change to the target or the sprites.
  if (!IsVisible() || Before == nullptr || After == nullptr) return false;
  const int32_t mode = Before->TImageView::GetBlendMode();
  // A normal cross-fade is not handled here; DrawBlended sends it to CrossFadeViews.
  if (mode != static_cast<int32_t>(BlendAdd) && mode != static_cast<int32_t>(BlendMultiply)) {
    return false;
  }
  // The kind is tested first, then the cast confirms that the object really is a TSurfaceSprite.
  auto* picture = under.GetKind() == KindImage ? dynamic_cast<TSurfaceSprite*>(&under) : nullptr;
  if (picture == nullptr) return false;
  // As Draw, at level 255.
  const auto s =
      static_cast<int32_t>(MulDiv255(255u, static_cast<uint32_t>(ClampLevel(SubBlend))));
  const int32_t fade = ClampLevel(FadeLevel);
  const int32_t beforeSub = Before->SubBlend;
  const int32_t afterSub = After->SubBlend;
  // Lends the opacity as DrawBlended does; the result is held in a local until both values are
  // back.
  Before->SubBlend = s;
  After->SubBlend = s;
  const bool drawn =
      DrawPairBlendedOver(target, *picture, open, count, *Before, 255 - fade, *After, fade);
  Before->SubBlend = beforeSub;
  After->SubBlend = afterSub;
  return drawn;
}

void BlendObjEx::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "BlendObjEx");
  // Of the pair only After is stored; Before keeps what it had. The archiver takes the address of
  // a TDisplayObject pointer, hence the local.
  TDisplayObject* after = After;
  (gSpriteRefArchiver != nullptr ? gSpriteRefArchiver : &gImageSpriteRefs)
      ->SerializeSpriteRef(archive, "After", &after);
  // An object that is not a TSurfaceSprite leaves After null.
  if (archive->IsLoading())
    After = after != nullptr ? dynamic_cast<TSurfaceSprite*>(after) : nullptr;
  archive->SerializeIntAsInt16("Blend", &Blend);
  archive->SerializeIntAsInt16("X", &X);
  archive->SerializeIntAsInt16("Y", &Y);
  // Visible is a number but is stored as a flag: any non-zero value comes back as 1.
  bool visible = Visible != 0;
  archive->SerializeFlags("Visible", &visible);
  archive->SerializeIntAsInt16("Depth", &Depth);
  archive->SerializeIntAsInt16("SubBlend", &SubBlend);
  // The two levels are clamped after loading, while position and depth are taken as stored.
  if (archive->IsLoading()) {
    Visible = visible ? 1 : 0;
    Blend = ClampLevel(Blend);
    SubBlend = ClampLevel(SubBlend);
  }
}
