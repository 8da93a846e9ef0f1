// Built-in commands: instruction 0x05 names a command by number, and the thread runs the
// command's handler with the values pushed since the begin-command marker as its arguments.
//
// Arguments are pushed in source order, so the last one is on top; a handler reads them from the
// top down, each value read at the moment it is taken (so "@RAND" or "@TIMER" arguments are
// evaluated in that order). Optional arguments are trailing: a handler reads only the arguments
// it was given and takes defaults for the rest. Every entry of the table says how many
// arguments its command needs at least and takes at most; a command given a count outside that
// range is ignored, so no handler ever reaches below the values of its own command. Values a
// handler does not take are deleted by the thread's clean-up after the command.
//
// No command leaves a result on the stack: results go to the core's "$RESULT" and "$SELECT"
// registers or through a variable argument. A command that must wait starts a job with the
// calling thread as its owner.
//
// A number without a handler does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/value.h"

class gCore;
class Thread;

// The arguments of the command that runs on a thread. Argument i is the i-th in source order.
// Reading goes from the top down: read the highest index you use first. An index at or above
// the count gives the default and leaves the stack alone; reading an index below the top first
// deletes the unread values above it.
class TCommandArgs {
 public:
  explicit TCommandArgs(Thread& thread);
  TCommandArgs(const TCommandArgs&) = delete;
  TCommandArgs& operator=(const TCommandArgs&) = delete;

  // The number of arguments given.
  int32_t Count() const { return count_; }
  bool Has(int32_t index) const { return index >= 0 && index < remaining_; }

  int32_t Int(int32_t index, int32_t fallback = 0);
  std::string String(int32_t index, const std::string& fallback = {});
  // The value itself, now owned by the caller; null for an index not given.
  std::unique_ptr<TValue> Value(int32_t index);
  // The value where it stands on the stack, still the stack's (the clean-up after the command
  // deletes it), for a handler that only reads it or writes through it; nothing is popped, so
  // the order in which values are read is the handler's own. Null for an index not given or
  // already taken, and for the begin marker (which a taken value reads as an integer 0).
  [[gnu::always_inline]] TValue* Peek(int32_t index) const {
    if (!Has(index)) return nullptr;
    TValue* value = stack_.At(stack_.GetSize() - static_cast<size_t>(remaining_ - index));
    return value == marker_ ? nullptr : value;
  }

 private:
  // Pops down to the argument and returns it; null when it was not given.
  std::unique_ptr<TValue> Take(int32_t index);

  Thread& thread_;
  const ValueStack& stack_;
  const TValue* marker_;
  int32_t count_;
  int32_t remaining_;  // arguments still on the stack
};

using CommandHandler = void (*)(gCore& core, Thread& thread, TCommandArgs& args);

inline constexpr int32_t kAnyArgCount = std::numeric_limits<int32_t>::max();

struct TCommandEntry {
  int32_t number;
  int32_t minArgs;  // fewer: the command is ignored
  int32_t maxArgs;  // more: the command is ignored (kAnyArgCount: the handler takes any count)
  CommandHandler handler;
  // The handler changes nothing but script variables and the result registers (no job, thread,
  // scene, sound, save or setting): the thread may go on past it within the pass.
  bool plain = false;
};

// Whether a table is kept by ascending, distinct numbers (for the tables' static checks).
template <size_t N>
constexpr bool IsAscendingCommandTable(const TCommandEntry (&table)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (table[i - 1].number >= table[i].number) return false;
  }
  return true;
}

// The entry of the command number; null when it has none. The engine's own table is searched
// first, then the registered families.
const TCommandEntry* FindCommand(int32_t number);
// A family of commands whose handlers live in a library above the engine (the message commands
// of the scene) joins the dispatch with its table, kept by ascending number. Registering the
// same table again does nothing; numbers the engine's table has stay the engine's.
void RegisterCommandFamily(std::span<const TCommandEntry> family);
// The engine's own entries, by ascending number.
std::span<const TCommandEntry> CommandTable();
// The number of every entry, the engine's and the registered families', by ascending number (a
// number in two tables comes twice).
std::vector<int32_t> CommandNumbers();
// Runs the command on the thread for the core: nothing for a number without a handler or an
// argument count the command does not take. Returns whether the handler ran.
bool RunBuiltinCommand(gCore& core, Thread& thread, int32_t number);
// The same with the entry FindCommand gave (null: nothing runs).
bool RunCommandEntry(gCore& core, Thread& thread, const TCommandEntry* entry);

// The formatting the numeric printers share: the script's format with only integer conversions
// formatted (never a printf of the script's text), with up to eight values (missing ones 0).
std::string FormatCommandValues(const std::string& format, const int32_t* values, int32_t count);
// Every single-byte character of the text as its full-width character.
std::string FullWidthText(const std::string& text);

// The script warnings' texts (Shift-JIS, one "%s" for the name); null for a code that has none.
const char* ScriptWarningFormat(int32_t code);
