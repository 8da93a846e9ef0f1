// Save slots, snapshots, thumbnails and the common data: the slot header byte for byte, slots
// saved from a running script and loaded into a fresh engine, damaged slots refused with the game
// untouched, the common-data files and their layouts, and the thumbnail file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/core.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/save.h"
#include "engine/thread.h"
#include "engine/value.h"
#include "graphics/argb_image.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/error_code.h"
#include "support/hub_devices.h"
#include "support/temp_disk.h"

namespace {

uint32_t U32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

std::string Le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

std::string SnapshotBytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
}

const char* const kMap = R"(
.var G INT gi[8]
.var G STR gs[4]
.var C INT ci[4]
)";

// Sets up a game state, takes a snapshot at the read point, then changes it again and idles.
const char* const kMain = R"(
.label START
    Cmd 0x1801, G.STR[1], "first"
    VarGInt 0
    PushInt 42
    Assign
    Pop
    Cmd 0x1701, 3, "data\\main.q9", "SIDE", 7
    Cmd 0x2103, 2, "Speaker"
    Cmd 0x1301, G.STR[1], "second"
    Cmd 0x1302, 1
    Cmd 0x1202, "Saved title"
    Cmd 0x1205
    Cmd 0x1281, 1
    ReadPointSnap0 0
    VarGInt 0
    PushInt 99
    Assign
    Pop
    Cmd 0x1202, "Later title"
loop:
    Cmd 0x2001
    Jump @loop
.label SIDE
side:
    Cmd 0x2002
    Jump @side
)";

constexpr const char* kSlot1 = "/game/save/save01.sav";
constexpr const char* kSlot2 = "/game/save/save02.sav";
constexpr const char* kCommon = "/game/save/save00.sav";

// The scene graphic manager, counting its draw lists.
class CountingGraphic : public gGraphic {
 public:
  bool BuildDrawList(bool withText) override {
    ++drawLists;
    lastWithText = withText;
    return gGraphic::BuildDrawList(withText);
  }
  int32_t drawLists = 0;
  bool lastWithText = false;
};

// The scene's hub with the counting scene.
class SaveTestEngine : public TSceneEngine {
 public:
  std::unique_ptr<TSceneGraphicsBase> CreateGraphic() override {
    return std::make_unique<CountingGraphic>();
  }
};

class SlotSaveTest : public HubDevicesTest {
 protected:
  SlotSaveTest() {
    locator_.ResetRoot();
    WriteMap(kMap);
    WriteMain(kMain);
  }
  ~SlotSaveTest() override { engine_.reset(); }

  void WriteMap(const std::string& source) {
    const auto bytes = scriptasm::AssembleMapOrThrow(source);
    disk_.Write("/game/data/main.q9m", std::string(bytes.begin(), bytes.end()));
  }
  void WriteMain(const std::string& source) {
    const auto bytes = scriptasm::AssembleScriptOrThrow(source);
    disk_.Write("/game/data/main.q9", std::string(bytes.begin(), bytes.end()));
  }

  // A fresh engine (the previous one shut down first), with configure applied to its settings
  // before Init.
  gEngine& NewEngine() {
    engine_.reset();
    engine_ = std::make_unique<SaveTestEngine>();
    if (configure_) configure_(*engine_->GetSettings());
    EXPECT_TRUE(engine_->Init(&window_, &screen_, &master_, &input_));
    return *engine_;
  }
  // A fresh engine running the main script for a number of passes.
  gEngine& Play(int passes = 40) {
    NewEngine();
    EXPECT_TRUE(engine_->RunScript("", ""));
    Passes(passes);
    return *engine_;
  }
  void Passes(int count) {
    for (int i = 0; i < count; ++i) {
      screen_.Invalidate();
      engine_->RunFrame();
      screen_.ClearDirty();
    }
  }

  gCore& Core() { return *engine_->GetCore(); }
  gMemory& Memory() { return *engine_->GetMemory(); }

  std::function<void(TSettings&)> configure_;
  std::unique_ptr<gEngine> engine_;
};

// ---- the header ----

TEST(SlotHeaderTest, HeaderBytesAndLength) {
  TSaveRecord record;
  record.Time = 0x01020304;
  record.PlaySeconds = 70;
  record.SaveCount = 0x0102;
  record.RecordCode1 = -2;
  record.RecordCode2 = 5;
  record.RecordInfo1 = "ab";
  record.Comment = "c";
  // Two bytes, none and one byte of text: L = 24, the snapshot starts at 37.
  const std::string expected = std::string("Q9SV0460\x1B", 9) + Le32(24) +
                               std::string("\x04\x03\x02\x01" "\x46\x00\x00\x00" "\x02\x01"
                                           "\xFE\xFF\xFF\xFF" "\x05\x00\x00\x00" "ab\0\0c\0",
                                           24);
  EXPECT_EQ(BuildSaveHeader(record), expected);
  EXPECT_EQ(expected.size(), 37u);

  // A text holding a NUL is written up to it.
  record.RecordInfo2 = std::string("x\0y", 3);
  EXPECT_EQ(U32(BuildSaveHeader(record), 9), 25u);
}

