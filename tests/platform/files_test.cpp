/*
 * Runs the file backends against real temporary folders, with game paths such as "/game/f" mapped
 * to host paths underneath. A test prepares its folder through TempDisk, acts through the file
 * service under test, then reads the disk back independently to see what changed. The cases cover
 * path containment, creation and access modes, seeking, listing, renaming and the choice of
 * backend. Open files are released before their bytes are compared, and the folder disappears with
 * the object that owns it.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_disk.h"

namespace {

using platform::FileAccess;
using platform::FileCreation;
using platform::FileKind;
using platform::FileStatus;
using platform::SeekFrom;

// Sizes the buffer from Size, rewinds, then trims the string to what Read returned. The file must
// be open for reading: a result of -1 would turn into a huge size_t and make resize throw. The
// position is left at the end of the file.
std::string ReadAll(platform::File& file) {
  std::string out(static_cast<size_t>(file.Size()), '\0');
  file.Seek(0, SeekFrom::Begin);
  out.resize(static_cast<size_t>(file.Read(out.data(), out.size())));
  return out;
}

TEST(TempDirFiles, EveryPathStaysInsideItsFolder) {
  TempDisk disk;
  const std::string top = disk.Host("/");
  // Going up from the root stays at the root. For "/game/../../x" the first ".." leaves /game, the
  // second has nowhere to go, and the result is /x. Relative paths start from the root too.
  for (const char* path : {"/x", "x", "/../../x", "../x", "/game/../../x", "./x"}) {
    EXPECT_EQ(disk.Host(path), top + "/x") << path;
  }
  EXPECT_TRUE(disk.IsDir("/game"));
  EXPECT_EQ(disk.Files().ExecutableDirectory(), "/game");
}

TEST(TempDirFiles, FolderIsRemovedWithTheObject) {
  std::string top;
  {
    platform::TempDirFiles files;
    // The host path is copied out here because the object that knows it is gone by the time the
    // folder is looked for.
    top = files.HostPath("/");
    auto file = files.Open("/game/a.txt", FileAccess::Write, FileCreation::CreateNew, nullptr);
    ASSERT_NE(file, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(top));
}

// One row of the creation table. An empty "after" stands both for an empty file and for no file,
// so the test checks existence separately.
struct CreationCase {
  FileCreation creation;
  bool exists;        // the file is there before the open
  bool opens;
  int error;          // errno when it does not open
  std::string after;  // the file's bytes after the open
};

TEST(PosixFiles, CreationModesOnExistingAndMissingFiles) {
  const std::vector<CreationCase> cases = {
      {FileCreation::OpenExisting, true, true, 0, "old"},
      {FileCreation::OpenExisting, false, false, ENOENT, ""},
      {FileCreation::CreateNew, true, false, EEXIST, "old"},
      {FileCreation::CreateNew, false, true, 0, ""},
      {FileCreation::OpenAlways, true, true, 0, "old"},
      {FileCreation::OpenAlways, false, true, 0, ""},
      {FileCreation::CreateAlways, true, true, 0, ""},
      {FileCreation::CreateAlways, false, true, 0, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const CreationCase& c = cases[i];
    TempDisk disk;
    if (c.exists) disk.Write("/game/f", "old");
    // Starts at a value no row expects, so a failing Open that leaves the error unset is caught.
    int error = -1;
    auto file = disk.Files().Open("/game/f", FileAccess::ReadWrite, c.creation, &error);
    EXPECT_EQ(file != nullptr, c.opens) << "case " << i;
    if (!c.opens) {
      EXPECT_EQ(error, c.error) << "case " << i;
    }
    // Closes the file before the disk is checked through separate calls.
    file.reset();
    // The file must exist if it was there before or the open succeeded. For OpenExisting on a
    // missing file both are false, so a failed open must not leave a new file behind.
    EXPECT_EQ(disk.Exists("/game/f"), c.exists || c.opens) << "case " << i;
    EXPECT_EQ(disk.Read("/game/f"), c.after) << "case " << i;
  }
}

TEST(PosixFiles, AccessDecidesWhatTheFileAllows) {
  TempDisk disk;
  disk.Write("/game/f", "abc");
  char byte = 0;
  auto reader = disk.Files().Open("/game/f", FileAccess::Read, FileCreation::OpenExisting, nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Write("x", 1), -1);
  EXPECT_EQ(reader->Read(&byte, 1), 1);

  auto writer = disk.Files().Open("/game/f", FileAccess::Write, FileCreation::OpenExisting, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Read(&byte, 1), -1);
  EXPECT_EQ(writer->Write("xy", 2), 2);
  writer.reset();
  // OpenExisting with write access keeps the old content: "xy" replaces the first two bytes of
  // "abc" and the "c" survives.
  EXPECT_EQ(disk.Read("/game/f"), "xyc");
}

TEST(PosixFiles, FoldersAndDevicesDoNotOpenAndFifosDoNotHang) {
  TempDisk disk;
  disk.MakeDir("/game/dir");
  // No process has the other end of this fifo, so an ordinary blocking open for reading would wait
  // forever. Open has to return with ENODEV instead.
  ASSERT_EQ(::mkfifo(disk.Host("/game/fifo").c_str(), 0600), 0);
  int error = 0;
  EXPECT_EQ(disk.Files().Open("/game/dir", FileAccess::Read, FileCreation::OpenExisting, &error),
            nullptr);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(disk.Files().Open("/game/dir", FileAccess::Read, FileCreation::OpenAlways, &error),
            nullptr);
  EXPECT_EQ(disk.Files().Open("/game/fifo", FileAccess::Read, FileCreation::OpenExisting, &error),
            nullptr);
  EXPECT_EQ(error, ENODEV);
  FileStatus status;
  ASSERT_TRUE(disk.Files().Stat("/game/fifo", &status));
  EXPECT_EQ(status.kind, FileKind::Other);
}

TEST(PosixFiles, ReadWriteSeekAndSize) {
  TempDisk disk;
  auto file = disk.Files().Open("/game/f", FileAccess::ReadWrite, FileCreation::CreateNew, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("hello", 5), 5);
  EXPECT_EQ(file->Size(), 5);
  // Two bytes back from the end of a 5-byte file is position 3, so the next read finds just "lo"
  // although 8 bytes are asked for.
  EXPECT_EQ(file->Seek(-2, SeekFrom::End), 3);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 2);  // short only at the end
  EXPECT_EQ(std::string(buffer, 2), "lo");
  // The position is 5, so the target would be -5. The seek is refused and the position stays.
  EXPECT_EQ(file->Seek(-10, SeekFrom::Current), -1);
  EXPECT_EQ(file->Seek(0, SeekFrom::Current), 5);  // unchanged by the failed seek
  EXPECT_EQ(file->Seek(8, SeekFrom::Begin), 8);     // past the end is allowed
  EXPECT_EQ(file->Write("!", 1), 1);
  // Writing at 8 makes the file 9 bytes long and the gap from 5 to 7 reads as zeros. The explicit
  // length is needed because the literal contains zero bytes.
  EXPECT_EQ(ReadAll(*file), std::string("hello\0\0\0!", 9));
}

TEST(PosixFiles, StatListDeleteCreateRename) {
  TempDisk disk;
  disk.Write("/game/b.txt", "12345");
  disk.Write("/game/A.txt", "");
  disk.MakeDir("/game/sub");

  FileStatus status;
  ASSERT_TRUE(disk.Files().Stat("/game/b.txt", &status));
  EXPECT_EQ(status.kind, FileKind::Regular);
  EXPECT_EQ(status.size, 5u);
  EXPECT_FALSE(status.readOnly);
  EXPECT_GT(status.modifiedTime, 1'600'000'000);
  ASSERT_TRUE(disk.Files().Stat("/game/sub", &status));
  EXPECT_EQ(status.kind, FileKind::Directory);
  EXPECT_FALSE(disk.Files().Stat("/game/none", &status));
  ::chmod(disk.Host("/game/b.txt").c_str(), 0444);
  ASSERT_TRUE(disk.Files().Stat("/game/b.txt", &status));
  EXPECT_TRUE(status.readOnly);
  ::chmod(disk.Host("/game/b.txt").c_str(), 0644);

  std::vector<std::string> names;
  ASSERT_TRUE(disk.Files().ListDirectory("/game", &names));
  // The listing is sorted, includes folders, and leaves out "." and "..".
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "sub"}));
  EXPECT_FALSE(disk.Files().ListDirectory("/game/b.txt", &names));

  EXPECT_FALSE(disk.Files().DeleteFile("/game/sub"));  // never a folder
  EXPECT_TRUE(disk.IsDir("/game/sub"));
  EXPECT_TRUE(disk.Files().DeleteFile("/game/A.txt"));
  EXPECT_FALSE(disk.Files().DeleteFile("/game/A.txt"));

  EXPECT_TRUE(disk.Files().CreateDirectory("/game/sub/new"));
  EXPECT_FALSE(disk.Files().CreateDirectory("/game/sub/new"));
  EXPECT_FALSE(disk.Files().CreateDirectory("/game/missing/new"));  // one level only

  disk.Write("/game/tmp", "fresh");
  // The target already exists with "12345", so this also checks that Rename replaces it.
  EXPECT_TRUE(disk.Files().Rename("/game/tmp", "/game/b.txt"));
  EXPECT_EQ(disk.Read("/game/b.txt"), "fresh");
  EXPECT_FALSE(disk.Exists("/game/tmp"));
}

TEST(PosixFiles, ExecutableDirectoryIsTheFolderOfThisProgram) {
  platform::PosixFiles files;
  const std::string dir = files.ExecutableDirectory();
  // On Linux this link names the running executable, which gives an answer obtained without the
  // code under test.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(dir, exe.parent_path().string());
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_NE(dir.back(), '/');
}

TEST(Services, InstallChoosesTheFileBackend) {
  ASSERT_NE(platform::Services().files, nullptr);
  platform::InstallReal();
  EXPECT_EQ(platform::Services().files->ExecutableDirectory(),
            platform::PosixFiles().ExecutableDirectory());
  // The headless set stays installed when this test ends, so later tests in the same process start
  // with it.
  platform::InstallHeadless();
  EXPECT_EQ(platform::Services().files->ExecutableDirectory(), "/game");
}

}  // namespace
