/*
 * Supplies the default behaviour of drawable objects: it turns alignment codes into pixel
 * positions, reports changed areas, and draws an object displaced or tiled. Placement by code runs
 * through AlignX and AlignY, which hand the object's own size to AlignOffset, and ends in SetPos,
 * SetX or SetY. gScreenLink is the shared state: it gives the screen size for screen-relative
 * placement and receives the rectangles to redraw. Moving an object reports nothing, so a caller
 * has to invalidate the old area before the move and the new one after it.
 */
#include "graphics/display_object.h"

#include "base/helpers.h"
#include "graphics/argb_image.h"

TScreenLink* gScreenLink = nullptr;

namespace {

TRect OffsetCopy(TRect r, int32_t dx, int32_t dy) {
  r.left = WrapAdd32(r.left, dx);
  r.right = WrapAdd32(r.right, dx);
  r.top = WrapAdd32(r.top, dy);
  r.bottom = WrapAdd32(r.bottom, dy);
  return r;
}

}  // namespace

TSize CurrentScreenSize() {
  return gScreenLink != nullptr ? gScreenLink->GetScreenSize() : TSize{};
}

// With container 800 and size 101, centre gives 699 / 2 = 349, quarter 200 - 50 = 150 and three
// quarters 600 - 50 = 550. A size larger than the container gives a negative offset: 100 and 201
// centre at -50.
int32_t AlignOffset(int32_t code, int32_t container, int32_t size) {
  switch (code) {
    case AlignCenter:
      return WrapSub32(container, size) / 2;
    case AlignStart:
      return 0;
    case AlignEnd:
      return WrapSub32(container, size);
    case AlignQuarter:
      return WrapSub32(container / 4, size / 2);
    case AlignThreeQuarters:
      return WrapSub32(WrapMul32(container, 3) / 4, size / 2);
    default:
      return code;
  }
}

namespace {

// One axis of a box alignment: the selector (a nibble) places a box of `box` pixels in the span
// [lo, hi) of the rectangle or in the area's extent. The centring on the rectangle halves the
// difference once for x and halves span and box separately for y.
int32_t PlaceBoxOnAxis(int32_t selector, int32_t lo, int32_t hi, int32_t box, int32_t area,
                       bool halveSeparately) {
  switch (selector) {
    case 0:
      // The two roundings can differ by a pixel: a span of 4 and a box of 3 give lo + 0 for x (1 /
      // 2) but lo + 1 for y (2 - 1).
      return halveSeparately ? WrapSub32(WrapAdd32(lo, WrapSub32(hi, lo) / 2), box / 2)
                             : WrapAdd32(lo, WrapSub32(WrapSub32(hi, lo), box) / 2);
    case 1:
      return lo;
    case 2:
      return WrapSub32(hi, box);
    case 4:
      // Selectors 4, 6 and 8 ignore the rectangle, and the result is relative to the area's own
      // corner, since its position is not added.
      return WrapSub32(area, box) / 2;
    case 6:
      return WrapSub32(area, box);
    case 7:
      return hi;
    case 8:
      return area;
    default:
      return 0;
  }
}

}  // namespace

void AlignBoxInRect(const TDisplayObject& area, TPoint* out, int32_t code, int32_t w, int32_t h,
                    const TRect& r) {
  if (code == BoxAlignNone) {
    *out = TPoint{};
    return;
  }
  TSize size = area.GetSize();
  *out = TPoint{PlaceBoxOnAxis(code & 0xF, r.left, r.right, w, size.cx, false),
                PlaceBoxOnAxis((code >> 4) & 0xF, r.top, r.bottom, h, size.cy, true)};
}

// Decided by the kind code alone, without asking for the view, so a class that reports one of
// these kinds must also return a view from GetImageView.
bool IsImageObject(const TDisplayObject* object) {
  if (object == nullptr) return false;
  DisplayKind kind = object->GetKind();
  return kind == KindImage || kind == KindAnimScript;
}

void TDisplayObject::Invalidate() {
  if (gScreenLink == nullptr) return;
  TSize size = GetSize();
  gScreenLink->AddDirtyRect(TRect{X, Y, WrapAdd32(X, size.cx), WrapAdd32(Y, size.cy)});
}

void TDisplayObject::InvalidateRect(const TRect& local) {
  if (gScreenLink == nullptr) return;
  gScreenLink->AddDirtyRect(OffsetCopy(local, X, Y));
}

TRect TDisplayObject::GetLocalRect() const {
  return TRect{0, 0, GetWidth(), GetHeight()};
}

TRect TDisplayObject::GetBounds() const {
  TPoint pos = GetPos();
  return OffsetCopy(GetLocalRect(), pos.x, pos.y);
}

void TDisplayObject::SetPos(int32_t x, int32_t y) {
  X = x;
  Y = y;
}

void TDisplayObject::MoveBy(int32_t dx, int32_t dy) {
  X = WrapAdd32(X, dx);
  Y = WrapAdd32(Y, dy);
}

void TDisplayObject::SetXAligned(int32_t ax) { SetX(AlignX(ax, CurrentScreenSize().cx)); }

void TDisplayObject::SetYAligned(int32_t ay) { SetY(AlignY(ay, CurrentScreenSize().cy)); }

