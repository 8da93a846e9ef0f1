// The archive reader on archives of every layout: made by the packer (every directory variant and
// block kind) and by hand (the field layouts byte for byte), and damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/data_warning.h"
#include "packer/packer.h"
#include "resources/vxa_archive.h"
#include "support/temp_disk.h"
#include "vxa_test_support.h"

namespace {

using namespace vxa_bytes;

std::vector<packer::Member> SampleMembers() {
  std::string big;
  while (big.size() < 700000) big += "line of a script with some repetition " + std::to_string(big.size() % 97) + "\n";
  std::vector<packer::Member> members = {
      {"bg\\bg01.png", Bytes{'P', 'N', 'G', 1, 2, 3}, 130000000000000000ull},
      {"empty.txt", {}, 0},
      {"script\\main.q9", Bytes(big.begin(), big.end()), 0},
      {std::string(300, 'n'), Bytes{'x'}, 0},
      {"\x95\x5C\\a.txt", Bytes{'s', 'j'}, 0},  // a folder name whose trail byte is 0x5C
  };
  return members;
}

// Collects warnings while alive.
class Warnings {
 public:
  Warnings() : previous_(SetDataWarningSink([this](const std::string& t) { texts.push_back(t); })) {}
  ~Warnings() { SetDataWarningSink(previous_); }
  std::vector<std::string> texts;

