/*
 * Finds a command's handler by number and runs it with the thread's pushed values as arguments.
 * FindCommand goes through a small cache to the built-in table and then the registered families;
 * RunCommandEntry checks the argument count and builds the TCommandArgs that the handler pops
 * from. Each table must be sorted by number, because the lookup in it is a binary search. The rest
 * of the code prepares Shift-JIS text: formatted numbers, full-width text and the warning formats.
 */
#include "engine/command_dispatch.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/sjis.h"
#include "engine/click_commands.h"
#include "engine/system_commands.h"
#include "engine/thread_commands.h"
#include "engine/wait_commands.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/thread.h"
#include "engine/thread_host.h"
#include "engine/value.h"

// ---- the argument accessor ----------------------------------------------------------------

TCommandArgs::TCommandArgs(Thread& thread)
    : thread_(thread),
      stack_(thread.GetStack()),
      marker_(thread.GetResultMarker()),
      count_(std::max(thread.GetArgCount(), 0)),
      remaining_(count_) {}

// remaining_ counts the arguments still on the stack, so the top one has index remaining_ - 1.
// With three given, Take(1) deletes argument 2, pops argument 1 and leaves remaining_ at 1; a
// later Take(2) then fails Has and gives null, while Take(0) still works.
std::unique_ptr<TValue> TCommandArgs::Take(int32_t index) {
  // Without this check a missing trailing index would pop whatever is on top, which is another
  // argument or the begin marker.
  if (!Has(index)) return nullptr;
  while (remaining_ > index + 1) {
    thread_.PopDelete();
    --remaining_;
  }
  --remaining_;
  return thread_.Pop();
}

int32_t TCommandArgs::Int(int32_t index, int32_t fallback) {
  std::unique_ptr<TValue> value = Take(index);
  return value != nullptr ? value->GetInt() : fallback;
}

std::string TCommandArgs::String(int32_t index, const std::string& fallback) {
  std::unique_ptr<TValue> value = Take(index);
  return value != nullptr ? value->TakeString() : fallback;
}

std::unique_ptr<TValue> TCommandArgs::Value(int32_t index) { return Take(index); }

