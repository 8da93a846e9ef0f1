// The player's start: from constructing the game object to its first presented frame, on the
// headless services (virtual clock, memory display, fake glyphs) and a small assembled game;
// and a minute of play (3750 frames of 16 ms) with the peak resident memory of the process as
// a counter (peak_rss_mb).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/game.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "scriptasm/scriptasm.h"

namespace {

// Times the player from construction to its first present, and then over a simulated minute.
// Services writes a tiny game into a temporary folder and installs the headless services. Player
// builds the application, game and window on that folder, so a Services object has to outlive each
// Player. Both benchmarks go through Player::Start, and a failed start ends the run with an error.
struct Services {
  Services() {
    // The process id in the name keeps benchmark processes running at the same time out of each
    // other's folders.
    folder = std::filesystem::temp_directory_path() / ("bench_player_" + std::to_string(getpid()));
    // script.pak is created as a plain directory, and the script and its map are written into it
    // as loose files.
    std::filesystem::create_directories(folder / "script.pak");
    // After its one line of text the script jumps back to loop forever, so it never runs off its
    // end however many frames are played.
    Write("script.pak/main.q9", scriptasm::AssembleScriptOrThrow(
                                    ".label START\n"
                                    "    Text \"A line of text on the first page of the game\"\n"
                                    "loop:\n"
                                    "    Cmd 0x1206\n"
                                    "    Jump @loop\n"));
    Write("script.pak/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~Services() { std::filesystem::remove_all(folder); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder;
  platform::VirtualClock clock;
  platform::HeadlessWindow window;
  platform::HeadlessDisplay display;
  platform::FakeGlyphs glyphs;
  platform::ScriptedMessageBox box;
  // The game folder is a folder of this machine.
  platform::PosixFiles files;
  // The guards are declared after the objects they point to, so they are destroyed before them.
  // They are also in place before the constructor body runs.
  platform::ScopedService<platform::Files> g0{&platform::ServiceSet::files, &files};
  platform::ScopedService<platform::Clock> g1{&platform::ServiceSet::clock, &clock};
  platform::ScopedService<platform::WindowService> g2{&platform::ServiceSet::window, &window};
  platform::ScopedService<platform::Display> g3{&platform::ServiceSet::display, &display};
  platform::ScopedService<platform::Glyphs> g4{&platform::ServiceSet::glyphs, &glyphs};
  platform::ScopedService<platform::MessageBox> g5{&platform::ServiceSet::messageBox, &box};
};

struct Player {
  explicit Player(const std::filesystem::path& folder) {
    app.SetModuleFolder(folder.string());
    app.Init();
    game = std::make_unique<TGame>();
    window = std::make_unique<TPlayerWindow>(game.get());
  }
  ~Player() {
    // The tasks go first, then the game, then the window. Left to the members' reverse order, the
    // window would be destroyed before the game.
    game->DeleteAllTasks();
    game.reset();
    window.reset();
  }
  bool Start() {
    // The && chain stops at the first step that fails. The last test demands that the single
    // RunFrame presented exactly one frame.
    return window->Create() == 0 && game->Init(window.get()) && game->RunFrame() &&
           game->GetPresentCount() == 1;
  }
  // Declared first, so the application object is built before the game and window and outlives
  // both.
  TGameApplication app{"LUMAREN Player", nullptr, "Vosa", "LUMAREN"};
  std::unique_ptr<TGame> game;
  std::unique_ptr<TWindow> window;
};

void BM_StartToFirstPresentedFrame(benchmark::State& state) {
  Services services;
  for (auto _ : state) {
    // Held by pointer so that the teardown can be run while the timer is paused.
    auto player = std::make_unique<Player>(services.folder);
    if (!player->Start()) {
      state.SkipWithError("the player did not start");
      break;
    }
    state.PauseTiming();  // the teardown is not part of the start
    player.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToFirstPresentedFrame)->Unit(benchmark::kMillisecond);

void BM_MinuteOfPlay(benchmark::State& state) {
  Services services;
  for (auto _ : state) {
    Player player(services.folder);
    if (!player.Start()) {
      state.SkipWithError("the player did not start");
      break;
    }
    // Counting starts at 1 because Start already ran a frame: 1 + 3749 = 3750 frames, and 3750 x
    // 16 ms = 60 s.
    for (int frame = 1; frame < 3750; ++frame) {
      if (!player.game->RunFrame()) break;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes, so 51200 becomes 50 MB.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MinuteOfPlay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
