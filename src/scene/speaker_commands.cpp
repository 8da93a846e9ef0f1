#include "scene/speaker_commands.h"

#include <string>

#include "engine/actor.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread_host.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/sound_commands.h"
#include "scene/text_out.h"

namespace {

gDoc* Docs() { return gEngineHub != nullptr ? dynamic_cast<gDoc*>(gEngineHub->GetDoc()) : nullptr; }

// The speaker's colour and its edge colour (derived as the text colour command derives it).
void ApplyColours(gDocFrame* frame, const Actor& speaker) {
  if (frame == nullptr || !speaker.Flag) return;
  frame->CmdColor(speaker.Color);
  frame->CmdBkColor(ShadowColorFor(speaker.Color & 0x00FFFFFFu) | 0xFF000000u);
}

// number [, text]: the speaker becomes the current one (0 unless one or two arguments are
// given) and its name plate is written at once.
void CmdSpeak(gCore& core, Thread& thread, TCommandArgs& args) {
  int32_t number = 0;
  std::string text;
  if (args.Count() == 1 || args.Count() == 2) {
    text = args.String(1);
    number = args.Int(0);
  }
  core.SetActorNo(number);
  const Actor& speaker = *core.GetActor(-1);
  gDoc* docs = Docs();
  if (docs == nullptr) return;
  const int32_t saved = docs->GetFrameNo();
  // A frame number outside 0..7 is not a frame: the plate goes to the current one.
  const bool switched = speaker.FrameNo >= 0 && speaker.FrameNo != saved &&
                        docs->GetFrame(speaker.FrameNo) != nullptr &&
                        docs->SetFrameNo(speaker.FrameNo);
  gDocFrame* frame = docs->GetCurrentFrame();
  if (frame != nullptr) {
    ApplyColours(frame, speaker);
    frame->NewPage();
    if (auto* out = dynamic_cast<TextOutDwarf*>(core.GetTextOutJob())) {
      out->Begin(&thread, text.empty() ? speaker.Name : text);
      out->Finish();
    }
  }
  if (switched) {
    core.ShowText(1, true, nullptr);
    docs->SetFrameNo(saved);
    ApplyColours(docs->GetCurrentFrame(), speaker);
  }
  core.ShowText(1, true, nullptr);
}

// number, voice [, flags]
void CmdSpeakerVoice(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t flags = args.Int(2);
  const std::string voice = args.String(1);
  const int32_t number = args.Int(0);
  PlaySpeakerVoice(core, *core.GetActor(number), voice, flags, WarnActVoice);
}

constexpr TCommandEntry kSpeakerCommands[] = {
    {0x2100, 0, kAnyArgCount, CmdSpeak},
    {0x2104, 2, 3, CmdSpeakerVoice},
};

static_assert(IsAscendingCommandTable(kSpeakerCommands),
              "the speaker command table is kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> SpeakerCommandTable() { return kSpeakerCommands; }

void RegisterSpeakerCommands() { RegisterCommandFamily(kSpeakerCommands); }
