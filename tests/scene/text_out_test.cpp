// The text output job: pacing on the virtual clock (the game's speed, one unit per pass at 100 or
// more, catching up below it, free escapes, the markup switches), the ways the text completes at
// once (Finish, an advance release, skipping, speed 0), the thread hold, the saved form, and the
// default host typing into the current frame of the scene's documents.
#include "scene/text_out.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/input.h"
#include "doc_test_support.h"
#include "support/archive_bytes.h"
#include "platform/clock.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/platform.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "engine/engine.h"
#include "app/settings.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using doc_test::DocBytes;
using doc_test::FakeDocHost;
using platform::MouseButton;

// Six Japanese characters: あいうえおか.
const std::string kSixKana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9";

// The script core as the job sees it: the switches a test sets, the calls the job makes. The
// clock is the default host's (the platform clock, here the virtual one) and the input is a real
// input manager over injected devices.
class FakeTextHost : public TTextOutHost {
 public:
  explicit FakeTextHost(TInputManager& input) : input_(input) {}

  bool IsSuspended() override { return Suspended; }
  bool IsSkipping() override { return Skipping; }
  void SetIdleRender(bool on) override { IdleRender.push_back(on); }
  void RequestRedraw() override { ++Redraws; }
  gDocFrame* GetCurrentDocFrame() override { return Frame; }
  int32_t GetTextInterval() override { return TextInterval; }
  uint32_t GetReleasedButtons() override { return input_.Released(); }
  void ResetInput() override {
    ++InputResets;
    input_.Reset();
  }

  bool Suspended = false;
  bool Skipping = false;
  int32_t TextInterval = 3334;
  gDocFrame* Frame = nullptr;
  std::vector<bool> IdleRender;
  int32_t Redraws = 0;
  int32_t InputResets = 0;

 private:
  TInputManager& input_;
};

// A frame host that hands the markup's interval switches to the job, as the document set does.
class JobDocHost : public FakeDocHost {
 public:
  void SetTextInterval(int32_t interval) override {
    FakeDocHost::SetTextInterval(interval);
    if (job != nullptr) job->SetInterval(interval);
  }
  void SetIntervalEnable(bool enable) override {
    FakeDocHost::SetIntervalEnable(enable);
    if (job != nullptr) job->SetIntervalEnable(enable);
  }

  TextOutDwarf* job = nullptr;
};

// Records the hold flags the job sets on its owner.
class HoldRecorder : public JobHost {
 public:
  HoldRecorder() : previous_(JobHost::Install(this)) {}
  ~HoldRecorder() override { JobHost::Install(previous_); }

  Thread* GetThread(int32_t) override { return nullptr; }
  int32_t GetThreadNo(const Thread*) override { return -1; }
  void HoldThread(Thread* thread) override { held.push_back(thread); }
  Dwarf* GetSingletonJob(int32_t) override { return nullptr; }
  Dwarf* GetSeFadeJob(int32_t) override { return nullptr; }

  std::vector<Thread*> held;

 private:
  JobHost* previous_;
};

class TextOutTest : public ::testing::Test {
 protected:
  TextOutTest()
      : clockGuard_(&platform::ServiceSet::clock, &clock_),
        inputGuard_(&platform::ServiceSet::input, &device_),
        glyphGuard_(&platform::ServiceSet::glyphs, &glyphs_) {
    input_.Init(1);
    frame_.Reset();
    host_.Frame = &frame_;
    docHost_.job = &job_;
  }

  // The text instruction: the job begins and is stepped in the same pass.
  void Begin(const std::string& text) {
    job_.Begin(owner_, text);
    job_.Step();
  }

  // One 16 ms frame: input sampled, the job stepped while it runs.
  void Frame() {
    clock_.Advance(16);
    input_.Update();
    if (!job_.IsFinished()) job_.Step();
  }

  // A pass later in the same frame.
  void Pass(uint32_t ms) {
    clock_.Advance(ms);
    if (!job_.IsFinished()) job_.Step();
  }

