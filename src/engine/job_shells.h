// The job classes of every JobCode, for now as shells: each has its code, its kind (resident,
// singleton or per use) and the state saved by the job base, and a step that either finishes at
// once or does nothing, so that a script never waits on a job that cannot run yet. Each class
// is replaced by its real behaviour when the subsystem it drives arrives; the comments say which.
#pragma once

#include <array>
#include <cstdint>

#include "engine/job.h"
#include "engine/scene_interfaces.h"

// ---- shell bases ----

// A singleton of the core that is not resident: constructed idle (finished, not holding, not
// auto-delete). Its step finishes at once.
class SingletonJobShell : public Dwarf {
 public:
  explicit SingletonJobShell(int32_t code);

  int32_t GetJobCode() const override;
  bool IsResident() const override;
  bool IsSingleton() const override;
  bool Start() override;
  bool Process() override;
  void Finish() override;
  // Back to the idle state of construction, without an owner thread.
  virtual void Reset();

 private:
  int32_t code_;
};

// A resident singleton: listed for the core's whole life. Reset leaves it running without an
// owner and with every flag clear, so it stays listed; its step does nothing.
class ResidentJobShell : public Dwarf {
 public:
  explicit ResidentJobShell(int32_t code);

  int32_t GetJobCode() const override;
  bool IsResident() const override;
  bool IsSingleton() const override;
  bool Start() override;
  bool Process() override;
  void Finish() override;
  virtual void Reset();

 private:
  int32_t code_;
};

// ---- core singletons ----

// The engine's own text output job, for a hub without a scene (the scene's hub makes the real
// one): Begin only takes the owner thread; the job stays idle, so it is unlinked at its first step
// and the thread is never held. Otherwise it behaves like the other singleton shells.
class TextOutJobShell : public TTextOutJobBase {
 public:
  TextOutJobShell();

  int32_t GetJobCode() const override { return JobTextOut; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  bool Process() override;
  void Finish() override { finished_ = true; }
  void Reset() override;
  void Begin(Thread* thread, const std::string& text) override;
};

// The click wait of a hub without a scene (the scene's hub makes the real one, ClickDwarf):
// there is nothing to click on, so Begin only takes the owner thread and the job stays idle;
// the thread is never held.
class ClickJobShell : public TClickJobBase {
 public:
  ClickJobShell();

  int32_t GetJobCode() const override { return JobClick; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  bool Process() override;
  void Finish() override { finished_ = true; }
  void Reset() override;
  void Begin(Thread* thread, int32_t kind, int32_t cursor) override;
  void SetTimeouts(int32_t, int32_t, int32_t) override {}
  void SetCursorPlacement(int32_t, int32_t, int32_t, int32_t) override {}
  void SetVoiceTimeoutEnabled(bool) override {}
};

// Shell: waiting for a sound arrives with the wait jobs.
class WaitSoundDwarf : public SingletonJobShell {
 public:
  WaitSoundDwarf() : SingletonJobShell(JobWaitSound) {}
};

// Shell: timed waits arrive with the wait jobs.
class WaitTimeDwarf : public SingletonJobShell {
 public:
  WaitTimeDwarf() : SingletonJobShell(JobWaitTime) {}
};

// Shell: the screen shake arrives with the effect jobs.
class QuakeDwarf : public SingletonJobShell {
 public:
  QuakeDwarf() : SingletonJobShell(JobQuake) {}
};

// Shell: movie playback arrives with the media job.
class MediaDwarf : public SingletonJobShell {
 public:
  MediaDwarf() : SingletonJobShell(JobMedia) {}
};

// Shell: the screen fade arrives with the effect jobs.
class ScreenFadeDwarf : public SingletonJobShell {
 public:
  ScreenFadeDwarf() : SingletonJobShell(JobScreenFade) {}
};

// Shell: the music fade arrives with the sound fade jobs.
class BgmFadeDwarf : public SingletonJobShell {
 public:
  BgmFadeDwarf() : SingletonJobShell(JobBgmFade) {}
};

// Shell: the fade of one sound channel (255 = the voice channel) arrives with the sound fade
// jobs. Its code is JobSeFade + the channel.
class SeFadeDwarf : public SingletonJobShell {
 public:
  explicit SeFadeDwarf(int32_t channel)
      : SingletonJobShell(JobSeFade + channel), channel_(channel) {}
  int32_t GetChannel() const { return channel_; }

