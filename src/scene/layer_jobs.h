// The layer animation jobs: they animate a layer of the scene without changing its picture.
//
//   GrZomeDwarf    moves and zooms a layer's picture from where it is to a new position and
//                  size (JobGrZome);
//   BlendDwarf     changes a layer's opacity (JobBlend);
//   BgsSplitDwarf  animates the composite background from its front parts to its back parts
//                  (JobBgsSplit).
//
// Each is bound to one layer and draws it while it runs (the layer's RunningEffect), like the
// transition effects; the job list makes them by code through the scene's maker, a graphics
// command begins them and lists them with the core. The first step takes the script clock as
// the start; the progress is GrDwarf::Progress of the time run. A step whose progress reached
// the end, or a job whose Time is 0 or less, finishes. Moves, zooms and fades always take their
// time; only the background split ends at once while skipping or with the "ScreenEffect"
// setting off.
#pragma once

#include <cstdint>

#include "engine/job.h"
#include "graphics/display_group.h"
#include "scene/effect.h"

class TArchive;
class TSceneBackground;

// What the three share: the timing, the binding to the layer and the drawing.
class GrLayerJob : public GrDwarf {
 public:
  using GrDwarf::GrDwarf;
  // A job deleted before it finished: the layer stops drawing through it and keeps whatever
  // position, size or opacity it had reached.
  ~GrLayerJob() override;

  // The start is the script clock brought up to date; idle rendering off; the input edges
  // cleared. True.
  bool Start() override;
  // The layer's picture, when it has one and the layer is visible, with its own opacity set to
  // alpha (the layer's opacity is the picture's opacity level while the job runs).
  void Draw(TDisplayGroup::TLayer& list, int32_t alpha) override;

  int32_t GetTime() const { return Time; }
  uint32_t GetStart() const { return start; }

  int32_t Time = 0;    // ms; 0 or less: over at the first step
  uint32_t start = 0;  // script clock of the first step

 protected:
  // The layer draws through this job from now on (a job that drew it before is finished
  // first). The job holds its thread unless the layer's Flag has bit 0 and waits (paused) while
  // bit 1 is set. With release, a job that does not wait resumes every held graphic job.
  void Bind(gDwarfSprite* layer, bool release);
  // The layer forgets the job and the job the layer.
  void Unbind();
  // The clock is read (a start later than it, by a signed 32-bit difference, moves to it); the
  // progress of the time run.
  int32_t StepProgress();
  // Every step of a running job asks for its picture (without one, the scene) to be redrawn,
  // whether or not the step changed it: a pass of the script core ends only once something is
  // to be drawn, and a step that changes nothing (the first one, or a slow change between two
  // frames) must not keep the pass waiting for the clock.
  static void MarkStep(TDisplayObject* picture);
  // "Time" and "NowTime" (the time run when stored), both compact. Loading gives the values
  // through the pointers (the job is not touched).
  void SerializeTiming(TArchive* archive, int32_t* time, int32_t* nowTime);
  // After a whole section was read: the timing taken (start = clock - NowTime) and the layer
  // drawing through the job. A layer that another job draws already is damage (TError
  // ErrExchangeCode).
  void BindLoaded(int32_t time, int32_t nowTime);
};

class GrZomeDwarf : public GrLayerJob {
 public:
  GrZomeDwarf() : GrLayerJob(JobGrZome) {}

  // Binds the layer. When it shows a picture P: From is P's position and size; P is zoomed by
  // the factors and placed at (x, y) (alignment codes resolved), and To is its position and
  // size there; then P goes back to From. Held graphic jobs are resumed unless the layer's Flag
  // has bit 1. Time = time (-1 counts as 0). False, with nothing taken, for a null layer.
  bool Begin(gDwarfSprite* layer, int32_t x, int32_t y, float zoomX, float zoomY, int32_t time);
  // Each of X, Y, W and H at From + (To - From) x p / 8192 (64 bits, truncated toward zero); P
  // is moved and resized where that differs from where it is. A layer without a picture waits
  // for the end.
  bool Process() override;
  // P at To; the layer forgets the job. Nothing the second time.
  void Finish() override;
  // Section "GrZomeDwarf": the "GrDwarf" section, "From X", "From Y", "From W", "From H", "To X",
  // "To Y", "To W", "To H" (16 bits each), "Time", "NowTime" (compact). Loading binds the layer
  // again (see BindLoaded); nothing changes before the whole section was read.
  void Serialize(TArchive* archive) override;

  int32_t FromX = 0, FromY = 0, FromW = 0, FromH = 0;
  int32_t ToX = 0, ToY = 0, ToW = 0, ToH = 0;
};

class BlendDwarf : public GrLayerJob {
 public:
  BlendDwarf() : GrLayerJob(JobBlend) {}

  // Binds the layer; From = its opacity, To = to taken within 0..255. Held graphic jobs are
  // resumed unless the layer's Flag has bit 1. Time = time (-1 counts as 0). False for a null
  // layer.
  bool Begin(gDwarfSprite* layer, int32_t to, int32_t time);
  // The layer's opacity at From + p x (To - From) / 8192 (truncated toward zero) once that
  // differs from From.
  bool Process() override;
  // The layer's opacity To; the layer forgets the job.
  void Finish() override;
  // Section "BlendDwarf": the "GrDwarf" section, "From", "To" (16 bits), "Time", "NowTime"
  // (compact). An opacity outside 0..255 is damage (TError ErrExchangeCode).
  void Serialize(TArchive* archive) override;

  int32_t From = 255;
  int32_t To = 255;
};

class BgsSplitDwarf : public GrLayerJob {
 public:
  BgsSplitDwarf() : GrLayerJob(JobBgsSplit) {}

  // Binds the background (held graphic jobs are not resumed); Time = time (-1 counts as 0).
  // False for a null background.
  bool Begin(TSceneBackground* background, int32_t time);
  // While skipping or with the "ScreenEffect" setting off, Finish at once. Otherwise, until the
  // end, the background shows the frame of its split at the progress.
  bool Process() override;
  // The back parts become the front ones and the background shows their composition (not for
  // a background that lets its picture go); the background forgets the job.
  void Finish() override;
  // Section "BgsSplitDwarf": the "GrDwarf" section, "Time", "NowTime" (compact). A layer other
  // than the background is damage (TError ErrExchangeCode).
  void Serialize(TArchive* archive) override;

 private:
  TSceneBackground* Background() const;
};
