// The click wait: its time limits, the ways it ends (advance release, skipping, auto mode with
// the voice, its own timeout), what its end does to the frame and the input, where it puts the
// cursor, the cursor files it loads, and its saved form.
#include "scene/click_jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input.h"
#include "graphics/anim_test_support.h"
#include "scene/doc_frame.h"
#include "support/archive_bytes.h"

namespace {

using anim_test::FakeAnimHost;
using archive_bytes::Bytes;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

class FakeClickHost : public TClickHost {
 public:
  int32_t UpdateClock() override { return static_cast<int32_t>(Clock); }
  int32_t GetClock() override { return static_cast<int32_t>(Clock); }
  bool IsSuspended() override { return Suspended; }
  bool IsSkipping() override { return Skipping; }
  void SetIdleRender(bool on) override { IdleRender.push_back(on); }
  void RequestRedraw() override { ++Redraws; }
  gDocFrame* GetCurrentDocFrame() override { return &Frame; }
  uint32_t GetAdvanceKeys() override { return BtnMouse1 | BtnDecide; }
  uint32_t GetReleasedButtons() override { return Released; }
  void ResetInput() override { ++InputResets; }
  int32_t GetFrameNo() override { return FrameNo; }
  bool IsAutoText() override { return AutoText; }
  int32_t GetAutoTextTimeout() override { return AutoTextTimeout; }
  int32_t GetAutoTextTimeoutVoice() override { return AutoTextTimeoutVoice; }
  std::string GetSystemFolder() override { return SystemFolder; }
  bool IsVoicePlaying() override { return VoicePlaying; }
  void StopVoice() override { ++VoiceStops; }
  std::vector<TDisplayObject*>* GetCursorLayer() override { return &Layer; }
  const TDisplayObject* GetScreenArea() override { return nullptr; }

  uint32_t Clock = 10000;
  bool Suspended = false;
  bool Skipping = false;
  std::vector<bool> IdleRender;
  int32_t Redraws = 0;
  gDocFrame Frame{0};
  uint32_t Released = 0;
  int32_t InputResets = 0;
  int32_t FrameNo = 0;
  bool AutoText = false;
  int32_t AutoTextTimeout = -1;
  int32_t AutoTextTimeoutVoice = 1000;
  std::string SystemFolder = "system";
  bool VoicePlaying = false;
  int32_t VoiceStops = 0;
  std::vector<TDisplayObject*> Layer;
};

class ClickTest : public ::testing::Test {
 protected:
  ClickTest() {
    host_.Frame.SetArea(MakeRect(24, 440, 760, 576));
    anims_.AddImage("system\\c.png", 16, 24);
    anims_.AddFile("system\\line.as", "0 s 16 24\r\n0 i c.png 0 0\r\n100 i c.png 0 2\r\n200 j 0\r\n");
    anims_.AddFile("system\\page.as", "0 s 30 30\r\n0 i c.png 0 0\r\n");
  }

  // Begins the wait and steps it once per 16 ms frame until it ends (or `limit` frames);
  // the number of the frame in which it ended, or -1.
  int32_t RunUntilEnd(ClickDwarf& job, int32_t limit,
                      const std::function<void(int32_t)>& beforeFrame = nullptr) {
    for (int32_t frame = 0; frame < limit; ++frame) {
      if (beforeFrame) beforeFrame(frame);
      job.Step();
      host_.Clock += 16;
      if (job.IsFinished()) return frame;
    }
    return -1;
  }

