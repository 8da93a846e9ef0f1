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

// A transition effect (JobEffect + type) where no scene makes the real ones: it finishes at its
// first step, as a cut would.
class EffectJobShell : public GraphicJobShell {
 public:
  explicit EffectJobShell(int32_t code) : GraphicJobShell(code) {}
};
