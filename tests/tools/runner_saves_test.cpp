// The runner's save folder: the game folder is never written, runs are independent unless they
// are given the same save folder, and then a later run reads what an earlier one saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "scriptasm/scriptasm.h"
#include "support/temp_disk.h"

namespace {

// Every file of a host folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class RunnerSaves : public ::testing::Test {
 protected:
  RunnerSaves() {
    // Each run counts itself in a common variable, which the common data keeps between runs.
    const auto map = scriptasm::AssembleMapOrThrow(".var C INT runs\n");
    const auto script = scriptasm::AssembleScriptOrThrow(
        ".label START\n    VarCInt 0\n    PushInt 1\n    AddAssign\n    Pop\n"
        "loop:\n    Cmd 0x2001\n    Jump @loop\n");
    disk_.Write("/game/data/main.q9m", std::string(map.begin(), map.end()));
    disk_.Write("/game/data/main.q9", std::string(script.begin(), script.end()));
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nVolume=100\r\n");
  }

  std::string Run(const std::string& saveFolder) {
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = 1;  // the first frame shows the whole screen, so it ends after one pass
    options.saveFolder = saveFolder;
    options.variables = {"runs"};
    const runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    if (result.variables.empty()) return std::string();
    return result.variables[0].text;
  }

  TempDisk disk_;
};

TEST_F(RunnerSaves, RunsAreIndependentAndTheGameFolderIsNeverWritten) {
  const auto before = Contents(disk_.Host("/game"));
  EXPECT_EQ(Run(""), "1");
  EXPECT_EQ(Run(""), "1");  // the first run's common data went with its temporary folder
  EXPECT_EQ(Contents(disk_.Host("/game")), before);
}

TEST_F(RunnerSaves, ANamedSaveFolderKeepsTheSavesForTheNextRun) {
  const auto before = Contents(disk_.Host("/game"));
  const std::string saves = disk_.Host("/saves/a");  // made with its parents
  EXPECT_EQ(Run(saves), "1");
  EXPECT_TRUE(std::filesystem::exists(saves + "/save/save00.sav"));
  EXPECT_EQ(Run(saves), "2");
  EXPECT_EQ(Contents(disk_.Host("/game")), before);
  // The game folder's settings file is read, but a copy never appears there by itself.
  EXPECT_FALSE(std::filesystem::exists(saves + "/save/game.ini.tmp"));
}

}  // namespace
