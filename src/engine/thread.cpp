/*
 * Runs a script thread: a stack machine that steps through the byte code of the script its cursor
 * holds. Step calls Execute, which runs instructions until one yields, the code ends or the budget
 * runs out. ExecuteFast does the common instructions straight from the code bytes and leaves the
 * others to ExecuteOne, so both paths must give the same results. Commands find their arguments
 * above a marker on the value stack. Serialize saves the position and the stack, and after loading
 * looks for a matching place if the script has changed.
 */
#include "engine/thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "base/stream.h"
#include "engine/compiled_script.h"
#include "engine/memory.h"
#include "engine/script_bank.h"
#include "engine/thread_host.h"

namespace {

// The most code bytes a saved thread keeps to recognise its place.
constexpr uint32_t kSavedCodeBytes = 16;

// Builds the table of operand layouts by opcode. Later assignments override earlier ones: the
// range from OpText to OpFileCall starts as FormInt, and then the opcodes in it that carry a text,
// a block or nothing are corrected. An opcode that is not set here counts as having no operand.
constexpr std::array<OperandForm, 256> MakeOperandForms() {
  std::array<OperandForm, 256> forms{};
  for (OperandForm& form : forms) form = FormNone;
  for (int op = OpText; op <= OpFileCall; ++op) forms[op] = FormInt;
  for (uint8_t op : {OpText, OpPushStr, OpDebugText}) forms[op] = FormText;
  for (uint8_t op : {OpPop, OpBeginCommand, OpCaseEq, OpReturn, OpFileGoto, OpFileCall}) {
    forms[op] = FormNone;
  }
  forms[OpBlock] = FormBlock;
  for (uint8_t op : {OpPushIntAlt, OpLanding, OpReadPoint, OpReadPointSnap0, OpReadPointSnap1,
                     OpVarGInt, OpVarGBool, OpVarGStr, OpVarCInt, OpVarCBool, OpVarCStr, OpVarTInt,
                     OpVarTBool, OpVarTStr}) {
    forms[op] = FormInt;
  }
  return forms;
}

// ExecuteOne and CodeScanner both rely on this table. An entry that disagrees with the bytes an
// instruction really takes would put the searches after loading out of step with the code.
constexpr std::array<OperandForm, 256> kOperandForms = MakeOperandForms();

int32_t LoadInt32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }

// 32-bit integer arithmetic as the original processor did it. Sums, differences, products and
// negation wrap (WrapAdd32 and its kin); so do left shifts.
//
// Division by zero and INT_MIN / -1 have no result on the processor (they trap); both give 0.
int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return a == INT32_MIN ? 0 : -a;
  // Truncates towards zero: -7 / 2 gives -3.
  return a / b;
}
int32_t Mod(int32_t a, int32_t b) {
  // Dividing by -1 leaves no remainder, so 0 is the true result there, and INT32_MIN % -1 is never
  // computed. Otherwise the result takes the sign of the dividend: -7 % 3 gives -1.
  if (b == 0 || b == -1) return 0;
  return a % b;
}
// Only the low five bits of the count matter, so 33 shifts by 1 and -1 shifts by 31. The sign is
// kept: -8 shifted by 1 gives -4.
int32_t Shr(int32_t a, int32_t b) { return a >> (static_cast<uint32_t>(b) & 31u); }
int32_t Shl(int32_t a, int32_t b) {
  // The bits pass through unsigned, so those pushed out at the top are simply dropped: 0x40000001
  // shifted by 1 gives 0x80000002, a negative number.
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
}

// A walk over the code bytes for the re-synchronisation searches. The position never passes
// the end, and every step moves forward.
class CodeScanner {
 public:
  CodeScanner(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

  uint32_t Position() const { return pos_; }

  // Leaves b as it was when the code is used up, so the caller must test the result first.
  bool Byte(uint8_t& b) {
    if (pos_ >= size_) return false;
    b = bytes_[pos_++];
    return true;
  }

  bool Int(int32_t& value) {
    // The position never exceeds the size, so this unsigned difference cannot wrap. When fewer
    // than four bytes are left the scan goes to the end, and later reads fail as well.
    if (size_ - pos_ < 4) return End();
    value = LoadInt32(bytes_ + pos_);
    pos_ += 4;
    return true;
  }

  // A negative count skips nothing.
  bool Skip(int64_t count) {
    if (count <= 0) return true;
    // The count is compared as 64 bits with what is left, so a huge length from damaged code
    // cannot wrap the position round to an earlier place.
    if (static_cast<uint64_t>(count) > size_ - pos_) return End();
    pos_ += static_cast<uint32_t>(count);
    return true;
  }

  // Steps over the operand of an opcode that was just read. Below FormText the form's own number
  // is the byte count. From FormText on, form - FormText bytes come first, then a length and that
  // many bytes. False means that the code ends inside the operand.
  bool SkipOperand(uint8_t opcode) {
    const OperandForm form = kOperandForms[opcode];
    if (form < FormText) return Skip(form);
    int32_t length = 0;
    return Skip(form - FormText) && Int(length) && Skip(length);
  }

 private:
  bool End() {
    pos_ = size_;
    return false;
  }

  const uint8_t* bytes_;
  uint32_t size_;
  uint32_t pos_ = 0;
};

// This is a range test, so the read point opcodes must stay neighbours, with OpReadPoint the
// lowest and OpReadPointSnap1 the highest.
bool IsReadPoint(uint8_t opcode) { return opcode >= OpReadPoint && opcode <= OpReadPointSnap1; }

}  // namespace

OperandForm OperandFormOf(uint8_t opcode) { return kOperandForms[opcode]; }

ThreadHost::~ThreadHost() = default;
void ThreadHost::DebugText(const std::string&) {}

// ---- construction ---------------------------------------------------------------------------

Thread::Thread(ThreadHost* host) : host_(host), resultMarker_(std::make_unique<TIntValue>(0)) {}

// The cursor goes back to the host's script bank, so the host must outlive a thread that still has
// one. The stack is emptied here, while resultMarker_ still exists, because Discard recognises the
// marker by its address and must not delete it.
Thread::~Thread() {
  ReleaseCursor();
  ClearStack();
}

TMemoryStream* Thread::Code() const { return cursor_ != nullptr ? cursor_->GetStream() : nullptr; }

// Marks the thread as ended and moves to the end of the code before reporting, so that nothing
// more of this script runs if the error is caught. Callers rely on it not returning: several use
// the rejected value straight after it.
void Thread::InvalidCode() {
  ended_ = true;
  if (TMemoryStream* code = Code()) code->Seek(0, SeekEnd);
  ThrowError(ErrInvalidCode);
}

// Clearing the pointer makes a second call do nothing, which the destructor and InstallCursor
// depend on.
void Thread::ReleaseCursor() {
  if (cursor_ == nullptr) return;
  host_->GetScriptBank()->Release(cursor_);
  cursor_ = nullptr;
}

// Takes over a cursor that is already acquired. Callers acquire first and install only on success,
// so a script that cannot be found leaves the thread in its present one.
void Thread::InstallCursor(TScriptCursor* cursor) {
  ReleaseCursor();
  cursor_ = cursor;
}

TScriptCursor* Thread::AcquireScript(const std::string& script) {
  return host_->GetScriptBank()->Acquire(script);
}

const std::string& Thread::GetScriptName() const {
  // The function returns a reference, so the empty name has to outlive the call.
  static const std::string kNone;
  if (cursor_ == nullptr || cursor_->GetScript() == nullptr) return kNone;
  return cursor_->GetScript()->GetName();
}

// The position of the next byte to be read. During an instruction it already lies past the operand
// that has been consumed.
int32_t Thread::GetPosition() const {
  TMemoryStream* code = Code();
  return code != nullptr ? static_cast<int32_t>(code->Tell()) : 0;
}

// ---- starting and stepping ------------------------------------------------------------------

bool Thread::Start(int32_t number, const std::string& script, const std::string& label,
                   int32_t type) {
  // Nothing of the thread has changed yet when this fails.
  TScriptCursor* cursor = AcquireScript(script);
  if (cursor == nullptr) return false;
  InstallCursor(cursor);
  JumpToLabel(label);  // a missing label starts at position 0
  no_ = number;
  type_ = type;
  ended_ = false;
  // The bottom return frame, a landing number and a position, both -1. A return without a call
  // finds this pair: JumpToEntry rejects the position and looks up landing -1, and if the table
  // answers -1 too, Jump goes to the end of the code and the thread finishes.
  PushInt(-1);
  PushInt(-1);
  return true;
}

