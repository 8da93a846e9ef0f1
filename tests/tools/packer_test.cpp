// The packer's folder side: a folder packed, listed and extracted again gives back every byte
// and name; files are replaced through a temporary file; names that would leave the target
// folder are refused.
#include "packer/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_disk.h"

namespace {

namespace fs = std::filesystem;

// Packs a small folder tree into archives and unpacks it again on a temporary disk, comparing
// bytes and names and checking what is refused. The fixture writes the sources through TempDisk,
// while the packer is given the host paths of the same files, with the file service switched to
// the real disk. Extracted files are read by host path and compared with the sources as TempDisk
// reads them. The last test needs no files and builds its archives in memory.
std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackerFolders : public ::testing::Test {
 protected:
  PackerFolders() {
    // The fixed seed gives the same bytes in each run. The sources cover data that hardly
    // compresses, data that compresses very well, and a file with no bytes.
    std::mt19937 random(3);
    std::string noise(400000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    disk_.Write("/src/bg/bg01.png", noise);
    disk_.Write("/src/script/main.q9", std::string(100000, 'a') + "end");
    disk_.Write("/src/empty", "");
    disk_.Write("/src/音声/声01.ogg", "voice");  // UTF-8 on the disk, Shift-JIS in the archive
  }
  TempDisk disk_;
  // The packer works on host paths, as the tool does on the real disk.
  platform::PosixFiles host_;
  // Has to be declared after disk_, whose own guard installs another file service, and after
  // host_, which it points to. Members are destroyed in reverse, so this guard goes first.
  platform::ScopedService<platform::Files> hostGuard_{&platform::ServiceSet::files, &host_};
};

TEST_F(PackerFolders, RoundTripOfAFolderInEveryLayoutGivesBackEveryByte) {
  std::vector<packer::Member> members;
  std::string error;
  ASSERT_TRUE(packer::ReadFolder(disk_.Host("/src"), &members, &error)) << error;
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, "bg\\bg01.png");
  using packer::BlockKind;
  using packer::DirectoryKind;
  int variant = 0;
  for (DirectoryKind directory : {DirectoryKind::Vxa0, DirectoryKind::Vxa3}) {
    for (bool compressDirectory : {false, true}) {
      for (BlockKind blocks : {BlockKind::Raw, BlockKind::Compressed, BlockKind::Best}) {
        packer::PackOptions options;
        options.directory = directory;
        options.compressDirectory = compressDirectory;
        options.blocks = blocks;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(packer::BuildArchive(members, options, &bytes, &error)) << error;
        const std::string archive = disk_.Host("/a.pak");
        ASSERT_TRUE(packer::WriteFileAtomically(archive, bytes, &error)) << error;
        std::vector<packer::ListedMember> listed;
        ASSERT_TRUE(packer::ListArchive(archive, &listed, &error)) << error;
        ASSERT_EQ(listed.size(), members.size());
        // The fourth member is the file holding "voice", the only source of five bytes.
        EXPECT_EQ(listed[3].size, 5u);
        // Each of the 2 x 2 x 3 = 12 variants extracts into a new folder, so files left by an
        // earlier one cannot make a later one pass.
        const std::string out = disk_.Host("/out" + std::to_string(variant++));
        ASSERT_TRUE(packer::ExtractArchive(archive, out, &error)) << error;
        for (const char* name : {"bg/bg01.png", "script/main.q9", "empty", "音声/声01.ogg"}) {
          EXPECT_EQ(ReadHost(fs::path(out) / name), disk_.Read(std::string("/src/") + name)) << name;
        }
      }
    }
  }
  EXPECT_FALSE(fs::exists(disk_.Host("/a.pak.tmp")));
}

TEST_F(PackerFolders, ReplacesFilesThroughATemporaryFileOnly) {
  std::string error;
  disk_.Write("/old.pak", "old contents");
  ASSERT_TRUE(packer::WriteFileAtomically(disk_.Host("/old.pak"), {'n', 'e', 'w'}, &error));
  EXPECT_EQ(disk_.Read("/old.pak"), "new");
  // A folder that does not exist: the write fails and leaves nothing behind.
  EXPECT_FALSE(packer::WriteFileAtomically(disk_.Host("/none/x.pak"), {'x'}, &error));
  EXPECT_NE(error.find("x.pak"), std::string::npos);
  std::vector<packer::Member> members;
  EXPECT_FALSE(packer::ReadFolder(disk_.Host("/missing"), &members, &error));
}

TEST_F(PackerFolders, ExtractRefusesNamesThatLeaveTheFolder) {
  // Two names climb with "..", one is rooted and one has a drive letter. Packing accepts them all;
  // the refusal is expected from extraction.
  for (const char* name : {"..\\escape.txt", "a\\..\\..\\escape.txt", "\\abs.txt", "C:\\x.txt"}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(packer::BuildArchive({{name, {'x'}, 0}}, packer::PackOptions{}, &bytes, &error));
    ASSERT_TRUE(packer::WriteFileAtomically(disk_.Host("/evil.pak"), bytes, &error));
    EXPECT_FALSE(packer::ExtractArchive(disk_.Host("/evil.pak"), disk_.Host("/target/inner"), &error)) << name;
    // The target is two folders deep, so both climbing names would land here, one level up; the
    // next check looks two levels up.
    EXPECT_FALSE(fs::exists(disk_.Host("/target/escape.txt"))) << name;
    EXPECT_FALSE(fs::exists(disk_.Host("/escape.txt"))) << name;
  }
}

TEST(PackerLayouts, RefusesWhatALayoutCannotHold) {
  std::vector<uint8_t> bytes;
  std::string error;
  packer::PackOptions vxa3;
  vxa3.outerHeader = false;
  // The member list is empty, so the options alone cause the refusal.
  EXPECT_FALSE(packer::BuildArchive({}, vxa3, &bytes, &error));
  packer::PackOptions legacy;
  legacy.directory = packer::DirectoryKind::Vxa0;
  // The two calls mark the limit: a name of 8192 bytes is refused, one of 8191 still fits.
  EXPECT_FALSE(packer::BuildArchive({{std::string(8192, 'n'), {}, 0}}, legacy, &bytes, &error));
  EXPECT_TRUE(packer::BuildArchive({{std::string(8191, 'n'), {}, 0}}, legacy, &bytes, &error));
}

}  // namespace
