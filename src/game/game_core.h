// The game's subclasses of the engine's script core and job list. Together with the game's
// message frame (game_doc_frame.h) they add the voice replay buttons (TextVoiceDwarf) to the
// engine: the game core owns the voice job, loads its images, lists it as a resident job, and
// clears, resets, saves and restores it together with itself; the game's job list knows the
// voice job's code.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core.h"
#include "engine/job_list.h"

class TextVoiceDwarf;
class TGameCore;

class TGameJobList : public TJobList {
 public:
  // core gives the voice job; it must outlive the list.
  explicit TGameJobList(TGameCore* core);
  // The engine's mapping, with JobTextVoice -> the game core's voice job.
  Dwarf* JobByCode(int32_t code) override;

 private:
  TGameCore* core_;
};

class TGameCore : public gCore {
 public:
  TGameCore();
  // The core cleared, the voice job unloaded and deleted, then the engine core goes.
  ~TGameCore() override;

  // A TGameJobList when the core has no job list yet, and the voice job when there is none:
  // its images loaded, it joins the job list; then the engine core's Init.
  bool Init() override;
  // The engine core's Clear, then the voice job unloaded.
  void Clear() override;
  // The engine core's Reset, then the voice job's.
  void Reset() override;
  // The engine core's slot state, then the voice job's section on the same archive.
  void SerializeSlot(TArchive* archive) override;
  Dwarf* GetSingletonJob(int32_t code) override;

  // Null until Init.
  TextVoiceDwarf* GetVoiceJob() const { return voice_.get(); }

 private:
  std::unique_ptr<TextVoiceDwarf> voice_;
};

// The hub's script core as the game's, null when there is none or it is another class.
TGameCore* GameCore();
