// The built-in commands of the choice menu (0x1180-0x11a9): a script clears the pending choice
// list, adds text, image and cancel items, styles the menu job's look, and runs the menu, whose
// result comes back in "$SELECT" (or as a jump or call of the thread).
//
// Each command is a thin call into the script core's list or the menu job; the scene's hub
// registers the family with the engine's dispatch (RegisterMenuCommands). Texts from scripts are
// only stored and drawn, never used as a format.
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> MenuCommandTable();
// Adds the family to the dispatch (once).
void RegisterMenuCommands();
