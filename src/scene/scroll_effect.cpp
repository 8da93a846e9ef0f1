/*
 * Each drawn frame is placed afresh from the positions Begin kept, never from the last frame's, so
 * rounding cannot add up. StepProgress advances Progress, Draw turns it into pixel distances that
 * the subclass maps to two places, and Finish undoes the moves. Draw really moves the pictures, so
 * Begin must run before it.
 */
#include "scene/scroll_effect.h"

#include "base/archive.h"
#include "base/error.h"
#include "graphics/display_object.h"
#include "scene/picture_rows.h"

namespace {

void Place(TDisplayObject* object, int32_t alpha, TPoint at) {
  if (object == nullptr) return;
  if (auto* sub = dynamic_cast<TSubBlendObject*>(object)) sub->SetSubBlend(alpha);
  object->SetPos(at.x, at.y);
}

}  // namespace

bool GdeScroll::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  Progress = 0;
  if (before != nullptr) {
    const TPoint p = before->GetPos();
    BeforeX = p.x;
    BeforeY = p.y;
  }
  if (SprAfter != nullptr) {
    const TPoint p = SprAfter->GetPos();
    AfterX = p.x;
    AfterY = p.y;
  }
  return true;
}

bool GdeScroll::Process() { return StepProgress(&Progress); }

// A repeated call returns early, so it cannot move the pictures again.
void GdeScroll::Finish() {
  if (IsFinished()) return;
  if (before != nullptr) before->SetPos(BeforeX, BeforeY);
  if (SprAfter != nullptr) SprAfter->SetPos(AfterX, AfterY);
  GrDwarfEffect::Finish();
}

void GdeScroll::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  const TSize scene = SceneSize();
  // Multiplying first keeps the fraction: 800 wide at Progress 2048 gives dW 200, so a scroll to
  // the right puts the old picture at BeforeX + 200 and the new one at AfterX - 600.
  const int32_t dW = scene.cx * Progress / kProgressEnd;
  const int32_t dH = scene.cy * Progress / kProgressEnd;
  Place(before, alpha, BeforeAt(dW, dH, scene));
  Place(SprAfter, alpha, AfterAt(dW, dH, scene));
  // Two image pictures are drawn by one item, which can write the rows they share in one pass.
  if (AsImageSprite(before) != nullptr && AsImageSprite(SprAfter) != nullptr) {
    item_.First = before;
    item_.Second = SprAfter;
    item_.Scene = scene;
    // The list receives a pointer to a member, so this effect must outlive its use.
    list.push_back(&item_);
    return;
  }
  if (before != nullptr) list.push_back(before);
  if (SprAfter != nullptr) list.push_back(SprAfter);
}

void GdeScroll::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeScroll");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t progress = Progress;
  int32_t values[4] = {BeforeX, BeforeY, AfterX, AfterY};
  archive->SerializeIntAsInt16("Progress", &progress);
  archive->SerializeIntAsInt16("Before X", &values[0]);
  archive->SerializeIntAsInt16("Before Y", &values[1]);
  archive->SerializeIntAsInt16("After X", &values[2]);
  archive->SerializeIntAsInt16("After Y", &values[3]);
  if (archive->IsLoading()) {
    // Checked before the fields below are assigned, so a bad value changes none of them.
    if (progress < 0 || progress > kProgressEnd) ThrowError(ErrExchangeCode);
    Progress = progress;
    BeforeX = values[0];
    BeforeY = values[1];
    AfterX = values[2];
    AfterY = values[3];
  }
}
