// The headless runner: runs the engine on a game folder with the headless platform services and
// the virtual clock, frame by frame (16 ms each), feeding timed input, composing the screen every
// frame, writing chosen frames as PNG and reporting named variables at the end. The command-line
// tool (main.cpp) and the end-to-end tests use it through Run. README.md describes the tool and
// the input file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace platform {
class HeadlessInput;
}

class TArgbImage;
class TInputManager;
class TSceneEngine;
class gMemory;
class TScreen;
class TSettings;

namespace runner {

// The frame period.
inline constexpr uint32_t kFrameMs = 16;
// The screen layer the engine's scene is drawn on (the story scene's layer).
inline constexpr int32_t kSceneLayer = 1;

enum class InputAction {
  KeyDown,    // key: a key goes down
  KeyUp,      // key: the key goes up
  MouseDown,  // button: a mouse button goes down
  MouseUp,    // button: it goes up
  Click,      // button: down and up again before the frame reads the mouse
  MouseMove,  // x, y: the pointer moves to a screen position
  Wheel,      // delta: the wheel turns (120 per notch, up positive)
};

// One timed input event: applied before the input is sampled in its frame.
struct InputEvent {
  int32_t frame = 0;
  InputAction action = InputAction::KeyDown;
  uint8_t key = 0;  // scan code (platform/input.h)
  platform::MouseButton button = platform::MouseButton::Left;
  int32_t x = 0;
  int32_t y = 0;
  int32_t delta = 0;
  int32_t line = 0;  // the line of the input file, for messages
};

// The scan code of a key name ("Enter", "Escape", "Space", "A", "F5", "Numpad2", ... as listed in
// README.md; case-insensitive) or of a scan code written "0x1C"; false for anything else.
bool FindKey(std::string_view name, uint8_t* scanCode);

// Parses an input file (README.md). On success the events are appended to `events` in frame
// order (events of one frame in file order); on failure nothing is appended and `error` names
// the line: "input:3: unknown key 'Entr'" (with `name` as the file name).
bool ParseInput(std::string_view text, const std::string& name, std::vector<InputEvent>* events,
                std::string* error);

// Frame numbers from a list such as "0,3,10-20"; false (with a message) for anything else.
bool ParseFrameList(std::string_view text, std::set<int32_t>* frames, std::string* error);

// Writes the image's pixels as an 8-bit RGB PNG (alpha dropped) to a host path, through a
// temporary file in the same folder that is renamed over it; nothing is left behind on failure.
bool WritePng(const TArgbImage& image, const std::string& path, std::string* error);

// Writes 16-bit PCM as a WAVE file to a host path, through a temporary file and a rename.
bool WriteWav(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels,
              const std::string& path, std::string* error);

// Applies one event to the headless devices (the wheel goes to the input manager as the window
// message would).
void ApplyInputEvent(const InputEvent& event, platform::HeadlessInput& devices, TInputManager& input);

// "FOLDER/frame00012.png".
std::string PngName(const std::string& folder, int32_t frame);

// What both modes take (Options for one script on the engine, GameOptions in game_runner.h for
// the whole player).
struct RunOptions {
  // The game folder, as a path of the file service in force; it becomes the root of the file
  // locator. Its "save\game.ini", when present, is read into the settings as the player does.
  std::string gameFolder;
  // Where the run's saves, common data and settings changes go: a host folder, made when
  // missing, kept afterwards (a later run with the same folder reads them back). Empty: a fresh
  // temporary folder, removed after the run. The game folder itself is never written.
  std::string saveFolder;
  int32_t frames = 1;
  std::vector<InputEvent> input;
  // Frames to write, as "frame%05d.png" in pngFolder (a host path, created when missing).
  std::set<int32_t> pngFrames;
  std::string pngFolder;
  // When not empty: the sound of the run, mixed on the capture device (44.1 kHz 16-bit stereo,
  // 16 ms of output per frame), is written there as a WAVE file (a host path). Without it the
  // run has no sound device, as a machine without sound output.
  std::string wavPath;
  // Text drawn by FreeType with the IPA Gothic face instead of the fake blocks (screenshots,
  // reading the text as a player sees it); tests keep the blocks.
  bool realGlyphs = false;
  // Variables to report at the end: "name" or "name[element]" (UTF-8; map names are Shift-JIS).
  std::vector<std::string> variables;
};

struct Options : RunOptions {
  // The script and label to start (engine names); empty: the settings' "Name" and "START".
  std::string script;
  std::string label;
  // The variable map (engine name); empty: the settings' "MemName".
  std::string map;
  // Makes the engine hub (a game's own hub); null: a plain scene hub.
  std::function<std::unique_ptr<TSceneEngine>()> makeEngine;
  // Called with the settings after the game's values and the settings file were applied, before
  // the engine starts.
  std::function<void(TSettings&)> configure;
  // Called once the engine has started and the script runs, before the first frame: a test sets
  // up what scripts cannot yet.
  std::function<void(TSceneEngine&)> prepare;
  // Called after the script core ran a frame, before the screen is composed: a test may add
  // display objects of its own to the screen's layers.
  std::function<void(int32_t, TSceneEngine&, TScreen&)> beforeCompose;
  // Called after every composed frame with its number and the screen image.
  std::function<void(int32_t, const TArgbImage&)> onFrame;
};

struct VariableValue {
  std::string name;   // as asked
  bool found = false;
  std::string text;   // the value: decimal, 0/1 for BOOL, a quoted UTF-8 string for STR
};

// What both modes give back.
struct RunResult {
  bool ok = false;          // the run started and every frame ran (or the run ended early)
  std::string error;        // why not, when !ok
  int32_t framesRun = 0;    // frames composed
  int32_t framesPresented = 0;  // frames uploaded to the (headless) display and shown
  std::vector<std::string> written;  // the PNG files, host paths, in frame order
  std::vector<VariableValue> variables;
};

struct Result : RunResult {
  bool scriptEnded = false; // the main loop ended (the script ran out)
};

// Runs the engine as Options say. The clock, input, glyph and message-box services are the
// runner's own (virtual clock, injected input, the fake glyph source, a message box that records
// what it is asked) for the length of the call; the file service is the caller's.
Result Run(const Options& options);

// A variable's value as the runner reports it ("name" or "name[element]", UTF-8).
VariableValue ReadVariable(gMemory& memory, const std::string& text);

}  // namespace runner
