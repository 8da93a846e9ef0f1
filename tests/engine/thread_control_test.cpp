// Script threads: starting and stepping, jumps, calls and returns, gotos with their warnings,
// commands, read points and the rejection of malformed code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "thread_fixture.h"

namespace thread_test {
namespace {

using ControlTest = ThreadTest;

// Adds n to gi[index].
std::string AddTo(int index, int n = 1) {
  return "VarGInt " + std::to_string(index) + "\nPushInt " + std::to_string(n) +
         "\nAddAssign\nPop\n";
}

TEST_F(ControlTest, StartPlacesTheThreadAtItsLabel) {
  WriteScript("main.q9", AddTo(0) + ".label SECOND\n" + AddTo(1));
  struct Case {
    const char* label;
    int32_t gi0;
  };
  for (const Case& c : {Case{"", 1}, Case{"SECOND", 0}, Case{"MISSING", 1}}) {
    SCOPED_TRACE(c.label);
    memory_.ResetAreaG();
    Thread thread(&host_);
    ASSERT_TRUE(thread.Start(7, "main.q9", c.label, 3));
    EXPECT_EQ(thread.GetNo(), 7);
    EXPECT_EQ(thread.GetType(), 3);
    EXPECT_EQ(thread.GetScriptName(), "main.q9");
    // The bottom call frame.
    ASSERT_EQ(thread.GetStack().GetSize(), 2u);
    EXPECT_EQ(thread.GetStack().At(0)->GetInt(), -1);
    EXPECT_EQ(thread.GetStack().At(1)->GetInt(), -1);
    EXPECT_FALSE(thread.Step());
    EXPECT_TRUE(thread.IsEnded());
    EXPECT_EQ(G(0), c.gi0);
    EXPECT_EQ(G(1), 1);
  }

  Thread failed(&host_);
  EXPECT_FALSE(failed.Start(1, "missing.q9", "", 0));
  EXPECT_EQ(failed.GetCursor(), nullptr);
  EXPECT_EQ(failed.GetStack().GetSize(), 0u);
  EXPECT_EQ(failed.GetScriptName(), "");
  EXPECT_FALSE(failed.Step());  // nothing to run
}

TEST_F(ControlTest, HeldThreadSkipsOneStep) {
  std::unique_ptr<Thread> thread = Start(AddTo(0));
  thread->SetHold(true);
  EXPECT_TRUE(thread->Step());
  EXPECT_FALSE(thread->IsHold());
  EXPECT_EQ(G(0), 0);
  EXPECT_FALSE(thread->Step());
  EXPECT_EQ(G(0), 1);
}

// Found by fuzzing: code that never yields (a jump to itself) kept one step running for ever.
// After its instruction budget the step yields, and the next one goes on where it stopped; the
// plain interpreter counts every instruction, the fast loop its jumps.
TEST_F(ControlTest, CodeThatNeverYieldsYieldsAfterItsBudget) {
  const std::string source = AddTo(0) + "loop:\n" + AddTo(1) + "Jump @loop\n";
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "plain interpreter" : "fast loop");
    memory_.ResetAreaG();
    std::unique_ptr<Thread> thread = Start(source);
    thread->UseReferenceInterpreter(reference);
    EXPECT_EQ(thread->GetStepBudget(), Thread::kDefaultStepBudget);
    thread->SetStepBudget(4 + 5 * 10);  // plain: gi[0] once (4 instructions), 10 rounds of 5
    EXPECT_TRUE(thread->Step());
    EXPECT_FALSE(thread->IsEnded());
    EXPECT_EQ(G(0), 1);
    const int32_t first = G(1);
    EXPECT_GE(first, 10);
    if (reference) {
      EXPECT_EQ(first, 10);
    }
    EXPECT_TRUE(thread->Step());
    EXPECT_FALSE(thread->IsEnded());
    EXPECT_EQ(G(0), 1);
    EXPECT_GT(G(1), first);
  }
  Thread thread(&host_);
  thread.SetStepBudget(0);
  EXPECT_EQ(thread.GetStepBudget(), 1);
}