TEST(SlotHeaderTest, ReaderSkipsToTheEscapeAndReadsTextsToTheirNul) {
  // Bytes before the 0x1B are skipped; line feeds and carriage returns belong to the texts.
  const std::string texts = std::string("a\nb\0\r\0z\0", 8);
  std::string file = std::string("Q9SV0460junk\x1B", 13) + Le32(18 + 8) +
                     std::string("\x10\x00\x00\x00" "\x14\x00\x00\x00" "\x03\x00"
                                 "\x07\x00\x00\x00" "\x08\x00\x00\x00", 18) +
                     texts + "gC" + "rest";
  TMemoryStream stream(file.data(), static_cast<uint32_t>(file.size()), 0);
  TSaveRecord record;
  record.FileName = "kept";
  uint32_t start = 0;
  ASSERT_TRUE(ReadSaveHeader(stream, &record, &start));
  EXPECT_EQ(start, 13u + 4 + 26);
  EXPECT_EQ(stream.Tell(), start);
  EXPECT_EQ(record.FileName, "kept");
  EXPECT_EQ(record.Time, 16u);
  EXPECT_EQ(record.PlaySeconds, 20);
  EXPECT_EQ(record.SaveCount, 3);
  EXPECT_EQ(record.RecordCode1, 7);
  EXPECT_EQ(record.RecordCode2, 8);
  EXPECT_EQ(record.RecordInfo1, "a\nb");
  EXPECT_EQ(record.RecordInfo2, "\r");
  EXPECT_EQ(record.Comment, "z");
}

TEST(SlotHeaderTest, ForeignAndDamagedFilesAreRefused) {
  TSaveRecord good;
  good.RecordInfo1 = "ab";
  good.Comment = "c";
  const std::string header = BuildSaveHeader(good);
  const std::string file = header + "gC" + "state";

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string noEscape = file;
  noEscape[8] = 'x';
  std::string badMagic = file;
  badMagic[0] = 'X';
  std::string badVersion = file;
  badVersion[6] = '7';
  std::string badZero = file;
  badZero[7] = '1';
  std::string longL = file;
  longL.replace(9, 4, Le32(static_cast<uint32_t>(file.size())));
  std::string shortL = file;
  shortL.replace(9, 4, Le32(20));
  std::string hugeL = file;
  hugeL.replace(9, 4, Le32(0xFFFFFFF0u));
  std::string textsCut = file;  // L ends before the Comment's NUL
  textsCut.replace(9, 4, Le32(23));
  std::string badTag = file;
  badTag[37] = 'x';
  const Case cases[] = {
      {"empty", ""},
      {"magic only", "Q9SV"},
      {"no escape at all", std::string("Q9SV0460abcdef")},
      {"escape replaced", noEscape},
      {"wrong magic", badMagic},
      {"wrong version", badVersion},
      {"wrong version digit", badZero},
      {"cut in L", file.substr(0, 11)},
      {"cut in the texts", file.substr(0, 33)},
      {"no snapshot", header},
      {"half a tag", header + "g"},
      {"L past the end", longL},
      {"L below the fixed fields", shortL},
      {"L wraps", hugeL},
      {"texts beyond L", textsCut},
      {"wrong first tag", badTag},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    TSaveRecord record;
    uint32_t start = 0;
    EXPECT_FALSE(ReadSaveHeader(stream, &record, &start)) << c.name;
    EXPECT_TRUE(record.RecordInfo1.empty()) << c.name;
  }
}

TEST(SlotHeaderTest, NamesFromPatterns) {
  platform::TempDirFiles files;
  platform::ScopedService<platform::Files> guard(&platform::ServiceSet::files, &files);
  TFileLocator locator;
  locator.SetRoot("/game");
  EXPECT_EQ(SaveFileName("save\\save%02d.sav", 1), "/game\\save\\save01.sav");
  EXPECT_EQ(SaveFileName("save\\save%02d.sav", 100), "/game\\save\\save100.sav");
  // Only integer conversions are formatted: anything else stays text and reads no value.
  EXPECT_EQ(SaveFileName("s%s%n%02d.sav", 3), "/game\\s%s%n03.sav");
  // A name that would leave the game folder names no file.
  EXPECT_EQ(SaveFileName("..\\..\\x%d", 1), "");
  EXPECT_EQ(ResolveSaveName(""), "");
}

// ---- slots from a running game ----

