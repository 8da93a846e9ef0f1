#include "engine/thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "base/stream.h"
#include "engine/compiled_script.h"
#include "engine/script_bank.h"
#include "engine/thread_host.h"

namespace {

// The most code bytes a saved thread keeps to recognise its place.
constexpr uint32_t kSavedCodeBytes = 16;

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

constexpr std::array<OperandForm, 256> kOperandForms = MakeOperandForms();

int32_t LoadInt32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }

// 32-bit integer arithmetic as the original processor did it. Sums, differences, products and
// negation wrap (WrapAdd32 and its kin); so do left shifts.
//
// Division by zero and INT_MIN / -1 have no result on the processor (they trap); both give 0.
int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return a == INT32_MIN ? 0 : -a;
  return a / b;
}
int32_t Mod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
int32_t Shr(int32_t a, int32_t b) { return a >> (static_cast<uint32_t>(b) & 31u); }
int32_t Shl(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
}

// A walk over the code bytes for the re-synchronisation searches. The position never passes
// the end, and every step moves forward.
class CodeScanner {
 public:
  CodeScanner(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

  uint32_t Position() const { return pos_; }

  bool Byte(uint8_t& b) {
    if (pos_ >= size_) return false;
    b = bytes_[pos_++];
    return true;
  }

  bool Int(int32_t& value) {
    if (size_ - pos_ < 4) return End();
    value = LoadInt32(bytes_ + pos_);
    pos_ += 4;
    return true;
  }

  // A negative count skips nothing.
  bool Skip(int64_t count) {
    if (count <= 0) return true;
    if (static_cast<uint64_t>(count) > size_ - pos_) return End();
    pos_ += static_cast<uint32_t>(count);
    return true;
  }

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

bool IsReadPoint(uint8_t opcode) { return opcode >= OpReadPoint && opcode <= OpReadPointSnap1; }

}  // namespace

OperandForm OperandFormOf(uint8_t opcode) { return kOperandForms[opcode]; }

ThreadHost::~ThreadHost() = default;
void ThreadHost::DebugText(const std::string&) {}

// ---- construction ---------------------------------------------------------------------------

Thread::Thread(ThreadHost* host) : host_(host), resultMarker_(std::make_unique<TIntValue>(0)) {}

Thread::~Thread() {
  ReleaseCursor();
  ClearStack();
}

TMemoryStream* Thread::Code() const { return cursor_ != nullptr ? cursor_->GetStream() : nullptr; }

void Thread::InvalidCode() {
  ended_ = true;
  if (TMemoryStream* code = Code()) code->Seek(0, SeekEnd);
  ThrowError(ErrInvalidCode);
}

void Thread::ReleaseCursor() {
  if (cursor_ == nullptr) return;
  host_->GetScriptBank()->Release(cursor_);
  cursor_ = nullptr;
}

void Thread::InstallCursor(TScriptCursor* cursor) {
  ReleaseCursor();
  cursor_ = cursor;
}

TScriptCursor* Thread::AcquireScript(const std::string& script) {
  return host_->GetScriptBank()->Acquire(script);
}

const std::string& Thread::GetScriptName() const {
  static const std::string kNone;
  if (cursor_ == nullptr || cursor_->GetScript() == nullptr) return kNone;
  return cursor_->GetScript()->GetName();
}

int32_t Thread::GetPosition() const {
  TMemoryStream* code = Code();
  return code != nullptr ? static_cast<int32_t>(code->Tell()) : 0;
}

// ---- starting and stepping ------------------------------------------------------------------

bool Thread::Start(int32_t number, const std::string& script, const std::string& label,
                   int32_t type) {
  TScriptCursor* cursor = AcquireScript(script);
  if (cursor == nullptr) return false;
  InstallCursor(cursor);
  JumpToLabel(label);  // a missing label starts at position 0
  no_ = number;
  type_ = type;
  ended_ = false;
  PushInt(-1);
  PushInt(-1);
  return true;
}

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
    code->Seek(0, SeekEnd);
    return false;
  }
  return true;
}

