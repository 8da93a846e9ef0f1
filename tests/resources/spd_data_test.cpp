// WSD definitions: the ini reader, the kind check, textures, chips, step keywords, and the counts
// a file cannot make large.
#include "resources/spd_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/image_set.h"
#include "resources/ini_reader.h"
#include "spd_test_support.h"

namespace {

using spd_test::ParseText;
using spd_test::TestSpdData;

TEST(IniReader, SectionsAndKeysAreExactAndTheFirstLineWins) {
  // Lines end in CR LF, LF or a bare CR, and section A is opened twice, so late and other at the
  // end still belong to it.
  std::string text =
      "top=1\r\n[A]\r\nkey=one\r\nkey=two\r\n key=blank\r\n[a]\nkey=lower\n[B]\nn=0x10\nm=010\n"
      "e=\nlist=1, 2,,x\n[A]\nlate=yes\rother=cr";
  TMemoryStream stream(text.data(), static_cast<uint32_t>(text.size()), 0);
  TIniReader ini;
  ini.ReadAll(stream);
  ini.SelectSection("A");
  EXPECT_EQ(ini.GetString("key", "-"), "one");
  // The blank before the key is part of its name, which keeps this line apart from the duplicate
  // key lines.
  EXPECT_EQ(ini.GetString(" key", "-"), "blank");
  EXPECT_EQ(ini.GetString("late", "-"), "yes");
  EXPECT_EQ(ini.GetString("other", "-"), "cr");
  EXPECT_EQ(ini.GetString("top", "-"), "-");  // before any section
  ini.SelectSection("a");
  EXPECT_EQ(ini.GetString("key", "-"), "lower");
  ini.SelectSection("B");
  // Numbers follow the C prefixes: 0x10 is 16, and 010 is octal, so 8.
  EXPECT_EQ(ini.GetInt("n", -1), 16);
  EXPECT_EQ(ini.GetInt("m", -1), 8);
  // An empty value gives the default, as a missing key does, not 0.
  EXPECT_EQ(ini.GetInt("e", -1), -1);
  EXPECT_EQ(ini.GetInt("none", -2), -2);
  std::vector<std::string> list;
  // Items keep their blanks, and the empty one between two commas counts, so four come back.
  EXPECT_EQ(ini.GetList("list", &list), 4);
  EXPECT_EQ(list, (std::vector<std::string>{"1", " 2", "", "x"}));
  // The four items from the call before must be gone: an empty value clears the list.
  EXPECT_EQ(ini.GetList("e", &list), 0);
  EXPECT_TRUE(list.empty());
  // Values past 32 bits are clamped to the nearest limit instead of wrapping.
  EXPECT_EQ(IniNumber("99999999999"), INT32_MAX);
  EXPECT_EQ(IniNumber("-99999999999"), INT32_MIN);
}

TEST(SpdData, OnlyTheKindWsdLoads) {
  // The compare is exact: lower case, a missing key and a blank before or after the word all fail.
  for (const char* kind : {"kind=wsd", "", "kind=WSD ", "kind= WSD"}) {
    SCOPED_TRACE(kind);
    TestSpdData data;
    EXPECT_FALSE(ParseText(data, std::string("[FileInfo]\n") + kind + "\nnumTexture=1\n"));
    EXPECT_TRUE(data.Requested.empty());
  }
  TestSpdData data;
  EXPECT_TRUE(ParseText(data, "[FileInfo]\nkind=WSD\n"));
  EXPECT_EQ(data.GetTextureCount(), 0);
}

// Good entries mixed with planted faults: a texture that does not load, a chip with too few
// values, a texture index of 7, a gap at Step3 and the unknown keyword jump.
constexpr const char* kDefinition =
    "[FileInfo]\n"
    "kind=WSD\n"
    "numTexture=3\n"
    "numCharactor=2\n"
    "numAnimation=2\n"
    "[Texture]\n"
    "File0=tex64x32:ff102030\n"
    "File1=missing.png\n"
    "File2=tex8x8:ffffffff;t\n"
    "[Charactor_0]\n"
    "numChip=3\n"
    "Chip0=0,10,20,0,0,64,32\n"
    "Chip1=0,10,20\n"
    "Chip2=0,1,1,0,0,4,4\n"
    "[Charactor_1]\n"
    "numChip=1\n"
    "Chip0=7,0,0,0,0,4,4\n"
    "[Animation_0]\n"
    "comment=walk\n"
    "Step0=time,3,1\n"
    "Step1=flag,2,1\n"
    "Step2=flag,3,0\n"
    "Step4=end\n"
    "[Animation_1]\n"
    "Step0=blend,128,0\n"
    "Step1=zoom,2000,1500,4\n"
    "Step2=jump,1\n"
    "Step3=for\n"
    "Step4=mark\n"
    "Step5=next\n"
    "Step6=until\n"
    "Step7=hide\n"
    "Step8=show\n"
    "Step9=pause\n"
    "Step10=end\n";

TEST(SpdData, ParsesTexturesChipsAndSteps) {
  TestSpdData data;
  ASSERT_TRUE(ParseText(data, kDefinition, "chara"));
  EXPECT_EQ(data.Requested, (std::vector<std::string>{"chara|tex64x32:ff102030",
                                                      "chara|missing.png",
                                                      "chara|tex8x8:ffffffff;t"}));
  ASSERT_EQ(data.GetTextureCount(), 3);
  EXPECT_NE(data.Textures[0], nullptr);
  // A texture that fails keeps its slot as null, so the indexes the chips use stay right.
  EXPECT_EQ(data.Textures[1], nullptr);
  // Four bytes a pixel: 8192 + 256 = 8448, with nothing added for the missing texture.
  EXPECT_EQ(data.GetTextureBytes(), 64 * 32 * 4 + 8 * 8 * 4);

  ASSERT_EQ(data.GetCharacterCount(), 2);
  const TImageSet& first = *data.Characters[0];
  ASSERT_EQ(first.Members.size(), 3u);
  EXPECT_EQ(first.Members[0].GetImage(), data.Textures[0]);
  EXPECT_EQ(first.Members[0].GetPos(), (TPoint{10, 20}));
  EXPECT_EQ(first.Members[0].GetSrcRect(), (TRect{0, 0, 64, 32}));
  // "Chip1" has three values: it and every chip after it stay empty.
  EXPECT_EQ(first.Members[1].GetImage(), nullptr);
  EXPECT_EQ(first.Members[2].GetImage(), nullptr);
  // A texture index past the textures leaves the chip without an image.
  EXPECT_EQ(data.Characters[1]->Members[0].GetImage(), nullptr);

  // Steps are stored in a common shape, not in the order of the text. For blend the level 128 goes
  // third, after the duration 0; for flag the last value picks the on or off operation and the
  // index goes third; zoom is given in thousandths, so 2000,1500,4 becomes 2.0 and 1.5 with
  // duration 4.
  ASSERT_EQ(data.GetAnimationCount(), 2);
  // "Step3" is missing: the list ends at three steps.
  EXPECT_EQ(data.Animations[0], (std::vector<TSpdStep>{{SpdOpTime, 3, 1, 0, 0},
                                                       {SpdOpFlagOn, 0, 2, 0, 0},
                                                       {SpdOpFlagOff, 0, 3, 0, 0}}));
  // An unknown keyword adds no step.
  EXPECT_EQ(data.Animations[1],
            (std::vector<TSpdStep>{{SpdOpBlend, 0, 128, 0, 0},
                                   {SpdOpZoom, 4, 0, 2.0f, 1.5f},
                                   {SpdOpFor, 0, 0, 0, 0},
                                   {SpdOpMark, 0, 0, 0, 0},
                                   {SpdOpNext, 0, 0, 0, 0},
                                   {SpdOpUntil, 0, 0, 0, 0},
                                   {SpdOpHide, 0, 0, 0, 0},
                                   {SpdOpShow, 0, 0, 0, 0},
                                   {SpdOpPause, 0, 0, 0, 0},
                                   {SpdOpEnd, 0, 0, 0, 0}}));

  data.Clear();
  EXPECT_EQ(data.Releases, 2);  // the two textures that loaded
  EXPECT_EQ(data.GetTextureCount(), 0);
  EXPECT_EQ(data.GetCharacterCount(), 0);
  EXPECT_TRUE(data.Name.empty());
}

// Counts from the file are bounded by the lines there and by 65536: a short file cannot ask for
// millions of textures, characters, chips or animations.
TEST(SpdData, CountsAreBoundedByTheFile) {
  TestSpdData data;
  ASSERT_TRUE(ParseText(data,
                        "[FileInfo]\nkind=WSD\nnumTexture=2000000000\nnumCharactor=0x7fffffff\n"
                        "numAnimation=-5\n[Charactor_0]\nnumChip=1000000000\n"));
  EXPECT_EQ(data.GetTextureCount(), 7);  // the lines of the file
  EXPECT_EQ(data.GetCharacterCount(), 7);
  // A negative count is taken as 0.
  EXPECT_EQ(data.GetAnimationCount(), 0);
  EXPECT_EQ(data.Characters[0]->Members.size(), 7u);
  EXPECT_TRUE(data.Characters[1]->Members.empty());

  // Chips of every character together stay within 65536.
  std::string text = "[FileInfo]\nkind=WSD\nnumCharactor=4\n";
  for (int i = 0; i < 4; ++i) text += "[Charactor_" + std::to_string(i) + "]\nnumChip=40000\n";
  // Blank lines count as lines, so these lift the line bound above 65536 and leave the fixed limit
  // to act.
  text += std::string(70000, '\n');
  TestSpdData many;
  ASSERT_TRUE(ParseText(many, text));
  size_t chips = 0;
  for (const auto& character : many.Characters) chips += character->Members.size();
  // The four characters ask for 160000 chips in all, and each request of 40000 is under the limit
  // alone, so only a total kept across characters gives this sum.
  EXPECT_EQ(chips, 65536u);
}

}  // namespace
