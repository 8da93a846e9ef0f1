#include "engine/job_list.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "base/error.h"
#include "base/archive.h"
#include "engine/job.h"

namespace {

GraphicJobMaker gGraphicJobMaker = nullptr;

// The job of a graphic code from the installed maker; null without one (a program without a
// scene has no layer jobs or transition effects).
Dwarf* MakeGraphicJob(int32_t code) {
  return gGraphicJobMaker != nullptr ? gGraphicJobMaker(code) : nullptr;
}

bool IsCoreSingletonCode(int32_t code) {
  return (code >= JobTextOut && code <= JobScreenFade) || code == JobBgmFade;
}

}  // namespace

GraphicJobMaker InstallGraphicJobMaker(GraphicJobMaker maker) {
  GraphicJobMaker previous = gGraphicJobMaker;
  gGraphicJobMaker = maker;
  return previous;
}

TJobList::TJobList(JobHost* host) : host_(host) {}

TJobList::~TJobList() = default;

// Factories

Dwarf* TJobList::CreateJob(int32_t code, Thread* thread) {
  Dwarf* job = JobByCode(code);
  if (job != nullptr) job->SetThread(thread);
  return job;
}

Dwarf* TJobList::JobByCode(int32_t code) {
  if (IsCoreSingletonCode(code)) return host_ != nullptr ? host_->GetSingletonJob(code) : nullptr;
  if (code >= JobSeFade && code < JobSeFade + kSeFadeChannels) {
    return host_ != nullptr ? host_->GetSeFadeJob(code - JobSeFade) : nullptr;
  }
  switch (code) {
    case JobGrZome:
    case JobBlend:
    case JobBgsSplit:
      return MakeGraphicJob(code);
    default:
      break;
  }
  if ((code & 0xC000) != 0) return NewEffect(code);
  return nullptr;
}

Dwarf* TJobList::CreateEffect(int32_t code, Thread* thread) {
  Dwarf* job = NewEffect(code);
  if (job != nullptr) job->SetThread(thread);
  return job;
}

Dwarf* TJobList::NewEffect(int32_t code) {
  // Only codes JobEffect..JobEffect + 0x11 name an effect; bits above the low 16 (a negative
  // code from a damaged save among them) name none.
  const uint32_t effect = static_cast<uint32_t>(code) | JobEffect;
  if (effect - JobEffect >= static_cast<uint32_t>(kEffectTypeCount)) return nullptr;
  const auto full = static_cast<int32_t>(effect);
  return MakeGraphicJob(full);
}

// Saving and loading

bool TJobList::WriteJob(TArchive* archive, Dwarf* job) {
  int32_t code = 0;
  if (job == nullptr) {
    archive->SerializeCompactInt("JobCode", &code);
    return true;
  }
  if (job->IsResident()) return true;
  code = job->GetJobCode();
  archive->SerializeCompactInt("JobCode", &code);
  if (!job->IsSingleton()) job->Serialize(archive);
  return true;
}

Dwarf* TJobList::ReadJob(TArchive* archive) {
  int32_t code = 0;
  archive->SerializeCompactInt("JobCode", &code);
  if (code == 0) return nullptr;
  Dwarf* job = JobByCode(code);
  if (job == nullptr) ThrowError(ErrExchangeCode);
  if (job->IsSingleton()) {
    // The save never holds a resident job, nor one singleton twice: listing either again would
    // step the same job twice per pass.
    if (job->IsResident() || Contains(job)) ThrowError(ErrExchangeCode);
    return job;
  }
  std::unique_ptr<Dwarf> owned(job);
  owned->Serialize(archive);
  return owned.release();
}

void TJobList::SerializeJobs(TArchive* archive) {
  if (archive->IsStoring()) {
    for (Dwarf* job : jobs_) WriteJob(archive, job);
    WriteJob(archive, nullptr);
    return;
  }
  while (Dwarf* job = ReadJob(archive)) Add(job);
}

// The list

void TJobList::Add(Dwarf* job) { jobs_.push_back(job); }

bool TJobList::Unlink(Dwarf* job) {
  auto it = std::find(jobs_.begin(), jobs_.end(), job);
  if (it == jobs_.end()) return false;
  jobs_.erase(it);
  return true;
}

bool TJobList::Contains(const Dwarf* job) const {
  return std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end();
}

void TJobList::StepJobs() {
  // A step that throws, or a walk within a step, leaves the outer number in place.
  struct Walk {
    uint64_t outer = walkStep_;
    ~Walk() { walkStep_ = outer; }
  } walk;
  ++walkSerial_;
  // Nothing runs between two jobs that the walk finds idle, so what one found of the world
  // outside it holds for the next; a job stepped may have changed anything.
  Dwarf::SharedFound found;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Dwarf* job = *it;
    walkStep_ = ++walkSerial_;
    if (job->IsIdleNow(found)) {
      job->HoldIfHolding();
    } else {
      job->Step();
      found = {};
    }
    auto next = std::next(it);
    if (job->IsFinished()) {
      jobs_.erase(it);
      if (job->IsAutoDelete()) delete job;
    }
    it = next;
  }
}

bool TJobList::WouldDoNothing() {
  Dwarf::SharedFound found;
  for (Dwarf* job : jobs_) {
    if (!job->IsIdleNow(found)) return false;
    if (job->HoldsThread() && job->GetThread() != nullptr) return false;
  }
  return true;
}

void TJobList::RemoveNonResident() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Dwarf* job = *it;
    if (job->IsResident()) {
      ++it;
      continue;
    }
    it = jobs_.erase(it);
    if (job->IsAutoDelete()) delete job;
  }
}

void TJobList::FinishJobsExcept(const Dwarf* keep) {
  for (Dwarf* job : jobs_) {
    if (job != keep) job->Finish();
  }
}

void TJobList::DeleteOwnedAndEmpty() {
  for (Dwarf* job : jobs_) {
    if (!job->IsResident() && job->IsAutoDelete()) delete job;
  }
  jobs_.clear();
}
