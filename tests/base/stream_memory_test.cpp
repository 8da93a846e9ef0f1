// Memory streams: reads, writes and the end flag, growth, seeking outside the data, copying,
// buffer hand-over, loading a file; local-block streams and resource streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/stream.h"
#include "support/temp_disk.h"

namespace {

std::string Contents(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.GetSize());
}

void Fill(TMemoryStream& s, const std::string& bytes) {
  ASSERT_EQ(s.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  s.Seek(0, SeekBegin);
}

// A heap buffer of exactly n bytes (so the sanitizer sees any access beyond it), filled with c.
std::unique_ptr<uint8_t[]> ExactBuffer(size_t n, uint8_t c) {
  auto p = std::make_unique<uint8_t[]>(n);
  std::memset(p.get(), c, n);
  return p;
}

}  // namespace

TEST(MemoryStream, TypedReadsOfAShortStreamKeepThePosition) {
  TMemoryStream s;
  Fill(s, "\x01\x02\x03");
  EXPECT_EQ(s.ReadInt32(), 0);
  EXPECT_TRUE(s.IsEof());
  EXPECT_EQ(s.Tell(), 0u);
  EXPECT_EQ(s.ReadUInt16(), 0x0201u);  // a read that succeeds clears the flag
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(s.ReadUInt16(), 0u);
  EXPECT_TRUE(s.IsEof());
  EXPECT_EQ(s.Tell(), 2u);

  s.Seek(0, SeekBegin);
  EXPECT_EQ(s.ReadInt8(), 1);
  EXPECT_EQ(s.ReadInt8(), 2);
  EXPECT_EQ(s.ReadUInt8(), 3u);
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(s.ReadInt8(), 0);
  EXPECT_TRUE(s.IsEof());
  EXPECT_EQ(s.Tell(), 3u);
}

TEST(MemoryStream, TypedValuesAreLittleEndian) {
  TMemoryStream s;
  EXPECT_EQ(s.WriteInt8(-1), 1u);
  EXPECT_EQ(s.WriteInt16(-2), 2u);
  EXPECT_EQ(s.WriteUInt16(0x1234), 2u);
  EXPECT_EQ(s.WriteUInt32(0x11223344), 4u);
  EXPECT_EQ(s.WriteInt32(INT32_MIN), 4u);
  EXPECT_EQ(Contents(s), std::string("\xFF\xFE\xFF\x34\x12\x44\x33\x22\x11\x00\x00\x00\x80", 13));
  s.Seek(0, SeekBegin);
  EXPECT_EQ(s.ReadUInt8(), 0xFFu);
  EXPECT_EQ(s.ReadInt16(), -2);
  EXPECT_EQ(s.ReadUInt16(), 0x1234u);
  EXPECT_EQ(s.ReadUInt32(), 0x11223344u);
  EXPECT_EQ(s.ReadInt32(), INT32_MIN);
}

TEST(MemoryStream, ReadSetsTheEndFlagOnlyWhenNothingRemains) {
  TMemoryStream s;
  Fill(s, "abc");
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 3u);  // short, but something came: the flag is left
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(s.Read(buf, 1), 0u);
  EXPECT_TRUE(s.IsEof());
  EXPECT_EQ(s.Read(buf, 0), 0u);  // a request for nothing clears it
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST(MemoryStream, SeekOrigins) {
  TMemoryStream s;
  Fill(s, "0123456789");
  EXPECT_TRUE(s.Seek(4, SeekBegin));
  EXPECT_EQ(s.Tell(), 4u);
  EXPECT_TRUE(s.Seek(-1, SeekCurrent));
  EXPECT_EQ(s.Tell(), 3u);
  EXPECT_TRUE(s.Seek(-2, SeekEnd));
  EXPECT_EQ(s.Tell(), 8u);
  EXPECT_TRUE(s.Seek(5, static_cast<SeekOrigin>(3)));  // unknown origin: position kept
  EXPECT_EQ(s.Tell(), 8u);
  EXPECT_EQ(s.GetSize(), 10u);
}

TEST(MemoryStream, SeekPastTheEndClearsTheFlagAndReadsNothing) {
  TMemoryStream s;
  Fill(s, "abc");
  s.ReadInt32();
  ASSERT_TRUE(s.IsEof());
  EXPECT_TRUE(s.Seek(5000, SeekBegin));
  EXPECT_FALSE(s.IsEof());
  EXPECT_EQ(s.Tell(), 5000u);
  EXPECT_EQ(s.ReadInt8(), 0);
  EXPECT_TRUE(s.IsEof());
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0u);
  EXPECT_EQ(s.ReadUInt32(), 0u);
  EXPECT_EQ(s.GetCurrent(), nullptr);  // outside the buffer
}

