// The click commands: the click waits at a line and page end, their timeouts and cursor
// placement, and the click jump (0x1103-0x1109). Each starts or configures a job singleton of the
// script core; the thread waits only while the job holds it.
#pragma once

#include "engine/command_dispatch.h"

// [cursor]: the click wait without a line or page action.
void CmdClickWait(gCore& core, Thread& thread, TCommandArgs& args);
// The click wait with the line cursor, then a line feed; the current frame is shown.
void CmdClickLineEnd(gCore& core, Thread& thread, TCommandArgs& args);
// The click wait with the page cursor, then a new page; the current frame is shown.
void CmdClickPageEnd(gCore& core, Thread& thread, TCommandArgs& args);
// position: from now on a click makes the thread jump there.
void CmdClickGoto(gCore& core, Thread& thread, TCommandArgs& args);
// type [, timeout [, voiceTimeout]].
void CmdClickTimeouts(gCore& core, Thread& thread, TCommandArgs& args);
// which, align [, x [, y]]; fewer than two arguments: (0, 0, 0, 0).
void CmdClickCursorPlacement(gCore& core, Thread& thread, TCommandArgs& args);
// Cancels the click jump.
void CmdClickGotoCancel(gCore& core, Thread& thread, TCommandArgs& args);
