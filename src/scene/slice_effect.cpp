#include "scene/slice_effect.h"

#include <algorithm>

#include "base/archive.h"
#include "base/error.h"
#include "graphics/argb_image.h"
#include "graphics/image_view.h"

namespace {

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSliceItem

void TSliceItem::Draw(TArgbImage& target) {
  if (Picture == nullptr || !IsVisible()) return;
  if (Y < 1 && X < 1) {
    Picture->Draw(target);
    return;
  }
  const TRect saved = target.Clip;
  const uint32_t savedFlags = target.Flags & ArgbClipSet;
  const TImageView* view = Picture->GetImageViewConst();
  if (Y >= 1 && target.HasPixels() && view != nullptr && !view->IsScaled()) {
    DrawColumnsByRows(target, saved);
  } else {
    DrawLines(target, saved);
  }
  target.Clip = saved;
  target.Flags = (target.Flags & ~ArgbClipSet) | savedFlags;
}

void TSliceItem::DrawLines(TArgbImage& target, const TRect& saved) {
  const int32_t w = Scene.cx;
  const int32_t h = Scene.cy;
  const TRect scene{0, 0, w, h};
  // A line is drawn inside the scene and inside what the caller let the target draw.
  auto drawLine = [&](TRect line, int32_t dx, int32_t dy) {
    if (!ClipRect(scene, &line) || !ClipRect(saved, &line)) return;
    target.SetClip(line);
    Picture->DrawOffset(target, dx, dy);
  };
  if (Y >= 1) {
    for (int32_t c = 0; c < w; ++c) {
      if ((c & 1) != 0) {
        drawLine(TRect{c, Y, c + 1, h + Y}, 0, Y);
      } else {
        drawLine(TRect{c, -Y, c + 1, h - Y}, 0, -Y);
      }
    }
  } else {
    for (int32_t r = 0; r < h; ++r) {
      if ((r & 1) != 0) {
        drawLine(TRect{X, r, w + X, r + 1}, X, 0);
      } else {
        drawLine(TRect{-X, r, w - X, r + 1}, -X, 0);
      }
    }
  }
}

// The columns of an unscaled picture, drawn a row at a time: a pixel of the picture lands on the
// target the same way whatever clip selects it, so each row is drawn moved by +Y and by -Y through
// a one-row clip and its odd columns are taken from the first draw, its even ones from the
// second. Where only one of the two reaches a row, the other columns keep what the row had.
void TSliceItem::DrawColumnsByRows(TArgbImage& target, const TRect& saved) {
  TRect area{0, 0, Scene.cx, Scene.cy};
  const TRect bounds{0, 0, target.Width, target.Height};
  if (!ClipRect(saved, &area) || !ClipRect(bounds, &area)) return;
  const int32_t left = area.left;
  const size_t width = static_cast<size_t>(area.right - area.left);
  original_.resize(width);
  down_.resize(width);
  const int32_t firstOdd = left | 1;
  for (int32_t r = area.top; r < area.bottom; ++r) {
    // Odd columns show the picture moved down (their clip begins at Y), even ones moved up
    // (their clip ends at H - Y).
    const bool odd = r >= Y;
    const bool even = r < Scene.cy - Y;
    if (!odd && !even) continue;
    uint32_t* row = target.PixelAddress(left, r);
    std::copy(row, row + width, original_.begin());
    target.SetClip(TRect{area.left, r, area.right, r + 1});
    if (odd) {
      Picture->DrawOffset(target, 0, Y);
      std::copy(row, row + width, down_.begin());
      std::copy(original_.begin(), original_.end(), row);
    }
    if (even) Picture->DrawOffset(target, 0, -Y);
    uint32_t* out = target.PixelAddress(0, r);
    const std::vector<uint32_t>& oddSource = odd ? down_ : original_;
    for (int32_t c = firstOdd; c < area.right; c += 2) {
      out[c] = oddSource[static_cast<size_t>(c - left)];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// GdeSlice

bool GdeSlice::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  Progress = 0;
  return true;
}

bool GdeSlice::Start() {
  GrDwarfEffect::Start();
  InvalidateScene();
  return true;
}

bool GdeSlice::Process() { return StepProgress(&Progress); }

void GdeSlice::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  if (TDisplayObject* plain = Plain()) {
    if (TSubBlendObject* sub = AsSubBlend(plain)) sub->SetSubBlend(alpha);
    list.push_back(plain);
  }
  if (TDisplayObject* sliced = Sliced()) {
    const TSize scene = SceneSize();
    const TPoint offset = Offset(Progress, scene);
    item_.Picture = sliced;
    item_.Scene = scene;
    item_.X = offset.x;
    item_.Y = offset.y;
    list.push_back(&item_);
  }
}

void GdeSlice::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeSlice");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t progress = Progress;
  archive->SerializeIntAsInt16("Progress", &progress);
  if (archive->IsLoading()) {
    if (progress < 0 || progress > kProgressEnd) ThrowError(ErrExchangeCode);
    Progress = progress;
  }
}
