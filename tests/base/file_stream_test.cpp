/*
 * Runs TFileStream and the path helpers on files in a TempDisk, which the tests fill beforehand
 * and inspect afterwards under "/game" names. Streams that write are closed, by leaving an inner
 * block or by Close, before the disk contents are compared. To count file calls or make writes
 * fail, a test wraps disk.Files() in CountingFiles and installs it with a ScopedService; disk,
 * wrapper and guard are declared in that order so that they are taken down in reverse. Engine
 * names use backslashes and Shift-JIS, while the names given to TempDisk use slashes and mostly
 * UTF-8.
 */
#include "base/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/temp_disk.h"

namespace {

// A file whose writes the disk refuses; everything else goes to the real file.
class RefusingWritesFile final : public platform::File {
public:
  // Takes ownership of the real file, which therefore closes together with this wrapper.
  explicit RefusingWritesFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}
  int64_t Read(void* dst, size_t size) override { return inner_->Read(dst, size); }
  // Fails without reaching the real file, so a file that was just created stays empty. The open
  // itself has succeeded by then, which puts the failure in the write path.
  int64_t Write(const void*, size_t) override { return -1; }
  int64_t Seek(int64_t offset, platform::SeekFrom from) override {
    return inner_->Seek(offset, from);
  }
  int64_t Size() override { return inner_->Size(); }

private:
  std::unique_ptr<platform::File> inner_;
};

// A file service that counts every call before passing it on, and whose files refuse every
// write while refuseWrites is set.
class CountingFiles final : public platform::Files {
public:
  // Holds a reference only; the wrapped service must outlive this object.
  explicit CountingFiles(platform::Files& inner) : inner_(inner) {}
  // Counts failed calls too, so zero proves that the file service was not reached at all.
  int calls = 0;
  bool refuseWrites = false;

  std::unique_ptr<platform::File> Open(const std::string& path, platform::FileAccess access,
                                       platform::FileCreation creation, int* error) override {
    ++calls;
    // The real open comes first: creation, truncation and the error code are genuine, and a failed
    // open stays null instead of being wrapped.
    std::unique_ptr<platform::File> file = inner_.Open(path, access, creation, error);
    // The flag is read at open time, so changing it later does not affect files already open.
    if (file && refuseWrites) return std::make_unique<RefusingWritesFile>(std::move(file));
    return file;
  }
  bool Stat(const std::string& path, platform::FileStatus* status) override {
    ++calls;
    return inner_.Stat(path, status);
  }
  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    ++calls;
    return inner_.ListDirectory(path, names);
  }
  bool DeleteFile(const std::string& path) override {
    ++calls;
    return inner_.DeleteFile(path);
  }
  bool CreateDirectory(const std::string& path) override {
    ++calls;
    return inner_.CreateDirectory(path);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    ++calls;
    return inner_.Rename(from, to);
  }
  std::string ExecutableDirectory() override {
    ++calls;
    return inner_.ExecutableDirectory();
  }

private:
  platform::Files& inner_;
};

// Test data in which a read from the wrong place shows. i * 7 alone repeats after 256 bytes; i /
// 251 shifts it by one every 251 bytes. Byte 0 is 0, byte 256 is (1792 + 1) & 0xFF = 1 and byte
// 4096 is 16, so being off by a multiple of 256 gives other values at the sizes used here.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Open modes

struct ModeCase {
  // The access and creation constants joined with "|".
  int mode;
  bool exists;
  bool opens;
  bool reads;         // a byte can be read at the start
  bool writes;        // a byte can be written
  std::string after;  // the file after writing "W" at the start (when writes) and closing
};

