// Jobs: work that spans frames (printing text, waiting for a click, a choice menu, a fade, a
// transition effect). The script core keeps the running jobs in its job list (job_list.h) and
// steps each of them once per pass of its main loop. A job may hold the script thread that
// started it: while it runs, its Step sets the thread's hold flag, so the thread skips its next
// turn. That is how a script waits.
//
// Every job class has a numeric JobCode, by which a saved job list is written and re-created.
// Three kinds of job exist:
// - resident jobs belong to the core for its whole life, stay listed across resets and are
//   never written into a save;
// - singleton jobs exist once per core and are owned by it; a save holds only their code in the
//   job list (their state is saved on its own), and loading maps the code back to the core's
//   instance. They are constructed finished, not holding and not auto-delete, and their begin
//   operations arm them;
// - all other jobs are created per use, are auto-delete and are saved with their own state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TArchive;
class Thread;
class Dwarf;

// The numeric type of every job class (Dwarf::GetJobCode).
enum JobCode : int32_t {
  JobTextOut = 1,
  JobClick = 2,
  JobMenu = 3,
  JobWaitSound = 4,
  JobWaitTime = 5,
  JobLogView = 6,
  JobClickGoto = 7,
  JobQuake = 8,
  JobMedia = 9,
  JobTextOff = 10,
  JobTextSkip = 11,
  JobTextAuto = 12,
  JobSubmenu = 13,
  JobScreenFade = 14,
  JobTextVoice = 15,  // known only to the game's job list
  JobBgmFade = 256,
  JobSeFade = 257,  // + the sound channel 0..255
  JobGrZome = 0x4000,
  JobBlend = 0x4002,
  JobBgsSplit = 0x4003,
  JobEffect = 0xC000,  // + the transition-effect type 0..0x11
};

// The number of sound-effect fade jobs (channels 0..254 and the voice channel 255).
constexpr int32_t kSeFadeChannels = 256;
// Transition-effect types run from 0 to kEffectTypeCount - 1.
constexpr int32_t kEffectTypeCount = 0x12;
// Script threads are numbered 0..kMaxThreadNo.
constexpr int32_t kMaxThreadNo = 255;

// What jobs and the job list need from the script core and its threads. The core implements it
// and installs itself (JobHost::Install) for as long as it lives.
class JobHost {
 public:
  JobHost() = default;
  JobHost(const JobHost&) = delete;
  JobHost& operator=(const JobHost&) = delete;
  virtual ~JobHost();

  // The thread in slot number 0..kMaxThreadNo; null for an empty slot.
  virtual Thread* GetThread(int32_t number) = 0;
  // The number of a thread of this core.
  virtual int32_t GetThreadNo(const Thread* thread) = 0;
  // Sets the thread's hold flag: its next step only clears the flag.
  virtual void HoldThread(Thread* thread) = 0;
  // The core's singleton job of a code 1..14 or JobBgmFade; null when the core has none.
  virtual Dwarf* GetSingletonJob(int32_t code) = 0;
  // The core's fade job of sound channel 0..kSeFadeChannels - 1; null when the core has none.
  virtual Dwarf* GetSeFadeJob(int32_t channel) = 0;

  // The host that jobs reach while they step and serialise; null when none is installed.
  static JobHost* Installed();
  // Installs host (null for none) and returns the host installed before.
  static JobHost* Install(JobHost* host);
};

// The state in which a job's step would change nothing, as the job list checks it before it
// steps the job (a job without one is always stepped): none of the job's own widgets shown
// (Dwarf::GetShownCount is 0), then the fields below. Every field is read from the job's state
// at each check; nothing is remembered between walks.
struct TIdleProbe {
  static constexpr size_t kMaxZero = 6;
  // Bytes of the job's own state that all read 0 (a clear flag).
  std::array<const uint8_t*, kMaxZero> Zero{};
  size_t ZeroCount = 0;
  // Then, when given, this holds too (state the bytes cannot name, such as a list of buttons).
  bool (*More)(const Dwarf& job) = nullptr;
  // And finally a condition of the world outside the job that the jobs of one key share: once
  // it was found true in a walk it holds for the next jobs until a job is stepped.
  bool (*Shared)(Dwarf& job) = nullptr;
  const void* SharedKey = nullptr;

