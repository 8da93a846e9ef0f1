// Shared fixture of the script-thread tests: a game folder in a temporary file system with the
// scripts a test assembles, a variable store loaded from a small map, and a fake host that
// records what the thread asks of the engine and runs test commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/memory.h"
#include "engine/read_check.h"
#include "engine/script_bank.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "resources/file_locator.h"
#include "scriptasm/scriptasm.h"
#include "support/error_code.h"
#include "support/temp_disk.h"

namespace thread_test {

using Bytes = std::vector<uint8_t>;

using ::ErrorOf;

// Every area and type, with room for arrays: G INT 8, G BOOL 4 (12 addressable bits), G STR 4,
// and 4, 4, 2 in each of areas C and T.
inline const char* const kThreadMap = R"(
.var G INT gi[8]
.var G BOOL gb[4]
.var G STR gs[4]
.var C INT ci[4]
.var C BOOL cb[4]
.var C STR cs[2]
.var T INT ti[4]
.var T BOOL tb[4]
.var T STR ts[2]
)";

// Test command numbers the fake host knows besides the ones a test installs.
inline constexpr int32_t kCmdStoreString = 0x9001;  // (var, text): var.SetString(text)

// Counts the random numbers drawn through the store.
class CountingSystemVariables : public DefaultSystemVariables {
 public:
  uint32_t NextRandom() override {
    ++draws;
    return DefaultSystemVariables::NextRandom();
  }
  int draws = 0;
};

class FakeHost : public ThreadHost {
 public:
  struct Text {
    Thread* thread;
    std::string text;
  };
  struct CommandRun {
    int32_t number;
    int32_t argCount;
  };
  struct ReadPointEntry {
    ReadCheck* check;
    int32_t number;
  };
  struct Warning {
    int32_t code;
    std::string text;
  };

  gMemory* GetMemory() override { return memory; }
  ScriptBank* GetScriptBank() override { return &bank; }
  void OutputText(Thread& thread, const std::string& text) override {
    texts.push_back({&thread, text});
  }
  void RunCommand(Thread& thread, int32_t number) override {
    commands.push_back({number, thread.GetArgCount()});
    if (number == kCmdStoreString) {
      const std::string text = thread.PopString();
      thread.Pop()->SetString(text);
      return;
    }
    auto it = handlers.find(number);
    if (it != handlers.end()) it->second(thread);
  }
  void EnterReadPoint(ReadCheck* check, int32_t number) override {
    readPoints.push_back({check, number});
  }
  bool RequestSnapshot(int32_t kind) override {
    snapshotKinds.push_back(kind);
    return acceptSnapshots;
  }
  void DebugText(const std::string& text) override { debugTexts.push_back(text); }
  void ScriptWarning(int32_t code, const std::string& text) override {
    warnings.push_back({code, text});
  }

  gMemory* memory = nullptr;
  ScriptBank bank;
  std::map<int32_t, std::function<void(Thread&)>> handlers;
  bool acceptSnapshots = true;

  std::vector<Text> texts;
  std::vector<CommandRun> commands;
  std::vector<ReadPointEntry> readPoints;
  std::vector<int32_t> snapshotKinds;
  std::vector<std::string> debugTexts;
  std::vector<Warning> warnings;
};

class ThreadTest : public ::testing::Test {
 protected:
  ThreadTest() {
    locator_.SetRoot("/game");
    previousChecks_ = SetScriptReadCheckList(&readChecks_);
    Bytes map = scriptasm::AssembleMapOrThrow(kThreadMap);
    TMemoryStream stream(map.data(), static_cast<uint32_t>(map.size()), 0);
    EXPECT_TRUE(memory_.LoadMemoryMapFrom(stream)) << memory_.GetMapError();
    memory_.SetSystemVariableSource(&system_);
    host_.memory = &memory_;
  }
  ~ThreadTest() override { SetScriptReadCheckList(previousChecks_); }

  // Assembles the source into the game folder under name.
  void WriteScript(const std::string& name, const std::string& source) {
    Bytes bytes = scriptasm::AssembleScriptOrThrow(source);
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // A thread started on "main.q9" (written from source) at the label.
  std::unique_ptr<Thread> Start(const std::string& source, const std::string& label = "") {
    WriteScript("main.q9", source);
    auto thread = std::make_unique<Thread>(&host_);
    EXPECT_TRUE(thread->Start(0, "main.q9", label, 0));
    return thread;
  }

  // Steps until the thread ends; the number of steps that yielded. Gives up after limit steps.
  static int RunToEnd(Thread& thread, int limit = 1000) {
    int yields = 0;
    while (thread.Step()) {
      if (++yields >= limit) {
        ADD_FAILURE() << "the thread did not end";
        break;
      }
    }
    return yields;
  }

  // Runs source on a new thread to its end.
  std::unique_ptr<Thread> Run(const std::string& source, const std::string& label = "") {
    std::unique_ptr<Thread> thread = Start(source, label);
    RunToEnd(*thread);
    return thread;
  }

  int32_t G(int32_t index) { return memory_.GetInt(AreaG, index); }

  TempDisk disk_;
  TFileLocator locator_;
  ReadCheckList readChecks_;
  ReadCheckList* previousChecks_ = nullptr;
  CountingSystemVariables system_;
  gMemory memory_;
  FakeHost host_;  // after the store: threads give their scripts back before it goes
};

}  // namespace thread_test
