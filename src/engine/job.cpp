#include "engine/job.h"

#include "base/error.h"
#include "base/archive.h"

namespace {

JobHost* gInstalledHost = nullptr;

}  // namespace

// JobHost

JobHost::~JobHost() {
  if (gInstalledHost == this) gInstalledHost = nullptr;
}

JobHost* JobHost::Installed() { return gInstalledHost; }

JobHost* JobHost::Install(JobHost* host) {
  JobHost* previous = gInstalledHost;
  gInstalledHost = host;
  return previous;
}

// Dwarf

Dwarf::~Dwarf() = default;

void Dwarf::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "Dwarf");
  JobHost* host = JobHost::Installed();
  int32_t threadNo = -1;
  if (archive->IsStoring() && thread_ != nullptr && host != nullptr) {
    threadNo = host->GetThreadNo(thread_);
  }
  archive->SerializeCompactInt("ThreadNo", &threadNo);
  if (archive->IsLoading() && threadNo >= 0) {
    // The number indexes the core's thread slots: one beyond them is a damaged save.
    if (threadNo > kMaxThreadNo) ThrowError(ErrExchangeCode);
    thread_ = host != nullptr ? host->GetThread(threadNo) : nullptr;
  }
  bool autoDelete = autoDelete_;
  archive->SerializeFlags("Flag", &holdsThread_, &needsStart_, &paused_, &finished_,
                          &autoDelete);
  // Whether the job list may delete a job is its kind's property: the core owns its resident
  // and singleton jobs, and a per-use job has no other owner. A save never changes it.
  if (archive->IsLoading()) autoDelete_ = !IsResident() && !IsSingleton();
}

void Dwarf::SetThread(Thread* thread) { thread_ = thread; }

Thread* Dwarf::GetThread() const { return thread_; }

bool Dwarf::HoldsThread() const { return holdsThread_; }

bool Dwarf::NeedsStart() const { return needsStart_; }

bool Dwarf::IsPaused() const { return paused_; }

void Dwarf::Resume() { paused_ = false; }

void Dwarf::HoldOwner() {
  if (JobHost* host = JobHost::Installed()) host->HoldThread(thread_);
}

void Dwarf::SetIdleSingleton() {
  holdsThread_ = false;
  finished_ = true;
  autoDelete_ = false;
}
