// The whole-game mode of the runner.
#include "runner/game_runner.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/application.h"
#include "app/input.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/memory.h"
#include "game/game.h"
#include "platform/headless/display_headless.h"
#include "platform/window.h"
#include "runner/run_services.h"

namespace runner {

namespace {

// Runs the whole game headless for a given number of frames and lets the caller step in through
// callbacks: prepare after the start, driver before each frame, onFrame after it and finish after
// the loop. The services, window service, display, sound and runtime folder live in the outer
// scope, the game in an inner block. Whatever is wanted from the game is copied into the result
// before that block ends, and the sound is collected once the game is gone. Errors return early
// with result.error set and ok still unset.
std::string TaskLine(int32_t id, const TTask& task) {
  return std::to_string(id) + " page " + std::to_string(task.GetPage()) + " step " +
         std::to_string(task.GetStep());
}

// The single-instance lock lives in a folder of the run's own: XDG_RUNTIME_DIR points there for
// the length of the run.
class RunRuntimeFolder {
 public:
  explicit RunRuntimeFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // had_ keeps a variable that was unset apart from one that was empty.
    const char* old = getenv("XDG_RUNTIME_DIR");
    had_ = old != nullptr;
    if (had_) value_ = old;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  // A variable that did not exist before is removed, not left behind as an empty string. The
  // environment belongs to the whole process, so two runs must not overlap.
  ~RunRuntimeFolder() {
    if (had_) {
      setenv("XDG_RUNTIME_DIR", value_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  // A copy would restore the environment a second time, possibly in the middle of a run.
  RunRuntimeFolder(const RunRuntimeFolder&) = delete;
  RunRuntimeFolder& operator=(const RunRuntimeFolder&) = delete;

 private:
  bool had_ = false;
  std::string value_;
};

}  // namespace

GameResult RunGame(const GameOptions& options) {
  GameResult result;
  if (options.frames < 0) {
    result.error = "the number of frames must not be negative";
    return result;
  }
  if (!options.pngFrames.empty() && !MakeFolder(options.pngFolder, &result.error)) return result;

  // The services of the run; the file service is the caller's, under the save overlay.
  RunServices services(options);
  if (!services.Ready(&result.error)) return result;
  platform::HeadlessWindow window;
  platform::HeadlessDisplay display;
  platform::ScopedService<platform::WindowService> windowGuard(&platform::ServiceSet::window, &window);
  platform::ScopedService<platform::Display> displayGuard(&platform::ServiceSet::display, &display);
  RunSound sound(!options.wavPath.empty());
  // Needs the save folder, so it comes after the Ready test. Being declared later than services,
  // it restores the environment before they are destroyed.
  RunRuntimeFolder runtime(services.SaveFolder() + "/.run");

  // Taken before the application exists, so the time to the first present includes the start of
  // the game.
  const uint32_t startMs = services.clock.NowMs();
  {
    TGameApplication application("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
    application.SetModuleFolder(options.gameFolder);
    application.Init();
    auto game = std::make_unique<TGame>();
    TPlayerWindow mainWindow(game.get());
    // The game goes before its window on every way out, its tasks first.
    struct Shutdown {
      // A reference, so the reset empties the outer pointer itself. The struct is declared after
      // the window and is therefore destroyed first, while the window still exists.
      std::unique_ptr<TGame>& game;
      ~Shutdown() {
        if (game) game->DeleteAllTasks();
        game.reset();
      }
    } shutdown{game};
    if (mainWindow.Create() != 0) {
      result.error = "the main window could not be made";
      return result;
    }
    bool started = false;
    try {
      started = game->Init(&mainWindow);
    } catch (TError& error) {
      result.error = "the game did not start: " + SjisToUtf8String(error.GetMessage());
      return result;
    }
    if (!started) {
      // A message the game showed is appended after a colon; without one the plain sentence stands
      // alone.
      const std::string shown = services.ShownMessage();
      result.error = "the game did not start" + (shown.empty() ? std::string() : ": " + shown);
      return result;
    }
    if (options.prepare) options.prepare(*game);

    size_t next = 0;
    for (int32_t frame = 0; frame < options.frames; ++frame) {
      // Scripted events must be in frame order, since the first later one stops the loop. They go
      // in ahead of the driver's events for the same frame.
      while (next < options.input.size() && options.input[next].frame <= frame) {
        ApplyInputEvent(options.input[next++], services.devices, game->GetInput());
      }
      if (options.driver) {
        // The driver sees the game as the previous frame left it. Its events are applied at once,
        // without comparing their frame number with the current one.
        std::vector<InputEvent> events;
        options.driver(frame, *game, &events);
        for (const InputEvent& event : events) ApplyInputEvent(event, services.devices, game->GetInput());
      }
      const int32_t presentsBefore = game->GetPresentCount();
      bool running = false;
      try {
        running = game->RunFrame();
      } catch (TError& error) {
        result.error = "frame " + std::to_string(frame) + ": " + SjisToUtf8String(error.GetMessage());
        return result;
      }
      // True only for the frame in which the count leaves 0. If the game already presented during
      // Init, or never presents, firstPresentMs keeps its initial value.
      if (presentsBefore == 0 && game->GetPresentCount() > 0) {
        result.firstPresentMs = services.clock.NowMs() - startMs;
      }
      // Comes before the test of running, so the sound of the frame that ends the game is kept
      // too.
      sound.RenderFrame(frame);
      if (!running) {
        result.gameEnded = true;
        break;
      }
      ++result.framesRun;
      if (options.onFrame) options.onFrame(frame, *game);
      if (options.pngFrames.count(frame) != 0) {
        const std::string path = PngName(options.pngFolder, frame);
        if (!WritePng(game->GetScreen(), path, &result.error)) return result;
        result.written.push_back(path);
      }
    }
    // Also runs when the game ended by itself, but not after an error. It comes before the
    // variables and tasks are read, so changes it makes show in the result.
    if (options.finish) options.finish(*game);
    // The engine is tested as well as its memory; if either is missing, no variables are reported.
    if (gMemory* memory = game->GetEngine() != nullptr ? game->GetEngine()->GetMemory() : nullptr) {
      for (const std::string& name : options.variables) {
        result.variables.push_back(ReadVariable(*memory, name));
      }
    }
    for (const auto& [id, task] : game->GetTaskTable()) {
      if (task != nullptr) result.tasks.push_back(TaskLine(id, *task));
    }
    // The last value taken from the game, which the end of this block destroys.
    result.framesPresented = game->GetPresentCount();
  }
  if (sound.Capturing()) {
    // Stored before the file is written, so the caller has the samples even when writing fails.
    result.sound = sound.Captured();
    if (!sound.Write(options.wavPath, &result.error)) return result;
  }
  result.ok = true;
  return result;
}

}  // namespace runner
