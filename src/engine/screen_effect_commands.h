// The built-in commands of the screen effects (0x1900-0x1911): the screen shake, with or without
// decay, and the colour fade of the screen in either direction, each run by the core's job
// singleton that holds the calling thread until it ends. The jobs check the script's numbers
// (counts and periods below 1 become 1, a fade of 0 or less ends at once).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> ScreenEffectCommandTable();
// Adds the family to the dispatch (once).
void RegisterScreenEffectCommands();
