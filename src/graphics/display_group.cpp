#include "graphics/display_group.h"

#include <algorithm>

TDisplayGroup::~TDisplayGroup() { FreeLayers(); }

void TDisplayGroup::SetSize(int32_t w, int32_t h) {
  Width = w;
  Height = h;
}

void TDisplayGroup::DrawLayers(TArgbImage& target, int32_t dx, int32_t dy) {
  // Indexed walks: a child's draw may add objects to the lists without invalidating the walk.
  bool offset = dx != 0 || dy != 0;
  for (size_t i = 0; i < Layers.size(); ++i) {
    for (size_t j = 0; j < Layers[i].size(); ++j) {
      TDisplayObject* child = Layers[i][j];
      if (offset) {
        child->DrawOffset(target, dx, dy);
      } else {
        child->Draw(target);
      }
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
