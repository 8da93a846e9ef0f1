// The built-in commands of the message window, the frames and the backlog (0x1001-0x1094): a
// script writes into the current message frame, changes its attributes and geometry, shows and
// hides frames, tunes the typing speed and the window buttons, and configures the backlog.
//
// Each command is a thin call into the documents: the recording operations of the current frame
// (which also reach the backlog and survive a save), the document set's switches and symbols, the
// backlog's attributes followed by its full layout again, and the text output job. The handlers
// live here, beside the documents; the scene's hub registers the family with the engine's
// dispatch (RegisterMessageCommands).
//
// Script values are checked where they could address something: a frame number outside 0..7 is
// ignored, and the numeric printer formats through the integer-only formatter, never printf.
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> MessageCommandTable();
// Adds the family to the dispatch (once).
void RegisterMessageCommands();
