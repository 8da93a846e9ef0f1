/*
 * Runs numbered script commands by hand on a live engine thread and checks what they leave behind.
 * The fixture starts the engine and thread 0; a test then opens a command with a marker, pushes
 * the arguments above it and calls Command with a number. Effects are read back from the core, the
 * variable memory, the message box or the host callback, while the thread's stack has to return to
 * its depth before the marker. That depth and the value 77 on top are the shared reference, so a
 * command that takes too much or leaves something behind shows up.
 */
#include "engine/command_dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/random.h"
#include "core_fixture.h"
#include "engine/actor.h"
#include "engine/job_list.h"
#include "engine/value.h"
#include "engine/wait_jobs.h"
#include "engine/variable_map.h"

namespace core_test {
namespace {

// One argument of a command: an integer, a string, or a variable (area, type, index).
struct Arg {
  // Tells which of the fields below count: number for IntArg, text for StrArg, and area, type and
  // number together for VarArg.
  enum Kind { IntArg, StrArg, VarArg } kind;
  // Holds the value of an IntArg, but the variable's index for a VarArg.
  int32_t number = 0;
  std::string text;
  int32_t area = 0;
  int32_t type = 0;

  // The constructors are implicit, which is what lets a braced list such as {1, "two", GStr(0)}
  // convert to arguments. A literal 0 matches int32_t exactly, so it becomes the number 0 and not
  // a null string.
  Arg(int32_t v) : kind(IntArg), number(v) {}  // NOLINT: arguments read as literals
  Arg(const char* s) : kind(StrArg), text(s) {}  // NOLINT
  // Goes through the integer constructor to store the index in number, then overwrites the kind.
  // Without that second step Call would push the index as a plain integer.
  static Arg Var(int32_t area, int32_t type, int32_t index) {
    Arg a(index);
    a.kind = VarArg;
    a.area = area;
    a.type = type;
    return a;
  }
};

// GStr(0) names the same string that the tests set with SetStringByName("gs", ...) and read with
// Str("gs", 0).
Arg GStr(int32_t i) { return Arg::Var(AreaG, ValueStr, i); }
Arg GInt(int32_t i) { return Arg::Var(AreaG, ValueInt, i); }

// Commands run by hand on thread 0, which has one value of its own (77) above its bottom frame.
class DispatchTest : public EngineFixture {
 protected:
  // The script is written before CreateThread names it. The depth is measured last, after 77 is
  // pushed, so it counts that value too.
  void SetUp() override {
    WriteScript("t.q9", kIdleScript);
    ASSERT_TRUE(InitEngine());
    ASSERT_TRUE(Core().CreateThread(0, "t.q9", "", 0));
    thread_ = Core().GetThread(0);
    thread_->PushInt(77);
    baseDepth_ = thread_->GetStack().GetSize();
  }

  // Pushes the arguments from left to right, so the last one ends on top of the stack.
  // BeginCommand has to come first: its marker is the border between the command's arguments and
  // the thread's own values.
  void Call(int32_t number, std::initializer_list<Arg> args) {
    thread_->BeginCommand();
    for (const Arg& a : args) {
      switch (a.kind) {
        case Arg::IntArg:
          thread_->PushInt(a.number);
          break;
        case Arg::StrArg:
          thread_->PushString(a.text);
          break;
        case Arg::VarArg:
          thread_->PushVar(a.area, a.type, a.number);
          break;
      }
    }
    thread_->Command(number);
  }

  // The stack is back to what it was before the begin-command marker.
  void ExpectStackUntouched() {
    // A failed ASSERT returns from this helper only, and the calling test carries on. It still
    // keeps Top() from being read when the depth is already wrong.
    ASSERT_EQ(thread_->GetStack().GetSize(), baseDepth_);
    EXPECT_EQ(thread_->GetStack().Top()->GetInt(), 77);
    EXPECT_FALSE(thread_->IsMarkerOnStack());
  }

