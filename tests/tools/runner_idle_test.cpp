// Frames in which nothing is drawn: the runner's clock moves only between frames and input is
// read once a frame, so a script that idles without drawing must still give every frame back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runner.h"
#include "scriptasm/scriptasm.h"
#include "support/temp_disk.h"

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct IdleCase {
  const char* name;
  const char* script;
};

// Each script sets "done" and then waits on a job in a way that draws nothing.
const IdleCase kIdleCases[] = {
    {"a click wait with nothing on the screen",
     ".label START\n    VarGInt 0\n    PushInt 1\n    Assign\n    Pop\n"
     "    Cmd 0x1103\nend:\n    Cmd 0x2002\n    Jump @end\n"},
    {"a timed wait longer than the run",
     ".label START\n    VarGInt 0\n    PushInt 1\n    Assign\n    Pop\n"
     "    Cmd 0x1101, 1000\nend:\n    Cmd 0x2002\n    Jump @end\n"},
};

TEST(RunnerIdleFrames, AScriptThatDrawsNothingStillEndsEveryFrame) {
  for (const IdleCase& c : kIdleCases) {
    TempDisk disk;
    disk.Write("/game/data/main.q9m",
               Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(c.script)));
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = 5;
    options.variables = {"done"};
    const runner::Result result = runner::Run(options);
    ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
    EXPECT_EQ(result.framesRun, 5) << c.name;
    EXPECT_FALSE(result.scriptEnded) << c.name;
    ASSERT_EQ(result.variables.size(), 1u) << c.name;
    EXPECT_TRUE(result.variables[0].found) << c.name;
    EXPECT_EQ(result.variables[0].text, "1") << c.name;
  }
}

}  // namespace
