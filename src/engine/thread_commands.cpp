/*
 * Handlers that take their arguments by position and pass them to the core, turning a refused
 * creation into an error and dropping a delete or select whose number is out of range.
 */
#include "engine/thread_commands.h"

#include <string>

#include "base/error.h"
#include "engine/command_ranges.h"
#include "engine/core.h"

namespace {

constexpr int32_t kCmdDeleteThread = 0x1702;
constexpr int32_t kCmdSelectThread = 0x1703;

}  // namespace

void CmdCreateThread(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t type = args.Int(3);
  const std::string label = args.String(2);
  const std::string script = args.String(1);
  const int32_t number = args.Int(0);
  if (!core.CreateThread(number, script, label, type)) ThrowError(ErrThreadLoad);
}

void CmdDeleteThread(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t number = args.Int(0);
  if (!ScriptIndexInRange(kCmdDeleteThread, number, 0, kMaxThreadNo)) return;
  core.DeleteThread(number);
}

void CmdSelectThread(gCore& core, Thread&, TCommandArgs& args) {
  const int32_t number = args.Int(0, -1);
  // -1 stands for a left-out argument, so it must skip the range check and reach the core; a
  // script's explicit -1 takes the same path, while 300 is checked and dropped.
  if (number != -1 && !ScriptIndexInRange(kCmdSelectThread, number, 0, kMaxThreadNo)) {
    return;
  }
  core.SelectThread(number);
}