bool Thread::ReadStringOperand(std::string& text) {
  int32_t length = 0;
  if (!ReadIntOperand(length)) return false;
  text.clear();
  if (length <= 0) return true;
  TMemoryStream* code = Code();
  const uint32_t size = code->GetSize();
  const uint32_t position = code->Tell();
  const uint32_t left = position < size ? size - position : 0;
  const auto n = static_cast<uint32_t>(length);
  if (n > left) {
    code->Seek(0, SeekEnd);
    return false;
  }
  text.resize(n);
  code->Read(text.data(), n);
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

bool Thread::JumpToEntry(int32_t position, int32_t number) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  // The landing where the call left it: a script recompiled since may have moved it (or become
  // shorter than the position), and then the integer table tells where landing number went.
  if (position >= 0 && static_cast<uint32_t>(position) <= code->GetSize()) {
    code->Seek(position, SeekBegin);
    uint8_t landing[5];
    if (code->Read(landing, 5) == 5 && landing[0] == OpLanding && LoadInt32(landing + 1) == number) {
      return true;
    }
  }
  const int32_t entry = cursor_->GetScript()->GetEntry(number);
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

void Thread::Call(int32_t position, int32_t number) {
  PushInt(number);
  PushInt(GetPosition());
  Jump(position);
}

bool Thread::CallLabel(const std::string& label, int32_t number) {
  PushInt(number);
  PushInt(GetPosition());
  return JumpToLabel(label);
}

int32_t Thread::PeekLanding() {
  TMemoryStream* code = Code();
  if (code == nullptr) ThrowError(ErrInvalidCode);
  uint8_t landing[5];
  if (code->Read(landing, 5) != 5 || landing[0] != OpLanding) InvalidCode();
  code->Seek(-5, SeekCurrent);
  return LoadInt32(landing + 1);
}

// ---- the stack ------------------------------------------------------------------------------

TValue* Thread::PopRaw() {
  TValue* value = stack_.Pop();
  if (value == nullptr) InvalidCode();
  if (value == resultMarker_.get()) --markerCount_;
  return value;
}

void Thread::PushRaw(TValue* value) {
  if (value == resultMarker_.get()) ++markerCount_;
  stack_.Push(value);
}

void Thread::Discard(TValue* value) {
  if (value != resultMarker_.get()) delete value;
}

void Thread::ClearStack() {
  while (!stack_.IsEmpty()) Discard(PopRaw());
  markerCount_ = 0;
}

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

void Thread::PushVar(int32_t area, int32_t type, int32_t index) {
  stack_.Push(CreateValue(host_->GetMemory(), type, area, index));
}

void Thread::PushValue(std::unique_ptr<TValue> value) {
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

void Thread::Command(int32_t number) {
  const size_t depth = stack_.GetSize();
  size_t floor = depth;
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
  host_->RunCommand(*this, number);

  // What the handler left goes, down to and including the marker, but never below it.
  if (markerCount_ > 0) {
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

template <typename F>
void Thread::Binary(F op) {
  Popped r = PopValue();
  Popped l = PopValue();
  const int32_t a = l->GetInt();
  const int32_t b = r->GetInt();
  PushInt(op(a, b));
}

template <typename F>
void Thread::CompoundAssign(F op) {
  Popped r = PopValue();
  Popped l = PopValue();
  const int32_t a = l->GetInt();
  const int32_t b = r->GetInt();
  PushInt(l->SetInt(op(a, b)));
}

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

bool Thread::Execute() {
  for (int32_t executed = 0;; ++executed) {
    if (executed >= stepBudget_) return true;
    TMemoryStream* code = Code();
    if (code == nullptr) return false;
    // The end of the code reads as 0, which is no opcode.
    const uint8_t opcode = code->ReadUInt8();
    if (opcode == 0 && code->IsEof()) return false;

    int32_t operand = 0;
    if (kOperandForms[opcode] == FormInt && !ReadIntOperand(operand)) return false;

    switch (opcode) {
      case OpText: {
        std::string text;
        if (!ReadStringOperand(text)) return false;
        host_->OutputText(*this, text);
        return true;
      }
      case OpPushStr: {
        std::string text;
        if (!ReadStringOperand(text)) return false;
        PushString(text);
        break;
      }
      case OpPushInt:
      case OpPushIntAlt:
        PushInt(operand);
        break;
      case OpPop: {
        Popped value = PopValue();
        break;
      }
      case OpCommand:
        Command(operand);
        return true;
      case OpBeginCommand:
        BeginCommand();
        return true;
      case OpJump:
        Jump(operand);
        break;
      case OpJumpIfZero:
      case OpJumpIfNonZero: {
        Popped value = PopValue();
        const bool zero = value->GetInt() == 0;
        if (zero == (opcode == OpJumpIfZero)) Jump(operand);
        break;
      }
      case OpCall:
        Call(operand, PeekLanding());
        break;
      case OpNop:
      case OpLanding:
        break;
      case OpBlock: {
        int32_t ignored = 0;
        int32_t length = 0;
        if (!ReadIntOperand(ignored) || !ReadIntOperand(length)) return false;
        const int64_t target = int64_t{code->Tell()} + length;
        if (target > int64_t{code->GetSize()}) {
          code->Seek(0, SeekEnd);
          return false;
        }
        if (target < 0) InvalidCode();
        code->Seek(static_cast<int32_t>(target), SeekBegin);
        break;
      }
      case OpCaseEq: {
        Popped r = PopValue();
        TValue* l = stack_.Top();
        if (l == nullptr) InvalidCode();
        const int32_t a = l->GetInt();
        const int32_t b = r->GetInt();
        PushInt(a == b ? 1 : 0);
        break;
      }
      case OpReturn:
        ReturnInstruction();
        break;
      case OpDebugText: {
        std::string text;
        if (!ReadStringOperand(text)) return false;
        host_->DebugText(text);
        break;
      }
      case OpFileGoto: {
        const std::string label = PopValue()->GetString();
        const std::string script = PopValue()->GetString();
        if (!GotoScriptLabel(script, label)) {
          host_->ScriptWarning(WarnFileGoto, script + " : " + label);
        }
        break;
      }
      case OpFileCall: {
        const int32_t number = PeekLanding();
        const std::string label = PopValue()->GetString();
        const std::string script = PopValue()->GetString();
        PushInt(number);
        PushInt(GetPosition());
        PushString(GetScriptName());
        if (!GotoScriptLabel(script, label)) {
          host_->ScriptWarning(WarnFileCall, script + " : " + label);
          // The return frame goes, except its landing number.
          PopValue();
          PopValue();
        }
        break;
      }
      case OpLabelGoto: {
        const std::string label = PopValue()->GetString();
        if (!JumpToLabel(label)) host_->ScriptWarning(WarnSGoto, GetScriptName() + " : " + label);
        break;
      }
      case OpLabelCall: {
        const int32_t number = PeekLanding();
        const std::string label = PopValue()->GetString();
        if (!CallLabel(label, number)) {
          host_->ScriptWarning(WarnSCall, GetScriptName() + " : " + label);
          PopValue();  // the pushed position; the number stays
        }
        break;
      }
      case OpReadPoint:
      case OpReadPointSnap0:
      case OpReadPointSnap1:
        lastReadPoint_ = operand;
        host_->EnterReadPoint(cursor_->GetScript()->GetReadCheck(), operand);
        if (opcode != OpReadPoint && host_->RequestSnapshot(opcode == OpReadPointSnap0 ? 0 : 1)) {
          return true;
        }
        break;
      case OpVarGInt:
        PushVar(AreaG, ValueInt, operand);
        break;
      case OpVarGBool:
        PushVar(AreaG, ValueBool, operand);
        break;
      case OpVarGStr:
        PushVar(AreaG, ValueStr, operand);
        break;
      case OpVarCInt:
        PushVar(AreaC, ValueInt, operand);
        break;
      case OpVarCBool:
        PushVar(AreaC, ValueBool, operand);
        break;
      case OpVarCStr:
        PushVar(AreaC, ValueStr, operand);
        break;
      case OpVarTInt:
        PushVar(AreaT, ValueInt, operand);
        break;
      case OpVarTBool:
        PushVar(AreaT, ValueBool, operand);
        break;
      case OpVarTStr:
        PushVar(AreaT, ValueStr, operand);
        break;
      case OpNeg:
        Unary(WrapNeg32);
        break;
      case OpAdd:
        Binary(WrapAdd32);
        break;
      case OpSub:
        Binary(WrapSub32);
        break;
      case OpMul:
        Binary(WrapMul32);
        break;
      case OpDiv:
        Binary(Div);
        break;
      case OpMod:
        Binary(Mod);
        break;
      case OpBitOr:
        Binary([](int32_t a, int32_t b) { return a | b; });
        break;
      case OpBitAnd:
        Binary([](int32_t a, int32_t b) { return a & b; });
        break;
      case OpBitNot:
        Unary([](int32_t x) { return ~x; });
        break;
      case OpBitXor:
        Binary([](int32_t a, int32_t b) { return a ^ b; });
        break;
      case OpNot:
        Unary([](int32_t x) { return x == 0 ? 1 : 0; });
        break;
      case OpGt:
        Binary([](int32_t a, int32_t b) { return a > b ? 1 : 0; });
        break;
      case OpLt:
        Binary([](int32_t a, int32_t b) { return a < b ? 1 : 0; });
        break;
      case OpShr:
        Binary(Shr);
        break;
      case OpShl:
        Binary(Shl);
        break;
      case OpOr:
      case OpAnd: {
        // The right operand is read only when the left one does not decide.
        Popped r = PopValue();
        Popped l = PopValue();
        const bool left = l->GetInt() != 0;
        bool result = left;
        if (left == (opcode == OpAnd)) result = r->GetInt() != 0;
        PushInt(result ? 1 : 0);
        break;
      }
      case OpEq:
        Binary([](int32_t a, int32_t b) { return a == b ? 1 : 0; });
        break;
      case OpNe:
        Binary([](int32_t a, int32_t b) { return a != b ? 1 : 0; });
        break;
      case OpGe:
        Binary([](int32_t a, int32_t b) { return a >= b ? 1 : 0; });
        break;
      case OpLe:
        Binary([](int32_t a, int32_t b) { return a <= b ? 1 : 0; });
        break;
      case OpInc:
        Unary([](int32_t x) { return WrapAdd32(x, 1); });
        break;
      case OpDec:
        Unary([](int32_t x) { return WrapSub32(x, 1); });
        break;
      case OpAssign: {
        Popped r = PopValue();
        Popped l = PopValue();
        const int32_t value = r->GetInt();
        PushInt(l->SetInt(value));
        break;
      }
      case OpMulAssign:
        CompoundAssign(WrapMul32);
        break;
      case OpDivAssign:
        CompoundAssign(Div);
        break;
      case OpModAssign:
        CompoundAssign(Mod);
        break;
      case OpAddAssign:
        CompoundAssign(WrapAdd32);
        break;
      case OpSubAssign:
        CompoundAssign(WrapSub32);
        break;
      case OpShlAssign:
        CompoundAssign(Shl);
        break;
      case OpShrAssign:
        CompoundAssign(Shr);
        break;
      case OpAndAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a & b; });
        break;
      case OpOrAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a | b; });
        break;
      case OpXorAssign:
        CompoundAssign([](int32_t a, int32_t b) { return a ^ b; });
        break;
      case OpIndex: {
        Popped r = PopValue();
        Popped l = PopValue();
        l->OffsetIndex(r->GetInt());
        PushRaw(l.Release());
        break;
      }
      default:  // undefined, and the reserved 0x80, 0x81 and 0xff
        InvalidCode();
    }
  }
}

