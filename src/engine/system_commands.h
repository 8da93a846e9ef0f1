// The system commands (0x1201-0x1208: quitting, the title, the mouse cursor, redraws and frame
// pacing), the submenu switch (0x1281) and the save-record commands (0x1301-0x1305). Each is a
// call into the script core; none waits.
#pragma once

#include "engine/command_dispatch.h"

void CmdQuit(gCore& core, Thread& thread, TCommandArgs& args);
// title
void CmdTitle(gCore& core, Thread& thread, TCommandArgs& args);
void CmdReturnToTitle(gCore& core, Thread& thread, TCommandArgs& args);
void CmdCursorShown(gCore& core, Thread& thread, TCommandArgs& args);
void CmdCursorHidden(gCore& core, Thread& thread, TCommandArgs& args);
void CmdRedraw(gCore& core, Thread& thread, TCommandArgs& args);
void CmdYieldOff(gCore& core, Thread& thread, TCommandArgs& args);
void CmdYieldOn(gCore& core, Thread& thread, TCommandArgs& args);
// on
void CmdSubmenuEnabled(gCore& core, Thread& thread, TCommandArgs& args);
// info1, info2: the values themselves become the record texts of the next save.
void CmdRecordInfo(gCore& core, Thread& thread, TCommandArgs& args);
// mode
void CmdRecordEnabled(gCore& core, Thread& thread, TCommandArgs& args);
void CmdRedrawFlagged(gCore& core, Thread& thread, TCommandArgs& args);
// slot: 0 .. the settings' RecordMax - 1; others are ignored with a warning.
void CmdSaveSlot(gCore& core, Thread& thread, TCommandArgs& args);
// policy
void CmdStockRequest(gCore& core, Thread& thread, TCommandArgs& args);
