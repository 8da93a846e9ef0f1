// The archive filter: member look-up, the record array, the cache of open archives, and the
// locator reaching archive members by their engine names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/data_warning.h"
#include "graphics/argb_image.h"
#include "graphics/dib.h"
#include "packer/packer.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"
#include "resources/vxa_filter.h"
#include "support/picture_bytes.h"
#include "support/temp_disk.h"
#include "vxa_test_support.h"

namespace {

using vxa_bytes::Bytes;

std::string Pack(const std::vector<packer::Member>& members, bool compressed = true) {
  packer::PackOptions options;
  options.compressMembers = compressed;
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(packer::BuildArchive(members, options, &bytes, &error)) << error;
  return vxa_bytes::AsString(bytes);
}

packer::Member M(const std::string& name, const std::string& data) {
  return {name, Bytes(data.begin(), data.end()), 0};
}

class VxaFilterTest : public ::testing::Test {
 protected:
  TempDisk disk_;
  TVxaFilter filter_{4};
};

TEST_F(VxaFilterTest, FindsMembersByNameWithOrWithoutCase) {
  disk_.Write("/game/image.pak", Pack({M("bg\\bg01.png", "picture"), M("readme", "text")}));
  TFilterFileRecord record{};
  EXPECT_EQ(filter_.GetFileInfo("/game/image.pak", 0, "BG/Bg01.PNG", SpiIgnoreCase, &record), 0);
  EXPECT_STREQ(record.path, "bg\\");
  EXPECT_STREQ(record.fileName, "bg01.png");
  EXPECT_EQ(std::string(record.method), "VXAX");
  EXPECT_EQ(record.position, 0u);
  EXPECT_EQ(record.size, 7u);
  EXPECT_EQ(filter_.GetFileInfo("/game/image.pak", 0, "BG/Bg01.PNG", 0, &record), 6);
  EXPECT_EQ(filter_.GetFileInfo("/game/image.pak", 0, "bg/bg01.png", 0, &record), 0);
  // No "\": an empty path and the whole name.
  EXPECT_EQ(filter_.GetFileInfo("/game/image.pak", 0, "readme", 0, &record), 0);
  EXPECT_STREQ(record.path, "");
  EXPECT_STREQ(record.fileName, "readme");
  EXPECT_EQ(record.position, 1u);
  HLOCAL block = nullptr;
  ASSERT_EQ(filter_.GetFile("/game/image.pak", 1, &block, SpiOutputMemory, nullptr, 0), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(LocalLock(block)), LocalSize(block)), "text");
  LocalUnlock(block);
  LocalFree(block);
  // Output to a file: the named file is created (or truncated) and receives the member.
  disk_.Write("/game/out.bin", "older and longer contents");
  ASSERT_EQ(filter_.GetFile("/game/image.pak", 0, const_cast<char*>("/game/out.bin"), 0, nullptr, 0), 0);
  EXPECT_EQ(disk_.Read("/game/out.bin"), "picture");
  // Memory input is not accepted; other inputs do nothing.
  EXPECT_EQ(filter_.GetFile("/game/image.pak", 1, &block, SpiInputMemory | SpiOutputMemory, nullptr, 0), -1);
  EXPECT_EQ(filter_.GetArchiveInfo("/game/image.pak", 0, SpiInputMemory, &block), -1);
  EXPECT_EQ(filter_.GetArchiveInfo("/game/image.pak", 0, 2, &block), 0);
  // A member index outside the archive fails.
  EXPECT_EQ(filter_.GetFile("/game/image.pak", 7, &block, SpiOutputMemory, nullptr, 0), 6);
  EXPECT_EQ(block, nullptr);
}