// ---- saving ---------------------------------------------------------------------------------

void Thread::Serialize(TArchive* archive) {
  TArchiveSection section(archive, "Thread");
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
    if (code != nullptr) code->Seek(position, SeekBegin);
    // The saved Size is a byte: all of its bytes are read to stay in step, but only up to 16 of
    // them can be what this program saved.
    uint8_t size = 0;
    archive->SerializeUInt8("Size", &size);
    uint8_t data[UINT8_MAX] = {};
    archive->SerializeBytes("Data", data, size);
    archive->SerializeCompactInt("LastReadPoint", &lastReadPoint_);
    if (code != nullptr) {
      const uint32_t total = code->GetSize();
      const bool unchanged = size <= kSavedCodeBytes && position >= 0 &&
                             static_cast<uint32_t>(position) <= total &&
                             total - static_cast<uint32_t>(position) >= size &&
                             (size == 0 || std::memcmp(code->GetBuffer() + position, data, size) == 0);
      if (!unchanged && !SeekReadPoint(lastReadPoint_)) SeekPosition(position);
    }
    ClearStack();
  }

  stack_.Serialize(archive, host_->GetMemory());
  archive->SerializeIntAsInt16("No", &no_);
  archive->SerializeIntAsUInt8("Type", &type_);
  archive->SerializeFlags("Flag", &hold_, &ended_);
  archive->SerializeIntAsUInt8("StackPos", &stackPos_);
}

bool Thread::SeekReadPoint(int32_t readPoint) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  CodeScanner scan(code->GetBuffer(), code->GetSize());
  uint8_t opcode = 0;
  while (scan.Byte(opcode)) {
    if (opcode == OpBlock) {
      int32_t distance = 0;
      if (!scan.Int(distance) || !scan.Skip(distance)) break;
      if (readPoint < 0) {
        code->Seek(static_cast<int32_t>(scan.Position()), SeekBegin);
        return true;
      }
      continue;
    }
    if (IsReadPoint(opcode)) {
      int32_t number = 0;
      if (!scan.Int(number)) break;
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

bool Thread::SeekPosition(int32_t position) {
  TMemoryStream* code = Code();
  if (code == nullptr) return false;
  CodeScanner scan(code->GetBuffer(), code->GetSize());
  uint8_t opcode = 0;
  while (scan.Byte(opcode)) {
    if (!scan.SkipOperand(opcode)) break;
    if (IsReadPoint(opcode) && int64_t{scan.Position()} >= position) {
      code->Seek(static_cast<int32_t>(scan.Position()), SeekBegin);
      return true;
    }
  }
  return false;
}
