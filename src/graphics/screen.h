// The one screen of the player (gScreen): at once the 32-bit back image everything is composed into
// and the root display group whose depth-ordered layer lists hold the display objects shown this
// frame. Display objects report changed areas through the screen link (TScreenLink, declared with
// the display objects so that they need not know the screen); once per frame Flush redraws only
// those areas by drawing every layer over them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "graphics/argb_image.h"
#include "graphics/display_group.h"
#include "graphics/display_object.h"
#include "graphics/surface_image.h"

class TScreen : public TSurfaceImage, public TDisplayGroup, public TScreenLink {
 public:
  // Below this many dirty rectangles, Flush may redraw them one by one.
  static constexpr size_t SeparateRedrawLimit = 16;

  // No pixels yet, no layers, nothing pending; becomes gScreen (and the screen link).
  TScreen();
  ~TScreen() override;

  // Redraws what is pending: nothing while the screen group is invisible (the pending areas are
  // kept). With FullRedraw the whole screen. Otherwise, with U the union of the listed rectangles
  // cut to the screen: fewer than 16 rectangles whose summed areas (as listed, overlaps counted
  // twice) are below half of U's area are redrawn one by one in list order; anything else is
  // redrawn as U once. Every completed flush empties the list and clears FullRedraw.
  virtual void Flush();
  // Empties the dirty list (freeing its storage) and clears FullRedraw.
  virtual void ClearDirty();
  // True when FullRedraw is set or a rectangle is listed.
  virtual bool HasDirty() const;
  // Resets the target's clip and draws every object of every layer.
  virtual void RedrawAll(TArgbImage& target);
  // Nothing for an empty rectangle. Otherwise sets the target's clip to the rectangle cut to the
  // screen (the clip stays set) and draws every layer over it, displaced by the group position.
  // The area is not cleared first: the layers must cover it.
  virtual void RedrawRect(TArgbImage& target, const TRect& rect);

  // Sets FullRedraw.
  void Invalidate() override;
  // Appends a copy of the screen rectangle to the dirty list: no clipping, merging or test for
  // emptiness.
  void InvalidateRect(const TRect& rect) override;
  // The size of the screen image.
  TSize GetSize() const override;
  int32_t GetWidth() const override { return TArgbImage::Width; }
  int32_t GetHeight() const override { return TArgbImage::Height; }
  // Sets the group's size and layer count, then creates the back image filled with 0xFF000000.
  // False when the image could not be created (it already has pixels, or the size is invalid).
  bool SetSizeAndLayers(int32_t width, int32_t height, int32_t count) override;

  // TScreenLink.
  void AddDirtyRect(const TRect& rect) override { InvalidateRect(rect); }
  TSize GetScreenSize() const override { return GetSize(); }

  const std::vector<TRect>& GetDirtyRects() const { return DirtyRects; }

  std::vector<TRect> DirtyRects;  // in the order reported; duplicates and overlaps kept
  bool FullRedraw = false;
};

// The screen, while one exists.
extern TScreen* gScreen;
