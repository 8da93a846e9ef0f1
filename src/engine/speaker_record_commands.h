// The speaker-record commands: 0x2101 defines a speaker (colour, name, message frame), 0x2102,
// 0x2103 and 0x2105 set its colour, name and frame. The number -1 means the current speaker.
// The speaking commands that write into the documents (0x2100, 0x2104) are the scene's
// (scene/speaker_commands.h).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> SpeakerRecordCommandTable();
// Adds the family to the dispatch (once).
void RegisterSpeakerRecordCommands();
