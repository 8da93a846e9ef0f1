/*
 * Changes a layer's old picture into the new one by putting a mask on each and moving both masks
 * through the same positions. The two masks share one rule channel and differ in their table type.
 * GdeMask reads a one-row rule built by its derived classes, while GdeAMask reads a mask image.
 * Begin attaches the masks, Process rebuilds their tables as time passes, and Finish detaches them
 * before the base class finishes. After loading, BindLoaded has to attach them again and restore
 * the saved position.
 */
#include "scene/mask_effects.h"

#include <algorithm>

#include "base/archive.h"
#include "base/error.h"
#include "graphics/display_object.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"

namespace {

// Needs an installed host; the pointer is not tested.
TGraphicHost& Host() { return *TGraphicHost::Installed(); }

// Gives null for a picture of another class, which then takes part without mask or opacity.
TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

void SetPictureMask(TDisplayObject* picture, TAlphaMask* mask) {
  if (TSubBlendObject* sub = AsSubBlend(picture)) sub->SetMask(mask);
}

void InvalidatePicture(TDisplayObject* picture) {
  if (picture != nullptr) picture->Invalidate();
}

// Both pictures at the opacity, the old one first; two pictures go in as one draw item.
void DrawPictures(TDisplayGroup::TLayer& list, int32_t alpha, TDisplayObject* before,
                  TDisplayObject* after, TMaskWipeItem& item) {
  for (TDisplayObject* picture : {before, after}) {
    if (TSubBlendObject* sub = AsSubBlend(picture)) sub->SetSubBlend(alpha);
  }
  // The list receives the address of the item, so the item has to live until the list is drawn;
  // the effects keep it as a member.
  item.SetPictures(before, after);
  if (before != nullptr && after != nullptr) {
    list.push_back(&item);
    return;
  }
  for (TDisplayObject* picture : {before, after}) {
    if (picture != nullptr) list.push_back(picture);
  }
}

// The table is built last, once the other fields are set, and stands at position 0.
void SetUpRamp(TAlphaMask& mask, const TAlphaChannel* channel, int32_t type, int32_t step,
               int32_t range) {
  mask.channel = channel;
  mask.type = type;
  mask.step = step;
  mask.range = range;
  mask.position = 0;
  mask.BuildTable(0);
}

// Both masks' tables rebuilt at the position.
void MoveMasks(TAlphaMask& a, TAlphaMask& b, int32_t position) {
  for (TAlphaMask* mask : {&a, &b}) {
    mask->position = position;
    mask->BuildTable(position);
  }
}

// The masks taken off the pictures; the old picture is the layer's, touched only while the
// layer still holds it.
void TakeMasksOff(const gDwarfSprite* layer, TDisplayObject* before, TDisplayObject* after) {
  if (before != nullptr && layer != nullptr && layer->SpriteObject == before) {
    SetPictureMask(before, nullptr);
  }
  SetPictureMask(after, nullptr);
}

// A rule row of the width, every column 0.
void CreateRow(TAlphaChannelEx& rule, int32_t width) {
  // A negative width gives an empty row, on which SetColumn then writes nothing.
  rule.CreateFilled(std::max(width, 0), 1, 0);
}

void SetColumn(TAlphaChannelEx& rule, int32_t column, int32_t value) {
  if (rule.data == nullptr || column < 0 || column >= rule.Width) return;
  rule.data[column] = static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The scene width the diagonals are built for.
int32_t SceneWidth() {
  gGraphic* scene = Host().GetScene();
  return scene != nullptr ? scene->GetSize().cx : 0;
}

// Covers the largest value of the diagonal rules: a width of 1280 gives 80 + 16 = 96, and the
// highest column value is 79 + 15 = 94.
int32_t DiagonalRange() { return std::max(SceneWidth(), 0) / 16 + 16; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// GdeMask

GdeMask::GdeMask(int32_t code, int32_t range) : GrDwarfEffect(code) {
  // The masks keep the address of rule_, so the derived constructors can fill it afterwards.
  SetUpRamp(maskA_, &rule_, 2, 256, range);
  SetUpRamp(maskB_, &rule_, 1, 256, range);
}

GdeMask::~GdeMask() {
  // The pictures point to masks that are members of this effect, so an unfinished effect has to
  // detach them before it goes.
  if (!IsFinished()) ClearMasks();
}

void GdeMask::SetMasks() {
  SetPictureMask(before, &maskA_);
  SetPictureMask(SprAfter, &maskB_);
}

void GdeMask::ClearMasks() { TakeMasksOff(layer_, before, SprAfter); }

bool GdeMask::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  Progress = 0;
  // Forced, because progress 0 equals the stored Progress and would otherwise be skipped as
  // unchanged.
  Apply(0, true);
  SetMasks();
  return true;
}

void GdeMask::Apply(int32_t progress, bool force) {
  // The run is cut into whole stages of 256 positions. Range 32 gives 257 * 32 / 256 + 1 = 33
  // stages: half way is stage 16 at position 4096, the end is stage 33 at position 8448.
  const int64_t stages = static_cast<int64_t>(maskA_.step + 1) * maskA_.range / 256 + 1;
  const int64_t stage = static_cast<int64_t>(progress) * stages / kProgressEnd;
  // Compares with the stage of the stored Progress, so the tables are rebuilt and the pictures
  // redrawn only when the stage changes. Callers must therefore store a new Progress after this
  // call, not before.
  if (!force && stage == static_cast<int64_t>(Progress) * stages / kProgressEnd) return;
  const auto position = static_cast<int32_t>(std::clamp<int64_t>(stage * 256, 0, INT32_MAX));
  MoveMasks(maskA_, maskB_, position);
  InvalidatePicture(before);
  InvalidatePicture(SprAfter);
}

bool GdeMask::Process() {
  if (!GrDwarfEffect::Process()) return false;
  const int32_t progress = GrDwarf::Progress(Elapsed(), Time);
  // The final stage is still applied in this same step.
  if (progress == kProgressEnd) Abort = true;
  Apply(progress, false);
  Progress = progress;
  return true;
}

void GdeMask::Finish() {
  if (IsFinished()) return;
  Apply(kProgressEnd, true);
  // Done before the base Finish, while layer_, before and SprAfter are still there to reach the
  // pictures. The test at the top makes a second call do nothing.
  ClearMasks();
  GrDwarfEffect::Finish();
}

void GdeMask::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  DrawPictures(list, alpha, before, SprAfter, item_);
}

void GdeMask::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeMask");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t progress = Progress;
  archive->SerializeIntAsInt16("Progress", &progress);
  if (archive->IsLoading()) {
    // Only the progress is saved by this class; the rule comes from the constructor and the tables
    // from BindLoaded. A value outside 0..kProgressEnd counts as damage.
    if (progress < 0 || progress > kProgressEnd) ThrowError(ErrExchangeCode);
    Progress = progress;
  }
}

