/*
 * Checks an ini file reader and writer against real files on a temporary disk, comparing bytes as
 * well as values. A test writes the starting file, opens it under the engine's path, reads or
 * changes entries in the selected section, and then looks at the file itself. Several cases start
 * with LF line ends: a real change rewrites the file with CRLF, so LF left in place shows that
 * nothing was written. The selected section is state of the TIniFile and stays until it is set
 * again, while the contents are taken from the disk at each call.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_disk.h"

namespace {

// The engine's name of the file and the same file as a path of the test disk.
constexpr const char* kIni = "/game\\save\\game.ini";
constexpr const char* kDiskIni = "/game/save/game.ini";

// Leaves the section selected afterwards. The default "DEF" differs from every stored value, so a
// missing key can be told from an empty one.
std::string Read(TIniFile& ini, const char* section, const char* key) {
  ini.SetSection(section);
  return ini.ReadStdString(key, "DEF");
}

// The two-byte names guard against treating trail bytes as ASCII: 0x5D must not end the section
// header, and 0x41 and 0x61 must not be folded together as "A" and "a" would be.
TEST(IniFileRead, LinesKeysSectionsAndQuotes) {
  TempDisk disk;
  disk.Write(kDiskIni,
             "; leading comment\r\n"
             "orphan=outside any section\r\n"
             "[Main]\r\n"
             "  Key1 =  value one  \r\n"
             "Quoted=\"  spaced  \"\r\n"
             "Single='x'\r\n"
             "Half=\"open\r\n"
             "Inner=a\"b\"\r\n"
             "Empty=\r\n"
             "no equals here\r\n"
             ";Hidden=comment\r\n"
             "key1=second\r\n"
             "[ Other ]  trailing text\r\n"
             "Key1=other\r\n"
             "[main]\r\n"
             "Late=in the duplicate section\r\n"
             "[\x83\x5D]\r\n"           // a trail byte 0x5D (']') inside the name
             "\x83\x41=katakana a\r\n");  // ア; ャ (0x8361) differs only by a "case" bit
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, nullptr));

  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  // Quotes come off only when a pair encloses the whole value, and blanks inside such a pair
  // survive. A single opening quote, or a pair that starts later as in a"b", stays part of the
  // value.
  const std::vector<Case> cases = {
      {"Main", "Key1", "value one"},
      {"MAIN", "kEY1", "value one"},  // case-insensitive, and the first of two keys wins
      {"Main", "Quoted", "  spaced  "},
      {"Main", "Single", "x"},
      {"Main", "Half", "\"open"},
      {"Main", "Inner", "a\"b\""},
      {"Main", "Empty", ""},
      {"Main", "no equals here", "DEF"},
      {"Main", ";Hidden", "DEF"},
      {"Main", "Hidden", "DEF"},
      {"Main", "orphan", "DEF"},
      {"Other", "Key1", "other"},
      {"Main", "Late", "DEF"},  // only the first section of a name is looked at
      {"Missing", "Key1", "DEF"},
      {"\x83\x5D", "\x83\x41", "katakana a"},
      {"\x83\x5D", "\x83\x61", "DEF"},
  };
  // One TIniFile serves all the cases, so this also covers switching back and forth between
  // sections.
  for (const Case& c : cases) {
    EXPECT_EQ(Read(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST(IniFileRead, LfOnlyFileAndMissingFile) {
  TempDisk disk;
  disk.Write(kDiskIni, "[A]\nx=1\ny = two\n");
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_EQ(ini.ReadStdString("x", ""), "1");
  EXPECT_EQ(ini.ReadStdString("y", ""), "two");

  TIniFile missing;
  // Opening succeeds without a file; the absence only shows in the reads, which give the defaults.
  ASSERT_TRUE(missing.Open("/game\\save\\none.ini", "A"));
  EXPECT_EQ(missing.ReadStdString("x", "fallback  "), "fallback");  // trailing blanks dropped
  EXPECT_EQ(missing.ReadInt("x", -7), -7);
}

// Each read and write takes the file as it is now, whoever changed it since the last one: a
// change of the same size, a write of another TIniFile, a removed file.
TEST(IniFileRead, EveryCallSeesTheFileAsItIsNow) {
  TempDisk disk;
  disk.Write(kDiskIni, "[A]\nx=1\n");
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_EQ(ini.ReadInt("x", 0), 1);
  // Both texts have the same length, so comparing file sizes would not reveal the change.
  disk.Write(kDiskIni, "[A]\nx=2\n");
  EXPECT_EQ(ini.ReadInt("x", 0), 2);

  TIniFile other;
  ASSERT_TRUE(other.Open(kIni, "A"));
  // This write adds a line and so turns the whole file to CRLF, which is why the comparison below
  // expects it although the text went in with LF.
  EXPECT_TRUE(other.WriteInt("y", 3));
  EXPECT_EQ(ini.ReadInt("y", 0), 3);
  EXPECT_TRUE(ini.WriteInt("x", 2));  // unchanged: the file stays as the other wrote it
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\r\nx=2\r\ny=3\r\n");
  disk.Write(kDiskIni, "[A]\nx=1\n");
  // The section header stays when its last entry is deleted.
  EXPECT_TRUE(ini.DeleteKey("x"));
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\r\n");

  std::filesystem::remove(disk.Host(kDiskIni));
  EXPECT_EQ(ini.ReadInt("y", -1), -1);
  // The file is built anew, beginning with the header of the section that is still selected.
  EXPECT_TRUE(ini.WriteInt("z", 4));
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\r\nz=4\r\n");
}

// Values outside 32 bits are clamped, not wrapped: 4294967296 and 0xFFFFFFFF both give INT32_MAX,
// the latter not -1. A leading 0 means octal, so 010 is 8, and reading stops at the first
// character that does not fit, so 12abc is 12.
TEST(IniFileRead, IntegersAsA32BitStrtol) {
  TempDisk disk;
  disk.Write(kDiskIni,
             "[N]\r\n"
             "dec=42\r\nneg=-5\r\nhex=0x1F\r\nHEX=0X1f\r\noct=010\r\nempty=\r\n"
             "big=4294967296\r\nsmall=-99999999999\r\nallbits=0xFFFFFFFF\r\n"
             "tail=12abc\r\nword=abc\r\nquoted=\"7\"\r\nplus=+8\r\n");
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "N"));
  struct Case {
    const char* key;
    int32_t expected;
  };
  // The default 99 appears only for the missing key; a key whose text is no number reads as 0.
  const std::vector<Case> cases = {
      {"dec", 42},         {"neg", -5},         {"hex", 31},
      {"HEX", 31},         {"oct", 8},          {"empty", 0},  // present but empty: not the default
      {"big", INT32_MAX},  {"small", INT32_MIN}, {"allbits", INT32_MAX},
      {"tail", 12},        {"word", 0},         {"quoted", 7},
      {"plus", 8},         {"absent", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInt(c.key, 99), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInt("absent", INT32_MIN), INT32_MIN);
}

// The value has two characters of two bytes each. A buffer of 4 has room for 3 bytes and the
// terminator, but the third byte would be half a character, so only the first one is kept.
TEST(IniFileRead, BufferCutsWholeCharacters) {
  TempDisk disk;
  disk.Write(kDiskIni, "[A]\r\nk=\x82\xA0\x82\xA2\r\n");  // あい
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  char buffer[4] = {'?', '?', '?', '?'};
  ini.ReadString("k", buffer, 4, "");
  EXPECT_STREQ(buffer, "\x82\xA0");
  // One byte has room for the terminator alone.
  char one[1] = {'?'};
  ini.ReadString("k", one, 1, "");
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(ini.ReadString("k", nullptr, 10, ""), nullptr);
}

// Used for writing and deleting; the delete cases leave value null because DeleteKey takes only
// the key.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// A replaced entry keeps the key as the file spells it and loses the blanks around it. A new key
// goes right behind the last entry of its section, ahead of blank lines and comments, or directly
// under the header when there is no entry. A new section is set off by one blank line, which is
// not doubled if already there.
TEST(IniFileWrite, ReplaceInsertAndAppend) {
  const std::vector<WriteCase> cases = {
      {"replace keeps the file's spelling", "[A]\nx=1\n", "a", "X", "5", "[A]\r\nx=5\r\n"},
      {"replace a spaced entry", "[A]\n  x = 1 \n", "A", "x", "7", "[A]\r\nx=7\r\n"},
      {"new key after the last entry", "[A]\nx=1\n\n; note\n[B]\ny=2\n", "A", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n\r\n; note\r\n[B]\r\ny=2\r\n"},
      {"new key in an empty section", "[A]\n; c\n[B]\n", "A", "k", "v",
       "[A]\r\nk=v\r\n; c\r\n[B]\r\n"},
      {"new section at the end", "[A]\nx=1", "B", "k", "v", "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"new section after a blank line", "[A]\nx=1\n\n", "B", "k", "v",
       "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"new file", std::nullopt, "B", "k", "v", "[B]\r\nk=v\r\n"},
      {"first of two sections", "[A]\nx=1\n[a]\nx=2\n", "a", "X", "9",
       "[A]\r\nx=9\r\n[a]\r\nx=2\r\n"},
      {"comments and unknown lines kept", ";c\r\njunk\r\n[A]\r\n  odd line  \r\nx=1\r\n", "A",
       "x", "2", ";c\r\njunk\r\n[A]\r\n  odd line  \r\nx=2\r\n"},
      {"Shift-JIS bytes as they are", "[A]\r\n", "A", "\x83\x5C", "\x83\x5C\x95\x5C",
       "[A]\r\n\x83\x5C=\x83\x5C\x95\x5C\r\n"},
  };
  for (const WriteCase& c : cases) {
    // A new disk for each case, so that no file is left over from the one before.
    TempDisk disk;
    disk.MakeDir("/game/save");
    if (c.before) disk.Write(kDiskIni, *c.before);
    TIniFile ini;
    ASSERT_TRUE(ini.Open(kIni, c.section));
    EXPECT_TRUE(ini.WriteString(c.key, c.value)) << c.name;
    EXPECT_EQ(disk.Read(kDiskIni), c.after) << c.name;
    // Reads the value back, so the written form is also one the reader understands.
    EXPECT_EQ(ini.ReadStdString(c.key, "DEF"), c.value) << c.name;
  }
}

// Deleting what is not there counts as success. In those cases the expected text still has LF,
// which shows that the file was not rewritten.
TEST(IniFileWrite, DeleteRemovesTheLineOrChangesNothing) {
  const std::vector<WriteCase> cases = {
      {"present", "[A]\nx=1\ny=2\n", "A", "X", nullptr, "[A]\r\ny=2\r\n"},
      {"absent key", "[A]\nx=1\n", "A", "q", nullptr, "[A]\nx=1\n"},
      {"absent section", "[A]\nx=1\n", "B", "x", nullptr, "[A]\nx=1\n"},
      {"commented key", "[A]\n;x=1\n", "A", "x", nullptr, "[A]\n;x=1\n"},
  };
  for (const WriteCase& c : cases) {
    TempDisk disk;
    disk.Write(kDiskIni, *c.before);
    TIniFile ini;
    ASSERT_TRUE(ini.Open(kIni, c.section));
    EXPECT_TRUE(ini.DeleteKey(c.key)) << c.name;
    EXPECT_EQ(disk.Read(kDiskIni), c.after) << c.name;
    EXPECT_EQ(ini.ReadStdString(c.key, "DEF"), "DEF") << c.name;
  }

  TempDisk disk;
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_TRUE(ini.DeleteKey("x"));
  EXPECT_FALSE(disk.Exists(kDiskIni));  // deleting from a missing file creates nothing
}

TEST(IniFileWrite, UnchangedValueLeavesTheFileAlone) {
  TempDisk disk;
  disk.Write(kDiskIni, "[A]\nx=1\n");
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_TRUE(ini.WriteInt("x", 1));
  // The LF line ends are still there; a rewrite would have made them CRLF.
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\nx=1\n");
}

TEST(IniFileWrite, IntegersBinaryAndRefusedNames) {
  TempDisk disk;
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_TRUE(ini.WriteInt("n", -12));
  const uint8_t data[] = {0x01, 0xAB, 0xFF};
  // The three bytes become the hex pairs 01, AB and FF, and one more pair, AB, follows them in the
  // stored text.
  EXPECT_TRUE(ini.WriteBinary("b", data, sizeof data));
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\r\nn=-12\r\nb=01ABFFAB\r\n");

  // Starts at 5 so that the 0 expected below must have been set by a read.
  uint32_t size = 5;
  EXPECT_EQ(ini.ReadBinary("b", nullptr, &size), 0u);
  EXPECT_EQ(ini.ReadBinaryAlloc("b", &size), nullptr);
  EXPECT_EQ(size, 0u);

  // Every refused write has to leave these bytes as they are. An equals sign in a key would move
  // the split between key and value, and a line break would start a new line in the file.
  const std::string before = disk.Read(kDiskIni);
  EXPECT_FALSE(ini.WriteString("", "v"));
  EXPECT_FALSE(ini.WriteString("a=b", "v"));
  EXPECT_FALSE(ini.WriteString("k", "line\r\nbreak"));
  EXPECT_FALSE(ini.WriteString("k\n", "v"));
  EXPECT_FALSE(ini.WriteString(nullptr, "v"));
  // SetSection takes the bad name without complaint; the refusal comes with the write.
  ini.SetSection("Bad]\n[Section");
  EXPECT_FALSE(ini.WriteString("k", "v"));
  EXPECT_EQ(disk.Read(kDiskIni), before);
}

TEST(IniFileWrite, ChangesGoThroughATemporaryFile) {
  TempDisk disk;
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  ASSERT_TRUE(ini.WriteString("x", "1"));
  ASSERT_TRUE(ini.WriteString("y", "2"));
  ASSERT_TRUE(ini.DeleteKey("x"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Host("/game/save"))) {
    names.push_back(entry.path().filename().string());
  }
  // Two writes and a delete have run, and nothing but the ini file is left in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"game.ini"});

  // A temporary file that cannot be made leaves the file as it was.
  disk.MakeDir("/game/save/game.ini.tmp");
  // The folder made above occupies the name of the temporary file, so the write fails before the
  // real file is touched and y keeps the value 2.
  EXPECT_FALSE(ini.WriteString("y", "3"));
  EXPECT_EQ(disk.Read(kDiskIni), "[A]\r\ny=2\r\n");
}

// Reads fall back to the default, but changes must fail: taking an unreadable file for an empty
// one would replace its contents with a single entry.
TEST(IniFileWrite, UnreadableFileIsNeverReplaced) {
  TempDisk disk;
  disk.MakeDir(kDiskIni);  // a folder where the file should be
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "A"));
  EXPECT_EQ(ini.ReadStdString("x", "DEF"), "DEF");
  EXPECT_FALSE(ini.WriteString("x", "1"));
  EXPECT_FALSE(ini.DeleteKey("x"));
  EXPECT_TRUE(disk.IsDir(kDiskIni));

  // A file beyond the size limit is treated the same way.
  TempDisk big;
  std::string bytes = "[A]\r\nx=1\r\n";
  // The file ends up 10 bytes over the limit, the length of the first two lines. The entry x=1
  // stands at the very start, so the default 5 below shows that the file is not read in part
  // either.
  bytes.append(TIniFile::kMaxIniFileSize, ';');
  big.Write(kDiskIni, bytes);
  TIniFile large;
  ASSERT_TRUE(large.Open(kIni, "A"));
  EXPECT_EQ(large.ReadInt("x", 5), 5);
  EXPECT_FALSE(large.WriteString("x", "2"));
  EXPECT_FALSE(large.DeleteKey("x"));
  EXPECT_EQ(std::filesystem::file_size(big.Host(kDiskIni)), bytes.size());
}

// One object is opened again and again here, each time with a new path and section. A null section
// gives "Main", and an empty file name becomes "win.ini".
TEST(IniFileOpen, CreatesTheFolderButNotTheFile) {
  TempDisk disk;
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "Status"));
  EXPECT_TRUE(disk.IsDir("/game/save"));
  EXPECT_FALSE(disk.Exists(kDiskIni));
  EXPECT_EQ(ini.GetSection(), "Status");

  // Both kinds of slash separate folders, and the two missing levels are made in one call.
  ASSERT_TRUE(ini.Open("/game\\a/b\\c.ini", nullptr));
  EXPECT_TRUE(disk.IsDir("/game/a/b"));
  EXPECT_EQ(ini.GetSection(), "Main");

  ASSERT_TRUE(ini.Open("plain.ini", "S"));  // no folder part: nothing is created
  ASSERT_TRUE(ini.WriteInt("k", 1));
  EXPECT_EQ(disk.Read("/plain.ini"), "[S]\r\nk=1\r\n");

  ASSERT_TRUE(ini.Open("", nullptr));
  EXPECT_EQ(ini.GetFileName(), "win.ini");
  ini.SetSection("X");
  ini.SetSection(nullptr);
  EXPECT_EQ(ini.GetSection(), "Main");
  ini.Close();

  // A plain file takes the place of the folder, so the folder cannot be made and Open fails.
  disk.Write("/game/file", "");
  EXPECT_FALSE(ini.Open("/game\\file\\x.ini", "S"));  // the folder exists as a file
}

}  // namespace