TEST_F(SlotSaveTest, SlotHeaderAndSnapshotOnDisk) {
  Play();
  Core().SetDefaultRecordInfo("ab", "unused");
  Core().SetRecordInfo(nullptr, nullptr);
  Core().SetSaveComment("c");
  Core().SetRecordCodes(11, -12);
  Core().ReadSaveHeaders();
  const int64_t before = std::time(nullptr);
  ASSERT_TRUE(Core().SaveSlot(0));

  const std::string file = disk_.Read(kSlot1);
  ASSERT_GE(file.size(), 37u);
  EXPECT_EQ(file.substr(0, 9), std::string("Q9SV0460\x1B"));
  EXPECT_EQ(U32(file, 9), 2u + 6 + 1 + 21);
  EXPECT_GE(static_cast<int64_t>(U32(file, 13)), before);
  EXPECT_LE(static_cast<int64_t>(U32(file, 13)), std::time(nullptr));
  EXPECT_EQ(U32(file, 17), static_cast<uint32_t>(Core().GetPlaySeconds()));
  EXPECT_EQ(file.substr(21, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(U32(file, 23), 11u);
  EXPECT_EQ(U32(file, 27), static_cast<uint32_t>(-12));
  EXPECT_EQ(file.substr(31, 12), std::string("ab\0unused\0c\0", 12));
  // The snapshot is the one of the read point, not the state at the moment of saving.
  EXPECT_EQ(file.substr(43), SnapshotBytes(Core().GetSnapshot()));
  EXPECT_EQ(Memory().GetIntByName("gi"), 99);

  const TSaveRecord record = Core().GetSaveHeader(0);
  EXPECT_EQ(record.FileName, "/game\\save\\save01.sav");
  EXPECT_EQ(record.SaveCount, 1);
  EXPECT_EQ(record.RecordInfo1, "ab");
  EXPECT_EQ(record.Comment, "c");
  EXPECT_FALSE(disk_.Exists("/game/save/save01.sav.tmp"));
}

TEST_F(SlotSaveTest, RecordTextsFollowTheirVariableUntilTheSave) {
  Play();
  Memory().SetStringByNameAt("gs", 1, "changed");
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(1));
  Core().ReadSaveHeaders();
  const TSaveRecord record = Core().GetSaveHeader(1);
  EXPECT_EQ(record.RecordInfo1, "changed");
  EXPECT_EQ(record.RecordInfo2, "second");
  EXPECT_EQ(record.FileName, "/game\\save\\save02.sav");
  EXPECT_TRUE(Core().GetSaveHeader(0).FileName.empty());
}

TEST_F(SlotSaveTest, RecordTextsWithoutTextWriteTheDefaultTexts) {
  // A number has no text: the save is written with the default text in its place.
  Play();
  Core().SetDefaultRecordInfo("one", "two");
  Core().SetRecordInfo(std::make_unique<TIntValue>(7),
                       std::make_unique<TIntVar>(&Memory(), AreaG, 0));
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  Core().ReadSaveHeaders();
  const TSaveRecord record = Core().GetSaveHeader(0);
  EXPECT_EQ(record.RecordInfo1, "one");
  EXPECT_EQ(record.RecordInfo2, "two");
}

TEST_F(SlotSaveTest, LoadIntoAFreshEngineGivesTheSameSnapshot) {
  Play();
  Core().SetRecordCodes(4, 5);
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  const std::string saved = disk_.Read(kSlot1);
  const std::string snapshot = saved.substr(13 + U32(saved, 9));

  NewEngine();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().LoadSlot(0));
  EXPECT_EQ(Memory().GetIntByName("gi"), 42);
  EXPECT_EQ(Memory().GetStringByName("gs", 1), "first");
  EXPECT_EQ(Core().GetTitle(), "Saved title");
  EXPECT_EQ(window_.GetTitle(), "Saved title");
  EXPECT_FALSE(Core().GetCursor());
  EXPECT_TRUE(Core().IsSubmenuEnabled());
  EXPECT_EQ(Core().GetRecordEnabled(), 1);
  EXPECT_EQ(Core().GetThreadCount(), 2);
  ASSERT_NE(Core().GetThread(3), nullptr);
  EXPECT_EQ(Core().GetThread(3)->GetType(), 7);
  EXPECT_EQ(Core().GetActor(2)->Name, "Speaker");
  EXPECT_EQ(SnapshotBytes(Core().GetSnapshot()), snapshot);

  // Saving right after loading writes the loaded state again; the counts start from the load,
  // and the record codes are the snapshot's (set after the read point, the 4 never got in).
  ASSERT_TRUE(Core().SaveSlot(1));
  const std::string again = disk_.Read(kSlot2);
  EXPECT_EQ(again.substr(13 + U32(again, 9)), snapshot);
  EXPECT_EQ(U32(again, 17), 0u);
  EXPECT_EQ(again.substr(21, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(U32(saved, 23), 4u);
  EXPECT_EQ(U32(again, 23), 0u);

  // A snapshot of the loaded state is the saved one, byte for byte.
  Core().TakeSnapshot();
  EXPECT_EQ(SnapshotBytes(Core().GetSnapshot()), snapshot);

  // The loaded game goes on from its read point.
  Passes(20);
  EXPECT_EQ(Memory().GetIntByName("gi"), 99);
  EXPECT_EQ(Core().GetTitle(), "Later title");
}

TEST_F(SlotSaveTest, DamagedSlotsAreRefusedWithTheGameUntouched) {
  Play();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  const std::string good = disk_.Read(kSlot1);
  const uint32_t length = U32(good, 9);

  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
  };
  const Case cases[] = {
      {"truncated in the header", [](std::string f) { return f.substr(0, 20); }},
      {"truncated before the snapshot", [&](std::string f) { return f.substr(0, 13 + length); }},
      {"wrong magic", [](std::string f) { return f.replace(0, 4, "Q8SV"); }},
      {"wrong version", [](std::string f) { return f.replace(4, 3, "045"); }},
      {"no 0x1B", [](std::string f) {
         for (char& c : f) {
           if (c == '\x1B') c = ' ';
         }
         return f;
       }},
      {"L past the end", [](std::string f) { return f.replace(9, 4, Le32(0x7FFFFFFF)); }},
      {"L inside the texts", [](std::string f) { return f.replace(9, 4, Le32(21)); }},
      {"bad first tag", [&](std::string f) { return f.replace(13 + length, 2, "gM"); }},
  };
  for (const Case& c : cases) {
    disk_.Write(kSlot1, good);
    Core().ReadSaveHeaders();
    ASSERT_FALSE(Core().GetSaveHeader(0).FileName.empty());
    disk_.Write(kSlot1, c.damage(good));

    // The headers read now show the slot as empty.
    Core().ReadSaveHeaders();
    EXPECT_TRUE(Core().GetSaveHeader(0).FileName.empty()) << c.name;

    // A load through the header read before the damage changes nothing.
    disk_.Write(kSlot1, good);
    Core().ReadSaveHeaders();
    disk_.Write(kSlot1, c.damage(good));
    Memory().SetIntByName("gi", 7);
    Thread* thread = Core().GetThread(0);
    const int32_t position = thread->GetPosition();
    const std::string snapshot = SnapshotBytes(Core().GetSnapshot());
    EXPECT_FALSE(Core().LoadSlot(0)) << c.name;
    EXPECT_EQ(Memory().GetIntByName("gi"), 7) << c.name;
    EXPECT_EQ(Core().GetThread(0), thread) << c.name;
    EXPECT_EQ(thread->GetPosition(), position) << c.name;
    EXPECT_EQ(Core().GetTitle(), "Later title") << c.name;
    EXPECT_EQ(SnapshotBytes(Core().GetSnapshot()), snapshot) << c.name;
  }
}

TEST_F(SlotSaveTest, OnlyFadesWithStateAreSaved) {
  Play();
  Dwarf* fade = Core().GetSeFadeJob(5);
  fade->SetThread(Core().GetThread(3));
  Core().TakeSnapshot();
  const std::string snapshot = SnapshotBytes(Core().GetSnapshot());
  // The last singleton's section (the submenu job's), then fade 5 by its channel and its
  // section (its job state and DefTime 1000, nothing more while it does not run), then the end.
  EXPECT_NE(snapshot.find(std::string("Su\x05\x00" "Se" "Dw\x03\x0A" "Dw" "\x80\xE8\x03\x00\x00"
                                      "Se" "\xFF\xFF", 21)),
            std::string::npos);

  engine_->ResetAll();
  EXPECT_EQ(fade->GetThread(), nullptr);
  TMemoryStream stream;
  stream.Write(snapshot.data(), static_cast<uint32_t>(snapshot.size()));
  stream.Seek(0, SeekBegin);
  TArchive archive(&stream, false);
  Core().SerializeSlot(&archive);
  EXPECT_EQ(fade->GetThread(), Core().GetThread(3));
  EXPECT_EQ(Core().GetSeFadeJob(4)->GetThread(), nullptr);
}

TEST_F(SlotSaveTest, DamageInsideTheSnapshotIsAnExchangeError) {
  Play();
  const std::string snapshot = SnapshotBytes(Core().GetSnapshot());
  // Threads 0 and 3 are saved: "ThreadID" 0, thread 0's section ("Th"), "ThreadID" 3, ...; the
  // list ends with -1, then "ThreadNo" 0, the empty job list and the singletons' sections, the
  // text output job's first ("TextOutDwarf"); the last, the submenu job's ("SubmenuDwarf"), is
  // followed by the end of the fades (0xFFFF).
  const size_t thread3 = snapshot.find(std::string("Th\x03Th", 5)) + 2;
  const size_t threadNo = snapshot.find(std::string("\xFF\x00\x00" "Te", 5));
  const size_t fadesEnd = snapshot.rfind(std::string("Su\xFF\xFF", 4));
  ASSERT_NE(thread3, std::string::npos + 2);
  ASSERT_NE(threadNo, std::string::npos);
  ASSERT_NE(fadesEnd, std::string::npos);

  struct Case {
    const char* name;
    size_t at;
    size_t count;
    std::string replacement;
  };
  const Case cases[] = {
      {"thread id above 255", thread3, 1, std::string("\x80\x00\x01\x00\x00", 5)},
      {"thread id repeated", thread3, 1, std::string("\x00", 1)},
      {"current thread above 255", threadNo + 1, 1, std::string("\x80\x2C\x01\x00\x00", 5)},
      {"fade channel 256", fadesEnd + 2, 2, std::string("\x00\x01", 2)},
      {"cut short", snapshot.size() / 2, snapshot.size(), ""},
  };
  for (const Case& c : cases) {
    std::string bytes = snapshot;
    bytes.replace(c.at, c.count, c.replacement);
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    TArchive archive(&stream, false);
    engine_->ResetAll();
    EXPECT_EQ(ErrorOf([&] { Core().SerializeSlot(&archive); }), ErrExchangeCode) << c.name;
    EXPECT_LE(Core().GetThreadCount(), 2) << c.name;
  }
}

// Found by fuzzing: a slot whose snapshot was damaged past its first sections was refused only
// after the game had been reset and half loaded (a negative "ThreadNo" stayed in force and the
// next frame indexed the thread table with it). A damaged slot leaves the game as it was.
TEST_F(SlotSaveTest, ASnapshotDamagedAnywhereLeavesTheGameAsItWas) {
  Play();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  const std::string good = disk_.Read(kSlot1);
  const size_t start = 13 + U32(good, 9);
  const std::string snapshot = good.substr(start);
  const size_t threadNo = snapshot.find(std::string("\xFF\x00\x00" "Te", 5));
  ASSERT_NE(threadNo, std::string::npos);
  std::string negative = good;
  negative[start + threadNo + 1] = '\xFF';  // "ThreadNo" -1
  std::vector<std::string> damaged = {negative};
  // A slot that knows a speaker the running game does not, cut short all through its snapshot:
  // speakers outlive resets, so a load that fails after them must take them out again.
  Core().GetActorMap().Get(20)->Name = "Extra";
  Core().TakeSnapshot();
  ASSERT_TRUE(Core().SaveSlot(1));
  const std::string extra = disk_.Read(kSlot2);
  // A load of the scene's hub takes a while: every cut in the first 256 bytes, every ninth after.
  const size_t first = 13 + U32(extra, 9) + 2;
  for (size_t cut = first; cut < extra.size(); cut += cut < first + 256 ? 1 : 9) {
    damaged.push_back(extra.substr(0, cut));
  }
  damaged.push_back(extra.substr(0, extra.size() - 1));
  // A game that has not met that speaker (the common data, which keeps the speakers' voices,
  // would bring it along).
  configure_ = [](TSettings& s) { s.SaveCommon = "save\\other.sav"; };
  Play();
  Core().ReadSaveHeaders();
  const size_t actors = Core().GetActorMap().GetCount();
  ASSERT_EQ(Core().GetActorMap().Find(20), nullptr);

  auto state = [&] {
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      Core().SerializeSlot(&archive);
    }
    return SnapshotBytes(stream);
  };
  Memory().SetIntByName("gi", 7);
  // The play time and the save count are the game's too, though no snapshot holds them.
  ASSERT_TRUE(Core().SaveSlot(1));
  const int32_t playSeconds = Core().GetPlaySeconds();
  const int32_t saveCount = Core().GetSaveCount();
  ASSERT_GT(playSeconds, 0);
  ASSERT_GT(saveCount, 0);
  const std::string before = state();
  const std::string snapshotBefore = SnapshotBytes(Core().GetSnapshot());
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    disk_.Write(kSlot1, bytes);
    Core().ReadSaveHeaders();
    ASSERT_FALSE(Core().GetSaveHeader(0).FileName.empty());  // the header itself is sound
    EXPECT_FALSE(Core().LoadSlot(0));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(SnapshotBytes(Core().GetSnapshot()), snapshotBefore);
    EXPECT_EQ(Memory().GetIntByName("gi"), 7);
    EXPECT_EQ(Core().GetTitle(), "Later title");
    EXPECT_EQ(Core().GetThreadCount(), 2);
    EXPECT_EQ(Core().GetActorMap().GetCount(), actors);
    EXPECT_EQ(Core().GetPlaySeconds(), playSeconds);
    EXPECT_EQ(Core().GetSaveCount(), saveCount);
  }
  // The game goes on: its threads run, and the sound slot still loads.
  Passes(5);
  disk_.Write(kSlot1, good);
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().LoadSlot(0));
  EXPECT_EQ(Memory().GetIntByName("gi"), 42);
}

