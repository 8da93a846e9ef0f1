#include "platform/input.h"

#include "base/helpers.h"

namespace platform {

namespace {

// Rounds toward minus infinity, so that positions left of or above the picture stay negative.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

PointerPosition MapToLogicalScreen(int32_t x, int32_t y, int32_t windowWidth, int32_t windowHeight,
                                   int32_t logicalWidth, int32_t logicalHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || logicalWidth <= 0 || logicalHeight <= 0) {
    return PointerPosition{x, y};
  }
  const int64_t ww = windowWidth, wh = windowHeight, lw = logicalWidth, lh = logicalHeight;
  if (ww * lh <= wh * lw) {
    // The width fills the window; bars above and below.
    const int64_t shownHeight = lh * ww / lw;
    const int64_t top = (wh - shownHeight) / 2;
    return PointerPosition{SaturateToInt32(FloorDiv(int64_t{x} * lw, ww)),
                           SaturateToInt32(FloorDiv((int64_t{y} - top) * lw, ww))};
  }
  // The height fills the window; bars left and right.
  const int64_t shownWidth = lw * wh / lh;
  const int64_t left = (ww - shownWidth) / 2;
  return PointerPosition{SaturateToInt32(FloorDiv((int64_t{x} - left) * lh, wh)),
                         SaturateToInt32(FloorDiv(int64_t{y} * lh, wh))};
}

}  // namespace platform
