// The player: `lumaren [GAME_FOLDER]` runs the game in the folder given, or in the current
// folder. The exit code is the application's.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "game/game.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::error_code ec;
  std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path(ec);
  if (argc > 2 || ec || !std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "usage: lumaren [GAME_FOLDER]\n");
    return 2;
  }
  folder = std::filesystem::absolute(folder, ec);
  platform::InstallReal();
  int32_t code = 0;
  {
    TPlayerApplication application(std::make_unique<TGame>());
    application.SetModuleFolder(folder.string());
    code = application.Run();
    if (application.FoundOtherInstance()) {
      std::fprintf(stderr, "lumaren: LUMAREN Player is already running\n");
    }
  }
  return code;
}
