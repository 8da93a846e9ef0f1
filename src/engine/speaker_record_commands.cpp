/*
 * Holds four script commands that write the speaker records kept by the core. Each handler reads
 * its arguments, looks up one record with GetActor and sets some or all of its fields. The table
 * at the end ties the command numbers to handlers and argument counts, and its order is checked
 * while compiling.
 */
#include "engine/speaker_record_commands.h"

#include <string>
#include <utility>

#include "engine/actor.h"
#include "engine/core.h"

namespace {

// Forces the top byte to 0xFF and keeps the lower 24 bits: 0x00112233 becomes 0xFF112233.
uint32_t Opaque(int32_t colour) { return static_cast<uint32_t>(colour) | 0xFF000000u; }

// number, colour, name [, frame]; any other count resets speaker 0.
void CmdDefineActor(gCore& core, Thread&, TCommandArgs& args) {
  if (args.Count() != 3 && args.Count() != 4) {
    Actor* actor = core.GetActor(0);
    actor->Flag = true;
    actor->Color = 0;
    actor->Name.clear();
    actor->FrameNo = -1;
    return;
  }
  // The arguments are read from the last to the first, the record number last of all; an absent
  // frame becomes -1.
  const int32_t frame = args.Int(3, -1);
  std::string name = args.String(2);
  const int32_t colour = args.Int(1);
  Actor* actor = core.GetActor(args.Int(0));
  actor->Flag = true;
  actor->Color = Opaque(colour);
  actor->Name = std::move(name);
  actor->FrameNo = frame;
}

void CmdActorColour(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t colour = args.Int(1);
  Actor* actor = core.GetActor(args.Int(0));
  actor->Color = Opaque(colour);
  actor->Flag = true;
}

void CmdActorName(gCore& core, Thread&, TCommandArgs& args) {
  std::string name = args.String(1);
  core.GetActor(args.Int(0))->Name = std::move(name);
}

void CmdActorFrame(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t frame = args.Int(1);
  core.GetActor(args.Int(0))->FrameNo = frame;
}

constexpr TCommandEntry kSpeakerRecordCommands[] = {
    {0x2101, 0, kAnyArgCount, CmdDefineActor},
    {0x2102, 2, 2, CmdActorColour},
    {0x2103, 2, 2, CmdActorName},
    {0x2105, 2, 2, CmdActorFrame},
};

static_assert(IsAscendingCommandTable(kSpeakerRecordCommands),
              "the speaker record table is kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> SpeakerRecordCommandTable() { return kSpeakerRecordCommands; }

void RegisterSpeakerRecordCommands() { RegisterCommandFamily(kSpeakerRecordCommands); }
