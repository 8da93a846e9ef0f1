// The runner's game mode: the whole player (the game object with its screens: logos, title,
// story, menus) on the headless services, one paced frame after another.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/application.h"
#include "app/input.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/memory.h"
#include "game/game.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/movie_audio_mixer.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "runner/runner.h"
#include "runner/save_overlay.h"

namespace runner {

namespace {

// Plays the whole game for a given number of frames on headless services and gathers what came
// out: images, sound, script variables and task states. RunGame installs the services through
// scoped guards, lays a save overlay over the file service, creates the game and its window, and
// then repeats input, game frame, sound and image. The order of the local declarations matters,
// since their destructors undo the setup in reverse on each early return. A failure returns with
// result.error filled; result.ok is set only at the very end.
constexpr uint32_t kRate = 44100;

// Padding to five digits keeps the files in frame order when sorted by name: frame 7 becomes
// frame00007.png. The buffer also holds longer numbers, up to the full int32_t range.
std::string FramePng(const std::string& folder, int32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%05d.png", frame);
  return folder + "/" + name;
}

std::string TaskLine(int32_t id, const TTask& task) {
  return std::to_string(id) + " page " + std::to_string(task.GetPage()) + " step " +
         std::to_string(task.GetStep());
}

}  // namespace

Result RunGame(const Options& options) {
  Result result;
  if (options.frames < 0) {
    result.error = "the number of frames must not be negative";
    return result;
  }
  // Done before anything starts, so an unusable folder does not cost a run. The is_directory test
  // comes first because create_directories also returns false for a folder that already exists.
  if (!options.pngFrames.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.pngFolder, ec) &&
        !std::filesystem::create_directories(options.pngFolder, ec)) {
      result.error = options.pngFolder + ": cannot create the folder";
      return result;
    }
  }

  // The service objects are declared ahead of their guards, which hold pointers to them, so each
  // guard is gone before its object.
  platform::VirtualClock clock;
  platform::HeadlessInput devices;
  platform::FakeGlyphs glyphs;
  platform::ScriptedMessageBox box;
  platform::HeadlessWindow window;
  platform::HeadlessDisplay display;
  platform::CaptureAudioDevice capture;
  platform::NullAudioDevice silence;
  platform::ScopedService<platform::Clock> clockGuard(&platform::ServiceSet::clock, &clock);
  platform::ScopedService<platform::Input> inputGuard(&platform::ServiceSet::input, &devices);
  platform::ScopedService<platform::Glyphs> glyphGuard(&platform::ServiceSet::glyphs, &glyphs);
  platform::ScopedService<platform::MessageBox> boxGuard(&platform::ServiceSet::messageBox, &box);
  platform::ScopedService<platform::WindowService> windowGuard(&platform::ServiceSet::window,
                                                               &window);
  platform::ScopedService<platform::Display> displayGuard(&platform::ServiceSet::display,
                                                          &display);
  const bool sound = !options.wavPath.empty();
  platform::ScopedService<platform::AudioDevice> audioGuard(
      &platform::ServiceSet::audio, sound ? static_cast<platform::AudioDevice*>(&capture)
                                          : static_cast<platform::AudioDevice*>(&silence));
  // The movie sink is bound to the capture device in both cases; without a WAV path that device is
  // never rendered.
  platform::MixerMovieAudio movieAudio(&capture);
  platform::ScopedService<platform::MovieAudioSink> movieGuard(&platform::ServiceSet::movieAudio,
                                                               &movieAudio);

  // Everything the game writes goes to the save folder, never into the game folder.
  const bool temporarySaves = options.saveFolder.empty();
  const std::string saveFolder = temporarySaves ? MakeTemporarySaveFolder() : options.saveFolder;
  if (saveFolder.empty()) {
    result.error = "no temporary save folder can be made";
    return result;
  }
  // Removes the temporary save folder on every way out. For a folder named by the caller the
  // string is empty, so the caller's saves are kept. It is declared before the overlay and the
  // game, so it runs after both are destroyed.
  struct RemoveWhenDone {
    std::string folder;
    ~RemoveWhenDone() {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  } removeTemporary{temporarySaves ? saveFolder : std::string()};
  // The overlay takes the current file service before the guard below replaces it; in the other
  // order it would be handed itself as the service underneath.
  SaveOverlayFiles overlay(platform::Services().files, SjisToUtf8String(options.gameFolder),
                           saveFolder);
  platform::ScopedService<platform::Files> overlayGuard(&platform::ServiceSet::files, &overlay);

  TGameApplication application("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
  application.SetModuleFolder(options.gameFolder);
  application.Init();
  auto game = std::make_unique<TGame>();
  auto mainWindow = std::make_unique<TPlayerWindow>(game.get());
  if (mainWindow->Create() != 0) {
    result.error = "the main window cannot be made";
    return result;
  }
  // Tasks are deleted while the game still exists, then the game goes, then its window. Left to
  // the reverse order of declaration, the window would go before the game that was initialised
  // with it.
  struct Shutdown {
    std::unique_ptr<TGame>& game;
    std::unique_ptr<TPlayerWindow>& window;
    ~Shutdown() {
      if (game) game->DeleteAllTasks();
      game.reset();
      window.reset();
    }
  } shutdown{game, mainWindow};
  try {
    if (!game->Init(mainWindow.get())) {
      result.error = "the game did not start";
      if (!box.GetShown().empty()) result.error += ": " + SjisToUtf8String(box.GetShown().front().text);
      return result;
    }
  } catch (TError& error) {
    result.error = "the game did not start: " + SjisToUtf8String(error.GetMessage());
    return result;
  }
  if (options.prepareGame) options.prepareGame(*game);

  size_t next = 0;
  for (int32_t frame = 0; frame < options.frames; ++frame) {
    // Applies the events due by this frame before the frame runs. The list must be in frame order:
    // the loop stops at the first later event, so an earlier one placed behind it would wait too.
    while (next < options.input.size() && options.input[next].frame <= frame) {
      ApplyInput(options.input[next++], devices, game->GetInput());
    }
    bool running = false;
    try {
      running = game->RunFrame();
    } catch (TError& error) {
      result.error = "frame " + std::to_string(frame) + ": " + SjisToUtf8String(error.GetMessage());
      return result;
    }
    if (sound) {
      // Both ends are computed from the start of the run, so the rounding of single frames does
      // not add up to drift. With frames of 16 ms, for example, a frame is 705.6 samples: frame 0
      // ends at 705 and frame 1 at 1411, giving 705 and then 706. The 64-bit casts keep the
      // product from overflowing on long runs.
      const uint64_t end = static_cast<uint64_t>(frame + 1) * kRate * kFrameMs / 1000;
      const uint64_t start = static_cast<uint64_t>(frame) * kRate * kFrameMs / 1000;
      capture.Render(static_cast<uint32_t>(end - start));
    }
    // The frame on which the game ends has its sound rendered, but it is not counted, passed to
    // onFrame or saved as an image.
    if (!running) {
      result.scriptEnded = true;
      break;
    }
    ++result.framesRun;
    const TArgbImage& screen = game->GetScreen();
    if (options.onFrame) options.onFrame(frame, screen);
    if (options.pngFrames.count(frame) != 0) {
      const std::string path = FramePng(options.pngFolder, frame);
      if (!WritePng(screen, path, &result.error)) return result;
      result.written.push_back(path);
    }
  }

  // The WAV file is written once, after the loop, so a run that fails in a frame leaves none.
  if (sound && !WriteWav(capture.Captured(), kRate, 2, options.wavPath, &result.error)) {
    return result;
  }
  // Without script memory the list of variables stays empty and the run still succeeds.
  if (gMemory* memory = game->GetEngine()->GetMemory()) {
    for (const std::string& name : options.variables) {
      result.variables.push_back(ReadVariable(*memory, name));
    }
  }
  // The table can hold null entries, which are skipped.
  for (const auto& [id, task] : game->GetTaskTable()) {
    if (task != nullptr) result.tasks.push_back(TaskLine(id, *task));
  }
  result.framesPresented = game->GetPresentCount();
  result.ok = true;
  return result;
}

}  // namespace runner
