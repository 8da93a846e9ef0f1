#include "engine/compiled_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocation_probe.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/read_check.h"
#include "engine/script_bank.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "scriptasm/scriptasm.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

void AppendInt32(Bytes& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  Append(out, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
               static_cast<uint8_t>(v >> 24)});
}

// A script worked out byte by byte from the file layout, without the assembler:
//   header text "hi", 3 read points,
//   labels: "AB" at 5, the empty name (length -1) at 0, "AB" again at 2 (the later one counts),
//   integer table {7, 9}, the gap "xx", then the code 03 01 00 00 00 04 (PushInt 1, Pop).
struct HandScript {
  Bytes bytes;
  size_t secondEsc = 0;  // offset of the 0x1B before the code
};

HandScript HandWrittenScript() {
  HandScript s;
  Bytes& b = s.bytes;
  Append(b, {'Q', '9', 'C', 'D', '0', '4', '6', '0', 'h', 'i', 0x1B});
  AppendInt32(b, 3);                                      // read points
  AppendInt32(b, 3);                                      // labels
  AppendInt32(b, 5);                                      // position
  Append(b, {0x02, 0x00, 0x00, 0x00, 0x43, 0x45});        // "AB": 'A'+0+2, 'B'+1+2
  AppendInt32(b, 0);                                      //
  Append(b, {0xFF, 0xFF, 0xFF, 0xFF});                    // empty name
  AppendInt32(b, 2);                                      //
  Append(b, {0x02, 0x00, 0x00, 0x00, 0x43, 0x45});        // "AB" again
  AppendInt32(b, 2);                                      // integer table
  AppendInt32(b, 7);
  AppendInt32(b, 9);
  Append(b, {'x', 'x'});
  s.secondEsc = b.size();
  Append(b, {0x1B, 0x03, 0x01, 0x00, 0x00, 0x00, 0x04});
  return s;
}

Bytes CodeOf(TMemoryStream* code) {
  if (code == nullptr || code->GetBuffer() == nullptr) return {};
  return Bytes(code->GetBuffer(), code->GetBuffer() + code->GetSize());
}

// Reads the script from memory; the read-check list is the test's.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetScriptReadCheckList(&readChecks_); }
  void TearDown() override { SetScriptReadCheckList(previous_); }

  bool ReadBytes(TCompiledScript& script, Bytes bytes, const std::string& name = "test.q9") {
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    return script.Read(name, stream);
  }

  ReadCheckList readChecks_;
  ReadCheckList* previous_ = nullptr;
};

TEST_F(ScriptTest, ReadsAHandWrittenFile) {
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, HandWrittenScript().bytes, "Dir\\Test.q9"));
  EXPECT_EQ(script.GetName(), "Dir\\Test.q9");
  EXPECT_EQ(script.GetLabelCount(), 2u);
  EXPECT_EQ(script.GetLabel("AB"), 2);  // the later duplicate
  EXPECT_EQ(script.GetLabel(""), 0);
  EXPECT_EQ(script.GetLabel("ab"), -1);  // case-sensitive
  EXPECT_EQ(script.GetLabel("A"), -1);
  EXPECT_EQ(script.GetEntryCount(), 2u);
  EXPECT_EQ(script.GetEntry(0), 7);
  EXPECT_EQ(script.GetEntry(1), 9);
  EXPECT_EQ(CodeOf(script.GetCode()), (Bytes{0x03, 0x01, 0x00, 0x00, 0x00, 0x04}));
  EXPECT_EQ(script.GetCode()->Tell(), 0u);

  ASSERT_NE(script.GetReadCheck(), nullptr);
  EXPECT_EQ(script.GetReadCheck()->GetName(), "Dir\\Test.q9");
  EXPECT_EQ(script.GetReadCheck()->GetSize(), 1);
}

TEST_F(ScriptTest, GetEntryBounds) {
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, HandWrittenScript().bytes));
  for (int32_t index : {-1, 2, 3, INT32_MIN, INT32_MAX}) EXPECT_EQ(script.GetEntry(index), -1);

  TCompiledScript none;
  EXPECT_EQ(none.GetEntry(0), -1);
  EXPECT_EQ(none.GetLabel(""), -1);
}