void GdeMask::BindLoaded() {
  GrDwarfEffect::BindLoaded();
  SetMasks();
  // Forced for the same reason as in Begin: the stage equals that of the loaded Progress, yet the
  // tables still stand at 0.
  Apply(Progress, true);
}

// Values rise from 0 to 31 across 32 columns, just below the range of 32.
GdeMaskRamp::GdeMaskRamp() : GdeMask(JobEffect + 0x04, 32) {
  CreateRow(rule_, 32);
  for (int32_t i = 0; i < 32; ++i) SetColumn(rule_, i, i);
}

GdeMaskRampReverse::GdeMaskRampReverse() : GdeMask(JobEffect + 0x05, 32) {
  CreateRow(rule_, 32);
  for (int32_t i = 0; i < 32; ++i) SetColumn(rule_, i, 31 - i);
}

// Rises and falls again: columns 0 and 31 hold 0, columns 15 and 16 hold 15, so a range of 16 is
// enough.
GdeMaskTriangle::GdeMaskTriangle() : GdeMask(JobEffect + 0x06, 16) {
  CreateRow(rule_, 32);
  for (int32_t i = 0; i < 16; ++i) {
    SetColumn(rule_, i, i);
    SetColumn(rule_, 31 - i, i);
  }
}

GdeMaskDiagonal::GdeMaskDiagonal() : GdeMask(JobEffect + 0x07, DiagonalRange()) {
  const int32_t width = std::max(SceneWidth(), 0);
  CreateRow(rule_, width);
  // Each group of 16 columns starts one higher than the group before: column 0 holds 0, column 15
  // holds 15, column 16 holds 1. Columns after the last full group stay 0, such as 992 to 999 at
  // width 1000.
  for (int32_t g = 0; g < width / 16; ++g) {
    for (int32_t j = 0; j < 16; ++j) SetColumn(rule_, 16 * g + j, g + j);
  }
}

GdeMaskDiagonalReverse::GdeMaskDiagonalReverse() : GdeMask(JobEffect + 0x08, DiagonalRange()) {
  const int32_t width = std::max(SceneWidth(), 0);
  const int32_t groups = width / 16;
  CreateRow(rule_, width);
  for (int32_t g = 0; g < groups; ++g) {
    // The groups run from right to left, but values within a group still rise to the right. At
    // width 1280 columns 1264 to 1279 hold 0 to 15 and column 0 holds 79.
    for (int32_t j = 0; j < 16; ++j) SetColumn(rule_, 16 * (groups - 1 - g) + j, g + j);
  }
}

