/*
 * Turns the system and save-record commands into calls on the script core, each handler passing on
 * its arguments or a fixed flag. CmdSaveSlot is the exception: it checks its argument against the
 * settings reached through gEngineHub and may drop the request. No handler touches the thread it
 * is given.
 */
#include "engine/system_commands.h"

#include <memory>
#include <utility>

#include "app/settings.h"
#include "engine/command_ranges.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/value.h"

namespace {

constexpr int32_t kCmdSaveSlot = 0x1304;

}  // namespace

void CmdQuit(gCore& core, Thread&, TCommandArgs&) { core.Quit(false); }

void CmdTitle(gCore& core, Thread&, TCommandArgs& args) { core.SetTitle(args.String(0)); }

void CmdReturnToTitle(gCore& core, Thread&, TCommandArgs&) { core.RequestReturnToTitle(); }

void CmdCursorShown(gCore& core, Thread&, TCommandArgs&) { core.SetCursor(true); }

void CmdCursorHidden(gCore& core, Thread&, TCommandArgs&) { core.SetCursor(false); }

void CmdRedraw(gCore& core, Thread&, TCommandArgs&) { core.RequestRedraw(); }

void CmdYieldOff(gCore& core, Thread&, TCommandArgs&) { core.SetYieldFrames(false); }

void CmdYieldOn(gCore& core, Thread&, TCommandArgs&) { core.SetYieldFrames(true); }

void CmdSubmenuEnabled(gCore& core, Thread&, TCommandArgs& args) {
  core.SetSubmenuEnabled(args.Int(0) != 0);
}

// The two values themselves become the record texts, so that a string variable given here is
// read only when the save is written.
void CmdRecordInfo(gCore& core, Thread&, TCommandArgs& args) {
  // The values are taken from the last argument to the first, then their ownership moves into the
  // core.
  std::unique_ptr<TValue> info2 = args.Value(1);
  std::unique_ptr<TValue> info1 = args.Value(0);
  core.SetRecordInfo(std::move(info1), std::move(info2));
}

void CmdRecordEnabled(gCore& core, Thread&, TCommandArgs& args) {
  core.SetRecordEnabled(args.Int(0));
}

void CmdRedrawFlagged(gCore& core, Thread&, TCommandArgs&) { core.RequestRedrawFlagged(); }

void CmdSaveSlot(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t slot = args.Int(0);
  const TSettings* settings = gEngineHub != nullptr ? gEngineHub->GetSettings() : nullptr;
  // Without a hub or settings the count is 0, so the range below is 0 to -1 and no slot passes.
  // With a RecordMax of 100, slots 0 to 99 pass.
  const int32_t slots = settings != nullptr ? settings->RecordMax : 0;
  if (!ScriptIndexInRange(kCmdSaveSlot, slot, 0, slots - 1)) return;
  core.SaveSlot(slot);
}

void CmdStockRequest(gCore& core, Thread&, TCommandArgs& args) {
  core.SetStockRequest(args.Int(0));
}
