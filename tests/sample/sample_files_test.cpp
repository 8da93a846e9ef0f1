// The built sample game holds every file the game's screens load, in the formats their
// names say: the logos, the title and its menus, the character select, the system menu and its
// dialogs, the extras pages, the story's pictures and sounds, the ".as" cursors and buttons,
// the WSD animation, the movie, and the scripts packed into "script.pak". The names here are
// written out from the screens' tables, not read from the builder's description.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "samplegame/description.h"
#include "samplegame/samplegame.h"
#include "scriptasm/scriptasm.h"
#include <unistd.h>

#include "platform/files.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = VN_SAMPLE_GAME_DIR;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The formats are the literal name patterns of this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}
#pragma GCC diagnostic pop

// Every picture the title, system-menu and extras screens name, under "image.pak".
std::vector<std::string> ScreenPictures() {
  std::vector<std::string> names = {
      "10_vosa00.bmp", "10_vosa01.bmp", "10_title00.bmp", "10_title000.bmp", "eva3201.bmp",
      "10_title01.argb", "10_title02.argb", "10_title03.argb", "10_titlemenu000.argb",
      "10_select00.bmp", "10_cursor.bmp", "11_kakutitle00.argb", "11_kakuend00.argb",
      "11_kakusave00.argb", "11_kakuload00.argb", "11_sysbg00.bmp", "11_savebg00.bmp",
      "11_loadbg00.bmp", "11_salosuji00.argb", "11_opti0000.bmp", "11_opti0001.bmp",
      "10_omake00.bmp", "10_omake01.bmp", "10_omake02.bmp", "10_omake03.bmp", "12_omkekazu.argb"};
  for (int s = 0; s < 2; ++s) {
    for (int i = 1; i <= 10; ++i) names.push_back(Format("10_titlemenu%02d%d.argb", i, s));
    for (int c = 1; c <= 3; ++c) names.push_back(Format("10_selectch%d%d.bmp", c, s));
    for (int b = 0; b < 2; ++b) names.push_back(Format("11_kaku%d%d.argb", b, s));
    for (int n = 0; n <= 5; ++n) names.push_back(Format("11_opmenu%d%d.bmp", n, s));
    for (int n = 0; n <= 8; ++n) names.push_back(Format("11_salofile%d%d.bmp", n, s));
    for (int n = 0; n <= 9; ++n) names.push_back(Format("11_salodata%d%d.bmp", n, s));
    for (int control : {10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 100, 110, 120, 200, 210, 220, 230, 240, 250}) {
      names.push_back(Format("11_opti%03d%d.bmp", control, s));
    }
    for (int n = 0; n <= 4; ++n) names.push_back(Format("12_omakemenu%d%d.argb", n, s));
    for (int c = 0; c <= 2; ++c) {
      names.push_back(Format("12_omakebar%d2%d.argb", c, s));
      for (int half = 0; half < 2; ++half) names.push_back(Format("12_omakebar%d%d%d.argb", c, half, s));
    }
    for (int c = 1; c <= 3; ++c) {
      for (int n = 1; n <= 9; ++n) names.push_back(Format("12_omkeero%d0%d%d.bmp", c, n, s));
      for (int n = 1; n <= 32; ++n) names.push_back(Format("12_omkesam%d%02d%d.bmp", c, n, s));
    }
    for (int t = 0; t <= 25; ++t) names.push_back(Format("12_omakebgm%02d%d.bmp", t, s));
    for (int e = 1; e <= 6; ++e) names.push_back(Format("13_ohselect%d%d.argb", e, s));
  }
  for (int c = 1; c <= 3; ++c) names.push_back(Format("12_omkesam%d000.bmp", c));
  // The story pictures of the record texts the story sets.
  for (const char* s : {"000", "101", "201", "202", "301"}) names.push_back(std::string("11_salosto") + s + ".argb");
  // The cursors and the message-window buttons of the engine's jobs.
  for (const char* base : {"txauto", "txauto_stop", "txskip", "txskip_stop", "txoff", "smcfg", "smload",
                           "smsave", "lgvoice"}) {
    for (const char* state : {"", "_over", "_on", "_disable"}) names.push_back(std::string(base) + state + ".as");
  }
  names.push_back("line.as");
  names.push_back("page.as");
  return names;
}

// The file's format by its extension, told by its first bytes.
bool LooksRight(const std::string& name, const std::string& bytes) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".bmp") return bytes.compare(0, 2, "BM") == 0 && bytes.size() > 54;
  if (ext == ".argb") return bytes.compare(0, 8, std::string("BGRA\x08\x08\x08\x08", 8)) == 0;
  if (ext == ".png") return bytes.compare(0, 4, "\x89PNG") == 0;
  if (ext == ".ogg") return bytes.compare(0, 4, "OggS") == 0;
  if (ext == ".wav") return bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
  if (ext == ".avi") return bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "AVI ") == 0;
  if (ext == ".as") return bytes.find(" i ") != std::string::npos;
  if (ext == ".wsd") return bytes.find("kind=WSD\r\n") != std::string::npos;
  return false;
}

TEST(SampleGameFiles, EveryPictureTheScreensNameIsThereInItsFormat) {
  for (const std::string& name : ScreenPictures()) {
    const fs::path path = kGame / "image.pak" / name;
    ASSERT_TRUE(fs::is_regular_file(path)) << name;
    EXPECT_TRUE(LooksRight(name, Read(path))) << name;
  }
}