// Runs the thread once and returns false when it has finished. hold_ is used up by one call: that
// step runs no code and still reports the thread as alive.
bool Thread::Step() {
  if (hold_) {
    hold_ = false;
    return true;
  }
  if (!Execute()) {
    ended_ = true;
    return false;
  }
  return true;
}

// ---- operands -------------------------------------------------------------------------------

bool Thread::ReadIntOperand(int32_t& value) {
  TMemoryStream* code = Code();
  // A short read gives 0 and sets the end flag (a 0 read in full clears it).
  value = code->ReadInt32();
  if (value == 0 && code->IsEof()) {
    // A cut-off operand leaves the position at the end, so the next attempt to run finds the code
    // exhausted instead of reading the leftover bytes as opcodes.
    code->Seek(0, SeekEnd);
    return false;
  }
  return true;
}

// Reads a length and then that many encoded bytes. A length of zero or less gives an empty text
// and succeeds; a length beyond the end of the code moves to the end and fails before anything is
// allocated for it.
bool Thread::ReadStringOperand(std::string& text) {
  int32_t length = 0;
  if (!ReadIntOperand(length)) return false;
  text.clear();
  if (length <= 0) return true;
  TMemoryStream* code = Code();
  const uint32_t size = code->GetSize();
  const uint32_t position = code->Tell();
  // Guards the subtraction, which would wrap if the position lay past the end.
  const uint32_t left = position < size ? size - position : 0;
  const auto n = static_cast<uint32_t>(length);
  if (n > left) {
    code->Seek(0, SeekEnd);
    return false;
  }
  text.resize(n);
  code->Read(text.data(), n);
  // Byte i is stored as its value plus i plus the length, modulo 256. For a length of 2, the bytes
  // 0x43 and 0x45 give 0x43 - 0 - 2 = 0x41 and 0x45 - 1 - 2 = 0x42, which is "AB". ExecuteFast
  // holds the same decoding and must be changed with it.
  for (uint32_t i = 0; i < n; ++i) {
    text[i] = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - i - n));
  }
  return true;
}

// ---- positions ------------------------------------------------------------------------------

void Thread::Jump(int32_t position) {
  TMemoryStream* code = Code();
  if (code == nullptr) return;
  if (position == -1) {
    code->Seek(0, SeekEnd);
    return;
  }
  if (position < 0 || static_cast<uint32_t>(position) > code->GetSize()) InvalidCode();
  code->Seek(position, SeekBegin);
}

// An empty label means the start of the script. When the label is unknown the position stays where
// it was, so the caller can warn and run on.
bool Thread::JumpToLabel(const std::string& label) {
  if (label.empty()) {
    Jump(0);
    return true;
  }
  if (cursor_ == nullptr || cursor_->GetScript() == nullptr) return false;
  const int32_t position = cursor_->GetScript()->GetLabel(label);
  if (position == -1) return false;
  Jump(position);
  return true;
}

// Returns to landing number of the current script. The position is only a hint: it counts if
// exactly this landing stands there. True means the landing was found, either way.
bool Thread::JumpToEntry(int32_t position, int32_t number) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  // The landing where the call left it: a script recompiled since may have moved it (or become
  // shorter than the position), and then the integer table tells where landing number went.
  if (position >= 0 && static_cast<uint32_t>(position) <= code->GetSize()) {
    // Reading the landing also steps over it, so on a match the thread is already at the
    // instruction after it.
    code->Seek(position, SeekBegin);
    uint8_t landing[5];
    if (code->Read(landing, 5) == 5 && landing[0] == OpLanding && LoadInt32(landing + 1) == number) {
      return true;
    }
  }
  const int32_t entry = cursor_->GetScript()->GetEntry(number);
  // An unknown landing gives -1, which Jump takes as the end of the code: the thread finishes
  // instead of going on at a wrong place.
  Jump(entry);
  return entry != -1;
}

bool Thread::GotoScript(const std::string& script, int32_t position) {
  TScriptCursor* cursor = AcquireScript(script);
  if (cursor == nullptr) return false;
  InstallCursor(cursor);
  Jump(position);
  return true;
}

// False has two meanings: the script could not be acquired and the thread has not moved, or the
// script is installed but has no such label.
bool Thread::GotoScriptLabel(const std::string& script, const std::string& label) {
  TScriptCursor* cursor = AcquireScript(script);
  if (cursor == nullptr) return false;
  InstallCursor(cursor);
  return JumpToLabel(label);
}

bool Thread::GotoScriptEntry(const std::string& script, int32_t position, int32_t number) {
  TScriptCursor* cursor = AcquireScript(script);
  if (cursor == nullptr) return false;
  InstallCursor(cursor);
  return JumpToEntry(position, number);
}

// Pushes the return frame, with the landing number below the position, and jumps. PeekLanding has
// left the stream at the landing, so that is the position kept. For a call at 100 the landing is
// at 105: the frame holds its number and 105, and the return resumes at 110.
void Thread::Call(int32_t position, int32_t number) {
  PushInt(number);
  PushInt(GetPosition());
  Jump(position);
}

// The frame is pushed before the label is looked up. After false it is still on the stack, and
// OpLabelCall takes the position off again.
bool Thread::CallLabel(const std::string& label, int32_t number) {
  PushInt(number);
  PushInt(GetPosition());
  return JumpToLabel(label);
}

// Every call instruction must be followed by a landing, an opcode and its 32-bit number. This
// returns the number without consuming the landing; any other bytes there are invalid code.
int32_t Thread::PeekLanding() {
  TMemoryStream* code = Code();
  if (code == nullptr) ThrowError(ErrInvalidCode);
  uint8_t landing[5];
  if (code->Read(landing, 5) != 5 || landing[0] != OpLanding) InvalidCode();
  // Steps back over the five bytes, so that the return position taken next is that of the landing
  // itself.
  code->Seek(-5, SeekCurrent);
  return LoadInt32(landing + 1);
}

// ---- the stack ------------------------------------------------------------------------------

TValue* Thread::PopRaw() {
  // An empty stack gives null, which means that the code pops more than it pushed. The caller owns
  // the result unless it is the result marker, which belongs to resultMarker_ and must never be
  // deleted.
  TValue* value = stack_.Pop();
  if (value == nullptr) InvalidCode();
  if (value == resultMarker_.get()) --markerCount_;
  return value;
}

// The marker may only be pushed through here, because Command relies on markerCount_ to know
// whether a marker is on the stack at all.
void Thread::PushRaw(TValue* value) {
  if (value == resultMarker_.get()) ++markerCount_;
  stack_.Push(value);
}

// The marker is one shared object that can be on the stack several times, so it is dropped without
// being deleted.
void Thread::Discard(TValue* value) {
  if (value != resultMarker_.get()) delete value;
}

void Thread::ClearStack() {
  while (!stack_.IsEmpty()) Discard(PopRaw());
  markerCount_ = 0;
}

// Takes a value for a command handler or other caller. Inside a command nothing below the
// arguments can be taken: with a floor of 2 and two values left, each further call gives a fresh 0
// and the stack stays as it is. The marker too is handed out as a fresh 0, so the caller can own
// whatever it gets.
std::unique_ptr<TValue> Thread::Pop() {
  if (inCommand_ && stack_.GetSize() <= commandFloor_) return std::make_unique<TIntValue>(0);
  TValue* value = PopRaw();
  if (value == resultMarker_.get()) return std::make_unique<TIntValue>(0);
  return std::unique_ptr<TValue>(value);
}

void Thread::PopDelete() { Pop(); }

int32_t Thread::PopInt() { return Pop()->GetInt(); }

std::string Thread::PopString() { return Pop()->GetString(); }

void Thread::PushInt(int32_t value) { stack_.Push(std::make_unique<TIntValue>(value)); }

void Thread::PushString(const std::string& text) { stack_.Push(std::make_unique<TStrValue>(text)); }

// Pushes a reference to the variable and not its present value, so that an assignment can store
// through it later.
void Thread::PushVar(int32_t area, int32_t type, int32_t index) {
  stack_.Push(CreateValue(host_->GetMemory(), type, area, index));
}

void Thread::PushValue(std::unique_ptr<TValue> value) {
  // The marker already has an owner, so the pointer gives it up and PushRaw counts it; the stack
  // must not take it as an owned value.
  if (value.get() == resultMarker_.get()) {
    PushRaw(value.release());
    return;
  }
  stack_.Push(std::move(value));
}

// ---- commands -------------------------------------------------------------------------------

void Thread::BeginCommand() {
  PushRaw(resultMarker_.get());
  stackPos_ = static_cast<int32_t>(stack_.GetSize());
}

