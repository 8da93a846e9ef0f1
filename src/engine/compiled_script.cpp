#include "engine/compiled_script.h"

#include <cstring>

#include "base/helpers.h"
#include "engine/read_check.h"
#include "resources/file_locator.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

ReadCheckList* gScriptReadCheckList = nullptr;

// Reads the parts of a compiled script, checking every count and length against the bytes the
// stream has left. Streams return 0 past their end and never throw, so every read is checked
// for a short count.
class ScriptReader {
 public:
  explicit ScriptReader(TStream& in) : in_(in) {}

  uint32_t BytesLeft() {
    const uint32_t size = in_.GetSize();
    const uint32_t position = in_.Tell();
    return position < size ? size - position : 0;
  }

  bool Bytes(void* dst, uint32_t count) { return in_.Read(dst, count) == count; }

  bool Int32(int32_t& value) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    value = static_cast<int32_t>(LoadLe32(b));
    return true;
  }

  // A count of records of recordBytes bytes each that must all be there.
  bool Count(int32_t& count, uint32_t recordBytes) {
    if (!Int32(count) || count < 0) return false;
    return static_cast<uint64_t>(count) * recordBytes <= BytesLeft();
  }

  // Reads up to and including the next 0x1B; false when the data ends first.
  bool SkipPastEsc() {
    uint8_t b = 0;
    do {
      if (!Bytes(&b, 1)) return false;
    } while (b != kEsc);
    return true;
  }

  bool ScrambledString(std::string& text) {
    int32_t n = 0;
    if (!Int32(n)) return false;
    text.clear();
    if (n <= 0) return true;  // a negative length is the empty string
    const auto length = static_cast<uint32_t>(n);
    if (length > BytesLeft()) return false;
    text.resize(length);
    if (!Bytes(text.data(), length)) return false;
    for (uint32_t i = 0; i < length; ++i) {
      text[i] = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - i - length));
    }
    return true;
  }

 private:
  TStream& in_;
};

}  // namespace

ReadCheckList* SetScriptReadCheckList(ReadCheckList* list) {
  ReadCheckList* previous = gScriptReadCheckList;
  gScriptReadCheckList = list;
  return previous;
}

// TCompiledScript

TCompiledScript::TCompiledScript() = default;

TCompiledScript::~TCompiledScript() {
  ReleaseCode();
  labels_.clear();
  entries_.clear();
  name_.clear();
}

bool TCompiledScript::Load(const std::string& name) {
  name_ = name;
  if (gFileLocator == nullptr) return false;
  std::unique_ptr<TStream> in(gFileLocator->OpenStream(name));
  if (!in) return false;
  return Read(name, *in);
}

void TCompiledScript::ReleaseCode() { code_.reset(); }

bool TCompiledScript::Read(const std::string& name, TStream& in) {
  name_ = name;
  ScriptReader r(in);

  char header[8];
  if (!r.Bytes(header, sizeof header) || std::memcmp(header, "Q9CD0460", 8) != 0) return false;
  if (!r.SkipPastEsc()) return false;

  int32_t readPoints = 0;
  if (!r.Int32(readPoints)) return false;
  // The read bits take a bit each: a table larger than the whole file is damage, not a script.
  if (CheckTbl::BytesForBits(readPoints) > int64_t{in.GetSize()}) return false;

  // Each label record holds at least its position and the length of its name.
  int32_t labelCount = 0;
  if (!r.Count(labelCount, 8)) return false;
  std::map<std::string, int32_t> labels;
  std::string labelName;
  for (int32_t i = 0; i < labelCount; ++i) {
    int32_t position = 0;
    if (!r.Int32(position) || !r.ScrambledString(labelName)) return false;
    labels[labelName] = position;  // a later duplicate overwrites
  }

  int32_t entryCount = 0;
  if (!r.Count(entryCount, 4)) return false;
  std::vector<int32_t> entries(static_cast<size_t>(entryCount));
  for (int32_t& entry : entries) {
    if (!r.Int32(entry)) return false;
  }

  if (!r.SkipPastEsc()) return false;

  auto code = std::make_unique<TMemoryStream>(EncDefault);
  const uint32_t codeBytes = r.BytesLeft();
  if (codeBytes > 0 && code->CopyFrom(in, codeBytes) != codeBytes) return false;
  code->Seek(0, SeekBegin);

  labels_ = std::move(labels);
  entries_ = std::move(entries);
  code_ = std::move(code);
  readCheck_ = gScriptReadCheckList != nullptr
                   ? gScriptReadCheckList->FindOrCreate(name, readPoints)
                   : nullptr;
  return true;
}

int32_t TCompiledScript::GetLabel(const std::string& label) const {
  auto it = labels_.find(label);
  return it == labels_.end() ? -1 : it->second;
}

int32_t TCompiledScript::GetEntry(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return -1;
  return entries_[static_cast<size_t>(index)];
}

std::unique_ptr<TCompiledScript> CreateCompiledScript(const std::string& name) {
  auto script = std::make_unique<TCompiledScript>();
  if (!script->Load(name)) return nullptr;
  return script;
}

// TScriptCursor

TScriptCursor::TScriptCursor() = default;

TScriptCursor::~TScriptCursor() = default;

void TScriptCursor::Attach(TCompiledScript* script) {
  script_ = script;
  TMemoryStream* code = script != nullptr ? script->GetCode() : nullptr;
  if (code != nullptr) {
    stream_.Attach(code->GetBuffer(), code->GetSize(), false);
  } else {
    stream_.Attach(nullptr, 0, false);
  }
}

TScriptCursor* NewScriptCursor(TCompiledScript* script) {
  auto* cursor = new TScriptCursor();
  cursor->Attach(script);
  return cursor;
}