// Growth of an owned buffer: whole KiB, one to two KiB beyond the end of the write.
TEST(MemoryStream, ReserveGrowsInWholeKiB) {
  struct Case {
    uint32_t position, need, capacity;
  };
  const Case cases[] = {{0, 1, 2048}, {1023, 2, 3072}, {1021, 2, 2048}, {2048, 1, 4096},
                        {0, 5000, 6144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << "+" << c.need);
    TMemoryStream s;
    s.Seek(static_cast<int32_t>(c.position), SeekBegin);
    EXPECT_EQ(s.Reserve(c.need), c.need);
    EXPECT_EQ(s.GetCapacity(), c.capacity);
    // A reservation that fits changes nothing and grants what is left.
    EXPECT_EQ(s.Reserve(0), c.capacity - c.position);
    EXPECT_EQ(s.GetCapacity(), c.capacity);
  }
  TMemoryStream w;
  EXPECT_EQ(w.WriteUInt8(7), 1u);
  EXPECT_EQ(w.GetCapacity(), 2048u);
  std::string block(2047, 'x');
  EXPECT_EQ(w.Write(block.data(), 2047), 2047u);
  EXPECT_EQ(w.GetCapacity(), 2048u);
  EXPECT_EQ(w.WriteUInt16(1), 2u);  // position 2048 needs 2: ((2050 / 1024) + 2) KiB
  EXPECT_EQ(w.GetCapacity(), 4096u);
  EXPECT_EQ(w.GetSize(), 2050u);
}

TEST(MemoryStream, WritePastTheEndOfAnOwnedBufferGrowsWithZeros) {
  TMemoryStream t;
  Fill(t, "xyz");
  t.Seek(6, SeekBegin);
  EXPECT_EQ(t.WriteUInt8('!'), 1u);
  EXPECT_EQ(Contents(t), std::string("xyz\0\0\0!", 7));
  t.Seek(5000, SeekBegin);
  EXPECT_EQ(t.Write("end", 3), 3u);
  EXPECT_EQ(t.GetSize(), 5003u);
  EXPECT_EQ(t.GetCapacity(), 6144u);
  std::string all = Contents(t);
  EXPECT_EQ(all.substr(7, 4993), std::string(4993, '\0'));
  EXPECT_EQ(all.substr(5000), "end");

  // Clear keeps the buffer, but its stale bytes never reappear as data.
  TMemoryStream s;
  Fill(s, "abcdefgh");
  s.Clear();
  EXPECT_EQ(s.GetCapacity(), 2048u);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.Tell(), 0u);
  s.Seek(4, SeekBegin);
  EXPECT_EQ(s.Write("Z", 1), 1u);
  EXPECT_EQ(Contents(s), std::string("\0\0\0\0Z", 5));
  // The same for typed writes, in the room a cleared buffer keeps: a gap is zeroed, a write
  // inside the data overwrites without growing it, one at its end grows it.
  s.Clear();
  s.Seek(3, SeekBegin);
  EXPECT_EQ(s.WriteUInt16(0x4241), 2u);
  EXPECT_EQ(Contents(s), std::string("\0\0\0AB", 5));
  s.Seek(1, SeekBegin);
  EXPECT_EQ(s.WriteUInt8('c'), 1u);
  EXPECT_EQ(s.Tell(), 2u);
  EXPECT_EQ(Contents(s), std::string("\0c\0AB", 5));
  s.Seek(4, SeekBegin);
  EXPECT_EQ(s.WriteUInt32(0x64636261), 4u);
  EXPECT_EQ(Contents(s), std::string("\0c\0Aabcd", 8));
}

