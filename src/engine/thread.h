// A script thread: one running script. It has a position in one compiled script (through its
// cursor from the script bank), an operand stack of values, and the few registers that saving
// needs. The script core owns up to 256 threads and steps the current one once per pass of its
// main loop. A step runs instructions until one yields (message text, a built-in command, the
// begin-command marker, a read point whose snapshot request was accepted) or the code ends.
// Nothing here blocks: a command that must wait starts a job that holds the thread, and a held
// thread skips its steps until the job ends.
//
// Instructions are one opcode byte and an operand: none, an int32 (little-endian), a text
// (int32 length N, then N bytes in the scrambled form, byte i stored as byte + i + N; a negative
// N is the empty string) or a block (int32 A, int32 N, then N bytes). An instruction whose
// operand is cut off by the end of the code is not executed: the code counts as exhausted there.
//
// All operators work on 32-bit integers and wrap as the original processor did: + - * and
// negation wrap, shift counts are taken modulo 32, >> is arithmetic. Division and remainder by
// zero give 0; the most negative integer divided by -1 gives itself (the wrapped quotient, as
// its negation does) with the remainder 0.
//
// Malformed code is rejected with TError ErrInvalidCode (0x1002) and the thread ends: an
// undefined or reserved opcode, a call without its landing, popping an empty stack, or a jump,
// call or return target outside the code (other than -1, which is the end of the code).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/value.h"

class TArchive;
class TMemoryStream;
class TScriptCursor;
class ThreadHost;

// The instruction set.
enum Opcode : uint8_t {
  OpText = 0x01,
  OpPushStr = 0x02,
  OpPushInt = 0x03,
  OpPop = 0x04,
  OpCommand = 0x05,
  OpBeginCommand = 0x06,
  OpJump = 0x07,
  OpJumpIfZero = 0x08,
  OpJumpIfNonZero = 0x09,
  OpCall = 0x0a,
  OpNop = 0x0b,
  OpBlock = 0x0c,
  OpCaseEq = 0x0d,
  OpReturn = 0x0e,
  OpDebugText = 0x0f,
  OpFileGoto = 0x10,
  OpFileCall = 0x11,
  OpPushIntAlt = 0x13,
  OpLanding = 0x14,
  OpLabelGoto = 0x15,
  OpLabelCall = 0x16,
  OpReadPoint = 0x20,
  OpReadPointSnap0 = 0x21,
  OpReadPointSnap1 = 0x22,
  OpVarGInt = 0x40,
  OpVarGBool = 0x41,
  OpVarGStr = 0x42,
  OpVarCInt = 0x44,
  OpVarCBool = 0x45,
  OpVarCStr = 0x46,
  OpVarTInt = 0x51,
  OpVarTBool = 0x52,
  OpVarTStr = 0x53,
  OpReserved80 = 0x80,
  OpReserved81 = 0x81,
  OpNeg = 0x82,
  OpAdd = 0x83,
  OpSub = 0x84,
  OpMul = 0x85,
  OpDiv = 0x86,
  OpMod = 0x87,
  OpBitOr = 0x88,
  OpBitAnd = 0x89,
  OpBitNot = 0x8a,
  OpBitXor = 0x8b,
  OpNot = 0x8c,
  OpGt = 0x8d,
  OpLt = 0x8e,
  OpShr = 0x8f,
  OpShl = 0x90,
  OpOr = 0x91,
  OpAnd = 0x92,
  OpEq = 0x93,
  OpNe = 0x94,
  OpGe = 0x95,
  OpLe = 0x96,
  OpInc = 0x97,
  OpDec = 0x98,
  OpAssign = 0x9a,
  OpMulAssign = 0x9b,
  OpDivAssign = 0x9c,
  OpModAssign = 0x9d,
  OpAddAssign = 0x9e,
  OpSubAssign = 0x9f,
  OpShlAssign = 0xa0,
  OpShrAssign = 0xa1,
  OpAndAssign = 0xa2,
  OpOrAssign = 0xa3,
  OpXorAssign = 0xa4,
  OpIndex = 0xf0,
  OpReservedFF = 0xff,
};

// Operand forms as the operand-length table gives them: 0 none, 1..98 that many bytes, 99 and
// up (entry - 99) bytes followed by an int32 length and that many bytes.
enum OperandForm : uint8_t {
  FormNone = 0,
  FormInt = 4,
  FormText = 99,
  FormBlock = 103,
};

// The operand form of an opcode; opcodes the table does not list count as FormNone.
OperandForm OperandFormOf(uint8_t opcode);

class Thread {
 public:
  // An empty thread: no script, empty stack, not held, LastReadPoint -1. host must outlive it.
  explicit Thread(ThreadHost* host);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Gives the cursor back to the script bank and deletes the values on the stack.
  virtual ~Thread();