// ---------------------------------------------------------------------------------------------
// GdeAMask

GdeAMask::GdeAMask() : GrDwarfEffect(JobEffect + 0x0D) {
  SetUpRamp(maskA_, nullptr, 2, 8, 256);
  SetUpRamp(maskB_, nullptr, 1, 8, 256);
}

GdeAMask::~GdeAMask() {
  // The masks come off first, since their channel points to the mask image released next.
  if (!IsFinished()) ClearMasks();
  DropLoadedMask();
}

// Only a mask that came from loading is handed back to the host; one that is not owned is just
// forgotten.
void GdeAMask::DropLoadedMask() {
  if (ownsMask_ && mask_ != nullptr) Host().ReleaseMask(mask_);
  ownsMask_ = false;
  mask_ = nullptr;
}

void GdeAMask::ClearMasks() { TakeMasksOff(layer_, before, SprAfter); }

void GdeAMask::SetUpMasks() {
  SetUpRamp(maskA_, nullptr, 2, 8, 256);
  SetUpRamp(maskB_, nullptr, 1, 8, 256);
  // Taken off first, so that the early return below leaves no earlier mask on the pictures.
  SetPictureMask(before, nullptr);
  SetPictureMask(SprAfter, nullptr);
  // A mask image without pixels counts as none: the new picture covers the old one at once.
  if (mask_ == nullptr || mask_->IsEmpty()) return;
  maskA_.channel = mask_;
  maskB_.channel = mask_;
  SetPictureMask(before, &maskA_);
  SetPictureMask(SprAfter, &maskB_);
}

bool GdeAMask::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  SetUpMasks();
  // Matches the tables SetUpMasks has just built, so Process can skip positions that have not
  // changed.
  position_ = 0;
  return true;
}

bool GdeAMask::Start() {
  GrDwarfEffect::Start();
  InvalidatePicture(before);
  InvalidatePicture(SprAfter);
  return true;
}

bool GdeAMask::Process() {
  if (!GrDwarfEffect::Process()) return false;
  // A Time below 1 keeps this end value and finishes at once, which also avoids dividing by zero.
  // Otherwise the position is the elapsed share of kEnd: 250 of 1000 gives a quarter of it.
  int32_t position = kEnd;
  if (Time < 1) {
    Abort = true;
  } else {
    const uint64_t run = static_cast<uint64_t>(kEnd) * Elapsed() / static_cast<uint64_t>(Time);
    if (run >= static_cast<uint64_t>(kEnd)) {
      Abort = true;
    } else {
      position = static_cast<int32_t>(run);
    }
  }
  if (position != position_) {
    MoveMasks(maskA_, maskB_, position);
    InvalidatePicture(before);
    InvalidatePicture(SprAfter);
    position_ = position;
  }
  return true;
}

void GdeAMask::Finish() {
  if (IsFinished()) return;
  ClearMasks();
  // Both areas are redrawn without masks, and the mask image is dropped only after the pictures
  // have let go of it.
  InvalidatePicture(before);
  InvalidatePicture(SprAfter);
  DropLoadedMask();
  mask_ = nullptr;
  GrDwarfEffect::Finish();
}

void GdeAMask::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  DrawPictures(list, alpha, before, SprAfter, item_);
}

void GdeAMask::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeAMask");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t process = position_;
  archive->SerializeCompactInt("Process", &process);
  if (archive->IsStoring()) {
    TAlphaChannel* mask = mask_;
    Host().SerializeMaskRef(archive, &mask);
    return;
  }
  // Checked before the mask is loaded, so an error here leaves no new mask without an owner.
  if (process < 0 || process > kEnd) ThrowError(ErrExchangeCode);
  TAlphaChannel* mask = nullptr;
  Host().SerializeMaskRef(archive, &mask);
  DropLoadedMask();
  mask_ = mask;
  // A loaded mask belongs to this effect until DropLoadedMask hands it back.
  ownsMask_ = mask != nullptr;
  position_ = process;
}

void GdeAMask::BindLoaded() {
  GrDwarfEffect::BindLoaded();
  SetUpMasks();
  // SetUpMasks puts the tables back to position 0, so the loaded position has to be applied after
  // it.
  MoveMasks(maskA_, maskB_, position_);
  InvalidatePicture(before);
  InvalidatePicture(SprAfter);
}
