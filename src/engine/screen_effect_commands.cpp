/*
 * Script commands that start the screen shake and the colour fade. Each handler reads its
 * arguments, fetches the matching job singleton from the core, arms it with Begin for the calling
 * thread and then lists it. The table at the end ties command numbers to the handlers and is
 * handed to the dispatch by RegisterScreenEffectCommands.
 */
#include "engine/screen_effect_commands.h"

#include "engine/core.h"
#include "engine/job_list.h"
#include "engine/value.h"
#include "engine/wait_jobs.h"

namespace {

// Another thread may begin the effect again while it runs: the job is listed once.
void List(gCore& core, Dwarf* job) {
  TJobList* list = core.GetJobList();
  if (list != nullptr && !list->Contains(job)) core.AddJob(job);
}

// The shake's defaults: twice, 100 ms a swing, 40 pixels, vertical.
constexpr int32_t kShakeCount = 2;
constexpr int32_t kShakePeriod = 100;
constexpr int32_t kShakeAmplitude = 40;
constexpr int32_t kShakeAngle = 90;

// [count [, period [, amplitude [, angle]]]]; more than four arguments: every default.
void Shake(gCore& core, Thread& thread, TCommandArgs& args, bool noDecay) {
  int32_t values[4] = {kShakeCount, kShakePeriod, kShakeAmplitude, kShakeAngle};
  // Arguments that are left out keep their defaults: with 3 and 50 given, the shake gets count 3,
  // period 50, amplitude 40 and angle 90.
  if (args.Count() <= 4) {
    for (int32_t i = args.Count() - 1; i >= 0; --i) values[i] = args.Int(i);
  }
  auto* job = dynamic_cast<QuakeDwarf*>(core.GetSingletonJob(JobQuake));
  // The cast yields null for a missing job and for one of another class; the command then does
  // nothing.
  if (job == nullptr) return;
  job->Begin(&thread, values[0], values[1], values[2], values[3], noDecay);
  List(core, job);
}

void CmdShake(gCore& core, Thread& thread, TCommandArgs& args) { Shake(core, thread, args, true); }

void CmdShakeDecaying(gCore& core, Thread& thread, TCommandArgs& args) {
  Shake(core, thread, args, false);
}

// colour, time [, ignored]
void Fade(gCore& core, Thread& thread, TCommandArgs& args, int32_t mode) {
  // The ignored argument is still read, and first, so arguments are taken from last to first as in
  // Shake.
  args.Value(2);
  const int32_t time = args.Int(1);
  const int32_t colour = args.Int(0);
  auto* job = dynamic_cast<ScreenFadeDwarf*>(core.GetSingletonJob(JobScreenFade));
  if (job == nullptr) return;
  // The top byte is forced to 0xFF whatever the script passes: 0x00FF0000 becomes 0xFFFF0000.
  job->Begin(&thread, mode, time, static_cast<uint32_t>(colour) | 0xFF000000u);
  List(core, job);
}

void CmdFadeIn(gCore& core, Thread& thread, TCommandArgs& args) { Fade(core, thread, args, 0); }

void CmdFadeOut(gCore& core, Thread& thread, TCommandArgs& args) { Fade(core, thread, args, 1); }

constexpr TCommandEntry kScreenEffectCommands[] = {
    {0x1900, 0, kAnyArgCount, CmdShake},
    {0x1901, 0, kAnyArgCount, CmdShakeDecaying},
    {0x1910, 2, 3, CmdFadeIn},
    {0x1911, 2, 3, CmdFadeOut},
};

static_assert(IsAscendingCommandTable(kScreenEffectCommands),
              "the screen effect table is kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> ScreenEffectCommandTable() { return kScreenEffectCommands; }

void RegisterScreenEffectCommands() { RegisterCommandFamily(kScreenEffectCommands); }