TEST_F(ControlTest, ConditionalJumpsPopTheirValue) {
  std::unique_ptr<Thread> thread = Run(R"(
    VarGInt 1
    PushInt 10
    Assign
    Pop
  loop:
    VarGInt 0
    VarGInt 1
    AddAssign
    Pop
    VarGInt 1
    PushInt 1
    SubAssign
    JumpIfNonZero @loop
    VarGInt 2
    PushInt 0
    Assign
    JumpIfZero @skip
    VarGInt 3
    PushInt 1
    Assign
    Pop
  skip:
  )");
  EXPECT_EQ(G(0), 55);
  EXPECT_EQ(G(3), 0);
  EXPECT_EQ(thread->GetStack().GetSize(), 2u);
}

TEST_F(ControlTest, CaseEqKeepsTheSwitchValue) {
  for (int value : {1, 2, 3}) {
    SCOPED_TRACE(value);
    memory_.ResetAreaG();
    std::unique_ptr<Thread> thread = Run("PushInt " + std::to_string(value) + R"(
      PushInt 1
      CaseEq
      JumpIfNonZero @one
      PushInt 2
      CaseEq
      JumpIfNonZero @two
      Pop
      Jump @end
    one:
      Pop
      VarGInt 0
      PushInt 10
      Assign
      Pop
      Jump @end
    two:
      Pop
      VarGInt 0
      PushInt 20
      Assign
      Pop
    end:
    )");
    EXPECT_EQ(G(0), value == 1 ? 10 : value == 2 ? 20 : 0);
    EXPECT_EQ(thread->GetStack().GetSize(), 2u);
  }
}

TEST_F(ControlTest, CallsReturnToTheirLandingsAndTheOutermostReturnEnds) {
  std::unique_ptr<Thread> thread = Start(R"(
    Call @sub
    Landing
    VarGInt 0
    PushInt 5
    AddAssign
    Pop
    PushStr "SUB"
    LabelCall
    Landing
    PushStr "AFTER"
    LabelGoto
    VarGInt 3
    PushInt 2
    Assign
    Pop
  .label AFTER
    VarGInt 0
    PushInt 100
    AddAssign
    Pop
    Return              ; the outermost level: the end
    VarGInt 3
    PushInt 1
    Assign
    Pop
  sub:
    VarGInt 0
    PushInt 1
    Assign
    Pop
    Return
  .label SUB
    VarGInt 0
    PushInt 10
    MulAssign
    Pop
    Return
  )");
  EXPECT_FALSE(thread->Step());
  EXPECT_TRUE(thread->IsEnded());
  EXPECT_EQ(G(0), 160);
  EXPECT_EQ(G(3), 0);
  EXPECT_EQ(thread->GetStack().GetSize(), 0u);
}

// A return whose position no longer holds its landing goes to the integer-table entry of the
// landing's number; a number outside the table goes to the end.
TEST_F(ControlTest, ReturnsFindMovedLandingsThroughTheIntegerTable) {
  const std::string tail = R"(
    Return
  wrong:
    Landing 1         ; a landing, but of another number
    VarGInt 0
    PushInt 1
    Assign
    Pop
    Jump -1
  land:
    Landing 0
    VarGInt 1
    PushInt 1
    Assign
    Pop
  )";
  struct Case {
    const char* frame;
    int32_t gi0;
    int32_t gi1;
  };
  const Case cases[] = {
      {"PushInt 0\nPushInt @land", 0, 1},    // the landing is where it was
      {"PushInt 0\nPushInt @wrong", 0, 1},   // another landing there
      {"PushInt 0\nPushInt 99999", 0, 1},    // beyond the code
      {"PushInt 0\nPushInt -1", 0, 1},       // the end
      {"PushInt 7\nPushInt @wrong", 0, 0},   // no entry 7: the end
      {"PushInt 1\nPushInt @land", 1, 0},    // entry 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    memory_.ResetAreaG();
    Run(std::string(c.frame) + tail);
    EXPECT_EQ(G(0), c.gi0);
    EXPECT_EQ(G(1), c.gi1);
  }
}