// Runs one command and removes its arguments afterwards. With the stack 7, marker, 10, 20 and a
// stackPos_ of 2, the depth is 4 and the floor 2, so the handler sees two arguments. The clean-up
// then takes 20, 10 and the marker and leaves 7.
void Thread::Command(int32_t number) {
  const size_t depth = stack_.GetSize();
  // Without a marker the floor is the full depth, which gives the handler no arguments and hides
  // the whole stack from it.
  size_t floor = depth;
  // stackPos_ can come from a saved game or lie above a stack that has shrunk since, so it is
  // clamped to between 0 and the depth; argCount_ cannot become negative.
  if (markerCount_ > 0) floor = std::min(static_cast<size_t>(std::max(stackPos_, 0)), depth);
  argCount_ = static_cast<int32_t>(depth - floor);

  // The handler sees the arguments only; the values below the marker are not its to take.
  struct Scope {
    Thread& thread;
    bool inCommand;
    size_t floor;
    ~Scope() {
      thread.inCommand_ = inCommand;
      thread.commandFloor_ = floor;
    }
  } scope{*this, inCommand_, commandFloor_};
  inCommand_ = true;
  commandFloor_ = floor;
  // Cleared before the handler runs, so that the flag of an earlier command does not survive if
  // this one throws.
  commandPlain_ = false;
  host_->RunCommand(*this, number);
  commandPlain_ = host_->TakePlainCommand();

  // What the handler left goes, down to and including the marker, but never below it.
  if (markerCount_ > 0) {
    // The limit is the marker's own depth below stackPos_, so the loop ends there even when the
    // handler has already consumed the marker.
    const size_t limit = stackPos_ > 0 ? static_cast<size_t>(stackPos_) - 1 : 0;
    while (stack_.GetSize() > limit) {
      TValue* value = PopRaw();
      if (value == resultMarker_.get()) break;
      delete value;
    }
  }
}

// ---- the instruction loop -------------------------------------------------------------------

template <typename F>
void Thread::Unary(F op) {
  Popped x = PopValue();
  PushInt(op(x->GetInt()));
}

// The right operand was pushed last and so comes off first. The values are then read left before
// right, which sets the order of any reports the reads make.
template <typename F>
void Thread::Binary(F op) {
  Popped r = PopValue();
  Popped l = PopValue();
  const int32_t a = l->GetInt();
  const int32_t b = r->GetInt();
  PushInt(op(a, b));
}

// The left operand must still be a variable here, since it is both read and stored to. What SetInt
// returns is pushed, so an assignment has a value that a following instruction uses or pops.
template <typename F>
void Thread::CompoundAssign(F op) {
  Popped r = PopValue();
  Popped l = PopValue();
  const int32_t a = l->GetInt();
  const int32_t b = r->GetInt();
  PushInt(l->SetInt(op(a, b)));
}

// Takes a return frame apart, in the reverse order of the pushes. A string on top is the script
// name that OpFileCall adds to its frame, so the return changes scripts; otherwise the frame is
// just a position and a number in the current script.
void Thread::ReturnInstruction() {
  Popped target = PopValue();
  if (target->GetType() == ValueStr) {
    const std::string script = target->GetString();
    Popped position = PopValue();
    Popped number = PopValue();
    const int32_t p = position->GetInt();
    const int32_t n = number->GetInt();
    GotoScriptEntry(script, p, n);
    return;
  }
  Popped number = PopValue();
  const int32_t p = target->GetInt();
  const int32_t n = number->GetInt();
  JumpToEntry(p, n);
}

// Runs everything through ExecuteOne, without the fast loop, and counts each instruction against
// the budget. Running out of budget returns true: the thread is alive and goes on at the same
// place in the next step.
bool Thread::ExecuteReference() {
  for (;;) {
    if (budgetLeft_-- <= 0) return true;
    const StepResult result = ExecuteOne();
    if (result != StepContinue) return result == StepYield;
  }
}

namespace {
// Whether the fast loop takes the instruction of this opcode (defined with its table below).
bool IsFastOpcode(uint8_t opcode);
}  // namespace

// Asks the host whether the thread may go on as if a new step had begun. plainSince goes in as
// whether only plain work has run so far and comes back as the host's answer. On true the budget
// is full again.
bool Thread::ContinuePass(bool& plainSince) {
  plainSince = host_->MayContinuePass(*this, plainSince);
  if (!plainSince) return false;
  // As the next step would start.
  budgetLeft_ = stepBudget_;
  return true;
}

// Runs until the thread has to give way and returns false once its code is exhausted. Each round
// lets the fast loop go as far as it can and then does one instruction the plain way.
bool Thread::Execute() {
  budgetLeft_ = stepBudget_;
  if (reference_) return ExecuteReference();
  // The host found that nothing would happen before the next step, and only plain work has run
  // since: the thread goes on in this step as the next one would.
  plainSince_ = false;
  for (;;) {
    if (budgetLeft_ <= 0) return true;
    TMemoryStream* code = Code();
    if (code == nullptr) return false;
    // The fast loop works on this copy of the position. The stream lags behind until the Seek
    // below, which must come before anything that reads the code through the stream.
    uint32_t pc = code->Tell();
    const uint32_t size = code->GetSize();
    if (pc < size) {
      const uint32_t start = pc;
      const uint8_t* bytes = code->GetBuffer();
      // An instruction the fast loop does not take would make it return at once.
      yieldedInFast_ = false;
      commandRanInFast_ = false;
      if (IsFastOpcode(bytes[pc])) ExecuteFast(bytes, size, pc);
      // A command that yields has left the position (and perhaps the script) as it wants it.
      if (commandRanInFast_) return true;
      if (pc != start) code->Seek(static_cast<int32_t>(pc), SeekBegin);
      // An exhausted budget also stops the thread with the position already stored, so the next
      // step repeats nothing.
      if (yieldedInFast_ || budgetLeft_ <= 0) return true;
      // The two instructions of a command call yield; they need no stream reads either. Where
      // the host finds that nothing would happen until the next step, the thread goes on: at
      // the begin marker whatever command follows, after the command only when it was plain.
      if (pc < size && bytes[pc] == OpBeginCommand) {
        --budgetLeft_;
        code->Seek(static_cast<int32_t>(pc + 1), SeekBegin);
        BeginCommand();
        if (ContinuePass(plainSince_)) continue;
        return true;
      }
      if (size - pc >= 5 && bytes[pc] == OpCommand) {
        --budgetLeft_;
        code->Seek(static_cast<int32_t>(pc + 5), SeekBegin);
        Command(LoadInt32(bytes + pc + 1));
        if (commandPlain_ && ContinuePass(plainSince_)) continue;
        return true;
      }
    }
    --budgetLeft_;
    // What ExecuteOne runs is not known to be plain, so the host must not let the thread run past
    // the next yield on the strength of earlier work.
    plainSince_ = false;
    const StepResult result = ExecuteOne();
    if (result != StepContinue) return result == StepYield;
  }
}

