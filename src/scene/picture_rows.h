// Reaching the pixels of an image picture by where they land on the target, for the transition
// items that write the target straight from the pictures' rows.
#pragma once

#include <cstdint>

class TDisplayObject;
class TSurfaceSprite;

// The image sprite behind a display object whose own draw is the sprite's, or null.
const TSurfaceSprite* AsImageSprite(const TDisplayObject* object);

// The pixel of the picture's image that its unscaled draw puts at target (x, y): image (src.left
// + x - X, src.top + y - Y). Only for points inside the picture's destination rectangle.
const uint32_t* PicturePixelAt(const TSurfaceSprite& picture, int32_t x, int32_t y);

// The rows of an unscaled image picture by where its draw puts them: At(x, y) is
// PicturePixelAt(picture, x, y), without the calls, for the items that fetch many runs a frame.
class TPictureRows {
 public:
  explicit TPictureRows(const TSurfaceSprite& picture);
  // Only for points inside the picture's destination rectangle.
  const uint32_t* At(int32_t x, int32_t y) const {
    return pixels_ + (static_cast<intptr_t>(y) + top_) * pitch_ +
           (static_cast<intptr_t>(x) + left_);
  }

 private:
  const uint32_t* pixels_;
  intptr_t pitch_;  // in pixels
  intptr_t left_;   // image column of target column 0
  intptr_t top_;    // image row of target row 0
};

// The bits the plain copy blit of an opaque picture onto an opaque target sets in every pixel:
// the alpha byte while the SIMD kernels are used (their copy row sets it), none without.
uint32_t CopyPictureSetBits();

// d[i] = s[i] | set for i in [0, n): with set = CopyPictureSetBits(), a run of an opaque picture
// copied onto an opaque target as the plain copy blit copies it. d and s may not overlap. With
// the widest vector unit the processor has, one call a run (the vector steps store whole
// aligned blocks, the first and last block stored whole once more where the run's ends fall
// inside them).
void CopyPictureRun(uint32_t* d, const uint32_t* s, int32_t n, uint32_t set);

// The same through one unit: 0 plain, 1 SSE2, 2 AVX2 (the widest the processor has when asked
// for more). For tests.
void CopyPictureRunAt(int32_t unit, uint32_t* d, const uint32_t* s, int32_t n, uint32_t set);

// Items that copy a target row at a time from runs of several pictures ask for the first cache
// lines of each run this many rows ahead: the processor's own prefetching follows one stream
// well and the runs of several pictures in turn less so, above all when they come from memory.
constexpr int32_t kPictureRunAhead = 2;
// (Addresses as integers: the lines may reach past the picture's last pixel.)
inline void PrefetchPictureRun(const uint32_t* s) {
  const auto at = reinterpret_cast<uintptr_t>(s);
  for (uintptr_t line = 0; line < 4; ++line) {
    __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * line));
  }
}