TEST_F(VxaFilterTest, RecordArrayEndsWithAZeroRecordAndCutsLongNames) {
  const std::string longName = "dir\\" + std::string(246, 'n');  // 250 bytes
  // 198 single bytes and a double-byte character across bytes 199-200: cut before it.
  const std::string sjisName = std::string(198, 'k') + "\x95\x5C" + "tail";
  disk_.Write("/game/a.pak", Pack({M(longName, "1"), M(sjisName, "22"), M("x\\y\\z.txt", "333")}));
  HLOCAL records = nullptr;
  ASSERT_EQ(filter_.GetArchiveInfo("/game/a.pak", 0, 0, &records), 0);
  ASSERT_EQ(LocalSize(records), 4 * sizeof(TFilterFileRecord));
  std::vector<TFilterFileRecord> r(4);
  std::memcpy(r.data(), LocalLock(records), LocalSize(records));
  LocalUnlock(records);
  LocalFree(records);
  EXPECT_STREQ(r[0].path, "dir\\");
  EXPECT_EQ(std::strlen(r[0].fileName), 199u);
  EXPECT_EQ(std::strlen(r[1].fileName), 198u);
  EXPECT_STREQ(r[2].path, "x\\y\\");
  EXPECT_STREQ(r[2].fileName, "z.txt");
  EXPECT_EQ(r[2].size, 3u);
  EXPECT_EQ(r[2].position, 2u);
  EXPECT_EQ(r[3].method[0], 0);
  // A name whose trail byte is 0x5C is split at the real "\" only.
  disk_.Write("/game/b.pak", Pack({M("\x95\x5C\\\x95\x5C.txt", "s")}));
  TFilterFileRecord record{};
  ASSERT_EQ(filter_.GetFileInfo("/game/b.pak", 0, "\x95\x5C/\x95\x5C.TXT", SpiIgnoreCase, &record), 0);
  EXPECT_STREQ(record.path, "\x95\x5C\\");
  EXPECT_STREQ(record.fileName, "\x95\x5C.txt");
}

TEST_F(VxaFilterTest, KeepsTheFourMostRecentArchivesOpen) {
  for (int k = 1; k <= 5; ++k) {
    disk_.Write("/game/" + std::to_string(k) + ".pak", Pack({M("m", std::to_string(k))}));
  }
  TFilterFileRecord record{};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(filter_.GetFileInfo(("/game/" + std::to_string(k) + ".pak").c_str(), 0, "m", 0, &record), 0);
  }
  EXPECT_EQ(filter_.GetOpenPaths(),
            (std::vector<std::string>{"/game/5.pak", "/game/4.pak", "/game/3.pak", "/game/2.pak"}));
  EXPECT_EQ(filter_.GetFileInfo("/game/1.pak", 0, "m", 0, &record), 0);
  EXPECT_EQ(filter_.GetOpenPaths(),
            (std::vector<std::string>{"/game/1.pak", "/game/5.pak", "/game/4.pak", "/game/3.pak"}));
  // An open archive asked again moves to the front without being read again (its directory
  // stays the one read first, although the file changed).
  disk_.Write("/game/4.pak", Pack({M("other", "x")}));
  EXPECT_EQ(filter_.GetFileInfo("/GAME/4.PAK", 0, "m", 0, &record), 0);
  EXPECT_EQ(filter_.GetOpenPaths().front(), "/game/4.pak");
  // The same name and offset twice: the cached archive answers.
  EXPECT_EQ(filter_.GetFileInfo("/game/4.pak", 0, "m", 0, &record), 0);
  EXPECT_EQ(filter_.GetCachedName(), "/game/4.pak");
}

