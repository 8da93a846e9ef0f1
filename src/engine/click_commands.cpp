/*
 * Turns the click commands into calls on two shared jobs of the core: the click job, which waits
 * for a click, and the click-goto job, which makes a click jump. Each handler fetches its job and
 * does nothing without one. The waits call Begin before handing the job to the core, so its thread
 * and mode are set by then.
 */
#include "engine/click_commands.h"

#include <algorithm>

#include "engine/click_goto_job.h"
#include "engine/command_ranges.h"
#include "engine/core.h"
#include "engine/scene_interfaces.h"

void CmdClickWait(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t cursor = args.Int(0, 0);
  TClickJobBase* job = core.GetClickJob();
  if (job == nullptr) return;
  job->Begin(&thread, 0, cursor);
  core.AddJob(job);
}

void CmdClickLineEnd(gCore& core, Thread& thread, TCommandArgs&) {
  TClickJobBase* job = core.GetClickJob();
  if (job == nullptr) return;
  job->Begin(&thread, 1, 1);
  core.ShowText(1, true, job);
}

void CmdClickPageEnd(gCore& core, Thread& thread, TCommandArgs&) {
  TClickJobBase* job = core.GetClickJob();
  if (job == nullptr) return;
  job->Begin(&thread, 2, 2);
  core.ShowText(1, true, job);
}

void CmdClickGoto(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t position = args.Int(0);
  ClickGotoDwarf* job = core.GetClickGotoJob();
  if (job == nullptr) return;
  // An unfinished job was already added by an earlier jump command, so it is re-armed without a
  // second AddJob.
  if (job->IsFinished()) {
    core.AddJob(job);
  } else {
    job->Finish();
  }
  job->Begin(&thread, position);
}

void CmdClickTimeouts(gCore& core, Thread&, TCommandArgs& args) {
  // Highest index first: taking 0 first would delete the other two and leave their fallbacks.
  const int32_t voiceTimeout = args.Int(2, 0);
  const int32_t timeout = args.Int(1, 0);
  const int32_t type = args.Int(0, 0);
  if (TClickJobBase* job = core.GetClickJob()) job->SetTimeouts(type, timeout, voiceTimeout);
}

void CmdClickCursorPlacement(gCore& core, Thread&, TCommandArgs& args) {
  int32_t values[4] = {0, 0, 0, 0};
  if (args.Count() >= 2) {
    // With three arguments i runs 2, 1, 0 and values[3] stays 0.
    for (int32_t i = std::min(args.Count(), 4) - 1; i >= 0; --i) values[i] = args.Int(i);
  }
  // Which: 0 the line cursor, 1 the page cursor.
  if (!ScriptIndexInRange(0x1108, values[0], 0, 1)) return;
  if (TClickJobBase* job = core.GetClickJob()) {
    job->SetCursorPlacement(values[0], values[1], values[2], values[3]);
  }
}

void CmdClickGotoCancel(gCore& core, Thread& thread, TCommandArgs&) {
  ClickGotoDwarf* job = core.GetClickGotoJob();
  if (job == nullptr) return;
  if (!job->IsFinished()) job->Finish();
  job->Begin(&thread, -1);
}
