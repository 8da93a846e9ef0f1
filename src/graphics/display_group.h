// A display object that draws child display objects kept in numbered depth lists: list 0 at the
// bottom, and inside one list the first object lowest. The group owns its lists, never the
// children. The screen's layer root, the scene graphic manager and the composite background are
// display groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/display_object.h"

class TDisplayGroup : public TDisplayObject {
 public:
  using TLayer = std::vector<TDisplayObject*>;

  TDisplayGroup() = default;
  TDisplayGroup(const TDisplayGroup&) = delete;
  TDisplayGroup& operator=(const TDisplayGroup&) = delete;
  ~TDisplayGroup() override;

  TSize GetSize() const override { return TSize{Width, Height}; }
  void SetSize(int32_t w, int32_t h) override;
  // Nothing when invisible; otherwise every list in increasing depth, each from its first object
  // on. At a non-zero group position each child is drawn with DrawOffset by (X, Y) (which skips
  // invisible children), otherwise with the child's own Draw.
  void Draw(TArgbImage& target) override;
  DisplayKind GetKind() const override { return KindGroup; }

  // The lists are written through these two (and the Add operations), which is how ClearLayers
  // knows which lists may hold something: the engine empties them before every pass of its main
  // loop, and most passes fill none.
  virtual std::vector<TLayer>& GetLayers() {
    MarkFilled(0, GetLayerCount() - 1);
    return Layers;
  }
  // The list of that depth, or null for a depth outside 0..count - 1.
  virtual TLayer* GetLayer(int32_t depth);
  // Insert at the front of / append to the list of the object's own depth or of a given depth; a
  // depth outside 0..count - 1 (or a null object) adds nothing.
  virtual void AddChildFront(TDisplayObject* object);
  virtual void AddChildFrontAt(int32_t depth, TDisplayObject* object);
  virtual void AddChild(TDisplayObject* object);
  virtual void AddChildAt(int32_t depth, TDisplayObject* object);
  // Sets the size and the number of lists (a negative count gives none); true.
  virtual bool SetSizeAndLayers(int32_t width, int32_t height, int32_t count);
  // Empties every list; the number of lists is kept.
  virtual void ClearLayers();
  // Destroys every list and the vector itself.
  void FreeLayers();

  // Number of lists.
  int32_t GetLayerCount() const { return static_cast<int32_t>(Layers.size()); }

  std::vector<TLayer> Layers;
  int32_t Width = 0;
  int32_t Height = 0;

 protected:
  void MarkFilled(int32_t low, int32_t high) {
    if (low < filledLow_) filledLow_ = low;
    if (high > filledHigh_) filledHigh_ = high;
  }

  // Draws every child of every list in order, displaced by (dx, dy) when that is not (0, 0).
  // Children that only set pixels and lie before objects whose opaque rectangles (GetDrawCover)
  // together cover the target's clip are left out: their pixels would be overwritten. The first
  // object of that run, when it only sets pixels, is drawn only where the later ones leave the
  // clip open, through clips of those parts. Without an offset, each object drawn is first
  // offered to the next one, which may draw it along with its own draw (DrawOver).
  void DrawLayers(TArgbImage& target, int32_t dx, int32_t dy);
  // The first object (list, index) of the shortest run at the end of the lists whose opaque
  // rectangles cover the target's clip, and the parts of the clip the objects after it leave
  // open (at most 16; *openCount is 0 when they cut nothing); false when there is no such run.
  bool FindHiddenEnd(const TArgbImage& target, int32_t dx, int32_t dy, size_t* list,
                     size_t* index, TRect open[16], size_t* openCount) const;

 private:
  // The depths handed out since the last ClearLayers (empty when low > high).
  int32_t filledLow_ = INT32_MAX;
  int32_t filledHigh_ = -1;
};