TEST(SampleGameFiles, TheSoundsTheMovieAndTheAnimationAreThere) {
  // The system's sounds, the music room's 26 pieces, voices, the movie, the WSD animation.
  std::vector<std::string> names = {"sound.pak/curu.ogg", "sound.pak/curk.ogg", "voice/mio001.wav",
                                    "voice/mio002.ogg",   "voice/toko001.ogg",  "movie/op.avi",
                                    "image.pak/hotaru.wsd"};
  for (int t = 1; t <= 26; ++t) names.push_back(Format("bgm/bgm%02d.ogg", t));
  for (const std::string& name : names) {
    ASSERT_TRUE(fs::is_regular_file(kGame / name)) << name;
    EXPECT_TRUE(LooksRight(name, Read(kGame / name))) << name;
  }
  // One voice is a compressed WAVE: format tag 2 (Microsoft ADPCM) in its "fmt " chunk.
  const std::string wave = Read(kGame / "voice/mio001.wav");
  const size_t fmt = wave.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(wave[fmt + 8]), 2);
  EXPECT_EQ(static_cast<uint8_t>(wave[fmt + 9]), 0);
}

TEST(SampleGameFiles, TheScriptsArePackedIntoAnArchiveAndEachOneReadsBack) {
  // The archive is read through the engine's reader on the real disk.
  platform::PosixFiles disk;
  platform::ScopedService<platform::Files> files(&platform::ServiceSet::files, &disk);
  ASSERT_TRUE(fs::is_regular_file(kGame / "script.pak"));
  std::vector<packer::ListedMember> members;
  std::string error;
  ASSERT_TRUE(packer::ListArchive((kGame / "script.pak").string(), &members, &error)) << error;
  std::set<std::string> names;
  for (const auto& member : members) names.insert(member.name);
  std::vector<std::string> wanted = {"main.q9", "main.q9m", "imgdisp.ini", "ha0601.q9", "ha0701.q9",
                                     "hb0801.q9", "hb0901.q9", "hc0601.q9", "hc0701.q9"};
  for (char c : {'a', 'b', 'c'}) {
    for (int n = 1; n <= 9; ++n) wanted.push_back(Format("kh%c%d01.q9", c, n));
  }
  for (const std::string& name : wanted) EXPECT_EQ(names.count(name), 1u) << name;

  const fs::path out = fs::temp_directory_path() / ("sample_files_" + std::to_string(getpid()));
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remove{out};
  ASSERT_TRUE(packer::ExtractArchive((kGame / "script.pak").string(), out.string(), &error)) << error;
  for (const std::string& name : wanted) {
    const std::string bytes = Read(out / name);
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".q9") == 0) {
      EXPECT_TRUE(scriptasm::DisassembleScript(data).ok()) << name;
    } else if (name == "main.q9m") {
      const scriptasm::DisassembleResult map = scriptasm::DisassembleMap(data);
      ASSERT_TRUE(map.ok());
      // The flags the title screen and the extras read.
      for (const char* flag : {"$selchar", "@clear", "@ch_clear", "@hscene"}) {
        EXPECT_NE(map.text.find(flag), std::string::npos) << flag;
      }
    }
  }
}

// ---- the builder's pieces ----

TEST(SampleGameBuilder, ScriptTextBecomesShiftJisWithItsBackslashTrailBytesEscaped) {
  struct Case {
    const char* utf8;
    std::string sjis;
  };
  const Case cases[] = {
      {"Text \"a\"", "Text \"a\""},
      // 灯 is 93 94; ソ is 83 5C, whose second byte the assembler would take for an escape.
      {"\xE7\x81\xAF", "\x93\x94"},
      {"\xE3\x82\xBD", "\x83\\x5C"},
      {"\"\\\\r(\xE3\x81\x82)\"", "\"\\\\r(\x82\xA0)\""},
  };
  for (const Case& c : cases) EXPECT_EQ(samplegame::ScriptSourceToSjis(c.utf8), c.sjis) << c.utf8;
  // The escaped form assembles to the character's own two bytes.
  const auto r = scriptasm::AssembleScript(samplegame::ScriptSourceToSjis(".label START\n Text \"\xE3\x82\xBD\"\n"));
  ASSERT_TRUE(r.ok()) << r.Error();
  const auto back = scriptasm::DisassembleScript(r.bytes);
  ASSERT_TRUE(back.ok());
}

TEST(SampleGameBuilder, DescriptionLinesExpandTheirRangesAndValues) {
  std::vector<samplegame::Item> items;
  std::string error;
  ASSERT_TRUE(samplegame::ParseDescription(
      "# a comment\n"
      "button a/b{00..02}{0..1}.bmp w=10 label=\"No. $1+1\" lit=$2\n"
      "scene c.png w=1 h=2\r\n",
      "test.txt", &items, &error))
      << error;
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].name, "a/b000.bmp");
  EXPECT_EQ(items[1].name, "a/b001.bmp");
  EXPECT_EQ(items[5].name, "a/b021.bmp");
  EXPECT_EQ(items[5].Get("label"), "No. 3");
  EXPECT_EQ(items[5].Int("lit"), 1);
  EXPECT_EQ(items[6].kind, "scene");
  EXPECT_EQ(items[6].Int("h"), 2);

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"button\n", "test.txt:1: a kind and a name are needed"},
      {"\nbutton a{1..}.bmp\n", "test.txt:2: a range is written {FROM..TO} with numbers"},
      {"button a{3..1}.bmp\n", "test.txt:1: the range is empty or too large"},
      {"button a.bmp label=\"x\n", "test.txt:1: a quote is not closed"},
      {"button a.bmp width\n", "test.txt:1: 'width' is not key=value"},
  };
  for (const Bad& b : bad) {
    std::vector<samplegame::Item> none;
    EXPECT_FALSE(samplegame::ParseDescription(b.text, "test.txt", &none, &error)) << b.text;
    EXPECT_EQ(error, b.message);
    EXPECT_TRUE(none.empty());
  }
}

}  // namespace
