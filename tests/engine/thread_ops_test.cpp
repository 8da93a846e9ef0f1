// Script threads: operators, assignments and variable pushes, checked through the variable store.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "thread_fixture.h"

namespace thread_test {
namespace {

using OpsTest = ThreadTest;

// One operator check. The code runs with gi[0] already pushed beneath it and an Assign after it,
// so it has to leave exactly one number above that variable; the name only labels a failure.
struct ExprCase {
  const char* name;
  const char* code;  // leaves one value on the stack
  int32_t expected;
};

// Every operator, with the signs, wrapping and shift counts that matter.
const ExprCase kExprCases[] = {
    {"sub", "PushInt 2\nPushInt 5\nSub", -3},
    {"div", "PushInt 7\nPushInt 2\nDiv", 3},
    {"div negative", "PushInt -7\nPushInt 2\nDiv", -3},
    {"div negative divisor", "PushInt 7\nPushInt -2\nDiv", -3},
    {"mod negative", "PushInt -7\nPushInt 2\nMod", -1},
    {"mod negative divisor", "PushInt 7\nPushInt -2\nMod", 1},
    {"div by zero", "PushInt 5\nPushInt 0\nDiv", 0},
    {"mod by zero", "PushInt 5\nPushInt 0\nMod", 0},
    {"min div -1", "PushInt -2147483648\nPushInt -1\nDiv", 0},
    {"min mod -1", "PushInt -2147483648\nPushInt -1\nMod", 0},
    {"add wraps", "PushInt 0x7fffffff\nPushInt 1\nAdd", INT_MIN},
    {"sub wraps", "PushInt -2147483648\nPushInt 1\nSub", INT_MAX},
    {"mul", "PushInt -3\nPushInt 7\nMul", -21},
    {"mul wraps", "PushInt 0x10000\nPushInt 0x10000\nMul", 0},
    {"mul wraps sign", "PushInt 0x7fffffff\nPushInt 2\nMul", -2},
    {"neg", "PushInt 5\nNeg", -5},
    {"neg min", "PushInt -2147483648\nNeg", INT_MIN},
    {"shl count mod 32", "PushInt 1\nPushInt 33\nShl", 2},
    {"shl count 32", "PushInt 3\nPushInt 32\nShl", 3},
    {"shl negative count", "PushInt 1\nPushInt -1\nShl", INT_MIN},
    {"shl into sign", "PushInt 0x40000000\nPushInt 1\nShl", INT_MIN},
    {"shl negative value", "PushInt -3\nPushInt 2\nShl", -12},
    {"shr arithmetic", "PushInt -8\nPushInt 1\nShr", -4},
    {"shr count mod 32", "PushInt -1\nPushInt 40\nShr", -1},
    {"shr positive", "PushInt 0x40000000\nPushInt 33\nShr", 0x20000000},
    {"bit or", "PushInt 0x0f\nPushInt 0xf0\nBitOr", 0xff},
    {"bit and", "PushInt 0x0ff\nPushInt 0xf0f\nBitAnd", 0x00f},
    {"bit xor", "PushInt 0xff\nPushInt 0x0f\nBitXor", 0xf0},
    {"bit not", "PushInt 0\nBitNot", -1},
    {"not zero", "PushInt 0\nNot", 1},
    {"not nonzero", "PushInt -1\nNot", 0},
    {"gt signed", "PushInt -1\nPushInt 1\nGt", 0},
    {"lt signed", "PushInt -1\nPushInt 1\nLt", 1},
    {"ge equal", "PushInt 3\nPushInt 3\nGe", 1},
    {"le greater", "PushInt 4\nPushInt 3\nLe", 0},
    {"eq", "PushInt 4\nPushInt 4\nEq", 1},
    {"ne", "PushInt 4\nPushInt 4\nNe", 0},
    {"inc wraps", "PushInt 0x7fffffff\nInc", INT_MIN},
    {"dec wraps", "PushInt -2147483648\nDec", INT_MAX},
    {"or false false", "PushInt 0\nPushInt 0\nOr", 0},
    {"or false true", "PushInt 0\nPushInt 5\nOr", 1},
    {"or true", "PushInt 3\nPushInt 0\nOr", 1},
    {"and true true", "PushInt 3\nPushInt -5\nAnd", 1},
    {"and true false", "PushInt 3\nPushInt 0\nAnd", 0},
    {"and false", "PushInt 0\nPushInt 5\nAnd", 0},
    {"push alt", "PushIntAlt -9", -9},
    {"bool variable reads 0 or 1", "VarGBool 0\nPushInt 1\nAssign\nPop\nVarGBool 0\nPushInt 0\nAdd", 1},
};

// Each case is wrapped as gi[0] = expression, so the result is read back from the store instead of
// the stack. For "shl count mod 32" the count 33 acts as 33 mod 32 = 1 and 1 becomes 2; a count of
// -1 acts as 31 and moves the 1 into the sign bit, giving INT_MIN.
TEST_F(OpsTest, OperatorsComputeIn32Bits) {
  for (const ExprCase& c : kExprCases) {
    SCOPED_TRACE(c.name);
    // The store outlives the case, and neighbours such as "div by zero" and "mod by zero" expect
    // the same 0. No case expects 12345, so a run that stores nothing can't pass on the previous
    // result.
    memory_.SetInt(AreaG, 0, 12345);
    // The thread lives for one iteration only. One kept longer would still hold the previous
    // main.q9 in the bank when the next case writes its own script under that name.
    std::unique_ptr<Thread> thread = Run(std::string("VarGInt 0\n") + c.code + "\nAssign\nPop\n");
    EXPECT_EQ(G(0), c.expected);
    // Catches an operator that computes the right value but pops too few operands or pushes
    // something extra.
    EXPECT_EQ(thread->GetStack().GetSize(), 2u);  // only the bottom call frame is left
  }
}

// One compound assignment: left is what gi[0] holds beforehand, right is pushed as a constant, and
// expected applies both to the variable afterwards and to the value the operator pushes.
struct AssignCase {
  const char* op;
  int32_t left;
  int32_t right;
  int32_t expected;
};

// Division truncates toward zero, so -7 / 2 gives -3 with remainder -1, and a zero divisor gives 0
// for both operators. Sums wrap: 0 - INT_MIN is INT_MIN again.
const AssignCase kAssignCases[] = {
    {"MulAssign", 6, 7, 42},
    {"DivAssign", -7, 2, -3},
    {"DivAssign", 5, 0, 0},
    {"ModAssign", -7, 2, -1},
    {"ModAssign", 5, 0, 0},
    {"AddAssign", INT_MAX, 1, INT_MIN},
    {"SubAssign", 0, INT_MIN, INT_MIN},
    {"ShlAssign", 1, 33, 2},
    {"ShrAssign", -8, 1, -4},
    {"AndAssign", 0x0ff, 0xf0f, 0x00f},
    {"OrAssign", 0x0f, 0xf0, 0xff},
    {"XorAssign", 0xff, 0x0f, 0xf0},
};

// gi[1] is pushed first and waits at the bottom while the operator consumes gi[0] and the
// constant. With 6 and 7, MulAssign stores 42 in gi[0] and pushes 42, which the plain Assign then
// puts into gi[1].
TEST_F(OpsTest, CompoundAssignmentsStoreAndPushTheResult) {
  for (const AssignCase& c : kAssignCases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.left) + ", " + std::to_string(c.right));
    memory_.SetInt(AreaG, 0, c.left);
    // The AddAssign and SubAssign cases in a row both expect INT_MIN, so a value left in gi[1] by
    // the first would hide a missing push in the second.
    memory_.SetInt(AreaG, 1, 12345);
    // gi[1] = (gi[0] op= right)
    Run("VarGInt 1\nVarGInt 0\nPushInt " + std::to_string(c.right) + "\n" + c.op +
        "\nAssign\nPop\n");
    EXPECT_EQ(G(0), c.expected);
    EXPECT_EQ(G(1), c.expected);
  }
}

