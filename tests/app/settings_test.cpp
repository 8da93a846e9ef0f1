/*
 * Pins down how the settings object overlays an ini file on values the game has already set, and
 * how it saves options again. The fixture first applies the game's values. Read then keeps a
 * snapshot of the options and replaces those the file names, within limits. Write compares the
 * options with that snapshot, so a saved file holds differences and not a full dump. The order
 * matters: game values set after the read would be missing from the snapshot. The last tests check
 * the pattern test, the default font and access to volumes by number without a file.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "base/sjis.h"
#include "support/temp_disk.h"

namespace {

// The same file as seen from two sides: the code under test gets mixed separators, the test disk
// gets plain slashes. The tests work only if opening the first reaches the second.
constexpr const char* kIni = "/game\\save\\game.ini";
constexpr const char* kDiskIni = "/game/save/game.ini";

// The values a game writes over the engine defaults before the file is read.
void ConfigureLikeAGame(TSettings& s) {
  s.Name = "script.pak\\main.q9";
  s.Save = "save\\lumaren%02d.sav";
  s.SaveThumbnail = "save\\lumaren%02d.img";
  s.SaveCommon = "save\\lumaren00.sav";
  s.ScreenSize = {800, 600};
  s.RecordMax = 100;
  s.Status.Volume = s.Status.BgmVolume = s.Status.SeVolume = 153;
  s.Status.TextInterval = 3334;
}

class SettingsFile : public ::testing::Test {
protected:
  // Runs before each test body, so a later read takes its snapshot from the game's values and not
  // from the engine defaults.
  void SetUp() override { ConfigureLikeAGame(settings); }

  void ReadFrom(const std::string& bytes) {
    disk.Write(kDiskIni, bytes);
    TIniFile ini;
    // A failed ASSERT returns only from this helper; the calling test carries on with unread
    // settings.
    ASSERT_TRUE(ini.Open(kIni, "Status"));
    EXPECT_TRUE(settings.Read(ini));
  }
  bool WriteBack() {
    TIniFile ini;
    EXPECT_TRUE(ini.Open(kIni, "Status"));
    return settings.Write(ini);
  }
  std::string FileBytes() const { return disk.Read(kDiskIni); }

  TempDisk disk;
  TSettings settings;
};

TEST_F(SettingsFile, WritesOnlyWhatDiffersFromTheGameValues) {
  // Shift-JIS bytes of the engine's default font name. Since the file's value equals the snapshot,
  // its line is expected to vanish on writing.
  const std::string font = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
  ReadFrom(
      "[Status]\r\nWindowed=1\r\n\r\n"
      "[Q9Setting]\r\nTitle=Mine\r\nSave=custom%03d.sav\r\n\r\n"
      "[Q9Status]\r\nVolume=153\r\nSeVolume=100\r\nFont=" + font + "\r\nJoypad=2\r\n");

  EXPECT_EQ(settings.Status.Volume, 153);
  EXPECT_EQ(settings.Status.SeVolume, 100);
  EXPECT_EQ(settings.Status.BgmVolume, 153);  // absent: the game's value
  EXPECT_TRUE(settings.Status.Joypad);
  EXPECT_EQ(settings.Snapshot.SeVolume, 153);  // the snapshot holds the values before the read
  EXPECT_FALSE(settings.Snapshot.Joypad);
  EXPECT_EQ(settings.Title, "Mine");
  EXPECT_EQ(settings.Save, "custom%03d.sav");
  EXPECT_EQ(settings.Name, "script.pak\\main.q9");  // absent: the game's value
  EXPECT_EQ(settings.SaveThumbnail, "save\\lumaren%02d.img");

  // Differs from the game's 3334 and has no line in the file yet, so it is appended to the end of
  // its section.
  settings.Status.TextInterval = 6667;
  settings.Status.AutoText = true;
  settings.Title = "Changed in memory";  // configuration is never written
  EXPECT_TRUE(WriteBack());
  // Volume=153 and the font go because they match the snapshot, SeVolume=100 stays, and Joypad=2
  // comes back as 1 because the field is a flag. The other sections keep their bytes.
  EXPECT_EQ(FileBytes(),
            "[Status]\r\nWindowed=1\r\n\r\n"
            "[Q9Setting]\r\nTitle=Mine\r\nSave=custom%03d.sav\r\n\r\n"
            "[Q9Status]\r\nSeVolume=100\r\nJoypad=1\r\nTextInterval=6667\r\nAutoText=1\r\n");
}

TEST_F(SettingsFile, AnOptionChangedBackDisappears) {
  ReadFrom("[Q9Status]\r\nTextInterval=1667\r\nFont=Other Face\r\n");
  EXPECT_EQ(settings.Status.TextInterval, 1667);
  EXPECT_EQ(settings.Status.Font, "Other Face");
  // Back to the game's value, so the line read as 1667 has to be removed rather than rewritten as
  // 3334.
  settings.Status.TextInterval = 3334;
  EXPECT_TRUE(WriteBack());
  EXPECT_EQ(FileBytes(), "[Q9Status]\r\nFont=Other Face\r\n");
}

// A missing file is a normal first start: Read succeeds with the game's values, and Write succeeds
// without creating anything.
TEST_F(SettingsFile, NothingChangedWritesNoFile) {
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "Status"));
  EXPECT_TRUE(settings.Read(ini));
  EXPECT_EQ(settings.Status.Volume, 153);
  EXPECT_EQ(settings.Snapshot, settings.Status);
  EXPECT_TRUE(settings.Write(ini));
  EXPECT_FALSE(disk.Exists(kDiskIni));
}

TEST_F(SettingsFile, WriteReportsAFileThatCannotBeWritten) {
  // A directory at the file's path blocks writing, while reading still succeeds and leaves the
  // game's values.
  disk.MakeDir(kDiskIni);
  TIniFile ini;
  ASSERT_TRUE(ini.Open(kIni, "Status"));
  EXPECT_TRUE(settings.Read(ini));
  EXPECT_EQ(settings.Status.Volume, 153);
  // Gives Write a difference to store; with none it would have nothing to do and would report
  // success.
  settings.Status.Volume = 10;
  EXPECT_FALSE(settings.Write(ini));
}

TEST_F(SettingsFile, PairsParseAsScanfWould) {
  struct Case {
    const char* text;
    TSize size;
  };
  // Each half that fails to parse keeps the game's value. A space after the comma is skipped, but
  // one before it ends the match, so "1024 ,768" gives 1024 and 600. Parsing is decimal: "0x20,7"
  // reads 0, stops at the x, and the 0 is raised to 1. Sizes are limited to 1..4096.
  const std::vector<Case> cases = {
      {"1024,768", {1024, 768}},  {"1024", {1024, 600}},    {"1024, 768", {1024, 768}},
      {"1024 ,768", {1024, 600}}, {"x,768", {800, 600}},    {"", {800, 600}},
      {" -1,+5", {1, 5}},         {"99999,0", {4096, 1}},   {"0x20,7", {1, 600}},
  };
  for (const Case& c : cases) {
    // Reading only overlays, so without a fresh object one case's values would leak into the next.
    settings = TSettings();
    ConfigureLikeAGame(settings);
    ReadFrom(std::string("[Q9Setting]\r\nScreenSize=") + c.text + "\r\nMouseOffset=" + c.text +
             "\r\n");
    EXPECT_EQ(settings.ScreenSize, c.size) << c.text;
  }
  ReadFrom("[Q9Setting]\r\nMouseOffset=-5,9999\r\n");
  // An offset may be negative, unlike a size, but shares the upper limit of 4096.
  EXPECT_EQ(settings.MouseOffset, (TPoint{-5, 4096}));
}

TEST_F(SettingsFile, PatternsMustHoldOneIntegerConversion) {
  struct Case {
    const char* text;
    const char* save;
  };
  // These texts later serve as printf formats with one integer argument, so a rejected one leaves
  // the game's pattern in place.
  const std::vector<Case> cases = {
      {"slot%d.sav", "slot%d.sav"},
      {"100%%\\s%04X.sav", "100%%\\s%04X.sav"},
      {"s%s.sav", "save\\lumaren%02d.sav"},
      {"s%d%d.sav", "save\\lumaren%02d.sav"},
      {"plain.sav", "save\\lumaren%02d.sav"},
      {"s%n", "save\\lumaren%02d.sav"},
  };
  for (const Case& c : cases) {
    settings = TSettings();
    ConfigureLikeAGame(settings);
    ReadFrom(std::string("[Q9Setting]\r\nSave=") + c.text + "\r\nSaveThumbnail=" + c.text +
             "\r\nSaveCommon=" + c.text + "\r\n");
    EXPECT_EQ(settings.Save, c.save) << c.text;
    // The thumbnail has a different fallback name, so the check is that both fields accept or
    // reject the text together.
    EXPECT_EQ(settings.SaveThumbnail == c.text, settings.Save == c.text) << c.text;
    EXPECT_EQ(settings.SaveCommon, c.text);  // a plain name, never formatted
  }
}

TEST(IntegerPattern, AcceptsExactlyOneIntegerConversion) {
  struct Case {
    const char* pattern;
    bool ok;
  };
  // Flags, width and precision are allowed, and %% does not count as a conversion. Length
  // modifiers and * are refused, since they would change which arguments the format takes. Bytes
  // before the conversion may be Shift-JIS, even with a trail byte of 0x5C.
  const std::vector<Case> cases = {
      {"save\\a%02d.sav", true}, {"%i", true},     {"%u", true},      {"%x", true},
      {"%-+ 0#5.3o", true},      {"%%%d%%", true}, {"\x83\x5C%d", true},
      {"", false},               {"%%", false},    {"%d%x", false},   {"%s", false},
      {"%c", false},             {"%n", false},    {"%ld", false},    {"%*d", false},
      {"%5", false},             {"%d%", false},   {"%p%d", false},   {"100%", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIntegerPattern(c.pattern), c.ok) << c.pattern;
  // The explicit length keeps the NUL and what follows it; built from the literal alone, the
  // string would be just "%d" and pass.
  EXPECT_FALSE(IsIntegerPattern(std::string("%d\0%d", 5)));
}

TEST_F(SettingsFile, NumbersAreClampedToUsableRanges) {
  struct Case {
    const char* line;
    std::function<int32_t(const TSettings&)> field;
    int32_t expected;
  };
  auto volume = [](const TSettings& s) { return s.Status.Volume; };
  auto voice = [](const TSettings& s) { return s.Status.VoiceVolume; };
  auto interval = [](const TSettings& s) { return s.Status.TextInterval; };
  auto timeout = [](const TSettings& s) { return s.Status.AutoTextTimeout; };
  auto records = [](const TSettings& s) { return s.RecordMax; };
  auto textOff = [](const TSettings& s) { return s.Status.TextOff; };
  auto cdDrive = [](const TSettings& s) { return s.Status.CdDrive; };
  auto usedCd = [](const TSettings& s) { return s.UsedCd ? 1 : 0; };
  // Single numbers accept hex and octal prefixes, unlike the pairs: 0x80 is 128 and 010 is 8.
  // Input too large for 32 bits saturates, an empty value counts as 0, and CdDrive keeps a
  // negative number.
  const std::vector<Case> cases = {
      {"[Q9Status]\r\nVolume=999", volume, 255},
      {"[Q9Status]\r\nVolume=-5", volume, 0},
      {"[Q9Status]\r\nVoiceVolume=0x80", voice, 128},
      {"[Q9Status]\r\nTextInterval=100000", interval, 65535},
      {"[Q9Status]\r\nTextInterval=-1", interval, 0},
      {"[Q9Status]\r\nTextInterval=0", interval, 0},
      {"[Q9Status]\r\nAutoTextTimeout=-5000", timeout, -100},
      {"[Q9Status]\r\nAutoTextTimeout=99999999999", timeout, INT32_MAX},
      {"[Q9Status]\r\nTextOff=010", textOff, 8},
      {"[Q9Status]\r\nCdDrive=-7", cdDrive, -7},
      {"[Q9Setting]\r\nRecordMax=999999", records, 1000},
      {"[Q9Setting]\r\nRecordMax=-3", records, 0},
      {"[Q9Setting]\r\nRecordMax=", records, 0},
      {"[Q9Setting]\r\nUsedCd=3", usedCd, 1},
  };
  for (const Case& c : cases) {
    settings = TSettings();
    ConfigureLikeAGame(settings);
    ReadFrom(std::string(c.line) + "\r\n");
    EXPECT_EQ(c.field(settings), c.expected) << c.line;
  }
}

TEST(Settings, EngineFontIsTheShiftJisFace) {
  TSettings settings;
  // The literal here is UTF-8 while the field holds Shift-JIS bytes, so it is converted before
  // comparing.
  EXPECT_EQ(settings.Status.Font, Utf8ToSjisString("ＭＳ ゴシック"));
}

TEST(Settings, CategoriesByNumber) {
  TSettingsStatus status;
  status.SetVolume(2, 10);
  // Volumes set by number are limited to 0..255, so 300 becomes 255 and the -1 below becomes 0.
  status.SetVolume(0, 300);
  status.SetVolume(4, -1);
  status.SetMute(3, true);
  status.SetVolume(5, 1);
  status.SetMute(-1, true);
  EXPECT_EQ(status.BgmVolume, 10);
  EXPECT_EQ(status.Volume, 255);
  EXPECT_EQ(status.VoiceVolume, 0);
  EXPECT_TRUE(status.CdMute);
  EXPECT_EQ(status.GetVolume(2), 10);
  EXPECT_EQ(status.GetVolume(1), 255);
  EXPECT_EQ(status.GetVolume(5), 0);
  EXPECT_TRUE(status.GetMute(3));
  EXPECT_FALSE(status.GetMute(0));
  EXPECT_FALSE(status.GetMute(5));
  // Comparing whole objects also catches a stray write to a field that the checks above do not
  // name.
  TSettingsStatus untouched;
  untouched.BgmVolume = 10;
  untouched.Volume = 255;
  untouched.VoiceVolume = 0;
  untouched.CdMute = true;
  EXPECT_EQ(status, untouched);  // numbers outside 0..4 changed nothing
}

}  // namespace
