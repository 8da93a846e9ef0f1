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

bool TMaskWipeItem::DrawAsOne(TArgbImage& target) {
  TSurfaceSprite* before = AsImageSprite(before_);
  TSurfaceSprite* after = AsImageSprite(after_);
  if (before == nullptr || after == nullptr) return false;
  Blit a;
  Blit b;
  if (!a.Of(*before, target) || !b.Of(*after, target)) return false;
  if (a.x != b.x || a.y != b.y || !MaskedPairFits(target, a.params, a.src, b.params, b.src)) {
    return false;
  }
  BlitMaskedPairSimd(&target, a.x, a.y, a.params, a.src, b.params, b.src);
  return true;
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
