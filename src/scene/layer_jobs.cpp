/*
 * Runs the animations that change a layer's placement or opacity, or the composite background,
 * over time without loading a new picture. Begin binds a job to one layer through the layer's
 * RunningEffect, each Process turns the script clock into a progress value and applies it, and
 * Finish sets the end state and unbinds. The layer and the job point at each other, so both links
 * are kept in step: taking a layer first finishes the job that held it. Loading reads a whole
 * section into locals before it touches the job or the layer.
 */
#include "scene/layer_jobs.h"

#include <algorithm>

#include "base/archive.h"
#include "base/error.h"
#include "graphics/display_object.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"

namespace {

TGraphicHost& Host() { return *TGraphicHost::Installed(); }

// a + (b - a) x p / 8192, in 64 bits, truncated toward zero.
int32_t Interpolate(int32_t a, int32_t b, int32_t p) {
  // Widened before subtracting so that neither the difference nor the product overflows. Only the
  // offset is truncated, not the sum: from 10 to 5 at p = 4096 the offset is -2.5, taken as -2,
  // which gives 8.
  const int64_t delta = static_cast<int64_t>(b) - a;
  return static_cast<int32_t>(a + delta * p / GrDwarf::kProgressEnd);
}

bool IsLevel(int32_t v) { return v >= 0 && v <= 255; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// GrLayerJob

GrLayerJob::~GrLayerJob() {
  // The layer may already be drawn by another job, whose link must survive this one's deletion.
  if (layer_ != nullptr && layer_->RunningEffect == this) layer_->RunningEffect = nullptr;
}

bool GrLayerJob::Start() {
  start = Host().UpdateClock();
  Host().SetIdleRender(false);
  Host().ResetInput();
  return true;
}

// Unlike gSpriteState::Draw, which folds both levels into one SetBlend, alpha goes in through
// SetSubBlend, so the level that a running fade set with SetBlend is kept.
void GrLayerJob::Draw(TDisplayGroup::TLayer& list, int32_t alpha) {
  if (layer_ == nullptr || !layer_->Visible) return;
  TDisplayObject* picture = layer_->SpriteObject;
  if (picture == nullptr) return;
  if (auto* sub = dynamic_cast<TSubBlendObject*>(picture)) sub->SetSubBlend(alpha);
  list.push_back(picture);
}

void GrLayerJob::Bind(gDwarfSprite* layer, bool release) {
  // A job moved to another layer must leave the old one first, or that layer would keep drawing
  // through it.
  if (layer_ != nullptr && layer_ != layer) Unbind();
  // One job draws a layer at a time: the one before ends first.
  if (layer->RunningEffect != nullptr && layer->RunningEffect != this) {
    TLayerEffect* previous = layer->RunningEffect;
    previous->FinishEffect();
    layer->RunningEffect = nullptr;
  }
  SetLayer(layer);
  layer->RunningEffect = this;
  // Flag 0 holds the thread and runs at once; Flag 3 does not hold it and starts paused, and then
  // resumes no held jobs either.
  holdsThread_ = (layer->Flag & 1) == 0;
  paused_ = (layer->Flag & 2) != 0;
  finished_ = false;
  needsStart_ = true;
  start = 0;
  if (release && !paused_) ReleaseHeldGraphicJobs(Host().GetJobList());
}

void GrLayerJob::Unbind() {
  if (layer_ != nullptr && layer_->RunningEffect == this) layer_->RunningEffect = nullptr;
  layer_ = nullptr;
}

void GrLayerJob::MarkStep(TDisplayObject* picture) {
  if (picture != nullptr) {
    picture->Invalidate();
  } else if (gGraphic* scene = Host().GetScene()) {
    scene->Invalidate();
  }
}

int32_t GrLayerJob::StepProgress() {
  const uint32_t now = Host().GetClock();
  // The signed difference survives a wrap of the clock: start 0xFFFFFFFB and now 5 give 10. With
  // start 130 and now 100 it is -30, so start becomes 100 and the progress begins again from a run
  // time of 0.
  if (static_cast<int32_t>(now - start) < 0) start = now;
  return Progress(now - start, Time);
}

void GrLayerJob::SerializeTiming(TArchive* archive, int32_t* time, int32_t* nowTime) {
  // Before its first step a job has no valid start, so its run time is stored as 0 instead of
  // being computed from the clock.
  if (archive->IsStoring()) {
    *time = Time;
    *nowTime = needsStart_ ? 0 : static_cast<int32_t>(Host().GetClock() - start);
  }
  archive->SerializeCompactInt("Time", time);
  archive->SerializeCompactInt("NowTime", nowTime);
}

void GrLayerJob::BindLoaded(int32_t time, int32_t nowTime) {
  // Checked before any field is written, so a rejected load leaves the other job's link to the
  // layer intact.
  if (layer_ != nullptr && layer_->RunningEffect != nullptr) ThrowError(ErrExchangeCode);
  Time = time;
  // Puts the start as far back as the job had run: clock 1000 and NowTime 300 give 700. If the
  // clock is smaller than NowTime the unsigned result wraps, and StepProgress still gets 300 back.
  start = Host().GetClock() - static_cast<uint32_t>(nowTime);
  if (layer_ != nullptr) layer_->RunningEffect = this;
}

// ---------------------------------------------------------------------------------------------
// GrZomeDwarf

bool GrZomeDwarf::Begin(gDwarfSprite* layer, int32_t x, int32_t y, float zoomX, float zoomY,
                        int32_t time) {
  if (layer == nullptr) return false;
  // Finishing an earlier job here settles the picture at its end, so From below is read from
  // there. Held jobs are not released yet; that waits until the targets are known.
  Bind(layer, false);
  FromX = FromY = FromW = FromH = ToX = ToY = ToW = ToH = 0;
  if (TDisplayObject* picture = layer->SpriteObject) {
    const TPoint from = picture->GetPos();
    const TSize fromSize = picture->GetSize();
    // The target is measured by really applying it to the picture and reading the result back. The
    // zoom goes first, so that the aligned placement works with the new size.
    picture->SetZoom(zoomX, zoomY);
    picture->SetPosAligned(x, y);
    const TPoint to = picture->GetPos();
    const TSize toSize = picture->GetSize();
    picture->SetPos(from.x, from.y);
    picture->SetSize(fromSize.cx, fromSize.cy);
    FromX = from.x;
    FromY = from.y;
    FromW = fromSize.cx;
    FromH = fromSize.cy;
    ToX = to.x;
    ToY = to.y;
    ToW = toSize.cx;
    ToH = toSize.cy;
  }
  if ((layer->Flag & 2) == 0) ReleaseHeldGraphicJobs(Host().GetJobList());
  Time = time == -1 ? 0 : time;
  return true;
}

bool GrZomeDwarf::Process() {
  const int32_t p = StepProgress();
  if (p >= kProgressEnd) {
    Finish();
    return false;
  }
  TDisplayObject* picture = layer_ != nullptr ? layer_->SpriteObject : nullptr;
  // Without a picture there is nothing to move, but the job still runs for its full time.
  if (picture == nullptr) {
    MarkStep(nullptr);
    return true;
  }
  const int32_t x = Interpolate(FromX, ToX, p);
  const int32_t y = Interpolate(FromY, ToY, p);
  const int32_t w = Interpolate(FromW, ToW, p);
  const int32_t h = Interpolate(FromH, ToH, p);
  const TPoint pos = picture->GetPos();
  const TSize size = picture->GetSize();
  if (pos.x != x || pos.y != y || size.cx != w || size.cy != h) {
    // Marks the area the picture is leaving; MarkStep below marks the one it now covers.
    picture->Invalidate();
    picture->SetPos(x, y);
    picture->SetSize(w, h);
  }
  MarkStep(picture);
  return true;
}

void GrZomeDwarf::Finish() {
  if (finished_) return;
  // Sets To directly instead of interpolating, so a job ended early by Bind or by a release also
  // lands exactly on its target. It must come before Unbind, which clears layer_.
  if (TDisplayObject* picture = layer_ != nullptr ? layer_->SpriteObject : nullptr) {
    picture->Invalidate();
    picture->SetPos(ToX, ToY);
    picture->SetSize(ToW, ToH);
    picture->Invalidate();
  }
  Unbind();
  finished_ = true;
}

void GrZomeDwarf::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "GrZomeDwarf");
  GrDwarf::Serialize(archive);
  int32_t values[8] = {FromX, FromY, FromW, FromH, ToX, ToY, ToW, ToH};
  static constexpr const char* kKeys[8] = {"From X", "From Y", "From W", "From H",
                                           "To X",   "To Y",   "To W",   "To H"};
  for (int i = 0; i < 8; ++i) archive->SerializeIntAsInt16(kKeys[i], &values[i]);
  int32_t time = 0;
  int32_t nowTime = 0;
  SerializeTiming(archive, &time, &nowTime);
  if (archive->IsStoring()) return;
  // This can throw, so the positions are taken over only after it.
  BindLoaded(time, nowTime);
  FromX = values[0];
  FromY = values[1];
  FromW = values[2];
  FromH = values[3];
  ToX = values[4];
  ToY = values[5];
  ToW = values[6];
  ToH = values[7];
}