// A position before the start reads and writes nothing and never grows the buffer, whatever
// operation is used.
TEST(MemoryStream, PositionBeforeTheStartReadsAndWritesNothing) {
  struct Seek {
    int32_t offset;
    SeekOrigin origin;
  };
  const Seek seeks[] = {{-1, SeekBegin}, {-5, SeekCurrent}, {-10, SeekEnd}, {INT32_MIN, SeekBegin}};
  for (const Seek& k : seeks) {
    SCOPED_TRACE(testing::Message() << k.offset << " from " << k.origin);
    TMemoryStream s;
    Fill(s, "abcd");
    s.Seek(2, SeekBegin);
    s.Seek(k.offset, k.origin);
    uint8_t buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(s.Read(buf, 4), 0u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_TRUE(s.IsEof());
    EXPECT_EQ(s.ReadUInt32(), 0u);
    EXPECT_EQ(s.ReadLineString(-1), "");
    EXPECT_EQ(s.Write("zz", 2), 0u);
    EXPECT_EQ(s.WriteUInt8(1), 0u);
    EXPECT_EQ(s.WriteUInt16(1), 0u);
    EXPECT_EQ(s.WriteInt32(1), 0u);
    EXPECT_EQ(s.WriteText("x\n"), 2u);  // the text length, though nothing could be written
    TMemoryStream src;
    Fill(src, "qq");
    EXPECT_EQ(s.CopyFrom(src, 2), 0u);
    EXPECT_EQ(s.Reserve(16), 0u);
    EXPECT_EQ(s.GetCapacity(), 2048u);
    EXPECT_EQ(Contents(s), "abcd");
    EXPECT_EQ(s.GetCurrent(), nullptr);
  }
}

TEST(MemoryStream, BufferNotOwnedIsWrittenInPlaceAndNeverGrown) {
  auto data = ExactBuffer(4, 'a');
  TMemoryStream s(data.get(), 4, 0, EncDefault);
  EXPECT_TRUE(s.IsInMemory());
  EXPECT_EQ(s.GetSize(), 4u);
  EXPECT_EQ(s.GetCapacity(), 4u);
  s.Seek(2, SeekBegin);
  EXPECT_EQ(s.Reserve(10), 2u);
  EXPECT_EQ(s.Write("WXYZ", 4), 2u);  // only what fits
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), 4), "aaWX");
  s.Seek(1, SeekBegin);
  EXPECT_EQ(s.WriteUInt32(0), 0u);  // typed writes store all or nothing
  EXPECT_EQ(s.WriteUInt16(0x4242), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), 4), "aBBX");
  // Past its end: nothing is read or written and the buffer is left alone.
  for (int32_t pos : {4, 5, 1000}) {
    s.Seek(pos, SeekBegin);
    EXPECT_EQ(s.Reserve(1), 0u);
    EXPECT_EQ(s.Write("q", 1), 0u);
    EXPECT_EQ(s.WriteUInt8('q'), 0u);
    TMemoryStream src;
    Fill(src, "qq");
    EXPECT_EQ(s.CopyFrom(src, 2), 0u);
    EXPECT_EQ(s.ReadUInt8(), 0u);
  }
  EXPECT_EQ(s.GetSize(), 4u);
  EXPECT_EQ(s.GetBuffer(), data.get());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), 4), "aBBX");
}

TEST(MemoryStream, CopyFromCountsOnlyTheBytesDelivered) {
  TMemoryStream src;
  Fill(src, "abc");
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 10), 3u);
  EXPECT_EQ(dst.GetSize(), 3u);
  EXPECT_EQ(dst.Tell(), 3u);
  EXPECT_EQ(Contents(dst), "abc");
  EXPECT_EQ(dst.CopyFrom(src, 0), 0u);
  EXPECT_EQ(dst.CopyFrom(src, 5), 0u);  // the source is spent
  EXPECT_EQ(dst.GetSize(), 3u);

  // Copying into the middle keeps the larger size.
  TMemoryStream mid;
  Fill(mid, "0123456789");
  mid.Seek(2, SeekBegin);
  TMemoryStream two;
  Fill(two, "AB");
  EXPECT_EQ(mid.CopyFrom(two, 5), 2u);
  EXPECT_EQ(mid.Tell(), 4u);
  EXPECT_EQ(Contents(mid), "01AB456789");

  // Beyond the end the gap reads as zeros.
  TMemoryStream gap;
  Fill(gap, "x");
  gap.Seek(3, SeekBegin);
  two.Seek(0, SeekBegin);
  EXPECT_EQ(gap.CopyFrom(two, 2), 2u);
  EXPECT_EQ(Contents(gap), std::string("x\0\0AB", 5));
}

