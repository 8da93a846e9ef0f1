// The runner's game mode: the whole player (the game object with its screens: the story, the
// system menu, the title screen when the player has one) on the headless services and the
// virtual clock, one game frame (16 ms) a frame, with timed input, chosen frames written as PNG,
// and the game shut down at the end as the player shuts down (so "save\game.ini" is written).
// Files the game writes go to the save folder, as in the engine mode (README.md).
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
  // The game folder, a path of the file service in force; it stands in for the player's folder.
  std::string gameFolder;
  // As Options::saveFolder.
  std::string saveFolder;
  int32_t frames = 1;
  std::vector<InputEvent> input;
  std::set<int32_t> pngFrames;
  std::string pngFolder;
  // Called once the game object has started (TGame::Init), before the first frame.
  std::function<void(TGame&)> prepare;
  // Called after every frame with its number and the game (its screen holds the frame).
  std::function<void(int32_t, TGame&)> onFrame;
  // Called after the last frame, before the game shuts down.
  std::function<void(TGame&)> finish;
};

struct GameResult {
  bool ok = false;
  std::string error;
  int32_t framesRun = 0;
  bool gameEnded = false;  // the game ended by itself (every task ended)
  std::vector<std::string> written;  // the PNG files, host paths, in frame order
};

GameResult RunGame(const GameOptions& options);

// One input event applied to the headless devices (and the input manager, for the wheel).
void ApplyInput(const InputEvent& event, platform::HeadlessInput& devices, TInputManager& input);

}  // namespace runner