// ---------------------------------------------------------------------------------------------
// BlendDwarf

bool BlendDwarf::Begin(gDwarfSprite* layer, int32_t to, int32_t time) {
  if (layer == nullptr) return false;
  // Ends an earlier fade first, so that From is the opacity that fade finished at.
  Bind(layer, true);
  From = std::clamp(layer->Blend, 0, 255);
  To = std::clamp(to, 0, 255);
  Time = time == -1 ? 0 : time;
  return true;
}

bool BlendDwarf::Process() {
  const int32_t p = StepProgress();
  if (p >= kProgressEnd) {
    Finish();
    return false;
  }
  const int32_t v = Interpolate(From, To, p);
  // Small steps truncate to no change: from 255 to 0, p = 16 gives an offset of -0.49 and still
  // 255, while p = 4096 gives 128. When From equals To, the level is first set by Finish.
  if (layer_ != nullptr && v != From) layer_->SetBlend(v);
  MarkStep(layer_ != nullptr ? layer_->SpriteObject : nullptr);
  return true;
}

void BlendDwarf::Finish() {
  if (finished_) return;
  if (layer_ != nullptr) {
    layer_->SetBlend(To);
    // SetBlend marks only pictures that take a blend level; this marks the others too.
    layer_->InvalidateSprite();
  }
  Unbind();
  finished_ = true;
}

