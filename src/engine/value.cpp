/*
 * Carries out reads, stores and saving for script values, and the clearing and saving of the stack
 * that owns them. Immediates hold their own data and refuse stores; variable values hold an area
 * and index and pass each access to the store. A load reads the two kind bytes first, because they
 * choose the class whose Read takes the rest, so each class's Write and Read must stay in step.
 */
#include "engine/value.h"

#include <algorithm>

#include "base/archive.h"
#include "base/error.h"
#include "base/helpers.h"
#include "engine/memory.h"

namespace {

// The fewest bytes one saved value takes: "Type", "Area" and a one-byte compact integer.
constexpr uint64_t kMinSavedValueBytes = 3;

}  // namespace

// TValue


void TValue::WriteKind(TArchive* archive) const {
  auto type = static_cast<uint8_t>(GetType());
  auto area = static_cast<uint8_t>(GetArea());
  archive->SerializeUInt8("Type", &type);
  archive->SerializeUInt8("Area", &area);
}

// TIntValue

void TIntValue::Write(TArchive* archive) {
  WriteKind(archive);
  archive->SerializeCompactInt("INT", &value_);
}

void TIntValue::Read(TArchive* archive) { archive->SerializeCompactInt("INT", &value_); }

// With no return statement here, these refusals rely on ThrowError never coming back.
std::string TIntValue::GetString() { ThrowError(ErrConstantAccess); }
TValue* TIntValue::OffsetIndex(int32_t) { ThrowError(ErrConstantAccess); }
const std::string& TIntValue::SetString(const std::string&) { ThrowError(ErrConstantAccess); }
int32_t TIntValue::SetInt(int32_t) { ThrowError(ErrConstantAccess); }

// TStrValue

void TStrValue::Write(TArchive* archive) {
  WriteKind(archive);
  archive->SerializeString("STRING", &text_);
}

void TStrValue::Read(TArchive* archive) { archive->SerializeString("STRING", &text_); }

int32_t TStrValue::GetInt() { ThrowError(ErrConstantAccess); }
TValue* TStrValue::OffsetIndex(int32_t) { ThrowError(ErrConstantAccess); }
const std::string& TStrValue::SetString(const std::string&) { ThrowError(ErrConstantAccess); }
int32_t TStrValue::SetInt(int32_t) { ThrowError(ErrConstantAccess); }

// Variables

void TVarValue::Write(TArchive* archive) {
  WriteKind(archive);
  archive->SerializeCompactInt("VAR", &index_);
}

void TVarValue::Read(TArchive* archive) { archive->SerializeCompactInt("VAR", &index_); }

// Changes this object in place and returns the same pointer, so no new ownership arises: index 10
// with delta 3 becomes 13.
TValue* TVarValue::OffsetIndex(int32_t delta) {
  // Index arithmetic wraps in 32 bits; the store rejects whatever lies outside an area.
  index_ = WrapAdd32(index_, delta);
  return this;
}

int32_t TIntVar::GetInt() { return memory_->GetInt(area_, index_); }
std::string TIntVar::GetString() { ThrowError(ErrNumberMemoryAccess); }
const std::string& TIntVar::SetString(const std::string&) { ThrowError(ErrNumberMemoryAccess); }
int32_t TIntVar::SetInt(int32_t value) {
  memory_->SetInt(area_, index_, value);
  return value;
}

int32_t TBoolVar::GetInt() { return memory_->GetBool(area_, index_) ? 1 : 0; }
std::string TBoolVar::GetString() { ThrowError(ErrNumberMemoryAccess); }
const std::string& TBoolVar::SetString(const std::string&) { ThrowError(ErrNumberMemoryAccess); }
int32_t TBoolVar::SetInt(int32_t value) {
  // SetInt(5) stores true but returns 5, so the result of an assignment can differ from what
  // GetInt gives later.
  memory_->SetBool(area_, index_, value != 0);
  return value;
}

