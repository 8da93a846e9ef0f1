// The submenu's placement command (0x1282): a script places the save, load or configuration
// button of the submenu job. The submenu switch (0x1281) is a core command of the engine. The
// scene's hub registers the family with the engine's dispatch (RegisterSubmenuCommands).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> SubmenuCommandTable();
// Adds the family to the dispatch (once).
void RegisterSubmenuCommands();