void BlendDwarf::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "BlendDwarf");
  GrDwarf::Serialize(archive);
  int32_t from = From;
  int32_t to = To;
  archive->SerializeIntAsInt16("From", &from);
  archive->SerializeIntAsInt16("To", &to);
  int32_t time = 0;
  int32_t nowTime = 0;
  SerializeTiming(archive, &time, &nowTime);
  if (archive->IsStoring()) return;
  // Tested before BindLoaded, so a damaged section never attaches the job to the layer.
  if (!IsLevel(from) || !IsLevel(to)) ThrowError(ErrExchangeCode);
  BindLoaded(time, nowTime);
  From = from;
  To = to;
}

// ---------------------------------------------------------------------------------------------
// BgsSplitDwarf

TSceneBackground* BgsSplitDwarf::Background() const {
  return dynamic_cast<TSceneBackground*>(layer_);
}

bool BgsSplitDwarf::Begin(TSceneBackground* background, int32_t time) {
  if (background == nullptr) return false;
  Bind(background, false);
  Time = time == -1 ? 0 : time;
  return true;
}

bool BgsSplitDwarf::Process() {
  // Tested on every step, so a split already under way also ends as soon as skipping starts or the
  // setting goes off.
  if (Host().IsSkipping() || !Host().IsScreenEffectOn()) {
    Finish();
    return false;
  }
  const int32_t p = StepProgress();
  if (p >= kProgressEnd) {
    Finish();
    return false;
  }
  if (TSceneBackground* background = Background()) {
    background->ShowSplitFrame(p);
    background->InvalidateSprite();
  }
  return true;
}

void BgsSplitDwarf::Finish() {
  if (finished_) return;
  // Fetched before Unbind, which clears the layer pointer it is derived from.
  TSceneBackground* background = Background();
  // Unbound first: rebuilding the picture lets the old one go, which would finish this job
  // again through the layer.
  Unbind();
  finished_ = true;
  if (background == nullptr) return;
  // The parts are committed even while the picture is being released; only the rebuild is left out
  // then.
  background->CommitParts();
  if (releasing_) return;
  background->RebuildPicture();
  background->InvalidateSprite();
}

void BgsSplitDwarf::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "BgsSplitDwarf");
  GrDwarf::Serialize(archive);
  int32_t time = 0;
  int32_t nowTime = 0;
  SerializeTiming(archive, &time, &nowTime);
  if (archive->IsStoring()) return;
  // A job saved without a layer passes; a layer of another type is refused before it is bound.
  if (layer_ != nullptr && Background() == nullptr) ThrowError(ErrExchangeCode);
  BindLoaded(time, nowTime);
}
