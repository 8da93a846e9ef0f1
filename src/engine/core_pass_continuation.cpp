// Whether a thread may go on within a pass where a command call would yield: the rest of the
// pass and the start of the next pass, as gCore::Run makes them, would change nothing.
#include <cstdint>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "engine/scene_interfaces.h"
#include "engine/thread.h"
#include "graphics/screen.h"
#include "platform/clock.h"

namespace {

bool gPassContinuation = true;
uint64_t gPassContinuations = 0;

}  // namespace

void gCore::SetPassContinuation(bool on) { gPassContinuation = on; }

uint64_t gCore::PassContinuations() { return gPassContinuations; }

bool gCore::TakePlainCommand() {
  const bool plain = plainCommand_;
  plainCommand_ = false;
  return plain;
}

bool gCore::MayContinuePass(const Thread& thread, bool plainSince) {
  // (Plain work does not suspend the core: PassWouldDoNothing asks.)
  if (!gPassContinuation || passClock_ == nullptr || running_ != &thread) return false;
  // The next pass would read the clock again: it must give the game clock of this pass, so that
  // nothing timed (jobs, the scene, the play time, the scripts' timer) could see a difference.
  if (passClock_->NowMs() - static_cast<uint32_t>(pausedTime_) != static_cast<uint32_t>(clock_)) {
    return false;
  }
  if (!plainSince && !PassWouldDoNothing(thread)) return false;
  ++gPassContinuations;
  return true;
}

bool gCore::PassWouldDoNothing(const Thread& thread) {
  // The rest of this pass (gCore::Run): no job would act or hold the thread, no snapshot is
  // due, the scene's update would change nothing, no cancel click, nothing would end the frame
  // (dirty screen, redraw request) and no quit.
  if (quitRequested_ || returnToTitleRequested_ || snapshotPending_ || redrawRequested_ ||
      IsSuspended()) {
    return false;
  }
  if (thread.IsHold()) return false;
  if (jobList_ && !jobList_->WouldDoNothing()) return false;
  if (gEngine* hub = Hub()) {
    TSceneGraphicsBase* graphic = hub->GetGraphic();
    if (graphic != nullptr && !graphic->IsUpdateIdle()) return false;
    TScreen* screen = hub->GetScreen();
    if (screen != nullptr && screen->HasDirty()) return false;
    if (TInputManager* input = hub->GetInput()) {
      if ((input->Released() & kCancelButtons) != 0) return false;
      // The start of the next pass: no skip start to take.
      const TSettings* settings = hub->GetSettings();
      if (settings != nullptr && settings->Status.SkipMessage &&
          (input->Pressed() & settings->AdvanceKeys) != 0) {
        return false;
      }
    }
  }
  // Nor a play-time step, and the same thread steps next.
  const auto sinceTick =
      static_cast<int32_t>(static_cast<uint32_t>(clock_) - static_cast<uint32_t>(lastPlayTick_));
  return sinceTick < kPlayTimeStepMs && GetThread(threadNo_) == &thread;
}
