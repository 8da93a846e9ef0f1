// The built-in commands of the composite background (0x1540-0x1553): a script prepares the back
// states of the background's parts (pictures, fills, placement, opacity, blend mode, depth,
// visibility), sets the composition offset, and then commits the parts at once through a
// transition style or animates the change with the background split.
//
// Part numbers outside 0..255 are ignored with the out-of-range script warning (WarnOutOfRange).
// The scene's hub registers the family with the engine's dispatch (RegisterBgsCommands).
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> BgsCommandTable();
// Adds the family to the dispatch (once).
void RegisterBgsCommands();
