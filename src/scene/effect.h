// The graphic-job base and the transition-effect base.
//
// A graphic job (GrDwarf) is a job bound to one layer of the scene: a script layer or the
// composite background. While it runs, the layer draws through it (gDwarfSprite::RunningEffect).
//
// A transition effect (GrDwarfEffect) takes a layer over when a script changes the layer's
// picture: it keeps the old picture (still held by the layer) and owns the new one, draws the two
// mixed over its time, and at the end hands the new picture to the layer and releases the old
// one. The effect classes are made by the job list from a JobCode (JobEffect + type, type 0..17)
// through the maker the scene installs (InstallSceneGraphicJobs); gGraphic::CreateEffect makes the
// effect of a transition style. The caller then begins it (Begin) and lists it with the core.
//
// Timing: the first step (Start) takes the script clock as the start; every later step measures
// the time run since on the 32-bit clock. Progress is the fixed-point value 0..8192 of
// GrDwarf::Progress. A start that lies later than the clock (a saved effect loaded after the
// clock went back) is moved to the clock; the comparison is a signed difference, so that the
// clock wrapping past 2^32 does not restart an effect.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "engine/job.h"
#include "graphics/display_group.h"
#include "scene/layer_sprite.h"

class TAlphaChannel;
class TArchive;
class TDisplayObject;
class TJobList;

// A job bound to one layer of the scene.
class GrDwarf : public Dwarf, public TLayerEffect {
 public:
  // The end of the progress scale of transitions and layer animations (fixed point, 1 << 13).
  static constexpr int32_t kProgressEnd = 8192;

  // The progress 0..kProgressEnd of a job that has run elapsedMs of its timeMs: (elapsed << 13)
  // / time, taken in 64 bits so that long durations do not overflow, and capped at the end. A
  // duration of 0 or less is over at once (kProgressEnd).
  static int32_t Progress(uint32_t elapsedMs, int32_t timeMs);

  explicit GrDwarf(int32_t code) : code_(code) {}

  int32_t GetJobCode() const override { return code_; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return false; }
  // Section "GrDwarf": the "Dwarf" section, then "Layer" (16 bits): the layer's number (256 for
  // the composite background), -1 without a layer. Loading binds the job to the layer of that
  // number (a negative number: none); a number above 256, or one without a scene to find it in,
  // is damage (TError ErrExchangeCode). Loading only remembers the layer: the layer itself is
  // not touched.
  void Serialize(TArchive* archive) override;

  virtual gDwarfSprite* GetLayer() const { return layer_; }
  // Remembers the layer (null: none); true.
  virtual bool SetLayer(gDwarfSprite* layer);
  // Draws the layer in its place: appends what it shows to the depth list at the opacity alpha
  // (0..255).
  virtual void Draw(TDisplayGroup::TLayer& list, int32_t alpha) = 0;

  void DrawLayer(TDisplayGroup::TLayer& list, int32_t alpha) override { Draw(list, alpha); }
  // Finish, for a layer that lets its picture go (released, reset, cleared): the picture ends in
  // the layer as Finish leaves it, but nothing is moved to other layers.
  void FinishEffect() override;

 protected:
  gDwarfSprite* layer_ = nullptr;  // not owned
  bool releasing_ = false;         // inside FinishEffect

 private:
  int32_t code_;
};

// Resumes every paused job of the list whose JobCode has bit 0x4000 (the graphic jobs); nothing
// for a null list.
void ReleaseHeldGraphicJobs(TJobList* jobs);

// The transition-effect base.
class GrDwarfEffect : public GrDwarf {
 public:
  using GrDwarf::GrDwarf;
  // An effect deleted before it finished gives the new picture back to its bank and deletes it,
  // and the layer stops drawing through it (it shows its old picture again).
  ~GrDwarfEffect() override;