// LoadSlot reads a slot's leading sections with readers that leave the game alone before it
// resets anything. For damaged forms of a slot with a scene, documents and threads, it refuses
// exactly what the load alone (with its put-back) refuses, a refused slot leaves the game's
// store byte for byte as it was, and a slot that loads gives the same game either way.
TEST_F(SlotSaveTest, CheckingFirstRefusesWhatTheLoadAloneRefuses) {
  std::string main = kMain;
  const std::string readPoint = "    ReadPointSnap0 0\n";
  main.insert(main.find(readPoint), "    Cmd 0x1503, 5, 0x204080\n");
  WriteMain(main);
  Play();
  auto& scene = dynamic_cast<gGraphic&>(*engine_->GetGraphic());
  ASSERT_NE(scene.GetSprite(5)->SpriteObject, nullptr);
  scene.GetSprite(200)->Depth = 12;
  scene.GetBgPart(4)->Back.X = 16;
  scene.SetStyle(40, 13, 900, nullptr);
  Core().TakeSnapshot();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  const std::string good = disk_.Read(kSlot1);
  const size_t start = 13 + U32(good, 9);

  auto state = [&] {
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      Core().SerializeSlot(&archive);
    }
    return SnapshotBytes(stream);
  };
  // The running game as a slot of its own, to go back to after a damaged slot that loads.
  disk_.Write(kSlot2, good.substr(0, start) + state());

  // Every byte of the first sections, then a spread over the rest: set to 0xFF or one more, and
  // the file cut there.
  std::vector<std::string> damaged;
  for (size_t at = start + 2, n = 0; at < good.size(); at += at < start + 48 ? 1 : 13, ++n) {
    std::string bytes = good;
    bytes[at] = n % 2 == 0 ? '\xFF' : static_cast<char>(good[at] + 1);
    damaged.push_back(bytes);
    if (n % 3 == 0) damaged.push_back(good.substr(0, at));
  }
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    disk_.Write(kSlot1, bytes);
    Core().ReadSaveHeaders();
    ASSERT_FALSE(Core().GetSaveHeader(0).FileName.empty());
    const std::string before = state();
    const std::string snapshotBefore = SnapshotBytes(Core().GetSnapshot());

    Core().SetCheckSlotFirst(true);
    const bool checked = Core().LoadSlot(0);
    const std::string afterChecked = state();
    if (!checked) {
      ASSERT_EQ(afterChecked, before);
      ASSERT_EQ(SnapshotBytes(Core().GetSnapshot()), snapshotBefore);
    }
    Core().SetCheckSlotFirst(false);
    const bool alone = Core().LoadSlot(0);
    ASSERT_EQ(checked, alone);
    ASSERT_EQ(state(), afterChecked);
    Core().SetCheckSlotFirst(true);
    if (alone) {
      ASSERT_TRUE(Core().LoadSlot(1));
    }
  }
}

