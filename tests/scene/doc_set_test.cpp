// The document set: its frames and backlog from the factories, Reset and frame 0's area, the
// current frame number, the text-visible switch, the draw list and the dirty test, showing and
// hiding the backlog, recording into it, the symbol characters, and the saved form with its
// damage checks.
#include "scene/doc_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "engine/engine.h"
#include "doc_test_support.h"
#include "support/archive_bytes.h"
#include "graphics/alpha_mask.h"
#include "graphics/display_group.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/platform.h"
#include "scene/text_out.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;
using doc_test::DocBytes;

// A backlog as the document set sees it: recording, shown and scrolled on request.
class FakeBacklog : public gDocFrame, public TDocBacklog {
 public:
  FakeBacklog() : gDocFrame(0) {}

  bool IsRecording() const override { return Recording; }
  bool IsShown() const override { return Shown; }
  void Open() override {
    Shown = true;
    ++Opens;
  }
  void Close() override {
    Shown = false;
    ++Closes;
  }
  bool Scroll(int32_t lines) override {
    Scrolls.push_back(lines);
    return true;
  }

  bool Recording = false;
  bool Shown = false;
  int32_t Opens = 0;
  int32_t Closes = 0;
  std::vector<int32_t> Scrolls;
};

// The engine around the set: factories that can fail, a settable scene size, the core's suspend
// reasons and the screen as records, and a mask bank of named images with reference counts whose
// reference form is the name.
class FakeDocSetHost : public TDocSetHost {
 public:
  std::unique_ptr<gDocFrame> CreateDocFrame(int32_t index) override {
    FrameIndices.push_back(index);
    if (index == FailFrame) return nullptr;
    return std::make_unique<gDocFrame>(index);
  }
  std::unique_ptr<gDocFrame> CreateDocLog() override {
    ++LogsMade;
    if (FailLog) return nullptr;
    auto log = std::make_unique<FakeBacklog>();
    Backlog = log.get();
    return log;
  }
  TSize GetSceneSize() override { return SceneSize; }
  void Suspend(int32_t reason) override { Suspends.push_back(reason); }
  void Resume(int32_t reason) override { Resumes.push_back(reason); }
  void InvalidateScreen() override { ++ScreenInvalidations; }
  const TSettingsStatus* GetSettingsStatus() override { return &Status; }
  TextOutDwarf* GetTextOutJob() override { return Job; }

  TAlphaChannel* AcquireSymbolImage(const std::string& name) override {
    auto it = Images.find(name);
    if (it == Images.end()) return nullptr;
    ++References[it->second.get()];
    return it->second.get();
  }
  void ReleaseSymbolImage(TAlphaChannel* image) override {
    if (image != nullptr) --References[image];
  }
  void SerializeSymbolImageRef(TArchive* archive, TAlphaChannel** image) override {
    std::string name;
    if (archive->IsStoring()) name = NameOf(*image);
    archive->SerializeString("Name", &name);
    if (archive->IsLoading()) *image = AcquireSymbolImage(name);
  }

  TAlphaChannel* AddImage(const std::string& name) {
    auto& image = Images[name];
    image = std::make_unique<TAlphaChannel>();
    return image.get();
  }
  std::string NameOf(const TAlphaChannel* image) const {
    for (const auto& [name, owned] : Images) {
      if (owned.get() == image) return name;
    }
    return std::string();
  }
  // References handed out and not given back.
  int32_t Held() const {
    int32_t held = 0;
    for (const auto& [image, count] : References) held += count;
    return held;
  }

  std::vector<int32_t> FrameIndices;
  int32_t FailFrame = -1;
  bool FailLog = false;
  int32_t LogsMade = 0;
  FakeBacklog* Backlog = nullptr;
  TSize SceneSize{800, 600};
  std::vector<int32_t> Suspends;
  std::vector<int32_t> Resumes;
  int32_t ScreenInvalidations = 0;
  TSettingsStatus Status;
  TextOutDwarf* Job = nullptr;
  std::map<std::string, std::unique_ptr<TAlphaChannel>> Images;
  std::map<const TAlphaChannel*, int32_t> References;
};

class DocSetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(doc_.CreateFrames()); }

  FakeBacklog& Backlog() { return *host_.Backlog; }

  // Every frame and the backlog clean.
  void CleanAll() {
    for (int32_t i = 0; i < gDoc::kFrameCount; ++i) doc_.GetFrame(i)->Dirty = 0;
    doc_.GetLogFrame()->Dirty = 0;
  }

  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Glyphs> guard_{&platform::ServiceSet::glyphs, &glyphs_};
  FakeDocSetHost host_;
  gDoc doc_{&host_};
};

// ---------------------------------------------------------------------------------------------
// Frames, Reset, the current frame

TEST_F(DocSetTest, CreateFramesMakesEightFramesAndTheBacklogThroughTheFactories) {
  EXPECT_EQ(host_.FrameIndices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(host_.LogsMade, 1);
  for (int32_t i = 0; i < gDoc::kFrameCount; ++i) {
    ASSERT_NE(doc_.GetFrame(i), nullptr);
    EXPECT_EQ(doc_.GetFrame(i)->Index, i);
    EXPECT_EQ(doc_.GetFrame(i)->GetHost(), &doc_);
  }
  EXPECT_EQ(doc_.GetLogFrame(), host_.Backlog);
  EXPECT_EQ(doc_.GetLogFrame()->GetHost(), &doc_);
  EXPECT_EQ(doc_.GetBacklog(), host_.Backlog);
  // Existing frames are kept.
  gDocFrame* first = doc_.GetFrame(0);
  EXPECT_TRUE(doc_.CreateFrames());
  EXPECT_EQ(doc_.GetFrame(0), first);
  EXPECT_EQ(host_.FrameIndices.size(), 8u);
  EXPECT_EQ(host_.LogsMade, 1);
}

// Without a host of its own the set takes its frames from the hub's factories; a hub without a
// scene makes none.
TEST_F(DocSetTest, TheDefaultHostTakesMessageFramesFromTheHub) {
  class FramesHub : public gEngine {
   public:
    std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override {
      made.push_back(index);
      return std::make_unique<gDocFrame>(index);
    }
    std::unique_ptr<TDocFrameBase> CreateDocLog() override {
      return std::make_unique<FakeBacklog>();
    }
    std::vector<int32_t> made;
  };
  {
    gEngine plain;
    gDoc doc;
    EXPECT_FALSE(doc.CreateFrames());
  }
  FramesHub hub;
  gDoc doc;
  ASSERT_TRUE(doc.CreateFrames());
  EXPECT_EQ(hub.made, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_NE(doc.GetBacklog(), nullptr);
  // The scene has no size yet: frame 0 is placed in 800 x 600.
  EXPECT_EQ(doc.GetFrame(0)->Area, MakeRect(24, 440, 760, 576));
  EXPECT_EQ(doc.GetSettingsStatus(), &hub.GetSettings()->Status);
}

TEST_F(DocSetTest, CreateFramesFailsWhenAFactoryGivesNothing) {
  FakeDocSetHost failingFrame;
  failingFrame.FailFrame = 5;
  gDoc frames(&failingFrame);
  EXPECT_FALSE(frames.CreateFrames());
  EXPECT_EQ(frames.GetFrame(5), nullptr);

  FakeDocSetHost failingLog;
  failingLog.FailLog = true;
  gDoc log(&failingLog);
  EXPECT_FALSE(log.CreateFrames());
  EXPECT_EQ(log.GetLogFrame(), nullptr);
}

TEST_F(DocSetTest, ResetLeavesOnlyFrameZeroWithAnAreaAtTheBottomOfTheScene) {
  doc_.SetFrameNo(4);
  doc_.SetTextVisible(false);
  doc_.SetHalfWidthSpace(true);
  doc_.GetFrame(2)->SetArea(MakeRect(0, 0, 10, 10));
  doc_.GetFrame(2)->CmdString("ab");
  doc_.GetLogFrame()->CmdString("log");
  doc_.Reset();

  EXPECT_EQ(doc_.GetFrameNo(), 0);
  EXPECT_EQ(doc_.GetCurrentFrame(), doc_.GetFrame(0));
  EXPECT_TRUE(doc_.IsTextVisible());
  EXPECT_FALSE(doc_.IsHalfWidthSpace());
  EXPECT_EQ(doc_.GetFrame(0)->Area, MakeRect(24, 440, 760, 576));
  EXPECT_TRUE(doc_.GetFrame(0)->HasSurface());
  for (int32_t i = 1; i < gDoc::kFrameCount; ++i) {
    EXPECT_TRUE(IsRectEmpty(doc_.GetFrame(i)->Area)) << i;
    EXPECT_FALSE(doc_.GetFrame(i)->HasSurface()) << i;
    EXPECT_EQ(doc_.GetFrame(i)->DocLength(), 0u) << i;
  }
  EXPECT_EQ(doc_.GetLogFrame()->DocLength(), 0u);

  host_.SceneSize = TSize{1024, 768};
  doc_.Reset();
  EXPECT_EQ(doc_.GetFrame(0)->Area, MakeRect(24, 608, 984, 744));
}

TEST_F(DocSetTest, FrameNumbersOutsideZeroToSevenAreIgnored) {
  ASSERT_TRUE(doc_.SetFrameNo(7));
  EXPECT_EQ(doc_.GetCurrentFrame(), doc_.GetFrame(7));
  for (int32_t number : {-1, 8, 256, INT_MAX, INT_MIN}) {
    EXPECT_FALSE(doc_.SetFrameNo(number)) << number;
    EXPECT_EQ(doc_.GetFrameNo(), 7) << number;
    EXPECT_EQ(doc_.GetFrame(number), nullptr) << number;
  }
  EXPECT_EQ(doc_.GetCurrentFrame(), doc_.GetFrame(7));
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(DocSetTest, HiddenTextDrawsEveryFrameAtOpacityZeroAndKeepsTheirBlend) {
  doc_.GetFrame(0)->SetBlend(255);
  doc_.GetFrame(3)->SetBlend(128);
  CleanAll();
  doc_.SetTextVisible(false);
  for (int32_t i = 0; i < gDoc::kFrameCount; ++i) {
    EXPECT_EQ(doc_.GetFrame(i)->GetEffectiveBlend(), 0) << i;
    EXPECT_EQ(doc_.GetFrame(i)->Dirty, 1) << i;
  }
  EXPECT_EQ(doc_.GetFrame(0)->Blend, 255);
  EXPECT_EQ(doc_.GetFrame(3)->Blend, 128);
  doc_.SetTextVisible(true);
  EXPECT_EQ(doc_.GetFrame(0)->GetEffectiveBlend(), 255);
  EXPECT_EQ(doc_.GetFrame(3)->GetEffectiveBlend(), 128);
}

TEST_F(DocSetTest, TheDrawListHoldsTheFramesOrOnlyTheShownBacklog) {
  TDisplayGroup group;
  ASSERT_TRUE(group.SetSizeAndLayers(800, 600, 256));
  doc_.GetFrame(0)->SetBlend(255);
  doc_.GetFrame(1)->SetArea(MakeRect(0, 0, 50, 20));
  doc_.GetFrame(1)->Depth = 210;
  doc_.GetLogFrame()->SetArea(MakeRect(16, 16, 768, 568));
  doc_.AddFramesToDrawList(group);
  ASSERT_EQ(group.GetLayer(200)->size(), 1u);
  EXPECT_EQ((*group.GetLayer(200))[0], &doc_.GetFrame(0)->Surface);
  ASSERT_EQ(group.GetLayer(210)->size(), 1u);
  EXPECT_EQ((*group.GetLayer(210))[0], &doc_.GetFrame(1)->Surface);
  // Drawing cleared the dirty flags of the frames it drew.
  EXPECT_EQ(doc_.GetFrame(0)->Dirty, 0);
  EXPECT_EQ(doc_.GetFrame(1)->Dirty, 0);
  CleanAll();
  EXPECT_FALSE(doc_.IsAnyFrameDirty());
  doc_.GetFrame(6)->Invalidate();
  EXPECT_TRUE(doc_.IsAnyFrameDirty());

  // While the backlog is shown only the backlog is drawn, and only its flag counts.
  doc_.ShowLog();
  CleanAll();
  doc_.GetFrame(6)->Invalidate();
  EXPECT_FALSE(doc_.IsAnyFrameDirty());
  doc_.GetLogFrame()->Invalidate();
  EXPECT_TRUE(doc_.IsAnyFrameDirty());
  group.ClearLayers();
  doc_.AddFramesToDrawList(group);
  ASSERT_EQ(group.GetLayer(200)->size(), 1u);
  EXPECT_EQ((*group.GetLayer(200))[0], &doc_.GetLogFrame()->Surface);
  EXPECT_TRUE(group.GetLayer(210)->empty());
  // The text-visible switch then invalidates the backlog only.
  CleanAll();
  doc_.SetTextVisible(false);
  EXPECT_EQ(doc_.GetLogFrame()->Dirty, 1);
  EXPECT_EQ(doc_.GetFrame(0)->Dirty, 0);
}

// ---------------------------------------------------------------------------------------------
// The backlog

TEST_F(DocSetTest, ShowingTheBacklogTwiceSuspendsTheCoreOnce) {
  doc_.HideLog();  // not shown: nothing
  EXPECT_TRUE(host_.Resumes.empty());
  EXPECT_EQ(Backlog().Closes, 0);
  EXPECT_FALSE(doc_.ScrollLog(-1));
  EXPECT_TRUE(Backlog().Scrolls.empty());

  doc_.ShowLog();
  doc_.ShowLog();
  EXPECT_TRUE(doc_.IsLogShown());
  EXPECT_EQ(host_.Suspends, (std::vector<int32_t>{2}));
  EXPECT_EQ(Backlog().Opens, 1);
  EXPECT_EQ(host_.ScreenInvalidations, 1);
  EXPECT_TRUE(doc_.ScrollLog(-3));
  EXPECT_EQ(Backlog().Scrolls, (std::vector<int32_t>{-3}));

  doc_.HideLog();
  doc_.HideLog();
  EXPECT_FALSE(doc_.IsLogShown());
  EXPECT_EQ(host_.Resumes, (std::vector<int32_t>{2}));
  EXPECT_EQ(Backlog().Closes, 1);
  EXPECT_EQ(host_.ScreenInvalidations, 2);
}

TEST_F(DocSetTest, AFrameInTheBacklogSlotWithoutBacklogOperationsIsNeverShown) {
  struct PlainLogHost : TDocSetHost {
    std::unique_ptr<gDocFrame> CreateDocLog() override { return std::make_unique<gDocFrame>(0); }
  } plain;  // a plain frame in the slot
  gDoc doc(&plain);
  ASSERT_TRUE(doc.CreateFrames());
  ASSERT_NE(doc.GetLogFrame(), nullptr);
  EXPECT_EQ(doc.GetBacklog(), nullptr);
  doc.ShowLog();
  EXPECT_FALSE(doc.IsLogShown());
  EXPECT_EQ(doc.GetRecordingLog(), nullptr);
}

TEST_F(DocSetTest, TheFramesMirrorIntoTheBacklogOnlyWhileItRecords) {
  doc_.GetFrame(0)->CmdString("ab");
  EXPECT_EQ(DocBytes(*doc_.GetLogFrame()), "");
  Backlog().Recording = true;
  EXPECT_EQ(doc_.GetRecordingLog(), doc_.GetLogFrame());
  doc_.GetFrame(0)->CmdString("cd");
  doc_.GetFrame(5)->CmdBold(true);
  EXPECT_EQ(DocBytes(*doc_.GetLogFrame()), "cd\\b");
  EXPECT_EQ(DocBytes(*doc_.GetFrame(0)), "abcd");
}

// The frames' "\m" and "\q" reach the text output job through the set.
TEST_F(DocSetTest, TheFramesIntervalSwitchesReachTheTextOutputJob) {
  doc_.GetFrame(0)->CmdString("\\m(250)\\q");  // no job: nothing to set
  TextOutDwarf job;
  host_.Job = &job;
  doc_.GetFrame(2)->CmdString("\\m(250)\\q");
  EXPECT_EQ(job.GetInterval(), 250);
  EXPECT_FALSE(job.IsIntervalEnabled());
  doc_.GetFrame(2)->CmdString("\\Q");
  EXPECT_TRUE(job.IsIntervalEnabled());
}

TEST_F(DocSetTest, TheUserOptionsReachTheFrames) {
  host_.Status.Font = "Face";
  host_.Status.TextBold = true;
  doc_.Reset();
  EXPECT_EQ(doc_.GetFrame(4)->TextFont.FaceName, "Face");
  EXPECT_EQ(doc_.GetFrame(4)->TextFont.Style & FontBoldExtra, FontBoldExtra);
}

// ---------------------------------------------------------------------------------------------
// Symbols

TEST_F(DocSetTest, SymbolsAreTakenOncePerCharacterInTheOrderAdded) {
  TAlphaChannel* heart = host_.AddImage("heart.png");
  TAlphaChannel* star = host_.AddImage("star.png");
  EXPECT_TRUE(doc_.AddSymbol(0x8140, "heart.png"));
  EXPECT_TRUE(doc_.AddSymbol('A', "missing.png"));  // no image: still a symbol
  EXPECT_FALSE(doc_.AddSymbol(0x8140, "star.png"));  // refused; the first image stays
  EXPECT_EQ(doc_.GetSymbolTable(), "\x81\x40" "A");
  EXPECT_EQ(host_.Held(), 1);

  const TAlphaChannel* image = star;
  EXPECT_TRUE(doc_.FindSymbol(0x8140, &image));
  EXPECT_EQ(image, heart);
  EXPECT_TRUE(doc_.FindSymbol('A', &image));
  EXPECT_EQ(image, nullptr);
  EXPECT_FALSE(doc_.FindSymbol('B', &image));

  doc_.Reset();
  EXPECT_EQ(doc_.GetSymbolTable(), "");
  EXPECT_FALSE(doc_.FindSymbol(0x8140, nullptr));
  EXPECT_EQ(host_.Held(), 0);

  ASSERT_TRUE(doc_.AddSymbol(0x8140, "heart.png"));
  doc_.Clear();
  EXPECT_EQ(host_.Held(), 0);
  EXPECT_EQ(doc_.GetFrame(0), nullptr);
  EXPECT_EQ(doc_.GetLogFrame(), nullptr);
}

// A code that is not one whole character would put bytes into the table that read back as other
// characters (or end it), so a saved game could not be loaded again.
TEST_F(DocSetTest, CodesThatAreNoWholeCharacterAreRefused) {
  host_.AddImage("x.png");
  for (int32_t code : {0, -1, 0x81, 0xE0, 0x8120, 0x4141, 0x10041, 0xFFFF + 1}) {
    EXPECT_FALSE(doc_.AddSymbol(code, "x.png")) << std::hex << code;
  }
  EXPECT_EQ(doc_.GetSymbolTable(), "");
  EXPECT_EQ(host_.Held(), 0);
  EXPECT_TRUE(doc_.AddSymbol(0xA0, "x.png"));    // a single byte that is no lead byte
  EXPECT_TRUE(doc_.AddSymbol(0xFC40, "x.png"));  // the last lead byte
}

// A symbol's glyph is drawn in place of the font's.
TEST_F(DocSetTest, ASymbolCharacterIsPlacedWithoutTheFont) {
  gDocFrame& frame = *doc_.GetFrame(0);
  frame.CmdString("A");
  const int32_t fontAdvance = frame.X;
  frame.NewPage();
  ASSERT_TRUE(doc_.AddSymbol('A', "none.png"));
  EXPECT_EQ(frame.CmdString("A"), 1);
  EXPECT_EQ(frame.X, fontAdvance);  // it advances like the character it replaces
}

// ---------------------------------------------------------------------------------------------
// Saved form

// A reset set with frame 3 current, text hidden, half-width spaces and the symbol "A" without an
// image, as written by hand: frame 0 saves its area with the default attributes, the other eight
// frames only their Blend and flags.
Bytes HandWrittenSet() {
  Bytes bytes{0x67, 0x44, 0x03, 0x02};  // "gD", FrameNo 3, Flag: HalfWidthSpace only
  bytes.insert(bytes.end(), {
      0x67, 0x44, 0x00, 0x00, 0x03,  // "gDocFrame": Blend 0, Flag Modify and RecLog
      0x67, 0x44,                    // "gDocAttr"
      0x00, 0x00, 0x09, 0x00,        // X 0, Y 9
      0x64, 0x00, 0x8C, 0x00,        // LS 100, LH 140
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // IndentLeft, IndentRight, Indent1st
      0x00, 0x00, 0x00, 0x00,        // Font ""
      0x20, 0x02, 0x00, 0x00,        // FontAttr 0x220
      0x18, 0x00,                    // FontSize 24
      0xFF, 0xFF, 0xFF, 0x00,        // Color white
      0x07, 0x07, 0x07, 0x00,        // BkCol
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // IndentHead, IndentTail ""
      0x00, 0x00,                    // Indent 0
      0x67, 0x44,
      0x00, 0x00, 0x00, 0x00,        // Doc: no bytes
      0x00, 0x00,                    // LastPos, DocNum
      0x18, 0x00, 0xB8, 0x01, 0xF8, 0x02, 0x40, 0x02,  // area (24, 440, 760, 576)
      0xC8, 0x00, 0x3F,              // Depth 200, VisibleMode 63
      0x67, 0x44});
  for (int i = 0; i < 8; ++i) {
    // "gD" Blend 0, Flag RecLog, "gD"
    bytes.insert(bytes.end(), {0x67, 0x44, 0x00, 0x00, 0x02, 0x67, 0x44});
  }
  bytes.insert(bytes.end(), {0x01, 0x00, 0x00, 0x00, 0x42});  // "SymbolTable": "A" scrambled
  bytes.insert(bytes.end(), {0x41});                          // "ch" 0x41
  bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x00});        // the image reference: ""
  bytes.insert(bytes.end(), {0x67, 0x44});
  return bytes;
}

TEST_F(DocSetTest, TheSavedFormOfAResetSetMatchesTheHandWrittenBytes) {
  doc_.SetFrameNo(3);
  doc_.SetTextVisible(false);
  doc_.SetHalfWidthSpace(true);
  ASSERT_TRUE(doc_.AddSymbol('A', "none.png"));
  EXPECT_EQ(Store([&](TArchive* a) { doc_.Serialize(a); }), HandWrittenSet());

  FakeDocSetHost otherHost;
  gDoc loaded(&otherHost);
  ASSERT_TRUE(loaded.CreateFrames());
  LoadFixture load(HandWrittenSet());
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetFrameNo(), 3);
  EXPECT_FALSE(loaded.IsTextVisible());
  EXPECT_TRUE(loaded.IsHalfWidthSpace());
  EXPECT_EQ(loaded.GetSymbolTable(), "A");
  const TAlphaChannel* image = nullptr;
  EXPECT_TRUE(loaded.FindSymbol('A', &image));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(load.position(), HandWrittenSet().size());
}

