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

namespace runner {

struct GameOptions : RunOptions {
  // Called once the game object has started (TGame::Init), before the first frame.
  std::function<void(TGame&)> prepare;
  // Called before every frame with its number and the game: a test may add input events for
  // this frame (they apply after the timed input of the frame), reacting to what it sees.
  std::function<void(int32_t, TGame&, std::vector<InputEvent>*)> driver;
  // Called after every frame with its number and the game (the screen is its GetScreen()).
  std::function<void(int32_t, TGame&)> onFrame;
  // Called after the last frame, before the variables are read and the game shuts down.
  std::function<void(TGame&)> finish;
};

struct GameResult : RunResult {
  bool gameEnded = false;             // the game quit (no task left) before the last frame
  std::vector<int16_t> sound;         // the captured output (44.1 kHz stereo) when wavPath is set
  uint32_t firstPresentMs = 0;        // virtual time of the first presented frame
  // Every task left after the last frame, "ID page P step S", in id order.
  std::vector<std::string> tasks;
};

// Runs the whole player as GameOptions say; the file service is the caller's (under the save
// overlay), the others are the runner's own, as in Run. At the end the game shuts down as the
// player does, which writes "save\game.ini" (into the save folder).
GameResult RunGame(const GameOptions& options);

}  // namespace runner