TEST_F(SlotSaveTest, SlotRangeAndFileNumbers) {
  configure_ = [](TSettings& s) { s.RecordMax = 100; };
  Play();
  // Nothing happens before the headers are read.
  EXPECT_FALSE(Core().SaveSlot(0));
  EXPECT_FALSE(Core().LoadSlot(0));
  EXPECT_FALSE(disk_.Exists(kSlot1));
  EXPECT_FALSE(Core().AnySaveExists());

  Core().ReadSaveHeaders();
  EXPECT_FALSE(Core().SaveSlot(-1));
  EXPECT_FALSE(Core().SaveSlot(100));
  ASSERT_TRUE(Core().SaveSlot(99));
  EXPECT_TRUE(disk_.Exists("/game/save/save100.sav"));
  EXPECT_TRUE(Core().AnySaveExists());
  EXPECT_EQ(Core().GetSaveHeader(99).SaveCount, 1);

  Core().DeleteSave(100);
  EXPECT_TRUE(disk_.Exists("/game/save/save100.sav"));
  Core().DeleteSave(99);
  EXPECT_FALSE(disk_.Exists("/game/save/save100.sav"));
  EXPECT_FALSE(Core().GetSaveHeader(99).FileName.empty());  // the headers are not changed
  EXPECT_FALSE(Core().AnySaveExists());

  // A slot file that is a folder counts as absent.
  disk_.MakeDir(kSlot1);
  EXPECT_FALSE(Core().AnySaveExists());
  Core().ReadSaveHeaders();
  EXPECT_TRUE(Core().GetSaveHeader(0).FileName.empty());
  EXPECT_FALSE(Core().LoadSlot(0));

  configure_ = [](TSettings& s) { s.RecordMax = 0; };
  NewEngine();
  Core().ReadSaveHeaders();
  EXPECT_FALSE(Core().SaveSlot(0));
}

