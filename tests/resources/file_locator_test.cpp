/*
 * Checks how TFileLocator turns a game name into a path and then into an open file, with names in
 * Shift-JIS bytes and either kind of slash. The first group of tests works on text alone: root,
 * aliases and the refusal of names that climb out, where an empty result means refused. The second
 * group puts a TempDisk under the locator and follows the same names through Exists, OpenStream,
 * Locate and GetFileStatus, adding redirects and archive files. Contents and ReadAll reduce an
 * opened stream to a string, so a test can tell by the bytes which file was reached.
 */
#include "resources/file_locator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_disk.h"

namespace {

// A null stream and an empty file both give an empty string, so the files written by these tests
// have text in them.
std::string ReadAll(TStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  out.resize(stream->GetSize());
  // Read runs before the outer resize, which then cuts the string to the bytes really delivered if
  // the read was short.
  out.resize(stream->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// What the locator opens for name; empty when it opens nothing.
std::string Contents(TFileLocator& locator, const std::string& name) {
  // The caller owns the stream that OpenStream returns; the unique_ptr deletes it after the read.
  std::unique_ptr<TStream> stream(locator.OpenStream(name));
  return ReadAll(stream.get());
}

// An empty expected value means that the name is refused.
struct ResolveCase {
  const char* name;
  const char* expected;
};

TEST(FileLocatorNames, RootAndResolvedNames) {
  TFileLocator locator;
  locator.SetRoot("C:\\Game\\");
  EXPECT_EQ(locator.GetRoot(), "C:\\Game");
  locator.SetAlias("<voice>", "sound.pak\\voice");
  // An alias may point outside the root when it is set; the refusal comes only when a name using
  // it is resolved.
  locator.SetAlias("<outside>", "D:\\other");
  const std::vector<ResolveCase> cases = {
      {"bg\\a.png", "C:\\Game\\bg\\a.png"},
      {"a\\b.png", "C:\\Game\\a\\b.png"},
      {"<voice>\\voice01.ogg", "C:\\Game\\sound.pak\\voice\\voice01.ogg"},
      {"<voice", "C:\\Game\\<voice"},            // no closing bracket: no alias
      {"x<voice>", "C:\\Game\\x<voice>"},        // an alias only at the start
      {"C:\\Game\\bg\\a.png", "C:\\Game\\bg\\a.png"},  // resolved already
      {"bg\\..\\a.png", "C:\\Game\\a.png"},
      // Names that would leave the game folder are found nowhere.
      {"D:\\x.png", ""},
      {"\\\\server\\x.png", ""},
      {"\\x.png", ""},
      {"<none>\\a", ""},  // an undefined alias leaves "\a"
      {"<outside>\\a", ""},
      {"..\\x", ""},
      {"bg\\..\\..\\x", ""},
      {"C:\\Game\\..\\x", ""},
      {"C:\\Gamer\\x", ""},
      {"/etc/passwd", ""},
  };
  // The root must match as a whole component: C:\Gamer\x begins with the text C:\Game but is
  // refused. Climbing is counted along the way: bg\..\a.png goes down one and up one and stays
  // inside, while bg\..\..\x goes up once more and is refused.
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(locator.ResolvePath(c.name), c.expected) << c.name;
  }
}

TEST(FileLocatorNames, RootEndingInATrailByte5CKeepsIt) {
  TFileLocator locator;
  // In Shift-JIS the byte 5C can be the second half of a character. Here it belongs to 83, so it
  // must not be stripped as a trailing separator; in the second call only the last 5C is one.
  locator.SetRoot("C:\\\x83\x5C");  // ソ
  EXPECT_EQ(locator.GetRoot(), "C:\\\x83\x5C");
  locator.SetRoot("C:\\\x83\x5C\\");
  EXPECT_EQ(locator.GetRoot(), "C:\\\x83\x5C");
}

TEST(FileLocatorNames, WithoutARootNamesStayRelative) {
  TFileLocator locator;
  locator.SetRoot("");
  EXPECT_EQ(locator.ResolvePath("save\\game.ini"), "save\\game.ini");
  EXPECT_EQ(locator.ResolvePath("..\\game.ini"), "");
  EXPECT_EQ(locator.ResolvePath("\\game.ini"), "");
}

TEST(FileLocatorNames, AliasesAndRedirectRulesAreKept) {
  TFileLocator locator;
  locator.SetAlias("<a>", "one");
  EXPECT_EQ(locator.GetAlias("<a>"), "one");
  EXPECT_EQ(locator.GetAlias("<A>"), "");  // compared byte for byte
  // An unknown alias expands to nothing and its bracketed text is dropped, leaving just the x.
  EXPECT_EQ(locator.ExpandAlias("<A>x"), "x");
  locator.SetAlias("<a>", "two");
  EXPECT_EQ(locator.ExpandAlias("<a>\\x"), "two\\x");
  locator.RemoveAlias("<a>");
  EXPECT_EQ(locator.ExpandAlias("<a>\\x"), "\\x");
}

TEST(FileLocatorNames, ResolvePathIntoCopiesWholeCharacters) {
  TFileLocator locator;
  locator.SetRoot("C:\\G");
  char buffer[64];
  std::strcpy(buffer, "bg\\a.png");
  locator.ResolvePathInto(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\G\\bg\\a.png");

  // The full result would be 5 bytes of root and separator, 4 bytes of name and the terminator, 10
  // in all for a buffer of 8.
  char small[8];
  std::strcpy(small, "\x82\xA0\x82\xA0");  // あ あ
  locator.ResolvePathInto(small, sizeof small);
  EXPECT_STREQ(small, "C:\\G\\\x82\xA0");  // 7 bytes at most, the second あ does not fit

  char refused[16];
  std::strcpy(refused, "..\\x");
  locator.ResolvePathInto(refused, sizeof refused);
  // A refused name empties the buffer, so the caller is not left with the unresolved input.
  EXPECT_STREQ(refused, "");
}

TEST(FileLocatorNames, GlobalPointsAtTheLiveLocator) {
  {
    // The inner block ends the locator's life before the last check, which shows that its
    // destructor clears the global.
    TFileLocator locator;
    EXPECT_EQ(gFileLocator, &locator);
  }
  EXPECT_EQ(gFileLocator, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Finding files on disk

class FileLocatorDisk : public ::testing::Test {
protected:
  // The disk is declared before the locator, so it is already in place when the root is taken and
  // outlives the locator.
  FileLocatorDisk() { locator.ResetRoot(); }
  TempDisk disk;
  TFileLocator locator;
};

TEST_F(FileLocatorDisk, DefaultRootIsTheExecutableDirectory) {
  EXPECT_EQ(locator.GetRoot(), "/game");
  EXPECT_EQ(locator.ResolvePath("bg\\a.png"), "/game\\bg\\a.png");
}

TEST_F(FileLocatorDisk, FilesAreFoundWithoutRegardToCase) {
  disk.Write("/game/image.pak/BG/Bg01.png", "picture");
  EXPECT_TRUE(locator.Exists("image.pak\\bg\\bg01.PNG"));
  EXPECT_EQ(Contents(locator, "IMAGE.PAK\\bg\\BG01.png"), "picture");

  std::string name = "image.pak/bg/bg01.png";
  // Both outputs start with junk, a non-null block and a record full of AB, so the checks below
  // prove that Locate clears them for a plain file.
  HLOCAL block = reinterpret_cast<HLOCAL>(&name);  // overwritten with null
  TFilterFileRecord record;
  std::memset(&record, 0xAB, sizeof record);
  ASSERT_TRUE(locator.Locate(name, &block, &record));
  // Locate puts the root in front but keeps the caller's slashes and case; the spelling on disk
  // comes from GetFileStatus, in longName.
  EXPECT_EQ(name, "/game\\image.pak/bg/bg01.png");
  EXPECT_EQ(block, nullptr);
  const TFilterFileRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);

  TFileInfo info;
  ASSERT_TRUE(locator.GetFileStatus("image.pak\\bg\\bg01.png", info));
  EXPECT_EQ(info.size, 7u);
  EXPECT_STREQ(info.longName, "Bg01.png");
}

TEST_F(FileLocatorDisk, ShiftJisNamesWithATrailBackslash) {
  // Both characters 表 (95 5C) and ソ (83 5C) end in the backslash byte, so splitting the name byte
  // by byte would look for the wrong folders.
  disk.Write("/game/表示/ソ.txt", "sjis");
  EXPECT_EQ(Contents(locator, "\x95\x5C\x8E\xA6\\\x83\x5C.txt"), "sjis");
  EXPECT_TRUE(locator.Exists("\x95\x5C\x8E\xA6/\x83\x5C.TXT"));
}

TEST_F(FileLocatorDisk, FoldersAreNotFiles) {
  disk.MakeDir("/game/bg");
  EXPECT_FALSE(locator.Exists("bg"));
  EXPECT_EQ(locator.OpenStream("bg"), nullptr);
  EXPECT_EQ(locator.OpenStream(""), nullptr);  // the root itself
  std::string name = "bg";
  EXPECT_FALSE(locator.Locate(name, nullptr, nullptr));
  // A failed Locate leaves the name as it was given.
  EXPECT_EQ(name, "bg");
}

TEST_F(FileLocatorDisk, NamesThatTryToLeaveTheGameFolderAreNotFound) {
  // Real files wait outside the root, so a name that got out would find something instead of
  // failing merely because nothing is there.
  disk.Write("/secret.txt", "outside");
  disk.Write("/share/secret.txt", "outside");
  disk.Write("/gamex/secret.txt", "outside");
  disk.Write("/game/bg/a.png", "inside");
  const char* names[] = {
      "..\\secret.txt",
      "bg\\..\\..\\secret.txt",
      "./../secret.txt",
      "/secret.txt",
      "\\secret.txt",
      "C:\\secret.txt",
      "\\\\server\\share\\secret.txt",
      "//share/secret.txt",
      "/game\\..\\secret.txt",
      "/gamex\\secret.txt",
      "<none>\\secret.txt",
      "\x83\x5C\\..\\..\\secret.txt",
  };
  for (const char* name : names) {
    EXPECT_FALSE(locator.Exists(name)) << name;
    EXPECT_EQ(locator.OpenStream(name), nullptr) << name;
    TFileInfo info;
    EXPECT_FALSE(locator.GetFileStatus(name, info)) << name;
    std::string located = name;
    EXPECT_FALSE(locator.Locate(located, nullptr, nullptr)) << name;
  }
}

TEST_F(FileLocatorDisk, ATrailByte5CDoesNotBecomeASeparatorThatClimbs) {
  // The same file name exists on both sides of the root, so the content shows which one was
  // opened.
  disk.Write("/secret.txt", "outside");
  disk.Write("/game/secret.txt", "inside");
  // ソ.. is one component; ".." then climbs back to the root, not above it. Split at the byte 5C,
  // the name would climb twice and leave the game folder.
  EXPECT_EQ(Contents(locator, "\x83\x5C..\\..\\secret.txt"), "inside");
}

TEST_F(FileLocatorDisk, AbsoluteNamesInsideTheRootAreAccepted) {
  disk.Write("/game/bg/a.png", "inside");
  EXPECT_EQ(Contents(locator, "/game\\bg\\a.png"), "inside");
  // A resolved path can be passed in again without getting the root twice.
  EXPECT_EQ(Contents(locator, locator.ResolvePath("bg\\a.png")), "inside");
}

TEST_F(FileLocatorDisk, AliasesReachTheDisk) {
  disk.Write("/game/sound.pak/voice/v01.ogg", "voice");
  locator.SetAlias("<voice>", "sound.pak\\voice");
  EXPECT_EQ(Contents(locator, "<voice>\\v01.ogg"), "voice");
  EXPECT_TRUE(locator.Exists("<voice>/V01.OGG"));
}

TEST_F(FileLocatorDisk, RedirectedNamesAreTriedFirst) {
  disk.Write("/game/image.pak/bg/a.png", "original");
  disk.Write("/game/image.pak/bg/b.png", "original b");
  disk.Write("/game/patch/bg/a.png", "patched");
  // Rules with the same from text are tried in the order added: nothing exists under missing, so
  // the search goes on to patch.
  locator.AddRedirect("image.pak", "missing");
  locator.AddRedirect("image.pak", "patch");
  EXPECT_EQ(Contents(locator, "image.pak\\bg\\a.png"), "patched");
  EXPECT_EQ(Contents(locator, "image.pak\\bg\\b.png"), "original b");  // no patch: the name itself

  std::string name = "image.pak\\bg\\a.png";
  ASSERT_TRUE(locator.Locate(name, nullptr, nullptr));
  EXPECT_EQ(name, "/game\\patch\\bg\\a.png");

  locator.RemoveRedirect("image.pak");  // every rule with that from text
  EXPECT_EQ(Contents(locator, "image.pak\\bg\\a.png"), "original");
}

TEST_F(FileLocatorDisk, RedirectsCannotLeadOutOfTheRoot) {
  disk.Write("/secret/bg/a.png", "outside");
  disk.Write("/game/image.pak/bg/a.png", "original");
  // One target is an absolute folder and the other climbs with dots. Neither may be used, and the
  // lookup falls back to the original file.
  locator.AddRedirect("/game\\image.pak", "/secret");
  locator.AddRedirect("image.pak", "..\\..\\secret");
  EXPECT_EQ(Contents(locator, "image.pak\\bg\\a.png"), "original");
}

TEST_F(FileLocatorDisk, ArchiveFilesInThePath) {
  // Here image.pak is a file, while the tests above use a folder of that name.
  disk.Write("/game/image.pak", "not a folder");
  // The archive file itself is a plain file.
  EXPECT_EQ(Contents(locator, "image.pak"), "not a folder");
  // Its members need the archive filters; without them a member is not found.
  HLOCAL block = nullptr;
  TFilterFileRecord record{};
  EXPECT_FALSE(locator.OpenInArchive("/game\\image.pak\\bg\\a.png", &block, &record));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(locator.OpenStream("image.pak\\bg\\a.png"), nullptr);
  // A missing folder on the way ends the walk.
  EXPECT_FALSE(locator.OpenInArchive("/game\\none\\image.pak\\a.png", &block, &record));
}

}  // namespace
