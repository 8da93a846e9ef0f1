/*
 * Draws two pictures as one display object, by a direct row copy where possible and otherwise by
 * their own draws. DrawRows makes all its checks before writing a pixel, so when it returns false
 * Draw can start afresh on an untouched target. GetDrawCover reports what the pair surely
 * overwrites, and claims less rather than too much.
 */
#include "scene/scroll_item.h"

#include <algorithm>

#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "scene/picture_rows.h"

void TScrollItem::Draw(TArgbImage& target) {
  if (DrawRows(target)) return;
  if (First != nullptr) First->Draw(target);
  if (Second != nullptr) Second->Draw(target);
}

void TScrollItem::DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) {
    Draw(target);
    return;
  }
  if (First != nullptr) First->DrawOffset(target, dx, dy);
  if (Second != nullptr) Second->DrawOffset(target, dx, dy);
}

TDisplayObject::TDrawCover TScrollItem::GetDrawCover(const TArgbImage& target, int32_t dx,
                                                     int32_t dy) const {
  TDrawCover a;
  TDrawCover b;
  // A missing picture draws nothing, so it must not turn the pair's PixelsOnly false.
  a.PixelsOnly = b.PixelsOnly = true;
  if (First != nullptr) a = First->GetDrawCover(target, dx, dy);
  if (Second != nullptr) b = Second->GetDrawCover(target, dx, dy);
  TDrawCover cover;
  cover.PixelsOnly = a.PixelsOnly && b.PixelsOnly;
  const TRect& p = a.Opaque;
  const TRect& q = b.Opaque;
  // The edges must touch or overlap: columns 0..200 and 200..800 on equal rows join to 0..800,
  // while a gap would be claimed as covered though neither picture fills it.
  const bool sideBySide =
      p.top == q.top && p.bottom == q.bottom && p.left <= q.right && q.left <= p.right;
  const bool stacked =
      p.left == q.left && p.right == q.right && p.top <= q.bottom && q.top <= p.bottom;
  if (IsRectEmpty(p)) {
    cover.Opaque = q;
  } else if (IsRectEmpty(q)) {
    cover.Opaque = p;
  } else if (sideBySide || stacked) {
    cover.Opaque = TRect{std::min(p.left, q.left), std::min(p.top, q.top),
                         std::max(p.right, q.right), std::max(p.bottom, q.bottom)};
  } else {
    const auto area = [](const TRect& r) {
      return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
    };
    // Either rectangle alone is a true cover; a tie takes the first.
    cover.Opaque = area(p) >= area(q) ? p : q;
  }
  return cover;
}

bool TScrollItem::DrawRows(TArgbImage& target) const {
  const TSurfaceSprite* first = AsImageSprite(First);
  const TSurfaceSprite* second = AsImageSprite(Second);
  // A picture whose image is the target would be overwritten while it is still being read.
  if (first == nullptr || second == nullptr || !target.HasPixels() ||
      first->GetImageConst() == &target || second->GetImageConst() == &target) {
    return false;
  }
  TRect area;
  // With nothing to write the job is done, so true keeps Draw from trying the pictures.
  if (!IntersectRect(&area, target.Clip, TRect{0, 0, target.Width, target.Height})) return true;
  // Each picture's cover must hold every row of the area, so that every row has the same runs.
  const TRect a = first->GetDrawCover(target, 0, 0).Opaque;
  const TRect b = second->GetDrawCover(target, 0, 0).Opaque;
  for (const TRect& cover : {a, b}) {
    if (IsRectEmpty(cover) || cover.top > area.top || cover.bottom < area.bottom) return false;
  }
  // The runs of a row, left to right: the second picture's part of the area, the first's on
  // either side of it.
  const TPictureRows firstRows(*first);
  const TPictureRows secondRows(*second);
  struct Run {
    int32_t left;
    int32_t right;
    const TPictureRows* from;
  };
  Run runs[3];
  int32_t count = 0;
  const int32_t secondLeft = std::max(area.left, b.left);
  const int32_t secondRight = std::min(area.right, b.right);
  const int32_t firstLeft = std::max(area.left, a.left);
  const int32_t firstRight = std::min(area.right, a.right);
  // Empty or reversed runs are dropped, so the calls below need not test their bounds.
  auto add = [&](int32_t left, int32_t right, const TPictureRows* from) {
    if (left < right) runs[count++] = Run{left, right, from};
  };
  // With area 0..800, the second picture at -600..200 and the first at 200..1000, the left piece
  // is dropped and the runs are 0..200 from the second and 200..800 from the first.
  if (secondLeft < secondRight) {
    add(firstLeft, std::min(firstRight, secondLeft), &firstRows);
    add(secondLeft, secondRight, &secondRows);
    add(std::max(firstLeft, secondRight), firstRight, &firstRows);
  } else {
    add(firstLeft, firstRight, &firstRows);
  }
  const uint32_t set = CopyPictureSetBits();
  for (int32_t r = area.top; r < area.bottom; ++r) {
    uint32_t* out = target.PixelAddress(0, r);
    for (int32_t k = 0; k < count; ++k) {
      const Run& run = runs[k];
      // The row fetched ahead stays inside the area, the only rows both covers were checked for.
      if (r + kPictureRunAhead < area.bottom) {
        PrefetchPictureRun(run.from->At(run.left, r + kPictureRunAhead));
      }
      CopyPictureRun(out + run.left, run.from->At(run.left, r), run.right - run.left, set);
    }
  }
  return true;
}
