#include "graphics/display_group.h"

#include <algorithm>

#include "graphics/argb_image.h"

TDisplayGroup::~TDisplayGroup() { FreeLayers(); }

void TDisplayGroup::SetSize(int32_t w, int32_t h) {
  Width = w;
  Height = h;
}

namespace {

// The part of the target's clip no opaque cover has reached yet, as a few disjoint rectangles.
class TOpenArea {
 public:
  static constexpr size_t kMax = 16;
  explicit TOpenArea(const TRect& area) { Add(area); }
  bool Empty() const { return count_ == 0; }
  // Cuts the rectangle out; false when the pieces left would not fit.
  bool Cut(const TRect& r) {
    TRect kept[kMax];
    size_t n = 0;
    for (size_t k = 0; k < count_; ++k) {
      TRect parts[4];
      const int32_t count = RectPartsOutside(pieces_[k], r, parts);
      for (int32_t m = 0; m < count; ++m) {
        if (n == kMax) return false;
        kept[n++] = parts[m];
      }
    }
    std::copy(kept, kept + n, pieces_);
    count_ = n;
    return true;
  }
  size_t CopyTo(TRect out[kMax]) const {
    std::copy(pieces_, pieces_ + count_, out);
    return count_;
  }

 private:
  void Add(const TRect& r) {
    if (!IsRectEmpty(r)) pieces_[count_++] = r;
  }
  TRect pieces_[kMax];
  size_t count_ = 0;
};

}  // namespace

bool TDisplayGroup::FindHiddenEnd(const TArgbImage& target, int32_t dx, int32_t dy, size_t* list,
                                  size_t* index, TRect open[16], size_t* openCount) const {
  const TRect& c = target.Clip;
  TRect area;
  if (!IntersectRect(&area, c, TRect{0, 0, target.Width, target.Height})) return false;
  TOpenArea left(area);
  bool laterCut = false;
  // The objects from the last one back, until their opaque rectangles cover the clip.
  for (size_t i = Layers.size(); i-- > 0;) {
    const TLayer& layer = Layers[i];
    for (size_t j = layer.size(); j-- > 0;) {
      const TDrawCover cover = layer[j]->GetDrawCover(target, dx, dy);
      const TOpenArea before = left;
      bool cut = false;
      for (const TRect& opaque : {cover.Opaque, cover.MoreOpaque[0], cover.MoreOpaque[1],
                                  cover.MoreOpaque[2]}) {
        if (IsRectEmpty(opaque)) continue;
        if (!left.Cut(opaque)) return false;
        cut = true;
      }
      if (cut && left.Empty()) {
        *list = i;
        *index = j;
        *openCount = laterCut ? before.CopyTo(open) : 0;
        return true;
      }
      laterCut = laterCut || cut;
    }
  }
  return false;
}

void TDisplayGroup::DrawLayers(TArgbImage& target, int32_t dx, int32_t dy) {
  // What is drawn before the objects that cover the whole clip opaquely cannot show: such
  // objects are left out when drawing them does nothing but set pixels.
  size_t hiddenList = 0;
  size_t hiddenIndex = 0;
  TRect open[TOpenArea::kMax];
  size_t openCount = 0;
  const bool hides =
      FindHiddenEnd(target, dx, dy, &hiddenList, &hiddenIndex, open, &openCount);
  // Indexed walks: a child's draw may add objects to the lists without invalidating the walk.
  bool offset = dx != 0 || dy != 0;
  const auto draw = [&](TDisplayObject* child) {
    if (offset) {
      child->DrawOffset(target, dx, dy);
    } else {
      child->Draw(target);
    }
  };
  TRect area;
  const bool hasArea = IntersectRect(&area, target.Clip, TRect{0, 0, target.Width, target.Height});
  // The object drawn along with the one before it (list, index), when one was.
  bool drewOver = false;
  size_t overList = 0;
  size_t overIndex = 0;
  for (size_t i = 0; i < Layers.size(); ++i) {
    for (size_t j = 0; j < Layers[i].size(); ++j) {
      TDisplayObject* child = Layers[i][j];
      if (drewOver && i == overList && j == overIndex) {
        drewOver = false;
        continue;
      }
      const bool before = i < hiddenList || (i == hiddenList && j < hiddenIndex);
      if (hides && before && child->GetDrawCover(target, dx, dy).PixelsOnly) continue;
      // Only the parts the later objects leave open can show the run's first object.
      const bool openOnly = hides && i == hiddenList && j == hiddenIndex && openCount > 0 &&
                            child->GetDrawCover(target, dx, dy).PixelsOnly;
      // The next object may draw this one along with its own draw (not ahead of the run, where
      // it may be left out).
      if (!offset && hasArea && !(hides && before)) {
        overList = i;
        overIndex = j + 1;
        while (overList < Layers.size() && overIndex >= Layers[overList].size()) {
          ++overList;
          overIndex = 0;
        }
        drewOver = overList < Layers.size() &&
                   Layers[overList][overIndex]->DrawOver(target, *child,
                                                         openOnly ? open : &area,
                                                         openOnly ? openCount : 1);
        if (drewOver) continue;
      }
      if (openOnly) {
        const TRect savedClip = target.Clip;
        const bool clipWasSet = (target.Flags & ArgbClipSet) != 0;
        for (size_t k = 0; k < openCount; ++k) {
          target.SetClip(open[k]);
          draw(child);
        }
        target.SetClip(savedClip);
        if (!clipWasSet) target.SetFlags(target.Flags & ~ArgbClipSet);
        continue;
      }
      draw(child);
    }
  }
}

void TDisplayGroup::Draw(TArgbImage& target) {
  if (!IsVisible()) return;
  DrawLayers(target, X, Y);
}

TDisplayGroup::TLayer* TDisplayGroup::GetLayer(int32_t depth) {
  if (depth < 0 || depth >= GetLayerCount()) return nullptr;
  MarkFilled(depth, depth);
  return &Layers[static_cast<size_t>(depth)];
}

void TDisplayGroup::AddChildFront(TDisplayObject* object) {
  if (object != nullptr) AddChildFrontAt(object->GetDepth(), object);
}

void TDisplayGroup::AddChildFrontAt(int32_t depth, TDisplayObject* object) {
  TLayer* layer = GetLayer(depth);
  if (layer == nullptr || object == nullptr) return;
  layer->insert(layer->begin(), object);
}

void TDisplayGroup::AddChild(TDisplayObject* object) {
  if (object != nullptr) AddChildAt(object->GetDepth(), object);
}

void TDisplayGroup::AddChildAt(int32_t depth, TDisplayObject* object) {
  TLayer* layer = GetLayer(depth);
  if (layer == nullptr || object == nullptr) return;
  layer->push_back(object);
}

bool TDisplayGroup::SetSizeAndLayers(int32_t width, int32_t height, int32_t count) {
  SetSize(width, height);
  Layers.resize(count > 0 ? static_cast<size_t>(count) : 0);
  MarkFilled(0, GetLayerCount() - 1);
  return true;
}

void TDisplayGroup::ClearLayers() {
  const int32_t high = std::min(filledHigh_, GetLayerCount() - 1);
  for (int32_t depth = std::max(filledLow_, 0); depth <= high; ++depth) {
    Layers[static_cast<size_t>(depth)].clear();
  }
  filledLow_ = INT32_MAX;
  filledHigh_ = -1;
}

void TDisplayGroup::FreeLayers() {
  std::vector<TLayer>().swap(Layers);
}
