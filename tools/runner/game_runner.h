// The runner's whole-game mode: the player's game object (logos, title, story, system menu,
// extras, as far as they exist) on the headless services, frame by frame on the virtual clock
// with timed input, writing chosen frames as PNG and the sound as a WAVE file. The player's
// own frame pacing runs (its sleeps move the virtual clock), so frame n starts at n x 16 ms.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runner/runner.h"

class TGame;
class TInputManager;
namespace platform {
class HeadlessInput;
}

namespace runner {

struct GameOptions {
  // The game folder, a path of the file service in force (engine names are Shift-JIS).
  std::string gameFolder;
  // As in Options: the run's save folder (empty: a temporary one, removed afterwards).
  std::string saveFolder;
  int32_t frames = 1;
  std::vector<InputEvent> input;
  std::set<int32_t> pngFrames;
  std::string pngFolder;
  std::string wavPath;
  // Text drawn by FreeType with the IPA Gothic face instead of the fake blocks.
  bool realGlyphs = false;
  // Called before every frame with its number and the game: a test may add input events for
  // this frame (they apply after the timed input of the frame), reacting to what it sees.
  std::function<void(int32_t, TGame&, std::vector<InputEvent>*)> driver;
  // Called after every frame with its number and the game (the screen is its GetScreen()).
  std::function<void(int32_t, TGame&)> onFrame;
  // Called once the game object has started (TGame::Init), before the first frame.
  std::function<void(TGame&)> prepare;
  // Called after the last frame, before the game shuts down.
  std::function<void(TGame&)> finish;
};

struct GameResult {
  bool ok = false;
  std::string error;
  int32_t framesRun = 0;
  bool gameEnded = false;             // the game quit (no task left) before the last frame
  std::vector<std::string> written;   // the PNG files
  std::vector<int16_t> sound;         // the captured output (44.1 kHz stereo) when wavPath is set
  uint32_t firstPresentMs = 0;        // virtual time of the first presented frame
};

GameResult RunGame(const GameOptions& options);

// One input event applied to the headless devices (and the input manager, for the wheel).
void ApplyInput(const InputEvent& event, platform::HeadlessInput& devices, TInputManager& input);

}  // namespace runner