TEST_F(ControlTest, FileCallReturnsAcrossScripts) {
  WriteScript("sub.q9", AddTo(2) + ".label ENTRY\n" + AddTo(1, 7) + "Return\n");
  std::unique_ptr<Thread> thread = Run(R"(
    PushStr "sub.q9"
    PushStr "ENTRY"
    FileCall
    Landing 3
  )" + AddTo(0));
  EXPECT_EQ(G(1), 7);
  EXPECT_EQ(G(0), 1);
  EXPECT_EQ(G(2), 0);
  EXPECT_EQ(thread->GetScriptName(), "main.q9");
  EXPECT_EQ(thread->GetStack().GetSize(), 2u);
  EXPECT_TRUE(host_.warnings.empty());
  // The called script went back to the bank with the return.
  EXPECT_EQ(host_.bank.GetCount(), 1u);
  EXPECT_NE(host_.bank.Find("main.q9"), nullptr);
}

TEST_F(ControlTest, FileGotoLeavesTheOldScript) {
  WriteScript("sub.q9", AddTo(2) + ".label ENTRY\n" + AddTo(1, 7));
  std::unique_ptr<Thread> thread =
      Run("PushStr \"sub.q9\"\nPushStr \"ENTRY\"\nFileGoto\n" + AddTo(0));
  EXPECT_EQ(G(1), 7);
  EXPECT_EQ(G(0), 0);
  EXPECT_EQ(G(2), 0);
  EXPECT_EQ(thread->GetScriptName(), "sub.q9");
  EXPECT_EQ(host_.bank.GetCount(), 1u);
  EXPECT_NE(host_.bank.Find("sub.q9"), nullptr);
}

