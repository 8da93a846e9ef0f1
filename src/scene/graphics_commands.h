// The sprite and graphics built-in commands (0x1501-0x15c1) other than those of the composite
// background (bgs_commands.h): a script loads, clears and fills the 256 scene layers, moves,
// zooms and fades them, sets their visibility, blend type, depth and message-frame binding, the
// base layer, the scene offset and the tone mode, defines transition styles, preloads images,
// registers WSD definitions and marks pictures as seen.
//
// A visible change is never made at once: the command sets the layer's state, makes a job (the
// transition of a style, or a layer animation job), begins it on the layer and lists it with the
// core through gCore::ShowText, which first hides the message frames of the command's mask (2
// for layer changes, 4 for full-screen loads and fills). Every command finishes a job that runs
// on its layer before changing it, so that a change always starts from a settled layer; a
// repeated load, move or fade that would show the same thing again does not restart a visible
// transition.
//
// A layer number outside 0..255 (or a message frame outside 0..7) addresses nothing: the command
// does nothing but raise the out-of-range script warning (WarnOutOfRange).
#pragma once

#include <cstdint>
#include <span>

#include "engine/command_dispatch.h"

// The blend mode of a script's blend type: 0 normal, 1 additive, 2 multiplying, any other
// value normal.
int32_t BlendModeOfScriptType(int32_t type);

// The family's entries, by ascending number.
std::span<const TCommandEntry> GraphicsCommandTable();
// Adds the family to the dispatch (once).
void RegisterGraphicsCommands();