TEST(MemoryStream, AttachDetachAndFree) {
  auto* owned = static_cast<uint8_t*>(std::malloc(8));
  std::memcpy(owned, "ABCDEFGH", 8);
  TMemoryStream s;
  s.WriteUInt8(1);  // a buffer of its own, freed by the attach
  EXPECT_TRUE(s.Attach(owned, 8, true));
  EXPECT_EQ(s.Tell(), 0u);
  EXPECT_EQ(s.GetBuffer(), owned);
  EXPECT_EQ(s.GetCurrent(), owned);
  s.Seek(8, SeekBegin);
  EXPECT_EQ(s.Write("I", 1), 1u);  // owned: grows
  EXPECT_EQ(s.GetCapacity(), 2048u);
  void* out = s.Detach(true);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_EQ(s.Tell(), 0u);
  EXPECT_EQ(std::memcmp(out, "ABCDEFGHI", 9), 0);
  std::free(out);

  // A detached buffer the stream did not own is handed back unchanged, never reallocated.
  auto mine = ExactBuffer(4, 'm');
  TMemoryStream v(mine.get(), 4, 0);
  v.Clear();
  EXPECT_EQ(v.Detach(true), mine.get());

  TMemoryStream f;
  f.Write("abc", 3);
  f.FreeBuffer();
  EXPECT_EQ(f.GetBuffer(), nullptr);
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_EQ(f.GetCapacity(), 0u);
  EXPECT_EQ(f.WriteUInt8(1), 1u);  // still owns: grows again
  EXPECT_EQ(f.GetCapacity(), 2048u);
}

TEST(MemoryStream, LoadFileReadsAtThePositionThenRewinds) {
  TempDisk disk;
  std::string body(3000, 'f');
  body[0] = 'F';
  disk.Write("/game/Data/Body.bin", body);

  TMemoryStream s;
  s.Write("head", 4);
  EXPECT_TRUE(s.LoadFile("/game/data\\body.bin"));  // "\\" separators, any letter case
  EXPECT_EQ(s.Tell(), 0u);
  EXPECT_EQ(s.GetSize(), 3004u);
  EXPECT_EQ(Contents(s), "head" + body);
  EXPECT_FALSE(s.LoadFile("/game/data\\missing.bin"));
  EXPECT_FALSE(s.LoadFile(nullptr));
  EXPECT_EQ(s.GetSize(), 3004u);
}

// ---- local blocks ------------------------------------------------------------------------

TEST(LocalMemoryStream, GrowsToPositionPlusNeedPlusOneKiBZeroFilled) {
  TLocalMemoryStream s;
  EXPECT_EQ(s.GetEncoding(), EncShiftJis);
  EXPECT_EQ(s.GetHandle(), nullptr);
  EXPECT_EQ(s.Write("0123456789", 10), 10u);
  ASSERT_NE(s.GetHandle(), nullptr);
  EXPECT_EQ(LocalSize(s.GetHandle()), 1034u);
  EXPECT_EQ(s.GetCapacity(), 1034u);
  const uint8_t* block = s.GetBuffer();
  for (uint32_t i = 10; i < 1034; ++i) ASSERT_EQ(block[i], 0) << i;
  std::string more(1024, 'm');
  EXPECT_EQ(s.Write(more.data(), 1024), 1024u);  // exactly fills the block
  EXPECT_EQ(s.GetCapacity(), 1034u);
  EXPECT_EQ(s.WriteUInt8('!'), 1u);  // position 1034 needs 1
  EXPECT_EQ(s.GetCapacity(), 2059u);
  EXPECT_EQ(s.GetSize(), 1035u);
  EXPECT_EQ(Contents(s).substr(0, 10), "0123456789");
  // A reservation that already fits never shrinks the block.
  s.Seek(0, SeekBegin);
  EXPECT_EQ(s.Reserve(1), 1u);
  EXPECT_EQ(s.GetCapacity(), 2059u);
}

TEST(LocalMemoryStream, AttachAndDetachHandles) {
  TLocalMemoryStream s;
  EXPECT_FALSE(s.AttachHandle(nullptr, 4, true));
  HLOCAL block = LocalAlloc(16);
  ASSERT_NE(block, nullptr);
  std::memcpy(LocalLock(block), "abcdefghijklmnop", 16);
  LocalUnlock(block);
  EXPECT_TRUE(s.AttachHandle(block, 10, true));
  EXPECT_EQ(s.GetHandle(), block);
  EXPECT_EQ(s.GetSize(), 10u);
  EXPECT_EQ(s.GetCapacity(), 16u);
  EXPECT_EQ(block->locks, 1u);
  EXPECT_EQ(s.ReadLineString(-1), "abcdefghij");
  HLOCAL out = nullptr;
  uint32_t size = 0;
  s.DetachHandle(&out, &size);
  EXPECT_EQ(out, block);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(block->locks, 0u);
  EXPECT_EQ(s.GetHandle(), nullptr);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.GetCapacity(), 0u);

  // A data size beyond the block is cut to the block.
  EXPECT_TRUE(s.AttachHandle(block, 100, false));
  EXPECT_EQ(s.GetSize(), 16u);
  char buf[32];
  EXPECT_EQ(s.Read(buf, 32), 16u);
  s.Close();  // not owned: the block stays attached, the data is cleared
  EXPECT_EQ(s.GetHandle(), block);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.Tell(), 0u);
  {
    TLocalMemoryStream borrower;
    borrower.AttachHandle(block, 16, false);
  }  // not owned: not freed
  EXPECT_EQ(LocalSize(block), 16u);
  s.DetachHandle(&out, &size);
  LocalFree(block);
}

