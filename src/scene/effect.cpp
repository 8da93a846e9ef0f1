/*
 * Runs the timed change of a layer from its old picture to a new one, as the common base of such
 * jobs. Begin ties job and layer together, Start sets the clock, Process or a helper built on it
 * advances the change, and Finish gives the layer the new picture and destroys the old. Layer and
 * job point at each other, so the links are cleared on both sides when the job ends. Until Finish
 * the new picture belongs to the job and the old one to the layer. After a load, BindLoaded makes
 * the links again.
 */
#include "scene/effect.h"

#include <memory>

#include "base/archive.h"
#include "base/error.h"
#include "engine/job_list.h"
#include "graphics/display_object.h"
#include "graphics/image_view.h"
#include "scene/bgs_center.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"

namespace {

TGraphicHost& Host() { return *TGraphicHost::Installed(); }

TSubBlendObject* AsSubBlend(TDisplayObject* object) {
  return object != nullptr ? dynamic_cast<TSubBlendObject*>(object) : nullptr;
}

// Hands an object's bank resources back and deletes it (null: nothing).
void DestroyPicture(TDisplayObject* object) {
  if (object == nullptr) return;
  // The bank resources go first, because releasing them needs the object alive.
  Host().ReleaseImageObject(object);
  delete object;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GrDwarf

int32_t GrDwarf::Progress(uint32_t elapsedMs, int32_t timeMs) {
  // A time of zero or less counts as finished, which also keeps the division below from dividing
  // by zero.
  if (timeMs <= 0) return kProgressEnd;
  // 250 ms of 1000 give 250 * 8192 / 1000 = 2048. The 64-bit type matters from 524288 ms on, where
  // the shift would overflow 32 bits.
  const uint64_t progress =
      (static_cast<uint64_t>(elapsedMs) << 13) / static_cast<uint64_t>(timeMs);
  return progress >= static_cast<uint64_t>(kProgressEnd) ? kProgressEnd
                                                          : static_cast<int32_t>(progress);
}

bool GrDwarf::SetLayer(gDwarfSprite* layer) {
  layer_ = layer;
  return true;
}

void GrDwarf::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "GrDwarf");
  Dwarf::Serialize(archive);
  // The layer is saved by number, with -1 for none, and looked up again in the scene on loading,
  // so the scene's layers must exist by then.
  int32_t number = layer_ != nullptr ? layer_->No : -1;
  archive->SerializeIntAsInt16("Layer", &number);
  if (archive->IsStoring()) return;
  if (number < 0) {
    layer_ = nullptr;
    return;
  }
  gGraphic* scene = Host().GetScene();
  if (scene == nullptr || number > gGraphic::kBackgroundNo) ThrowError(ErrExchangeCode);
  layer_ = number == gGraphic::kBackgroundNo ? static_cast<gDwarfSprite*>(scene->GetBgsCenter())
                                             : scene->GetSprite(number);
  if (layer_ == nullptr) ThrowError(ErrExchangeCode);
}

void GrDwarf::FinishEffect() {
  // Tells Finish that the layer itself is ending the job, so the picture stays in that layer and
  // no layers are collapsed.
  releasing_ = true;
  Finish();
  releasing_ = false;
}

void ReleaseHeldGraphicJobs(TJobList* jobs) {
  if (jobs == nullptr) return;
  for (Dwarf* job : jobs->GetJobs()) {
    if ((job->GetJobCode() & 0x4000) != 0 && job->IsPaused()) job->Resume();
  }
}

// ---------------------------------------------------------------------------------------------
// GrDwarfEffect

GrDwarfEffect::~GrDwarfEffect() {
  // The layer may already belong to a later job, so its link is cleared only while it still names
  // this one.
  if (layer_ != nullptr && layer_->RunningEffect == this) layer_->RunningEffect = nullptr;
  TDisplayObject* after = SprAfter;
  SprAfter = nullptr;
  DestroyPicture(after);
}

TSize GrDwarfEffect::SceneSize() {
  gGraphic* scene = Host().GetScene();
  return scene != nullptr ? scene->GetSize() : TSize{};
}

void GrDwarfEffect::InvalidateScene() {
  if (gGraphic* scene = Host().GetScene()) scene->Invalidate();
}

bool GrDwarfEffect::Begin(gDwarfSprite* layer, TDisplayObject* after) {
  // On this refusal the new picture has not been taken and stays with the caller.
  if (layer == nullptr) return false;
  // One job draws a layer at a time: the one before ends first, so that the old picture taken
  // here is the one the layer really holds.
  if (layer->RunningEffect != nullptr && layer->RunningEffect != this) {
    TLayerEffect* previous = layer->RunningEffect;
    previous->FinishEffect();
    layer->RunningEffect = nullptr;
  }
  SetLayer(layer);
  layer->RunningEffect = this;
  holdsThread_ = (layer->Flag & 1) == 0;
  paused_ = (layer->Flag & 2) != 0;
  // Starting an unpaused job also lets the paused graphic jobs go, so changes prepared as paused
  // begin together with it.
  if (!paused_) ReleaseHeldGraphicJobs(Host().GetJobList());
  Abort = false;
  // Only -1 asks for the default; a time of 0 is kept and makes Progress report the end at once.
  if (Time == -1) Time = DefaultTime();
  start = 0;
  // Borrowed, not owned: the layer keeps the old picture and may replace it before Finish.
  before = layer->SpriteObject;
  SprAfter = after;
  return true;
}