TEST_F(DocSetTest, ASavedGameWithTwoSymbolsReloadsBothInOrderWithTheirImages) {
  TAlphaChannel* heart = host_.AddImage("heart.png");
  TAlphaChannel* star = host_.AddImage("star.png");
  ASSERT_TRUE(doc_.AddSymbol(0x8A9F, "star.png"));
  ASSERT_TRUE(doc_.AddSymbol(0x8140, "heart.png"));
  doc_.SetFrameNo(1);
  doc_.GetFrame(1)->CmdString("\x8A\x9F" "b");
  const Bytes bytes = Store([&](TArchive* a) { doc_.Serialize(a); });

  gDoc loaded(&host_);
  ASSERT_TRUE(loaded.CreateFrames());
  LoadFixture load(bytes);
  loaded.Serialize(load.archive());
  EXPECT_EQ(loaded.GetSymbolTable(), "\x8A\x9F\x81\x40");
  const TAlphaChannel* image = nullptr;
  EXPECT_TRUE(loaded.FindSymbol(0x8A9F, &image));
  EXPECT_EQ(image, star);
  EXPECT_TRUE(loaded.FindSymbol(0x8140, &image));
  EXPECT_EQ(image, heart);
  EXPECT_EQ(host_.References[star], 2);
  EXPECT_EQ(loaded.GetFrameNo(), 1);
  EXPECT_EQ(DocBytes(*loaded.GetFrame(1)), "\x8A\x9F" "b");
  EXPECT_EQ(loaded.GetFrame(1)->DocNum, 2);
  // Saving the loaded set gives the same bytes.
  EXPECT_EQ(Store([&](TArchive* a) { loaded.Serialize(a); }), bytes);
}

