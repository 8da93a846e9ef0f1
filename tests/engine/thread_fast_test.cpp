// The instruction loop's fast paths against the plain interpreter: random programs, well formed
// and less so, run once each way from the same start must leave the same variables, the same
// error and the same saved thread, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "thread_fixture.h"

namespace thread_test {
namespace {

// Generates random scripts and runs each one twice, first with the reference interpreter and then
// with the fast loop, comparing everything the two runs leave behind. The generator keeps a rough
// count of the stack depth, so that many programs get far while others fail on the way. Each run
// reloads the variable map and starts a new thread on the same script, then gathers the error, the
// yield positions, the variables, the counters and the serialized thread into one result. A second
// test feeds fixed statement sequences through the same two runs.
class RandomProgram {
 public:
  explicit RandomProgram(uint32_t seed) : random_(seed) {}

  std::string Make(int statements) {
    std::string out = ".label START\n";
    int depth = 2;  // the bottom call frame
    int labels = 0;
    for (int i = 0; i < statements; ++i) {
      out += "s" + std::to_string(i) + ":\n";
      out += Statement(depth, i, statements, labels);
    }
    out += "s" + std::to_string(statements) + ":\n";
    return out;
  }

 private:
  // The plain remainder avoids the standard distributions, whose results differ between libraries.
  // n must be positive.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string Int() {
    // Values at the edges of the operators: 0 and -1 as divisors, 31 to 33 around the width of a
    // shift, and both ends of the 32-bit range.
    static const int64_t kInteresting[] = {0, 1, -1, 2, 3, 7, 31, 32, 33, 100, INT32_MIN, INT32_MAX};
    if (Pick(3) == 0) return std::to_string(static_cast<int32_t>(random_()));
    return std::to_string(kInteresting[Pick(static_cast<int>(std::size(kInteresting)))]);
  }

  // A variable push: mostly stored elements, sometimes past the storage or a system variable.
  std::string Var() {
    static const char* const kAreas[] = {"G", "C", "T"};
    static const char* const kTypes[] = {"Int", "Bool", "Str"};
    const int area = Pick(3);
    const int type = Pick(4) == 0 ? 2 : Pick(2);
    int index = Pick(4);
    const int roll = Pick(20);
    if (roll == 0) index = 40;        // past the storage
    if (roll == 1) index = -1;        // "$RESULT"
    if (roll == 2) index = -99999;    // no variable at all
    return std::string("    Var") + kAreas[area] + kTypes[type] + " " + std::to_string(index) + "\n";
  }

  // Targets lie strictly ahead, so generated jumps cannot form a loop. With at = 3 and 12
  // statements, Pick(9) gives 0 to 8 and the target is @s4 to @s12, the last being the label
  // Make() puts at the end.
  std::string Target(int at, int statements) {
    return "@s" + std::to_string(at + 1 + Pick(statements - at));
  }

