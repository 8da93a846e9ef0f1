// The timed waits of the script: 0x1101 waits a number of ms from the wait's first step (a click
// or skipping ends it early), 0x1102 waits until the game clock reaches a time.
#pragma once

#include "engine/command_dispatch.h"

// ms
void CmdWaitTime(gCore& core, Thread& thread, TCommandArgs& args);
// time
void CmdWaitUntil(gCore& core, Thread& thread, TCommandArgs& args);