TEST_F(SlotSaveTest, FailedWritesAreFailedSavesAndKeepTheOldFile) {
  Play();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  const std::string old = disk_.Read(kSlot1);

  // The temporary file cannot be made: the slot keeps its file; the record is filled anyway.
  disk_.MakeDir("/game/save/save01.sav.tmp");
  Core().SetSaveComment("new");
  EXPECT_FALSE(Core().SaveSlot(0));
  EXPECT_EQ(disk_.Read(kSlot1), old);
  EXPECT_EQ(Core().GetSaveHeader(0).Comment, "new");
  EXPECT_EQ(Core().GetSaveHeader(0).SaveCount, 2);

  // The folder cannot be made.
  disk_.Write("/game/save2", "a file");
  configure_ = [](TSettings& s) { s.Save = "save2\\s%d.sav"; };
  Play();
  Core().ReadSaveHeaders();
  EXPECT_FALSE(Core().SaveSlot(0));
  EXPECT_EQ(Core().GetSaveHeader(0).FileName, "/game\\save2\\s1.sav");
}

// ---- the common data ----

TEST_F(SlotSaveTest, CommonDataWithEverythingEmpty) {
  WriteMap(".var G INT g\n");
  NewEngine();
  engine_.reset();
  // "gC" ( "Re" 0 "Re"  "Ac" 0xFFFF "Ac"  TotalGameTime 0 ) "gC", the common variables
  // "gM" 0 0 0 "gM", the picture flags "Ch" 0 "Ch".
  const std::string expected = std::string(
      "gC" "Re\x00Re" "Ac\xFF\xFF" "Ac" "\x00\x00\x00\x00" "gC" "gM\x00\x00\x00gM" "Ch\x00" "Ch",
      31);
  EXPECT_EQ(disk_.Read(kCommon), expected);
}