  // Section "Thread": the script reference (section "ScriptBank": name and position), "Pos"
  // (compact integer), "Size" (one byte, up to 16) and "Data" (that many code bytes from the
  // position), "LastReadPoint" (compact integer), the value stack, "No" (16 bits), "Type" (one
  // byte), "Flag" (Hold bit 0, Ended bit 1) and "StackPos" (one byte).
  // Loading puts the thread back on its script; when the code at the saved position is not what
  // was saved (the script changed, became shorter, or the saved Size is above 16) it resumes at
  // the first read point numbered LastReadPoint or more, or failing that at the first read point
  // at or after the saved position. A script that cannot be opened throws TError ErrExchange.
  virtual void Serialize(TArchive* archive);
  // Moves to just after the first read point numbered readPoint or more; a negative readPoint
  // also stops after the A bytes of the first block. False, with the position kept, when there
  // is none.
  virtual bool SeekReadPoint(int32_t readPoint);
  // Moves to just after the first read point whose end lies at position or beyond. False, with
  // the position kept, when there is none.
  virtual bool SeekPosition(int32_t position);

  // Acquires the script and starts at the label (an empty label, or one the script lacks,
  // starts at position 0); sets No and Type, clears Ended and pushes the bottom call frame (two
  // integers -1: a return at the outermost level ends the thread). False, with nothing changed,
  // when the script cannot be loaded.
  bool Start(int32_t number, const std::string& script, const std::string& label, int32_t type);
  // A held thread only clears Hold (true). Otherwise Execute; when the code is exhausted, Ended
  // is set and the result is false.
  bool Step();
  // The instruction loop: true when an instruction yielded, false when the code is exhausted.
  // The common instructions on integers run straight from the code bytes; every other
  // instruction, and a common one whose values are not plain integers, runs through
  // ExecuteOne, so both ways give the same result.
  // After GetStepBudget instructions (the fast loop counts its jumps only: code without jumps
  // ends by itself) it yields too, so that code that never yields (a jump to itself) cannot stop
  // the frames: it goes on in the next step.
  // Where the begin marker or a plain command (ThreadHost::TakePlainCommand) would yield, the
  // host may let the thread go on as its next step would (ThreadHost::MayContinuePass), with a
  // new budget; the plain interpreter (ExecuteReference) always yields.
  bool Execute();
  static constexpr int32_t kDefaultStepBudget = 1 << 20;
  int32_t GetStepBudget() const { return stepBudget_; }
  // At least 1.
  void SetStepBudget(int32_t instructions) { stepBudget_ = instructions < 1 ? 1 : instructions; }
  // The budget that new threads get (kDefaultStepBudget unless a tool sets another).
  static int32_t& NewThreadStepBudget() {
    static int32_t budget = kDefaultStepBudget;
    return budget;
  }
  // The same loop with every instruction run through ExecuteOne: the plain interpreter that the
  // fast loop is checked against.
  bool ExecuteReference();
  // Makes Execute run the plain interpreter only (for the tests that compare the two).
  void UseReferenceInterpreter(bool reference) { reference_ = reference; }

  // Positions. -1 is the end of the code; any other position must lie inside the code (its end
  // included), else the thread ends with ErrInvalidCode.
  void Jump(int32_t position);
  // An empty label goes to position 0. False, with no move, when the script has no such label.
  bool JumpToLabel(const std::string& label);
  // Returns to position when the landing numbered number is still there (the thread then stands
  // just after it); otherwise to the integer-table entry of that number, or to the end when the
  // table has none. False when it went to the end.
  bool JumpToEntry(int32_t position, int32_t number);
  // Other scripts: the script is acquired (false, with nothing changed, when it cannot be
  // loaded), the old one given back, and the thread moves on the new script from position 0.
  // The result is then that of the move (a missing label leaves the thread at position 0).
  bool GotoScript(const std::string& script, int32_t position);
  bool GotoScriptLabel(const std::string& script, const std::string& label);
  bool GotoScriptEntry(const std::string& script, int32_t position, int32_t number);
  // Calls: push the landing number and the current position, then move.
  void Call(int32_t position, int32_t number);
  bool CallLabel(const std::string& label, int32_t number);
  // The instruction at the position must be a landing (else ErrInvalidCode): returns its number
  // and leaves the position at the landing. Used by the calls and by commands that are followed
  // by a landing.
  int32_t PeekLanding();

  // Stack. While a command runs, its handler sees only the values above the begin marker: a
  // pop beyond them takes nothing from the stack and gives an integer 0 (what the marker itself
  // would read as). Outside a command, popping an empty stack is ErrInvalidCode.
  std::unique_ptr<TValue> Pop();
  void PopDelete();
  // Pop, read and delete.
  int32_t PopInt();
  std::string PopString();
  void PushInt(int32_t value);
  void PushString(const std::string& text);
  void PushVar(int32_t area, int32_t type, int32_t index);
  void PushValue(std::unique_ptr<TValue> value);