TEST_F(VxaFilterTest, OnlyArchivesWithTheOuterHeaderAreSupported) {
  char buffer[2048] = {};
  std::memcpy(buffer, "VXAX", 4);
  EXPECT_NE(filter_.IsSupported("a.pak", buffer), 0);
  TMemoryStream whole;
  whole.Write("VXAX", 4);
  whole.Seek(0, SeekBegin);
  EXPECT_NE(filter_.IsSupportedStream("a.pak", whole), 0);
  TMemoryStream cut;  // the stream form rejects a short read
  cut.Write("VXA", 3);
  cut.Seek(0, SeekBegin);
  EXPECT_EQ(filter_.IsSupportedStream("a.pak", cut), 0);
  std::memcpy(buffer, "VXA0", 4);
  EXPECT_EQ(filter_.IsSupported("a.pak", buffer), 0);
  char info[64];
  EXPECT_EQ(filter_.GetPluginInfo(0, info, sizeof info), 0);
  EXPECT_STREQ(info, "00AM");
  EXPECT_EQ(filter_.GetPluginInfo(2, info, 4), 2);
  EXPECT_STREQ(info, "*.V");
  EXPECT_EQ(filter_.GetPluginInfo(4, info, sizeof info), 0);
  EXPECT_EQ(filter_.GetKind(), SpiKindArchive);
  EXPECT_STREQ(filter_.Version, "00AM");
  EXPECT_STREQ(filter_.ModuleName, "pvkvxa.spi");
  EXPECT_TRUE(filter_.Load("plugins", "pvkvxa.spi"));  // built in: nothing to load
  // The picture operations are not the archive filter's.
  HLOCAL bitmapInfo = nullptr;
  HLOCAL bits = nullptr;
  EXPECT_EQ(filter_.GetPicture("a.pak", 0, SpiInputFile, &bitmapInfo, &bits, nullptr, 0), SpiNotAvailable);
  EXPECT_EQ(filter_.GetPictureInfo("a.pak", 0, SpiInputFile, nullptr), SpiNotAvailable);
}

TEST_F(VxaFilterTest, LongAndMissingArchiveNamesAreNotFound) {
  // The cached name has no fixed size: a name of 5000 bytes is kept whole.
  const std::string longName = "/game/" + std::string(5000, 'a') + ".pak";
  TFilterFileRecord record{};
  EXPECT_EQ(filter_.GetFileInfo(longName.c_str(), 0, "m", 0, &record), 6);
  EXPECT_EQ(filter_.GetCachedName(), longName);
  EXPECT_EQ(filter_.GetFileInfo("/game/none.pak", 0, "m", 0, &record), 6);
  HLOCAL records = nullptr;
  ASSERT_EQ(filter_.GetArchiveInfo("/game/none.pak", 0, 0, &records), 0);
  EXPECT_EQ(LocalSize(records), sizeof(TFilterFileRecord));  // only the terminating record
  LocalFree(records);
}

TEST(VxaErrorFilterCodes, StopsOnTheErrorCodesOnly) {
  for (uint32_t code : {0x04240400u, 0x04240800u, 0x0C1C0400u, 0x0C1C0800u, 0x0C200400u, 0x0C200800u,
                        0x0C240400u, 0x0C240800u, 0x0C280C00u, 0x0C800400u}) {
    EXPECT_EQ(VxaErrorFilter(static_cast<int>(code), "", nullptr), 1) << std::hex << code;
  }
  for (int code : {int{VxaEventExtractBegin}, int{VxaEventExtractEnd}, int{VxaEventTooLarge}, 0}) {
    EXPECT_EQ(VxaErrorFilter(code, "", nullptr), 0) << std::hex << code;
  }
}