// Missing frames (a set whose frames were never made) save and load as frames just made.
TEST_F(DocSetTest, ASetWithoutFramesStillHasTheFullSavedForm) {
  FakeDocSetHost otherHost;
  gDoc empty(&otherHost);
  Bytes expected{0x67, 0x44, 0x00, 0x01};
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {0x67, 0x44, 0x00, 0x00, 0x02, 0x67, 0x44});
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x67, 0x44});
  EXPECT_EQ(Store([&](TArchive* a) { empty.Serialize(a); }), expected);
  LoadFixture load(HandWrittenSet());
  empty.Serialize(load.archive());
  EXPECT_EQ(empty.GetFrameNo(), 3);
  EXPECT_EQ(empty.GetSymbolTable(), "A");
}

TEST_F(DocSetTest, DamagedSavedFormsAreRefusedAndGiveTheirImagesBack) {
  host_.AddImage("a.png");
  host_.AddImage("b.png");
  ASSERT_TRUE(doc_.AddSymbol('A', "a.png"));
  ASSERT_TRUE(doc_.AddSymbol('B', "b.png"));
  const Bytes good = Store([&](TArchive* a) { doc_.Serialize(a); });
  ASSERT_EQ(host_.Held(), 2);

  // Offsets into the saved form: ..., "ch" 'B', the name "b.png", the closing tag.
  const size_t frameNo = 2;
  const size_t secondCh = good.size() - 2 - (4 + 5) - 1;
  ASSERT_EQ(good[secondCh], 'B');
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"frame number 8", frameNo, 0x08},
      {"frame number -1", frameNo, 0xFF},
      {"a character that does not match the table", secondCh, 'C'},
      {"a wrong closing tag", good.size() - 1, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    bytes[c.at] = c.value;
    gDoc loaded(&host_);
    ASSERT_TRUE(loaded.CreateFrames());
    LoadFixture load(bytes);
    ExpectDamage([&] { loaded.Serialize(load.archive()); });
    // The references the damaged load took were handed back.
    EXPECT_EQ(host_.Held(), 2);
    EXPECT_EQ(loaded.GetSymbolTable(), "");
  }
}