namespace {

// ---- the table ----------------------------------------------------------------------------

// By ascending number. Commands that read nothing run with any count (the clean-up takes what
// was given); the others take the counts their forms define.
constexpr TCommandEntry kCommands[] = {
    {0x1101, 1, 1, CmdWaitTime},
    {0x1102, 1, 1, CmdWaitUntil},
    {0x1103, 0, 1, CmdClickWait},
    {0x1104, 0, kAnyArgCount, CmdClickLineEnd},
    {0x1105, 0, kAnyArgCount, CmdClickPageEnd},
    {0x1106, 1, 1, CmdClickGoto},
    {0x1107, 1, 3, CmdClickTimeouts},
    {0x1108, 0, 4, CmdClickCursorPlacement},
    {0x1109, 0, kAnyArgCount, CmdClickGotoCancel},
    {0x1201, 0, kAnyArgCount, CmdQuit},
    {0x1202, 1, 1, CmdTitle},
    {0x1203, 0, kAnyArgCount, CmdReturnToTitle},
    {0x1204, 0, kAnyArgCount, CmdCursorShown},
    {0x1205, 0, kAnyArgCount, CmdCursorHidden},
    {0x1206, 0, kAnyArgCount, CmdRedraw},
    {0x1207, 0, kAnyArgCount, CmdYieldOff},
    {0x1208, 0, kAnyArgCount, CmdYieldOn},
    {0x1281, 1, 1, CmdSubmenuEnabled},
    {0x1301, 2, 2, CmdRecordInfo},
    {0x1302, 1, 1, CmdRecordEnabled},
    {0x1303, 0, kAnyArgCount, CmdRedrawFlagged},
    {0x1304, 1, 1, CmdSaveSlot},
    {0x1305, 1, 1, CmdStockRequest},
    {0x1701, 4, 4, CmdCreateThread},
    {0x1702, 1, 1, CmdDeleteThread},
    {0x1703, 0, 1, CmdSelectThread},
};

// FindIn's binary search can miss entries in an unsorted table, so a row out of place stops the
// build.
static_assert(IsAscendingCommandTable(kCommands),
              "the command table is kept by ascending, distinct numbers");

struct TWarningText {
  int32_t code;
  const char* format;
};

// The texts are Shift-JIS; each row's comment shows it in readable form.
constexpr TWarningText kWarningTexts[] = {
    // #filegoto で指定された"%s"を開くことができません。
    {WarnFileGoto, "#filegoto \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #filecall で指定された"%s"を開くことができません。
    {WarnFileCall, "#filecall \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #spr.image で指定された"%s"を開くことができません。
    {WarnSprImage, "#spr.image \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #menu.icon.def で指定された"%s"を開くことができません。
    {WarnMenuIconDef, "#menu.icon.def \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // 画像ファイル"%s"の指定に誤りがあります。
    {WarnImageSpec, "\x89\xE6\x91\x9C\x83\x74\x83\x40\x83\x43\x83\x8B\"%s\"\x82\xCC\x8E\x77\x92\xE8\x82\xC9\x8C\xEB\x82\xE8\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81\x42"},
    // #menu.image で指定された"%s"を開くことができません。
    {WarnMenuImage, "#menu.image \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // 画像ファイル"%s"を開くことができません。
    {WarnImageOpen, "\x89\xE6\x91\x9C\x83\x74\x83\x40\x83\x43\x83\x8B\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #se.play で指定された"%s"を開くことができません。
    {WarnSePlay, "#se.play \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #voice で指定された"%s"を開くことができません。
    {WarnVoice, "#voice \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #bgm.play で指定された"%s"を開くことができません。
    {WarnBgmPlay, "#bgm.play \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #media.play で指定された"%s"を開くことができません。
    {WarnMediaPlay, "#media.play \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #act.voice で指定された"%s"を開くことができません。
    {WarnActVoice, "#act.voice \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #sgoto で指定された"%s"を開くことができません。
    {WarnSGoto, "#sgoto \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // #scall で指定された"%s"を開くことができません。
    {WarnSCall, "#scall \x82\xC5\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\"%s\"\x82\xF0\x8A\x4A\x82\xAD\x82\xB1\x82\xC6\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
    // %s の番号が範囲外です。
    {WarnOutOfRange, "%s \x82\xCC\x94\xD4\x8D\x86\x82\xAA\x94\xCD\x88\xCD\x8A\x4F\x82\xC5\x82\xB7\x81\x42"},
};

}  // namespace

namespace {

// A lead byte that no trail byte follows is not a character: the formatter's 1023-byte cut may
// leave one at the end, and a stray one would pair with the character after it.
bool IsStrayLeadByte(const std::string& text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  // The end test comes first so that text[at + 1] is read only when it exists. A 0x82 before a
  // space is stray, because 0x20 is no trail byte.
  return IsSjisLeadByte(b) &&
         (at + 1 >= text.size() || !IsSjisTrailByte(static_cast<unsigned char>(text[at + 1])));
}

}  // namespace

std::string FormatCommandValues(const std::string& format, const int32_t* values, int32_t count) {
  constexpr int32_t kValues = 8;
  std::array<long long, kValues> wide{};
  for (int32_t i = 0; i < count && i < kValues; ++i) wide[static_cast<size_t>(i)] = values[i];
  std::string text = FormatIntegers(format, wide.data(), kValues);
  // Never half a character at the end.
  size_t at = 0;
  // Walks from the start, because a trail byte can have the value of a lead byte and the last byte
  // alone does not tell. 'A' followed by 0x82 loses the 0x82; a stray lead byte earlier in the
  // text is stepped over and kept.
  while (at < text.size()) {
    if (IsStrayLeadByte(text, at)) {
      if (at + 1 == text.size()) text.pop_back();
      ++at;
    } else {
      at += IsSjisLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
    }
  }
  return text;
}

std::string FullWidthText(const std::string& text) {
  // Whole characters only: a stray lead byte is dropped, so it cannot join the double-byte
  // character its neighbour becomes.
  std::string whole;
  whole.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // The conversion below reads a C string, so whatever follows a zero byte would be lost there
    // anyway.
    if (text[at] == '\0') break;
    if (IsStrayLeadByte(text, at)) {
      ++at;
      continue;
    }
    const size_t length = IsSjisLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
    whole.append(text, at, length);
    at += length;
  }
  // Every single-byte character becomes two bytes.
  std::string out(whole.size() * 2 + 1, '\0');
  // The buffer fits the worst case, every byte a single-byte character, plus the terminator: 'A'
  // and one double-byte character are 3 bytes, so 7 are reserved and 4 filled. The resize below
  // cuts the unused zeros.
  ToFullWidthString(out.data(), static_cast<int>(out.size()), whole.c_str());
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::span<const TCommandEntry> CommandTable() { return kCommands; }

namespace {

// A function-local static is built on first use, so a family can register during static
// initialization, whatever order the source files are initialized in.
std::vector<std::span<const TCommandEntry>>& Families() {
  static std::vector<std::span<const TCommandEntry>> families;
  return families;
}

const TCommandEntry* FindIn(std::span<const TCommandEntry> table, int32_t number) {
  // lower_bound stops at the first entry not below number, which may be another command or the
  // end: in kCommands 0x1209 lands on 0x1281 and gives null.
  const auto* it = std::lower_bound(
      table.data(), table.data() + table.size(), number,
      [](const TCommandEntry& entry, int32_t n) { return entry.number < n; });
  return it != table.data() + table.size() && it->number == number ? it : nullptr;
}

}  // namespace

namespace {

// The entries found last, by the low bits of their numbers: a script calls the same few commands
// over and over. Registering a family empties it.
struct TFoundCommand {
  int32_t number = 0;
  const TCommandEntry* entry = nullptr;
  // Tells a filled slot from an empty one, whose number is 0; a null entry in a valid slot is a
  // remembered miss.
  bool valid = false;
};
// Numbers with equal low six bits share a slot: 0x1101 and 0x1201 both use slot 1, and the later
// lookup replaces the earlier.
std::array<TFoundCommand, 64> gFoundCommands;

const TCommandEntry* SearchCommand(int32_t number) {
  if (const TCommandEntry* entry = FindIn(kCommands, number)) return entry;
  // Families are tried in the order they registered, so the earliest one wins a number that two of
  // them have.
  for (const auto& family : Families()) {
    if (const TCommandEntry* entry = FindIn(family, number)) return entry;
  }
  return nullptr;
}

}  // namespace

// Only the span is kept, so the table must outlive its use here, as a static one does. Identity is
// address and size, not contents, so an equal copy elsewhere counts as another family.
void RegisterCommandFamily(std::span<const TCommandEntry> family) {
  auto& families = Families();
  for (const auto& known : families) {
    if (known.data() == family.data() && known.size() == family.size()) return;
  }
  families.push_back(family);
  // A number looked up before this may be remembered as a miss although the new family has it.
  gFoundCommands.fill(TFoundCommand{});
}

std::vector<int32_t> CommandNumbers() {
  std::vector<int32_t> numbers;
  for (const TCommandEntry& entry : kCommands) numbers.push_back(entry.number);
  for (const auto& family : Families()) {
    for (const TCommandEntry& entry : family) numbers.push_back(entry.number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

const TCommandEntry* FindCommand(int32_t number) {
  // The cast keeps the index in range for a negative number: -1 becomes 0xFFFFFFFF, slot 63.
  TFoundCommand& found = gFoundCommands[static_cast<uint32_t>(number) % gFoundCommands.size()];
  if (!found.valid || found.number != number) {
    found = TFoundCommand{number, SearchCommand(number), true};
  }
  return found.entry;
}

bool RunBuiltinCommand(gCore& core, Thread& thread, int32_t number) {
  return RunCommandEntry(core, thread, FindCommand(number));
}

bool RunCommandEntry(gCore& core, Thread& thread, const TCommandEntry* entry) {
  if (entry == nullptr) return false;
  const int32_t count = thread.GetArgCount();
  // Handlers rely on this check for their required arguments. 0x1701 takes exactly four: with
  // three, false is returned, the handler does not run and the values are still on the stack.
  if (count < entry->minArgs || count > entry->maxArgs) return false;
  TCommandArgs args(thread);
  entry->handler(core, thread, args);
  return true;
}

const char* ScriptWarningFormat(int32_t code) {
  // The result points to static storage, so the caller must not free it.
  for (const TWarningText& row : kWarningTexts) {
    if (row.code == code) return row.format;
  }
  return nullptr;
}