  // Built-in commands. BeginCommand pushes the result marker and records StackPos. Command runs
  // the command with the values above the marker as its arguments (ArgCount of them; none when
  // no marker is on the stack), then deletes the values it left, down to and including the
  // marker, never below StackPos - 1.
  void BeginCommand();
  void Command(int32_t number);

  // The current script's name; empty without a script.
  const std::string& GetScriptName() const;
  // The code position; 0 without a script.
  int32_t GetPosition() const;
  TScriptCursor* GetCursor() const { return cursor_; }
  ThreadHost* GetHost() const { return host_; }
  const ValueStack& GetStack() const { return stack_; }

  int32_t GetNo() const { return no_; }
  int32_t GetType() const { return type_; }
  bool IsHold() const { return hold_; }
  // Set by a job that holds the thread; the next Step only clears it.
  void SetHold(bool hold) { hold_ = hold; }
  bool IsEnded() const { return ended_; }
  int32_t GetLastReadPoint() const { return lastReadPoint_; }
  const TValue* GetResultMarker() const { return resultMarker_.get(); }
  bool IsMarkerOnStack() const { return markerCount_ > 0; }
  int32_t GetStackPos() const { return stackPos_; }
  // The number of arguments of the command that runs.
  int32_t GetArgCount() const { return argCount_; }

 private:
  // A value popped by an instruction, deleted at the end of its scope (the result marker, which
  // the thread owns, is never deleted).
  class Popped {
   public:
    Popped(Thread& thread, TValue* value) : thread_(thread), value_(value) {}
    Popped(const Popped&) = delete;
    Popped& operator=(const Popped&) = delete;
    ~Popped() { thread_.Discard(value_); }
    TValue* operator->() const { return value_; }
    TValue* Release() {
      TValue* v = value_;
      value_ = nullptr;
      return v;
    }

   private:
    Thread& thread_;
    TValue* value_;
  };

  enum StepResult { StepContinue, StepYield, StepExhausted };

  TMemoryStream* Code() const;
  // One instruction from the code stream's position.
  StepResult ExecuteOne();
  // Runs instructions from pc for as long as they can take the fast way; pc is left at the first
  // one that cannot (or at the last few bytes of the code, which ExecuteOne reads with its
  // checks), or after a begin marker that yields (yieldedInFast_), or with the stream's position
  // the thread's after a command that yields (commandRanInFast_).
  void ExecuteFast(const uint8_t* bytes, uint32_t size, uint32_t& pc);
  // At a yield of a command call: asks the host whether the thread may go on in this step (see
  // ThreadHost::MayContinuePass); when it may, the budget starts again as for a new step.
  bool ContinuePass(bool& plainSince);
  // Marks the thread ended and throws ErrInvalidCode.
  [[noreturn]] void InvalidCode();
  // Operand reads; false when the code ends inside the operand (the position is then the end).
  bool ReadIntOperand(int32_t& value);
  bool ReadStringOperand(std::string& text);
  void ReleaseCursor();
  void InstallCursor(TScriptCursor* cursor);
  TScriptCursor* AcquireScript(const std::string& script);

  TValue* PopRaw();
  Popped PopValue() { return Popped(*this, PopRaw()); }
  void PushRaw(TValue* value);
  void Discard(TValue* value);
  void ClearStack();

  template <typename F>
  void Unary(F op);
  template <typename F>
  void Binary(F op);
  template <typename F>
  void CompoundAssign(F op);
  void ReturnInstruction();

  ThreadHost* host_;
  int32_t no_ = 0;
  TScriptCursor* cursor_ = nullptr;  // from the host's script bank
  ValueStack stack_;
  int32_t type_ = 0;
  bool hold_ = false;
  bool ended_ = false;
  int32_t lastReadPoint_ = -1;
  std::unique_ptr<TIntValue> resultMarker_;  // owned here even while it is on the stack
  int32_t markerCount_ = 0;  // times the marker is on the stack
  int32_t stackPos_ = 0;     // stack depth just after the marker was pushed
  int32_t argCount_ = 0;
  size_t commandFloor_ = 0;  // while a command runs: the depth its handler cannot pop below
  bool inCommand_ = false;
  bool commandPlain_ = false;  // the host found the last command plain
  // Of the Execute that runs: the host let the thread go on and only plain work ran since; the
  // fast loop stopped at a yield.
  bool plainSince_ = false;
  bool yieldedInFast_ = false;
  bool commandRanInFast_ = false;  // and yielded after it
  bool reference_ = false;
  int32_t stepBudget_ = NewThreadStepBudget() < 1 ? 1 : NewThreadStepBudget();
  int32_t budgetLeft_ = 0;  // of the Execute that runs
};
