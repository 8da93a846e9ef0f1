// The sample game on the player's own game object (the runner's whole-game mode, headless
// services, the real disk): the start of the player to its first frame (the first frame of the
// title screen once it exists), a save and a load of a slot in the middle of the story, and the
// peak resident size of a whole run through the story (counter peak_rss_mb, the process's peak).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/sjis.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "game/game.h"
#include "game/story_scene.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runner/game_runner.h"

namespace {

namespace fs = std::filesystem;

struct Disk {
  platform::PosixFiles files;
  platform::ScopedService<platform::Files> guard{&platform::ServiceSet::files, &files};
  std::string saves = (fs::temp_directory_path() / ("bench_sample_" + std::to_string(getpid()))).string();
  ~Disk() {
    std::error_code ec;
    fs::remove_all(saves, ec);
  }
};

runner::GameOptions Sample(const Disk& disk, int32_t frames) {
  runner::GameOptions options;
  options.gameFolder = Utf8ToSjisString(VN_SAMPLE_GAME_DIR);
  options.saveFolder = disk.saves;
  options.frames = frames;
  return options;
}

// A click every 25 frames in the middle of the screen: the text goes on, the choice is taken.
void Clicking(int32_t frame, TGame&, std::vector<runner::InputEvent>* now) {
  if (frame % 25 != 24) return;
  runner::InputEvent move;
  move.frame = frame;
  move.action = runner::InputAction::MouseMove;
  move.x = 400;
  move.y = 236;
  now->push_back(move);
  runner::InputEvent click = move;
  click.action = runner::InputAction::Click;
  now->push_back(click);
}

void BM_StartToFirstFrame(benchmark::State& state) {
  Disk disk;
  for (auto _ : state) {
    const runner::GameResult result = runner::RunGame(Sample(disk, 1));
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

// Save (or load) of slot 7 from a story a few pages in; the story is started directly when the
// title screen is in front.
void SlotBenchmark(benchmark::State& state, bool load) {
  Disk disk;
  runner::GameOptions options = Sample(disk, 260);
  options.driver = [](int32_t frame, TGame& game, std::vector<runner::InputEvent>* now) {
    if (frame == 1 && game.FindTask(TaskStory) == nullptr) {
      game.KillOtherTasks(TaskSystemMenu);
      game.AddTask(TaskStory, new TStoryScene(), 0);
    }
    Clicking(frame, game, now);
  };
  bool ran = false;
  options.onFrame = [&](int32_t frame, TGame& game) {
    if (frame != 250) return;
    gCore* core = game.GetEngine()->GetCore();
    core->ReadSaveHeaders();
    if (!core->SaveSlot(7)) {
      state.SkipWithError("the slot cannot be saved");
      return;
    }
    ran = true;
    for (auto _ : state) {
      benchmark::DoNotOptimize(load ? core->LoadSlot(7) : core->SaveSlot(7));
    }
  };
  const runner::GameResult result = runner::RunGame(options);
  if (!result.ok) state.SkipWithError(result.error.c_str());
  else if (!ran) state.SkipWithError("the story did not reach frame 250");
}
void BM_SaveSlot(benchmark::State& state) { SlotBenchmark(state, false); }
void BM_LoadSlot(benchmark::State& state) { SlotBenchmark(state, true); }
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond)->Iterations(50);

// The whole story clicked through (3000 frames, 48 s of game time) with its sound captured.
void BM_WholeRunPeakRss(benchmark::State& state) {
  Disk disk;
  for (auto _ : state) {
    runner::GameOptions options = Sample(disk, 3000);
    options.wavPath = disk.saves + "/run.wav";
    options.driver = Clicking;
    const runner::GameResult result = runner::RunGame(options);
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WholeRunPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