TEST_F(ScriptTest, RefusesForeignMagicAndVersions) {
  for (const char* head : {"Q9CD0461", "Q9CD0450", "Q9CE0460", "q9cd0460", "Q9MM0460"}) {
    Bytes bytes = HandWrittenScript().bytes;
    std::copy(head, head + 8, bytes.begin());
    TCompiledScript script;
    EXPECT_FALSE(ReadBytes(script, bytes)) << head;
  }
  EXPECT_EQ(readChecks_.GetCount(), 0u);
}

// Every file cut before the 0x1B that opens the code is refused (it ends inside a count, a
// record, a name or before one of the two 0x1B); cut just after it, the script has no code.
TEST_F(ScriptTest, EveryTruncationBeforeTheCodeIsRefused) {
  const HandScript hand = HandWrittenScript();
  for (size_t length = 0; length <= hand.secondEsc; ++length) {
    TCompiledScript script;
    EXPECT_FALSE(ReadBytes(script, Bytes(hand.bytes.begin(), hand.bytes.begin() + length)))
        << length;
  }
  EXPECT_EQ(readChecks_.GetCount(), 0u) << "a refused file left read bits behind";

  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(
      script, Bytes(hand.bytes.begin(), hand.bytes.begin() + static_cast<long>(hand.secondEsc) + 1)));
  EXPECT_EQ(script.GetCode()->GetSize(), 0u);
}

// Far more than any of the small test files needs, far less than a count taken at its word.
constexpr size_t kNoLargeAllocation = 1 << 20;

TEST_F(ScriptTest, RefusesCountsAndLengthsBeyondTheData) {
  // Offsets in the hand-written file.
  constexpr size_t kLabelCount = 15;
  constexpr size_t kFirstNameLength = 23;
  constexpr size_t kEntryCount = 47;
  ASSERT_EQ(HandWrittenScript().bytes[kEntryCount], 0x02);

  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
  };
  const Case cases[] = {
      {"label count 2^31-1", kLabelCount, INT32_MAX},
      {"label count larger than the records there", kLabelCount, 7},
      {"negative label count", kLabelCount, -1},
      {"name length 2^31-1", kFirstNameLength, INT32_MAX},
      {"name length just beyond the file", kFirstNameLength,
       static_cast<int32_t>(HandWrittenScript().bytes.size() - kFirstNameLength - 4 + 1)},
      {"table count 2^31-1", kEntryCount, INT32_MAX},
      {"table count 2^30 (x 4 overflows 32 bits)", kEntryCount, 0x40000000},
      {"table count one more than the bytes left can hold", kEntryCount, 5},
      {"negative table count", kEntryCount, INT32_MIN},
  };
  for (const Case& c : cases) {
    Bytes bytes = HandWrittenScript().bytes;
    Bytes value;
    AppendInt32(value, c.value);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(c.offset));
    TCompiledScript script;
    const std::optional<size_t> largest = allocation_probe::LargestAllocationDuring(
        [&] { EXPECT_FALSE(ReadBytes(script, bytes)) << c.what; });
    if (largest) {
      EXPECT_LT(*largest, kNoLargeAllocation) << c.what;
    }
  }
  EXPECT_EQ(readChecks_.GetCount(), 0u);
}

TEST_F(ScriptTest, FilesWithoutTheTwoEscapesAreRefused) {
  // No 0x1B at all after the version.
  Bytes noHeaderEnd = {'Q', '9', 'C', 'D', '0', '4', '6', '0'};
  noHeaderEnd.insert(noHeaderEnd.end(), 4096, 'a');
  // The header ends, the tables are sound, but no 0x1B comes before the end.
  Bytes noCodeStart = {'Q', '9', 'C', 'D', '0', '4', '6', '0', 0x1B};
  AppendInt32(noCodeStart, 0);
  AppendInt32(noCodeStart, 0);
  AppendInt32(noCodeStart, 0);
  noCodeStart.insert(noCodeStart.end(), 4096, 0x00);

  TCompiledScript script;
  EXPECT_FALSE(ReadBytes(script, noHeaderEnd));
  EXPECT_FALSE(ReadBytes(script, noCodeStart));
  noCodeStart.push_back(0x1B);
  EXPECT_TRUE(ReadBytes(script, noCodeStart));
}

TEST_F(ScriptTest, ARefusedFileLeavesTheLoadedScriptAsItWas) {
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, HandWrittenScript().bytes));
  Bytes damaged = HandWrittenScript().bytes;
  damaged.resize(40);
  EXPECT_FALSE(ReadBytes(script, damaged));
  EXPECT_EQ(script.GetLabel("AB"), 2);
  EXPECT_EQ(script.GetEntry(1), 9);
  EXPECT_EQ(script.GetCode()->GetSize(), 6u);
}

