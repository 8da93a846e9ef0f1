// The thread commands (0x1701-0x1703): a script creates further threads on a script and label,
// deletes them, and selects which one the core steps. Thread numbers are 0..255; a number outside
// that range is never used as a slot index.
#pragma once

#include "engine/command_dispatch.h"

// number, script, label, type: a thread that cannot be made is a fatal error.
void CmdCreateThread(gCore& core, Thread& thread, TCommandArgs& args);
// number: numbers outside 0..255 are ignored with a warning, an empty slot silently.
void CmdDeleteThread(gCore& core, Thread& thread, TCommandArgs& args);
// [number]: a number in 0..255 is selected whether or not its slot holds a thread (the core's
// pass moves on from an empty one); without one the next thread; other numbers are ignored with
// a warning.
void CmdSelectThread(gCore& core, Thread& thread, TCommandArgs& args);
