// The string commands (0x1801-0x1809): assignment, comparison and length into "$RESULT",
// clearing, appending and the numeric printers, each writing through the string variable given
// as its first argument (the instruction set has no string operators).
//
// The printers' formats come from scripts: they go through the integer-only formatter, so "%s",
// "%n" and every other conversion that is not an integer one is copied as text and takes no
// value. Results are whole Shift-JIS characters: the formatter's 1023-byte cut never leaves half
// a character, and the full-width printers never pair a stray lead byte with a converted one.
#pragma once

#include <span>

#include "engine/command_dispatch.h"

// The family's entries, by ascending number.
std::span<const TCommandEntry> StringCommandTable();
// Adds the family to the dispatch (once).
void RegisterStringCommands();