// Missing scripts and labels give a warning and the script goes on; a failed call leaves its
// landing number on the stack.
TEST_F(ControlTest, FailedGotosAndCallsWarnAndContinue) {
  WriteScript("sub.q9", AddTo(2) + "Return\n.label ENTRY\n" + AddTo(1, 7));
  struct Case {
    const char* code;
    int32_t warning;
    const char* text;
    size_t depth;   // stack depth at the end
    int32_t gi0;    // the code after the instruction ran
    int32_t gi2;    // sub.q9 was entered at position 0
  };
  const Case cases[] = {
      {"PushStr \"missing.q9\"\nPushStr \"X\"\nFileCall\nLanding 3", WarnFileCall,
       "missing.q9 : X", 3, 1, 0},
      {"PushStr \"sub.q9\"\nPushStr \"NOPE\"\nFileCall\nLanding 3", WarnFileCall,
       "sub.q9 : NOPE", 1, 0, 1},  // sub.q9's return takes the number and one -1
      {"PushStr \"NOPE\"\nLabelCall\nLanding 3", WarnSCall, "main.q9 : NOPE", 3, 1, 0},
      {"PushStr \"missing.q9\"\nPushStr \"X\"\nFileGoto", WarnFileGoto, "missing.q9 : X", 2, 1,
       0},
      {"PushStr \"sub.q9\"\nPushStr \"NOPE\"\nFileGoto", WarnFileGoto, "sub.q9 : NOPE", 0, 0, 1},
      {"PushStr \"NOPE\"\nLabelGoto", WarnSGoto, "main.q9 : NOPE", 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    memory_.ResetAreaG();
    host_.warnings.clear();
    std::unique_ptr<Thread> thread = Run(std::string(c.code) + "\n" + AddTo(0));
    ASSERT_EQ(host_.warnings.size(), 1u);
    EXPECT_EQ(host_.warnings[0].code, c.warning);
    EXPECT_EQ(host_.warnings[0].text, c.text);
    EXPECT_EQ(thread->GetStack().GetSize(), c.depth);
    if (c.depth == 3) {
      EXPECT_EQ(thread->GetStack().At(2)->GetInt(), 3);
    }
    EXPECT_EQ(G(0), c.gi0);
    EXPECT_EQ(G(2), c.gi2);
  }

  // A return into a script that cannot be loaded goes on after the return.
  memory_.ResetAreaG();
  std::unique_ptr<Thread> thread =
      Run("PushInt 0\nPushInt 0\nPushStr \"missing.q9\"\nReturn\n" + AddTo(0));
  EXPECT_EQ(G(0), 1);
  EXPECT_EQ(thread->GetStack().GetSize(), 2u);
}

TEST_F(ControlTest, MalformedCodeEndsTheThreadWithInvalidCode) {
  const char* const cases[] = {
      "Jump 99999",
      "Jump -2",
      "PushInt 0\nJumpIfZero 99999",
      "Call 99999\nLanding",
      "Call @x\nPop\nx:",  // no landing after the call
      "Call 0",            // the code ends after the call
      "PushStr \"x\"\nLabelCall\nPop",
      "PushStr \"a.q9\"\nPushStr \"x\"\nFileCall",
      ".entries 99999\nPushInt 0\nPushInt 5\nReturn",
      ".label FAR, 99999\nPushStr \"FAR\"\nLabelGoto",
      ".byte 0x0c\n.int32 0, -100",  // a block that skips back before the start
      ".byte 0x12",
      ".byte 0x30",
      "Reserved80",
      "Reserved81",
      "ReservedFF",
      "Pop\nPop\nPop",
      "Pop\nPop\nPushInt 1\nCaseEq",
  };
  for (const char* code : cases) {
    SCOPED_TRACE(code);
    std::unique_ptr<Thread> thread = Start(code);
    EXPECT_EQ(ErrorOf([&] { thread->Step(); }), ErrInvalidCode);
    EXPECT_TRUE(thread->IsEnded());
  }
}

// Jumps to -1 and to the end of the code end the thread normally, as does an instruction whose
// operand the code cuts off (it is not executed).
TEST_F(ControlTest, TheEndOfTheCodeEndsTheThread) {
  const char* const cases[] = {
      "Jump -1\nPushInt 1",
      "Jump @end\nPushInt 1\nend:",
      "PushInt 1\nPop\n.byte 0x03, 1, 0",
      ".byte 0x01\n.int32 50\n.byte 65",  // text longer than the code
      ".byte 0x0c\n.int32 0, 100",        // block longer than the code
      ".byte 0x0c\n.int32 0",
      ".byte 0x07, 0",
  };
  for (const char* code : cases) {
    SCOPED_TRACE(code);
    std::unique_ptr<Thread> thread = Start(code);
    EXPECT_FALSE(thread->Step());
    EXPECT_TRUE(thread->IsEnded());
    EXPECT_EQ(thread->GetStack().GetSize(), 2u);
  }
  EXPECT_TRUE(host_.texts.empty());
}

TEST_F(ControlTest, TextYieldsAndBlocksAreSkipped) {
  std::unique_ptr<Thread> thread = Start(R"(
    Block 4 {
      VarGInt 0
      PushInt 1
      Assign
      Pop
    }
    Nop 77
    DebugText "dbg"
    Text "\x82\xa0\\n"
  )" + AddTo(1));
  EXPECT_TRUE(thread->Step());
  ASSERT_EQ(host_.texts.size(), 1u);
  EXPECT_EQ(host_.texts[0].thread, thread.get());
  EXPECT_EQ(host_.texts[0].text, "\x82\xa0\\n");
  EXPECT_EQ(host_.debugTexts, std::vector<std::string>{"dbg"});
  EXPECT_EQ(G(1), 0);
  EXPECT_FALSE(thread->Step());
  EXPECT_EQ(G(0), 0);
  EXPECT_EQ(G(1), 1);
}

TEST_F(ControlTest, CommandsSeeTheirArgumentsAndTheStackIsCleanedUp) {
  std::vector<int32_t> popped;
  host_.handlers[0x1234] = [&](Thread& t) { popped.push_back(t.PopInt()); };
  host_.handlers[0x1235] = [&](Thread& t) {  // takes more than it was given
    for (int i = 0; i < 4; ++i) popped.push_back(t.PopInt());
  };
  host_.handlers[0x1236] = [&](Thread& t) { t.PopString(); };
  host_.handlers[0x1237] = [&](Thread& t) {  // leaves values of its own
    t.PushInt(1);
    t.PushString("x");
  };
  memory_.SetInt(AreaG, 0, 31);

  std::unique_ptr<Thread> thread = Start(R"(
    Cmd 0x1234, 1, "a", G.INT[0]
    Cmd 0x1235, 7
    Cmd 0x1237, 5
    Cmd 0x100c, 1, 2        ; no handler
    Cmd 0x1234
    Command 0x1234          ; no begin marker
    BeginCommand
    Pop                     ; takes the marker itself
    Command 0x1234
    Return
  )");
  // The begin marker yields on its own.
  EXPECT_TRUE(thread->Step());
  EXPECT_TRUE(thread->IsMarkerOnStack());
  EXPECT_EQ(thread->GetStackPos(), 3);
  EXPECT_EQ(thread->GetStack().Top(), thread->GetResultMarker());
  EXPECT_TRUE(thread->Step());
  EXPECT_FALSE(thread->IsMarkerOnStack());
  EXPECT_EQ(thread->GetStack().GetSize(), 2u);
  EXPECT_EQ(RunToEnd(*thread), 11);  // every marker and command yields; the Return ends

  ASSERT_EQ(host_.commands.size(), 7u);
  const std::vector<int32_t> argCounts = {3, 1, 1, 2, 0, 0, 0};
  for (size_t i = 0; i < argCounts.size(); ++i) {
    EXPECT_EQ(host_.commands[i].argCount, argCounts[i]) << i;
  }
  // The handler that took too many got zeros; the call frame below stayed.
  EXPECT_EQ(popped, (std::vector<int32_t>{31, 7, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(thread->IsEnded());
  EXPECT_EQ(thread->GetStack().GetSize(), 0u);

  // Reading a string where no argument is reads the marker's integer.
  thread.reset();
  std::unique_ptr<Thread> strings = Start("Cmd 0x1236\n");
  strings->Step();
  EXPECT_EQ(ErrorOf([&] { strings->Step(); }), ErrConstantAccess);
}

TEST_F(ControlTest, ReadPointsEnterTheirBitsAndRequestSnapshots) {
  const std::string source = "ReadPoint 3\nReadPointSnap0 4\nReadPointSnap1 5\n" + AddTo(0);
  std::unique_ptr<Thread> thread = Start(source);
  ASSERT_EQ(readChecks_.GetCount(), 1u);
  ReadCheck* check = readChecks_.GetEntry(0);

  EXPECT_TRUE(thread->Step());
  EXPECT_EQ(thread->GetLastReadPoint(), 4);
  EXPECT_EQ(host_.snapshotKinds, std::vector<int32_t>{0});
  EXPECT_TRUE(thread->Step());
  EXPECT_EQ(thread->GetLastReadPoint(), 5);
  EXPECT_FALSE(thread->Step());
  EXPECT_EQ(G(0), 1);
  ASSERT_EQ(host_.readPoints.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(host_.readPoints[i].check, check);
    EXPECT_EQ(host_.readPoints[i].number, static_cast<int32_t>(3 + i));
  }
  EXPECT_EQ(host_.snapshotKinds, (std::vector<int32_t>{0, 1}));

  // Refused requests do not yield.
  host_.acceptSnapshots = false;
  host_.snapshotKinds.clear();
  thread.reset();
  std::unique_ptr<Thread> refused = Start(source);
  EXPECT_FALSE(refused->Step());
  EXPECT_EQ(refused->GetLastReadPoint(), 5);
  EXPECT_EQ(host_.snapshotKinds, (std::vector<int32_t>{0, 1}));
}

TEST_F(ControlTest, OperandFormsMatchTheAssemblersTable) {
  std::vector<bool> listed(256, false);
  for (const scriptasm::OpcodeInfo& info : scriptasm::Opcodes()) {
    SCOPED_TRACE(info.name);
    listed[info.code] = true;
    const OperandForm expected = info.form == scriptasm::OperandForm::Int     ? FormInt
                                 : info.form == scriptasm::OperandForm::Text  ? FormText
                                 : info.form == scriptasm::OperandForm::Block ? FormBlock
                                                                              : FormNone;
    EXPECT_EQ(OperandFormOf(info.code), expected);
  }
  for (int op = 0; op < 256; ++op) {
    if (!listed[op]) {
      EXPECT_EQ(OperandFormOf(static_cast<uint8_t>(op)), FormNone) << op;
    }
  }
}

}  // namespace
}  // namespace thread_test
