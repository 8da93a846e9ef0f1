// The backlog: recording from the message frames, the entry index of both layouts, scrolling and
// drawing a window of the history, the typing-speed escapes kept away from the text output job,
// the line-height guard, and the saved form with its damage checks inside the document set.
#include "scene/doc_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "doc_test_support.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"
#include "scene/doc_set.h"
#include "scene/text_out.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using doc_test::DocBytes;

// The default frames (gDocFrame, gDocLog) and a text output job of the test's own.
class LogHost : public TDocSetHost {
 public:
  TextOutDwarf* GetTextOutJob() override { return &Job; }
  TextOutDwarf Job;
};

class DocLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(doc_.CreateFrames()); }

  gDocLog& Log() { return *static_cast<gDocLog*>(doc_.GetLogFrame()); }
  gDocFrame& Frame0() { return *doc_.GetFrame(0); }

  // The voices of the entries drawn now, in drawing order.
  static std::vector<std::string> Voices(const gDocFrame& frame) {
    std::vector<std::string> voices;
    for (const TVoiceMark& mark : frame.VoiceMarks) voices.push_back(mark.Voice);
    return voices;
  }
  static std::vector<std::string> Range(const char* prefix, int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i));
    return names;
  }

  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};
  LogHost host_;
  gDoc doc_{&host_};
};

TEST_F(DocLogTest, ResetPlacesTheBacklogOverTheSceneWithRecordingOff) {
  gDocLog& log = Log();
  EXPECT_EQ(log.Area, (TRect{16, 16, 768, 568}));
  EXPECT_EQ(log.Mode, 6);
  EXPECT_EQ(log.Capacity, 4096);
  EXPECT_EQ(log.Blend, 255);
  EXPECT_EQ(log.VisibleMode, 0);
  EXPECT_FALSE(log.RecLog);
  EXPECT_TRUE(log.IsPageMode());
  // Mode 6 records nothing; bit 0 turns recording on, and a page end is recorded as a mark.
  Frame0().CmdString("ab");
  Frame0().NewPage();
  EXPECT_EQ(DocBytes(log), "");
  log.Mode = 7;
  Frame0().CmdString("cd");
  Frame0().CmdBold(true);
  Frame0().NewPage();
  EXPECT_EQ(DocBytes(log), "cd\\b\\p");
  EXPECT_EQ(log.DocNum, 2);
}

TEST_F(DocLogTest, PageModeKeepsOnePageAnEntryAndScrollsByPages) {
  Log().Mode = 7;
  Frame0().CmdString("\\v(p1)a");
  Frame0().NewPage();
  Frame0().CmdString("\\v(p2)bb");
  Frame0().NewPage();
  EXPECT_EQ(Log().LineStarts.size(), 2u);
  Frame0().CmdString("\\v(p3)c");
  // A page mark without text since the last one begins no entry.
  Frame0().NewPage();
  Frame0().NewPage();
  Frame0().CmdString("\\v(p4)d");
  ASSERT_EQ(Log().EntryCount(), 4);

  doc_.ShowLog();
  EXPECT_EQ(Voices(Log()), (std::vector<std::string>{"p4"}));
  EXPECT_TRUE(doc_.ScrollLog(-1));
  EXPECT_EQ(Voices(Log()), (std::vector<std::string>{"p3"}));
  EXPECT_TRUE(doc_.ScrollLog(-2));
  EXPECT_EQ(Voices(Log()), (std::vector<std::string>{"p1"}));
  EXPECT_FALSE(doc_.ScrollLog(-1));  // the oldest: nothing changes
  EXPECT_TRUE(doc_.ScrollLog(1));
  EXPECT_EQ(Voices(Log()), (std::vector<std::string>{"p2"}));
  EXPECT_TRUE(doc_.ScrollLog(10));
  EXPECT_EQ(Voices(Log()), (std::vector<std::string>{"p4"}));
  EXPECT_FALSE(doc_.ScrollLog(1));  // the newest
  doc_.HideLog();
  EXPECT_FALSE(doc_.ScrollLog(-1));
}