TEST_F(SlotSaveTest, CommonDataRoundTrip) {
  Play();
  Memory().SetIntByNameAt("ci", 2, 77);
  Memory().SetIntByNameAt("gi", 1, 5);
  Core().GetActor(9)->Voice = false;
  Core().GetActor(9)->VoiceVolume = 100;
  Core().SetTotalGameTime(3600);
  engine_.reset();
  ASSERT_TRUE(disk_.Exists(kCommon));

  NewEngine();
  EXPECT_EQ(Memory().GetIntByName("ci", 2), 77);
  EXPECT_EQ(Memory().GetIntByName("gi", 1), 0);
  EXPECT_EQ(Core().GetTotalGameTime(), 3600u);
  ASSERT_NE(Core().GetActorMap().Find(9), nullptr);
  EXPECT_FALSE(Core().GetActorMap().Find(9)->Voice);
  EXPECT_EQ(Core().GetActorMap().Find(9)->VoiceVolume, 100);
  ASSERT_EQ(Core().GetReadCheckList().GetCount(), 1u);
  EXPECT_EQ(Core().GetReadCheckList().GetEntry(0)->GetName(), "data\\main.q9");
}

TEST_F(SlotSaveTest, CommonDataSplitIntoFiles) {
  struct Case {
    const char* name;
    const char* memory;
    const char* imgDisp;
    bool flagsInCommon;
    bool flagsInMemory;
    bool flagsOwnFile;
  };
  const Case cases[] = {
      {"all in the common file", "", "", true, false, false},
      {"names equal to the common file", "save\\save00.sav", "save\\save00.sav", true, false,
       false},
      // The flags go into the common file and, having gone there, into the variables' file too.
      {"own variables file", "save\\mem.sav", "", true, true, false},
      {"flags with the variables", "save\\mem.sav", "save\\mem.sav", false, true, false},
      {"three files", "save\\mem.sav", "save\\img.sav", false, false, true},
      {"flags alone", "", "save\\img.sav", false, false, true},
  };
  const std::string flags("Ch\x00" "Ch", 5);
  const std::string vars = std::string("gM\x04\x00\x00\x00\x00\x00\x00gM", 11);
  for (const Case& c : cases) {
    configure_ = [&](TSettings& s) {
      s.SaveMemory = c.memory;
      s.SaveImgDisp = c.imgDisp;
    };
    engine_.reset();
    for (const char* path : {kCommon, "/game/save/mem.sav", "/game/save/img.sav"}) {
      std::filesystem::remove(disk_.Host(path));
    }
    NewEngine();
    engine_.reset();

    const std::string common = disk_.Read(kCommon);
    const bool memoryInCommon = std::string(c.memory).empty() ||
                                std::string(c.memory) == "save\\save00.sav";
    std::string tail = common.substr(common.rfind("gC") + 2);
    EXPECT_EQ(tail, (memoryInCommon ? vars : "") + (c.flagsInCommon ? flags : "")) << c.name;
    if (!memoryInCommon) {
      EXPECT_EQ(disk_.Read("/game/save/mem.sav"), vars + (c.flagsInMemory ? flags : ""))
          << c.name;
    } else {
      EXPECT_FALSE(disk_.Exists("/game/save/mem.sav")) << c.name;
    }
    EXPECT_EQ(disk_.Exists("/game/save/img.sav"), c.flagsOwnFile) << c.name;
    if (c.flagsOwnFile) {
      EXPECT_EQ(disk_.Read("/game/save/img.sav"), flags) << c.name;
    }

    // Read back from the same files in the same order (a file out of step would throw).
    NewEngine();
    EXPECT_TRUE(Core().IsGlobalLoaded()) << c.name;
  }
}