class ArchiveLocator : public ::testing::Test {
 protected:
  ArchiveLocator() {
    locator_.SetRoot("/game");
    AddPictureFilters(locator_);
  }
  std::string Contents(const std::string& name) {
    std::unique_ptr<TStream> stream(locator_.OpenStream(name));
    if (!stream) return "<none>";
    std::string out(stream->GetSize(), '\0');
    out.resize(stream->Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }
  TempDisk disk_;
  TFileLocator locator_;
};

TEST_F(ArchiveLocator, OpensMembersByEngineNamesLikeFiles) {
  disk_.Write("/game/script.pak", Pack({M("main.q9", "script"), M("sub\\Imgdisp.ini", "1,a.png\r\n")}));
  disk_.Write("/game/folder/plain.txt", "plain");
  disk_.Write("/game/stored.pak", Pack({M("a\\b.txt", std::string(300000, 'q'))}, false));
  EXPECT_EQ(Contents("script.pak\\main.q9"), "script");
  EXPECT_EQ(Contents("script.pak/SUB/imgdisp.INI"), "1,a.png\r\n");
  EXPECT_EQ(Contents("folder\\plain.txt"), "plain");
  EXPECT_EQ(Contents("stored.pak\\a\\b.txt"), std::string(300000, 'q'));
  EXPECT_EQ(Contents("script.pak\\missing"), "<none>");
  EXPECT_EQ(Contents("script.pak\\main.q9\\deeper"), "<none>");
  // A redirect may point into an archive.
  locator_.AddRedirect("data\\", "script.pak\\");
  EXPECT_EQ(Contents("data\\main.q9"), "script");
  std::string name = "script.pak\\main.q9";
  TFilterFileRecord record{};
  HLOCAL block = nullptr;
  ASSERT_TRUE(locator_.Locate(name, &block, &record));
  EXPECT_EQ(record.size, 6u);
  EXPECT_STREQ(record.fileName, "main.q9");
  LocalFree(block);
}

TEST_F(ArchiveLocator, PicturesInsideArchivesDecodeThroughTheFilterList) {
  // The archive filter sits in the filter list between the picture filters: a picture member is
  // extracted to memory and decoded by the filter its bytes select, with or without a prefix.
  const std::vector<uint32_t> two = {0xFF0A0B0C, 0xFF0D0E0F};
  disk_.Write("/game/image.pak", Pack({M("bg\\a.png", picture_bytes::PngRgba(2, 1, two)),
                                       M("bg\\b.argb", std::string(128, 'M') + picture_bytes::Argb(2, 1, two))}));
  disk_.Write("/game/stored.pak", Pack({M("a.png", picture_bytes::PngRgba(2, 1, two))}, false));
  for (const char* name : {"image.pak\\bg\\a.png", "IMAGE.PAK/BG/A.PNG", "image.pak\\bg\\b.argb",
                           "stored.pak\\a.png"}) {
    std::unique_ptr<TDib> dib(locator_.LoadDib(name));
    ASSERT_NE(dib, nullptr) << name;
    TArgbImage image;
    ASSERT_TRUE(image.CreateFromDib(*dib)) << name;
    EXPECT_EQ(image.GetPixel(0, 0), two[0]) << name;
    EXPECT_EQ(image.GetPixel(1, 0), two[1]) << name;
  }
  EXPECT_EQ(locator_.LoadDib("image.pak\\bg\\none.png"), nullptr);
}

TEST_F(ArchiveLocator, BrokenOrForeignArchivesAreMissing) {
  std::string broken = Pack({M("main.q9", "script")});
  broken.resize(broken.size() - 3);  // the directory is cut short
  disk_.Write("/game/broken.pak", broken);
  disk_.Write("/game/legacy.pak", "VXA0" + std::string(60, '\0'));  // no outer header
  std::vector<std::string> warnings;
  const TDataWarningSink previous = SetDataWarningSink([&](const std::string& t) { warnings.push_back(t); });
  EXPECT_EQ(Contents("broken.pak\\main.q9"), "<none>");
  EXPECT_EQ(Contents("legacy.pak\\x"), "<none>");
  // The archive stays in the filter's list with an empty directory: asked again, it is not read
  // (nor warned about) again.
  EXPECT_EQ(Contents("broken.pak\\main.q9"), "<none>");
  SetDataWarningSink(previous);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("broken.pak"), std::string::npos) << warnings[0];
  // Without the archive filter archives are not read.
  locator_.FreeFilters();
  disk_.Write("/game/script.pak", Pack({M("main.q9", "script")}));
  EXPECT_EQ(Contents("script.pak\\main.q9"), "<none>");
}

}  // namespace
