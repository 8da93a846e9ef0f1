// The speaker commands that write into the documents: 0x2100 writes a speaker's name plate (the
// name in the speaker's colour, at once, into the speaker's own message frame, then back to the
// message frame) and 0x2104 plays a voice for a given speaker (with its voice mark). They live in
// the scene; the scene's hub registers them (RegisterSpeakerCommands). The commands that only
// edit the speaker records (0x2101-0x2103, 0x2105) are the engine's own
// (engine/speaker_record_commands.h), so that a hub without a scene keeps its speakers.
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> SpeakerCommandTable();
// Adds the family to the dispatch (once).
void RegisterSpeakerCommands();