TEST_F(DocLogTest, LineModeShowsTheLinesThatFitAndOneClippedLineMore) {
  gDocLog& log = Log();
  log.Mode = 1;  // line mode, recording
  log.SetArea(TRect{16, 16, 784, 568});  // 552 high: 16 lines of 33 pixels
  ASSERT_EQ(log.EntriesInView(), 16);
  for (int i = 0; i < 30; ++i) {
    if (i > 0) Frame0().CmdNewLine();
    Frame0().CmdString(("\\v(L" + std::to_string(i) + ")x").c_str());
    // The frame's own page would run out of room; the backlog keeps it all.
    if (i % 4 == 3) Frame0().NewPage();
  }
  doc_.ShowLog();
  EXPECT_EQ(Voices(log), Range("L", 14, 29));
  ASSERT_FALSE(log.VoiceMarks.empty());
  EXPECT_EQ(log.VoiceMarks.front().Y, 9);
  EXPECT_TRUE(doc_.ScrollLog(-1));
  EXPECT_EQ(Voices(log), Range("L", 13, 29));
  EXPECT_EQ(log.VoiceMarks.back().Y, 9 + 16 * 33);  // below the area: clipped by the surface
  EXPECT_TRUE(doc_.ScrollLog(-100));
  EXPECT_EQ(Voices(log), Range("L", 0, 16));
  EXPECT_FALSE(doc_.ScrollLog(-1));
}

