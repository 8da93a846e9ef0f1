// Script threads going on within a step where a command call would yield, as far as the host
// allows it: where the thread asks, what it tells the host about the work since its last answer,
// where it still yields, and its budget starting again as a new step's would.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "thread_fixture.h"

namespace thread_test {
namespace {

constexpr int32_t kPlainA = 0x9101;
constexpr int32_t kPlainB = 0x9102;
constexpr int32_t kOther = 0x9103;

class ContinuingHost : public FakeHost {
 public:
  struct Ask {
    size_t commandsRun;  // commands run before the ask
    bool plainSince;
    bool operator==(const Ask&) const = default;
  };

  bool MayContinuePass(const Thread& /*thread*/, bool plainSince) override {
    const Ask ask{commands.size(), plainSince};
    asks.push_back(ask);
    return allow(ask);
  }
  bool TakePlainCommand() override {
    return !commands.empty() && plain.count(commands.back().number) != 0;
  }

  std::function<bool(const Ask&)> allow = [](const Ask&) { return true; };
  std::set<int32_t> plain{kPlainA, kPlainB};
  std::vector<Ask> asks;
};

class ContinuationTest : public ThreadTest {
 protected:
  ContinuationTest() { continuing_.memory = &memory_; }

  std::unique_ptr<Thread> StartOn(const std::string& source) {
    WriteScript("main.q9", source);
    auto thread = std::make_unique<Thread>(&continuing_);
    EXPECT_TRUE(thread->Start(0, "main.q9", "", 0));
    return thread;
  }

  // The commands each step ran, step by step, until the thread ends.
  std::vector<std::vector<int32_t>> CommandsPerStep(Thread& thread) {
    std::vector<std::vector<int32_t>> steps;
    bool more = true;
    for (int i = 0; more && i < 100; ++i) {
      const size_t before = continuing_.commands.size();
      more = thread.Step();
      std::vector<int32_t> ran;
      for (size_t c = before; c < continuing_.commands.size(); ++c) {
        ran.push_back(continuing_.commands[c].number);
      }
      steps.push_back(ran);
    }
    EXPECT_FALSE(more) << "the thread did not end";
    return steps;
  }

  ContinuingHost continuing_;  // after the store
};

using Ask = ContinuingHost::Ask;
using Steps = std::vector<std::vector<int32_t>>;

const char* const kThreeCommands = R"(
.label START
    Cmd 0x9101, 1
    Cmd 0x9102
    Cmd 0x9103, 2
    Cmd 0x9101, 3
)";

TEST_F(ContinuationTest, TheThreadGoesOnWhereTheHostAllowsAndYieldsAfterCommandsThatAreNotPlain) {
  struct Case {
    const char* name;
    const char* source;
    std::function<bool(const Ask&)> allow;
    Steps steps;
    std::vector<Ask> asks;
  };
  const Case cases[] = {
      // Every begin marker and every plain command is asked about; the other command yields.
      {"Allowed", kThreeCommands, [](const Ask&) { return true; },
       {{kPlainA, kPlainB, kOther}, {kPlainA}},
       {{0, false}, {1, true}, {1, true}, {2, true}, {2, true}, {3, false}, {4, true}}},
      // Refused everywhere: the two yields of every command, as without a host that allows.
      {"Refused", kThreeCommands, [](const Ask&) { return false; },
       {{}, {kPlainA}, {}, {kPlainB}, {}, {kOther}, {}, {kPlainA}, {}},
       {{0, false}, {1, false}, {1, false}, {2, false}, {2, false}, {3, false}, {4, false}}},
      // A refusal ends the step; the next step's first ask knows of no earlier answer.
      {"RefusedOnce", kThreeCommands, [](const Ask& a) { return a.commandsRun != 2 || !a.plainSince; },
       {{kPlainA, kPlainB}, {kOther}, {kPlainA}},
       {{0, false}, {1, true}, {1, true}, {2, true}, {2, false}, {3, false}, {4, true}}},
      // A read point between two commands is not plain work.
      {"ReadPointBetween", R"(
.label START
    Cmd 0x9101
    ReadPoint 4
    Cmd 0x9102
    Cmd 0x9102
)",
       [](const Ask&) { return true; }, {{kPlainA, kPlainB, kPlainB}},
       {{0, false}, {1, true}, {1, false}, {2, true}, {2, true}, {3, true}}},
      // Arithmetic on stored variables is.
      {"ArithmeticBetween", R"(
.label START
    Cmd 0x9101
    VarGInt 0
    PushInt 3
    AddAssign
    Pop
    Cmd 0x9102
)",
       [](const Ask&) { return true; }, {{kPlainA, kPlainB}},
       {{0, false}, {1, true}, {1, true}, {2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    continuing_.commands.clear();
    continuing_.asks.clear();
    continuing_.allow = c.allow;
    std::unique_ptr<Thread> thread = StartOn(c.source);
    EXPECT_EQ(CommandsPerStep(*thread), c.steps);
    EXPECT_EQ(continuing_.asks, c.asks);
    // The stack is back to the bottom call frame: every command cleaned up after itself.
    EXPECT_EQ(thread->GetStack().GetSize(), 2u);
  }
}

// Per round a begin, a command and a jump: more than a budget of two, which a step that goes on
// past the command's yields must not carry over.
const char* const kFiveRounds = R"(
.label START
loop:
    Cmd 0x9101
    VarGInt 0
    PushInt 1
    AddAssign
    PushInt 5
    Ne
    JumpIfNonZero @loop
)";

TEST_F(ContinuationTest, EachStepTheThreadGoesOnWithStartsWithAFullBudget) {
  std::unique_ptr<Thread> thread = StartOn(kFiveRounds);
  thread->SetStepBudget(2);
  EXPECT_FALSE(thread->Step());
  EXPECT_EQ(G(0), 5);
  EXPECT_EQ(continuing_.commands.size(), 5u);

  // Without the host's leave the budget is spent as before: every begin and command yields.
  memory_.ResetAreaG();
  continuing_.commands.clear();
  continuing_.allow = [](const Ask&) { return false; };
  std::unique_ptr<Thread> plain = StartOn(kFiveRounds);
  plain->SetStepBudget(2);
  EXPECT_EQ(RunToEnd(*plain), 10);
  EXPECT_EQ(G(0), 5);
}

TEST_F(ContinuationTest, TheReferenceInterpreterNeverGoesOn) {
  std::unique_ptr<Thread> thread = StartOn(kThreeCommands);
  thread->UseReferenceInterpreter(true);
  EXPECT_EQ(RunToEnd(*thread), 8);
  EXPECT_TRUE(continuing_.asks.empty());
}

}  // namespace
}  // namespace thread_test