  // Borrowed from the core and not deleted here. It stays thread 0 even when a test makes another
  // thread the current one.
  Thread* thread_ = nullptr;
  // Stack depth with the value 77 included and no command open.
  size_t baseDepth_ = 0;
};

// ---- the table and the argument rules -------------------------------------------------------

TEST_F(DispatchTest, TheTableIsOrderedAndFindsItsNumbers) {
  const auto table = CommandTable();
  ASSERT_FALSE(table.empty());
  // Strictly ascending order also rules out two entries with the same number.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  for (const TCommandEntry& entry : table) {
    // Addresses are compared, so CommandTable() has to give access to the very entries FindCommand
    // searches; a copy of the table would fail here.
    EXPECT_EQ(FindCommand(entry.number), &entry);
    EXPECT_LE(entry.minArgs, entry.maxArgs);
  }
  // Numbers that are not in the table give a null pointer. The next test runs 0x100c as a command
  // for that reason.
  EXPECT_EQ(FindCommand(0x100c), nullptr);
  EXPECT_EQ(FindCommand(0), nullptr);
  EXPECT_EQ(FindCommand(-1), nullptr);
}

TEST_F(DispatchTest, ANumberWithoutAHandlerOnlyConsumesItsArguments) {
  Call(0x100c, {1, "two", GStr(0)});
  ExpectStackUntouched();
  Call(0x12345678, {});
  ExpectStackUntouched();
  EXPECT_EQ(Core().GetResult(), 0);
}

TEST_F(DispatchTest, NoOperationsTakeAnyArguments) {
  for (int32_t number : {0x2001, 0x2002, 0x2003}) {
    Call(number, {});
    ExpectStackUntouched();
    Call(number, {1});
    ExpectStackUntouched();
    Call(number, {1, 2, "three", 4, 5});
    ExpectStackUntouched();
  }
}

// Values a command does not read are left to the clean-up.
TEST_F(DispatchTest, ExtraArgumentsAreLeftToTheCleanUp) {
  Call(0x1206, {1, 2, 3});
  ExpectStackUntouched();
  // The flag proves that the command really ran. The stack check alone would also pass for a
  // command that was ignored because of its argument count.
  EXPECT_TRUE(Core().IsRedrawRequested());
  Call(0x1201, {"x"});
  ExpectStackUntouched();
  EXPECT_TRUE(Core().IsQuitRequested());
}

// A command given fewer arguments than it needs (or more than it defines) is ignored: it never
// reads the values below its own.
TEST_F(DispatchTest, CountsACommandDoesNotTakeIgnoreIt) {
  // The text is a sentinel: the string commands below all name gs[0] or nothing, and each has a
  // wrong count, so one that ran anyway could change it.
  Memory().SetStringByName("gs", "keep");
  Call(0x1701, {5, "t.q9", "START"});  // no type
  ExpectStackUntouched();
  EXPECT_EQ(Core().GetThread(5), nullptr);
  Call(0x1801, {GStr(0)});
  ExpectStackUntouched();
  Call(0x1801, {GStr(0), "a", "b"});
  ExpectStackUntouched();
  Call(0x1806, {GStr(0)});
  ExpectStackUntouched();
  Call(0x1804, {});
  ExpectStackUntouched();
  EXPECT_EQ(Str("gs", 0), "keep");
  Call(0xF001, {});  // would take the marker
  ExpectStackUntouched();
  Call(0xF000, {1, 2, 3});
  ExpectStackUntouched();
  Call(0x1202, {});
  ExpectStackUntouched();
  // The title is still the one from the settings, so 0x1202 without an argument did not replace it
  // with some other value.
  EXPECT_EQ(Core().GetTitle(), Settings().Title);
}

// Arguments are read from the last one down, each at the moment it is taken.
TEST_F(DispatchTest, ArgumentsAreReadFromTheTopDown) {
  // Static because the callback is a lambda without captures, which can reach static locals but
  // not ordinary ones.
  static int32_t seen[3];
  engine_->SetHostCallback(
      [](int32_t, int32_t, int32_t* c, uint32_t) {
        for (int i = 0; i < 3; ++i) seen[i] = c[i];
        return 0;
      },
      0);
  // The core's generator and the local one start from the same seed, so they yield the same
  // sequence as long as nothing else draws from the core's in between.
  Core().GetRandom()->Seed(1);
  TRandom expected;
  expected.Seed(1);
  auto next = [&expected] {
    const uint32_t bits = expected.Next();
    // Takes the magnitude of the bits read as a signed number: 0xFFFFFFFF becomes 1, and 5 stays
    // 5. The subtraction is unsigned so that 0x80000000 does not overflow; it comes out unchanged.
    return static_cast<int32_t>((bits & 0x80000000u) != 0 ? 0u - bits : bits);
  };
  const Arg random = Arg::Var(AreaC, ValueInt, SysRandom);
  // Each read of this variable draws a new number, which makes the order of reading visible. The
  // first number drawn must land in the last argument, seen[2], and the third in seen[0].
  Call(0xE000, {random, random, random});
  const int32_t first = next();
  const int32_t second = next();
  const int32_t third = next();
  EXPECT_EQ(seen[2], first);
  EXPECT_EQ(seen[1], second);
  EXPECT_EQ(seen[0], third);
  ExpectStackUntouched();
}

// ---- strings --------------------------------------------------------------------------------

TEST_F(DispatchTest, StringCommandsWriteThroughTheirVariable) {
  struct Case {
    const char* what;
    int32_t number;
    std::vector<Arg> args;  // after the variable gs[0]
    const char* expected;
  };
  // A full-width digit is the byte 0x82 followed by 0x4F plus the digit, so 12 under %03d gives 82
  // 4F 82 50 82 51. A conversion without a value prints 0: "%d%d" with only 1 gives a full-width
  // 10. Conversions that are not for integers stay as text and use up no value, so in "%s|%n|%d"
  // the 5 goes to %d.
  const Case cases[] = {
      {"assign", 0x1801, {"abc"}, "abc"},
      {"clear", 0x1804, {}, ""},
      {"append", 0x1805, {"def"}, "startdef"},
      {"full-width number", 0x1806, {12}, "\x82\x50\x82\x51"},  // "１２"
      {"full-width number, format", 0x1806, {12, "%03d"}, "\x82\x4F\x82\x50\x82\x51"},
      {"full-width format", 0x1807, {"%d%d", 1}, "\x82\x50\x82\x4F"},
      {"number", 0x1808, {-12}, "-12"},
      {"number, format", 0x1808, {12, "%03d"}, "012"},
      {"format, missing values 0", 0x1809, {"%d/%d/%d", 1, 2}, "1/2/0"},
      {"format, eight values", 0x1809, {"%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8}, "12345678"},
      // Formats come from scripts: only integer conversions take values.
      {"format, no strings", 0x1809, {"%s|%n|%d", 5}, "%s|%n|5"},
      {"format, hex", 0x1809, {"%x %X %08x", 255, 255, -1}, "ff FF ffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same text, so an append shows as "startdef" and a clear as a real
    // change.
    Memory().SetStringByName("gs", "start");
    thread_->BeginCommand();
    thread_->PushVar(AreaG, ValueStr, 0);
    for (const Arg& a : c.args) {
      // Handles integers and strings only. A variable in the table would be pushed as its empty
      // text, so the cases must not contain one.
      if (a.kind == Arg::IntArg) thread_->PushInt(a.number);
      else thread_->PushString(a.text);
    }
    thread_->Command(c.number);
    EXPECT_EQ(Str("gs", 0), c.expected);
    ExpectStackUntouched();
  }
}

// Results are whole characters: the formatter's 1023-byte cut never keeps half of a double-byte
// character, and a stray lead byte is never paired with the full-width character after it.
TEST_F(DispatchTest, PrintersNeverProduceHalfACharacter) {
  struct Case {
    const char* what;
    int32_t number;
    std::string format;
    int32_t value;
    std::string expected;
  };
  // In the first case the number fills 1022 bytes and the character would need bytes 1023 and
  // 1024; the cut leaves its lead byte alone, so that byte is dropped too. One column less and the
  // character ends exactly at byte 1023 and stays. In the full-width cases a kept stray 0x82 would
  // pair with the 0x82 of the digit after it.
  const Case cases[] = {
      {"cut inside a character", 0x1809, "%1022d\x82\xA0", 7, std::string(1021, ' ') + "7"},
      {"cut after a character", 0x1809, "%1021d\x82\xA0", 7,
       std::string(1020, ' ') + "7\x82\xA0"},
      {"stray lead byte, full width", 0x1807, "\x82%d", 1, "\x82\x50"},
      {"lead byte at the end, full width", 0x1807, "%d\x82", 1, "\x82\x50"},
      {"double-byte kept, full width", 0x1807, "\x82\xA0%d", 2, "\x82\xA0\x82\x51"},
      {"lead byte at the end", 0x1809, "%d\x82", 5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory().SetStringByName("gs", "start");
    thread_->BeginCommand();
    thread_->PushVar(AreaG, ValueStr, 0);
    thread_->PushString(c.format);
    thread_->PushInt(c.value);
    thread_->Command(c.number);
    EXPECT_EQ(Str("gs", 0), c.expected);
    ExpectStackUntouched();
  }
}

TEST_F(DispatchTest, StringComparisonsAndLengthsGoToResult) {
  struct Case {
    int32_t number;
    const char* a;
    // Null for the length command 0x1803, which takes one string.
    const char* b;
    int32_t result;
  };
  // 0x82 is 130 as an unsigned byte and sorts after 'a', which is 97; as a signed char it would be
  // negative and sort before it. 0x1803 counts bytes, hence 4 for two double-byte characters.
  const Case cases[] = {
      {0x1802, "abc", "abd", -1},
      {0x1802, "ab", "abc", -1},  // a proper prefix sorts first
      {0x1802, "abc", "abc", 0},
      {0x1802, "b", "abc", 1},
      {0x1802, "\x82\xA0", "a", 1},  // bytes compare unsigned
      {0x1803, "abc", nullptr, 3},
      {0x1803, "\x82\xA0\x82\xA2", nullptr, 4},  // two full-width characters
      {0x1803, "", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    // No case expects 99, so a command that fails to write its result cannot pass on a value left
    // by the case before.
    Core().SetResult(99);
    if (c.b != nullptr) {
      Call(c.number, {c.a, c.b});
    } else {
      Call(c.number, {c.a});
    }
    EXPECT_EQ(Core().GetResult(), c.result);
    // The script variable $RESULT has to show the same value as the core's own getter.
    EXPECT_EQ(Memory().GetIntByName("$RESULT"), c.result);
    ExpectStackUntouched();
  }
}

TEST_F(DispatchTest, WritingThroughAValueThatIsNotAStringVariableIsAnError) {
  // Assigning and appending refuse the same targets with the same errors (appending grows a
  // stored string in place, and reads anything else first).
  struct Case {
    const char* name;
    Arg target;
    int error;
  };
  // Index 4 is refused while index 3 is written to further down, so the range of these strings
  // ends at 3. A system string has an error of its own, different from that of an index out of
  // range.
  const Case cases[] = {
      {"an immediate", "immediate", ErrConstantAccess},
      {"a number variable", GInt(0), ErrNumberMemoryAccess},
      {"beyond the strings", GStr(4), ErrVariableAccess},
      {"no variable", GStr(kNoVarIndex), ErrVariableAccess},
      {"a system string", GStr(SysScript), ErrSystemVariableAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { Call(0x1801, {c.target, "x"}); }), c.error);
    EXPECT_EQ(ErrorOf([&] { Call(0x1805, {c.target, "x"}); }), c.error);
  }
  Call(0x1801, {GStr(3), "ab"});
  // Source and target are the same stored string here, so the append must not lose or reread its
  // source while the target grows.
  Call(0x1805, {GStr(3), GStr(3)});
  EXPECT_EQ(Str("gs", 3), "abab") << "a variable appended to itself";
}

// Assigning and appending only read their source: a stored string given as the source keeps its
// text; a source that is no text reports before the target changes.
TEST_F(DispatchTest, StringSourcesAreOnlyRead) {
  struct Case {
    const char* what;
    int32_t number;
    Arg source;
    const char* target;  // gs[0] after
    const char* other;   // gs[1] after
  };
  const Case cases[] = {
      {"assign another", 0x1801, GStr(1), "other", "other"},
      {"assign itself", 0x1801, GStr(0), "start", "other"},
      {"append another", 0x1805, GStr(1), "startother", "other"},
      {"append itself", 0x1805, GStr(0), "startstart", "other"},
      {"append an empty immediate", 0x1805, "", "start", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both strings are set again for each case, since the commands change gs[0] and a wrongly
    // changed gs[1] would otherwise spoil the later cases.
    Memory().SetStringByName("gs", "start");
    Memory().SetString(AreaG, 1, "other");
    Call(c.number, {GStr(0), c.source});
    EXPECT_EQ(Str("gs", 0), c.target);
    EXPECT_EQ(Str("gs", 1), c.other);
    ExpectStackUntouched();
  }
  struct Refused {
    const char* what;
    Arg source;
    int error;
  };
  const Refused refused[] = {
      {"a number", -12, ErrConstantAccess},
      {"a number variable", GInt(0), ErrNumberMemoryAccess},
      {"no variable", GStr(kNoVarIndex), ErrVariableAccess},
      {"beyond the strings", GStr(4), ErrVariableAccess},
  };
  // Set once, outside the loop, because no refused call may change it. The check after each pair
  // of calls finds the case that does.
  Memory().SetStringByName("gs", "start");
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ErrorOf([&] { Call(0x1801, {GStr(0), r.source}); }), r.error);
    EXPECT_EQ(ErrorOf([&] { Call(0x1805, {GStr(0), r.source}); }), r.error);
    EXPECT_EQ(Str("gs", 0), "start");
  }
}

// ---- system, records, threads ---------------------------------------------------------------

TEST_F(DispatchTest, SystemCommandsSetTheCoreState) {
  Call(0x1202, {"New Title"});
  EXPECT_EQ(Core().GetTitle(), "New Title");
  EXPECT_EQ(window_.GetTitle(), "New Title");
  // The cursor is switched off first and then on, so the second check starts from a state the
  // first has confirmed. The same order is used for 0x1207 and 0x1208.
  Call(0x1205, {});
  EXPECT_FALSE(Core().GetCursor());
  Call(0x1204, {});
  EXPECT_TRUE(Core().GetCursor());
  Call(0x1207, {});
  EXPECT_FALSE(Core().IsYieldFrames());
  Call(0x1208, {});
  EXPECT_TRUE(Core().IsYieldFrames());
  // Any value other than 0 is meant by 3 here: the argument acts as a switch, not as a number to
  // store.
  Call(0x1281, {3});
  EXPECT_TRUE(Core().IsSubmenuEnabled());
  Call(0x1281, {0});
  EXPECT_FALSE(Core().IsSubmenuEnabled());
  Call(0x1302, {2});
  EXPECT_TRUE(Core().CanLoad());
  EXPECT_FALSE(Core().CanSave());
  Call(0x1305, {1});
  EXPECT_EQ(Core().GetStockRequest(), 1);
  Call(0x1203, {});
  // One check covers all the calls above, since values left behind by any of them would still lie
  // on top of 77.
  ExpectStackUntouched();

}

// The record texts are the values themselves: a string variable is read when the save is made.
TEST_F(DispatchTest, RecordTextsKeepTheirValues) {
  Memory().SetStringByName("gs", "chapter 1");
  Call(0x1301, {GStr(0), "fixed"});
  // Both values are read after the command has cleared its arguments from the stack, so the core
  // has to hold them independently of it.
  ASSERT_NE(Core().GetRecordInfo1(), nullptr);
  ASSERT_NE(Core().GetRecordInfo2(), nullptr);
  Memory().SetStringByName("gs", "chapter 2");
  EXPECT_EQ(Core().GetRecordInfo1()->GetString(), "chapter 2");
  EXPECT_EQ(Core().GetRecordInfo2()->GetString(), "fixed");
  ExpectStackUntouched();
}

TEST_F(DispatchTest, ThreadAndSlotCommandsIgnoreNumbersOutOfRange) {
  Call(0x1701, {5, "t.q9", "START", 0});
  ASSERT_NE(Core().GetThread(5), nullptr);
  EXPECT_EQ(Core().GetThreadCount(), 2);

  // Without an argument: the next thread after the current one, wrapping.
  Call(0x1703, {});
  EXPECT_EQ(Core().GetThreadNo(), 5);
  Call(0x1703, {});
  EXPECT_EQ(Core().GetThreadNo(), 0);
  // A number in 0..255 is selected even when its slot is empty; others are ignored with a
  // warning that names the command and the number.
  Core().SetWarningsEnabled(true);
  Call(0x1703, {9});
  EXPECT_EQ(Core().GetThreadNo(), 9);
  // Goes back to thread 0, which the loop below expects to remain the current one after every
  // ignored command.
  Call(0x1703, {0});
  struct Ignored {
    int32_t command;
    int32_t number;
    const char* name;
  };
  const Ignored ignored[] = {
      {0x1703, 300, "0x1703: 300"}, {0x1703, -2, "0x1703: -2"},   {0x1702, 256, "0x1702: 256"},
      {0x1702, -1, "0x1702: -1"},   {0x1702, INT32_MIN, "0x1702: -2147483648"},
      // Save slots are 0 .. RecordMax - 1 (8 slots).
      {0x1304, 8, "0x1304: 8"},     {0x1304, -1, "0x1304: -1"},
  };
  for (const Ignored& c : ignored) {
    SCOPED_TRACE(c.name);
    const size_t before = box_.GetShown().size();
    // The answer is queued before the call because the warning box is shown while the command
    // runs.
    box_.QueueAnswer(platform::AnswerOk);
    Call(c.command, {c.number});
    EXPECT_EQ(Core().GetThreadNo(), 0);
    EXPECT_EQ(Core().GetThreadCount(), 2);
    // Exactly one new box per ignored command. The ASSERT also guards the back() calls below
    // against an empty list.
    ASSERT_EQ(box_.GetShown().size(), before + 1);
    EXPECT_NE(box_.GetShown().back().text.find(std::string(c.name) + " の番号が範囲外です。"),
              std::string::npos)
        << box_.GetShown().back().text;
  }
  // An empty slot in range is no fault.
  const size_t shown = box_.GetShown().size();
  Call(0x1702, {9});
  EXPECT_EQ(box_.GetShown().size(), shown);
  EXPECT_EQ(Core().GetThreadCount(), 2);
  Call(0x1702, {5});
  EXPECT_EQ(Core().GetThread(5), nullptr);
  ExpectStackUntouched();

  // Creation that fails is fatal.
  EXPECT_EQ(ErrorOf([&] { Call(0x1701, {0, "t.q9", "", 0}); }), ErrThreadLoad);  // taken
  EXPECT_EQ(ErrorOf([&] { Call(0x1701, {6, "missing.q9", "", 0}); }), ErrThreadLoad);
  EXPECT_EQ(ErrorOf([&] { Call(0x1701, {256, "t.q9", "", 0}); }), ErrThreadLoad);
}

// ---- speakers, host calls, discards ---------------------------------------------------------

TEST_F(DispatchTest, SpeakerCommandsEditTheSpeakerRecords) {
  Call(0x2101, {3, 0x102030, "Mio"});
  Actor* mio = Core().GetActor(3);
  EXPECT_TRUE(mio->Flag);
  // The script gives the colour as 0xRRGGBB and the command sets the top byte to FF, so 0x102030
  // is stored as 0xFF102030. Without a fourth argument the frame number is -1.
  EXPECT_EQ(mio->Color, 0xFF102030u);
  EXPECT_EQ(mio->Name, "Mio");
  EXPECT_EQ(mio->FrameNo, -1);
  Call(0x2101, {4, 0, "Rin", 2});
  EXPECT_EQ(Core().GetActor(4)->FrameNo, 2);

  Call(0x2102, {3, 0x0000FF});
  // The same pointer is used throughout the test, so the commands have to edit the record in
  // place.
  EXPECT_EQ(mio->Color, 0xFF0000FFu);
  Call(0x2103, {3, "Mio-chan"});
  EXPECT_EQ(mio->Name, "Mio-chan");
  Call(0x2105, {3, 5});
  EXPECT_EQ(mio->FrameNo, 5);

  // -1 is the current speaker.
  Core().SetActorNo(3);
  Call(0x2103, {-1, "current"});
  EXPECT_EQ(mio->Name, "current");

  // Any other count of 0x2101 resets speaker 0.
  Actor* zero = Core().GetActor(0);
  // Old values are planted first so that the reset can be seen. The reset colour is plain 0,
  // without the FF top byte that a colour given by the script receives.
  zero->Name = "old";
  zero->FrameNo = 4;
  Call(0x2101, {1, 2});
  EXPECT_TRUE(zero->Flag);
  EXPECT_EQ(zero->Color, 0u);
  EXPECT_EQ(zero->Name, "");
  EXPECT_EQ(zero->FrameNo, -1);
  ExpectStackUntouched();
}

// ---- screen effects ---------------------------------------------------------------------------

TEST_F(DispatchTest, TheShakeTakesItsDefaultsAndItsArguments) {
  struct Case {
    const char* what;
    int32_t number;
    std::vector<Arg> args;
    int32_t count, period, dx, dy;
  };
  // The third argument is a distance and the fourth an angle, stored as dx and dy: 40 at 90
  // degrees gives 0 and 40, 10 at 0 degrees gives 10 and 0. Arguments left out keep their
  // defaults, but a fifth one discards the four before it as well.
  const Case cases[] = {
      {"no argument: twice, 100 ms, 40, 90 degrees", 0x1900, {}, 2, 100, 0, 40},
      {"all four", 0x1901, {3, 50, 10, 0}, 3, 50, 10, 0},
      {"two", 0x1900, {5, 20}, 5, 20, 0, 40},
      {"more than four: every default", 0x1901, {3, 50, 10, 0, 1}, 2, 100, 0, 40},
  };
  // The shake is a single job object reused by every case. The cast gives null if the job has
  // another type, which the next check catches.
  auto* quake = dynamic_cast<QuakeDwarf*>(Core().GetSingletonJob(JobQuake));
  ASSERT_NE(quake, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    thread_->BeginCommand();
    // Only the number is pushed, so these cases may hold integers alone.
    for (const Arg& a : c.args) thread_->PushInt(a.number);
    thread_->Command(c.number);
    EXPECT_FALSE(quake->IsFinished());
    EXPECT_EQ(quake->GetCount(), c.count);
    EXPECT_EQ(quake->GetPeriod(), c.period);
    EXPECT_EQ(quake->GetDX(), c.dx);
    EXPECT_EQ(quake->GetDY(), c.dy);
    EXPECT_EQ(quake->GetThread(), thread_);
    ExpectStackUntouched();
    // Ends the shake so that the next case has to start it again for IsFinished() to be false.
    quake->Finish();
  }
  // The last pass has just called Finish, so a finished shake is still expected in the job list.
  EXPECT_TRUE(Core().GetJobList()->Contains(quake));
}

TEST_F(DispatchTest, TheHostCallGetsThreeValues) {
  static std::vector<int32_t> calls;
  // The vector is static and would keep its entries if the test ran again in the same process.
  calls.clear();
  engine_->SetHostCallback(
      [](int32_t a, int32_t b, int32_t* c, uint32_t) {
        calls.insert(calls.end(), {a, b, c[0], c[1], c[2]});
        return 0;
      },
      0);
  Call(0xE000, {5});
  Call(0xE000, {});
  Call(0xE000, {1, 2, 3});
  Call(0xE000, {1, 2, 3, 4});  // more than three: all 0
  // Each call adds five numbers: 99 and 3, then the three values. Missing values are 0, so {5}
  // arrives as 5, 0, 0, and four arguments arrive as three zeros.
  EXPECT_EQ(calls, (std::vector<int32_t>{99, 3, 5, 0, 0, 99, 3, 0, 0, 0, 99, 3, 1, 2, 3, 99, 3, 0,
                                         0, 0}));
  Call(0xF000, {1});
  Call(0xF000, {1, 2});
  Call(0xF001, {1});
  ExpectStackUntouched();
}

// ---- the warning texts ----------------------------------------------------------------------

TEST_F(DispatchTest, EveryWarningCodeHasItsText) {
  // The loop stops at WarnSCall because every text up to there quotes its %s. The text of
  // WarnOutOfRange has a bare %s and is compared separately below.
  for (int32_t code = WarnFileGoto; code <= WarnSCall; ++code) {
    const char* format = ScriptWarningFormat(code);
    ASSERT_NE(format, nullptr) << code;
    EXPECT_NE(std::string(format).find("\"%s\""), std::string::npos) << code;
  }
  // Codes just outside both ends of the range have no text and give null.
  EXPECT_EQ(ScriptWarningFormat(WarnFileGoto - 1), nullptr);
  EXPECT_EQ(ScriptWarningFormat(WarnOutOfRange + 1), nullptr);
  // の番号が範囲外です。
  EXPECT_STREQ(ScriptWarningFormat(WarnOutOfRange),
               "%s \x82\xCC\x94\xD4\x8D\x86\x82\xAA\x94\xCD\x88\xCD\x8A\x4F\x82\xC5\x82\xB7\x81\x42");
  // The expected text is written as Shift_JIS bytes, so the comparison does not depend on the
  // encoding in which this source is saved.
  EXPECT_STREQ(ScriptWarningFormat(WarnImageSpec),
               "\x89\xE6\x91\x9C\x83\x74\x83\x40\x83\x43\x83\x8B\"%s\"\x82\xCC\x8E\x77\x92\xE8\x82"
               "\xC9\x8C\xEB\x82\xE8\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81\x42");
}

}  // namespace
}  // namespace core_test
