// The speaker commands (0x2100-0x2105) on the core's speaker records: 0x2100 writes a speaker's
// name plate (the name in the speaker's colour, at once, into the speaker's own message frame,
// then back to the message frame), 0x2101-0x2103 and 0x2105 define a speaker and set its colour,
// name and frame, and 0x2104 plays a voice for a given speaker. The name plate and the voice mark
// write into the documents, so the family lives in the scene; the scene's hub registers it
// (RegisterSpeakerCommands).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> SpeakerCommandTable();
// Adds the family to the dispatch (once).
void RegisterSpeakerCommands();