TEST(LocalMemoryStream, CloseFreesAnOwnedBlock) {
  TLocalMemoryStream s;
  s.Write("abc", 3);
  ASSERT_NE(s.GetHandle(), nullptr);
  s.Close();
  EXPECT_EQ(s.GetHandle(), nullptr);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_EQ(s.GetSize(), 0u);
  s.Write("de", 2);  // a fresh block
  EXPECT_EQ(s.GetCapacity(), 1026u);
  s.Clear();  // the same as Close
  EXPECT_EQ(s.GetHandle(), nullptr);
  // The stream owns a block attached as owned; the sanitizer's leak check watches this one.
  EXPECT_TRUE(s.AttachHandle(LocalAlloc(8), 8, true));
}

// When the block cannot grow it stays attached and only what is left of the data may be
// written; outside the data nothing is.
TEST(LocalMemoryStream, FailedGrowthKeepsTheBlock) {
  TLocalMemoryStream s;
  s.Write("0123456789", 10);
  HLOCAL block = s.GetHandle();
  s.Seek(4, SeekBegin);
  EXPECT_EQ(s.Reserve(0xFFFFFFFFu), 6u);
  EXPECT_EQ(s.GetHandle(), block);
  EXPECT_EQ(s.GetCapacity(), 1034u);
  s.Seek(20, SeekBegin);
  EXPECT_EQ(s.Reserve(0xFFFFFFFFu), 0u);
  for (int32_t before : {-1, -100}) {
    s.Seek(before, SeekBegin);
    EXPECT_EQ(s.Write("x", 1), 0u);
    EXPECT_EQ(s.WriteUInt32(1), 0u);
    EXPECT_EQ(s.Reserve(4), 0u);
  }
  EXPECT_EQ(s.GetCapacity(), 1034u);
  EXPECT_EQ(Contents(s), "0123456789");
}

// ---- resources ---------------------------------------------------------------------------

TEST(ResourceStream, OpensRegisteredResourcesReadOnly) {
  static const char kData[] = "line one\r\nline two";
  static const char kOther[] = "other";
  RegisterResource("STREAMTEST", "TEXT", kData, sizeof kData - 1);
  TResourceStream r;
  EXPECT_EQ(r.GetEncoding(), EncShiftJis);
  EXPECT_FALSE(r.Open(nullptr, nullptr, "TEXT"));
  EXPECT_FALSE(r.Open(nullptr, "STREAMTEST", "BINARY"));
  EXPECT_FALSE(r.Open(nullptr, "NOSUCH", "TEXT"));
  ASSERT_TRUE(r.Open(nullptr, "streamtest", "text"));
  EXPECT_EQ(r.GetSize(), sizeof kData - 1);
  EXPECT_EQ(r.ReadLineString(-1), "line one");
  EXPECT_EQ(r.Write("X", 1), 0u);
  EXPECT_EQ(r.WriteUInt8('X'), 0u);
  r.Seek(0, SeekBegin);
  EXPECT_EQ(r.Write("X", 1), 0u);
  EXPECT_EQ(std::string(kData), "line one\r\nline two");
  EXPECT_EQ(r.ReadLineString(-1), "line one");
  EXPECT_EQ(r.ReadLineString(-1), "line two");
  EXPECT_TRUE(r.IsEof());

  r.Close();
  EXPECT_EQ(r.GetSize(), 0u);
  EXPECT_EQ(r.GetBuffer(), nullptr);
  EXPECT_EQ(r.Write("X", 1), 0u);

  RegisterResource("STREAMTEST", "TEXT", kOther, sizeof kOther - 1);  // replaces
  ASSERT_TRUE(r.Open(nullptr, "STREAMTEST", "TEXT"));
  EXPECT_EQ(r.ReadLineString(-1), "other");
}