  // Returns the text of one statement and updates depth to match roughly. The depth is an
  // estimate, since a taken jump skips statements that were already counted. The roll is compared
  // with rising limits, so the width of each band is its chance in percent: 18 to 21 pushes a
  // string in about 4 of 100 cases.
  std::string Statement(int& depth, int at, int statements, int& labels) {
    static const char* const kUnary[] = {"Neg", "BitNot", "Not", "Inc", "Dec"};
    static const char* const kBinary[] = {"Add", "Sub", "Mul", "Div", "Mod", "BitOr", "BitAnd",
                                          "BitXor", "Gt", "Lt", "Shr", "Shl", "Or", "And",
                                          "Eq", "Ne", "Ge", "Le"};
    static const char* const kAssign[] = {"Assign", "MulAssign", "DivAssign", "ModAssign",
                                          "AddAssign", "SubAssign", "ShlAssign", "ShrAssign",
                                          "AndAssign", "OrAssign", "XorAssign"};
    (void)labels;
    const int roll = Pick(100);
    if (roll < 18 || depth < 1) {
      ++depth;
      return Pick(3) == 0 ? "    PushInt " + Int() + "\n" : Var();
    }
    if (roll < 22) {
      ++depth;
      return "    PushStr \"ab" + std::to_string(Pick(10)) + "\"\n";
    }
    if (roll < 30) return std::string("    ") + kUnary[Pick(5)] + "\n";
    if (roll < 34) {
      --depth;
      return "    Pop\n";
    }
    if (roll < 40) {
      --depth;
      return std::string(Pick(2) ? "    JumpIfZero " : "    JumpIfNonZero ") +
             Target(at, statements) + "\n";
    }
    if (roll < 42) return "    Jump " + Target(at, statements) + "\n";
    if (roll < 44) return "    Nop " + Int() + "\n";
    if (roll < 46) {
      ++depth;
      return "    BeginCommand\n";
    }
    if (roll < 48) {
      depth = std::max(depth - 2, 1);
      return "    Command 0x9999\n";
    }
    // The statements below take two values, so a stack counted as shorter gets another integer
    // instead.
    if (depth < 2) {
      ++depth;
      return "    PushInt " + Int() + "\n";
    }
    // Two values taken and one left is the common case; the branches below adjust the count where
    // they differ.
    --depth;
    if (roll < 70) return std::string("    ") + kBinary[Pick(18)] + "\n";
    if (roll < 88) {
      // Assignments: an integer variable target most of the time.
      std::string text;
      // In the remaining third of cases the assignment uses whatever lies on the stack, which need
      // not be a variable.
      if (Pick(3) != 0) {
        --depth;
        text = Var();
        text += "    PushInt " + Int() + "\n";
        ++depth;
        ++depth;
      }
      text += std::string("    ") + kAssign[Pick(11)] + "\n";
      // Without the Pop the assigned value stays for the next statement, which may be a
      // conditional jump that takes it.
      if (Pick(2) == 0) {
        --depth;
        text += "    Pop\n";
      }
      return text;
    }
    if (roll < 94) return "    Index\n";
    // CaseEq keeps the switch value under its result, so this undoes the decrement above: a depth
    // of 3 goes to 2 and back to 3.
    ++depth;
    return "    CaseEq\n";
  }

  std::mt19937 random_;
};

// An error of -1 means that the run ended without a TError.
struct Outcome {
  int32_t error = -1;
  std::vector<std::string> values;
  std::vector<uint8_t> saved;
};

class ThreadFastTest : public ThreadTest {
 protected:
  Outcome RunOnce(bool reference) {
    Bytes map = scriptasm::AssembleMapOrThrow(kThreadMap);
    TMemoryStream mapStream(map.data(), static_cast<uint32_t>(map.size()), 0);
    // Loading the map anew gives both runs the same starting variables; without it the second
    // would start from what the first stored.
    EXPECT_TRUE(memory_.LoadMemoryMapFrom(mapStream));
    system_.draws = 0;

    Outcome outcome;
    Thread thread(&host_);
    EXPECT_TRUE(thread.Start(0, "main.q9", "", 0));
    thread.UseReferenceInterpreter(reference);
    // Where each step yielded: the command instructions must yield where the plain path does.
    std::string yields = "yields";
    try {
      // The limit of 1000 steps keeps a thread that goes on yielding from hanging the test.
      for (int steps = 0; steps < 1000 && thread.Step(); ++steps) {
        yields += " " + std::to_string(thread.GetPosition());
      }
    } catch (const TError& error) {
      // The error is only noted, so the variables and the thread are still collected as the
      // failing instruction left them and must match too.
      outcome.error = error.GetCode();
    }
    outcome.values.push_back(yields);
    for (int32_t area = AreaG; area <= AreaT; ++area) {
      for (int32_t type = ValueInt; type <= ValueStr; ++type) {
        // Bools are read eight past Count: a Count of 4 compares indices 0 to 11.
        const int32_t count = memory_.GetTable(area, type).Count + (type == ValueBool ? 8 : 0);
        for (int32_t i = 0; i < count; ++i) {
          if (type == ValueInt) outcome.values.push_back(std::to_string(memory_.GetInt(area, i)));
          if (type == ValueBool) outcome.values.push_back(memory_.GetBool(area, i) ? "1" : "0");
          if (type == ValueStr) outcome.values.push_back(memory_.GetString(area, i));
        }
      }
    }
    outcome.values.push_back("draws " + std::to_string(system_.draws));
    outcome.values.push_back("commands " + std::to_string(host_.commands.size()));
    TMemoryStream saved;
    {
      // The inner scope destroys the archive before the buffer is read, so anything written by its
      // destructor is included.
      TArchive archive(&saved, true);
      thread.Serialize(&archive);
    }
    outcome.saved.assign(saved.GetBuffer(), saved.GetBuffer() + saved.GetSize());
    // The host is shared by both runs, so its command list must be empty again before the next
    // count.
    host_.commands.clear();
    return outcome;
  }
};

TEST_F(ThreadFastTest, RandomProgramsGiveWhatThePlainInterpreterGives) {
  int errors = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    RandomProgram generator(seed);
    // Lengths run from 12 statements (seed 40) to 51 (seed 39).
    const std::string source = generator.Make(12 + static_cast<int>(seed % 40));
    WriteScript("main.q9", source);
    const Outcome plain = RunOnce(true);
    const Outcome fast = RunOnce(false);
    if (plain.error != -1) ++errors;
    ASSERT_EQ(plain.error, fast.error) << "seed " << seed << "\n" << source;
    ASSERT_EQ(plain.values, fast.values) << "seed " << seed << "\n" << source;
    ASSERT_EQ(plain.saved, fast.saved) << "seed " << seed << "\n" << source;
  }
  // Both kinds of run are exercised: programs that end and programs that fail on the way.
  EXPECT_GT(errors, 20);
  EXPECT_LT(errors, 380);
}