TEST_F(ScriptTest, AssembledScriptLoads) {
  const Bytes bytes = scriptasm::AssembleScriptOrThrow(R"(
.header "made by the assembler"
.readpoints 12
.label START
    PushInt 1
    Pop
    Call @sub
    Landing
    Return
sub:
.label SUB
    ReadPoint 11
    Return
.duplabel START
    Return
)");
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, bytes, "asm.q9"));
  // PushInt 1 (5), Pop (1), Call (5), Landing (5), Return (1): sub at 17; ReadPoint (5),
  // Return (1): the second START at 23.
  EXPECT_EQ(script.GetLabel("SUB"), 17);
  EXPECT_EQ(script.GetLabel("START"), 23);
  EXPECT_EQ(script.GetEntryCount(), 1u);
  EXPECT_EQ(script.GetEntry(0), 11);
  const Bytes code = CodeOf(script.GetCode());
  ASSERT_EQ(code.size(), 24u);
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 6), (Bytes{0x03, 0x01, 0x00, 0x00, 0x00, 0x04}));
  EXPECT_EQ(code[17], 0x20);
  EXPECT_EQ(script.GetReadCheck()->GetSize(), 2);
}

// Names are stored scrambled by position and length: names of 255 bytes and more wrap the
// length's contribution, and Shift-JIS bytes wrap past 0xFF.
TEST_F(ScriptTest, ScrambledLabelNames) {
  const std::string sjis = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  std::string longName;
  for (int i = 0; i < 300; ++i) longName += static_cast<char>('A' + i % 26);
  std::string highBytes;
  std::string highEscaped;
  for (int i = 0; i < 40; ++i) {
    const int byte = 0xF0 + i % 16;
    highBytes += static_cast<char>(byte);
    highEscaped += "\\x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) + "0123456789ABCDEF"[byte & 15];
  }
  const Bytes bytes = scriptasm::AssembleScriptOrThrow(
      ".label \"\\x83\\x65\\x83\\x58\\x83\\x67\", 1\n"
      ".label " + longName + ", 2\n"
      ".label \"" + highEscaped + "\", 3\n"
      ".label empty(-5), 4\n"
      "Return\n");
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, bytes));
  EXPECT_EQ(script.GetLabel(sjis), 1);
  EXPECT_EQ(script.GetLabel(longName), 2);
  EXPECT_EQ(script.GetLabel(highBytes), 3);
  EXPECT_EQ(script.GetLabel(""), 4);
  EXPECT_EQ(script.GetLabelCount(), 4u);
}

TEST_F(ScriptTest, ReadBitsFollowTheScriptName) {
  auto withReadPoints = [](int n) {
    return scriptasm::AssembleScriptOrThrow(".readpoints " + std::to_string(n) + "\nReturn\n");
  };
  TCompiledScript a;
  ASSERT_TRUE(ReadBytes(a, withReadPoints(10), "a.q9"));
  ReadCheck* bits = a.GetReadCheck();
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->GetSize(), 2);
  bits->Set(9);

  // The same name with more read points grows the same bits; with fewer, they stay.
  TCompiledScript again;
  ASSERT_TRUE(ReadBytes(again, withReadPoints(20), "a.q9"));
  EXPECT_EQ(again.GetReadCheck(), bits);
  EXPECT_EQ(bits->GetSize(), 3);
  EXPECT_TRUE(bits->Test(9));
  TCompiledScript fewer;
  ASSERT_TRUE(ReadBytes(fewer, withReadPoints(1), "a.q9"));
  EXPECT_EQ(bits->GetSize(), 3);

  // Another case is another script.
  TCompiledScript upper;
  ASSERT_TRUE(ReadBytes(upper, withReadPoints(1), "A.q9"));
  EXPECT_NE(upper.GetReadCheck(), bits);
  EXPECT_EQ(readChecks_.GetCount(), 2u);

  // A negative count gives empty bits.
  TCompiledScript negative;
  ASSERT_TRUE(ReadBytes(negative, withReadPoints(-3), "n.q9"));
  EXPECT_EQ(negative.GetReadCheck()->GetSize(), 0);

  // Without a list in use, no bits.
  SetScriptReadCheckList(nullptr);
  TCompiledScript loose;
  ASSERT_TRUE(ReadBytes(loose, withReadPoints(1), "loose.q9"));
  EXPECT_EQ(loose.GetReadCheck(), nullptr);
}

