#include "scene/submenu_commands.h"

#include <algorithm>
#include <cstdint>

#include "engine/command_ranges.h"
#include "engine/core.h"
#include "scene/submenu_job.h"

namespace {

constexpr int32_t kCmdButtonPlacement = 0x1282;

// button, align [, x [, y]]; fewer than two or more than four arguments place button 0 with
// (0, 0, 0). Buttons are 0..2; others are ignored with a warning.
void CmdButtonPlacement(gCore& core, Thread&, TCommandArgs& args) {
  int32_t values[4] = {0, 0, 0, 0};
  if (args.Count() >= 2 && args.Count() <= 4) {
    for (int32_t i = args.Count() - 1; i >= 0; --i) values[i] = args.Int(i);
  }
  if (!ScriptIndexInRange(kCmdButtonPlacement, values[0], 0, SubmenuDwarf::kButtonCount - 1)) {
    return;
  }
  if (auto* job = dynamic_cast<SubmenuDwarf*>(core.GetSingletonJob(JobSubmenu))) {
    job->SetButtonPlacement(values[0], values[1], values[2], values[3]);
  }
}

constexpr TCommandEntry kSubmenuCommands[] = {
    {kCmdButtonPlacement, 0, kAnyArgCount, CmdButtonPlacement},
};

static_assert(IsAscendingCommandTable(kSubmenuCommands),
              "the submenu commands are kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> SubmenuCommandTable() { return kSubmenuCommands; }

void RegisterSubmenuCommands() { RegisterCommandFamily(kSubmenuCommands); }