// The inner assignment's result goes to an int variable, which shows the difference between the
// value pushed and the truth stored.
TEST_F(OpsTest, AssignmentToBoolStoresTruthAndPushesTheValue) {
  Run(R"(
    VarGInt 0
    VarGBool 1
    PushInt 5
    Assign          ; gb[1] = 5 stores true and gives 5
    Assign
    Pop
    VarGInt 1
    VarGBool 2
    PushInt 0
    Assign
    Assign
    Pop
    VarGInt 2
    VarGBool 1
    PushInt 6
    AddAssign       ; 1 + 6: stores true, gives 7
    Assign
    Pop
  )");
  EXPECT_TRUE(memory_.GetBool(AreaG, 1));
  // Would be 1 if Assign pushed what the bool reads back as.
  EXPECT_EQ(G(0), 5);
  EXPECT_FALSE(memory_.GetBool(AreaG, 2));
  EXPECT_EQ(G(1), 0);
  // The left operand counts as 1, not the 5 assigned earlier, because the bool kept only its
  // truth.
  EXPECT_EQ(G(2), 7);
}

// Inc and Dec push a changed copy of the value. Both start from the same gi[1], so if Inc wrote
// back, Dec would give 10 instead of 9.
TEST_F(OpsTest, IncAndDecLeaveTheVariable) {
  memory_.SetInt(AreaG, 1, 10);
  Run("VarGInt 0\nVarGInt 1\nInc\nAssign\nPop\nVarGInt 2\nVarGInt 1\nDec\nAssign\nPop\n");
  EXPECT_EQ(G(0), 11);
  EXPECT_EQ(G(2), 9);
  EXPECT_EQ(G(1), 10);
}