// The statements the fast loop runs on the storage directly, next to the end of the code, with
// stored and unstored targets, and with a jump target the plain path must refuse.
TEST_F(ThreadFastTest, FusedStatementsMatchThePlainInterpreter) {
  // The target 99999 lies beyond the code and fails only if the jump is taken: 3 Eq 4 gives 0, so
  // JumpIfZero takes it, while 3 Eq 3 passes by. Dividing -2147483648 by -1 has a result that does
  // not fit in 32 bits, and there too both ways must agree.
  const char* const kCases[] = {
      "VarGInt 0\nPushInt 5\nAddAssign\nPop\n",
      "VarGInt 0\nVarGInt 0\nAddAssign\nPop\nVarGInt 0\nPushInt 3\nMulAssign\n",
      "VarGInt 1\nPushInt 9\nAssign\nJumpIfNonZero @end\nVarGInt 2\nPushInt 1\nAssign\nPop\nend:\n",
      "VarGInt 1\nPushInt 0\nAssign\nJumpIfZero 99999\n",
      "VarGInt 40\nPushInt 1\nAddAssign\nPop\n",
      "VarGInt -1\nPushInt 1\nAssign\nPop\n",
      "VarGInt 0\nPushInt 0\nDivAssign\nPop\nVarGInt 0\nPushInt -1\nModAssign\nPop\n",
      "PushInt 3\nPushInt 3\nEq\nJumpIfZero 99999\n",
      "PushInt 3\nPushInt 4\nEq\nJumpIfZero 99999\n",
      "VarGInt 0\nPushInt -2147483648\nAssign\nPop\nVarGInt 0\nPushInt -1\nDivAssign\nPop\n",
      // A variable and an integer with a binary operator: the result left, or taken by a jump.
      "VarGInt 0\nPushInt 9\nAssign\nPop\nVarGInt 0\nPushInt 7\nSub\nVarGInt 0\nPushInt 2\nShl\n",
      "VarGInt 0\nPushInt 13\nAssign\nPop\nVarCInt 1\nVarGInt 0\nBitAnd\nVarTInt 2\nPushInt 3\nLe\n",
      ("VarGInt 0\nPushInt 5\nAssign\nPop\nVarGInt 0\nPushInt 5\nNe\nJumpIfNonZero 99999\n"
       "VarGInt 0\nPushInt 5\nEq\nJumpIfZero 99999\nVarGInt 0\nPushInt 0\nDiv\nVarGInt 0\nPushInt 0\nMod\n"),
      "VarGInt 40\nPushInt 1\nAdd\n",
      "VarGInt 0\nPushInt 1\nOr\nVarGInt 0\nPushInt 1\nAnd\n",
      "VarGInt 0\nPushInt 1\nGt\n",
  };
  for (const char* body : kCases) {
    WriteScript("main.q9", std::string(".label START\n") + body);
    const Outcome plain = RunOnce(true);
    const Outcome fast = RunOnce(false);
    // EXPECT lets the remaining cases run after a mismatch, unlike the ASSERT in the random test,
    // which stops at the first bad seed.
    EXPECT_EQ(plain.error, fast.error) << body;
    EXPECT_EQ(plain.values, fast.values) << body;
    EXPECT_EQ(plain.saved, fast.saved) << body;
  }
}

}  // namespace
}  // namespace thread_test
