/*
 * Redraws the parts of the back image that were reported as changed. Reports are added to
 * DirtyRects or set FullRedraw, and Flush turns them into one or more RedrawRect calls, each of
 * which clips the image and draws the layers over the clip. The screen is both the drawing target
 * and the holder of the layers, so Flush passes itself. What is pending is dropped after the
 * drawing, not before.
 */
#include "graphics/screen.h"

TScreen* gScreen = nullptr;

namespace {

// Area of a rectangle as listed, in 32 bits that wrap (an inverted rectangle counts negative).
int32_t ListedArea(const TRect& r) {
  uint32_t w = static_cast<uint32_t>(r.right) - static_cast<uint32_t>(r.left);
  uint32_t h = static_cast<uint32_t>(r.bottom) - static_cast<uint32_t>(r.top);
  // A width of -10 and a height of 5 give -50; with both sides inverted the product is positive
  // again.
  return static_cast<int32_t>(w * h);
}

}  // namespace

TScreen::TScreen() {
  gScreen = this;
  gScreenLink = this;
}

TScreen::~TScreen() {
  // Another screen may have registered since, and its entry must survive.
  if (gScreen == this) gScreen = nullptr;
  if (gScreenLink == this) gScreenLink = nullptr;
}

void TScreen::Flush() {
  if (!IsVisible()) return;
  TRect screen{0, 0, TArgbImage::Width, TArgbImage::Height};
  if (FullRedraw) {
    RedrawRect(*this, screen);
    ClearDirty();
    return;
  }
  if (DirtyRects.empty()) return;

  TRect all{};
  for (const TRect& r : DirtyRects) UnionRect(&all, all, r);
  IntersectRect(&all, all, screen);

  // Drawing may report new areas; only the rectangles listed now are redrawn, and the clear
  // below drops whatever came in meanwhile.
  size_t count = DirtyRects.size();
  if (count < SeparateRedrawLimit) {
    uint32_t sum = 0;
    for (const TRect& r : DirtyRects) sum += static_cast<uint32_t>(ListedArea(r));
    // Two 10x10 areas in opposite corners of a 100x100 union: 200 is below 5000, so they are drawn
    // singly.
    if (static_cast<int32_t>(sum) < ListedArea(all) / 2) {
      for (size_t i = 0; i < count && i < DirtyRects.size(); ++i) {
        // A copy, since a report made during drawing can reallocate the list.
        TRect r = DirtyRects[i];
        RedrawRect(*this, r);
      }
      ClearDirty();
      return;
    }
  }
  RedrawRect(*this, all);
  ClearDirty();
}

void TScreen::ClearDirty() {
  std::vector<TRect>().swap(DirtyRects);
  FullRedraw = false;
}

bool TScreen::HasDirty() const { return FullRedraw || !DirtyRects.empty(); }

void TScreen::RedrawAll(TArgbImage& target) {
  target.ResetClip();
  DrawLayers(target, 0, 0);
}

void TScreen::RedrawRect(TArgbImage& target, const TRect& rect) {
  if (IsRectEmpty(rect)) return;
  TRect clip;
  IntersectRect(&clip, rect, TRect{0, 0, TArgbImage::Width, TArgbImage::Height});
  target.SetClip(clip);
  DrawLayers(target, X, Y);
}

void TScreen::Invalidate() { FullRedraw = true; }

void TScreen::InvalidateRect(const TRect& rect) { DirtyRects.push_back(rect); }

TSize TScreen::GetSize() const { return TSize{TArgbImage::Width, TArgbImage::Height}; }

bool TScreen::SetSizeAndLayers(int32_t width, int32_t height, int32_t count) {
  TDisplayGroup::SetSizeAndLayers(width, height, count);
  return CreateFilled(width, height, 0xFF000000u);
}
