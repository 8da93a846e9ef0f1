// The host call (0xE000: three integers to the host program through the hub), the two commands
// that only discard their arguments (0xF000, 0xF001) and the three that do nothing
// (0x2001-0x2003).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> HostCommandTable();
// Adds the family to the dispatch (once).
void RegisterHostCommands();