namespace {

#define VN_ALWAYS_INLINE [[gnu::always_inline]] inline

// Deletes a value whose class the caller knows, without the virtual destructor's call.
VN_ALWAYS_INLINE void DeleteKnown(TValue* value) {
  switch (value->GetKind()) {
    case TValue::KindInt: delete static_cast<TIntValue*>(value); return;
    case TValue::KindIntVar: delete static_cast<TIntVar*>(value); return;
    case TValue::KindBoolVar: delete static_cast<TBoolVar*>(value); return;
    default: delete value;
  }
}

// The integer of a value that the fast loop can read without a call: an immediate, or a stored
// INT or BOOL variable. False for anything else (strings, system variables, indexes outside the
// storage), which the plain path reads, and reports, itself.
VN_ALWAYS_INLINE bool FastInt(TValue* value, int32_t& out) {
  switch (value->GetKind()) {
    case TValue::KindInt:
      out = static_cast<TIntValue*>(value)->Value();
      return true;
    case TValue::KindIntVar: {
      auto* var = static_cast<TVarValue*>(value);
      const int32_t* slot = var->GetMemory()->IntSlot(var->VarArea(), var->GetIndex());
      if (slot == nullptr) return false;
      out = *slot;
      return true;
    }
    case TValue::KindBoolVar: {
      auto* var = static_cast<TVarValue*>(value);
      const std::vector<bool>* bits = var->GetMemory()->BoolBits(var->VarArea(), var->GetIndex());
      if (bits == nullptr) return false;
      out = (*bits)[static_cast<size_t>(var->GetIndex())] ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
}

// Stores into a stored INT or BOOL variable as SetInt does; false for anything else.
VN_ALWAYS_INLINE bool FastStore(TValue* value, int32_t v) {
  auto* var = static_cast<TVarValue*>(value);
  switch (value->GetKind()) {
    case TValue::KindIntVar: {
      int32_t* slot = var->GetMemory()->IntSlot(var->VarArea(), var->GetIndex());
      if (slot == nullptr) return false;
      *slot = v;
      return true;
    }
    case TValue::KindBoolVar: {
      // A BOOL keeps only whether the number was zero: storing 5 sets the bit, and FastInt reads
      // it back as 1.
      std::vector<bool>* bits = var->GetMemory()->BoolBits(var->VarArea(), var->GetIndex());
      if (bits == nullptr) return false;
      (*bits)[static_cast<size_t>(var->GetIndex())] = v != 0;
      return true;
    }
    default:
      return false;
  }
}

// Whether a store into the value can take the fast way (checked before anything is popped).
VN_ALWAYS_INLINE bool CanFastStore(TValue* value) {
  // The instruction can still be left to the plain path at this point, because the stack is
  // untouched. Once FastStore has run, doing it again there would apply an operator such as +=
  // twice.
  if (value->GetKind() != TValue::KindIntVar && value->GetKind() != TValue::KindBoolVar) {
    return false;
  }
  auto* var = static_cast<TVarValue*>(value);
  return value->GetKind() == TValue::KindIntVar
             ? var->GetMemory()->IntSlot(var->VarArea(), var->GetIndex()) != nullptr
             : var->GetMemory()->BoolBits(var->VarArea(), var->GetIndex()) != nullptr;
}

// Named versions of the operators for the fast loop's macros. They must agree with the lambdas
// that ExecuteOne passes for the same opcodes. Comparisons give 1 or 0.
int32_t BitOr(int32_t a, int32_t b) { return a | b; }
int32_t BitAnd(int32_t a, int32_t b) { return a & b; }
int32_t BitXor(int32_t a, int32_t b) { return a ^ b; }
int32_t Gt(int32_t a, int32_t b) { return a > b ? 1 : 0; }
int32_t Lt(int32_t a, int32_t b) { return a < b ? 1 : 0; }
int32_t Ge(int32_t a, int32_t b) { return a >= b ? 1 : 0; }
int32_t Le(int32_t a, int32_t b) { return a <= b ? 1 : 0; }
int32_t Eq(int32_t a, int32_t b) { return a == b ? 1 : 0; }
int32_t Ne(int32_t a, int32_t b) { return a != b ? 1 : 0; }
int32_t Inc(int32_t x) { return WrapAdd32(x, 1); }
int32_t Dec(int32_t x) { return WrapSub32(x, 1); }
int32_t BitNot(int32_t x) { return ~x; }
int32_t Not(int32_t x) { return x == 0 ? 1 : 0; }

// The integer an immediate push or a stored INT variable push at code would give; false for
// any other instruction (or a variable the store must handle itself).
VN_ALWAYS_INLINE bool Operand(gMemory* memory, const uint8_t* code, int32_t& out) {
  const int32_t operand = LoadInt32(code + 1);
  int32_t area = 0;
  switch (code[0]) {
    case OpPushInt:
    case OpPushIntAlt:
      out = operand;
      return true;
    case OpVarGInt: area = AreaG; break;
    case OpVarCInt: area = AreaC; break;
    case OpVarTInt: area = AreaT; break;
    default: return false;
  }
  const int32_t* slot = memory->IntSlot(area, operand);
  if (slot == nullptr) return false;
  out = *slot;
  return true;
}

// The value that the assignment opcode stores from a and b; false for any other opcode.
VN_ALWAYS_INLINE bool AssignOp(uint8_t opcode, int32_t a, int32_t b, int32_t& out) {
  switch (opcode) {
    case OpAssign: out = b; return true;
    case OpMulAssign: out = WrapMul32(a, b); return true;
    case OpDivAssign: out = Div(a, b); return true;
    case OpModAssign: out = Mod(a, b); return true;
    case OpAddAssign: out = WrapAdd32(a, b); return true;
    case OpSubAssign: out = WrapSub32(a, b); return true;
    case OpShlAssign: out = Shl(a, b); return true;
    case OpShrAssign: out = Shr(a, b); return true;
    case OpAndAssign: out = a & b; return true;
    case OpOrAssign: out = a | b; return true;
    case OpXorAssign: out = a ^ b; return true;
    default: return false;
  }
}

// The value that the binary opcode gives from a and b; false for any other opcode.
VN_ALWAYS_INLINE bool BinaryOp(uint8_t opcode, int32_t a, int32_t b, int32_t& out) {
  switch (opcode) {
    case OpAdd: out = WrapAdd32(a, b); return true;
    case OpSub: out = WrapSub32(a, b); return true;
    case OpMul: out = WrapMul32(a, b); return true;
    case OpDiv: out = Div(a, b); return true;
    case OpMod: out = Mod(a, b); return true;
    case OpBitOr: out = BitOr(a, b); return true;
    case OpBitAnd: out = BitAnd(a, b); return true;
    case OpBitXor: out = BitXor(a, b); return true;
    case OpGt: out = Gt(a, b); return true;
    case OpLt: out = Lt(a, b); return true;
    case OpShr: out = Shr(a, b); return true;
    case OpShl: out = Shl(a, b); return true;
    case OpEq: out = Eq(a, b); return true;
    case OpNe: out = Ne(a, b); return true;
    case OpGe: out = Ge(a, b); return true;
    case OpLe: out = Le(a, b); return true;
    default: return false;
  }
}

}  // namespace

#define VN_LAMBDA_INLINE __attribute__((always_inline))

// The fast loop jumps through a table of label addresses, which GCC and Clang both provide.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-label-as-value"
#endif

namespace {

// The fast loop's entry of each opcode (see the labels in ExecuteFast, in this order).
constexpr std::array<uint8_t, 256> MakeFastEntries() {
  // Entries start at 0, which means not fast, so an opcode that is not named here goes to
  // ExecuteOne. The numbers are positions in the labels table of ExecuteFast: inserting or moving
  // a label means renumbering here.
  std::array<uint8_t, 256> entries{};
  entries[OpPushInt] = 1;
  entries[OpPushIntAlt] = 2;
  entries[OpPushStr] = 3;
  entries[OpPop] = 4;
  entries[OpJump] = 5;
  entries[OpJumpIfZero] = 6;
  entries[OpJumpIfNonZero] = 7;
  entries[OpNop] = 8;
  entries[OpLanding] = 9;
  entries[OpCaseEq] = 10;
  entries[OpVarGInt] = 11;
  entries[OpVarGBool] = 12;
  entries[OpVarGStr] = 13;
  entries[OpVarCInt] = 14;
  entries[OpVarCBool] = 15;
  entries[OpVarCStr] = 16;
  entries[OpVarTInt] = 17;
  entries[OpVarTBool] = 18;
  entries[OpVarTStr] = 19;
  entries[OpNeg] = 20;
  entries[OpAdd] = 21;
  entries[OpSub] = 22;
  entries[OpMul] = 23;
  entries[OpDiv] = 24;
  entries[OpMod] = 25;
  entries[OpBitOr] = 26;
  entries[OpBitAnd] = 27;
  entries[OpBitNot] = 28;
  entries[OpBitXor] = 29;
  entries[OpNot] = 30;
  entries[OpGt] = 31;
  entries[OpLt] = 32;
  entries[OpShr] = 33;
  entries[OpShl] = 34;
  entries[OpOr] = 35;
  entries[OpAnd] = 36;
  entries[OpEq] = 37;
  entries[OpNe] = 38;
  entries[OpGe] = 39;
  entries[OpLe] = 40;
  entries[OpInc] = 41;
  entries[OpDec] = 42;
  entries[OpAssign] = 43;
  entries[OpMulAssign] = 44;
  entries[OpDivAssign] = 45;
  entries[OpModAssign] = 46;
  entries[OpAddAssign] = 47;
  entries[OpSubAssign] = 48;
  entries[OpShlAssign] = 49;
  entries[OpShrAssign] = 50;
  entries[OpAndAssign] = 51;
  entries[OpOrAssign] = 52;
  entries[OpXorAssign] = 53;
  entries[OpIndex] = 54;
  entries[OpBeginCommand] = 55;
  entries[OpCommand] = 56;
  return entries;
}
constexpr std::array<uint8_t, 256> kFastEntry = MakeFastEntries();

bool IsFastOpcode(uint8_t opcode) { return kFastEntry[opcode] != 0; }

}  // namespace

// Flattened: left to itself the compiler calls the stack's push_back and other small helpers
// out of line from here, once per instruction.
[[gnu::flatten]] void Thread::ExecuteFast(const uint8_t* bytes, uint32_t size, uint32_t& pc) {
  gMemory* const memory = host_->GetMemory();
  const TValue* const marker = resultMarker_.get();
  ValueStack& stack = stack_;

  // The two values on top, neither the result marker (whose bookkeeping the plain path keeps).
  TValue* l = nullptr;
  TValue* r = nullptr;
  auto topTwo = [&]() VN_LAMBDA_INLINE {
    const size_t depth = stack.GetSize();
    // Too few values, or the marker among them, sends the instruction to the plain path, which
    // reports or counts as needed.
    if (depth < 2) return false;
    r = stack.At(depth - 1);
    l = stack.At(depth - 2);
    return r != marker && l != marker;
  };
  auto topOne = [&]() VN_LAMBDA_INLINE {
    r = stack.Top();
    return r != nullptr && r != marker;
  };
  // Replaces the two values on top by the integer v, reusing an immediate among them.
  auto replaceTwo = [&](int32_t v) VN_LAMBDA_INLINE {
    // Both values leave the stack, but the object of one may be used again: for 5 + 3 the
    // immediate holding 5 becomes 8 and goes back, and the 3 is deleted. A new object is made only
    // when neither is an immediate.
    stack.Pop();
    stack.Pop();
    TIntValue* keep = nullptr;
    if (l->GetKind() == TValue::KindInt) {
      keep = static_cast<TIntValue*>(l);
      DeleteKnown(r);
    } else if (r->GetKind() == TValue::KindInt) {
      keep = static_cast<TIntValue*>(r);
      DeleteKnown(l);
    } else {
      DeleteKnown(l);
      DeleteKnown(r);
      keep = new TIntValue(0);
    }
    keep->Replace(v);
    stack.Push(keep);
  };
  auto replaceOne = [&](int32_t v) VN_LAMBDA_INLINE {
    // An immediate is changed where it lies on the stack, without a pop or an allocation.
    if (r->GetKind() == TValue::KindInt) {
      static_cast<TIntValue*>(r)->Replace(v);
      return;
    }
    stack.Pop();
    DeleteKnown(r);
    stack.Push(new TIntValue(v));
  };
  // A jump target as Jump checks it; false when the plain path must report it.
  auto target = [&](int32_t position, uint32_t& to) VN_LAMBDA_INLINE {
    if (position == -1) {
      to = size;
      return true;
    }
    if (position < 0 || static_cast<uint32_t>(position) > size) return false;
    to = static_cast<uint32_t>(position);
    return true;
  };
  // When the instruction at at is a conditional jump: takes it on v as the jump would, the value
  // it would have popped never pushed, and leaves pc after it (true). False when it is none, or
  // its target is one the plain path must report.
  auto branchOn = [&](int32_t v, uint32_t at) VN_LAMBDA_INLINE {
    const uint8_t op = bytes[at];
    if ((op != OpJumpIfZero && op != OpJumpIfNonZero) || size - at < 5) return false;
    // Not taking the jump means going on after its five bytes. With v = 0, OpJumpIfZero goes to
    // its target and OpJumpIfNonZero to at + 5; with v = 3 it is the other way round.
    uint32_t to = at + 5;
    if ((v == 0) == (op == OpJumpIfZero) && !target(LoadInt32(bytes + at + 1), to)) return false;
    pc = to;
    return true;
  };

// Applies a two-operand operator to the top of the stack. If a conditional jump follows, as in "if
// (a < b)", the operands are dropped and the jump is taken directly; otherwise the result replaces
// them.
#define VN_BINARY(op)                                         \
  {                                                           \
    int32_t a = 0;                                            \
    int32_t b = 0;                                            \
    if (!topTwo() || !FastInt(l, a) || !FastInt(r, b)) return; \
    const int32_t v = op(a, b);                               \
    if (branchOn(v, pc + 1)) {                                \
      stack.Pop();                                            \
      stack.Pop();                                            \
      DeleteKnown(l);                                         \
      DeleteKnown(r);                                         \
      VN_NEXT;                                                \
    }                                                         \
    replaceTwo(v);                                            \
    pc += 1;                                                  \
    VN_NEXT;                                                  \
  }
#define VN_UNARY(op)                                 \
  {                                                  \
    int32_t x = 0;                                   \
    if (!topOne() || !FastInt(r, x)) return;         \
    replaceOne(op(x));                               \
    pc += 1;                                         \
    VN_NEXT;                                        \
  }
// The old value is read, the new one stored, and only then are the operands replaced, because
// replaceTwo deletes the variable object that FastStore needs.
#define VN_COMPOUND(op)                                                              \
  {                                                                                  \
    int32_t a = 0;                                                                   \
    int32_t b = 0;                                                                   \
    if (!topTwo() || !FastInt(l, a) || !FastInt(r, b) || !CanFastStore(l)) return;   \
    const int32_t v = op(a, b);                                                      \
    FastStore(l, v);                                                                 \
    replaceTwo(v);                                                                   \
    pc += 1;                                                                         \
    VN_NEXT;                                                                        \
  }
// Pushes a variable as a reference. Whether its index lies inside the storage is tested when the
// value is read or stored, not here.
#define VN_PUSH_VAR(Class, area)                                  \
  stack.Push(new Class(memory, area, LoadInt32(bytes + pc + 1))); \
  pc += 5;                                                        \
  VN_NEXT;
// An INT variable followed by an integer (immediate or stored variable), an assignment and a
// Pop or a conditional jump is one statement such as "a += b" or "if (--n)": it runs on the
// storage directly, with the values the separate instructions would have pushed never made.
// The same variable and integer with a binary operator ("a & 7", "if (a == b)") push only the
// result, or none when a conditional jump takes it.
#define VN_PUSH_INT_VAR(area)                                          \
  {                                                                    \
    const int32_t index = LoadInt32(bytes + pc + 1);                   \
    if (size - pc >= 16) {                                             \
      if (int32_t* x = memory->IntSlot(area, index)) {                 \
        int32_t y = 0;                                                 \
        int32_t v = 0;                                                 \
        if (Operand(memory, bytes + pc + 5, y)) {                      \
          if (AssignOp(bytes[pc + 10], *x, y, v)) {                    \
            stack.GrowAsIfPushed(2);                                   \
            *x = v;                                                    \
            if (bytes[pc + 11] == OpPop) {                             \
              pc += 12;                                                \
              VN_NEXT;                                                 \
            }                                                          \
            if (branchOn(v, pc + 11)) VN_NEXT;                         \
            stack.Push(new TIntValue(v));                              \
            pc += 11;                                                  \
            VN_NEXT;                                                   \
          }                                                            \
          if (BinaryOp(bytes[pc + 10], *x, y, v)) {                    \
            stack.GrowAsIfPushed(2);                                   \
            if (branchOn(v, pc + 11)) VN_NEXT;                         \
            stack.Push(new TIntValue(v));                              \
            pc += 11;                                                  \
            VN_NEXT;                                                   \
          }                                                            \
        }                                                              \
      }                                                                \
    }                                                                  \
    stack.Push(new TIntVar(memory, area, index));                      \
    pc += 5;                                                           \
    VN_NEXT;                                                           \
  }

  // Threaded dispatch: every instruction ends with its own jump to the next one's code, which
  // the processor predicts far better than one shared jump. kFastEntry gives each opcode its
  // entry in labels (0: not a fast instruction).
  static const void* const labels[] = {
      &&L_default,
      &&L_OpPushInt,
      &&L_OpPushIntAlt,
      &&L_OpPushStr,
      &&L_OpPop,
      &&L_OpJump,
      &&L_OpJumpIfZero,
      &&L_OpJumpIfNonZero,
      &&L_OpNop,
      &&L_OpLanding,
      &&L_OpCaseEq,
      &&L_OpVarGInt,
      &&L_OpVarGBool,
      &&L_OpVarGStr,
      &&L_OpVarCInt,
      &&L_OpVarCBool,
      &&L_OpVarCStr,
      &&L_OpVarTInt,
      &&L_OpVarTBool,
      &&L_OpVarTStr,
      &&L_OpNeg,
      &&L_OpAdd,
      &&L_OpSub,
      &&L_OpMul,
      &&L_OpDiv,
      &&L_OpMod,
      &&L_OpBitOr,
      &&L_OpBitAnd,
      &&L_OpBitNot,
      &&L_OpBitXor,
      &&L_OpNot,
      &&L_OpGt,
      &&L_OpLt,
      &&L_OpShr,
      &&L_OpShl,
      &&L_OpOr,
      &&L_OpAnd,
      &&L_OpEq,
      &&L_OpNe,
      &&L_OpGe,
      &&L_OpLe,
      &&L_OpInc,
      &&L_OpDec,
      &&L_OpAssign,
      &&L_OpMulAssign,
      &&L_OpDivAssign,
      &&L_OpModAssign,
      &&L_OpAddAssign,
      &&L_OpSubAssign,
      &&L_OpShlAssign,
      &&L_OpShrAssign,
      &&L_OpAndAssign,
      &&L_OpOrAssign,
      &&L_OpXorAssign,
      &&L_OpIndex,
      &&L_OpBeginCommand,
      &&L_OpCommand};
  // Every instruction here needs at most five bytes; closer to the end of the code the plain
  // path reads them with its own checks.
#define VN_NEXT                                          \
  do {                                                   \
    if (size - pc < 5) return;                           \
    goto* labels[kFastEntry[bytes[pc]]];                 \
  } while (false)

  // Starts the dispatch. Each instruction's code ends in VN_NEXT or a return, so none runs on into
  // the next one's.
  VN_NEXT;
  {
    {
      L_OpPushInt:
      L_OpPushIntAlt:
        stack.Push(new TIntValue(LoadInt32(bytes + pc + 1)));
        pc += 5;
        VN_NEXT;
      L_OpPushStr: {
        const int32_t length = LoadInt32(bytes + pc + 1);
        const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
        // At least five bytes are left here, so the subtraction cannot wrap. A text that runs past
        // the end is left to the plain path, which ends the thread.
        if (n > size - pc - 5) return;
        {
          // Decoded straight into the value's own text. Its own scope: the jump to the next
          // instruction may not leave a live object.
          auto* value = new TStrValue();
          std::string& text = value->Text();
          text.assign(reinterpret_cast<const char*>(bytes + pc + 5), n);
          for (uint32_t i = 0; i < n; ++i) {
            text[i] = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - i - n));
          }
          stack.Push(value);
        }
        pc += 5 + n;
        VN_NEXT;
      }
      L_OpPop:
        // A marker or an empty stack must go through PopRaw, which keeps the marker count or
        // reports the error.
        if (!topOne()) return;
        stack.Pop();
        DeleteKnown(r);
        pc += 1;
        VN_NEXT;
      L_OpJump: {
        // When the budget runs out pc still points at the jump, so the next step takes it.
        if (--budgetLeft_ <= 0) return;
        uint32_t to = 0;
        if (!target(LoadInt32(bytes + pc + 1), to)) return;
        pc = to;
        VN_NEXT;
      }
      L_OpJumpIfZero:
      L_OpJumpIfNonZero: {
        if (--budgetLeft_ <= 0) return;
        int32_t x = 0;
        if (!topOne() || !FastInt(r, x)) return;
        // True when the value fits the kind of jump: zero for OpJumpIfZero, anything else for
        // OpJumpIfNonZero.
        const bool jump = (x == 0) == (bytes[pc] == OpJumpIfZero);
        uint32_t to = pc + 5;
        // The target is checked before the condition is popped, so that the plain path still finds
        // the condition when it has to report the target.
        if (jump && !target(LoadInt32(bytes + pc + 1), to)) return;
        stack.Pop();
        DeleteKnown(r);
        pc = to;
        VN_NEXT;
      }
      L_OpNop:
      L_OpLanding:
        pc += 5;
        VN_NEXT;
      // Compares without removing the left value, so that the next case can test it again: 4, 4
      // becomes 4, 1 and 4, 7 becomes 4, 0.
      L_OpCaseEq: {
        int32_t a = 0;
        int32_t b = 0;
        if (!topTwo() || !FastInt(l, a) || !FastInt(r, b)) return;
        if (r->GetKind() == TValue::KindInt) {
          static_cast<TIntValue*>(r)->Replace(a == b ? 1 : 0);
        } else {
          stack.Pop();
          DeleteKnown(r);
          stack.Push(new TIntValue(a == b ? 1 : 0));
        }
        pc += 1;
        VN_NEXT;
      }
      // The combined form needs sixteen bytes: variable (5), integer (5), operator (1) and
      // conditional jump (5). With less code left, or no storage slot, the variable is just
      // pushed. If a is 5, then "a += 3" with its Pop stores 8 and moves pc on by 5 + 5 + 1 + 1 =
      // 12.
      L_OpVarGInt: VN_PUSH_INT_VAR(AreaG)
      L_OpVarGBool: VN_PUSH_VAR(TBoolVar, AreaG)
      L_OpVarGStr: VN_PUSH_VAR(TStrVar, AreaG)
      L_OpVarCInt: VN_PUSH_INT_VAR(AreaC)
      L_OpVarCBool: VN_PUSH_VAR(TBoolVar, AreaC)
      L_OpVarCStr: VN_PUSH_VAR(TStrVar, AreaC)
      L_OpVarTInt: VN_PUSH_INT_VAR(AreaT)
      L_OpVarTBool: VN_PUSH_VAR(TBoolVar, AreaT)
      L_OpVarTStr: VN_PUSH_VAR(TStrVar, AreaT)
      L_OpNeg: VN_UNARY(WrapNeg32)
      L_OpAdd: VN_BINARY(WrapAdd32)
      L_OpSub: VN_BINARY(WrapSub32)
      L_OpMul: VN_BINARY(WrapMul32)
      L_OpDiv: VN_BINARY(Div)
      L_OpMod: VN_BINARY(Mod)
      L_OpBitOr: VN_BINARY(BitOr)
      L_OpBitAnd: VN_BINARY(BitAnd)
      L_OpBitNot: VN_UNARY(BitNot)
      L_OpBitXor: VN_BINARY(BitXor)
      L_OpNot: VN_UNARY(Not)
      L_OpGt: VN_BINARY(Gt)
      L_OpLt: VN_BINARY(Lt)
      L_OpShr: VN_BINARY(Shr)
      L_OpShl: VN_BINARY(Shl)
      L_OpOr:
      L_OpAnd: {
        int32_t a = 0;
        int32_t b = 0;
        if (!topTwo() || !FastInt(l, a) || !FastInt(r, b)) return;
        const bool left = a != 0;
        // The right operand counts only when the left one leaves the matter open: true for OpAnd,
        // false for OpOr. So 0 and 9 give 0 for OpAnd and 1 for OpOr.
        const bool result = left == (bytes[pc] == OpAnd) ? b != 0 : left;
        replaceTwo(result ? 1 : 0);
        pc += 1;
        VN_NEXT;
      }
      L_OpEq: VN_BINARY(Eq)
      L_OpNe: VN_BINARY(Ne)
      L_OpGe: VN_BINARY(Ge)
      L_OpLe: VN_BINARY(Le)
      L_OpInc: VN_UNARY(Inc)
      L_OpDec: VN_UNARY(Dec)
      L_OpAssign: {
        int32_t b = 0;
        // The left variable's old value is not needed, so unlike the compound assignments this
        // does not read it.
        if (!topTwo() || !FastInt(r, b) || !CanFastStore(l)) return;
        FastStore(l, b);
        replaceTwo(b);
        pc += 1;
        VN_NEXT;
      }
      L_OpMulAssign: VN_COMPOUND(WrapMul32)
      L_OpDivAssign: VN_COMPOUND(Div)
      L_OpModAssign: VN_COMPOUND(Mod)
      L_OpAddAssign: VN_COMPOUND(WrapAdd32)
      L_OpSubAssign: VN_COMPOUND(WrapSub32)
      L_OpShlAssign: VN_COMPOUND(Shl)
      L_OpShrAssign: VN_COMPOUND(Shr)
      L_OpAndAssign: VN_COMPOUND(BitAnd)
      L_OpOrAssign: VN_COMPOUND(BitOr)
      L_OpXorAssign: VN_COMPOUND(BitXor)
      L_OpIndex: {
        int32_t b = 0;
        if (!topTwo() || !FastInt(r, b)) return;
        // Only a variable can be indexed. For other kinds the plain path decides what OffsetIndex
        // does.
        const TValue::Kind kind = l->GetKind();
        if (kind != TValue::KindIntVar && kind != TValue::KindBoolVar &&
            kind != TValue::KindStrVar) {
          return;
        }
        // Shifts the variable's index in the object itself, which then stays on the stack as the
        // result; only the offset is popped. Naming the class avoids a virtual call.
        static_cast<TVarValue*>(l)->TVarValue::OffsetIndex(b);
        stack.Pop();
        DeleteKnown(r);
        pc += 1;
        VN_NEXT;
      }
      // A command's begin marker yields unless the host lets the thread go on (ContinuePass);
      // the code position is set when the loop returns.
      L_OpBeginCommand:
        --budgetLeft_;
        BeginCommand();
        // The marker is already pushed, so pc must move past it even when the thread yields;
        // otherwise the next step would push a second one.
        pc += 1;
        if (!ContinuePass(plainSince_)) {
          yieldedInFast_ = true;
          return;
        }
        VN_NEXT;
      // A command: its handler may read the code (a landing) or move the thread, so the stream
      // holds the position after the instruction first, and it is the thread's position after.
      // Only after a plain command, which moves nothing, may the host let the thread go on.
      L_OpCommand: {
        --budgetLeft_;
        TMemoryStream* code = Code();
        code->Seek(static_cast<int32_t>(pc + 5), SeekBegin);
        Command(LoadInt32(bytes + pc + 1));
        // bytes and size describe the code this loop was started with, so it may go on only while
        // the thread still has the same stream.
        if (!commandPlain_ || Code() != code || !ContinuePass(plainSince_)) {
          commandRanInFast_ = true;
          return;
        }
        // Taken from the stream again, since the handler may have consumed a landing.
        pc = code->Tell();
        VN_NEXT;
      }
      L_default:
        return;
    }
  }
#undef VN_BINARY
#undef VN_UNARY
#undef VN_COMPOUND
#undef VN_PUSH_VAR
#undef VN_PUSH_INT_VAR
#undef VN_NEXT
}
#undef VN_LAMBDA_INLINE
#pragma GCC diagnostic pop
#undef VN_ALWAYS_INLINE

