// The speaking commands of the speaker family: 0x2100 writes a speaker's name plate (the name in
// the speaker's colour, at once, into the speaker's own message frame, then back to the message
// frame), and 0x2104 plays a voice for a given speaker. They write into the documents, so they
// live in the scene; the records' own edits (0x2101-0x2103, 0x2105) stay with the engine's
// table. The scene's hub registers the family (RegisterSpeakerCommands).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> SpeakerCommandTable();
// Adds the family to the dispatch (once).
void RegisterSpeakerCommands();
