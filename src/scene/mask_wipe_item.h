// The draw item of a mask wipe: the layer's old picture through its mask and the new picture
// through the other mask, the old one first. Two image sprites that lie on each other and are
// drawn through the same mask channel at full coverage rules (no key, no source alpha, blend
// mode normal, an opaque target) are drawn as one pass of the pair kernel, with the same pixels
// as the two draws; anything else is drawn picture by picture. The item owns neither picture
// and is not saved: the wipe hands it its pictures each time it is drawn.
#pragma once

#include <cstdint>

#include "graphics/display_object.h"

class TMaskWipeItem : public TDisplayObject {
 public:
  void SetPictures(TDisplayObject* before, TDisplayObject* after) {
    before_ = before;
    after_ = after;
  }
  TDisplayObject* GetBefore() const { return before_; }
  TDisplayObject* GetAfter() const { return after_; }

  // Both pictures.
  void Invalidate() override;
  // The new picture's size, or the old one's without a new one.
  TSize GetSize() const override;
  // No effect: the size is the pictures'.
  void SetSize(int32_t, int32_t) override {}
  // As each picture's Draw, the old one first, in one pass where it can.
  void Draw(TArgbImage& target) override;
  // Each picture's DrawOffset, the old one first.
  void DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) override;
  DisplayKind GetKind() const override { return KindSystem; }
  // Where it draws in one pass at full opacity: the draw's area outside the pixels that keep
  // part of what was there (the band of the wipe), as up to four rectangles.
  TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const override;

  // True when the last Draw drew both pictures in one pass.
  bool DrewAsOne() const { return drewAsOne_; }

 private:
  bool DrawAsOne(TArgbImage& target);

  TDisplayObject* before_ = nullptr;
  TDisplayObject* after_ = nullptr;
  bool drewAsOne_ = false;
};
