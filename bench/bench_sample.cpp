// The sample game on the player's own game object (the runner's whole-game mode, headless
// services, the real disk): the start of the player to its first frame (the first frame of the
// title screen once it exists), a save and a load of a slot in the middle of the story, and the
// peak resident size of a whole run through the story (counter peak_rss_mb, measured in a process
// of its own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The whole story clicked through (3000 frames, 48 s of game time), the sound mixed every
// frame. Peak RSS is the process's, so each figure comes from a fresh process of this program
// running that benchmark alone (what ran before in this one would count): counters peak_rss_mb
// (the whole run) and start_rss_mb (the process before the game starts: code and libraries).
// The plain figure is the player's; "Recorded" also keeps the whole run's sound for a WAVE file,
// as the runner does for tests (the recording is the test device's memory, not the player's).
constexpr const char* kPeakFileVariable = "VN_BENCH_PEAK_FILE";

double StatusKb(const char* key) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
  }
  std::fclose(file);
  return kb;
}

void WholeRun(benchmark::State& state, bool record, const char* name) {
  const char* peakFile = std::getenv(kPeakFileVariable);
  if (peakFile != nullptr) {
    // The measuring process: one run, its figures written for the parent.
    const double startKb = StatusKb("VmHWM:");
    Disk disk;
    for (auto _ : state) {
      runner::GameOptions options = Sample(disk, 3000);
      options.mixSound = true;
      if (record) options.wavPath = disk.saves + "/run.wav";
      options.driver = Clicking;
      const runner::GameResult result = runner::RunGame(options);
      if (!result.ok) state.SkipWithError(result.error.c_str());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (std::FILE* out = std::fopen(peakFile, "w")) {
      std::fprintf(out, "%f %f\n", static_cast<double>(usage.ru_maxrss) / 1024.0, startKb / 1024.0);
      std::fclose(out);
    }
    return;
  }
  Disk disk;
  const std::string figures = disk.saves + ".peak";
  double peakMb = 0;
  double startMb = 0;
  for (auto _ : state) {
    const std::string filter = std::string("--benchmark_filter=^") + name + "/";
    const pid_t child = fork();
    if (child == 0) {
      setenv(kPeakFileVariable, figures.c_str(), 1);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
      execl("/proc/self/exe", "bench_sample", filter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the measuring process failed");
      break;
    }
    std::FILE* in = std::fopen(figures.c_str(), "r");
    if (in == nullptr || std::fscanf(in, "%lf %lf", &peakMb, &startMb) != 2) {
      state.SkipWithError("the measuring process gave no figures");
    }
    if (in != nullptr) std::fclose(in);
  }
  std::remove(figures.c_str());
  state.counters["peak_rss_mb"] = peakMb;
  state.counters["start_rss_mb"] = startMb;
}
void BM_WholeRunPeakRss(benchmark::State& state) { WholeRun(state, false, "BM_WholeRunPeakRss"); }
void BM_WholeRunPeakRssRecorded(benchmark::State& state) {
  WholeRun(state, true, "BM_WholeRunPeakRssRecorded");
}
BENCHMARK(BM_WholeRunPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholeRunPeakRssRecorded)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