  FakeAnimHost anims_;
  FakeClickHost host_;
  uint8_t thread_ = 0;  // a thread is only ever passed around by pointer here
  Thread* Owner() { return reinterpret_cast<Thread*>(&thread_); }
};

TEST_F(ClickTest, TimeLimitsScaleWithThePage) {
  struct Case {
    int32_t autoSetting;
    int32_t ownSetting;
    int32_t characters;
    int32_t autoLimit;
    int32_t ownLimit;
  };
  const Case cases[] = {
      {-1, -1, 20, 1900, 1900},  // 20 x 80 + 300
      {-1, 0, 0, 300, 0},
      {-2, 5000, 10, 2200, 5000},
      {750, -3, 1, 750, 1140},
      {-100, -100, 1000000, 2147483647, 2147483647},  // kept within 32 bits
  };
  for (const Case& c : cases) {
    ClickDwarf job(&host_);
    host_.AutoTextTimeout = c.autoSetting;
    host_.Frame.DocNum = c.characters;
    job.SetTimeouts(2, c.ownSetting, 0);
    job.Begin(Owner(), 0, 0);
    EXPECT_EQ(job.GetAutoLimit(), c.autoLimit) << c.autoSetting << " " << c.characters;
    EXPECT_EQ(job.GetOwnLimit(), c.ownLimit) << c.ownSetting << " " << c.characters;
  }
}

TEST_F(ClickTest, WaysTheWaitEnds) {
  struct Case {
    const char* name;
    bool autoText;
    int32_t type;
    int32_t timeout;
    int32_t voiceTimeout;
    uint32_t voiceUntil;  // ms after the start while the voice plays (0: none)
    int32_t clickAt;      // frame whose pass sees an advance release (-1: none)
    bool skip;
    int32_t endsAt;       // frame of the end (-1: still waiting after 400 frames)
  };
  // 20 characters: the auto limit is 1900 ms; frames are 16 ms.
  const Case cases[] = {
      {"click", false, 1, -1, 0, 0, 10, false, 10},
      {"release in the first pass", false, 1, -1, 0, 0, 0, false, -1},
      {"skipping", false, 1, -1, 0, 0, -1, true, 1},
      {"auto without voice", true, 1, -1, 0, 0, -1, false, 119},  // 119 x 16 = 1904 >= 1900
      // The voice ends at 2400: the wait lasts AutoTextTimeoutVoice (1000) longer.
      {"auto after the voice", true, 1, -1, 0, 2400, -1, false, 213},
      {"type 0 ignores auto mode", true, 0, -1, 0, 0, -1, false, -1},
      {"own timeout", false, 2, 500, 0, 0, -1, false, 32},
      {"own timeout after the voice", false, 2, 500, 300, 1000, -1, false, 82},
      {"auto mode off, type 1", false, 1, 500, 0, 0, -1, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clock = 10000;
    host_.Frame.DocNum = 20;
    host_.AutoText = c.autoText;
    host_.Skipping = c.skip;
    ClickDwarf job(&host_);
    job.SetTimeouts(c.type, c.timeout, c.voiceTimeout);
    job.Begin(Owner(), 0, 0);
    EXPECT_TRUE(job.HoldsThread());
    const uint32_t start = host_.Clock;
    const int32_t end = RunUntilEnd(job, 400, [&](int32_t frame) {
      host_.Released = frame == c.clickAt ? BtnDecide : 0;
      host_.VoicePlaying = host_.Clock - start < c.voiceUntil;
    });
    EXPECT_EQ(end, c.endsAt);
    if (end >= 0) {
      EXPECT_FALSE(job.HoldsThread());
    }
  }
}

TEST_F(ClickTest, NothingHappensWhileTheCoreIsSuspended) {
  ClickDwarf job(&host_);
  job.Begin(Owner(), 0, 0);
  host_.Suspended = true;
  host_.Released = BtnMouse1;
  for (int32_t i = 0; i < 5; ++i) job.Step();
  EXPECT_FALSE(job.IsFinished());
  host_.Suspended = false;
  job.Step();  // the first counted pass only draws
  EXPECT_FALSE(job.IsFinished());
  job.Step();
  EXPECT_TRUE(job.IsFinished());
}

TEST_F(ClickTest, TheEndFeedsALineOrStartsAPage) {
  for (int32_t kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    host_.Frame.Reset();
    host_.Frame.SetArea(MakeRect(24, 440, 760, 576));
    host_.Frame.X = 100;
    host_.Frame.Y = 9;
    host_.InputResets = 0;
    ClickDwarf job(&host_);
    job.Begin(Owner(), kind, 0);
    job.Finish();
    EXPECT_TRUE(job.IsFinished());
    EXPECT_FALSE(job.HoldsThread());
    EXPECT_EQ(host_.Frame.X == 100, kind == 0);
    EXPECT_EQ(host_.Frame.Y > 9, kind == 1);
    // The release that ended the wait must not act again.
    EXPECT_EQ(host_.InputResets, 1);
    EXPECT_EQ(host_.VoiceStops, kind + 1);
  }
  // While skipping the input is left alone and idle rendering goes on.
  host_.Skipping = true;
  ClickDwarf job(&host_);
  job.SetVoiceTimeoutEnabled(false);
  job.Begin(Owner(), 0, 0);
  const int32_t stops = host_.VoiceStops;
  job.Finish();
  EXPECT_EQ(host_.IdleRender.back(), true);
  EXPECT_EQ(host_.VoiceStops, stops);
}

TEST_F(ClickTest, CursorsLoadPerFrameWithTheSharedFilesAsFallback) {
  anims_.AddFile("system\\line3.as", "0 i c.png 5 5\r\n");
  ClickDwarf job(&host_);
  job.LoadCursors();
  EXPECT_EQ(anims_.opened[0], "system\\line1.as");
  EXPECT_EQ(anims_.opened[1], "system\\line.as");
  for (int32_t i = 0; i < ClickDwarf::kCursorCount; ++i) {
    EXPECT_TRUE(job.GetCursor(i)->HasProgram()) << i;
  }
  EXPECT_EQ(job.GetCursor(4)->Script, "system\\line3.as");
  EXPECT_EQ(job.GetCursor(6)->Script, "system\\line.as");
  EXPECT_EQ(job.GetCursor(5)->Script, "system\\page.as");
  // A system folder at the top of the game folder: names without a leading separator.
  host_.SystemFolder = "";
  anims_.opened.clear();
  job.LoadCursors();
  EXPECT_EQ(anims_.opened[0], "line1.as");
  EXPECT_FALSE(job.GetCursor(0)->HasProgram());
}

TEST_F(ClickTest, TheCursorIsPlacedShownAndDrawnEveryPass) {
  struct Case {
    const char* name;
    int32_t cursor;
    int32_t align;
    int32_t dx;
    int32_t dy;
    bool hang;
    TPoint at;
  };
  // The line cursor is 16 x 24 (its picture), the page cursor 30 x 30 (its size statement).
  // Frame area (24, 440) - (760, 576); pen (100, 40), hang pen (300, 70).
  const Case cases[] = {
      {"line, bottom right", 1, 0x22, 0, 0, false, {760 - 16, 576 - 24}},
      {"page, bottom right", 2, 0x22, 0, 0, false, {760 - 30, 576 - 30}},
      {"at the pen", 1, 0x33, 4, 0, false, {24 + 100 + 4, 440 + 40}},
      {"at the hang pen", 1, 0x33, 0, 0, true, {24 + 300, 440 + 70}},
      {"pen x, top", 1, 0x13, 0, -2, false, {24 + 100, 440 - 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Frame.X = 100;
    host_.Frame.Y = 40;
    host_.Frame.HangX = 300;
    host_.Frame.HangY = 70;
    host_.Frame.HangNoStart = c.hang ? 1 : 0;
    host_.Layer.clear();
    ClickDwarf job(&host_);
    job.LoadCursors();
    job.SetCursorPlacement(c.cursor - 1, c.align, c.dx, c.dy);
    job.Begin(Owner(), 0, c.cursor);
    job.Step();
    AnisObjEx* cursor = job.CurrentCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor, job.GetCursor(c.cursor - 1));
    EXPECT_TRUE(cursor->IsVisible());
    EXPECT_FALSE(cursor->IsStopped());
    EXPECT_EQ(cursor->GetScriptPos(), c.at);
    job.Step();
    EXPECT_EQ(host_.Layer, (std::vector<TDisplayObject*>{cursor, cursor}));
    job.Finish();
    EXPECT_TRUE(cursor->IsStopped());
  }
  // 0xFFFF hides the cursor; frame 3's page cursor is number 7.
  host_.FrameNo = 3;
  ClickDwarf job(&host_);
  job.LoadCursors();
  job.SetCursorPlacement(1, BoxAlignNone, 0, 0);
  job.Begin(Owner(), 0, 5);  // above 2 means the page cursor
  EXPECT_EQ(job.GetCursorKind(), 2);
  job.Step();
  EXPECT_EQ(job.CurrentCursor(), job.GetCursor(7));
  EXPECT_FALSE(job.GetCursor(7)->IsVisible());
}

TEST_F(ClickTest, ResetBringsBackTheDefaults) {
  ClickDwarf job(&host_);
  job.LoadCursors();
  job.SetTimeouts(2, 700, 80);
  job.SetCursorPlacement(0, 0x33, 1, 2);
  job.SetVoiceTimeoutEnabled(false);
  job.Begin(Owner(), 0, 1);
  job.Step();
  job.Reset();
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.GetThread(), nullptr);
  EXPECT_EQ(job.GetType(), 1);
  EXPECT_EQ(job.GetTimeout(), -1);
  EXPECT_EQ(job.GetVoiceTimeout(), 0);
  EXPECT_TRUE(job.GetStopVoice());
  EXPECT_EQ(job.GetAlign(0), 0x22);
  EXPECT_FALSE(job.GetCursor(0)->IsVisible());
  EXPECT_EQ(anims_.TotalRefs(), 0);
}

TEST_F(ClickTest, TheSavedFormCarriesStopVoiceInBit31) {
  ClickDwarf job(&host_);
  job.SetTimeouts(2, 300, 0x7FFFFFF0);
  job.SetVoiceTimeoutEnabled(false);
  job.SetCursorPlacement(1, 0x33, -4, 7);
  const Bytes stored = Store([&](TArchive* a) { job.Serialize(a); });
  ClickDwarf back(&host_);
  LoadFixture load(stored);
  back.Serialize(load.archive());
  EXPECT_EQ(back.GetType(), 2);
  EXPECT_EQ(back.GetTimeout(), 300);
  EXPECT_EQ(back.GetVoiceTimeout(), 0x7FFFFFF0);
  EXPECT_FALSE(back.GetStopVoice());
  EXPECT_EQ(back.GetAlign(1), 0x33);

  // By hand: the job base, then Type 1, Timeout -1, VoiceTimeout with bit 31 set (StopVoice
  // off) and the low bits 5, and the sixteen placements.
  Bytes bytes = Store([&](TArchive* a) {
    ClickDwarf plain(&host_);
    plain.Dwarf::Serialize(a);
  });
  auto u8 = [&](int v) { bytes.push_back(static_cast<uint8_t>(v)); };
  const uint16_t tag = TArchive::SectionTag("ClickDwarf");
  u8(tag & 0xFF);
  u8(tag >> 8);
  u8(1);
  u8(0xFF);
  for (int v : {0x80, 0x05, 0x00, 0x00, 0x80}) u8(v);
  for (int i = 0; i < 16; ++i) {
    for (int v : {0x22, 0x00, 0x00, 0x00, 0x00}) u8(v);
  }
  u8(tag & 0xFF);
  u8(tag >> 8);
  ClickDwarf handMade(&host_);
  LoadFixture handLoad(bytes);
  handMade.Serialize(handLoad.archive());
  EXPECT_EQ(handLoad.position(), bytes.size());
  EXPECT_EQ(handMade.GetVoiceTimeout(), 5);
  EXPECT_FALSE(handMade.GetStopVoice());
  EXPECT_EQ(handMade.GetTimeout(), -1);
}

}  // namespace