int32_t TStrVar::GetInt() { ThrowError(ErrStringMemoryAccess); }
std::string TStrVar::GetString() { return memory_->GetString(area_, index_); }
const std::string& TStrVar::SetString(const std::string& text) {
  memory_->SetString(area_, index_, text);
  // This refers to the caller's string, not the stored one, so it is valid only as long as that
  // argument lives.
  return text;
}
int32_t TStrVar::SetInt(int32_t) { ThrowError(ErrStringMemoryAccess); }
void TStrVar::AppendString(const std::string& text) { memory_->AppendString(area_, index_, text); }

// Creation and loading

std::unique_ptr<TValue> CreateValue(gMemory* memory, int32_t type, int32_t area, int32_t index) {
  // Tested before the area so that immediates are covered too, and so that the switch's default
  // can only mean ValueStr.
  if (type != ValueInt && type != ValueBool && type != ValueStr) ThrowError(ErrMemoryAccess);
  if (area == AreaImmediate) {
    if (type == ValueStr) return std::make_unique<TStrValue>();
    return std::make_unique<TIntValue>(0);
  }
  switch (type) {
    case ValueInt:
      return std::make_unique<TIntVar>(memory, area, index);
    case ValueBool:
      return std::make_unique<TBoolVar>(memory, area, index);
    default:
      return std::make_unique<TStrVar>(memory, area, index);
  }
}

std::unique_ptr<TValue> ReadValue(gMemory* memory, TArchive* archive) {
  uint8_t type = 0;
  uint8_t area = 0;
  archive->SerializeUInt8("Type", &type);
  archive->SerializeUInt8("Area", &area);
  // Only the three variable areas and the immediate area exist; anything else would make a
  // variable reference outside the store.
  if (area > AreaImmediate) ThrowError(ErrExchangeCode);
  // Index 0 is a placeholder that Read overwrites for a variable. If Read throws, the unique_ptr
  // frees the half-loaded value.
  std::unique_ptr<TValue> value = CreateValue(memory, type, area, 0);
  value->Read(archive);
  return value;
}

// ValueStack

ValueStack::~ValueStack() { Clear(); }

void ValueStack::Clear() {
  // Popping does not shrink the vector, so a cleared stack still saves the capacity it had
  // reached.
  while (!values_.empty()) {
    delete values_.back();
    values_.pop_back();
  }
}

void ValueStack::Serialize(TArchive* archive, gMemory* memory) {
  TArchiveSection section(archive, "ValueStack");
  if (archive->IsStoring()) {
    auto capacity = static_cast<int32_t>(values_.capacity());
    auto size = static_cast<int32_t>(values_.size());
    archive->SerializeCompactInt("Capacity", &capacity);
    archive->SerializeCompactInt("Size", &size);
    for (TValue* value : values_) value->Write(archive);
    return;
  }
  int32_t capacity = 0;
  int32_t size = 0;
  archive->SerializeCompactInt("Capacity", &capacity);
  archive->SerializeCompactInt("Size", &size);
  // Must come before the cast below, which would turn -1 into 2^64 - 1.
  if (size < 0) ThrowError(ErrExchangeCode);
  // A size of 1000 needs at least 3000 bytes. Checking before Clear leaves the held values
  // untouched when the size is refused.
  if (!archive->RequireBytes(static_cast<uint64_t>(size) * kMinSavedValueBytes)) return;
  Clear();
  // The saved capacity only says how large the array once grew. It is taken back (up to a bound,
  // so that a damaged number allocates nothing large) so that the loaded stack saves as it was
  // saved.
  constexpr int32_t kMaxRestoredCapacity = 256;
  // Size 10 with capacity 5000 reserves 256, size 300 reserves 300, and a negative capacity falls
  // back to size. Since reserve never shrinks, an array that is already larger stays so.
  values_.reserve(static_cast<size_t>(std::max(size, std::min(capacity, kMaxRestoredCapacity))));
  // The first value read becomes the bottom, matching the save loop. If a later one throws, those
  // already pushed remain owned by the stack.
  for (int32_t i = 0; i < size; ++i) Push(ReadValue(memory, archive));
}