// The right operand of Or and And is read only when the left one does not decide; "@RAND"
// draws a number on every read.
TEST_F(OpsTest, ShortCircuitOperatorsSkipTheirRightOperand) {
  // The code has to leave one value, since the loop appends a Pop. Pushing the variable draws
  // nothing by itself, as the cases with 0 draws show; the Add case confirms that an ordinary
  // operator reads it once.
  struct Case {
    const char* code;
    int draws;
  };
  const Case cases[] = {
      {"PushInt 1\nVarCInt -10001\nOr", 0},
      {"PushInt 0\nVarCInt -10001\nOr", 1},
      {"PushInt 0\nVarCInt -10001\nAnd", 0},
      {"PushInt 1\nVarCInt -10001\nAnd", 1},
      {"VarCInt -10001\nPushInt 0\nAdd", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The counter belongs to the fixture and would otherwise add up over the cases.
    system_.draws = 0;
    Run(std::string(c.code) + "\nPop\n");
    EXPECT_EQ(system_.draws, c.draws);
  }
}

TEST_F(OpsTest, WrongValueKindsThrow) {
  struct Case {
    const char* code;
    int error;
  };
  // The code depends on what is misused: a constant where a variable is needed or of the wrong
  // type, a string variable used as a number, a number variable used as a label, an index outside
  // the area (99 with 8 ints declared), or an unknown negative index.
  const Case cases[] = {
      {"PushInt 1\nPushInt 2\nAssign", ErrConstantAccess},
      {"PushInt 1\nPushInt 2\nAddAssign", ErrConstantAccess},
      {"PushStr \"a\"\nPushInt 1\nAdd", ErrConstantAccess},
      {"PushInt 1\nPushStr \"a\"\nSub", ErrConstantAccess},
      {"PushStr \"a\"\nNeg", ErrConstantAccess},
      {"VarGStr 0\nPushInt 1\nAdd", ErrStringMemoryAccess},
      {"VarGStr 0\nPushInt 1\nAssign", ErrStringMemoryAccess},
      {"PushInt 1\nPushInt 0\nIndex", ErrConstantAccess},
      {"PushStr \"s\"\nPushInt 0\nIndex", ErrConstantAccess},
      {"VarGInt 0\nLabelGoto", ErrNumberMemoryAccess},
      {"VarGBool 0\nLabelGoto", ErrNumberMemoryAccess},
      {"PushInt 5\nLabelGoto", ErrConstantAccess},
      {"VarGInt 99\nPushInt 0\nAssign", ErrVariableAccess},
      {"VarGInt 0\nPushInt 100\nIndex\nPushInt 1\nAssign", ErrVariableAccess},
      {"VarGInt -5\nPushInt 1\nAssign", ErrSystemVariableAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Start only loads the script; the error has to come out of the first Step, so that call alone
    // is wrapped.
    std::unique_ptr<Thread> thread = Start(c.code);
    EXPECT_EQ(ErrorOf([&] { thread->Step(); }), c.error);
  }
}

TEST_F(OpsTest, VariablePushesReachEveryAreaAndType) {
  // Makes the $THREAD.EXIST[3] read at the end of the script give 1.
  system_.threads[3] = true;
  // Without a previous text, the empty string stored later could not be told from a command that
  // did nothing.
  memory_.SetString(AreaT, 0, "old");
  // Index adds to the index of the variable below it, so gs[0][3] is gs[3]. The string commands
  // push the variable first and the text second, because the fake host pops them in reverse.
  Run(R"(
    VarGInt 3
    PushInt 1
    Assign
    Pop
    VarGBool 5          ; a spare bit beyond the 4 declared
    PushInt 1
    Assign
    Pop
    VarCInt 2
    PushInt 2
    Assign
    Pop
    VarCBool 1
    PushInt 1
    Assign
    Pop
    VarTInt 3
    PushInt 3
    Assign
    Pop
    VarTBool 2
    PushInt 1
    Assign
    Pop
    Cmd 0x9001, G.STR[2], "g"
    Cmd 0x9001, C.STR[1], "\x83\x41"
    Cmd 0x9001, T.STR[0], empty(-3)
    VarGInt 2           ; gi[2][3] is gi[5]
    PushInt 3
    Index
    PushInt 55
    Assign
    Pop
    VarGInt 6           ; gi[6] = gi[0][5]
    VarGInt 0
    PushInt 5
    Index
    Assign
    Pop
    BeginCommand        ; gs[0][3] = "idx"
    VarGStr 0
    PushInt 3
    Index
    PushStr "idx"
    Command 0x9001
    VarGInt -1          ; $RESULT
    PushInt 42
    Assign
    Pop
    VarGInt 7           ; gi[7] = $THREAD.EXIST[3]
    VarGBool -11260
    PushInt 3
    Index
    Assign
    Pop
  )");
  EXPECT_EQ(G(3), 1);
  EXPECT_TRUE(memory_.GetBool(AreaG, 5));
  EXPECT_EQ(memory_.GetInt(AreaC, 2), 2);
  EXPECT_TRUE(memory_.GetBool(AreaC, 1));
  EXPECT_EQ(memory_.GetInt(AreaT, 3), 3);
  EXPECT_TRUE(memory_.GetBool(AreaT, 2));
  EXPECT_EQ(memory_.GetString(AreaG, 2), "g");
  // The raw string hands the escapes to the assembler undecoded, while this literal is decoded by
  // C++; both mean the same two bytes.
  EXPECT_EQ(memory_.GetString(AreaC, 1), "\x83\x41");
  EXPECT_EQ(memory_.GetString(AreaT, 0), "");
  EXPECT_EQ(G(5), 55);
  // Relies on the script having stored 55 in gi[5] before this read of gi[0][5].
  EXPECT_EQ(G(6), 55);
  EXPECT_EQ(memory_.GetString(AreaG, 3), "idx");
  // A negative index goes to the system variable source, not to the G area.
  EXPECT_EQ(system_.result, 42);
  EXPECT_EQ(G(7), 1);
}

}  // namespace
}  // namespace thread_test
