// The runner's game mode.
#include "runner/game_runner.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/application.h"
#include "base/error.h"
#include "base/sjis.h"
#include "game/game.h"
#include "platform/clock.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "runner/save_overlay.h"

namespace runner {

GameResult RunGame(const GameOptions& options) {
  GameResult result;
  if (options.frames < 0) {
    result.error = "the number of frames must not be negative";
    return result;
  }
  std::error_code ec;
  if (!options.pngFrames.empty() && !std::filesystem::is_directory(options.pngFolder, ec) &&
      !std::filesystem::create_directories(options.pngFolder, ec)) {
    result.error = options.pngFolder + ": cannot create the folder";
    return result;
  }

  const bool temporarySaves = options.saveFolder.empty();
  const std::string saveFolder = temporarySaves ? MakeTemporarySaveFolder() : options.saveFolder;
  if (saveFolder.empty()) {
    result.error = "no temporary save folder can be made";
    return result;
  }
  struct RemoveWhenDone {
    std::string folder;
    ~RemoveWhenDone() {
      std::error_code error;
      if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
  } removeTemporary{temporarySaves ? saveFolder : std::string()};

  SaveOverlayFiles overlay(platform::Services().files, SjisToUtf8String(options.gameFolder),
                           saveFolder);
  platform::ScopedService<platform::Files> overlayGuard(&platform::ServiceSet::files, &overlay);
  platform::VirtualClock clock;
  platform::HeadlessInput devices;
  platform::FakeGlyphs glyphs;
  platform::ScriptedMessageBox box;
  platform::HeadlessWindow window;
  platform::HeadlessDisplay display;
  platform::NullAudioDevice audio;
  platform::ScopedService<platform::Clock> clockGuard(&platform::ServiceSet::clock, &clock);
  platform::ScopedService<platform::Input> inputGuard(&platform::ServiceSet::input, &devices);
  platform::ScopedService<platform::Glyphs> glyphGuard(&platform::ServiceSet::glyphs, &glyphs);
  platform::ScopedService<platform::MessageBox> boxGuard(&platform::ServiceSet::messageBox, &box);
  platform::ScopedService<platform::WindowService> windowGuard(&platform::ServiceSet::window,
                                                               &window);
  platform::ScopedService<platform::Display> displayGuard(&platform::ServiceSet::display,
                                                          &display);
  platform::ScopedService<platform::AudioDevice> audioGuard(&platform::ServiceSet::audio, &audio);

  TGameApplication application("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
  application.SetModuleFolder(options.gameFolder);
  // The game goes before its window, as in the player.
  std::unique_ptr<TPlayerWindow> mainWindow;
  auto game = std::make_unique<TGame>();
  mainWindow = std::make_unique<TPlayerWindow>(game.get());
  if (mainWindow->Create() != 0) {
    result.error = "the main window was not made";
    return result;
  }
  try {
    if (!game->Init(mainWindow.get())) {
      result.error = "the game did not start";
      game->DeleteAllTasks();
      return result;
    }
    if (options.prepare) options.prepare(*game);
    size_t next = 0;
    for (int32_t frame = 0; frame < options.frames; ++frame) {
      while (next < options.input.size() && options.input[next].frame <= frame) {
        ApplyInput(options.input[next++], devices, game->GetInput());
      }
      // The game's pacing sleeps 16 ms a frame on the virtual clock.
      if (!game->RunFrame()) {
        result.gameEnded = true;
        break;
      }
      ++result.framesRun;
      if (options.onFrame) options.onFrame(frame, *game);
      if (options.pngFrames.count(frame) != 0) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%05d.png", frame);
        const std::string path = options.pngFolder + name;
        if (!WritePng(game->GetScreen(), path, &result.error)) {
          game->DeleteAllTasks();
          return result;
        }
        result.written.push_back(path);
      }
    }
    if (options.finish) options.finish(*game);
    game->DeleteAllTasks();
  } catch (TError& error) {
    result.error = "frame " + std::to_string(result.framesRun) + ": " +
                   SjisToUtf8String(error.GetMessage());
    game->DeleteAllTasks();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace runner