// Runs exactly one instruction through the stream. StepContinue means that the next may follow at
// once, StepYield that the thread gives way until its next step, and StepExhausted that the code
// is used up.
Thread::StepResult Thread::ExecuteOne() {
  {
    TMemoryStream* code = Code();
    if (code == nullptr) return StepExhausted;
    // The end of the code reads as 0, which is no opcode.
    const uint8_t opcode = code->ReadUInt8();
    if (opcode == 0 && code->IsEof()) return StepExhausted;

    int32_t operand = 0;
    // A FormInt operand is read here for the whole switch. Texts and blocks have layouts of their
    // own and are read in their cases.
    if (kOperandForms[opcode] == FormInt && !ReadIntOperand(operand)) return StepExhausted;

    switch (opcode) {
      case OpText: {
        std::string text;
        if (!ReadStringOperand(text)) return StepExhausted;
        host_->OutputText(*this, text);
        return StepYield;
      }
      case OpPushStr: {
        std::string text;
        if (!ReadStringOperand(text)) return StepExhausted;
        PushString(text);
        return StepContinue;
      }
      case OpPushInt:
      case OpPushIntAlt:
        PushInt(operand);
        return StepContinue;
      case OpPop: {
        Popped value = PopValue();
        return StepContinue;
      }
      case OpCommand:
        Command(operand);
        return StepYield;
      case OpBeginCommand:
        BeginCommand();
        return StepYield;
      case OpJump:
        Jump(operand);
        return StepContinue;
      case OpJumpIfZero:
      case OpJumpIfNonZero: {
        Popped value = PopValue();
        const bool zero = value->GetInt() == 0;
        // The condition has been popped whether or not the jump is taken, so the stack depth is
        // the same on both branches.
        if (zero == (opcode == OpJumpIfZero)) Jump(operand);
        return StepContinue;
      }
      case OpCall:
        // PeekLanding runs before Call pushes anything, so a missing landing is reported with the
        // stack unchanged.
        Call(operand, PeekLanding());
        return StepContinue;
      case OpNop:
      case OpLanding:
        return StepContinue;
      case OpBlock: {
        int32_t ignored = 0;
        int32_t length = 0;
        if (!ReadIntOperand(ignored) || !ReadIntOperand(length)) return StepExhausted;
        // The distance counts from behind the second integer. For a block at 20 the integers are
        // at 21 and 25, the stream is at 29, and a length of 40 leads to 69. Adding in 64 bits
        // keeps a huge length from wrapping.
        const int64_t target = int64_t{code->Tell()} + length;
        if (target > int64_t{code->GetSize()}) {
          code->Seek(0, SeekEnd);
          return StepExhausted;
        }
        if (target < 0) InvalidCode();
        code->Seek(static_cast<int32_t>(target), SeekBegin);
        return StepContinue;
      }
      case OpCaseEq: {
        Popped r = PopValue();
        // The value under test is only looked at, not popped: the next case of the same switch
        // needs it again.
        TValue* l = stack_.Top();
        if (l == nullptr) InvalidCode();
        const int32_t a = l->GetInt();
        const int32_t b = r->GetInt();
        PushInt(a == b ? 1 : 0);
        return StepContinue;
      }
      case OpReturn:
        ReturnInstruction();
        return StepContinue;
      case OpDebugText: {
        std::string text;
        if (!ReadStringOperand(text)) return StepExhausted;
        host_->DebugText(text);
        return StepContinue;
      }
      case OpFileGoto: {
        // The label was pushed last and comes off first.
        const std::string label = PopValue()->GetString();
        const std::string script = PopValue()->GetString();
        if (!GotoScriptLabel(script, label)) {
          host_->ScriptWarning(WarnFileGoto, script + " : " + label);
        }
        return StepContinue;
      }
      case OpFileCall: {
        // Read first, because the landing belongs to the calling script, which GotoScriptLabel
        // replaces.
        const int32_t number = PeekLanding();
        const std::string label = PopValue()->GetString();
        const std::string script = PopValue()->GetString();
        // The frame is number, position and script name, the name on top, where ReturnInstruction
        // looks for a string to tell this frame from a local one. The name is taken before the
        // script changes.
        PushInt(number);
        PushInt(GetPosition());
        PushString(GetScriptName());
        if (!GotoScriptLabel(script, label)) {
          host_->ScriptWarning(WarnFileCall, script + " : " + label);
          // The return frame goes, except its landing number.
          PopValue();
          PopValue();
        }
        return StepContinue;
      }
      case OpLabelGoto: {
        const std::string label = PopValue()->GetString();
        // An unknown label only gives a warning; the thread runs on with the instruction after the
        // goto.
        if (!JumpToLabel(label)) host_->ScriptWarning(WarnSGoto, GetScriptName() + " : " + label);
        return StepContinue;
      }
      case OpLabelCall: {
        const int32_t number = PeekLanding();
        const std::string label = PopValue()->GetString();
        if (!CallLabel(label, number)) {
          host_->ScriptWarning(WarnSCall, GetScriptName() + " : " + label);
          PopValue();  // the pushed position; the number stays
        }
        return StepContinue;
      }
      case OpReadPoint:
      case OpReadPointSnap0:
      case OpReadPointSnap1:
        // Remembered for Serialize, which saves it so that SeekReadPoint can find the place in a
        // changed script.
        lastReadPoint_ = operand;
        host_->EnterReadPoint(cursor_->GetScript()->GetReadCheck(), operand);
        // The plain read point asks for no snapshot. For the other two the thread gives way only
        // if the host accepts the request.
        if (opcode != OpReadPoint && host_->RequestSnapshot(opcode == OpReadPointSnap0 ? 0 : 1)) {
          return StepYield;
        }
        return StepContinue;
      case OpVarGInt:
        PushVar(AreaG, ValueInt, operand);
        return StepContinue;
      case OpVarGBool:
        PushVar(AreaG, ValueBool, operand);
        return StepContinue;
      case OpVarGStr:
        PushVar(AreaG, ValueStr, operand);
        return StepContinue;
      case OpVarCInt:
        PushVar(AreaC, ValueInt, operand);
        return StepContinue;
      case OpVarCBool:
        PushVar(AreaC, ValueBool, operand);
        return StepContinue;
      case OpVarCStr:
        PushVar(AreaC, ValueStr, operand);
        return StepContinue;
      case OpVarTInt:
        PushVar(AreaT, ValueInt, operand);
        return StepContinue;
      case OpVarTBool:
        PushVar(AreaT, ValueBool, operand);
        return StepContinue;
      case OpVarTStr:
        PushVar(AreaT, ValueStr, operand);
        return StepContinue;
      case OpNeg:
        Unary(WrapNeg32);
        return StepContinue;
      case OpAdd:
        Binary(WrapAdd32);
        return StepContinue;
      case OpSub:
        Binary(WrapSub32);
        return StepContinue;
      case OpMul:
        Binary(WrapMul32);
        return StepContinue;
      case OpDiv:
        Binary(Div);
        return StepContinue;
      case OpMod:
        Binary(Mod);
        return StepContinue;
      case OpBitOr:
        Binary([](int32_t a, int32_t b) { return a | b; });
        return StepContinue;
      case OpBitAnd:
        Binary([](int32_t a, int32_t b) { return a & b; });
        return StepContinue;
      case OpBitNot:
        Unary([](int32_t x) { return ~x; });
        return StepContinue;
      case OpBitXor:
        Binary([](int32_t a, int32_t b) { return a ^ b; });
        return StepContinue;
      case OpNot:
        Unary([](int32_t x) { return x == 0 ? 1 : 0; });
        return StepContinue;
      case OpGt:
        Binary([](int32_t a, int32_t b) { return a > b ? 1 : 0; });
        return StepContinue;
      case OpLt:
        Binary([](int32_t a, int32_t b) { return a < b ? 1 : 0; });
        return StepContinue;
      case OpShr:
        Binary(Shr);
        return StepContinue;
      case OpShl:
        Binary(Shl);
        return StepContinue;
      case OpOr:
      case OpAnd: {
        // The right operand is read only when the left one does not decide.
        Popped r = PopValue();
        Popped l = PopValue();
        const bool left = l->GetInt() != 0;
        // If the left operand decides, its own truth value is the result: false for OpAnd, true
        // for OpOr.
        bool result = left;
        if (left == (opcode == OpAnd)) result = r->GetInt() != 0;
        PushInt(result ? 1 : 0);
        return StepContinue;
      }
      case OpEq:
        Binary([](int32_t a, int32_t b) { return a == b ? 1 : 0; });
        return StepContinue;
      case OpNe:
        Binary([](int32_t a, int32_t b) { return a != b ? 1 : 0; });
        return StepContinue;
      case OpGe:
        Binary([](int32_t a, int32_t b) { return a >= b ? 1 : 0; });
        return StepContinue;
      case OpLe:
        Binary([](int32_t a, int32_t b) { return a <= b ? 1 : 0; });
        return StepContinue;
      case OpInc:
        Unary([](int32_t x) { return WrapAdd32(x, 1); });
        return StepContinue;
      case OpDec:
        Unary([](int32_t x) { return WrapSub32(x, 1); });
        return StepContinue;
      case OpAssign: {
        Popped r = PopValue();
        Popped l = PopValue();
        const int32_t value = r->GetInt();
        PushInt(l->SetInt(value));
        return StepContinue;
      }
      case OpMulAssign:
        CompoundAssign(WrapMul32);
        return StepContinue;
      case OpDivAssign:
        CompoundAssign(Div);
        return StepContinue;
      case OpModAssign:
        CompoundAssign(Mod);
        return StepContinue;
      case OpAddAssign:
        CompoundAssign(WrapAdd32);
        return StepContinue;
      case OpSubAssign:
        CompoundAssign(WrapSub32);
        return StepContinue;
      case OpShlAssign:
        CompoundAssign(Shl);
        return StepContinue;
      case OpShrAssign:
        CompoundAssign(Shr);
        return StepContinue;
      case OpAndAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a & b; });
        return StepContinue;
      case OpOrAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a | b; });
        return StepContinue;
      case OpXorAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a ^ b; });
        return StepContinue;
      case OpIndex: {
        Popped r = PopValue();
        Popped l = PopValue();
        l->OffsetIndex(r->GetInt());
        // Gives the same object back to the stack instead of a copy. Release must end the holder's
        // ownership first, or the value would be deleted while the stack still points to it.
        PushRaw(l.Release());
        return StepContinue;
      }
      default:  // undefined, and the reserved 0x80, 0x81 and 0xff
        InvalidCode();
    }
  }
  return StepContinue;
}

