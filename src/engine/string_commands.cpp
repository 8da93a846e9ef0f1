#include "engine/string_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/core.h"
#include "engine/memory.h"
#include "engine/value.h"

namespace {

// The formats come from scripts: only integer conversions are formatted (FormatIntegers), so a
// script can never make the formatter read a string or a value that was not given.
constexpr int32_t kFormatValueCount = 8;

std::string FormatValues(const std::string& format, const int32_t* values, int32_t count) {
  return FormatCommandValues(format, values, count);
}

std::string FullWidth(const std::string& text) { return FullWidthText(text); }

// The stored string a value refers to, or null for anything its own SetString must handle
// (immediates, numbers, system variables, indexes outside the storage, which report errors).
std::string* StoredString(TValue& value) {
  if (value.GetKind() != TValue::KindStrVar) return nullptr;
  auto& var = static_cast<TStrVar&>(value);
  return var.GetMemory()->StringSlot(var.VarArea(), var.GetIndex());
}

// The text of a value taken from the arguments: an immediate's own, else read into spare (which
// reports what GetString refuses).
std::string& TextOf(TValue* value, std::string& spare) {
  if (value != nullptr && value->GetKind() == TValue::KindStr) {
    return static_cast<TStrValue*>(value)->Text();
  }
  if (value != nullptr) spare = value->GetString();
  return spare;
}

// The text of an argument that can be read where it stands without a step that could fail or
// report: an immediate's own or a stored string's; null for anything else.
std::string* PlainText(TValue* value) {
  if (value == nullptr) return nullptr;
  if (value->GetKind() == TValue::KindStr) return &static_cast<TStrValue*>(value)->Text();
  return StoredString(*value);
}

void CmdStringAssign(gCore&, Thread&, TCommandArgs& args) {
  // Read in place, the clean-up deletes both values: an immediate's text moves into the slot.
  if (TValue* const var = args.Peek(0)) {
    TValue* const source = args.Peek(1);
    std::string* const slot = StoredString(*var);
    std::string* const text = slot != nullptr ? PlainText(source) : nullptr;
    if (text != nullptr) {
      if (source->GetKind() == TValue::KindStr) {
        *slot = std::move(*text);
      } else if (text != slot) {
        *slot = *text;
      }
      return;
    }
  }
  const std::unique_ptr<TValue> source = args.Value(1);
  std::string spare;
  std::string& text = TextOf(source.get(), spare);
  const std::unique_ptr<TValue> var = args.Value(0);
  if (std::string* slot = StoredString(*var)) {
    *slot = std::move(text);
    return;
  }
  var->SetString(text);
}

// Bytewise; a proper prefix sorts first.
void CmdStringCompare(gCore& core, Thread&, TCommandArgs& args) {
  const std::string b = args.String(1);
  const std::string a = args.String(0);
  const int c = a.compare(b);
  core.SetResult(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

void CmdStringLength(gCore& core, Thread&, TCommandArgs& args) {
  core.SetResult(static_cast<int32_t>(args.String(0).size()));
}

void CmdStringClear(gCore&, Thread&, TCommandArgs& args) { args.Value(0)->SetString(std::string()); }

void CmdStringAppend(gCore&, Thread&, TCommandArgs& args) {
  // Read in place, the clean-up deletes both values; the text goes into the slot's capacity.
  if (TValue* const var = args.Peek(0)) {
    std::string* const slot = StoredString(*var);
    const std::string* const text = slot != nullptr ? PlainText(args.Peek(1)) : nullptr;
    if (text != nullptr) {
      slot->append(*text);
      return;
    }
  }
  const std::unique_ptr<TValue> source = args.Value(1);
  std::string spare;
  const std::string& text = TextOf(source.get(), spare);
  const std::unique_ptr<TValue> var = args.Value(0);
  if (std::string* slot = StoredString(*var)) {
    *slot += text;
    return;
  }
  var->AppendString(text);
}

// var, value [, format]: "%d" when the format is absent.
std::string FormatOne(TCommandArgs& args, std::unique_ptr<TValue>& var) {
  const std::string format = args.String(2, "%d");
  const int32_t value = args.Int(1);
  var = args.Value(0);
  return FormatValues(format, &value, 1);
}

// var, format [, value1 ... value8]: missing values are 0.
std::string FormatMany(TCommandArgs& args, std::unique_ptr<TValue>& var) {
  int32_t values[kFormatValueCount] = {};
  for (int32_t i = args.Count() - 1; i >= 2; --i) values[i - 2] = args.Int(i);
  const std::string format = args.String(1);
  var = args.Value(0);
  return FormatValues(format, values, kFormatValueCount);
}

void CmdNumberFullWidth(gCore&, Thread&, TCommandArgs& args) {
  std::unique_ptr<TValue> var;
  const std::string text = FullWidth(FormatOne(args, var));
  var->SetString(text);
}

void CmdFormatFullWidth(gCore&, Thread&, TCommandArgs& args) {
  std::unique_ptr<TValue> var;
  const std::string text = FullWidth(FormatMany(args, var));
  var->SetString(text);
}

void CmdNumberString(gCore&, Thread&, TCommandArgs& args) {
  std::unique_ptr<TValue> var;
  const std::string text = FormatOne(args, var);
  var->SetString(text);
}

void CmdFormatString(gCore&, Thread&, TCommandArgs& args) {
  std::unique_ptr<TValue> var;
  const std::string text = FormatMany(args, var);
  var->SetString(text);
}

// Every string command only reads its values and writes a variable or the result register.
constexpr TCommandEntry kStringCommands[] = {
    {0x1801, 2, 2, CmdStringAssign, true},
    {0x1802, 2, 2, CmdStringCompare, true},
    {0x1803, 1, 1, CmdStringLength, true},
    {0x1804, 1, 1, CmdStringClear, true},
    {0x1805, 2, 2, CmdStringAppend, true},
    {0x1806, 2, 3, CmdNumberFullWidth, true},
    {0x1807, 2, 2 + kFormatValueCount, CmdFormatFullWidth, true},
    {0x1808, 2, 3, CmdNumberString, true},
    {0x1809, 2, 2 + kFormatValueCount, CmdFormatString, true},
};

static_assert(IsAscendingCommandTable(kStringCommands),
              "the string command table is kept by ascending, distinct numbers");

}  // namespace

std::span<const TCommandEntry> StringCommandTable() { return kStringCommands; }

void RegisterStringCommands() { RegisterCommandFamily(kStringCommands); }
