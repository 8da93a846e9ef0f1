// The click jump ClickGotoDwarf: while it is armed the script goes on running, and a released
// advance button anywhere makes the script thread jump to the armed position. A singleton of the
// script core; the click-jump commands arm and disarm it.
#pragma once

#include <cstdint>

#include "engine/job.h"

class ClickGotoDwarf : public Dwarf {
 public:
  // Idle (Reset).
  ClickGotoDwarf();

  int32_t GetJobCode() const override { return JobClickGoto; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return true; }
  // Section "ClickGotoDwarf": "Pos" (compact), then "Complete" (flag byte, bit 0 Finished).
  void Serialize(TArchive* archive) override;
  bool Start() override { return true; }
  // Nothing while the core is suspended or no advance button was released this frame;
  // otherwise every other listed job is finished, the input is reset and the thread jumps.
  bool Process() override;
  void Finish() override { finished_ = true; }
  // No thread, every flag clear but Finished, Pos -1.
  virtual void Reset();
  // Pos = position; a position >= 0 arms the job for the thread (it does not hold it).
  virtual void Begin(Thread* thread, int32_t position);

  int32_t GetPos() const { return Pos; }

 protected:
  int32_t Pos = -1;
};
