/*
 * Keeps the click jump armed until an advance key is released. Begin arms it; Process polls for
 * the key and, when it comes, finishes the other jobs, resets the input and makes the thread jump.
 * After that Begin must arm it again.
 */
#include "engine/click_goto_job.h"

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread.h"

ClickGotoDwarf::ClickGotoDwarf() { Reset(); }

void ClickGotoDwarf::Reset() {
  thread_ = nullptr;
  holdsThread_ = needsStart_ = paused_ = autoDelete_ = false;
  finished_ = true;
  Pos = -1;
}

void ClickGotoDwarf::Begin(Thread* thread, int32_t position) {
  Pos = position;
  // Only Pos changes here, so an armed job stays armed unless the caller finishes it first, as
  // CmdClickGotoCancel does.
  if (position < 0) return;
  thread_ = thread;
  finished_ = false;
  holdsThread_ = false;
}

bool ClickGotoDwarf::Process() {
  gEngine* hub = gEngineHub;
  gCore* core = hub != nullptr ? hub->GetCore() : nullptr;
  TInputManager* input = hub != nullptr ? hub->GetInput() : nullptr;
  if (core == nullptr || input == nullptr || core->IsSuspended()) return true;
  if ((input->Released() & hub->GetSettings()->AdvanceKeys) == 0) return true;
  core->FinishJobsExcept(this);
  finished_ = true;
  input->Reset();
  if (thread_ != nullptr) thread_->Jump(Pos);
  Finish();
  return true;
}

void ClickGotoDwarf::Serialize(TArchive* archive) {
  Dwarf::Serialize(archive);
  TArchiveSection section(archive, "ClickGotoDwarf");
  archive->SerializeCompactInt("Pos", &Pos);
  archive->SerializeFlags("Complete", &finished_);
}
