/*
 * Puts a script thread to wait on a shared singleton job: fetch the job, begin it for the thread,
 * then add it to the core. If the job is missing, the command does nothing.
 */
#include "engine/wait_commands.h"

#include "engine/core.h"
#include "engine/wait_jobs.h"

void CmdWaitTime(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t ms = args.Int(0);
  auto* job = dynamic_cast<WaitSoundDwarf*>(core.GetSingletonJob(JobWaitSound));
  if (job == nullptr) return;
  job->Begin(&thread, WaitSoundTime, ms);
  core.AddJob(job);
}

void CmdWaitUntil(gCore& core, Thread& thread, TCommandArgs& args) {
  const int32_t time = args.Int(0);
  auto* job = dynamic_cast<WaitTimeDwarf*>(core.GetSingletonJob(JobWaitTime));
  if (job == nullptr) return;
  job->Begin(&thread, time);
  core.AddJob(job);
}