// Checks the access right and the creation rule together, since they act independently: FileRead
// with FileCreateAlways still empties an existing file, although nothing can be written through
// that stream.
TEST(FileStreamOpen, EveryAccessAndCreationMode) {
  // The read is tried before the write and moves the shared position. With read and write access,
  // "o" is consumed and "W" lands on the second byte, giving "oWd"; with write access alone the
  // read takes nothing and the result is "Wld".
  const std::vector<ModeCase> cases = {
      {FileRead | FileOpenExisting, true, true, true, false, "old"},
      {FileRead | FileOpenExisting, false, false, false, false, ""},
      {FileWrite | FileOpenExisting, true, true, false, true, "Wld"},
      {FileReadWrite | FileOpenExisting, true, true, true, true, "oWd"},
      {FileRead | FileCreateNew, true, false, false, false, "old"},
      {FileWrite | FileCreateNew, false, true, false, true, "W"},
      {FileReadWrite | FileOpenAlways, true, true, true, true, "oWd"},
      {FileWrite | FileOpenAlways, false, true, false, true, "W"},
      {FileRead | FileCreateAlways, true, true, false, false, ""},
      {FileWrite | FileCreateAlways, true, true, false, true, "W"},  // 0x31: created or truncated
      {FileWrite | FileCreateAlways, false, true, false, true, "W"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const ModeCase& c = cases[i];
    // A new disk for each case, so a file created by one cannot change the outcome of the next.
    TempDisk disk;
    if (c.exists) disk.Write("/game/f.dat", "old");
    {
      TFileStream stream;
      ASSERT_EQ(stream.Open("/game/f.dat", c.mode), c.opens) << "case " << i;
      // Mode and name are kept even when the open fails.
      EXPECT_EQ(stream.GetMode(), c.mode);
      EXPECT_EQ(stream.GetName(), "/game/f.dat");
      if (c.opens) {
        char byte = 0;
        EXPECT_EQ(stream.Read(&byte, 1) == 1, c.reads) << "case " << i;
        EXPECT_EQ(stream.Write("W", 1) == 1, c.writes) << "case " << i;
      }
    }
    // A successful open leaves a file behind and a failed one neither creates nor removes it. This
    // also tells a missing file from an empty one, as both are expected to read as "".
    EXPECT_EQ(disk.Exists("/game/f.dat"), c.exists || c.opens) << "case " << i;
    EXPECT_EQ(disk.Read("/game/f.dat"), c.after) << "case " << i;
  }
}

TEST(FileStreamOpen, InvalidModesFailWithoutTouchingTheFileSystem) {
  TempDisk disk;
  disk.Write("/game/f.dat", "old");
  CountingFiles counting(disk.Files());
  // Redirects the file service to the counter until the end of the test.
  platform::ScopedService<platform::Files> guard(&platform::ServiceSet::files, &counting);
  for (int mode : {0x03, 0x13, 0x0F, 0x40, 0x41, 0x100, -1}) {
    TFileStream stream;
    EXPECT_FALSE(stream.Open("/game/f.dat", mode)) << mode;
    // The stream sets this error itself; the call count below shows that no file call could have
    // supplied it.
    EXPECT_EQ(stream.GetLastError(), EINVAL);
    EXPECT_FALSE(stream.IsOpen());
  }
  EXPECT_EQ(counting.calls, 0);
  // The counterpart to the zero above: a valid open does pass through the counter, so the counter
  // is really in use.
  EXPECT_TRUE(TFileStream().Open("/game/f.dat", FileRead));
  EXPECT_GT(counting.calls, 0);
}

TEST(FileStreamOpen, OpeningConstructorThrowsFileOpenWithTheName) {
  TempDisk disk;
  // Mixed separators on purpose: the exception must carry the name as the caller wrote it, not a
  // converted path.
  const std::string name = "/game/save\\missing.sav";
  try {
    TFileStream stream(name, FileRead | FileOpenExisting);
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_EQ(e.GetCode(), 0x1001001);
    EXPECT_EQ(e.GetText(), name);
  }
  // A rejected mode is reported by the constructor in the same way as a missing file.
  EXPECT_THROW(TFileStream("/game/x", 0x13), TException);
  disk.Write("/game/there", "abc");
  TFileStream stream("/game/there", FileRead);
  EXPECT_EQ(stream.GetSize(), 3u);
}

// One stream is used for the failures in turn, so an error left from the previous attempt would be
// noticed: ENOENT must become EISDIR.
TEST(FileStreamOpen, FailedOpenKeepsTheErrorAndAFolderDoesNotOpen) {
  TempDisk disk;
  disk.MakeDir("/game/dir");
  TFileStream stream;
  EXPECT_FALSE(stream.Open("/game/none", FileRead));
  EXPECT_EQ(stream.GetLastError(), ENOENT);
  EXPECT_FALSE(stream.Open("/game/dir", FileRead));
  EXPECT_EQ(stream.GetLastError(), EISDIR);
  EXPECT_FALSE(stream.Open("", FileRead));
  // The explicit length 9 keeps the zero byte and the "b" after it. Were the name cut at the zero,
  // this mode would create "/game/a", which the next line rules out.
  EXPECT_FALSE(stream.Open(std::string("/game/a\0b", 9), FileWrite | FileCreateAlways));
  EXPECT_FALSE(disk.Exists("/game/a"));
}

// Opening resets the end flag only when the file has bytes. Code that reuses a stream therefore
// cannot take the flag after opening an empty file as fresh.
TEST(FileStreamOpen, EmptyFileKeepsTheEndFlagAFullOneClearsIt) {
  TempDisk disk;
  disk.Write("/game/empty", "");
  disk.Write("/game/full", "x");
  TFileStream stream;
  ASSERT_TRUE(stream.Open("/game/full", FileRead));
  stream.ReadUInt16();  // short read: sets the end flag
  ASSERT_TRUE(stream.IsEof());
  ASSERT_TRUE(stream.Open("/game/empty", FileRead));
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_TRUE(stream.IsEof());
  ASSERT_TRUE(stream.Open("/game/full", FileRead));
  EXPECT_FALSE(stream.IsEof());
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, seeking

TEST(FileStreamIo, ByteReadsThroughTheBufferMatchTheFile) {
  // Tell has to report the caller's position, not how far the buffer has been filled, so it is
  // checked after each byte.
  TempDisk disk;
  const std::string data = Pattern(20000);
  disk.Write("/game/data", data);
  TFileStream stream("/game/data", FileRead);
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(stream.ReadUInt8(), static_cast<uint8_t>(data[i])) << i;
    ASSERT_EQ(stream.Tell(), i + 1);
  }
  // Taking the last byte does not set the flag; the first read that comes up short does. That read
  // returns 0 and leaves the position at 20000.
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(stream.ReadUInt8(), 0);
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(stream.Tell(), data.size());
}

TEST(FileStreamIo, SeeksInsideAndOutsideTheBufferAndLargeReads) {
  TempDisk disk;
  const std::string data = Pattern(50000);
  disk.Write("/game/data", data);
  TFileStream stream("/game/data", FileRead);
  // The value is little-endian. The top byte is widened to uint32_t before the shift by 24,
  // because as a plain int a byte of 0x80 or more would reach the sign bit.
  EXPECT_EQ(stream.ReadUInt32(), static_cast<uint32_t>(static_cast<uint8_t>(data[0])) |
                                     static_cast<uint8_t>(data[1]) << 8 |
                                     static_cast<uint8_t>(data[2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24);
  ASSERT_TRUE(stream.Seek(-1, SeekCurrent));  // a tokenizer putting a byte back
  EXPECT_EQ(stream.ReadUInt8(), static_cast<uint8_t>(data[3]));
  ASSERT_TRUE(stream.Seek(30000, SeekBegin));
  EXPECT_EQ(stream.ReadUInt8(), static_cast<uint8_t>(data[30000]));
  // 50000 - 100 = 49900, which Tell must report before anything is read there.
  ASSERT_TRUE(stream.Seek(-100, SeekEnd));
  EXPECT_EQ(stream.Tell(), 49900u);
  EXPECT_EQ(stream.ReadUInt8(), static_cast<uint8_t>(data[49900]));

  // Goes back to the start of the file and then asks for a large block, so bytes still buffered
  // from around 49900 must not be used.
  ASSERT_TRUE(stream.Seek(5, SeekBegin));
  std::string big(20000, '\0');
  EXPECT_EQ(stream.Read(big.data(), 20000), 20000u);
  EXPECT_EQ(big, data.substr(5, 20000));
  EXPECT_EQ(stream.Tell(), 20005u);
  std::string rest(40000, '\0');
  // Only 29995 bytes are left of the 40000 asked for. The short count is returned and sets the end
  // flag; the rest of the string is not compared.
  EXPECT_EQ(stream.Read(rest.data(), 40000), 50000u - 20005u);
  EXPECT_EQ(rest.substr(0, 50000 - 20005), data.substr(20005));
  EXPECT_TRUE(stream.IsEof());
}

TEST(FileStreamIo, SeekRulesAndTheEndFlag) {
  TempDisk disk;
  disk.Write("/game/data", "0123456789");
  TFileStream stream("/game/data", FileRead);
  // A read of zero bytes is not a short read, so it leaves the flag alone and does not use the
  // pointer.
  EXPECT_EQ(stream.Read(nullptr, 0), 0u);
  EXPECT_FALSE(stream.IsEof());
  EXPECT_FALSE(stream.Seek(-1, SeekBegin));
  // The size is 10, so -11 from the end is position -1. This seek and the two around it fail and
  // leave the position at 0.
  EXPECT_FALSE(stream.Seek(-11, SeekEnd));
  EXPECT_FALSE(stream.Seek(0, static_cast<SeekOrigin>(3)));
  EXPECT_EQ(stream.Tell(), 0u);

  ASSERT_TRUE(stream.Seek(20, SeekBegin));  // past the end is accepted
  EXPECT_EQ(stream.Tell(), 20u);
  EXPECT_EQ(stream.ReadUInt8(), 0);
  EXPECT_TRUE(stream.IsEof());
  ASSERT_TRUE(stream.Seek(0, SeekBegin));
  EXPECT_TRUE(stream.IsEof());  // a seek leaves the end flag
  char buffer[4];
  // A read that delivers all it was asked for clears the flag, which the seek before it did not.
  EXPECT_EQ(stream.Read(buffer, 4), 4u);
  EXPECT_FALSE(stream.IsEof());
  // The position is 4, so the bytes are "4567", 34 35 36 37 in hex, with the lowest first.
  EXPECT_EQ(stream.ReadInt32(), 0x37363534);
}

// Reading ahead moves the underlying file further than the caller has read. A write must go to the
// caller's position, and later reads must see the written bytes instead of stale buffered ones.
TEST(FileStreamIo, ReadsAndWritesShareOnePosition) {
  TempDisk disk;
  const std::string data = Pattern(10000);
  disk.Write("/game/data", data);
  {
    TFileStream stream("/game/data", FileReadWrite | FileOpenExisting);
    char buffer[10];
    ASSERT_EQ(stream.Read(buffer, 10), 10u);  // the buffer now holds far more than 10 bytes
    EXPECT_EQ(stream.Write("ABC", 3), 3u);    // lands at 10, not where the buffer ended
    EXPECT_EQ(stream.Tell(), 13u);
    EXPECT_EQ(stream.ReadUInt8(), static_cast<uint8_t>(data[13]));
    ASSERT_TRUE(stream.Seek(10, SeekBegin));
    EXPECT_EQ(stream.ReadUInt8(), 'A');
    ASSERT_TRUE(stream.Seek(0, SeekEnd));
    // Written lowest byte first, so the file gains "abcd".
    EXPECT_EQ(stream.WriteUInt32(0x64636261), 4u);
    EXPECT_EQ(stream.GetSize(), 10000u);  // the size taken at open
    EXPECT_EQ(stream.GetCurrentSize(), 10004u);
    // 10004 - 4 = 10000, the "a" just written. Counting from the size taken at open would land on
    // 9996.
    ASSERT_TRUE(stream.Seek(-4, SeekEnd));  // from the size now
    EXPECT_EQ(stream.ReadUInt8(), 'a');
  }
  std::string expected = data;
  expected.replace(10, 3, "ABC");
  expected += "abcd";
  EXPECT_EQ(disk.Read("/game/data"), expected);
}

// The seek past the end is accepted in the empty file; it is the write at position 3 that makes it
// four bytes long. The expected string needs its length given, since it begins with zero bytes.
TEST(FileStreamIo, WritePastTheEndFillsTheGapWithZeros) {
  TempDisk disk;
  {
    TFileStream stream("/game/out", FileWrite | FileCreateAlways);
    ASSERT_TRUE(stream.Seek(3, SeekBegin));
    EXPECT_EQ(stream.WriteString("x"), 1u);
  }
  EXPECT_EQ(disk.Read("/game/out"), std::string("\0\0\0x", 4));
}

// Both bytes of a line end are consumed and neither is returned. After the second line "last" is
// still unread, so the flag is clear; the third line has no line end and stops at the end of the
// file, which sets it.
TEST(FileStreamIo, TextLinesReadByteByByte) {
  TempDisk disk;
  disk.Write("/game/game.ini", "[Status]\r\nWindowed=1\r\nlast");
  TFileStream stream("/game/game.ini", FileRead);
  EXPECT_EQ(stream.ReadLineString(-1), "[Status]");
  EXPECT_EQ(stream.ReadLineString(-1), "Windowed=1");
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(stream.ReadLineString(-1), "last");
  EXPECT_TRUE(stream.IsEof());
}

TEST(FileStreamIo, TextWritesTranslateLineEnds) {
  TempDisk disk;
  {
    TFileStream stream("/game/out.txt", FileWrite | FileCreateAlways, EncShiftJis);
    // The count is in characters passed in, not bytes stored: 3 here, while the file gets 4.
    EXPECT_EQ(stream.WriteText("a\nb"), 3u);
  }
  EXPECT_EQ(disk.Read("/game/out.txt"), "a\r\nb");
}

// Calls on a closed stream fail quietly with zero or false and do not throw. A read also sets the
// end flag, so a loop that waits for it still ends.
TEST(FileStreamIo, ClosedStreamReadsAndWritesNothing) {
  TFileStream stream;
  char byte = 1;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(stream.Write("x", 1), 0u);
  EXPECT_FALSE(stream.Seek(0, SeekBegin));
  EXPECT_EQ(stream.Tell(), 0u);
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_EQ(stream.GetCurrentSize(), 0u);
  EXPECT_FALSE(stream.IsInMemory());
}

TEST(FileStreamIo, AttachedFileIsNotClosedByTheStream) {
  TempDisk disk;
  disk.Write("/game/data", "abcdef");
  auto file = disk.Files().Open("/game/data", platform::FileAccess::Read,
                                platform::FileCreation::OpenExisting, nullptr);
  ASSERT_NE(file, nullptr);
  // Moves the file before attaching: the stream must take over at position 2, not start from 0.
  file->Seek(2, platform::SeekFrom::Begin);
  {
    TFileStream stream;
    EXPECT_FALSE(stream.AttachHandle(nullptr));
    ASSERT_TRUE(stream.AttachHandle(file.get()));
    EXPECT_EQ(stream.GetSize(), 6u);
    EXPECT_EQ(stream.Tell(), 2u);
    EXPECT_EQ(stream.ReadUInt8(), 'c');
    // Ends the stream's use of the file without closing it; the caller still owns it through the
    // unique_ptr.
    stream.Close();
    EXPECT_TRUE(stream.GetName().empty());
  }
  char byte = 0;
  // The stream may have read ahead, so the file's own position is set again before the byte is
  // checked.
  ASSERT_TRUE(file->Seek(0, platform::SeekFrom::Begin) == 0);
  EXPECT_EQ(file->Read(&byte, 1), 1);  // still open
  EXPECT_EQ(byte, 'a');
}

TEST(FileStreamIo, ReopeningClosesThePreviousFile) {
  TempDisk disk;
  disk.Write("/game/a", "A");
  disk.Write("/game/b", "BB");
  TFileStream stream("/game/a", FileRead);
  ASSERT_TRUE(stream.Open("/game/b", FileRead));
  EXPECT_EQ(stream.GetSize(), 2u);
  EXPECT_EQ(stream.ReadUInt8(), 'B');
  // The previous file is closed before the new one is tried, so a failed open leaves the stream
  // closed and not still on "/game/b".
  EXPECT_FALSE(stream.Open("/game/none", FileRead));
  EXPECT_FALSE(stream.IsOpen());
}

// ---------------------------------------------------------------------------------------------
// Engine names on the disk

TEST(FileNames, ComponentsMatchWithoutRegardToCase) {
  TempDisk disk;
  disk.Write("/game/Save/Game.INI", "ini");
  // Folder and file name are both matched this way, with either separator between them.
  for (const char* name : {"/game\\save\\game.ini", "/game/SAVE/GAME.ini", "/game\\Save\\Game.INI"}) {
    TFileStream stream;
    ASSERT_TRUE(stream.Open(name, FileRead)) << name;
    EXPECT_EQ(stream.ReadLineString(-1), "ini");
  }
  TFileInfo info;
  ASSERT_TRUE(QueryFileInfo("/game\\save\\game.ini", info));
  EXPECT_STREQ(info.longName, "Game.INI");  // the name as it is on disk
}

TEST(FileNames, ShiftJisNamesAreConvertedAndATrailBackslashIsNoSeparator) {
  TempDisk disk;
  // 表示 is 95 5C 8E A6 in Shift-JIS: its first trail byte is the backslash code.
  disk.Write("/game/表示/ソフト.txt", "sjis");
  // Splitting at each byte 5C would cut the folder name after 95 and look for a folder that does
  // not exist. A lead byte must be taken together with its trail byte.
  const std::string name = "/game\\\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67.txt";
  TFileStream stream;
  ASSERT_TRUE(stream.Open(name, FileRead));
  EXPECT_EQ(stream.ReadLineString(-1), "sjis");
  TFileInfo info;
  ASSERT_TRUE(QueryFileInfo(name, info));
  // The name found on disk is converted back to Shift-JIS for the engine.
  EXPECT_STREQ(info.longName, "\x83\x5C\x83\x74\x83\x67.txt");

  // New names reach the disk in UTF-8.
  ASSERT_TRUE(CreateDirectoryPath("/game\\\x83\x5C\\\x95\x5C"));
  EXPECT_TRUE(disk.IsDir("/game/ソ/表"));
  { TFileStream out("/game\\\x83\x5C\\\x95\x5C\\a.txt", FileWrite | FileCreateNew); }
  EXPECT_TRUE(disk.Exists("/game/ソ/表/a.txt"));
}

TEST(FileNames, RawBytesAreTheSecondChoiceAndTrailBytesAreNotFolded) {
  TempDisk disk;
  // A name stored in Shift-JIS bytes (not UTF-8): ア is 83 41, ヂ is 83 61.
  disk.Write("/game/\x83\x61.txt", "raw");
  TFileStream stream;
  // The extension is folded while the trail byte 61, which equals an ASCII "a", is left as it is.
  ASSERT_TRUE(stream.Open("/game\\\x83\x61.TXT", FileRead));
  EXPECT_EQ(stream.ReadLineString(-1), "raw");
  // Folding the trail byte 41 to 61 would take ア for ヂ.
  EXPECT_FALSE(stream.Open("/game\\\x83\x41.txt", FileRead));
  EXPECT_FALSE(FileExists("/game\\\x83\x41.txt"));
}

// Needs a disk that can hold both names at once. An exact match has to be tried before the search
// without regard to case, or the result would depend on which entry is found first.
TEST(FileNames, ExactNameWinsOverOtherCases) {
  TempDisk disk;
  disk.Write("/game/a.txt", "lower");
  disk.Write("/game/A.txt", "upper");
  EXPECT_EQ(TFileStream("/game\\A.txt", FileRead).ReadLineString(-1), "upper");
  EXPECT_EQ(TFileStream("/game\\a.txt", FileRead).ReadLineString(-1), "lower");
}

TEST(FileNames, CreationReusesAnExistingNameOfAnotherCase) {
  TempDisk disk;
  disk.Write("/game/Save/Data.bin", "old");
  TFileStream stream;
  // A file whose name differs only in case counts as existing, so FileCreateNew refuses it.
  EXPECT_FALSE(stream.Open("/game\\save\\data.bin", FileWrite | FileCreateNew));
  // Truncates the file already there under its stored name, and does not put a second one beside
  // it.
  ASSERT_TRUE(stream.Open("/game\\SAVE\\DATA.BIN", FileWrite | FileCreateAlways));
  stream.WriteString("new");
  stream.Close();
  EXPECT_EQ(disk.Read("/game/Save/Data.bin"), "new");
}

// ---------------------------------------------------------------------------------------------
// File-system helpers

TEST(FileHelpers, AttributesExistenceAndInfo) {
  TempDisk disk;
  disk.Write("/game/file.txt", "12345");
  disk.MakeDir("/game/folder");
  EXPECT_FALSE(FileExists("/game\\folder"));
  // A folder has attributes but is no file to FileExists, so the two helpers answer different
  // questions.
  EXPECT_NE(GetPathAttributes("/game\\folder") & 0x10, 0);
  EXPECT_TRUE(FileExists("/game\\file.txt"));
  EXPECT_EQ(GetPathAttributes("/game\\file.txt"), FileAttrArchive);
  EXPECT_EQ(GetPathAttributes("/game\\none"), -1);
  EXPECT_EQ(GetPathAttributes(""), -1);
  ::chmod(disk.Host("/game/file.txt").c_str(), 0444);
  // The read-only attribute follows the write permission, which has just been removed on the host.
  EXPECT_EQ(GetPathAttributes("/game\\file.txt"), FileAttrArchive | FileAttrReadOnly);
  ::chmod(disk.Host("/game/file.txt").c_str(), 0644);

  TFileInfo info;
  ASSERT_TRUE(QueryFileInfo("/game\\file.txt", info));
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.attributes, FileAttrArchive);
  EXPECT_GT(info.lastWriteTime.GetValue(), 1'600'000'000);
  // The creation time reported is the time of the last write; callers cannot tell the two apart.
  EXPECT_EQ(info.creationTime.GetValue(), info.lastWriteTime.GetValue());
  EXPECT_NE(info.lastAccessTime.GetValue(), 0);
  EXPECT_STREQ(info.longName, "file.txt");
  EXPECT_STREQ(info.shortName, "");
  ASSERT_TRUE(QueryFileInfo("/game\\folder", info));
  EXPECT_EQ(info.attributes, FileAttrDirectory);
  EXPECT_FALSE(QueryFileInfo("/game\\none", info));
  // After a failed query the size reads 0.
  EXPECT_EQ(info.size, 0u);

  // An open stream reports through the same structure as a query by name.
  TFileStream stream("/game\\file.txt", FileRead);
  ASSERT_TRUE(stream.GetFileInfo(info));
  EXPECT_EQ(info.size, 5u);
}

// The result is 0 for success and 1 for failure, the reverse of the helpers that return bool. A
// missing file and a folder both count as failures.
TEST(FileHelpers, DeleteFilePath) {
  TempDisk disk;
  disk.Write("/game/Old.sav", "x");
  disk.MakeDir("/game/folder");
  EXPECT_EQ(DeleteFilePath("/game\\old.sav"), 0);
  EXPECT_FALSE(disk.Exists("/game/Old.sav"));
  EXPECT_EQ(DeleteFilePath("/game\\old.sav"), 1);
  EXPECT_EQ(DeleteFilePath("/game\\folder"), 1);
  EXPECT_TRUE(disk.IsDir("/game/folder"));
}

TEST(FileHelpers, RenameReplacesTheTarget) {
  TempDisk disk;
  disk.Write("/game/save/game.ini", "old");
  disk.Write("/game/save/game.ini.tmp", "new");
  // The target is matched without regard to case, so the existing file in "save" is replaced even
  // though the name says "SAVE".
  EXPECT_TRUE(RenameFilePath("/game\\save\\game.ini.tmp", "/game\\SAVE\\game.ini"));
  EXPECT_EQ(disk.Read("/game/save/game.ini"), "new");
  EXPECT_FALSE(disk.Exists("/game/save/game.ini.tmp"));
  EXPECT_FALSE(RenameFilePath("/game\\save\\none", "/game\\save\\x"));
}

TEST(FileHelpers, WriteFileReplacingPutsTheWholeFileInPlace) {
  TempDisk disk;
  disk.Write("/game/save/Game.dat", "old contents");
  const std::string bytes = Pattern(20000);
  // The name is matched without regard to case, like every other engine name.
  ASSERT_TRUE(WriteFileReplacing("/game\\SAVE\\game.DAT", bytes.data(), bytes.size()));
  EXPECT_EQ(disk.Read("/game/save/Game.dat"), bytes);
  // The temporary file takes the name found on disk plus ".tmp", and is gone once the rename is
  // done.
  EXPECT_FALSE(disk.Exists("/game/save/Game.dat.tmp"));

  // A new file, and an empty one.
  ASSERT_TRUE(WriteFileReplacing("/game\\save\\new.dat", "abc", 3));
  EXPECT_EQ(disk.Read("/game/save/new.dat"), "abc");
  // A null pointer is accepted with size 0, and the old "abc" is replaced by an empty file.
  ASSERT_TRUE(WriteFileReplacing("/game\\save\\new.dat", nullptr, 0));
  EXPECT_TRUE(disk.Exists("/game/save/new.dat"));
  EXPECT_EQ(disk.Read("/game/save/new.dat"), "");
  EXPECT_FALSE(disk.Exists("/game/save/new.dat.tmp"));
}

// The three cases fail at successive stages: while the temporary file is written, when the writer
// returns its verdict, and at the final rename. Whatever the stage, what stood at the name stays
// and the temporary file is removed.
TEST(FileHelpers, WriteFileReplacingFailuresKeepTheOldFileAndLeaveNoTemporary) {
  struct Case {
    const char* what;
    bool refuseWrites;   // the disk refuses every write to the temporary file
    bool writerFails;    // the writer reports a failure after writing
    bool folderInPlace;  // a folder stands at the name, so the rename fails
  };
  const Case cases[] = {
      {"disk refuses writes", true, false, false},
      {"writer fails", false, true, false},
      {"rename fails", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDisk disk;
    CountingFiles files(disk.Files());
    platform::ScopedService<platform::Files> guard(&platform::ServiceSet::files, &files);
    if (c.folderInPlace) {
      disk.MakeDir("/game/save/a.dat");
    } else {
      disk.Write("/game/save/a.dat", "old");
    }
    files.refuseWrites = c.refuseWrites;
    // The failing writer does store its bytes first, so its return value alone must prevent the
    // replacement.
    const bool written = c.writerFails ? WriteFileReplacing("/game\\save\\a.dat",
                                                            [](TStream& stream) {
                                                              stream.Write("new", 3);
                                                              return false;
                                                            })
                                       : WriteFileReplacing("/game\\save\\a.dat", "new", 3);
    EXPECT_FALSE(written);
    if (c.folderInPlace) {
      EXPECT_TRUE(disk.IsDir("/game/save/a.dat"));
    } else {
      EXPECT_EQ(disk.Read("/game/save/a.dat"), "old");
    }
    EXPECT_FALSE(disk.Exists("/game/save/a.dat.tmp"));
  }
}

TEST(FileHelpers, WriteFileReplacingWithoutATemporaryFileTouchesNothing) {
  TempDisk disk;
  disk.Write("/game/save/a.dat", "old");
  disk.MakeDir("/game/save/a.dat.tmp");  // the temporary file cannot be made
  bool called = false;
  // The lambda records the call and returns true, so if it ran at all it would report success.
  EXPECT_FALSE(WriteFileReplacing("/game\\save\\a.dat", [&](TStream&) { return called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(WriteFileReplacing("/game\\save\\a.dat", "new", 3));
  EXPECT_EQ(disk.Read("/game/save/a.dat"), "old");
  // The clean-up after a failure must not remove something this call did not create.
  EXPECT_TRUE(disk.IsDir("/game/save/a.dat.tmp"));
}

// Cuts at the last backslash and drops it; a name without one has no folder part and gives "".
TEST(FileHelpers, GetDirectoryPart) {
  EXPECT_EQ(GetDirectoryPart("save\\game.ini"), "save");
  EXPECT_EQ(GetDirectoryPart("game.ini"), "");
  EXPECT_EQ(GetDirectoryPart("a\\b\\c"), "a\\b");
  EXPECT_EQ(GetDirectoryPart("save/game.ini"), "");  // only "\" counts here
  EXPECT_EQ(GetDirectoryPart("a\\\x83\x5C"), "a");   // ソ ends in the byte 5C
}

struct AbsoluteCase {
  const char* base;
  const char* path;
  const char* expected;
};

// An expected "" means the path is refused. Components are followed one by one: in "a\..\..\x" the
// first ".." returns to the base and the second would leave it, so the path is refused, while
// "a\..\b" shortens to "b". An absolute path must match the base in exact case and up to the end
// of a component, which is why "C:\gamex\a" fails although it begins with "C:\game".
TEST(FileHelpers, MakeAbsolutePathKeepsNamesInsideTheBase) {
  const std::vector<AbsoluteCase> cases = {
      {"C:\\game", "save\\x.ini", "C:\\game\\save\\x.ini"},
      {"C:\\game", "x", "C:\\game\\x"},
      {"C:\\game", "", "C:\\game\\"},
      {"C:\\game", "a\\b.png", "C:\\game\\a\\b.png"},     // a one-letter folder is relative
      {"C:\\game", "\x83\x5C\\x", "C:\\game\\\x83\x5C\\x"},  // ソ: its trail byte is no backslash
      {"C:\\game", "a/b", "C:\\game\\a/b"},
      // Leaving the base.
      {"C:\\game", "\\x", ""},
      {"C:\\game", "\\", ""},
      {"C:\\game", "/etc/passwd", ""},
      {"C:\\game", "D:\\x.png", ""},
      {"C:\\game", "C:x", ""},
      {"C:\\game", "\\\\server\\share\\x", ""},
      {"C:\\game", "..\\x", ""},
      {"C:\\game", "a\\..\\..\\x", ""},
      {"C:\\game", "./../x", ""},
      {"C:\\game", "\x83\x5C\\..\\..\\x", ""},
      // Dots that stay inside.
      {"C:\\game", "a\\..\\b", "C:\\game\\b"},
      {"C:\\game", ".\\save\\.\\x.ini", "C:\\game\\save\\x.ini"},
      {"C:\\game", "a\\..", "C:\\game\\"},
      {"C:\\game", "\x83\x5C..", "C:\\game\\\x83\x5C.."},  // one component "ソ.."
      {"C:\\game", "\x83\x5C..\\..\\x", "C:\\game\\x"},
      // Absolute names inside the base.
      {"C:\\game", "C:\\game\\bg\\a.png", "C:\\game\\bg\\a.png"},
      {"C:\\game", "C:\\game", "C:\\game"},
      {"C:\\game", "C:\\game\\bg\\..\\a.png", "C:\\game\\a.png"},
      {"C:\\game", "C:\\game\\..\\x", ""},
      {"C:\\game", "C:\\gamex\\a", ""},
      {"C:\\game", "C:\\GAME\\a", ""},
      {"/opt/game", "/opt/game\\save\\x", "/opt/game\\save\\x"},
      {"/opt/game", "/opt/game/../x", ""},
      // No base: the relative name itself.
      {"", "a\\b", "a\\b"},
      {"", "a\\..\\b", "b"},
      {"", "\\x", ""},
      {"", "..\\x", ""},
      {"", "C:\\x", ""},
  };
  for (const AbsoluteCase& c : cases) {
    EXPECT_EQ(MakeAbsolutePath(c.base, c.path), c.expected) << c.base << " + " << c.path;
  }
  // A zero byte inside the name is refused, instead of the name being shortened to "a".
  EXPECT_EQ(MakeAbsolutePath("C:\\game", std::string("a\0b", 3)), "");
}

TEST(FileHelpers, CreateDirectoryPath) {
  TempDisk disk;
  EXPECT_TRUE(CreateDirectoryPath("/game\\save"));
  EXPECT_TRUE(disk.IsDir("/game/save"));
  EXPECT_TRUE(CreateDirectoryPath("/game\\save"));  // exists already
  // Missing parents are made on the way. Both separators are accepted, and a doubled one adds no
  // empty component.
  EXPECT_TRUE(CreateDirectoryPath("/game\\a\\b/c\\\\d"));
  EXPECT_TRUE(disk.IsDir("/game/a/b/c/d"));

  // A file standing where a folder is needed makes the call fail, whether it is the last component
  // or one on the way.
  disk.Write("/game/file", "x");
  EXPECT_FALSE(CreateDirectoryPath("/game\\file"));
  EXPECT_FALSE(CreateDirectoryPath("/game\\file\\sub"));
  EXPECT_FALSE(disk.Exists("/game/file/sub"));

  // The prefix has 6 characters, so 506 more make 512, a length that is refused.
  std::string longPath = "/game\\";
  longPath += std::string(506, 'x');
  ASSERT_EQ(longPath.size(), 512u);
  EXPECT_FALSE(CreateDirectoryPath(longPath.c_str()));
  EXPECT_FALSE(CreateDirectoryPath(nullptr));
}

}  // namespace