  int32_t Placed() const { return frame_.DocNum; }

  platform::VirtualClock clock_{0xFFFFFF00u};  // wraps during the tests
  platform::HeadlessInput device_;
  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Clock> clockGuard_;
  platform::ScopedService<platform::Input> inputGuard_;
  platform::ScopedService<platform::Glyphs> glyphGuard_;
  TInputManager input_;
  JobDocHost docHost_;
  gDocFrame frame_{0, &docHost_};
  FakeTextHost host_{input_};
  TextOutDwarf job_{&host_};
  HoldRecorder holds_;
  Thread* const owner_ = reinterpret_cast<Thread*>(&ownerSlot_);
  char ownerSlot_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Idle state and Begin

TEST_F(TextOutTest, TheJobStartsIdleAndBeginArmsItForTheThread) {
  EXPECT_EQ(job_.GetJobCode(), JobTextOut);
  EXPECT_TRUE(job_.IsSingleton());
  EXPECT_FALSE(job_.IsResident());
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_FALSE(job_.HoldsThread());
  EXPECT_FALSE(job_.NeedsStart());
  EXPECT_FALSE(job_.IsAutoDelete());
  EXPECT_EQ(job_.GetThread(), nullptr);

  job_.Begin(owner_, "ab");
  EXPECT_EQ(job_.GetThread(), owner_);
  EXPECT_FALSE(job_.IsFinished());
  EXPECT_TRUE(job_.HoldsThread());
  EXPECT_EQ(job_.GetText(), "ab");
  // One interval before now (33 ms at the game's speed), wrapped.
  EXPECT_EQ(job_.GetDue(), clock_.NowMs() - 33u);

  job_.Reset();
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_FALSE(job_.HoldsThread());
  EXPECT_EQ(job_.GetThread(), nullptr);
  EXPECT_EQ(job_.GetText(), "");
  EXPECT_EQ(job_.GetDue(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Pacing

// The game's speed: 3334 * 1 / 100 = 33 ms per character, so with 16 ms frames a character goes
// out every third frame, the first at once; the thread is held until the last one.
TEST_F(TextOutTest, AtTheGamesSpeedACharacterAppearsEveryThirdFrame) {
  Begin(kSixKana);
  std::vector<int32_t> placed{Placed()};
  for (int i = 0; i < 15; ++i) {
    Frame();
    placed.push_back(Placed());
  }
  EXPECT_EQ(placed, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6}));
  EXPECT_EQ(DocBytes(frame_), kSixKana);
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_FALSE(job_.HoldsThread());
  // Held at every pass but the last, which released it.
  EXPECT_EQ(holds_.held, std::vector<Thread*>(15, owner_));
  // The passes that waited asked for a frame to be shown.
  EXPECT_EQ(host_.Redraws, 10);
}

TEST_F(TextOutTest, AtOneHundredOrMoreOneUnitGoesOutPerPassBelowItTheJobCatchesUp) {
  struct Case {
    const char* name;
    int32_t textInterval;
    int32_t interval;
    uint32_t wait;    // ms after the first pass
    int32_t placed;   // characters in the frame after the second pass
  };
  const Case cases[] = {
      {"150 x 100: 150 ms; long overdue, still one", 150, 100, 1000, 2},
      {"150 x 100: not yet due", 150, 100, 149, 1},
      {"150 x 100: just due", 150, 100, 150, 2},
      {"100 x 100: one per pass", 100, 100, 300, 2},
      {"99 x 100: 99 ms, three overdue", 99, 100, 300, 4},
      {"50 x 100: 50 ms, four overdue", 50, 100, 200, 5},
      {"40 x 1: 0 ms, everything in the first pass", 40, 1, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.Reset();
    job_.Reset();
    host_.TextInterval = c.textInterval;
    job_.SetInterval(c.interval);
    Begin("abcdefghij");
    Pass(c.wait);
    EXPECT_EQ(Placed(), c.placed);
    EXPECT_EQ(job_.IsFinished(), c.placed == 10);
  }
}

// Whatever is left over after a pass is not carried into the next one: the next unit is measured
// from the pass that wrote.
TEST_F(TextOutTest, TheNextUnitIsMeasuredFromThePassThatWrote) {
  host_.TextInterval = 150;
  job_.SetInterval(100);
  Begin("abc");
  Pass(290);  // due at 150: written, the 140 ms beyond are dropped
  EXPECT_EQ(Placed(), 2);
  Pass(149);
  EXPECT_EQ(Placed(), 2);
  Pass(1);
  EXPECT_EQ(Placed(), 3);
  EXPECT_TRUE(job_.IsFinished());
}

TEST_F(TextOutTest, EscapesCostNoTime) {
  // Below 100 an escape takes no time: it goes out together with the character after it.
  host_.TextInterval = 50;
  job_.SetInterval(100);
  Begin("a\\c(0000FF)b\\nc");
  EXPECT_EQ(DocBytes(frame_), "a");
  Pass(50);
  EXPECT_EQ(DocBytes(frame_), "a\\c(0000FF)b");
  EXPECT_EQ(frame_.Color, 0xFFFF0000u);
  Pass(50);
  EXPECT_EQ(DocBytes(frame_), "a\\c(0000FF)b\\nc");
  EXPECT_TRUE(job_.IsFinished());

  // At 100 or more an escape is still one unit, written in a pass of its own.
  frame_.Reset();
  job_.Reset();
  host_.TextInterval = 100;
  job_.SetInterval(1);  // 1 ms per character
  Begin("\\c(FF)ab");
  EXPECT_EQ(DocBytes(frame_), "\\c(FF)");
  EXPECT_EQ(Placed(), 0);
  Pass(1);
  EXPECT_EQ(DocBytes(frame_), "\\c(FF)a");
  Pass(1);
  EXPECT_TRUE(job_.IsFinished());
}

TEST_F(TextOutTest, UnitsAreWholeCharactersAndWholeEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> units;
  };
  const Case cases[] = {
      {"double-byte characters", "\x82\xa0" "a\x82\xa2", {"\x82\xa0", "a", "\x82\xa2"}},
      {"a lead byte without a trail byte is one byte", "\x82 ", {"\x82", " "}},
      {"an escape is two bytes", "\\nab", {"\\n", "a", "b"}},
      {"an argument runs through the first )", "\\s(32)x", {"\\s(32)", "x"}},
      {"an argument without ) takes the rest", "\\f(abc", {"\\f(abc"}},
      {"a raw value form arrives in pieces", std::string("\\w\x64\0z", 5),
       {"\\w", "\x64", std::string(1, '\0'), "z"}},
      {"a backslash at the end", "a\\", {"a", "\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.Reset();
    job_.Reset();
    job_.Begin(owner_, c.text);
    std::vector<std::string> units;
    uint32_t before = 0;
    while (!job_.GetText().empty()) {
      job_.OutputNext();
      const std::string doc = DocBytes(frame_);
      units.push_back(doc.substr(before));
      before = static_cast<uint32_t>(doc.size());
    }
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(DocBytes(frame_), c.text);
  }
}

// The raw form of "\w" is completed by the units after it: the spacing is set once both value
// bytes are in, and the unit that completes it reports the character it placed.
TEST_F(TextOutTest, AnEscapeSplitOverUnitsIsCompletedByLaterUnits) {
  job_.Begin(owner_, std::string("\\w\x2c\x01z", 5));
  EXPECT_EQ(job_.OutputNext(), 0);  // "\w"
  EXPECT_EQ(job_.OutputNext(), 0);  // 0x2C
  EXPECT_EQ(frame_.LS, 100);
  EXPECT_EQ(job_.OutputNext(), 0);  // 0x01: the escape is complete
  EXPECT_EQ(frame_.LS, 300);
  EXPECT_EQ(job_.OutputNext(), 1);  // z
}

TEST_F(TextOutTest, TheMarkupSwitchesChangeThePacingAtOnceAndForLaterTexts) {
  // At 40 a character takes 0 ms; "\m(100)" makes it 40 ms from the unit after it.
  host_.TextInterval = 40;
  Begin("\\m(100)abc");
  EXPECT_EQ(job_.GetInterval(), 100);
  EXPECT_EQ(Placed(), 0);
  std::vector<int32_t> placed;
  for (int i = 0; i < 9; ++i) {
    Frame();
    placed.push_back(Placed());
  }
  EXPECT_EQ(placed, (std::vector<int32_t>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(job_.GetInterval(), 100);  // it stays for later texts

  // "\q" in the middle writes everything after it at once; "\Q" in a later text paces again.
  frame_.Reset();
  host_.TextInterval = 3334;
  job_.SetInterval(1);
  Begin("a\\qbcd");
  Frame();
  Frame();
  Frame();  // the "\q" unit
  EXPECT_EQ(Placed(), 1);
  EXPECT_FALSE(job_.IsIntervalEnabled());
  Frame();
  EXPECT_EQ(Placed(), 4);
  EXPECT_TRUE(job_.IsFinished());

  // Unpaced up to the "\Q"; then paced, the first character due at once.
  frame_.Reset();
  Begin("xy\\Qzw");
  EXPECT_EQ(Placed(), 3);
  EXPECT_TRUE(job_.IsIntervalEnabled());
  Frame();
  Frame();
  EXPECT_EQ(Placed(), 3);
  Frame();
  EXPECT_EQ(Placed(), 4);
  EXPECT_TRUE(job_.IsFinished());

  // An Interval of 0 writes the whole text at once.
  frame_.Reset();
  job_.SetInterval(0);
  Begin("abc");
  EXPECT_EQ(Placed(), 3);
  EXPECT_TRUE(job_.IsFinished());
}

// The product of the message speed and the markup's interval is taken in 64 bits: the largest
// values neither overflow nor make the job write early.
TEST_F(TextOutTest, TheTimePerCharacterDoesNotOverflow) {
  host_.TextInterval = 65535;
  job_.SetInterval(32767);
  EXPECT_EQ(job_.TimePerCharacter(), 21473853);
  Begin("ab");
  EXPECT_EQ(Placed(), 1);
  Pass(21473852);
  EXPECT_EQ(Placed(), 1);
  Pass(1);
  EXPECT_EQ(Placed(), 2);

  frame_.Reset();
  host_.TextInterval = INT32_MAX;
  job_.SetInterval(INT32_MAX);
  EXPECT_EQ(job_.TimePerCharacter(), static_cast<int64_t>(INT32_MAX) * INT32_MAX / 100);
  Begin("ab");
  Pass(0x7FFFFFFF);
  EXPECT_LT(Placed(), 2);
  EXPECT_FALSE(job_.IsFinished());

  // A negative interval is never waited for; below 100 everything goes out at once.
  frame_.Reset();
  host_.TextInterval = 99;
  job_.SetInterval(INT32_MIN);
  Begin("abc");
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_EQ(Placed(), 3);
}

// ---------------------------------------------------------------------------------------------
// Completing at once

TEST_F(TextOutTest, FinishGivesTheRestToTheFrameInOnePieceAndReleasesTheThread) {
  Begin(kSixKana);
  Frame();
  Frame();
  Frame();
  ASSERT_EQ(Placed(), 2);
  job_.Finish();
  EXPECT_EQ(DocBytes(frame_), kSixKana);
  EXPECT_EQ(Placed(), 6);
  EXPECT_EQ(job_.GetText(), "");
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_FALSE(job_.HoldsThread());
  // Finishing again adds nothing.
  job_.Finish();
  EXPECT_EQ(DocBytes(frame_), kSixKana);
}

TEST_F(TextOutTest, AnAdvanceReleaseCompletesTheTextAndResetsTheInput) {
  Begin(kSixKana);
  device_.PressMouse(MouseButton::Left);
  Frame();  // held: nothing yet
  EXPECT_EQ(Placed(), 1);
  device_.ReleaseMouse(MouseButton::Left);
  Frame();  // released this frame
  EXPECT_EQ(DocBytes(frame_), kSixKana);
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_FALSE(job_.HoldsThread());
  EXPECT_EQ(host_.InputResets, 1);
  // The release is gone, so the click wait that follows does not see it.
  EXPECT_EQ(input_.Released(), 0u);
  ASSERT_FALSE(host_.IdleRender.empty());
  EXPECT_TRUE(host_.IdleRender.back());
}

TEST_F(TextOutTest, OtherReleasesDoNotCompleteTheText) {
  Begin(kSixKana);
  device_.ClickMouse(MouseButton::Right);  // BtnMouse2 is no advance button
  Frame();
  Frame();
  EXPECT_EQ(Placed(), 1);
  EXPECT_EQ(host_.InputResets, 0);
  EXPECT_FALSE(job_.IsFinished());
}

TEST_F(TextOutTest, SkippingOrSpeedZeroWriteAtOnceAnEmptyTextFinishesAtTheFirstPass) {
  struct Case {
    const char* name;
    bool skipping;
    int32_t textInterval;
    std::string text;
    bool idleRender;
  };
  const Case cases[] = {
      {"skipping", true, 3334, kSixKana, true},
      {"message speed 0", false, 0, kSixKana, true},
      {"empty text", false, 3334, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_.Reset();
    job_.Reset();
    host_.IdleRender.clear();
    host_.Skipping = c.skipping;
    host_.TextInterval = c.textInterval;
    Begin(c.text);
    EXPECT_EQ(DocBytes(frame_), c.text);
    EXPECT_TRUE(job_.IsFinished());
    EXPECT_FALSE(job_.HoldsThread());
    EXPECT_EQ(host_.IdleRender, c.idleRender ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

TEST_F(TextOutTest, NothingHappensWhileTheCoreIsSuspended) {
  host_.Suspended = true;
  Begin(kSixKana);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Placed(), 0);
  EXPECT_FALSE(job_.IsFinished());
  // Still holding the thread, so the script keeps waiting.
  EXPECT_EQ(holds_.held.size(), 11u);
  host_.Suspended = false;
  Frame();
  EXPECT_EQ(Placed(), 1);
}

// Without a frame the text goes nowhere, but the job still runs its course.
TEST_F(TextOutTest, WithoutAFrameTheTextIsDropped) {
  host_.Frame = nullptr;
  Begin("abc");
  EXPECT_EQ(job_.GetText(), "bc");
  job_.Finish();
  EXPECT_TRUE(job_.IsFinished());
  EXPECT_EQ(job_.GetText(), "");
}

// ---------------------------------------------------------------------------------------------
// Saved form

TEST_F(TextOutTest, TheSavedFormHoldsTheTwoSwitchesOnly) {
  job_.SetIntervalEnable(false);
  job_.SetInterval(300);
  job_.Begin(owner_, "not saved");
  const Bytes bytes = Store([&](TArchive* a) { job_.Serialize(a); });
  // "Te" tag, flag byte, compact 300, tag.
  EXPECT_EQ(bytes, (Bytes{0x54, 0x65, 0x00, 0x80, 0x2C, 0x01, 0x00, 0x00, 0x54, 0x65}));

  TextOutDwarf loaded(&host_);
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_FALSE(loaded.IsIntervalEnabled());
  EXPECT_EQ(loaded.GetInterval(), 300);
  EXPECT_TRUE(loaded.IsFinished());
  EXPECT_EQ(loaded.GetText(), "");

  // The defaults: pacing on, Interval 1.
  TextOutDwarf fresh(&host_);
  EXPECT_EQ(Store([&](TArchive* a) { fresh.Serialize(a); }),
            (Bytes{0x54, 0x65, 0x01, 0x01, 0x54, 0x65}));
  LoadFixture defaults(Bytes{0x54, 0x65, 0x01, 0x01, 0x54, 0x65});
  loaded.Serialize(defaults.archive());
  EXPECT_TRUE(loaded.IsIntervalEnabled());
  EXPECT_EQ(loaded.GetInterval(), 1);
}

TEST_F(TextOutTest, ADamagedSavedFormLeavesTheSwitchesAsTheyWere) {
  const Bytes damaged[] = {
      {0x54, 0x66, 0x00, 0x05, 0x54, 0x65},  // wrong opening tag
      {0x54, 0x65, 0x00, 0x05, 0x54, 0x00},  // wrong closing tag
      {0x54, 0x65, 0x00},                    // cut short
  };
  for (const Bytes& bytes : damaged) {
    TextOutDwarf loaded(&host_);
    LoadFixture load(bytes);
    ExpectDamage([&] { loaded.Serialize(load.archive()); });
    EXPECT_TRUE(loaded.IsIntervalEnabled());
    EXPECT_EQ(loaded.GetInterval(), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// The default host: the engine hub

// A hub whose frame factories make message frames (as the scene's hub does), with its documents
// in place and the test's input manager; no core, so the clock is the platform's.
class DocumentsHub : public gEngine {
 public:
  explicit DocumentsHub(TInputManager* input) {
    input_ = input;
    doc_ = std::make_unique<gDoc>();
  }
  std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override {
    return std::make_unique<gDocFrame>(index);
  }
  std::unique_ptr<TDocFrameBase> CreateDocLog() override { return std::make_unique<gDocFrame>(0); }
  gDoc& Documents() { return static_cast<gDoc&>(*doc_); }
};

TEST_F(TextOutTest, TheDefaultHostTypesIntoTheHubsCurrentFrameWithTheHubsSettingsAndInput) {
  TextOutDwarf job;
  EXPECT_EQ(job.GetHost(), TTextOutHost::Default());
  EXPECT_EQ(TTextOutHost::Default()->GetCurrentDocFrame(), nullptr);  // no hub
  EXPECT_EQ(TTextOutHost::Default()->GetTextInterval(), 100);
  EXPECT_EQ(TTextOutHost::Default()->GetAdvanceKeys(), BtnMouse1 | BtnDecide);

  DocumentsHub hub(&input_);
  gDoc& documents = hub.Documents();
  ASSERT_TRUE(documents.CreateFrames());
  ASSERT_TRUE(documents.SetFrameNo(3));
  EXPECT_EQ(TTextOutHost::Default()->GetCurrentDocFrame(), documents.GetFrame(3));
  hub.GetSettings()->Status.TextInterval = 3334;
  hub.GetSettings()->AdvanceKeys = BtnMouse2;

  job.Begin(owner_, "abc");
  job.Step();
  EXPECT_EQ(DocBytes(*documents.GetFrame(3)), "a");
  clock_.Advance(32);
  job.Step();
  EXPECT_EQ(DocBytes(*documents.GetFrame(3)), "a");
  clock_.Advance(1);
  job.Step();
  EXPECT_EQ(DocBytes(*documents.GetFrame(3)), "ab");

  // The secondary button is the advance button now.
  device_.ClickMouse(MouseButton::Left);
  input_.Update();
  input_.Update();
  job.Step();
  EXPECT_FALSE(job.IsFinished());
  device_.ClickMouse(MouseButton::Right);
  input_.Update();
  input_.Update();
  ASSERT_EQ(input_.Released(), BtnMouse2);
  job.Step();
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(DocBytes(*documents.GetFrame(3)), "abc");
  EXPECT_EQ(input_.Released(), 0u);
  EXPECT_EQ(DocBytes(*documents.GetFrame(0)), "");
}

}  // namespace
