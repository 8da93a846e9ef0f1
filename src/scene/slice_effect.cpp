#include "scene/slice_effect.h"

#include "base/archive.h"
#include "base/error.h"
#include "graphics/argb_image.h"

namespace {

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSliceItem

void TSliceItem::Draw(TArgbImage& target) {
  if (Picture == nullptr || !IsVisible()) return;
  const int32_t w = Scene.cx;
  const int32_t h = Scene.cy;
  if (Y < 1 && X < 1) {
    Picture->Draw(target);
    return;
  }
  const TRect saved = target.Clip;
  const uint32_t savedFlags = target.Flags & ArgbClipSet;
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
  target.Clip = saved;
  target.Flags = (target.Flags & ~ArgbClipSet) | savedFlags;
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

bool GdeSlice::Process() {
  if (!GrDwarfEffect::Process()) return false;
  Progress = GrDwarf::Progress(Elapsed(), Time);
  if (Progress == kProgressEnd) Abort = true;
  InvalidateScene();
  return true;
}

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