// ---- saving ---------------------------------------------------------------------------------

void Thread::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "Thread");
  // Comes first, because on loading it decides which script's code the lines below work on.
  host_->GetScriptBank()->SerializeRef(archive, &cursor_);
  TMemoryStream* code = Code();

  if (archive->IsStoring()) {
    int32_t position = GetPosition();
    uint8_t data[kSavedCodeBytes] = {};
    uint8_t size = 0;
    if (code != nullptr) {
      const uint32_t total = code->GetSize();
      const uint32_t at = code->Tell();
      if (at < total) {
        // Fewer bytes are kept near the end of the code: with 100 bytes in all and the position at
        // 90, only 10. At the end itself the size is 0.
        size = static_cast<uint8_t>(std::min(kSavedCodeBytes, total - at));
        std::memcpy(data, code->GetBuffer() + at, size);
      }
    }
    archive->SerializeCompactInt("Pos", &position);
    archive->SerializeUInt8("Size", &size);
    archive->SerializeBytes("Data", data, size);
    archive->SerializeCompactInt("LastReadPoint", &lastReadPoint_);
  } else {
    int32_t position = 0;
    archive->SerializeCompactInt("Pos", &position);
    // A first guess; it stands when the code is unchanged or when neither search below finds a
    // better place.
    if (code != nullptr) code->Seek(position, SeekBegin);
    // The saved Size is a byte: all of its bytes are read to stay in step, but only up to 16 of
    // them can be what this program saved.
    uint8_t size = 0;
    archive->SerializeUInt8("Size", &size);
    // Sized for the largest value a byte can hold, so no Size in the archive can overrun it.
    uint8_t data[UINT8_MAX] = {};
    archive->SerializeBytes("Data", data, size);
    archive->SerializeCompactInt("LastReadPoint", &lastReadPoint_);
    if (code != nullptr) {
      const uint32_t total = code->GetSize();
      // The script counts as unchanged when the saved bytes still stand at the saved position. The
      // range tests come first so that memcmp never looks outside the code. A size of 0 matches at
      // any position within it.
      const bool unchanged = size <= kSavedCodeBytes && position >= 0 &&
                             static_cast<uint32_t>(position) <= total &&
                             total - static_cast<uint32_t>(position) >= size &&
                             (size == 0 || std::memcmp(code->GetBuffer() + position, data, size) == 0);
      // In changed code the old offset may fall inside an instruction, so the thread resumes
      // behind a read point instead. The last read point passed is tried first, and the offset
      // only if that search fails.
      if (!unchanged && !SeekReadPoint(lastReadPoint_)) SeekPosition(position);
    }
    // Loading must start from an empty stack: the old values are deleted and the marker count
    // returns to 0.
    ClearStack();
  }

  stack_.Serialize(archive, host_->GetMemory());
  archive->SerializeIntAsInt16("No", &no_);
  archive->SerializeIntAsUInt8("Type", &type_);
  archive->SerializeFlags("Flag", &hold_, &ended_);
  archive->SerializeIntAsUInt8("StackPos", &stackPos_);
}

