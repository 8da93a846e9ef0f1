/*
 * Jobs that do no work of their own: a step finishes them at once, or leaves a resident one
 * listed. All but the graphic shell are constructed finished, not holding and not auto-delete, so
 * a walk of the job list drops them in that state without calling Process or deleting them.
 */
#include "engine/job_shells.h"

// SingletonJobShell

SingletonJobShell::SingletonJobShell(int32_t code) : code_(code) { SetIdleSingleton(); }

int32_t SingletonJobShell::GetJobCode() const { return code_; }
bool SingletonJobShell::IsResident() const { return false; }
bool SingletonJobShell::IsSingleton() const { return true; }
bool SingletonJobShell::Start() { return true; }

bool SingletonJobShell::Process() {
  Finish();
  return false;
}

void SingletonJobShell::Finish() { finished_ = true; }

// SetIdleSingleton leaves the owner, needsStart_ and paused_ alone, so they are put back here.
void SingletonJobShell::Reset() {
  thread_ = nullptr;
  needsStart_ = true;
  paused_ = false;
  SetIdleSingleton();
}

// TextOutJobShell

TextOutJobShell::TextOutJobShell() { SetIdleSingleton(); }

bool TextOutJobShell::Process() {
  Finish();
  return false;
}

void TextOutJobShell::Reset() {
  thread_ = nullptr;
  needsStart_ = true;
  paused_ = false;
  SetIdleSingleton();
}

// Only the owner changes, so after a Reset the thread is not held.
void TextOutJobShell::Begin(Thread* thread, const std::string& /*text*/) { thread_ = thread; }

// ClickJobShell

ClickJobShell::ClickJobShell() { SetIdleSingleton(); }

bool ClickJobShell::Process() {
  Finish();
  return false;
}

void ClickJobShell::Reset() {
  thread_ = nullptr;
  needsStart_ = true;
  paused_ = false;
  SetIdleSingleton();
}

void ClickJobShell::Begin(Thread* thread, int32_t /*kind*/, int32_t /*cursor*/) { thread_ = thread; }

// ResidentJobShell

ResidentJobShell::ResidentJobShell(int32_t code) : code_(code) { SetIdleSingleton(); }

int32_t ResidentJobShell::GetJobCode() const { return code_; }
bool ResidentJobShell::IsResident() const { return true; }
bool ResidentJobShell::IsSingleton() const { return true; }
bool ResidentJobShell::Start() { return true; }
bool ResidentJobShell::Process() { return true; }
void ResidentJobShell::Finish() {}

void ResidentJobShell::Reset() {
  thread_ = nullptr;
  // Clearing finished_ keeps the job listed, since the constructor leaves it set and a walk
  // unlinks finished jobs.
  holdsThread_ = needsStart_ = paused_ = finished_ = autoDelete_ = false;
}

// GraphicJobShell

GraphicJobShell::GraphicJobShell(int32_t code) : code_(code) {}

int32_t GraphicJobShell::GetJobCode() const { return code_; }
bool GraphicJobShell::IsResident() const { return false; }
bool GraphicJobShell::IsSingleton() const { return false; }
bool GraphicJobShell::Start() { return true; }

// Runs once: holdsThread_ is true by default, so Step then holds the owner, if any, for one turn,
// and the walk unlinks and deletes the job.
bool GraphicJobShell::Process() {
  Finish();
  return false;
}

void GraphicJobShell::Finish() { finished_ = true; }