 private:
  int32_t channel_;
};

// ---- resident singletons ----

// Where a message-window button goes: a BoxAlign code (0xFFFF: no button) and an offset from the
// area of message frame 0. The shells below keep what scripts set; the buttons arrive with the
// jobs.
struct TButtonPlacement {
  int32_t Align = 0xFFFF;
  int32_t X = 0;
  int32_t Y = 0;
};

// Shell: the backlog viewer's reading of the input and its buttons arrive with the viewer job.
class LogViewDwarf : public ResidentJobShell {
 public:
  static constexpr int32_t kButtonCount = 6;
  LogViewDwarf() : ResidentJobShell(JobLogView) {}
  // Button 0..5; others are ignored.
  void SetButtonPlacement(int32_t button, int32_t align, int32_t x, int32_t y) {
    if (button >= 0 && button < kButtonCount) placements_[static_cast<size_t>(button)] = {align, x, y};
  }
  const TButtonPlacement& GetButtonPlacement(int32_t button) const {
    return placements_[static_cast<size_t>(button)];
  }

 private:
  std::array<TButtonPlacement, kButtonCount> placements_{};
};

// A message-window mode shell with the placement of its button.
class PlacedJobShell : public ResidentJobShell {
 public:
  using ResidentJobShell::ResidentJobShell;
  void SetPlacement(int32_t align, int32_t x, int32_t y) { placement_ = {align, x, y}; }
  const TButtonPlacement& GetPlacement() const { return placement_; }

 private:
  TButtonPlacement placement_;
};

// Shell: hiding the message window arrives with the message-window mode jobs.
class TextOffDwarf : public PlacedJobShell {
 public:
  TextOffDwarf() : PlacedJobShell(JobTextOff) {}
};

// Shell: the skip-mode buttons arrive with the message-window mode jobs.
class TextSkipDwarf : public PlacedJobShell {
 public:
  TextSkipDwarf() : PlacedJobShell(JobTextSkip) {}
};

// Shell: the auto-mode buttons arrive with the message-window mode jobs.
class TextAutoDwarf : public PlacedJobShell {
 public:
  TextAutoDwarf() : PlacedJobShell(JobTextAuto) {}
};

// Shell: the submenu buttons arrive with the submenu job.
class SubmenuDwarf : public ResidentJobShell {
 public:
  SubmenuDwarf() : ResidentJobShell(JobSubmenu) {}
};

// Shell: the voice replay buttons arrive with the game's voice job (only the game's job list
// knows its code).
class TextVoiceDwarf : public ResidentJobShell {
 public:
  TextVoiceDwarf() : ResidentJobShell(JobTextVoice) {}
};

// ---- per-use graphic jobs ----

// A per-use job of the scene (a layer job or a transition effect) for a code the scene has not
// given a class of its own (InstallGraphicJobMaker, job_list.h), as in a program without a
// scene: it finishes at its first step.
class GraphicJobShell : public Dwarf {
 public:
  explicit GraphicJobShell(int32_t code);

  int32_t GetJobCode() const override;
  bool IsResident() const override;
  bool IsSingleton() const override;
  bool Start() override;
  bool Process() override;
  void Finish() override;

 private:
  int32_t code_;
};

// Shell: moving and zooming a layer arrives with the layer animation jobs.
class GrZomeDwarf : public GraphicJobShell {
 public:
  GrZomeDwarf() : GraphicJobShell(JobGrZome) {}
};

// Shell: layer opacity changes arrive with the layer animation jobs.
class BlendDwarf : public GraphicJobShell {
 public:
  BlendDwarf() : GraphicJobShell(JobBlend) {}
};

// Shell: the composite background split arrives with the layer animation jobs.
class BgsSplitDwarf : public GraphicJobShell {
 public:
  BgsSplitDwarf() : GraphicJobShell(JobBgsSplit) {}
};

// A transition effect (JobEffect + type) where no scene makes the real ones: it finishes at its
// first step, as a cut would.
class EffectJobShell : public GraphicJobShell {
 public:
  explicit EffectJobShell(int32_t code) : GraphicJobShell(code) {}
};
