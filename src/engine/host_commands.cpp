#include "engine/host_commands.h"

#include "engine/engine.h"
#include "engine/value.h"

namespace {

// [a [, b [, c]]]: the host gets (99, 3, {a, b, c}); missing values, and all three when more
// than three are given, are 0.
void CmdCallHost(gCore&, Thread&, TCommandArgs& args) {
  int32_t values[3] = {0, 0, 0};
  if (args.Count() <= 3) {
    for (int32_t i = args.Count() - 1; i >= 0; --i) values[i] = args.Int(i);
  }
  if (gEngineHub != nullptr) gEngineHub->CallHost(99, 3, values);
}

void CmdDiscard(gCore&, Thread&, TCommandArgs& args) {
  for (int32_t i = args.Count() - 1; i >= 0; --i) args.Value(i);
}

void CmdNothing(gCore&, Thread&, TCommandArgs&) {}

// Commands that read nothing run with any count (the clean-up takes what was given); 0xF001
// needs its value, so that it never takes the thread's result marker. All but the host call are
// plain.
constexpr TCommandEntry kHostCommands[] = {
    {0x2001, 0, kAnyArgCount, CmdNothing, true},
    {0x2002, 0, kAnyArgCount, CmdNothing, true},
    {0x2003, 0, kAnyArgCount, CmdNothing, true},
    {0xE000, 0, kAnyArgCount, CmdCallHost},
    {0xF000, 0, 2, CmdDiscard, true},
    {0xF001, 1, 1, CmdDiscard, true},
};

static_assert(IsAscendingCommandTable(kHostCommands),
              "the host command table is kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> HostCommandTable() { return kHostCommands; }

void RegisterHostCommands() { RegisterCommandFamily(kHostCommands); }