bool GrDwarfEffect::Start() {
  Abort = false;
  start = Host().UpdateClock();
  now_ = start;
  Host().SetIdleRender(false);
  Host().ResetInput();
  return true;
}

bool GrDwarfEffect::Process() {
  now_ = Host().GetClock();
  // The signed difference copes with a clock that wraps: from 0xFFFFFFF0 to 0x10 is 32 ms forward.
  // A clock that went back gives a negative value, and the change restarts from now.
  if (static_cast<int32_t>(now_ - start) < 0) start = now_;
  if (Abort || Host().IsSkipping() || !Host().IsScreenEffectOn()) {
    // Ending early still goes through Finish, so the layer gets the same new picture as after a
    // full run.
    Finish();
    return false;
  }
  return true;
}

void GrDwarfEffect::Finish() {
  // Makes a second call harmless, for instance when a job is finished by its layer after it has
  // ended by itself.
  if (finished_) return;
  gDwarfSprite* layer = layer_;
  TDisplayObject* after = SprAfter;
  TDisplayObject* old = before;
  // Cleared before the hand-over so that the destructor cannot destroy a picture the layer now
  // holds.
  SprAfter = nullptr;
  before = nullptr;
  if (after != nullptr) after->Invalidate();
  if (layer != nullptr) {
    if (layer->RunningEffect == this) layer->RunningEffect = nullptr;
    // The old picture is the layer's to give up only while the layer still holds it.
    if (layer->SpriteObject != old) old = nullptr;
    layer->SetSpriteObject(after);
  } else {
    // With no layer to take it, the new picture would otherwise be left without an owner.
    DestroyPicture(after);
  }
  if (old != nullptr) {
    old->Invalidate();
    // Destroyed only after the layer has switched pictures, so the layer is not left pointing at a
    // deleted object.
    DestroyPicture(old);
  }
  // A layer that lets its picture go (a reset, a release) keeps it to release it: moving it to
  // the base layer would leave a picture in a scene just reset.
  if (!releasing_ && layer != nullptr && (layer->Flag & 4) != 0 && layer->No >= 0 &&
      layer->No < gGraphic::kLayerCount) {
    if (gGraphic* scene = Host().GetScene()) {
      // A layer object with a valid number need not be the scene's own sprite; only the scene's
      // own may collapse its layers.
      if (scene->GetSprite(layer->No) == layer) scene->CollapseLayers(layer->No);
    }
  }
  layer_ = nullptr;
  finished_ = true;
}

void GrDwarfEffect::Serialize(TArchive* archive) {
  SerializeEffect(archive);
  if (archive->IsLoading()) BindLoaded();
}

void GrDwarfEffect::SerializeEffect(TArchive* archive) {
  TArchiveSection section(archive, "GrDwarfEffect");
  GrDwarf::Serialize(archive);
  archive->SerializeFlags("Abort", &Abort);
  archive->SerializeCompactInt("Time", &Time);
  SerializeSpriteRef(archive, "SprAfter", &SprAfter);
  // Elapsed time is saved, because the clock reads differently after a load: 300 ms saved and a
  // clock of 5000 give a start of 4700.
  int32_t nowTime = archive->IsStoring() ? static_cast<int32_t>(Host().GetClock() - start) : 0;
  archive->SerializeCompactInt("NowTime", &nowTime);
  if (archive->IsLoading()) {
    now_ = Host().GetClock();
    start = now_ - static_cast<uint32_t>(nowTime);
  }
}

void GrDwarfEffect::BindLoaded() {
  before = nullptr;
  if (layer_ == nullptr) return;
  // Two loaded jobs cannot claim the same layer; the second one is treated as damage.
  if (layer_->RunningEffect != nullptr) ThrowError(ErrExchangeCode);
  // A composed background picture belongs to no bank, so a save cannot carry it: the new
  // picture of a change of the background is its composition again (the parts were committed
  // before the change began).
  if (auto* background = dynamic_cast<gBgsCenter*>(layer_)) {
    TImageView* view = SprAfter != nullptr ? SprAfter->GetImageView() : nullptr;
    if (view != nullptr && view->GetImage() == nullptr) {
      DestroyPicture(SprAfter);
      SprAfter = background->Compose(nullptr);
    }
  }
  layer_->RunningEffect = this;
  // The old picture is not in the job's saved form; it is taken from the layer, which must have
  // been loaded already.
  before = layer_->SpriteObject;
}

bool GrDwarfEffect::ProcessAsCut() {
  // The qualified call runs the base step even if a derived class overrides Process. When it
  // returns false, Finish has already been done.
  if (!GrDwarfEffect::Process()) return false;
  Finish();
  return false;
}

bool GrDwarfEffect::StepProgress(int32_t* progress) {
  if (!GrDwarfEffect::Process()) return false;
  *progress = GrDwarf::Progress(Elapsed(), Time);
  // Sets Abort instead of finishing, so this last step can still be drawn at full progress; the
  // next Process call then ends the job.
  if (*progress == kProgressEnd) Abort = true;
  InvalidateScene();
  return true;
}

void GrDwarfEffect::DrawAfterOnly(TDisplayGroup::TLayer& list, int32_t alpha) {
  if (SprAfter == nullptr) return;
  if (TSubBlendObject* sub = AsSubBlend(SprAfter)) sub->SetSubBlend(alpha);
  // The list only borrows the picture, which still belongs to the job.
  list.push_back(SprAfter);
}