TEST_F(SlotSaveTest, VariablesInTheirOwnFileAreReadFromIt) {
  configure_ = [](TSettings& s) { s.SaveMemory = "save\\mem.sav"; };
  NewEngine();
  Memory().SetIntByNameAt("ci", 1, 12);
  engine_.reset();
  NewEngine();
  EXPECT_EQ(Memory().GetIntByName("ci", 1), 12);
  // Without that file the variables keep their defaults; the rest still loads.
  engine_.reset();
  std::filesystem::remove(disk_.Host("/game/save/mem.sav"));
  NewEngine();
  EXPECT_EQ(Memory().GetIntByName("ci", 1), 0);
  EXPECT_TRUE(Core().IsGlobalLoaded());
}

TEST_F(SlotSaveTest, DamagedCommonDataStopsTheStartAndIsNotOverwritten) {
  NewEngine();
  engine_.reset();
  std::string damaged = disk_.Read(kCommon);
  damaged[0] = 'x';
  disk_.Write(kCommon, damaged);
  engine_ = std::make_unique<SaveTestEngine>();
  EXPECT_FALSE(engine_->Init(&window_, &screen_, &master_, &input_));
  engine_.reset();
  EXPECT_EQ(disk_.Read(kCommon), damaged);
}

// ---- thumbnails ----

TEST_F(SlotSaveTest, ThumbnailIsABottomUp24BitBmp) {
  NewEngine();
  TArgbImage image;
  ASSERT_TRUE(image.CreateFilled(96, 72, 0xFF000000));
  *image.PixelAddress(0, 71) = 0xFF112233;  // bottom left: the first pixel in the file
  *image.PixelAddress(95, 0) = 0xFF445566;  // top right: the last
  ASSERT_TRUE(Core().WriteThumbnail(0, &image));
  const std::string file = disk_.Read("/game/save/save01.img");
  ASSERT_EQ(file.size(), 20794u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(U32(file, 2), 20794u);
  EXPECT_EQ(U32(file, 10), 58u);
  EXPECT_EQ(U32(file, 18), 96u);
  EXPECT_EQ(U32(file, 22), 72u);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(file.substr(58, 3), "\x33\x22\x11");
  EXPECT_EQ(file.substr(file.size() - 3), "\x66\x55\x44");
  EXPECT_FALSE(disk_.Exists("/game/save/save01.img.tmp"));

  // Read back through the locator's picture filters: the same pixels, top row first.
  AddPictureFilters(locator_);
  std::unique_ptr<TArgbImage> loaded = Core().LoadThumbnail(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width, 96);
  EXPECT_EQ(loaded->GetPixel(0, 71), 0xFF112233u);
  EXPECT_EQ(loaded->GetPixel(95, 0), 0xFF445566u);
  EXPECT_EQ(loaded->GetPixel(1, 1), 0xFF000000u);

  EXPECT_TRUE(Core().DeleteThumbnail(0));
  EXPECT_EQ(Core().LoadThumbnail(0), nullptr);
  EXPECT_FALSE(disk_.Exists("/game/save/save01.img"));
  EXPECT_FALSE(Core().WriteThumbnail(0, nullptr));
}

TEST_F(SlotSaveTest, CaptureDrawsTheSceneWithoutFramesAndRestoresTheDrawList) {
  NewEngine();
  auto* graphic = dynamic_cast<CountingGraphic*>(engine_->GetGraphic());
  ASSERT_NE(graphic, nullptr);
  const int32_t drawLists = graphic->drawLists;
  TArgbImage image;
  ASSERT_TRUE(image.CreateFilled(96, 72, 0xFFFFFFFF));
  ASSERT_TRUE(Core().CaptureThumbnail(&image));
  EXPECT_EQ(graphic->drawLists, drawLists + 2);
  EXPECT_TRUE(graphic->lastWithText);
  // An empty scene gives a black picture.
  EXPECT_EQ(image.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(image.GetPixel(95, 71), 0xFF000000u);
  EXPECT_FALSE(Core().CaptureThumbnail(nullptr));
}

}  // namespace
