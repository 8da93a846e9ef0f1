// A picture's pixels split by column parity, for the column slices: every target row then reads
// one row's worth of pixels (half a row of each of its two source rows) instead of two whole rows.
#pragma once

#include <cstdint>
#include <memory>

class TArgbImage;
class TSurfaceSprite;

// The two half-width planes of an image: Half(p, y)[j] is pixel (2j + p, y). A copy: it holds
// the pixels as they were when made, and IsFor tells whether the image still holds them (by
// the image's serial and write count, which every write of its pixels moves on).
class TColumnPlanes {
 public:
  // Splits the image's pixels (it must have pixels); remembers which image and which state of
  // its pixels they are. False, nothing held, when the memory cannot be had.
  bool Make(const TArgbImage& image);
  // Frees the copy.
  void Free();
  // True when made from this image and the image's pixels have not been written since.
  bool IsFor(const TArgbImage& image) const;
  bool IsMade() const { return serial_ != 0; }

  const uint32_t* Half(int32_t parity, int32_t y) const {
    return planes_[parity].get() + static_cast<intptr_t>(y) * half_;
  }

 private:
  // The even columns of every row, and the odd ones: each read in order as the target rows are
  // (planes of a row's two halves side by side read as two strided streams, and slower).
  struct TFree {
    void operator()(uint32_t* p) const;
  };
  std::unique_ptr<uint32_t[], TFree> planes_[2];
  intptr_t half_ = 0;  // pixels of each half row, (width + 1) / 2
  uint64_t serial_ = 0;  // the image's (0: none made)
  uint64_t writes_ = 0;  // its write count when made
};

// The half rows of an unscaled image picture by where its draw puts them: Even(y)[j] is the
// pixel the draw puts at target (2j, y), Odd(y)[j] the one at (2j + 1, y). Only for points
// inside the picture's destination rectangle.
class TPictureHalfRows {
 public:
  TPictureHalfRows(const TColumnPlanes& planes, const TSurfaceSprite& picture);
  const uint32_t* Even(int32_t y) const {
    return planes_.Half(evenParity_, static_cast<int32_t>(y + top_)) + evenShift_;
  }
  const uint32_t* Odd(int32_t y) const {
    return planes_.Half(evenParity_ ^ 1, static_cast<int32_t>(y + top_)) + oddShift_;
  }

 private:
  const TColumnPlanes& planes_;
  int32_t evenParity_;  // image column parity of the even target columns
  intptr_t evenShift_;  // plane index of target column 0
  intptr_t oddShift_;   // plane index of target column 1
  intptr_t top_;        // image row of target row 0
};
