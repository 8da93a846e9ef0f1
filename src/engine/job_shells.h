// The job classes of every JobCode, for now as shells: each has its code, its kind (resident,
// singleton or per use) and the state saved by the job base, and a step that either finishes at
// once or does nothing, so that a script never waits on a job that cannot run yet. Each class
// is replaced by its real behaviour when the subsystem it drives arrives; the comments say which.
#pragma once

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
// The engine's own message-window jobs (hub without a scene) are such shells too.
class ResidentJobShell : public TResidentJobBase {
 public:
  explicit ResidentJobShell(int32_t code);

  int32_t GetJobCode() const override;
  bool IsResident() const override;
  bool IsSingleton() const override;
  bool Start() override;
  bool Process() override;
  void Finish() override;
  void Reset() override;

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

// Shell: the choice menu arrives with the menu job.
class MenuDwarf : public SingletonJobShell {
 public:
  MenuDwarf() : SingletonJobShell(JobMenu) {}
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

// A job bound to one layer of the scene. Shell: the layer binding arrives with the scene layers;
// until then the job finishes at its first step.
class GrDwarf : public Dwarf {
 public:
  // The end of the progress scale of transitions and layer animations (fixed point, 1 << 13).
  static constexpr int32_t kProgressEnd = 8192;

  explicit GrDwarf(int32_t code);

  // The progress 0..kProgressEnd of a job that has run elapsedMs of its timeMs: (elapsed << 13)
  // / time, taken in 64 bits so that long durations do not overflow, and capped at the end. A
  // duration of 0 or less is over at once (kProgressEnd).
  static int32_t Progress(uint32_t elapsedMs, int32_t timeMs);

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
class GrZomeDwarf : public GrDwarf {
 public:
  GrZomeDwarf() : GrDwarf(JobGrZome) {}
};

// Shell: layer opacity changes arrive with the layer animation jobs.
class BlendDwarf : public GrDwarf {
 public:
  BlendDwarf() : GrDwarf(JobBlend) {}
};

// Shell: the composite background split arrives with the layer animation jobs.
class BgsSplitDwarf : public GrDwarf {
 public:
  BgsSplitDwarf() : GrDwarf(JobBgsSplit) {}
};

// ---- transition effects ----

// A transition from a layer's old picture to its new one. Each class fixes its JobCode and its
// default duration, used when the time set is -1. Shell: the drawing arrives with the
// transition effects; until then an effect finishes at its first step, leaving the new picture.
class GrDwarfEffect : public GrDwarf {
 public:
  explicit GrDwarfEffect(int32_t code) : GrDwarf(code) {}

  // The duration in ms; -1 = DefaultTime.
  virtual void SetTime(int32_t ms);
  int32_t GetTime() const { return time_; }
  virtual int32_t DefaultTime() const = 0;

 private:
  int32_t time_ = -1;
};

// The plain cut: over at its first step.
class GdeCut : public GrDwarfEffect {
 public:
  GdeCut() : GrDwarfEffect(JobEffect + 0x00) {}
  int32_t DefaultTime() const override;
};

// Cross-fades, each with the blend mode of its cross-fade (0 normal, 2 add, 6 multiply).
class GdeBlend : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;
  int32_t DefaultTime() const override;
  virtual int32_t BlendMode() const = 0;
};

class GdeBlendMode0 : public GdeBlend {
 public:
  GdeBlendMode0() : GdeBlend(JobEffect + 0x01) {}
  int32_t BlendMode() const override;
};

class GdeBlendMode2 : public GdeBlend {
 public:
  GdeBlendMode2() : GdeBlend(JobEffect + 0x02) {}
  int32_t BlendMode() const override;
};

class GdeBlendMode6 : public GdeBlend {
 public:
  GdeBlendMode6() : GdeBlend(JobEffect + 0x03) {}
  int32_t BlendMode() const override;
};

// Wipes through a rule image the effect builds itself.
class GdeMask : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;
  int32_t DefaultTime() const override;
};

class GdeMaskRamp : public GdeMask {
 public:
  GdeMaskRamp() : GdeMask(JobEffect + 0x04) {}
  int32_t DefaultTime() const override;
};

class GdeMaskRampReverse : public GdeMask {
 public:
  GdeMaskRampReverse() : GdeMask(JobEffect + 0x05) {}
  int32_t DefaultTime() const override;
};

class GdeMaskTriangle : public GdeMask {
 public:
  GdeMaskTriangle() : GdeMask(JobEffect + 0x06) {}
  int32_t DefaultTime() const override;
};

class GdeMaskDiagonal : public GdeMask {
 public:
  GdeMaskDiagonal() : GdeMask(JobEffect + 0x07) {}
  int32_t DefaultTime() const override;
};

class GdeMaskDiagonalReverse : public GdeMask {
 public:
  GdeMaskDiagonalReverse() : GdeMask(JobEffect + 0x08) {}
  int32_t DefaultTime() const override;
};

// Slides of interleaved one-pixel lines.
class GdeSlice : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;
  int32_t DefaultTime() const override;
};

class GdeSliceInX : public GdeSlice {
 public:
  GdeSliceInX() : GdeSlice(JobEffect + 0x09) {}
};

class GdeSliceOutX : public GdeSlice {
 public:
  GdeSliceOutX() : GdeSlice(JobEffect + 0x0A) {}
};

class GdeSliceInY : public GdeSlice {
 public:
  GdeSliceInY() : GdeSlice(JobEffect + 0x0B) {}
};

class GdeSliceOutY : public GdeSlice {
 public:
  GdeSliceOutY() : GdeSlice(JobEffect + 0x0C) {}
};

// The wipe through a mask image named by the transition style.
class GdeAMask : public GrDwarfEffect {
 public:
  GdeAMask() : GrDwarfEffect(JobEffect + 0x0D) {}
  int32_t DefaultTime() const override;
};

// Push scrolls.
class GdeScroll : public GrDwarfEffect {
 public:
  using GrDwarfEffect::GrDwarfEffect;
  int32_t DefaultTime() const override;
};

class GdeScrollRight : public GdeScroll {
 public:
  GdeScrollRight() : GdeScroll(JobEffect + 0x0E) {}
};

class GdeScrollLeft : public GdeScroll {
 public:
  GdeScrollLeft() : GdeScroll(JobEffect + 0x0F) {}
};

class GdeScrollDown : public GdeScroll {
 public:
  GdeScrollDown() : GdeScroll(JobEffect + 0x10) {}
};

class GdeScrollUp : public GdeScroll {
 public:
  GdeScrollUp() : GdeScroll(JobEffect + 0x11) {}
};