TEST_F(DocLogTest, LineModeDrawsNoEmptyLines) {
  gDocLog& log = Log();
  log.Mode = 1;
  // Two line feeds and a page mark between texts give one line break; the pen commands of the
  // stream are line feeds too.
  const std::string text = std::string("\\v(a)ab\\n\\n\\p\\v(c)cd\\x:\x05") + '\0' + "\\v(e)e";
  log.CmdText(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(log.EntryCount(), 3);
  log.Open();
  ASSERT_EQ(log.VoiceMarks.size(), 3u);
  EXPECT_EQ(log.VoiceMarks[0].Y, 9);
  EXPECT_EQ(log.VoiceMarks[1].Y, 9 + 33);
  EXPECT_EQ(log.VoiceMarks[2].Y, 9 + 66);
  EXPECT_EQ(log.VoiceMarks[2].X, 0);
}

TEST_F(DocLogTest, AHangingFullStopBelongsToTheLineItHangsOn) {
  gDocLog& log = Log();
  log.Mode = 1;
  log.SetArea(TRect{0, 0, 736, 552});  // 28 full-width characters a line
  std::string text;
  for (int i = 0; i < 28; ++i) text += "\x82\xA0";  // あ
  text += "\x81\x42";                               // 。 hangs
  text += "\x82\xA2";                               // い begins the next entry
  log.CmdString(text.c_str());
  ASSERT_EQ(log.LineStarts.size(), 1u);
  EXPECT_EQ(log.LineStarts[0], 28 * 2 + 2);
}

TEST_F(DocLogTest, TypingSpeedEscapesOfTheHistoryLeaveTheTextOutputJobAlone) {
  gDocLog& log = Log();
  log.Mode = 7;
  Frame0().CmdString("\\m(250)\\qab");
  // The frame sets the job as it types.
  EXPECT_EQ(host_.Job.GetInterval(), 250);
  host_.Job.Reset();
  // Recording, opening, scrolling and laying the backlog out again never reach it.
  Frame0().NewPage();
  Frame0().CmdString("\\m(9)\\Qcd");
  host_.Job.Reset();
  doc_.ShowLog();
  doc_.ScrollLog(-1);
  log.Relayout();
  EXPECT_EQ(host_.Job.GetInterval(), 1);
  EXPECT_TRUE(host_.Job.IsIntervalEnabled());
  for (const char mode : {1, 7}) {
    log.Mode = mode;
    log.CmdString("\\m(77)\\q");
    log.Open();
    EXPECT_EQ(host_.Job.GetInterval(), 1);
  }
}

TEST_F(DocLogTest, ALineHeightOfZeroScrollsNothing) {
  struct Case {
    const char* name;
    int32_t lh;
    int32_t fontSize;
  };
  const Case cases[] = {
      {"LH 0", 0, 24},
      {"font size 0", 140, 0},
      {"negative LH", -50, 24},
      {"rounds to 0", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_.Reset();
    gDocLog& log = Log();
    log.Mode = 1;
    log.CmdString("ab\\ncd\\nef");
    log.LH = c.lh;
    log.FontSize = c.fontSize;
    log.Relayout();
    EXPECT_EQ(log.EntriesInView(), 0);
    doc_.ShowLog();
    EXPECT_FALSE(doc_.ScrollLog(-1));
    EXPECT_FALSE(doc_.ScrollLog(1));
    EXPECT_EQ(log.ScrollPos, 0);
    doc_.HideLog();
  }
}

TEST_F(DocLogTest, TheHistorySurvivesSaveAndLoadAndNeverRecordsIntoItself) {
  gDocLog& log = Log();
  log.Mode = 7;
  log.FontSize = 20;
  log.Relayout();
  Frame0().CmdString("\\v(p1)a");
  Frame0().NewPage();
  Frame0().CmdString("\\v(p2)b");
  Frame0().NewPage();
  Frame0().CmdString("\\v(p3)c");
  log.RecLog = true;  // as a damaged or foreign save could have it
  const Bytes bytes = Store([&](TArchive* a) { doc_.Serialize(a); });

  LogHost otherHost;
  gDoc loaded(&otherHost);
  ASSERT_TRUE(loaded.CreateFrames());
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(load.position(), bytes.size());
  auto& loadedLog = *static_cast<gDocLog*>(loaded.GetLogFrame());
  EXPECT_EQ(loadedLog.Mode, 7);
  EXPECT_FALSE(loadedLog.RecLog);
  EXPECT_EQ(loadedLog.FontSize, 20);
  EXPECT_EQ(DocBytes(loadedLog), DocBytes(log));
  EXPECT_EQ(loadedLog.LineStarts, log.LineStarts);
  loaded.ShowLog();
  EXPECT_EQ(Voices(loadedLog), (std::vector<std::string>{"p3"}));
  EXPECT_TRUE(loaded.ScrollLog(-2));
  EXPECT_EQ(Voices(loadedLog), (std::vector<std::string>{"p1"}));
  loaded.HideLog();
  // Recording goes on once, into the loaded history.
  const std::string before = DocBytes(loadedLog);
  loaded.GetFrame(0)->CmdString("d");
  EXPECT_EQ(DocBytes(loadedLog), before + "d");
}

// A damaged saved set leaves every frame, the backlog and the set's own fields as they were, even
// when the damage comes after frames that were sound.
TEST_F(DocLogTest, DamageAnywhereInTheSetLeavesTheDocumentsAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(gDoc&)> damage;  // on the set that is saved
    size_t cut;                         // bytes cut off the end of the saved form
  };
  const Case cases[] = {
      {"frame 5 interpreted beyond its stream",
       [](gDoc& d) { d.GetFrame(5)->LastPos = 1000; }, 0},
      {"frame 7's area wider than any screen",
       [](gDoc& d) { d.GetFrame(7)->Area = TRect{0, 0, 5000, 10}; }, 0},
      {"the backlog's area higher than any screen",
       [](gDoc& d) { d.GetLogFrame()->Area = TRect{0, 0, 10, 4200}; }, 0},
      {"the backlog's Capacity cut off", [](gDoc&) {}, 3},
      {"the symbol table cut off", [](gDoc& d) { d.AddSymbol('S', "s.png"); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogHost sourceHost;
    gDoc source(&sourceHost);
    ASSERT_TRUE(source.CreateFrames());
    static_cast<gDocLog*>(source.GetLogFrame())->Mode = 7;
    for (int32_t i = 0; i < 8; ++i) source.GetFrame(i)->CmdString("saved");
    source.SetFrameNo(4);
    c.damage(source);
    Bytes bytes = Store([&](TArchive* a) { source.Serialize(a); });
    ASSERT_GT(bytes.size(), c.cut);
    bytes.resize(bytes.size() - c.cut);

    doc_.Reset();
    Log().Mode = 5;
    Frame0().CmdString("kept");
    doc_.SetFrameNo(2);
    const std::string logBefore = DocBytes(Log());
    LoadFixture load(bytes);
    ExpectDamage([&] { doc_.Serialize(load.archive()); });
    EXPECT_EQ(DocBytes(Frame0()), "kept");
    EXPECT_EQ(DocBytes(*doc_.GetFrame(5)), "");
    EXPECT_EQ(doc_.GetFrameNo(), 2);
    EXPECT_EQ(Log().Mode, 5);
    EXPECT_EQ(DocBytes(Log()), logBefore);
    EXPECT_EQ(doc_.GetSymbolTable(), "");
  }
}

}  // namespace
