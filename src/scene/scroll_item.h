// The draw item of the push scrolls: the old picture and the new one beside it, drawn in that
// order. Where both are image pictures that overwrite what they cover with the plain copy and
// each covers every row of the target's clip (the side-by-side scrolls), the target is written
// a row at a time, each row's runs in order, every pixel once; else each picture draws itself.
#pragma once

#include <cstdint>

#include "graphics/display_object.h"

class TScrollItem : public TDisplayObject {
 public:
  TSize GetSize() const override { return Scene; }
  void SetSize(int32_t w, int32_t h) override { Scene = TSize{w, h}; }
  void Draw(TArgbImage& target) override;
  // Moved, each picture is drawn moved on its own.
  void DrawOffset(TArgbImage& target, int32_t dx, int32_t dy) override;
  DisplayKind GetKind() const override { return KindSystem; }

  // Pixels only when both pictures draw only pixels; their opaque rectangles together when they
  // make one rectangle, else the larger of the two.
  TDrawCover GetDrawCover(const TArgbImage& target, int32_t dx, int32_t dy) const override;

  TDisplayObject* First = nullptr;   // not owned
  TDisplayObject* Second = nullptr;  // not owned, drawn over the first
  TSize Scene{};

 private:
  // The rows written straight from the pictures; false, nothing drawn, when that does not hold.
  bool DrawRows(TArgbImage& target) const;
};
