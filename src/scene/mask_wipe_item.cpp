#include "scene/mask_wipe_item.h"

#include "graphics/kernels_masked.h"
#include "graphics/sprite.h"

namespace {

TSurfaceSprite* AsImageSprite(TDisplayObject* object) {
  if (object == nullptr || object->GetKind() != KindImage) return nullptr;
  return dynamic_cast<TSurfaceSprite*>(object);
}

// What the sprite's Draw hands its kernel: the position, the clipped source and the view with
// the opacity it draws at (its Blend level scaled by SubBlend, as DrawBlended at level 255
// does). False when the draw would draw nothing or is not an unscaled blit.
struct Blit {
  int32_t x = 0;
  int32_t y = 0;
  TRect src{};
  TBlitParams params{};

  bool Of(TSurfaceSprite& sprite, const TArgbImage& target) {
    if (!sprite.IsVisible()) return false;
    const uint32_t p = 255u * static_cast<uint32_t>(ClampLevel(sprite.SubBlend));
    if (p <= 254) return false;
    x = sprite.X;
    y = sprite.Y;
    if (!ClipUnscaledBlit(sprite, target, &x, &y, &src)) return false;
    if (p >= 65025) {
      params = sprite.BlitParams();
      return true;
    }
    const int32_t b = sprite.GetBlend();
    sprite.SetBlend(static_cast<int32_t>(MulDiv255(Div255(p), static_cast<uint32_t>(b))));
    params = sprite.BlitParams();
    sprite.SetBlend(b);
    return true;
  }
};

}  // namespace

void TMaskWipeItem::Invalidate() {
  if (before_ != nullptr) before_->Invalidate();
  if (after_ != nullptr) after_->Invalidate();
}

TSize TMaskWipeItem::GetSize() const {
  if (after_ != nullptr) return after_->GetSize();
  if (before_ != nullptr) return before_->GetSize();
  return TSize{};
}

namespace {

// The two blits of the pictures when they can be drawn in one pass.
bool PairOf(TDisplayObject* before, TDisplayObject* after, const TArgbImage& target, Blit* a,
            Blit* b) {
  TSurfaceSprite* old = AsImageSprite(before);
  TSurfaceSprite* now = AsImageSprite(after);
  if (old == nullptr || now == nullptr) return false;
  if (!a->Of(*old, target) || !b->Of(*now, target)) return false;
  return a->x == b->x && a->y == b->y &&
         MaskedPairFits(target, a->params, a->src, b->params, b->src);
}

}  // namespace

bool TMaskWipeItem::DrawAsOne(TArgbImage& target) {
  Blit a;
  Blit b;
  if (!PairOf(before_, after_, target, &a, &b)) return false;
  BlitMaskedPairSimd(&target, a.x, a.y, a.params, a.src, b.params, b.src);
  return true;
}

TDisplayObject::TDrawCover TMaskWipeItem::GetDrawCover(const TArgbImage& target, int32_t dx,
                                                        int32_t dy) const {
  TDrawCover cover;
  cover.PixelsOnly = true;
  for (TDisplayObject* picture : {before_, after_}) {
    if (picture != nullptr && !picture->GetDrawCover(target, dx, dy).PixelsOnly) {
      cover.PixelsOnly = false;
    }
  }
  // Drawn in one pass, the pair sets the pixels outside its hole whatever was there.
  Blit a;
  Blit b;
  if (!IsVisible() || dx != 0 || dy != 0 || !PairOf(before_, after_, target, &a, &b)) {
    return cover;
  }
  const TRect whole{a.x, a.y, a.x + a.src.Width(), a.y + a.src.Height()};
  TRect parts[4];
  const int32_t n =
      RectPartsOutside(whole, MaskedPairHole(a.x, a.y, a.params, a.src, b.params, b.src), parts);
  for (int32_t k = 0; k < n; ++k) (k == 0 ? cover.Opaque : cover.MoreOpaque[k - 1]) = parts[k];
  return cover;
}

void TMaskWipeItem::Draw(TArgbImage& target) {
  drewAsOne_ = false;
  if (!IsVisible()) return;
  if (DrawAsOne(target)) {
    drewAsOne_ = true;
    return;
  }
  if (before_ != nullptr) before_->Draw(target);
  if (after_ != nullptr) after_->Draw(target);
}

void TMaskWipeItem::DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) {
  drewAsOne_ = false;
  if (!IsVisible()) return;
  if (before_ != nullptr) before_->DrawOffset(target, dx, dy);
  if (after_ != nullptr) after_->DrawOffset(target, dx, dy);
}