void TDisplayObject::SetPosAnchored(int32_t ax, int32_t ay, int32_t px, int32_t py) {
  // A container of 0 leaves only the part that depends on the size: at width 40 and px 100,
  // AlignCenter gives -20 + 100 = 80 and AlignEnd -40 + 100 = 60.
  int32_t x = IsAlignCode(ax) ? WrapAdd32(AlignX(ax, 0), px) : ax;
  int32_t y = IsAlignCode(ay) ? WrapAdd32(AlignY(ay, 0), py) : ay;
  SetPos(x, y);
}

void TDisplayObject::SetPosInRect(int32_t ax, int32_t ay, const TRect& rect) {
  int32_t x =
      IsAlignCode(ax) ? WrapAdd32(AlignX(ax, WrapSub32(rect.right, rect.left)), rect.left) : ax;
  int32_t y =
      IsAlignCode(ay) ? WrapAdd32(AlignY(ay, WrapSub32(rect.bottom, rect.top)), rect.top) : ay;
  SetPos(x, y);
}

void TDisplayObject::SetPosAligned(int32_t ax, int32_t ay) {
  TPoint p = AlignPoint(ax, ay);
  SetPos(p.x, p.y);
}

void TDisplayObject::SetZoom(float zx, float zy) {
  // The factors apply to the current size, so repeated calls compound and truncation adds up: 25
  // at 0.5 becomes 12, then 6.
  SetSizeForward(TruncateToInt32(static_cast<double>(GetWidth()) * zx),
                 TruncateToInt32(static_cast<double>(GetHeight()) * zy));
}

bool TDisplayObject::Equals(const TDisplayObject& other) const {
  return other.GetKind() == GetKind();
}

int32_t TDisplayObject::AlignX(int32_t code, int32_t container) const {
  return AlignOffset(code, container, GetWidth());
}

int32_t TDisplayObject::AlignY(int32_t code, int32_t container) const {
  return AlignOffset(code, container, GetHeight());
}

TPoint TDisplayObject::AlignPoint(int32_t ax, int32_t ay) const {
  TSize screen = CurrentScreenSize();
  return TPoint{AlignX(ax, screen.cx), AlignY(ay, screen.cy)};
}

int32_t TDisplayObject::ResolveX(int32_t a, int32_t anchor) const {
  if (IsAlignCode(a)) return AlignX(a, CurrentScreenSize().cx);
  if (IsAlignCode(anchor)) return WrapAdd32(a, AlignX(anchor, GetWidth()));
  // A literal anchor is a point inside the object: a = 100 with anchor 30 puts the left edge at
  // 70, so local column 30 lands on 100.
  return WrapSub32(a, anchor);
}

int32_t TDisplayObject::ResolveY(int32_t a, int32_t anchor) const {
  if (IsAlignCode(a)) return AlignY(a, CurrentScreenSize().cy);
  if (IsAlignCode(anchor)) return WrapAdd32(a, AlignY(anchor, GetHeight()));
  return WrapSub32(a, anchor);
}

TPoint TDisplayObject::ResolvePoint(int32_t ax, int32_t ay, int32_t anchorX,
                                    int32_t anchorY) const {
  return TPoint{ResolveX(ax, anchorX), ResolveY(ay, anchorY)};
}

void TDisplayObject::DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) {
  if (!IsVisible()) return;
  TPoint saved = GetPos();
  MoveBy(dx, dy);
  Draw(target);
  // Restoring the saved position, instead of moving back by (-dx, -dy), also discards any position
  // change made during Draw.
  SetPos(saved.x, saved.y);
}

TDisplayObject::TDrawCover TDisplayObject::GetDrawCover(const TArgbImage&, int32_t, int32_t) const {
  // With nothing claimed, a draw list neither skips this object nor treats anything below it as
  // hidden.
  return {};
}

bool TDisplayObject::DrawOver(TArgbImage&, TDisplayObject&, const TRect*, size_t) {
  return false;
}

void TDisplayObject::DrawTiled(TArgbImage& target, int32_t x, int32_t y, int32_t w, int32_t h) {
  TSize cell = GetSize();
  if (cell.cx <= 0 || cell.cy <= 0) return;
  // The count may run one tile over, which the clip cuts off: w = 96 with 32-pixel cells gives 97
  // / 32 + 1 = 4 columns. Widening to 64 bits keeps w + 1 from overflowing.
  int64_t columns = (static_cast<int64_t>(w) + 1) / cell.cx + 1;
  int64_t rows = (static_cast<int64_t>(h) + 1) / cell.cy + 1;

  TRect savedClip = target.Clip;
  bool clipWasSet = (target.Flags & ArgbClipSet) != 0;
  TRect area{x, y, WrapAdd32(x, w), WrapAdd32(y, h)};
  TRect clip;
  IntersectRect(&clip, area, savedClip);
  target.SetClip(clip);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < columns; ++c) {
      SetPosPoint(TPoint{WrapAdd32(x, WrapMul32(static_cast<int32_t>(c), cell.cx)),
                         WrapAdd32(y, WrapMul32(static_cast<int32_t>(r), cell.cy))});
      Draw(target);
    }
  }
  target.SetClip(savedClip);
  // The flag is put back separately from the rectangle, so a target that came in without
  // ArgbClipSet leaves without it.
  if (!clipWasSet) target.SetFlags(target.Flags & ~ArgbClipSet);
}

// The base stores no mask; a class that does not override this ignores the call.
void TSubBlendObject::SetMask(TAlphaMask* /*mask*/) {}