TEST_F(DocSetTest, SymbolTablesThatAreNoSymbolCharactersAreDamage) {
  // Scrambled: stored byte i = (byte i + i + n) mod 256.
  struct Case {
    const char* name;
    Bytes table;  // the "SymbolTable" string as stored
  };
  const Case cases[] = {
      {"a repeated character", {0x02, 0x00, 0x00, 0x00, 0x43, 0x44}},  // "AA"
      {"a lead byte alone", {0x01, 0x00, 0x00, 0x00, 0x82}},            // 0x81
      {"a zero byte", {0x02, 0x00, 0x00, 0x00, 0x43, 0x03}},            // "A", 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes{0x67, 0x44, 0x00, 0x01};
    for (int i = 0; i < 9; ++i) bytes.insert(bytes.end(), {0x67, 0x44, 0x00, 0x00, 0x02, 0x67, 0x44});
    bytes.insert(bytes.end(), c.table.begin(), c.table.end());
    bytes.insert(bytes.end(), {0x41, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00});
    bytes.insert(bytes.end(), {0x67, 0x44});
    gDoc loaded(&host_);
    ASSERT_TRUE(loaded.CreateFrames());
    LoadFixture load(bytes);
    ExpectDamage([&] { loaded.Serialize(load.archive()); });
    EXPECT_EQ(loaded.GetSymbolTable(), "");
  }
}

}  // namespace