 private:
  TDataWarningSink previous_;
};

struct Layout {
  const char* name;
  packer::PackOptions options;
};

packer::PackOptions Options(packer::DirectoryKind directory, bool outer, bool compressDirectory,
                            bool crc, bool compressMembers, packer::BlockKind blocks) {
  packer::PackOptions o;
  o.directory = directory;
  o.outerHeader = outer;
  o.compressDirectory = compressDirectory;
  o.directoryCrc = crc;
  o.compressMembers = compressMembers;
  o.blocks = blocks;
  return o;
}

class VxaArchiveLayouts : public ::testing::TestWithParam<Layout> {
 protected:
  TempDisk disk_;
};

TEST_P(VxaArchiveLayouts, EveryMemberComesBackByteForByte) {
  const std::vector<packer::Member> members = SampleMembers();
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(packer::BuildArchive(members, GetParam().options, &bytes, &error)) << error;
  disk_.Write("/game/a.pak", AsString(bytes));
  TVxaArchive archive;
  archive.SetFileName("/game/a.pak");
  for (bool keepOpen : {false, true}) {
    archive.SetKeepOpen(keepOpen);
    ASSERT_TRUE(archive.Open());
    ASSERT_EQ(archive.GetCount(), static_cast<int>(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
      const int k = static_cast<int>(i);
      EXPECT_EQ(archive.GetName(k), members[i].name);
      EXPECT_EQ(archive.GetOriginalSize(k), members[i].data.size());
      TCrc32 crc;
      EXPECT_EQ(archive.GetCrc(k), crc.Compute(members[i].data.data(), static_cast<uint32_t>(members[i].data.size())));
      std::vector<uint8_t> out(members[i].data.size() + 1, 0xEE);
      ASSERT_TRUE(archive.ExtractToBuffer(k, out.data())) << members[i].name;
      out.pop_back();
      EXPECT_EQ(out, members[i].data) << members[i].name;
    }
    if (GetParam().options.directory == packer::DirectoryKind::Vxa3) {
      EXPECT_EQ(archive.GetTime(0).intervals, 130000000000000000ull);
    }
  }
  // Out of range: 0 and empty.
  EXPECT_EQ(archive.GetName(-1), "");
  EXPECT_EQ(archive.GetOriginalSize(99), 0u);
  EXPECT_FALSE(archive.ExtractToBuffer(99, nullptr));
}

using packer::BlockKind;
using packer::DirectoryKind;
INSTANTIATE_TEST_SUITE_P(
    Variants, VxaArchiveLayouts,
    ::testing::Values(
        Layout{"Vxa0AtStartStored", Options(DirectoryKind::Vxa0, false, false, false, false, BlockKind::Best)},
        Layout{"Vxa0AtStartCrcCompressed", Options(DirectoryKind::Vxa0, false, false, true, true, BlockKind::Best)},
        Layout{"Vxa0OuterCompressedDirectory", Options(DirectoryKind::Vxa0, true, true, true, true, BlockKind::Compressed)},
        Layout{"Vxa0OuterRawBlocks", Options(DirectoryKind::Vxa0, true, true, false, true, BlockKind::Raw)},
        Layout{"Vxa3Stored", Options(DirectoryKind::Vxa3, true, false, true, false, BlockKind::Best)},
        Layout{"Vxa3CompressedDirectory", Options(DirectoryKind::Vxa3, true, true, true, true, BlockKind::Best)},
        Layout{"Vxa3CompressedBlocksOnly", Options(DirectoryKind::Vxa3, true, false, true, true, BlockKind::Compressed)}),
    [](const ::testing::TestParamInfo<Layout>& p) { return p.param.name; });

class VxaArchive : public ::testing::Test {
 protected:
  // Opens bytes as an archive with the event callback that records and answers `answer`.
  bool OpenBytes(const Bytes& bytes, int answer = 1) {
    disk_.Write("/game/a.pak", AsString(bytes));
    archive_.SetFileName("/game/a.pak");
    answer_ = answer;
    events_.clear();
    current_ = this;
    archive_.SetEventCallback(&VxaArchive::Record);
    return archive_.Open();
  }
  static int Record(int code, const std::string& text, TVxaHandle*) {
    current_->events_.push_back(code);
    current_->eventTexts_.push_back(text);
    return current_->answer_;
  }

  TempDisk disk_;
  TVxaArchive archive_;
  std::vector<int> events_;
  std::vector<std::string> eventTexts_;
  int answer_ = 1;
  static VxaArchive* current_;
};
VxaArchive* VxaArchive::current_ = nullptr;

// A "VXA0" directory at offset 0 by hand: two stored members of 10 and 20 bytes.
Bytes HandMadeVxa0() {
  Bytes dir;
  PutText(dir, "VXA0");
  Put32(dir, 0);                 // flags: stored directory, no CRC
  Put32(dir, 2);                 // n
  Put32(dir, 0);                 // S, below
  for (uint32_t stored : {10u, 20u}) {
    Put32(dir, 0);               // entry flags: stored
    Put32(dir, 0x12345678);      // crc
    Put32(dir, 0);
    Put32(dir, stored);
    Put32(dir, stored);          // uncompressed
    Put32(dir, 0);
    Put32(dir, 1000);            // time (low half)
    Put32(dir, 0);
  }
  PutText(dir, std::string("\x01" "a", 2));
  PutText(dir, std::string("\x02" "bc", 3));
  Set32(dir, 12, static_cast<uint32_t>(dir.size()));
  PutText(dir, "0123456789");
  PutText(dir, "ABCDEFGHIJKLMNOPQRST");
  return dir;
}

TEST_F(VxaArchive, HandMadeVxa0DirectoryLaysOutMembersAfterTheBlock) {
  ASSERT_TRUE(OpenBytes(HandMadeVxa0()));
  EXPECT_EQ(archive_.GetDataStart(), 16u + 64u + 5u);
  EXPECT_EQ(archive_.GetName(0), "a");
  EXPECT_EQ(archive_.GetName(1), "bc");
  EXPECT_EQ(archive_.GetCrc(1), 0x12345678u);
  EXPECT_EQ(archive_.GetTime(0).intervals, 1000u);
  EXPECT_EQ(archive_.GetTotalSize(), 30u);
  char out[20];
  ASSERT_TRUE(archive_.ExtractToBuffer(1, out));  // member 1 starts at S + 10
  EXPECT_EQ(std::string(out, 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(events_, (std::vector<int>{VxaEventExtractBegin, VxaEventExtractEnd}));
  EXPECT_EQ(eventTexts_, (std::vector<std::string>{"bc", "bc"}));
}

TEST_F(VxaArchive, LegacyNamesUseOneOrTwoLengthBytes) {
  // The packer writes "a" as 01 61 and a 300-byte name as 2C 01 and its bytes.
  const std::vector<packer::Member> members = {{"a", {}, 0}, {std::string(300, 'z'), {}, 0}};
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(packer::BuildArchive(members, Options(DirectoryKind::Vxa0, false, false, false, false, BlockKind::Raw), &bytes, &error));
  ASSERT_GE(bytes.size(), 16u + 64u + 2u + 2u);
  EXPECT_EQ(bytes[80], 0x01);
  EXPECT_EQ(bytes[81], 'a');
  EXPECT_EQ(bytes[82], 0x2C);
  EXPECT_EQ(bytes[83], 0x01);
  ASSERT_TRUE(OpenBytes(bytes));
  EXPECT_EQ(archive_.GetName(1), std::string(300, 'z'));
  // A name whose first byte is below 0x20 goes in the two-byte form too.
  const std::vector<packer::Member> control = {{"\x1F" "x", {}, 0}};
  ASSERT_TRUE(packer::BuildArchive(control, Options(DirectoryKind::Vxa0, true, false, true, false, BlockKind::Raw), &bytes, &error));
  ASSERT_TRUE(OpenBytes(bytes));
  EXPECT_EQ(archive_.GetName(0), "\x1F" "x");
}

size_t Le64At(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | b[at + static_cast<size_t>(k)];
  return static_cast<size_t>(v);
}

Bytes Packed(const packer::PackOptions& options) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(packer::BuildArchive(SampleMembers(), options, &bytes, &error)) << error;
  return bytes;
}

TEST_F(VxaArchive, HeaderAndCrcEventsDecideTheOpen) {
  Bytes outer = Packed(Options(DirectoryKind::Vxa3, true, false, true, true, BlockKind::Best));
  Bytes badOuter = outer;
  badOuter[4] = 1;  // the second field of the outer header must be 0
  EXPECT_FALSE(OpenBytes(badOuter, 0));
  EXPECT_EQ(events_, std::vector<int>{VxaEventBadHeader});

  Bytes badCrc = outer;
  const size_t directory = Le64At(outer, 8);
  badCrc[directory + 20] ^= 1;
  EXPECT_FALSE(OpenBytes(badCrc, 1));
  EXPECT_EQ(events_, std::vector<int>{VxaEventCrcError});
  EXPECT_TRUE(archive_.HasCrcError());
  // A callback that lets the mismatch pass opens it.
  EXPECT_TRUE(OpenBytes(badCrc, 0));
  EXPECT_EQ(archive_.GetCount(), 5);

  Bytes legacyCrc = Packed(Options(DirectoryKind::Vxa0, false, true, true, true, BlockKind::Best));
  legacyCrc[20] ^= 0x40;  // inside the directory data
  EXPECT_FALSE(OpenBytes(legacyCrc, 1));
  EXPECT_EQ(events_, std::vector<int>{VxaEventCrcError});

  // An unknown directory magic: stop fails, going on reads it as VXA0.
  Bytes magic = HandMadeVxa0();
  magic[3] = '7';
  EXPECT_FALSE(OpenBytes(magic, 1));
  EXPECT_TRUE(OpenBytes(magic, 0));
  EXPECT_EQ(archive_.GetName(1), "bc");
  // Not an archive at all: no event.
  EXPECT_FALSE(OpenBytes(Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(events_.empty());
}

TEST_F(VxaArchive, MembersWithoutDataExtractAsZerosAndSucceed) {
  for (const packer::PackOptions& options :
       {Options(DirectoryKind::Vxa1, false, false, true, true, BlockKind::Best),
        Options(DirectoryKind::Vxa1, true, true, true, true, BlockKind::Best)}) {
    ASSERT_TRUE(OpenBytes(Packed(options)));
    EXPECT_TRUE(archive_.HasNoData());
    ASSERT_EQ(archive_.GetCount(), 5);
    EXPECT_EQ(archive_.GetOriginalSize(0), 6u);
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(archive_.ExtractToBuffer(0, out));
    // Nothing was written: the caller's block is as it was (the filter hands out zeroed blocks).
    EXPECT_EQ(out[0], 9);
  }
  // A member of size 0 never touches the output.
  ASSERT_TRUE(OpenBytes(Packed(Options(DirectoryKind::Vxa3, true, false, true, true, BlockKind::Best))));
  TZorMemoryStream out;
  EXPECT_TRUE(archive_.ExtractToStream(out, 1));
  EXPECT_EQ(out.GetCapacity(), 0u);
}

TEST_F(VxaArchive, DamagedDirectoriesAreMissingArchivesWithAWarning) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes vxa0 = HandMadeVxa0();
  {
    Bytes b = vxa0;
    Set32(b, 8, 0x08000000);  // n far beyond the directory
    cases.push_back({"count", b});
  }
  {
    Bytes b = vxa0;
    b[16 + 64 + 3] = 0x1F;  // "bc": 02 62 63 -> the second byte below 0x20 makes a 16-bit length
    b[16 + 64 + 2] = 0xFF;
    cases.push_back({"name length", b});
  }
  {
    Bytes b = vxa0;
    Set32(b, 12, 0x7FFFFFFF);  // S beyond the file
    cases.push_back({"block size", b});
  }
  {
    Bytes b = vxa0;
    Set32(b, 16 + 32 + 12, 0xFFFFFFF0u);  // member 1's stored size beyond the file
    cases.push_back({"stored size", b});
  }
  {
    Bytes b = vxa0;
    b.resize(40);  // cut inside the directory
    cases.push_back({"cut", b});
  }
  const Bytes vxa3 = Packed(Options(DirectoryKind::Vxa3, true, true, true, true, BlockKind::Best));
  {
    Bytes b = vxa3;
    for (int k = 0; k < 8; ++k) b[8 + static_cast<size_t>(k)] = 0xFF;  // the directory offset
    cases.push_back({"directory offset", b});
  }
  {
    Bytes b = vxa3;
    const size_t dir = Le64At(vxa3, 8);
    Set32(b, dir + 8, 0xFFFFFFFFu);  // S (low half) beyond the file
    cases.push_back({"vxa3 block size", b});
  }
  {
    // The compressed directory claims more bytes than its blocks hold (CRC made right again).
    Bytes b = vxa3;
    const size_t dir = Le64At(vxa3, 8);
    Set32(b, dir + 32, 0x00100000);
    Set32(b, dir + 20, 0);
    TCrc32 crc;
    Set32(b, dir + 20, crc.Compute(b.data() + dir, static_cast<uint32_t>(b.size() - dir)));
    cases.push_back({"expanded size", b});
  }
  for (const Case& c : cases) {
    Warnings warnings;
    EXPECT_FALSE(OpenBytes(c.bytes, 0)) << c.name;
    EXPECT_EQ(archive_.GetCount(), 0) << c.name;
    ASSERT_EQ(warnings.texts.size() >= 1, true) << c.name;
    EXPECT_NE(warnings.texts[0].find("/game/a.pak"), std::string::npos) << warnings.texts[0];
  }
}

TEST_F(VxaArchive, DamagedMemberDataFailsOnlyThatMember) {
  Bytes bytes = Packed(Options(DirectoryKind::Vxa3, true, false, true, true, BlockKind::Compressed));
  // Member 0 starts at 16: spoil its block magic.
  bytes[16 + 3] = 'Z';
  ASSERT_TRUE(OpenBytes(bytes));
  std::vector<uint8_t> out(16, 0);
  EXPECT_FALSE(archive_.ExtractToBuffer(0, out.data()));
  std::vector<uint8_t> member(archive_.GetOriginalSize(2));
  EXPECT_TRUE(archive_.ExtractToBuffer(2, member.data()));
  // Blocks are read only from the member's own bytes: a member whose blocks need more than its
  // stored size fails instead of reading the next member.
  Bytes twoRaw;
  PutText(twoRaw, "VXAX");
  Put32(twoRaw, 0);
  Put64(twoRaw, 0);
  const Bytes block = RawBlock("abcdef");
  twoRaw.insert(twoRaw.end(), block.begin(), block.end());
  const size_t dir = twoRaw.size();
  Set32(twoRaw, 8, static_cast<uint32_t>(dir));
  Bytes d;
  PutText(d, "VXA3");
  Put32(d, 0x10);
  Put64(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 1);
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  Put64(d, 0);
  Put64(d, 6);  // uncompressed
  Put64(d, 10);  // stored: 4 bytes short of the block
  d.push_back(1);
  d.push_back(0);
  d.push_back('m');
  Set32(d, 8, static_cast<uint32_t>(d.size()));
  TCrc32 crc;
  Set32(d, 20, crc.Compute(d.data(), static_cast<uint32_t>(d.size())));
  twoRaw.insert(twoRaw.end(), d.begin(), d.end());
  ASSERT_TRUE(OpenBytes(twoRaw));
  char text[6];
  EXPECT_FALSE(archive_.ExtractToBuffer(0, text));
}

}  // namespace