  // Section of the class (SerializeEffect); after loading, the effect binds itself to its layer
  // (BindLoaded). A layer that another job draws already is damage (TError ErrExchangeCode), and
  // so is every value the family checks; nothing of the scene changes before the whole section
  // was read.
  void Serialize(TArchive* archive) final;
  // The first step: Abort off, the start is the script clock brought up to date, idle rendering
  // off, the input edges cleared. True.
  bool Start() override;
  // The base step every family runs first: the clock is read (a start later than it, by a
  // signed 32-bit difference, is moved to it). With Abort, while skipping, or with the
  // "ScreenEffect" setting off, the effect finishes at once and the step is false; otherwise
  // true, and the family computes its frame.
  bool Process() override;
  // The new picture is invalidated and becomes the layer's; the old picture is invalidated,
  // handed back to its bank and deleted; the layer stops drawing through the effect; with a
  // script layer whose Flag has bit 2 the scene collapses the layers down to its base layer
  // (gGraphic::CollapseLayers), unless the layer is letting its picture go (FinishEffect); the
  // job forgets the layer and is finished. Nothing the second time.
  void Finish() override;

  // Binds the layer: it draws through this effect from now on (an effect that drew it before is
  // finished first). The job holds its thread unless the layer's Flag has bit 0; it waits
  // (paused) while bit 1 is set, and otherwise resumes every held graphic job of the core
  // (ReleaseHeldGraphicJobs). Abort off, Time = DefaultTime() when it is -1, start 0; the old
  // picture is the layer's sprite object, the new one (owned from now on, null allowed) is
  // `after`. False, with nothing taken, for a null layer.
  virtual bool Begin(gDwarfSprite* layer, TDisplayObject* after);
  // The duration in ms; -1 = DefaultTime at Begin.
  virtual void SetTime(int32_t ms) { Time = ms; }
  int32_t GetTime() const { return Time; }
  // The mask image of a style (only the mask-image wipe uses it).
  virtual void SetMask(TAlphaChannel* /*mask*/) {}
  virtual int32_t DefaultTime() const = 0;

  // The time run since the start, on the 32-bit clock as of the last base step.
  uint32_t Elapsed() const { return now_ - start; }
  uint32_t GetStart() const { return start; }

  bool Abort = false;
  TDisplayObject* before = nullptr;    // the layer's picture at Begin (the layer holds it)
  TDisplayObject* SprAfter = nullptr;  // the new picture, owned
  int32_t Time = -1;                   // ms
  uint32_t start = 0;                  // script clock of the first step

 protected:
  // Section "GrDwarfEffect": the "GrDwarf" section, "Abort" (flag byte), "Time" (compact),
  // "SprAfter" (sprite reference), "NowTime" (compact: the time run when stored). Loading keeps
  // every value in the job (start = clock - NowTime). Families override it with their own
  // section around this one.
  virtual void SerializeEffect(TArchive* archive);
  // After a whole section was loaded: the layer draws through the effect and its sprite object
  // is the old picture. Families add what they rebuild.
  virtual void BindLoaded();
  // The step of an effect that is over after its first step: the base step, then Finish. False.
  bool ProcessAsCut();
  // The step of the effects that move on the progress scale: the base step (false there ends
  // the step); then the progress of the time run (kProgressEnd at once for a Time below 1), the
  // end reached sets Abort (the next base step finishes), and the whole scene is invalidated.
  // True.
  bool StepProgress(int32_t* progress);
  // The new picture alone at the opacity alpha (the cut's drawing).
  void DrawAfterOnly(TDisplayGroup::TLayer& list, int32_t alpha);
  // The scene size (W, H), (0, 0) without a scene.
  static TSize SceneSize();
  // Invalidates the whole scene.
  static void InvalidateScene();

  uint32_t now_ = 0;  // the clock as of the last base step
};

// The plain cut: over at its first step.
class GdeCut : public GrDwarfEffect {
 public:
  GdeCut() : GrDwarfEffect(JobEffect + 0x00) {}
  int32_t DefaultTime() const override { return 0; }
  // The base step, then Finish. False.
  bool Process() override { return ProcessAsCut(); }
  // The new picture at the opacity alpha.
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override { DrawAfterOnly(list, alpha); }
};

// Installs the scene's classes of the per-use graphic jobs in the job lists
// (InstallGraphicJobMaker): every transition effect and the layer jobs (layer_jobs.h). Done by
// every gGraphic; more calls change nothing.
void InstallSceneGraphicJobs();

// The scene's job of a graphic code (JobEffect + 0..17, JobGrZome, JobBlend, JobBgsSplit), null
// for any other code.
Dwarf* MakeSceneGraphicJob(int32_t code);
