// The archive reader's stream library: typed values and strings, the fixed and growable memory
// streams, file streams and their modes, and the path functions.
#include "resources/zor_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_disk.h"

namespace {

TEST(ZorPaths, JoinAndMakeAbsolute) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // "C:x" shows that no "\" is put after a drive colon; a "\" already there is not doubled, and an
  // empty first part adds none.
  for (const Case& c : std::vector<Case>{{"C:", "x", "C:x"},
                                         {"C:\\data", "x", "C:\\data\\x"},
                                         {"C:\\data\\", "x", "C:\\data\\x"},
                                         {"", "x", "x"},
                                         // The trail byte 0x5C of a double-byte character is no "\".
                                         {"\x95\x5C", "x", "\x95\x5C\\x"}}) {
    EXPECT_EQ(ZorJoinPath(c.a, c.b), c.joined) << c.a;
  }
  // Nothing sets a base in the program: every path comes back as it is.
  EXPECT_EQ(ZorMakeAbsolute("a.pak"), "a.pak");
  // The base is state shared by the whole process, so it is set back to empty at the end of this
  // test; otherwise later relative paths would resolve under "C:\game".
  ZorSetBaseDirectory("C:\\game");
  struct Absolute {
    const char* path;
    const char* expected;
  };
  // A leading single "\" takes only the drive from the base, while a path with its own drive or a
  // "\\server" start ignores the base.
  for (const Absolute& c : std::vector<Absolute>{{"a.pak", "C:\\game\\a.pak"},
                                                 {"\\a.pak", "C:\\a.pak"},
                                                 {"D:\\a.pak", "D:\\a.pak"},
                                                 {"\\\\server\\a.pak", "\\\\server\\a.pak"}}) {
    EXPECT_EQ(ZorMakeAbsolute(c.path), c.expected) << c.path;
  }
  ZorSetBaseDirectory("");
}

TEST(ZorStreams, StringsAndTypedValues) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  // The first four bytes are the length, low byte first. A length of 5 with two bytes left gives
  // an empty string, not the partial "ab"; the last case lacks even a whole length.
  for (const Case& c : std::vector<Case>{{{3, 0, 0, 0, 'a', 'b', 'c'}, "abc"},
                                         {{5, 0, 0, 0, 'a', 'b'}, ""},
                                         {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, ""},  // never allocates 4 GiB
                                         {{1, 0}, ""}}) {
    // The stream works on the caller's memory, so this writable copy has to outlive it.
    std::vector<uint8_t> bytes = c.bytes;
    TZorMemoryStream in;
    in.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(in.ReadString(), c.expected);
  }
  TZorMemoryStream out;
  out.WriteU8(0x11);
  out.WriteU16(0x2233);
  out.WriteU32(0x44556677);
  out.WriteString("xyz");
  out.WriteString2(std::string(70000, 'q'));  // the low 16 bits of the length: 4464
  // Nothing in the stream marks the types, so the reads below must follow the order of the writes.
  out.Seek(0);
  EXPECT_EQ(out.ReadU8(), 0x11);
  EXPECT_EQ(out.ReadU16(), 0x2233);
  EXPECT_EQ(out.ReadU32(), 0x44556677u);
  EXPECT_EQ(out.ReadString(), "xyz");
  EXPECT_EQ(out.ReadString2(), std::string(70000 - 65536, 'q'));
  // Short reads give 0.
  uint8_t one[1] = {7};
  TZorMemoryStream tiny;
  tiny.Attach(one, 1);
  // The single byte 7 is dropped, not returned as a partial value.
  EXPECT_EQ(tiny.ReadU32(), 0u);
}

TEST(ZorStreams, FixedBlocksNeverGrowGrowableOnesDouble) {
  uint8_t block[10] = {};
  TZorMemoryStream fixed;
  fixed.Attach(block, sizeof block);
  EXPECT_EQ(fixed.IsEnd(), 0);
  const std::string sixteen = "0123456789abcdef";
  // The write is cut to the 10 bytes that fit and returns that count, leaving the position at the
  // end.
  EXPECT_EQ(fixed.Write(sixteen.data(), 16), 10u);
  EXPECT_EQ(fixed.IsEnd(), 1);
  // In a fixed block the position must lie on an existing byte: 9 is the last of 10, and seeking
  // there clears the end state.
  EXPECT_FALSE(fixed.Seek(10));
  EXPECT_TRUE(fixed.Seek(9));
  EXPECT_EQ(fixed.IsEnd(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), "0123456789");

  TZorMemoryStream growable(8);
  EXPECT_EQ(growable.Write(sixteen.data(), 16), 16u);
  // One doubling, 8 to 16, holds the 16 bytes exactly.
  EXPECT_EQ(growable.GetCapacity(), 16u);
  EXPECT_FALSE(growable.Seek(uint64_t{1} << 32));
  EXPECT_TRUE(growable.Seek(40));  // grows until the position lies inside
  // Position 40 needs at least 41 bytes; doubling from 16 passes 32 and reaches 64.
  EXPECT_GE(growable.GetCapacity(), 41u);
}

TEST(ZorStreams, FileModesAndWholeFiles) {
  TempDisk disk;
  disk.Write("/game/f.bin", "hello");
  TZorFileStream file;
  // The file exists, so it is the mode 5 that is refused.
  EXPECT_FALSE(file.Open("/game/f.bin", 5));
  EXPECT_FALSE(file.Open("/game/missing.bin", ZorRead));
  ASSERT_TRUE(file.Open("/game/f.bin", ZorRead));
  EXPECT_EQ(file.IsEnd(), 0);
  EXPECT_EQ(file.GetSize(), 5u);
  char text[8] = {};
  EXPECT_EQ(file.Read(text, 8), 5u);
  EXPECT_EQ(file.Read(text, 8), 0u);
  EXPECT_EQ(file.IsEnd(), 1);
  ASSERT_TRUE(file.Seek(1));
  EXPECT_EQ(file.Tell(), 1);
  ASSERT_TRUE(file.Open("/game/new.bin", ZorCreateReadWrite));
  file.WriteString("abc");
  // Four length bytes plus the three of "abc".
  EXPECT_EQ(file.GetSize(), 7u);  // asked of the file again in the writing modes
  // Reopen takes the name from the last Open and starts at the beginning, so the length is read
  // first.
  ASSERT_TRUE(file.Reopen(ZorRead));
  EXPECT_EQ(file.ReadString(), "abc");
  TZorFileStream whole;
  ASSERT_TRUE(whole.ReadWholeFile("/game/f.bin"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.GetBuffer()), 5), "hello");
  EXPECT_FALSE(whole.ReadWholeFile("/game/none"));
  // Without an earlier Open there is no name to reopen.
  TZorFileStream nameless;
  EXPECT_FALSE(nameless.Reopen(ZorRead));
}

}  // namespace