// A read-point count sizes the read bits: a count whose bits need more bytes than the file has
// is a damaged script (found by fuzzing: 0x7FFFFFFF in a 20-byte file sized a 256 MiB table).
TEST_F(ScriptTest, ReadPointCountBeyondTheFileIsDamage) {
  const Bytes header = {'Q', '9', 'C', 'D', '0', '4', '6', '0', 0x1B};
  auto withCount = [&](uint32_t count) {
    Bytes file = header;
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(count >> (8 * i)));
    file.insert(file.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x1B, 0x0E});  // no labels, no entries, Return
    return file;
  };
  const size_t size = withCount(0).size();  // 23 bytes: bits for 184 read points fit
  struct Case {
    uint32_t count;
    bool loads;
  };
  const Case cases[] = {{0, true}, {static_cast<uint32_t>(size * 8), true},
                        {static_cast<uint32_t>(size * 8 + 1), false}, {0x7FFFFFFF, false},
                        {0xFFFFFFFF, true}};  // negative: no bits
  for (const Case& c : cases) {
    readChecks_.Clear();
    TCompiledScript script;
    EXPECT_EQ(ReadBytes(script, withCount(c.count), "rp.q9"), c.loads) << c.count;
    EXPECT_EQ(readChecks_.GetCount(), c.loads ? 1u : 0u) << c.count;
  }
}

TEST_F(ScriptTest, CursorsReadTheSharedCodeWithTheirOwnPositions) {
  TCompiledScript script;
  ASSERT_TRUE(ReadBytes(script, HandWrittenScript().bytes));
  TScriptCursor* first = NewScriptCursor(&script);
  TScriptCursor* second = NewScriptCursor(&script);
  EXPECT_EQ(first->GetScript(), &script);
  EXPECT_EQ(first->GetStream()->GetSize(), 6u);
  EXPECT_EQ(first->GetStream()->GetBuffer(), script.GetCode()->GetBuffer());  // shared, not copied

  EXPECT_EQ(first->GetStream()->ReadUInt8(), 0x03);
  EXPECT_EQ(first->GetStream()->ReadInt32(), 1);
  EXPECT_EQ(second->GetStream()->Tell(), 0u);
  EXPECT_EQ(second->GetStream()->ReadUInt8(), 0x03);
  EXPECT_EQ(first->GetStream()->ReadUInt8(), 0x04);
  EXPECT_EQ(first->GetStream()->Tell(), 6u);
  uint8_t past = 0xEE;
  EXPECT_EQ(first->GetStream()->Read(&past, 1), 0u);  // the end of the code

  second->Attach(&script);  // back to 0
  EXPECT_EQ(second->GetStream()->Tell(), 0u);
  delete first;
  delete second;
}

// Scripts on disk, found through the file locator, inside a temporary game folder.
class ScriptBankTest : public ScriptTest {
 protected:
  ScriptBankTest() : files_guard_(&platform::ServiceSet::files, &files_) {
    locator_.SetRoot("/game");
  }

  void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(files_.HostPath("/game/" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }

  // A script whose code is n bytes 0x04 (Pop) and that has the label "L" at n - 1.
  void WriteScript(const std::string& name, int n) {
    std::string source = ".label L, " + std::to_string(n - 1) + "\n";
    for (int i = 0; i < n; ++i) source += "Pop\n";
    WriteFile(name, scriptasm::AssembleScriptOrThrow(source));
  }

  platform::TempDirFiles files_;
  platform::ScopedService<platform::Files> files_guard_;
  TFileLocator locator_;
  ScriptBank bank_;
};

TEST_F(ScriptBankTest, LoadsThroughTheLocator) {
  WriteFile("hand.q9", HandWrittenScript().bytes);
  std::unique_ptr<TCompiledScript> script = CreateCompiledScript("HAND.Q9");  // disk case differs
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetName(), "HAND.Q9");
  EXPECT_EQ(script->GetLabel("AB"), 2);
  EXPECT_EQ(CodeOf(script->GetCode()), (Bytes{0x03, 0x01, 0x00, 0x00, 0x00, 0x04}));

  EXPECT_EQ(CreateCompiledScript("missing.q9"), nullptr);
  EXPECT_EQ(CreateCompiledScript("..\\hand.q9"), nullptr);  // outside the game folder

  Bytes truncated = HandWrittenScript().bytes;
  truncated.resize(30);
  WriteFile("cut.q9", truncated);
  EXPECT_EQ(CreateCompiledScript("cut.q9"), nullptr);

