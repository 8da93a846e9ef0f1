// The job list of the script core: the running jobs in insertion order (the list does not own
// them) and the factories that turn a JobCode into a job.
//
// JobByCode maps codes 1..14 and JobBgmFade to the core's singletons, JobSeFade + n
// (n = 0..255) to the fade job of sound channel n, JobGrZome, JobBlend and JobBgsSplit to new
// layer jobs, any other code with bit 14 or bit 15 set to NewEffect, and everything else to
// null. NewEffect sets both bits and makes a new transition effect of type 0..0x11; other
// results give null. The layer jobs and the effects are the scene's classes, made by the maker
// the scene installs (InstallGraphicJobMaker); without a maker (a program without a scene) their
// codes name no job, so a command gets no job and a saved list naming one is damage.
//
// A saved list is a sequence of "JobCode" compact integers ended by 0: resident jobs are not
// written, singletons only by their code, per-use jobs by their code and their own state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

class TArchive;
class Thread;
class Dwarf;
class JobHost;

// The maker of the per-use graphic jobs whose classes live above the engine, in the scene: the
// layer jobs (JobGrZome, JobBlend, JobBgsSplit) and the transition effects (JobEffect + 0..0x11).
// It answers such a code with a new job, or null for a code it has no class for (the code then
// names no job).
using GraphicJobMaker = Dwarf* (*)(int32_t code);

// Installs the maker for every job list of the process (null: no graphic jobs); returns the
// maker installed before.
GraphicJobMaker InstallGraphicJobMaker(GraphicJobMaker maker);

class TJobList {
 public:
  // host gives the core's threads and singleton jobs; it must outlive the list.
  explicit TJobList(JobHost* host);
  TJobList(const TJobList&) = delete;
  TJobList& operator=(const TJobList&) = delete;
  // Forgets the listed jobs without deleting them.
  virtual ~TJobList();

  // JobByCode; a job found gets thread as its owner. Null, with nothing touched, for an unknown
  // code.
  virtual Dwarf* CreateJob(int32_t code, Thread* thread);
  virtual Dwarf* JobByCode(int32_t code);
  // NewEffect; an effect made gets thread as its owner.
  virtual Dwarf* CreateEffect(int32_t code, Thread* thread);
  virtual Dwarf* NewEffect(int32_t code);
  // A null job writes "JobCode" 0 (the end of a saved list); a resident job writes nothing; any
  // other job writes its code and, unless it is a singleton, its state. Always true.
  virtual bool WriteJob(TArchive* archive, Dwarf* job);
  // Reads one "JobCode": 0 gives null; otherwise the job of that code, which reads its state
  // unless it is a singleton. Damage throws TError ErrExchangeCode and creates no job: a code
  // that names no job, a resident job (never written), or a singleton that is listed already.
  virtual Dwarf* ReadJob(TArchive* archive);

  // Storing writes every listed job in order, then the end mark; loading reads jobs until the
  // end mark and appends each one.
  void SerializeJobs(TArchive* archive);

  // Appends a job at the end.
  void Add(Dwarf* job);
  // Unlinks the first entry of job; false when it is not listed.
  bool Unlink(Dwarf* job);
  bool Contains(const Dwarf* job) const;
  size_t GetCount() const { return jobs_.size(); }
  bool IsEmpty() const { return jobs_.empty(); }
  const std::list<Dwarf*>& GetJobs() const { return jobs_; }

  // One pass of the main loop: steps every job in list order; a job that reports itself finished
  // afterwards is unlinked at once (the walk goes on with its successor) and deleted when it is
  // auto-delete. Jobs appended during the walk are stepped in the same pass. A step must not
  // unlink other jobs. A job that the walk finds in its idle state (Dwarf::IsIdleNow) is not
  // stepped: only what Step does after Process (the owner's hold) is done.
  void StepJobs();
  // Whether a walk now would do nothing: every listed job is idle (Dwarf::IsIdleNow) and has no
  // thread to hold. (Only asked; nothing is stepped.)
  bool WouldDoNothing();
  // While StepJobs walks, the number of the step being made now: one more than that of the
  // step made just before it in the same walk (nothing runs between those two but the walk
  // itself), and never one more than a step of another walk. 0 outside a walk. A job whose step
  // changed nothing may pass what it found on to the next job stepped.
  static uint64_t CurrentWalkStep() { return walkStep_; }
  // For a core reset: unlinks every job that is not resident, deleting the auto-delete ones.
  void RemoveNonResident();
  // Finish on every listed job except keep (null for none), in list order.
  void FinishJobsExcept(const Dwarf* keep);
  // For the core's teardown: deletes every listed job that is neither resident nor kept by the
  // core (auto-delete), then empties the list.
  void DeleteOwnedAndEmpty();

  JobHost* GetHost() const { return host_; }

 private:
  JobHost* host_;
  std::list<Dwarf*> jobs_;
  // Every step of every walk takes the next number, and each walk skips one first.
  static inline uint64_t walkSerial_ = 0;
  static inline uint64_t walkStep_ = 0;
};
