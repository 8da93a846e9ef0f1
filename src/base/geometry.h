// Rectangles, points and sizes with the semantics of the Windows rectangle calls: right and
// bottom are exclusive, a rectangle with right <= left or bottom <= top is empty, and the
// operations that produce an empty result give (0, 0, 0, 0).
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/helpers.h"

struct TPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return TRect{left, top, right, bottom};
}

// Rectangle from a position and a size.
inline TRect MakeRectXywh(int32_t x, int32_t y, int32_t w, int32_t h) {
  return TRect{x, y, x + w, y + h};
}

inline bool IsRectEmpty(const TRect& r) { return r.right <= r.left || r.bottom <= r.top; }

inline void SetRectEmpty(TRect* r) { *r = TRect{}; }

inline bool PtInRect(const TRect& r, TPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline void OffsetRect(TRect* r, int32_t dx, int32_t dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

inline void InflateRect(TRect* r, int32_t dx, int32_t dy) {
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}

// The overlap of a and b; false and an all-zero result when they do not overlap.
inline bool IntersectRect(TRect* out, const TRect& a, const TRect& b) {
  TRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(r)) {
    *out = TRect{};
    return false;
  }
  *out = r;
  return true;
}

// The smallest rectangle holding a and b; an empty operand is ignored; false and an all-zero
// result when both are empty.
inline bool UnionRect(TRect* out, const TRect& a, const TRect& b) {
  bool ea = IsRectEmpty(a);
  bool eb = IsRectEmpty(b);
  if (ea && eb) {
    *out = TRect{};
    return false;
  }
  if (ea) {
    *out = b;
    return true;
  }
  if (eb) {
    *out = a;
    return true;
  }
  *out = TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
  return true;
}

inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }

// Extent of [from, to) as a 32-bit difference that wraps, as the original computed widths.
inline int32_t RectExtent(int32_t from, int32_t to) { return WrapSub32(to, from); }

// Cuts r to bounds. False at once when bounds has a negative width or height, false with r
// unchanged when the two neither overlap nor touch; otherwise true when r keeps a positive width
// and height after the cut.
inline bool ClipRect(const TRect& bounds, TRect* r) {
  if (RectExtent(bounds.left, bounds.right) < 0 || RectExtent(bounds.top, bounds.bottom) < 0) {
    return false;
  }
  if (bounds.right < r->left || r->right < bounds.left || bounds.bottom < r->top ||
      r->bottom < bounds.top) {
    return false;
  }
  r->left = std::max(r->left, bounds.left);
  r->top = std::max(r->top, bounds.top);
  r->right = std::min(r->right, bounds.right);
  r->bottom = std::min(r->bottom, bounds.bottom);
  return RectExtent(r->left, r->right) > 0 && RectExtent(r->top, r->bottom) > 0;
}

// The parts of a outside r as at most four disjoint non-empty rectangles (the bands above and
// below r, then the parts left and right of it), stored in out; returns how many. All of a when
// the two do not overlap.
inline int32_t RectPartsOutside(const TRect& a, const TRect& r, TRect out[4]) {
  TRect i;
  if (!IntersectRect(&i, a, r)) {
    if (IsRectEmpty(a)) return 0;
    out[0] = a;
    return 1;
  }
  const TRect parts[4] = {TRect{a.left, a.top, a.right, i.top},
                          TRect{a.left, i.bottom, a.right, a.bottom},
                          TRect{a.left, i.top, i.left, i.bottom},
                          TRect{i.right, i.top, a.right, i.bottom}};
  int32_t n = 0;
  for (const TRect& part : parts) {
    if (!IsRectEmpty(part)) out[n++] = part;
  }
  return n;
}
