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
  holdsThread_ = needsStart_ = paused_ = finished_ = autoDelete_ = false;
}

// GrDwarf

GrDwarf::GrDwarf(int32_t code) : code_(code) {}

int32_t GrDwarf::GetJobCode() const { return code_; }
bool GrDwarf::IsResident() const { return false; }
bool GrDwarf::IsSingleton() const { return false; }
bool GrDwarf::Start() { return true; }

bool GrDwarf::Process() {
  Finish();
  return false;
}

void GrDwarf::Finish() { finished_ = true; }

int32_t GrDwarf::Progress(uint32_t elapsedMs, int32_t timeMs) {
  if (timeMs <= 0) return kProgressEnd;
  const uint64_t progress =
      (static_cast<uint64_t>(elapsedMs) << 13) / static_cast<uint64_t>(timeMs);
  return progress >= static_cast<uint64_t>(kProgressEnd) ? kProgressEnd
                                                          : static_cast<int32_t>(progress);
}

// Transition effects

void GrDwarfEffect::SetTime(int32_t ms) { time_ = ms; }

int32_t GdeCut::DefaultTime() const { return 0; }

int32_t GdeBlend::DefaultTime() const { return 500; }
int32_t GdeBlendMode0::BlendMode() const { return 0; }
int32_t GdeBlendMode2::BlendMode() const { return 2; }
int32_t GdeBlendMode6::BlendMode() const { return 6; }

int32_t GdeMask::DefaultTime() const { return 1000; }
int32_t GdeMaskRamp::DefaultTime() const { return 500; }
int32_t GdeMaskRampReverse::DefaultTime() const { return 500; }
int32_t GdeMaskTriangle::DefaultTime() const { return 500; }
int32_t GdeMaskDiagonal::DefaultTime() const { return 2000; }
int32_t GdeMaskDiagonalReverse::DefaultTime() const { return 2000; }

int32_t GdeSlice::DefaultTime() const { return 2000; }

int32_t GdeAMask::DefaultTime() const { return 2000; }

int32_t GdeScroll::DefaultTime() const { return 2000; }