  // A label count of 2^31 - 1 in a real file: refused at once.
  Bytes huge = HandWrittenScript().bytes;
  huge[15] = 0xFF, huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0x7F;
  WriteFile("huge.q9", huge);
  EXPECT_EQ(CreateCompiledScript("huge.q9"), nullptr);
}

TEST_F(ScriptBankTest, CountsCursorsAndDeletesTheScriptWithTheLast) {
  WriteScript("a.q9", 4);
  TScriptCursor* first = bank_.Acquire("a.q9");
  TScriptCursor* second = bank_.Acquire("a.q9");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetScript(), second->GetScript());
  EXPECT_EQ(bank_.GetCount(), 1u);
  ScriptBank::Entry* entry = bank_.Find("a.q9");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->RefCount, 2);
  EXPECT_EQ(entry->Number, 0);
  EXPECT_EQ(entry->Object.get(), first->GetScript());

  first->GetStream()->Seek(3, SeekBegin);
  EXPECT_EQ(second->GetStream()->Tell(), 0u);

  bank_.Release(first);
  ASSERT_EQ(bank_.Find("a.q9"), entry);
  EXPECT_EQ(entry->RefCount, 1);
  EXPECT_EQ(second->GetStream()->ReadUInt8(), 0x04);  // the script is still there

  bank_.Release(second);
  EXPECT_EQ(bank_.Find("a.q9"), nullptr);
  EXPECT_EQ(bank_.GetCount(), 0u);

  bank_.Release(nullptr);  // ignored

  // Acquired again after its deletion: loaded anew (the file changed meanwhile), a new number.
  WriteScript("a.q9", 9);
  TScriptCursor* third = bank_.Acquire("a.q9");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetStream()->GetSize(), 9u);
  EXPECT_EQ(bank_.Find("a.q9")->Number, 1);
  EXPECT_EQ(bank_.Find("a.q9")->RefCount, 1);
  bank_.Release(third);
}

TEST_F(ScriptBankTest, ClearKeepsScriptsWithCursorsOutAliveButOutOfTheBank) {
  // A reset clears the bank while a running thread still holds its cursor; the thread gives the
  // cursor back only after a new script of the same name was loaded.
  WriteScript("a.q9", 4);
  TScriptCursor* old = bank_.Acquire("a.q9");
  ASSERT_NE(old, nullptr);
  bank_.Clear();
  EXPECT_EQ(bank_.GetCount(), 0u);
  EXPECT_EQ(bank_.Find("a.q9"), nullptr);
  EXPECT_EQ(old->GetStream()->ReadUInt8(), 0x04);  // still readable

  TScriptCursor* fresh = bank_.Acquire("a.q9");
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->GetScript(), old->GetScript());
  EXPECT_EQ(bank_.Find("a.q9")->Number, 0);

  bank_.Release(old);  // must not count against the new script
  ASSERT_NE(bank_.Find("a.q9"), nullptr);
  EXPECT_EQ(bank_.Find("a.q9")->RefCount, 1);
  EXPECT_EQ(fresh->GetStream()->ReadUInt8(), 0x04);
  bank_.Release(fresh);
  EXPECT_EQ(bank_.GetCount(), 0u);
}

TEST_F(ScriptBankTest, NamesCompareExactlyAndFailedLoadsUseUpANumber) {
  WriteScript("a.q9", 2);
  TScriptCursor* lower = bank_.Acquire("a.q9");
  TScriptCursor* upper = bank_.Acquire("A.q9");  // the same file, another name: another entry
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower->GetScript(), upper->GetScript());
  EXPECT_EQ(bank_.GetCount(), 2u);
  EXPECT_EQ(bank_.Find("a.q9")->Number, 0);
  EXPECT_EQ(bank_.Find("A.q9")->Number, 1);
  EXPECT_EQ(bank_.Find("a.q"), nullptr);
  EXPECT_EQ(bank_.Find("a.q9 "), nullptr);

  EXPECT_EQ(bank_.Acquire("missing.q9"), nullptr);
  EXPECT_EQ(bank_.GetCount(), 2u);
  EXPECT_EQ(bank_.GetNextNumber(), 3);

  WriteScript("b.q9", 2);
  TScriptCursor* b = bank_.Acquire("b.q9");
  EXPECT_EQ(bank_.Find("b.q9")->Number, 3);

  bank_.Release(lower);
  bank_.Release(upper);
  bank_.Release(b);
  EXPECT_EQ(bank_.GetCount(), 0u);
}

