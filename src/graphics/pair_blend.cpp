#include "graphics/pair_blend.h"

#include <typeinfo>

#include "base/geometry.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_pair.h"
#include "graphics/sprite.h"

namespace {

bool gPairBlend = true;

// The opacity TSurfaceSprite::DrawBlended draws the view at for the level; false when it draws
// nothing.
bool DrawnOpacity(const TSurfaceSprite& sprite, int32_t level, uint32_t* k) {
  const uint32_t p = static_cast<uint32_t>(ClampLevel(level)) *
                     static_cast<uint32_t>(ClampLevel(sprite.SubBlend));
  if (p <= 254) return false;
  const auto blend = static_cast<uint32_t>(sprite.TImageView::GetBlend());
  *k = p >= 65025 ? blend : MulDiv255(Div255(p), blend);
  return true;
}

// A draw the pair rows cover, apart from its opacity and rectangle. The sprite classes are the
// two whose DrawBlended and Draw are the ones reproduced here.
bool PairDrawable(const TSurfaceSprite& sprite, const TArgbImage& target, uint32_t flags) {
  const std::type_info& type = typeid(sprite);
  if (type != typeid(SprObjEx) && type != typeid(TSurfaceSprite)) return false;
  return sprite.IsVisible() && (sprite.GetFlags() & BlitIndexMask) == flags &&
         !sprite.BlitParams().IsTinted() && sprite.GetImageConst() != &target;
}

}  // namespace

void UsePairBlend(bool on) { gPairBlend = on; }

bool DrawPairBlended(TArgbImage& target, TSurfaceSprite& a, int32_t la, TSurfaceSprite& b,
                     int32_t lb) {
  if (!gPairBlend || target.HasAlphaChannel()) return false;
  const uint32_t flags = a.GetFlags() & BlitIndexMask;
  if (flags != BlendAdd && flags != BlendMultiply) return false;
  if (!PairDrawable(a, target, flags) || !PairDrawable(b, target, flags)) return false;
  uint32_t ka = 0;
  uint32_t kb = 0;
  if (!DrawnOpacity(a, la, &ka) || !DrawnOpacity(b, lb, &kb) || !PairOpacityInRange(ka) ||
      !PairOpacityInRange(kb)) {
    return false;
  }
  int32_t ax = a.X;
  int32_t ay = a.Y;
  int32_t bx = b.X;
  int32_t by = b.Y;
  TRect sa, sb;
  if (!ClipUnscaledBlit(a, target, &ax, &ay, &sa) || !ClipUnscaledBlit(b, target, &bx, &by, &sb)) {
    return false;
  }
  const TRect ra = MakeRectXywh(ax, ay, sa.Width(), sa.Height());
  const TRect rb = MakeRectXywh(bx, by, sb.Width(), sb.Height());
  TRect overlap;
  if (!IntersectRect(&overlap, ra, rb)) return false;
  // The parts outside the overlap touch pixels of one picture only, so their order does not
  // matter.
  const int32_t blendA = a.GetBlend();
  const int32_t blendB = b.GetBlend();
  a.SetBlend(static_cast<int32_t>(ka));
  DrawOutside(a, target, ra, sa, overlap);
  a.SetBlend(blendA);
  b.SetBlend(static_cast<int32_t>(kb));
  DrawOutside(b, target, rb, sb, overlap);
  b.SetBlend(blendB);
  PairBlit(&target, overlap.left, overlap.top, *a.GetImageConst(),
           sa.left + (overlap.left - ra.left), sa.top + (overlap.top - ra.top),
           *b.GetImageConst(), sb.left + (overlap.left - rb.left),
           sb.top + (overlap.top - rb.top), overlap.Width(), overlap.Height(),
           flags == BlendAdd ? TPairOp::Add : TPairOp::Multiply, ka, kb);
  return true;
}
