// The runner's frame loop.
#include "runner/runner.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/ini_file.h"
#include "app/input.h"
#include "app/settings.h"
#include "app/window.h"
#include "base/error.h"
#include "base/sjis.h"
#include "engine/memory.h"
#include "engine/variable_map.h"
#include "game/key_bindings.h"
#include "graphics/display_device.h"
#include "graphics/movie_player.h"
#include "graphics/screen.h"
#include "graphics/screen_fader.h"
#include "platform/headless/display_headless.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "resources/file_locator.h"
#include "resources/resource_manager.h"
#include "resources/image_filter.h"
#include "runner/run_services.h"
#include "scene/scene_engine.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "resources/spd_sprite.h"

namespace runner {

namespace {

// The window the display device reports to; nothing listens in the runner.
class DisplayWindow : public TDisplayWindow {
 public:
  intptr_t SendMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
};

// The player's screen and its number of layer lists.
constexpr TSize kScreenSize{800, 600};
constexpr int32_t kScreenLayers = 256;
constexpr int32_t kPadCount = 2;
// The settings file the player reads from the game folder.
constexpr const char* kSettingsFile = "save\\game.ini";

// The settings file of the game folder, when it has one, read as the player reads it.
void ReadSettingsFile(TFileLocator& locator, TSettings& settings) {
  const std::string path = locator.ResolvePath(kSettingsFile);
  if (path.empty() || !locator.Exists(path)) return;
  TIniFile ini;
  if (ini.Open(path, nullptr)) settings.Read(ini);
}

// "name" or "name[element]".
bool SplitVariable(const std::string& text, std::string* name, int32_t* element) {
  *element = 0;
  const size_t open = text.find('[');
  if (open == std::string::npos) {
    *name = text;
    return !text.empty();
  }
  if (text.back() != ']' || open == 0) return false;
  const std::string digits = text.substr(open + 1, text.size() - open - 2);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *name = text.substr(0, open);
  *element = std::stoi(digits);
  return true;
}

}  // namespace

VariableValue ReadVariable(gMemory& memory, const std::string& text) {
  VariableValue value;
  value.name = text;
  std::string name;
  int32_t element = 0;
  if (!SplitVariable(text, &name, &element)) {
    value.text = "not a variable name";
    return value;
  }
  const TVarDecl* decl = memory.FindDeclAnyType(Utf8ToSjisString(name));
  if (decl == nullptr) {
    value.text = "no such variable";
    return value;
  }
  if (element >= (decl->ArraySize > 0 ? decl->ArraySize : 1)) {
    value.text = "element " + std::to_string(element) + " is outside the variable";
    return value;
  }
  const int32_t index = decl->Index + element;
  value.found = true;
  switch (decl->Type) {
    case ValueInt: value.text = std::to_string(memory.GetInt(decl->Area, index)); break;
    case ValueBool: value.text = memory.GetBool(decl->Area, index) ? "1" : "0"; break;
    default: value.text = "\"" + SjisToUtf8String(memory.GetString(decl->Area, index)) + "\"";
  }
  return value;
}

namespace {

// The engine's sound device on the run's sound output, for as long as the engine lives.
class SoundDevice {
 public:
  SoundDevice() { CreateSoundDevice(nullptr, nullptr, RunSound::kRate, 16, true); }
  ~SoundDevice() { delete gSoundDevice; }
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;
};

}  // namespace

void ApplyInputEvent(const InputEvent& event, platform::HeadlessInput& devices, TInputManager& input) {
  switch (event.action) {
    case InputAction::KeyDown: devices.SetKey(event.key, true); break;
    case InputAction::KeyUp: devices.SetKey(event.key, false); break;
    case InputAction::MouseDown: devices.PressMouse(event.button); break;
    case InputAction::MouseUp: devices.ReleaseMouse(event.button); break;
    case InputAction::Click: devices.ClickMouse(event.button); break;
    case InputAction::MouseMove: devices.SetCursor(event.x, event.y); break;
    case InputAction::Wheel:
      input.OnWindowMessage(platform::kMsgMouseWheel,
                            platform::WheelMessageWParam(static_cast<int16_t>(event.delta)), 0);
      break;
  }
}

std::string PngName(const std::string& folder, int32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%05d.png", frame);
  return folder + "/" + name;
}


Result Run(const Options& options) {
  Result result;
  if (options.frames < 0) {
    result.error = "the number of frames must not be negative";
    return result;
  }
  if (!options.pngFrames.empty() && !MakeFolder(options.pngFolder, &result.error)) return result;

  // The display: a headless back buffer in the player's format, presented every frame. It is
  // made before the run's clock, so that its start-up wait does not move the game's time.
  platform::HeadlessDisplay display;
  DisplayWindow displayWindow;  // outlives the device, which reports its release to it
  TDisplayDevice device;
  device.SetDisplay(&display);
  if (device.InitMode(&displayWindow, false, kScreenSize.cx, kScreenSize.cy, 32) != 0) {
    result.error = "the display did not start";
    return result;
  }

  // The runner's own services for the length of the run; the file service is the caller's,
  // under the save overlay: everything the engine writes goes to the save folder, never into the
  // game folder.
  RunServices services(options);
  if (!services.Ready(&result.error)) return result;
  platform::VirtualClock& clock = services.clock;
  platform::HeadlessInput& devices = services.devices;
  RunSound sound(!options.wavPath.empty());
  SoundDevice soundDevice;
  TResourceManager locator;
  locator.SetRoot(options.gameFolder);
  // The picture filters and the archive filter, so data sets may be archive files.
  AddPictureFilters(locator);
  TInputManager input;
  input.Init(kPadCount);
  if (TPadDevice* pad = input.Pad(0)) BindPlayerKeys(*pad);
  // The main window the hub's message boxes go through; nothing is shown.
  platform::HeadlessWindow windowService;
  TWindow window("runner", &windowService);
  TSoundMaster master;
  TScreen screen;

  std::unique_ptr<TSceneEngine> hub =
      options.makeEngine ? options.makeEngine() : std::make_unique<TSceneEngine>();
  TSceneEngine& engine = *hub;
  TSettings& settings = *engine.GetSettings();
  settings.ScreenSize = kScreenSize;
  ReadSettingsFile(locator, settings);
  if (!options.map.empty()) settings.MemName = options.map;
  if (options.configure) options.configure(settings);
  if (!screen.SetSizeAndLayers(settings.ScreenSize.cx, settings.ScreenSize.cy, kScreenLayers)) {
    result.error = "the screen size in the settings cannot be made";
    return result;
  }

  screen.AttachSurface(&display);
  if (!engine.Init(&window, &screen, &master, &input)) {
    result.error = "the engine did not start: " + services.ShownMessage();
    return result;
  }
  try {
    engine.RunScript(options.script, options.label);
  } catch (TError& error) {
    result.error = "the script did not start: " + SjisToUtf8String(error.GetMessage());
    return result;
  }
  if (options.prepare) options.prepare(engine);

  // The first frame shows the whole screen.
  screen.Invalidate();
  size_t next = 0;
  for (int32_t frame = 0; frame < options.frames; ++frame) {
    if (frame > 0) clock.Advance(kFrameMs);
    while (next < options.input.size() && options.input[next].frame <= frame) {
      ApplyInputEvent(options.input[next++], devices, input);
    }
    screen.ClearLayers();
    input.Update();
    bool running = false;
    try {
      running = engine.RunFrame();
    } catch (TError& error) {
      result.error = "frame " + std::to_string(frame) + ": " + SjisToUtf8String(error.GetMessage());
      return result;
    }
    if (!running) {
      result.scriptEnded = true;
      break;
    }
    // As the game does: every WSD sprite steps once before the screen is composed.
    TSpdSprite::StepAll();
    screen.AddChildAt(kSceneLayer, &engine);
    // As the game draws: the scene's fader puts its overlay into its screen layer every frame.
    if (engine.GetGraphic() != nullptr) {
      if (TScreenFader* fader = engine.GetGraphic()->GetScreenFader()) fader->InsertOverlay();
    }
    if (options.beforeCompose) options.beforeCompose(frame, engine, screen);
    screen.Flush();
    screen.Upload(&display);
    device.Present(false);
    // As the game draws: an open movie goes on top of the picture, every frame (its end shows
    // when it has no frame left). The screen's own image stays as it is.
    const TArgbImage* shown = &screen;
    TArgbImage withMovie;
    TMoviePlayer* movie =
        engine.GetGraphic() != nullptr ? engine.GetGraphic()->GetMoviePlayer() : nullptr;
    if (movie != nullptr && movie->IsOpen() && withMovie.CreateCopy(screen)) {
      movie->DrawFrame(&withMovie, TPoint{0, 0});
      shown = &withMovie;
    }
    sound.RenderFrame(frame);
    ++result.framesRun;
    if (options.onFrame) options.onFrame(frame, *shown);
    if (options.pngFrames.count(frame) != 0) {
      const std::string path = PngName(options.pngFolder, frame);
      if (!WritePng(*shown, path, &result.error)) return result;
      result.written.push_back(path);
    }
  }

  if (sound.Capturing() && !sound.Write(options.wavPath, &result.error)) return result;
  if (gMemory* memory = engine.GetMemory()) {
    for (const std::string& name : options.variables) {
      result.variables.push_back(ReadVariable(*memory, name));
    }
  }
  result.framesPresented = display.presents;
  result.ok = true;
  return result;
}

}  // namespace runner
