#include "graphics/pair_blend.h"

#include <typeinfo>

#include "base/geometry.h"
#include "graphics/argb_image.h"
#include "graphics/kernels.h"
#include "graphics/kernels_pair.h"
#include "graphics/sprite.h"

namespace {

bool gPairBlend = true;
uint64_t gPairBlendOverDraws = 0;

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

uint64_t PairBlendOverDraws() { return gPairBlendOverDraws; }

namespace {

// What the pass draws: each picture's clipped rectangle r, drawn from its source rectangle s at
// opacity k, and the overlap of the two.
struct PairPlan {
  uint32_t flags = 0;
  uint32_t ka = 0;
  uint32_t kb = 0;
  TRect ra, sa, rb, sb;
  TRect overlap;
};

bool PlanPair(const TArgbImage& target, const TSurfaceSprite& a, int32_t la,
              const TSurfaceSprite& b, int32_t lb, PairPlan* plan) {
  if (!gPairBlend || target.HasAlphaChannel()) return false;
  plan->flags = a.GetFlags() & BlitIndexMask;
  if (plan->flags != BlendAdd && plan->flags != BlendMultiply) return false;
  if (!PairDrawable(a, target, plan->flags) || !PairDrawable(b, target, plan->flags)) {
    return false;
  }
  if (!DrawnOpacity(a, la, &plan->ka) || !DrawnOpacity(b, lb, &plan->kb) ||
      !PairOpacityInRange(plan->ka) || !PairOpacityInRange(plan->kb)) {
    return false;
  }
  int32_t ax = a.X;
  int32_t ay = a.Y;
  int32_t bx = b.X;
  int32_t by = b.Y;
  if (!ClipUnscaledBlit(a, target, &ax, &ay, &plan->sa) ||
      !ClipUnscaledBlit(b, target, &bx, &by, &plan->sb)) {
    return false;
  }
  plan->ra = MakeRectXywh(ax, ay, plan->sa.Width(), plan->sa.Height());
  plan->rb = MakeRectXywh(bx, by, plan->sb.Width(), plan->sb.Height());
  return IntersectRect(&plan->overlap, plan->ra, plan->rb);
}

// Each picture's parts outside the overlap, alone at its opacity. They touch pixels of one
// picture only, so their order does not matter.
void DrawOutsideParts(TArgbImage& target, TSurfaceSprite& a, TSurfaceSprite& b,
                      const PairPlan& plan) {
  const int32_t blendA = a.GetBlend();
  const int32_t blendB = b.GetBlend();
  a.SetBlend(static_cast<int32_t>(plan.ka));
  DrawOutside(a, target, plan.ra, plan.sa, plan.overlap);
  a.SetBlend(blendA);
  b.SetBlend(static_cast<int32_t>(plan.kb));
  DrawOutside(b, target, plan.rb, plan.sb, plan.overlap);
  b.SetBlend(blendB);
}

TPairOp OpOf(const PairPlan& plan) {
  return plan.flags == BlendAdd ? TPairOp::Add : TPairOp::Multiply;
}

}  // namespace

bool DrawPairBlended(TArgbImage& target, TSurfaceSprite& a, int32_t la, TSurfaceSprite& b,
                     int32_t lb) {
  PairPlan plan;
  if (!PlanPair(target, a, la, b, lb, &plan)) return false;
  DrawOutsideParts(target, a, b, plan);
  const TRect& o = plan.overlap;
  PairBlit(&target, o.left, o.top, *a.GetImageConst(), plan.sa.left + (o.left - plan.ra.left),
           plan.sa.top + (o.top - plan.ra.top), *b.GetImageConst(),
           plan.sb.left + (o.left - plan.rb.left), plan.sb.top + (o.top - plan.rb.top),
           o.Width(), o.Height(), OpOf(plan), plan.ka, plan.kb);
  return true;
}

bool DrawPairBlendedOver(TArgbImage& target, TSurfaceSprite& under, const TRect* open,
                         size_t count, TSurfaceSprite& a, int32_t la, TSurfaceSprite& b,
                         int32_t lb) {
  PairPlan plan;
  if (gUseMmx == 0 || count == 0 || !PlanPair(target, a, la, b, lb, &plan)) return false;
  // Under must be drawn by a plain opaque copy (the SIMD copy, which sets the alpha bytes) from
  // an image other than the target's, and hold the whole overlap.
  if (under.GetKind() != KindImage || IsRectEmpty(under.GetDrawCover(target, 0, 0).Opaque)) {
    return false;
  }
  const TArgbImage* image = under.GetImageConst();
  if (image == nullptr || image == &target || image->Pixels == target.Pixels) return false;
  int32_t ux = under.X;
  int32_t uy = under.Y;
  TRect su;
  if (!ClipUnscaledBlit(under, target, &ux, &uy, &su)) return false;
  const TRect ru = MakeRectXywh(ux, uy, su.Width(), su.Height());
  const TRect& o = plan.overlap;
  TRect inside;
  if (!IntersectRect(&inside, ru, o) || inside != o) return false;
  // Under through the open parts outside the overlap, the clip restored afterwards.
  const TRect savedClip = target.Clip;
  const bool clipWasSet = (target.Flags & ArgbClipSet) != 0;
  for (size_t k = 0; k < count; ++k) {
    TRect parts[4];
    const int32_t n = RectPartsOutside(open[k], o, parts);
    for (int32_t m = 0; m < n; ++m) {
      target.SetClip(parts[m]);
      under.Draw(target);
    }
  }
  target.SetClip(savedClip);
  if (!clipWasSet) target.SetFlags(target.Flags & ~ArgbClipSet);
  DrawOutsideParts(target, a, b, plan);
  PairBlitOver(&target, o.left, o.top, *image, su.left + (o.left - ux), su.top + (o.top - uy),
               *a.GetImageConst(), plan.sa.left + (o.left - plan.ra.left),
               plan.sa.top + (o.top - plan.ra.top), *b.GetImageConst(),
               plan.sb.left + (o.left - plan.rb.left), plan.sb.top + (o.top - plan.rb.top),
               o.Width(), o.Height(), OpOf(plan), plan.ka, plan.kb);
  ++gPairBlendOverDraws;
  return true;
}