  void WatchZero(const uint8_t& byte) {
    if (ZeroCount < kMaxZero) Zero[ZeroCount++] = &byte;
  }
};

// The job base.
class Dwarf {
 public:
  Dwarf() = default;
  Dwarf(const Dwarf&) = delete;
  Dwarf& operator=(const Dwarf&) = delete;
  virtual ~Dwarf();

  // Section "Dwarf": "ThreadNo" (compact integer: the owner's number, -1 without owner), then
  // "Flag" (one byte: HoldsThread bit 0, NeedsStart bit 1, Paused bit 2, Finished bit 3,
  // AutoDelete bit 4). Loading a number >= 0 makes the owner the host's thread of that number
  // (a negative one leaves the owner unchanged); a number above kMaxThreadNo is damage (TError
  // ErrExchangeCode). The AutoDelete bit is written but not taken on loading: a loaded job is
  // auto-delete exactly when it is neither resident nor a singleton. Derived classes call this
  // first and then write their own section.
  virtual void Serialize(TArchive* archive);
  virtual void SetThread(Thread* thread);
  virtual Thread* GetThread() const;
  virtual int32_t GetJobCode() const = 0;
  virtual bool IsResident() const = 0;
  virtual bool IsSingleton() const = 0;
  virtual bool HoldsThread() const;
  virtual bool NeedsStart() const;
  virtual bool IsPaused() const;
  // Final, so that the job list's walk reads them without a call.
  virtual bool IsFinished() const final { return finished_; }
  virtual bool IsAutoDelete() const final { return autoDelete_; }
  // Clears Paused.
  virtual void Resume();
  // Nothing (true) when finished or paused. Otherwise Start on the first step, then Process;
  // while the job holds its thread and has an owner, the owner's hold flag is set. Returns what
  // Process returned; the main loop looks at IsFinished afterwards.
  virtual bool Step() final;
  // The walk's check (TJobList::StepJobs): the job would step (not finished, not paused, started)
  // and its probe finds the idle state, so that Step would only hold the owner as it does after
  // every Process. found is the shared condition (function and key) found true since the walk
  // last stepped a job; it is set when this check finds it.
  struct SharedFound {
    bool (*Shared)(Dwarf&) = nullptr;
    const void* Key = nullptr;
  };
  bool IsIdleNow(SharedFound& found);
  // The number of the job's own widgets shown (counted by the widgets, TWidget::CountVisibleIn):
  // a job with a probe is idle only while it is 0.
  uint32_t GetShownCount() const { return shownCount_; }
  // What Step does after Process.
  void HoldIfHolding() {
    if (holdsThread_ && thread_ != nullptr) HoldOwner();
  }
  // The first step.
  virtual bool Start() = 0;
  // One step of work.
  virtual bool Process() = 0;
  // Completes the job at once.
  virtual void Finish() = 0;

 protected:
  // The state of an idle singleton: finished, not holding, not auto-delete.
  void SetIdleSingleton();
  // The owner's hold flag set through the installed host.
  void HoldOwner();

  // Null: always stepped.
  const TIdleProbe* idleProbe_ = nullptr;
  Thread* thread_ = nullptr;  // not owned
  bool holdsThread_ = true;
  bool needsStart_ = true;
  bool paused_ = false;
  bool finished_ = false;
  bool autoDelete_ = true;
  // Beside the flags, so that the walk's check of an idle job reads one line of it.
  uint32_t shownCount_ = 0;
};

// Inline: the job list steps every job on every pass.
inline bool Dwarf::Step() {
  if (finished_ || paused_) return true;
  if (needsStart_) {
    Start();
    needsStart_ = false;
  }
  const bool result = Process();
  HoldIfHolding();
  return result;
}

inline bool Dwarf::IsIdleNow(SharedFound& found) {
  const TIdleProbe* probe = idleProbe_;
  if (probe == nullptr || finished_ || paused_ || needsStart_ || shownCount_ != 0) return false;
  for (size_t i = 0; i < probe->ZeroCount; ++i) {
    if (*probe->Zero[i] != 0) return false;
  }
  if (probe->More != nullptr && !probe->More(*this)) return false;
  if (probe->Shared == nullptr) return true;
  if (found.Shared == probe->Shared && found.Key == probe->SharedKey) return true;
  if (!probe->Shared(*this)) return false;
  found = {probe->Shared, probe->SharedKey};
  return true;
}
