// The whole-game mode of the runner.
#include "runner/game_runner.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/application.h"
#include "app/input.h"
#include "base/error.h"
#include "base/sjis.h"
#include "game/game.h"
#include "platform/clock.h"
#include "platform/glyphs_freetype.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/movie_audio_mixer.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "runner/save_overlay.h"

namespace runner {

namespace {

constexpr uint32_t kRate = 44100;

}  // namespace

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

  // The services of the run; the file service is the caller's, under the save overlay.
  platform::VirtualClock clock;
  platform::HeadlessInput devices;
  platform::FakeGlyphs fakeGlyphs;
  std::unique_ptr<platform::FreeTypeGlyphs> realGlyphs;
  if (options.realGlyphs) realGlyphs = std::make_unique<platform::FreeTypeGlyphs>();
  platform::ScriptedMessageBox box;
  platform::HeadlessWindow window;
  platform::HeadlessDisplay display;
  platform::CaptureAudioDevice capture;
  platform::NullAudioDevice silent;
  platform::MixerMovieAudio movieAudio(&capture);
  const bool sound = !options.wavPath.empty();
  using platform::ScopedService;
  using platform::ServiceSet;
  ScopedService<platform::Clock> clockGuard(&ServiceSet::clock, &clock);
  ScopedService<platform::Input> inputGuard(&ServiceSet::input, &devices);
  ScopedService<platform::Glyphs> glyphGuard(
      &ServiceSet::glyphs, realGlyphs ? static_cast<platform::Glyphs*>(realGlyphs.get()) : &fakeGlyphs);
  ScopedService<platform::MessageBox> boxGuard(&ServiceSet::messageBox, &box);
  ScopedService<platform::WindowService> windowGuard(&ServiceSet::window, &window);
  ScopedService<platform::Display> displayGuard(&ServiceSet::display, &display);
  ScopedService<platform::AudioDevice> audioGuard(
      &ServiceSet::audio, sound ? static_cast<platform::AudioDevice*>(&capture) : &silent);
  ScopedService<platform::MovieAudioSink> movieGuard(&ServiceSet::movieAudio, &movieAudio);

  const bool temporarySaves = options.saveFolder.empty();
  const std::string saveFolder = temporarySaves ? MakeTemporarySaveFolder() : options.saveFolder;
  if (saveFolder.empty()) {
    result.error = "no temporary save folder can be made";
    return result;
  }
  struct RemoveWhenDone {
    std::string folder;
    ~RemoveWhenDone() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } removeTemporary{temporarySaves ? saveFolder : std::string()};
  SaveOverlayFiles overlay(platform::Services().files, SjisToUtf8String(options.gameFolder), saveFolder);
  ScopedService<platform::Files> filesGuard(&ServiceSet::files, &overlay);

  // The single-instance lock lives in a folder of the run's own.
  const std::string lockFolder = saveFolder + "/.run";
  std::filesystem::create_directories(lockFolder, ec);
  const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
  const std::string keptRuntime = oldRuntime != nullptr ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", lockFolder.c_str(), 1);
  struct RestoreRuntime {
    bool had;
    std::string value;
    ~RestoreRuntime() {
      if (had) {
        setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
    }
  } restoreRuntime{oldRuntime != nullptr, keptRuntime};

  const uint32_t startMs = clock.NowMs();
  {
    TGameApplication application("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
    application.SetModuleFolder(SjisToUtf8String(options.gameFolder));
    application.Init();
    auto game = std::make_unique<TGame>();
    TPlayerWindow mainWindow(game.get());
    // The game goes before its window on every way out.
    struct DeleteGameFirst {
      std::unique_ptr<TGame>& game;
      ~DeleteGameFirst() { game.reset(); }
    } deleteGameFirst{game};
    if (mainWindow.Create() != 0) {
      result.error = "the main window could not be made";
      return result;
    }
    bool started = false;
    try {
      started = game->Init(&mainWindow);
    } catch (TError& error) {
      result.error = "the game did not start: " + SjisToUtf8String(error.GetMessage());
    }
    if (!started) {
      if (result.error.empty()) {
        result.error = "the game did not start" +
                       (box.GetShown().empty() ? std::string() : ": " + SjisToUtf8String(box.GetShown().front().text));
      }
      game->DeleteAllTasks();
      return result;
    }
    if (options.prepare) options.prepare(*game);
    size_t next = 0;
    for (int32_t frame = 0; frame < options.frames; ++frame) {
      while (next < options.input.size() && options.input[next].frame <= frame) {
        ApplyInputEvent(options.input[next++], devices, game->GetInput());
      }
      if (options.driver) {
        std::vector<InputEvent> events;
        options.driver(frame, *game, &events);
        for (const InputEvent& event : events) ApplyInputEvent(event, devices, game->GetInput());
      }
      const int32_t presentsBefore = game->GetPresentCount();
      bool running = false;
      try {
        running = game->RunFrame();
      } catch (TError& error) {
        result.error = "frame " + std::to_string(frame) + ": " + SjisToUtf8String(error.GetMessage());
        game->DeleteAllTasks();
        return result;
      }
      if (presentsBefore == 0 && game->GetPresentCount() > 0) result.firstPresentMs = clock.NowMs() - startMs;
      if (sound) {
        const uint64_t end = uint64_t(frame + 1) * kRate * kFrameMs / 1000;
        const uint64_t start = uint64_t(frame) * kRate * kFrameMs / 1000;
        capture.Render(static_cast<uint32_t>(end - start));
      }
      if (!running) {
        result.gameEnded = true;
        break;
      }
      ++result.framesRun;
      if (options.onFrame) options.onFrame(frame, *game);
      if (options.pngFrames.count(frame) != 0) {
        const std::string path = PngName(options.pngFolder, frame);
        if (!WritePng(game->GetScreen(), path, &result.error)) {
          game->DeleteAllTasks();
          return result;
        }
        result.written.push_back(path);
      }
    }
    if (options.finish) options.finish(*game);
    game->DeleteAllTasks();
    game.reset();
  }
  if (sound) {
    result.sound = capture.Captured();
    if (!WriteWav(result.sound, kRate, 2, options.wavPath, &result.error)) return result;
  }
  result.ok = true;
  return result;
}

}  // namespace runner
