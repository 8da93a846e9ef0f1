// Script threads: the saved form and putting a loaded thread back on a script that may have
// changed since the save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/archive.h"
#include "base/stream.h"
#include "thread_fixture.h"

namespace thread_test {
namespace {

using SaveTest = ThreadTest;

Bytes Save(Thread& thread) {
  TMemoryStream stream;
  TArchive archive(&stream, true);
  thread.Serialize(&archive);
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

void Load(Thread& thread, Bytes bytes) {
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  TArchive archive(&stream, false);
  thread.Serialize(&archive);
}

// Adds n to gi[index]: 12 bytes of code.
std::string AddTo(int index, int n = 1) {
  return "VarGInt " + std::to_string(index) + "\nPushInt " + std::to_string(n) +
         "\nAddAssign\nPop\n";
}

TEST_F(SaveTest, RoundTripResumesAtTheExactByte) {
  WriteScript("main.q9", "Cmd 0x100c\nPushInt 7\nPushStr \"s\"\nVarGInt 3\nVarCBool 1\nVarTStr 1\n"
                         "ReadPointSnap1 0\n"
                         "Pop\nPushInt 1\nAssign\nPop\nPushInt 4\nAssign\nPop\nPop\nPop\n" +
                             AddTo(0));
  Thread saved(&host_);
  ASSERT_TRUE(saved.Start(5, "main.q9", "", 9));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(saved.Step());  // the command, then the read point
  ASSERT_EQ(saved.GetLastReadPoint(), 0);
  saved.SetHold(true);
  const Bytes bytes = Save(saved);

  Thread loaded(&host_);
  Load(loaded, bytes);
  EXPECT_EQ(loaded.GetScriptName(), "main.q9");
  EXPECT_EQ(loaded.GetPosition(), saved.GetPosition());
  EXPECT_EQ(loaded.GetLastReadPoint(), 0);
  EXPECT_EQ(loaded.GetNo(), 5);
  EXPECT_EQ(loaded.GetType(), 9);
  EXPECT_TRUE(loaded.IsHold());
  EXPECT_FALSE(loaded.IsEnded());
  EXPECT_EQ(loaded.GetStackPos(), 3);
  EXPECT_FALSE(loaded.IsMarkerOnStack());
  EXPECT_EQ(host_.bank.Find("main.q9")->RefCount, 2);

  const ValueStack& stack = loaded.GetStack();
  ASSERT_EQ(stack.GetSize(), 7u);
  struct Expected {
    int32_t area;
    int32_t type;
  };
  const Expected kinds[] = {{3, 0}, {3, 0}, {3, 0}, {3, 2}, {0, 0}, {1, 1}, {2, 2}};
  for (size_t i = 0; i < stack.GetSize(); ++i) {
    EXPECT_EQ(stack.At(i)->GetArea(), kinds[i].area) << i;
    EXPECT_EQ(stack.At(i)->GetType(), kinds[i].type) << i;
  }
  EXPECT_EQ(stack.At(2)->GetInt(), 7);
  EXPECT_EQ(stack.At(3)->GetString(), "s");
  EXPECT_EQ(static_cast<TVarValue*>(stack.At(4))->GetIndex(), 3);
  EXPECT_EQ(static_cast<TVarValue*>(stack.At(6))->GetIndex(), 1);

  EXPECT_TRUE(loaded.Step());  // only clears the hold
  EXPECT_EQ(G(0), 0);
  RunToEnd(loaded);
  EXPECT_EQ(G(3), 4);
  EXPECT_TRUE(memory_.GetBool(AreaC, 1));
  EXPECT_EQ(G(0), 1);
}

// The saved bytes, worked out by hand.
TEST_F(SaveTest, SavedFormBytes) {
  WriteScript("t.q9", "PushInt 7\nPop\n");  // 03 07 00 00 00 04
  Thread thread(&host_);
  ASSERT_TRUE(thread.Start(5, "t.q9", "", 9));
  thread.SetHold(true);
  const auto capacity = static_cast<uint8_t>(thread.GetStack().GetCapacity());
  ASSERT_LT(capacity, 0x7f);
  const Bytes expected = {
      0x54, 0x68,                                            // "Thread"
      0x53, 0x63, 0x01,                                      // "ScriptBank", Enable
      0x04, 0x00, 0x00, 0x00, 0x78, 0x33, 0x77, 0x40,        // Name "t.q9"
      0x00, 0x53, 0x63,                                      // Pos 0
      0x00,                                                  // Pos
      0x06, 0x03, 0x07, 0x00, 0x00, 0x00, 0x04,              // Size 6, Data
      0xFF,                                                  // LastReadPoint -1
      0x56, 0x61, capacity, 0x02,                            // "ValueStack", Capacity, Size
      0x00, 0x03, 0xFF, 0x00, 0x03, 0xFF, 0x56, 0x61,        // -1, -1
      0x05, 0x00, 0x09, 0x01, 0x00,                          // No, Type, Flag, StackPos
      0x54, 0x68,
  };
  EXPECT_EQ(Save(thread), expected);

  Bytes stored = expected;
  stored[27] = 0x7f;  // any capacity
  stored[40] = 0x02;  // Ended
  Thread loaded(&host_);
  Load(loaded, stored);
  EXPECT_EQ(loaded.GetScriptName(), "t.q9");
  EXPECT_EQ(loaded.GetPosition(), 0);
  EXPECT_EQ(loaded.GetNo(), 5);
  EXPECT_EQ(loaded.GetType(), 9);
  EXPECT_FALSE(loaded.IsHold());
  EXPECT_TRUE(loaded.IsEnded());
  EXPECT_EQ(loaded.GetLastReadPoint(), -1);
  ASSERT_EQ(loaded.GetStack().GetSize(), 2u);
  EXPECT_EQ(loaded.GetStack().At(1)->GetInt(), -1);

  // A thread without a script stores only "Enable" 0 in its script reference.
  Thread empty(&host_);
  const Bytes none = Save(empty);
  EXPECT_EQ(Bytes(none.begin(), none.begin() + 9),
            (Bytes{0x54, 0x68, 0x53, 0x63, 0x00, 0x53, 0x63, 0x00, 0x00}));
}

// Saved at read point 1 of this script, loaded onto another version of it.
const std::string kVersion1 =
    "ReadPoint 0\n" + AddTo(0) + "ReadPointSnap1 1\n" + AddTo(1) + "ReadPoint 2\n" + AddTo(2);

TEST_F(SaveTest, ChangedScriptResumesAtTheRightReadPoint) {
  struct Case {
    const char* name;
    std::string version2;
    std::vector<int32_t> gi;  // gi[0], gi[1], gi[2], gi[5], gi[6] after resuming
  };
  const Case cases[] = {
      {"unchanged", kVersion1, {0, 1, 1, 0, 0}},
      {"code inserted before", AddTo(5) + kVersion1, {0, 1, 1, 0, 0}},
      {"read point removed", "ReadPoint 0\n" + AddTo(0) + AddTo(1) + "ReadPoint 2\n" + AddTo(2),
       {0, 0, 1, 0, 0}},
      // No read point numbered 1 or more: the first one that ends at or after the saved
      // position (22).
      {"renumbered", "ReadPoint 0\n" + AddTo(0) + AddTo(5) + "ReadPoint 0\n" + AddTo(2),
       {0, 0, 1, 0, 0}},
      {"no read point", AddTo(0) + "Nop 0\nNop 0\n" + AddTo(2), {0, 0, 1, 0, 0}},
      {"shorter", "ReadPoint 0\n" + AddTo(0) + "ReadPointSnap1 1\n", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteScript("main.q9", kVersion1);
    Bytes bytes;
    {
      Thread saved(&host_);
      ASSERT_TRUE(saved.Start(0, "main.q9", "", 0));
      ASSERT_TRUE(saved.Step());
      ASSERT_EQ(saved.GetLastReadPoint(), 1);
      ASSERT_EQ(saved.GetPosition(), 22);
      bytes = Save(saved);
    }  // the bank lets go of the old version
    ASSERT_EQ(host_.bank.GetCount(), 0u);
    WriteScript("main.q9", c.version2);
    memory_.ResetAreaG();

    Thread loaded(&host_);
    Load(loaded, bytes);
    RunToEnd(loaded);
    EXPECT_EQ((std::vector<int32_t>{G(0), G(1), G(2), G(5), G(6)}), c.gi);
  }
}

// A thread that never passed a read point resumes after the first block's A bytes or the first
// read point, whichever comes first.
TEST_F(SaveTest, ThreadBeforeAnyReadPointResumesAtTheFirstBlockOrReadPoint) {
  const std::string block = "Block 4 {\n" + AddTo(6) + "}\n";
  struct Case {
    std::string version2;
    std::vector<int32_t> gi;  // gi[0], gi[5], gi[6]
  };
  const Case cases[] = {
      {AddTo(5) + block + "ReadPoint 0\n" + AddTo(0), {1, 0, 1}},  // walks into the block
      {AddTo(5) + "ReadPoint 0\n" + AddTo(0) + block, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version2);
    WriteScript("main.q9", "Text \"a\"\nReadPoint 0\n" + AddTo(0));
    Bytes bytes;
    {
      Thread saved(&host_);
      ASSERT_TRUE(saved.Start(0, "main.q9", "", 0));
      ASSERT_TRUE(saved.Step());
      ASSERT_EQ(saved.GetLastReadPoint(), -1);
      bytes = Save(saved);
    }
    WriteScript("main.q9", c.version2);
    memory_.ResetAreaG();
    Thread loaded(&host_);
    Load(loaded, bytes);
    RunToEnd(loaded);
    EXPECT_EQ((std::vector<int32_t>{G(0), G(5), G(6)}), c.gi);
  }
}

// A call saved in the subroutine returns to its landing in the new version, where it moved.
TEST_F(SaveTest, ReturnAfterLoadFindsTheMovedLanding) {
  const std::string head = "Jump @start\nsub:\nReadPointSnap1 0\nReturn\nstart:\n";
  const std::string tail = "Call @sub\nLanding 0\n" + AddTo(0);
  WriteScript("main.q9", head + tail);
  Bytes bytes;
  {
    Thread saved(&host_);
    ASSERT_TRUE(saved.Start(0, "main.q9", "", 0));
    ASSERT_TRUE(saved.Step());
    bytes = Save(saved);
  }
  WriteScript("main.q9", head + AddTo(5) + tail);
  memory_.ResetAreaG();
  Thread loaded(&host_);
  Load(loaded, bytes);
  RunToEnd(loaded);
  EXPECT_EQ(G(0), 1);
  EXPECT_EQ(G(5), 0);
}

// Saves written by hand: the "Size" byte may claim more than 16 bytes, and the script may have
// fewer bytes left than it claims; both mean the code changed. The capacity is only a hint.
TEST_F(SaveTest, SavedSizeAndCapacityAreCheckedAgainstTheCode) {
  // 34 bytes of code, then 200 bytes of Nop, so that even 200 saved bytes can match the code.
  std::string source = "ReadPoint 0\n" + AddTo(0) + "ReadPointSnap1 1\n" + AddTo(1);
  for (int i = 0; i < 40; ++i) source += "Nop 0\n";
  WriteScript("main.q9", source);
  const Bytes code = [&] {
    Bytes file = scriptasm::AssembleScriptOrThrow(source);
    return Bytes(file.end() - 234, file.end());
  }();

  struct Case {
    const char* name;
    int32_t position;
    uint8_t size;
    std::vector<int32_t> gi;  // gi[0], gi[1]
  };
  const Case cases[] = {
      {"16 matching bytes", 0, 16, {1, 1}},
      {"no bytes", 0, 0, {1, 1}},
      {"size above 16", 0, 200, {0, 1}},
      {"fewer bytes left than the size", 230, 10, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    {
      TArchive archive(&stream, true);
      TArchiveSection thread(&archive, "Thread");
      {
        TArchiveSection ref(&archive, "ScriptBank");
        archive.WriteUInt8(1);
        archive.WriteString("main.q9");
        archive.WriteCompactInt(c.position);
      }
      archive.WriteCompactInt(c.position);
      archive.WriteUInt8(c.size);
      Bytes data(c.size, 0);  // the code from the position, as far as it goes
      for (size_t i = 0; i < data.size() && c.position + i < code.size(); ++i) {
        data[i] = code[c.position + i];
      }
      archive.WriteBytes(data.data(), static_cast<uint32_t>(data.size()));
      archive.WriteCompactInt(1);  // LastReadPoint
      {
        TArchiveSection values(&archive, "ValueStack");
        archive.WriteCompactInt(0x7fffffff);  // Capacity
        archive.WriteCompactInt(2);
        for (int i = 0; i < 2; ++i) {
          archive.WriteUInt8(0);
          archive.WriteUInt8(3);
          archive.WriteCompactInt(-1);
        }
      }
      archive.WriteInt16(4);
      archive.WriteUInt8(2);
      archive.WriteUInt8(0);
      archive.WriteUInt8(3);
    }
    memory_.ResetAreaG();
    Thread loaded(&host_);
    Load(loaded, Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()));
    EXPECT_EQ(loaded.GetNo(), 4);
    EXPECT_EQ(loaded.GetType(), 2);
    EXPECT_EQ(loaded.GetStackPos(), 3);
    EXPECT_LT(loaded.GetStack().GetCapacity(), 1000u);
    RunToEnd(loaded);
    EXPECT_EQ((std::vector<int32_t>{G(0), G(1)}), c.gi);
  }
}

TEST_F(SaveTest, LoadingAThreadWhoseScriptIsGoneThrows) {
  WriteScript("gone.q9", "Pop\n");
  Bytes bytes;
  {
    Thread saved(&host_);
    ASSERT_TRUE(saved.Start(0, "gone.q9", "", 0));
    bytes = Save(saved);
  }
  disk_.Write("/game/gone.q9", "not a script");
  Thread loaded(&host_);
  try {
    Load(loaded, bytes);
    ADD_FAILURE() << "no error";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrExchange);
    EXPECT_EQ(e.GetArgument(), "gone.q9");
  }
}

// The searches step over operands whose lengths are negative or too large and always move
// forward.
TEST_F(SaveTest, ResynchronisationScansSurviveOddOperands) {
  std::unique_ptr<Thread> thread = Start(
      "PushStr empty(-5)\n"
      ".byte 0x0c\n.int32 -8, -20\n"  // a block with negative A and N
      "PushInt 1\nPop\nReadPoint 1\n" +
      AddTo(0));
  EXPECT_TRUE(thread->SeekReadPoint(1));
  EXPECT_EQ(thread->GetPosition(), 25);
  EXPECT_TRUE(thread->SeekReadPoint(-1));
  EXPECT_EQ(thread->GetPosition(), 10);  // after the block's A, which skips nothing
  thread->Jump(0);
  EXPECT_TRUE(thread->SeekPosition(0));
  EXPECT_EQ(thread->GetPosition(), 25);
  EXPECT_TRUE(thread->SeekPosition(25));
  thread->Jump(3);
  EXPECT_FALSE(thread->SeekReadPoint(2));
  EXPECT_FALSE(thread->SeekPosition(26));
  EXPECT_EQ(thread->GetPosition(), 3);  // kept

  thread.reset();
  std::unique_ptr<Thread> cut = Start(".byte 0x02\n.int32 0x7fffffff\nReadPoint 1\n");
  EXPECT_FALSE(cut->SeekReadPoint(0));
  EXPECT_FALSE(cut->SeekPosition(0));
  EXPECT_EQ(cut->GetPosition(), 0);
}

}  // namespace
}  // namespace thread_test