TEST_F(ScriptBankTest, ClearDeletesEverythingAndNumbersFromZero) {
  WriteScript("a.q9", 2);
  WriteScript("b.q9", 2);
  TScriptCursor* a = bank_.Acquire("a.q9");
  TScriptCursor* b = bank_.Acquire("b.q9");
  bank_.Clear();
  EXPECT_EQ(bank_.GetCount(), 0u);
  EXPECT_EQ(bank_.GetNextNumber(), 0);
  // Cursors still out come back without effect.
  bank_.Release(a);
  bank_.Release(b);

  TScriptCursor* again = bank_.Acquire("b.q9");
  EXPECT_EQ(bank_.Find("b.q9")->Number, 0);
  bank_.Release(again);
}

TEST_F(ScriptBankTest, ReleasingACursorFromElsewhereLeavesTheBankAlone) {
  WriteScript("a.q9", 2);
  TScriptCursor* held = bank_.Acquire("a.q9");
  std::unique_ptr<TCompiledScript> loose = CreateCompiledScript("a.q9");
  bank_.Release(NewScriptCursor(loose.get()));
  ASSERT_NE(bank_.Find("a.q9"), nullptr);
  EXPECT_EQ(bank_.Find("a.q9")->RefCount, 1);
  bank_.Release(held);
}

Bytes StoredRef(ScriptBank& bank, TScriptCursor* cursor) {
  return archive_bytes::Store([&](TArchive* archive) { bank.SerializeRef(archive, &cursor); });
}

void LoadRef(ScriptBank& bank, Bytes bytes, TScriptCursor** field) {
  const size_t size = bytes.size();
  archive_bytes::LoadFixture fixture(std::move(bytes));
  bank.SerializeRef(fixture.archive(), field);
  EXPECT_EQ(fixture.position(), size);
}

TEST_F(ScriptBankTest, SavedReferenceForms) {
  WriteScript("ab", 8);
  // No script: "Enable" 0 alone.
  EXPECT_EQ(StoredRef(bank_, nullptr), (Bytes{'S', 'c', 0x00, 'S', 'c'}));

  TScriptCursor* cursor = bank_.Acquire("ab");
  cursor->GetStream()->Seek(6, SeekBegin);
  const Bytes stored = StoredRef(bank_, cursor);
  EXPECT_EQ(stored, (Bytes{'S', 'c', 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0x65, 0x06, 'S', 'c'}));

  // Loading acquires the script again and puts the new cursor at the position.
  TScriptCursor* loaded = nullptr;
  LoadRef(bank_, stored, &loaded);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetScript(), cursor->GetScript());
  EXPECT_EQ(loaded->GetStream()->Tell(), 6u);
  EXPECT_EQ(bank_.Find("ab")->RefCount, 2);

  // "Enable" 0 leaves the field as it is.
  TScriptCursor* kept = loaded;
  LoadRef(bank_, {'S', 'c', 0x00, 'S', 'c'}, &kept);
  EXPECT_EQ(kept, loaded);

  // A reference loaded into a field that holds a cursor releases that cursor.
  LoadRef(bank_, stored, &loaded);
  EXPECT_NE(loaded, kept);
  EXPECT_EQ(bank_.Find("ab")->RefCount, 2);

  bank_.Release(cursor);
  bank_.Release(loaded);
  EXPECT_EQ(bank_.GetCount(), 0u);
}

TEST_F(ScriptBankTest, SavedReferenceFailures) {
  // A script that cannot be opened on load: TError 0x100c with its name.
  TScriptCursor* field = nullptr;
  try {
    LoadRef(bank_, {'S', 'c', 0x01, 0x02, 0x00, 0x00, 0x00, 0x63, 0x65, 0x00, 'S', 'c'}, &field);
    ADD_FAILURE() << "no TError";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrExchange);
    EXPECT_EQ(e.GetArgument(), "ab");
  }
  EXPECT_EQ(field, nullptr);

  // Storing a cursor whose script is not in the bank: TError 0x1010.
  WriteScript("a.q9", 2);
  std::unique_ptr<TCompiledScript> loose = CreateCompiledScript("a.q9");
  TScriptCursor* stray = NewScriptCursor(loose.get());
  try {
    StoredRef(bank_, stray);
    ADD_FAILURE() << "no TError";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrBankSearch);
  }
  delete stray;
}

}  // namespace