// Walks the code from the start, instruction by instruction, and resumes behind the first read
// point whose number is at least readPoint. For 12 among the points 5, 10 and 15 that is the place
// after 15. False, with the position unchanged, if there is none or the code breaks off.
bool Thread::SeekReadPoint(int32_t readPoint) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  CodeScanner scan(code->GetBuffer(), code->GetSize());
  uint8_t opcode = 0;
  while (scan.Byte(opcode)) {
    if (opcode == OpBlock) {
      int32_t distance = 0;
      if (!scan.Int(distance) || !scan.Skip(distance)) break;
      // A negative number means that no read point had been passed, so the first block or read
      // point in the code is taken as the place to start.
      if (readPoint < 0) {
        code->Seek(static_cast<int32_t>(scan.Position()), SeekBegin);
        return true;
      }
      continue;
    }
    if (IsReadPoint(opcode)) {
      int32_t number = 0;
      if (!scan.Int(number)) break;
      // Accepting a higher number covers a read point that has been removed from the script.
      if (number >= readPoint) {
        code->Seek(static_cast<int32_t>(scan.Position()), SeekBegin);
        return true;
      }
      continue;
    }
    if (!scan.SkipOperand(opcode)) break;
  }
  return false;
}

// Finds the first read point that ends at or after the old offset. With a position of 200 and read
// points ending at 150 and 230, the thread resumes at 230. False, with the position unchanged, if
// none follows.
bool Thread::SeekPosition(int32_t position) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  CodeScanner scan(code->GetBuffer(), code->GetSize());
  uint8_t opcode = 0;
  while (scan.Byte(opcode)) {
    // The operand is skipped before the test, so the scan position is already that of the next
    // instruction, where the thread can resume.
    if (!scan.SkipOperand(opcode)) break;
    if (IsReadPoint(opcode) && int64_t{scan.Position()} >= position) {
      code->Seek(static_cast<int32_t>(scan.Position()), SeekBegin);
      return true;
    }
  }
  return false;
}
