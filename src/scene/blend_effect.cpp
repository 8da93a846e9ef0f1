/*
 * Turns elapsed time into a fade level from 0 to 255 and shows two pictures at it. Begin resets
 * the level, Process raises it and invalidates what changed, Draw puts the result into a layer's
 * list, and Finish shows the end state before the base class ends the job. Two image sprites go
 * through the shared draw item; other pictures are drawn separately with opacities worked out in
 * Draw.
 */
#include "scene/blend_effect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/archive.h"
#include "base/error.h"

namespace {

TSurfaceSprite* AsSprite(TDisplayObject* object) {
  return IsImageObject(object) ? dynamic_cast<TSurfaceSprite*>(object) : nullptr;
}

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

void SetSubBlend(TDisplayObject* object, int32_t level) {
  if (TSubBlendObject* sub = AsSubBlend(object)) sub->SetSubBlend(level);
}

// Built once on first use. The peak, entry 64, is 256 and needs more than 8 bits; both ends are 0,
// so a fade starts and ends without lift.
const std::array<int16_t, 129>& SineTable() {
  static const std::array<int16_t, 129> table = [] {
    std::array<int16_t, 129> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<int16_t>(
          std::lround(256.0 * std::sin(std::numbers::pi * static_cast<double>(i) / 128.0)));
    }
    return t;
  }();
  return table;
}

}  // namespace

int32_t GdeBlend::SineLift(int32_t i) {
  return SineTable()[static_cast<size_t>(std::clamp(i, 0, 128))];
}

bool GdeBlend::BothImages() const {
  return AsSprite(before) != nullptr && AsSprite(SprAfter) != nullptr;
}

void GdeBlend::InvalidatePictures() {
  if (before != nullptr) before->Invalidate();
  if (SprAfter != nullptr) SprAfter->Invalidate();
}

bool GdeBlend::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  if (!GrDwarfEffect::Begin(layer, after)) return false;
  BlendMix = 0;
  target = 255;
  if (BothImages()) {
    item_.SetObjects(AsSprite(before), AsSprite(SprAfter), BlendMode());
    item_.SetFadeLevel(0);
  }
  return true;
}

bool GdeBlend::Start() {
  GrDwarfEffect::Start();
  if (BothImages()) {
    item_.Invalidate();
  } else {
    InvalidatePictures();
  }
  return true;
}

bool GdeBlend::Process() {
  if (!GrDwarfEffect::Process()) return false;
  int32_t level = target;
  if (Time >= 1) {
    // The 64-bit product keeps a long elapsed time from overflowing. At 250 of 500 ms the level is
    // 250 x 255 / 500 = 127.
    const uint64_t scaled = uint64_t{Elapsed()} * 255u / static_cast<uint64_t>(Time);
    level = static_cast<int32_t>(std::min<uint64_t>(scaled, static_cast<uint64_t>(target)));
  }
  if (level == target) Abort = true;
  if (level != BlendMix) {
    if (BothImages()) {
      item_.SetFadeLevel(level);
      item_.Invalidate();
    } else {
      InvalidatePictures();
    }
  }
  BlendMix = level;
  return true;
}

void GdeBlend::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  if (BothImages()) {
    item_.SetSubBlend(alpha);
    list.push_back(&item_);
    return;
  }
  int32_t beforeLevel = target - BlendMix;
  int32_t afterLevel = BlendMix;
  if (before != nullptr && SprAfter != nullptr) {
    // At level 127 the table index is 63, its entry 256 and d = 85, so the old picture gets 128 +
    // 85 = 213 and the new one 127 + 85 = 212.
    const int32_t d = SineLift(BlendMix * 128 / target) / 3;
    beforeLevel = std::min(target - BlendMix + d, 255);
    afterLevel = std::min(BlendMix + d, 255);
  }
  if (before != nullptr) {
    SetSubBlend(before, LayerDrawOpacity(beforeLevel, alpha));
    list.push_back(before);
  }
  if (SprAfter != nullptr) {
    SetSubBlend(SprAfter, LayerDrawOpacity(afterLevel, alpha));
    list.push_back(SprAfter);
  }
}

void GdeBlend::Finish() {
  if (IsFinished()) return;
  if (BothImages()) {
    item_.SetFadeLevel(255);
    item_.Invalidate();
  } else {
    SetSubBlend(before, 0);
    SetSubBlend(SprAfter, target);
    InvalidatePictures();
  }
  // The draw item drops its picture pointers before the base Finish, so it keeps no reference to
  // them once the effect has ended.
  item_.SetObjects(nullptr, nullptr, 0);
  GrDwarfEffect::Finish();
}

void GdeBlend::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GdeBlend");
  GrDwarfEffect::SerializeEffect(archive);
  int32_t mix = BlendMix;
  archive->SerializeIntAsInt16("BlendMix", &mix);
  if (archive->IsLoading()) {
    // Checked before the assignment, so a damaged value never reaches BlendMix, which Draw uses
    // for opacities and as a table index.
    if (mix < 0 || mix > 255) ThrowError(ErrExchangeCode);
    BlendMix = mix;
  }
}

void GdeBlend::BindLoaded() {
  GrDwarfEffect::BindLoaded();
  target = 255;
  if (BothImages()) {
    item_.SetObjects(AsSprite(before), AsSprite(SprAfter), BlendMode());
    item_.SetFadeLevel(BlendMix);
    item_.Invalidate();
  } else {
    InvalidatePictures();
  }
}
