/*
 * Passes voice marks and text clearing on to the core's voice job, which is looked up at each
 * call, so frames also work before one exists.
 */
#include "game/game_doc_frame.h"

#include "game/game_core.h"
#include "scene/text_voice_job.h"

namespace {

TextVoiceDwarf* VoiceJob() {
  TGameCore* core = GameCore();
  return core != nullptr ? core->GetVoiceJob() : nullptr;
}

}  // namespace

void TGameDocFrame::ClearText() {
  gDocFrame::ClearText();
  if (TextVoiceDwarf* voice = VoiceJob()) voice->DiscardButtons();
}

void TGameDocFrame::AddVoiceMark(const std::string& voice) {
  gDocFrame::AddVoiceMark(voice);
  if (TextVoiceDwarf* job = VoiceJob()) job->AddButton(Index, voice, X, Y);
}
