// The message-window, frame and backlog commands, run by assembled scripts on the scene's hub: each
// command's effect on the current frame, the document set, the backlog, the text output job and
// the window-button placements; frame numbers outside 0..7; the numeric printer's formats.
#include "scene/message_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "scene/log_view_job.h"
#include "scene/mode_jobs.h"
#include "engine/memory.h"
#include "engine/resource_banks.h"
#include "graphics/alpha_mask.h"
#include "resources/image_filter.h"
#include "scene/doc_log.h"
#include "scene/doc_set.h"
#include "scene/scene_engine.h"
#include "scene/text_out.h"
#include "scriptasm/scriptasm.h"
#include "support/archive_bytes.h"
#include "support/hub_devices.h"
#include "support/picture_bytes.h"
#include "doc_test_support.h"

namespace {

using doc_test::DocBytes;

// The fixture's members are public because the checks in kCases are lambdas outside the class that
// get the fixture as an argument.
class MessageCommandsTest : public HubDevicesTest {
 public:
  // The map declares the one integer variable that scripts here can set: the printing test assigns
  // it as VarGInt 0 and reads it back by the name "done".
  MessageCommandsTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
  }
  // The hub was handed pointers to the base fixture's window, screen and input in Init, so it goes
  // while they still exist.
  ~MessageCommandsTest() override { hub_.reset(); }

  // The bytes are copied by range, not as a C string, because assembled scripts and pictures
  // contain zero bytes.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Runs the script lines to their end (text is written at once).
  void Run(const std::string& lines) {
    // The caller passes bare commands; the START label and the last line break are added here. The
    // file is written before Init and RunScript so that the new hub finds this run's script.
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + lines + "\n"));
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    hub_->GetSettings()->Status.TextInterval = 0;
    // The ASSERT macros return from the function they stand in and so need it to be void; callers
    // read the outcome from the hub instead.
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    ASSERT_TRUE(hub_->RunScript("", ""));
    // The loop ends when RunFrame returns false. The limit of 400 frames, 6.4 seconds of the test
    // clock, keeps a script that does not end from hanging the test.
    for (int i = 0; i < 400 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
    }
  }

  // These accessors go through hub_, so they work only between a Run and the next hub_.reset(),
  // and the references they return must not be kept past it.
  gDoc& Docs() { return *hub_->GetDocuments(); }
  gDocFrame& Frame(int32_t i) { return *Docs().GetFrame(i); }
  // The cast is unchecked: it relies on the document set making its log frame as a gDocLog.
  gDocLog& Log() { return *static_cast<gDocLog*>(Docs().GetLogFrame()); }
  gCore& Core() { return *hub_->GetCore(); }
  TextOutDwarf& TextOut() { return *static_cast<TextOutDwarf*>(Core().GetTextOutJob()); }
  // Job must be the class that belongs to the code, as TextAutoDwarf does to JobTextAuto; a wrong
  // pair compiles and is not caught at run time.
  template <typename Job>
  Job& Singleton(int32_t code) {
    return *static_cast<Job*>(Core().GetSingletonJob(code));
  }

  // Null until the first Run, and replaced by each later one.
  std::unique_ptr<TSceneEngine> hub_;
};

// The name becomes part of the test's name in GoogleTest, so it must be unique and made of
// letters, digits or underscores.
struct CommandCase {
  const char* name;
  const char* script;
  std::function<void(MessageCommandsTest&)> check;
};

// Each case runs a few lines and checks what they left; a fresh hub per case.
class MessageCommandCases : public MessageCommandsTest,
                            public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MessageCommandCases, TheCommandReachesItsTarget) {
  Run(GetParam().script);
  GetParam().check(*this);
}

using T = MessageCommandsTest;

// Shift-JIS of かん.
const std::string kKan = "\x82\xA9\x82\xF1";

const CommandCase kCases[] = {
    {"SpacingAndLineHeightKeep16Bits", "Cmd 0x1004, 300\nCmd 0x1005, -5",
     [](T& t) {
       // 300 would read back as 44 if it were cut to one byte, and -5 shows that the sign is kept.
       EXPECT_EQ(t.Frame(0).LS, 300);
       EXPECT_EQ(t.Frame(0).LH, -5);
       EXPECT_LT(t.Frame(0).RubyHeight(), 0);
     }},
    {"PenSetsYThenX", "Cmd 0x1006, 40, 50",
     [](T& t) {
       // The arguments come as x, y, but the document receives the y tag first.
       EXPECT_EQ(t.Frame(0).X, 40);
       EXPECT_EQ(t.Frame(0).Y, 50);
       // Each value follows its tag as two bytes, low byte first: 50 is 0x32 0x00 and 40 is 0x28,
       // the character '(', then 0x00. The zeros are added as single characters because a literal
       // turned into a string would end at the first one.
       EXPECT_EQ(DocBytes(t.Frame(0)), std::string("\\y:\x32") + '\0' + "\\x:(" + '\0');
     }},
    {"PenXAndPenY", "Cmd 0x1007, 7\nCmd 0x1008, 8",
     [](T& t) {
       EXPECT_EQ(t.Frame(0).X, 7);
       EXPECT_EQ(t.Frame(0).Y, 8);
     }},
    {"IndentTailFirstThenHead", "Cmd 0x1009, \"A\", \"B\"",
     [](T& t) {
       // The second argument is the tail and is written first, as \T; the head follows as \t.
       EXPECT_EQ(DocBytes(t.Frame(0)), "\\T(B)\\t(A)");
       EXPECT_EQ(t.Frame(0).IndentHead, "A");
     }},
    {"IndentHeadAlone", "Cmd 0x1009, \"C\"",
     [](T& t) { EXPECT_EQ(DocBytes(t.Frame(0)), "\\t(C)"); }},
    {"RubyForTheNextCharacter", "Cmd 0x1003, \"\\x82\\xA9\\x82\\xF1\", 9\nCmd 0x1003",
     [](T& t) { EXPECT_EQ(DocBytes(t.Frame(0)), "\\r(" + kKan + ")\\r()"); }},
    {"BlackTextGetsALightEdge", "Cmd 0x100f, 0",
     [](T& t) {
       // Only the text colour was given: the alpha byte is filled in as 0xFF and the edge colour
       // is derived from the text colour.
       EXPECT_EQ(t.Frame(0).Color, 0xFF000000u);
       EXPECT_EQ(t.Frame(0).BkCol, 0xFFF0F0F0u);
     }},
    {"LightTextGetsADarkEdgeOfItsHue", "Cmd 0x100f, 0xE0C0A0",
     [](T& t) {
       EXPECT_EQ(t.Frame(0).Color, 0xFFE0C0A0u);
       // The expected edge is a thirty-second of each channel: 0xE0 is 224 and gives 7, 0xC0 is
       // 192 and gives 6, 0xA0 is 160 and gives 5.
       EXPECT_EQ(t.Frame(0).BkCol, 0xFF070605u);
     }},
    {"BothColoursGiven", "Cmd 0x100f, 0x102030, 0x405060",
     [](T& t) {
       EXPECT_EQ(t.Frame(0).Color, 0xFF102030u);
       // A second argument replaces the derived edge; just the alpha byte is added to it.
       EXPECT_EQ(t.Frame(0).BkCol, 0xFF405060u);
     }},
    {"FontSizeAndFace", "Cmd 0x100e, 32\nCmd 0x1010, \"Face\"",
     [](T& t) {
       EXPECT_EQ(t.Frame(0).FontSize, 32);
       EXPECT_EQ(t.Frame(0).Font, "Face");
     }},
    {"AreaIsXYWidthHeightAndStartsAPage", "Text \"ab\"\nCmd 0x1011, 24, 440, 752, 136",
     [](T& t) {
       // The command takes a width and a height while Area holds edges: 24 + 752 = 776 and 440 +
       // 136 = 576.
       EXPECT_EQ(t.Frame(0).Area, (TRect{24, 440, 776, 576}));
       EXPECT_EQ(DocBytes(t.Frame(0)), "");
       ASSERT_NE(t.Frame(0).GetSurfaceImage(), nullptr);
       EXPECT_EQ(t.Frame(0).GetSurfaceImage()->Width, 752);
     }},
    {"AreasLargerThanAnyScreenAreIgnored",
     "Text \"ab\"\nCmd 0x1011, 0, 0, 20000, 20000\nCmd 0x1084, 0, 0, 100, 5000",
     [](T& t) {
       // The refused command has no side effect either: the area keeps its earlier edges and the
       // text "ab" is still there, so no page was started.
       EXPECT_EQ(t.Frame(0).Area, (TRect{24, 440, 760, 576}));
       EXPECT_EQ(DocBytes(t.Frame(0)), "ab");
       // For the backlog one side too large is enough: the width of 100 would fit, the height of
       // 5000 does not.
       EXPECT_EQ(t.Log().Area, (TRect{16, 16, 768, 568}));
     }},
    {"StyleSwitches",
     "Cmd 0x1012\nCmd 0x1015\nCmd 0x1016\nCmd 0x1024",
     [](T& t) { EXPECT_EQ(t.Frame(0).FontAttr, FontBold | FontOutline); }},
    {"StyleSwitchesOffAndOn", "Cmd 0x1012\nCmd 0x1013\nCmd 0x1014\nCmd 0x1017\nCmd 0x1023",
     [](T& t) { EXPECT_EQ(t.Frame(0).FontAttr, FontShadow | FontAntialias); }},
    {"DepthStartsAPage", "Text \"ab\"\nCmd 0x101d, 150",
     [](T& t) {
       EXPECT_EQ(t.Frame(0).Depth, 150);
       EXPECT_EQ(DocBytes(t.Frame(0)), "");
     }},
    {"VisibleModeKeepsBitsOutsideOneToFour", "Cmd 0x101e, 0x40",
     [](T& t) { EXPECT_EQ(t.Frame(0).VisibleMode, 0x40 | 0x21); }},
    {"OpaqueAndTransparent", "Cmd 0x1020, 1\nCmd 0x1021\nCmd 0x1020, 2\nCmd 0x1021\nCmd 0x1022",
     [](T& t) {
       // Both frames are made opaque first, so the 0 of frame 2 comes from command 0x1022 and not
       // from its starting value.
       EXPECT_EQ(t.Frame(1).Blend, 255);
       EXPECT_EQ(t.Frame(2).Blend, 0);
     }},
    {"SelectedFrameTakesTheText", "Cmd 0x1020, 3\nText \"xy\"\nCmd 0x1001",
     [](T& t) {
       EXPECT_EQ(t.Docs().GetFrameNo(), 3);
       // Command 0x1001 adds the \n tag after the text, in the selected frame like the text
       // itself.
       EXPECT_EQ(DocBytes(t.Frame(3)), "xy\\n");
       EXPECT_EQ(DocBytes(t.Frame(0)), "");
     }},
    {"NewPageInTheCurrentFrame", "Text \"ab\"\nCmd 0x1002",
     [](T& t) { EXPECT_EQ(DocBytes(t.Frame(0)), ""); }},
    {"SkipAllowed", "Cmd 0x1018, 1",
     [](T& t) { EXPECT_EQ(t.Core().GetSuspendSkip() & SkipBlockScript, 0); }},
    {"SkipBlocked", "Cmd 0x1018, 1\nCmd 0x1018, 0",
     [](T& t) { EXPECT_NE(t.Core().GetSuspendSkip() & SkipBlockScript, 0); }},
    {"TypingSpeedAndDelay", "Cmd 0x1025, 250\nCmd 0x1026",
     [](T& t) {
       // The speed and the switch are separate states: turning the delay off leaves the interval
       // at 250.
       EXPECT_EQ(t.TextOut().GetInterval(), 250);
       EXPECT_FALSE(t.TextOut().IsIntervalEnabled());
     }},
    {"TypingDelayBackOn", "Cmd 0x1026\nCmd 0x1027",
     [](T& t) { EXPECT_TRUE(t.TextOut().IsIntervalEnabled()); }},
    {"HalfWidthSpace", "Cmd 0x1028, 5", [](T& t) { EXPECT_TRUE(t.Docs().IsHalfWidthSpace()); }},
    {"HideTheFramesOfBit0x20", "Cmd 0x1021\nCmd 0x1020, 2\nCmd 0x1021\nCmd 0x1040",
     [](T& t) {
       // Frames 0 and 2 were made opaque one by one before, so both zeros are the work of the
       // single command 0x1040.
       EXPECT_EQ(t.Frame(0).Blend, 0);
       EXPECT_EQ(t.Frame(2).Blend, 0);
     }},
    {"ShowTheFramesOfBit0x20", "Cmd 0x1041",
     [](T& t) {
       for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(t.Frame(i).Blend, 255) << i;
     }},
    {"SymbolCharacters", "Cmd 0x100d, \"\\x81\\x9A!\", \"star.png\"\nCmd 0x100d, \"A\", \"a.png\"",
     [](T& t) { EXPECT_EQ(t.Docs().GetSymbolTable(), "\x81\x9A" "A"); }},
    {"AutoButtonPlacement", "Cmd 0x101f, 2, 0x22",
     [](T& t) {
       const TButtonPlacement& p = t.Singleton<TextAutoDwarf>(JobTextAuto).GetPlacement();
       EXPECT_EQ(p.Align, 0x22);
       // The offsets were left out of the command and read as 0.
       EXPECT_EQ(p.X, 0);
       EXPECT_EQ(p.Y, 0);
     }},
    {"SkipButtonPlacement", "Cmd 0x101f, 1, 0x11, 5, 6",
     [](T& t) {
       const TButtonPlacement& p = t.Singleton<TextSkipDwarf>(JobTextSkip).GetPlacement();
       EXPECT_EQ(p.Align, 0x11);
       EXPECT_EQ(p.Y, 6);
     }},
    {"ButtonPlacementWithOneArgumentPlacesTheHideButtonAtZero",
     "Cmd 0x101f, 0, 0x33, 1\nCmd 0x101f, 2",
     [](T& t) {
       // With a lone argument the 2 is not taken as the number of the auto button: the hide button
       // loses its 0x33 and gets 0, and the auto button keeps the 0xFFFF it started with.
       EXPECT_EQ(t.Singleton<TextOffDwarf>(JobTextOff).GetPlacement().Align, 0);
       EXPECT_EQ(t.Singleton<TextAutoDwarf>(JobTextAuto).GetPlacement().Align, 0xFFFF);
     }},
    {"BacklogButtonPlacement", "Cmd 0x1088, 3, 0x11, 5, 6\nCmd 0x1088, 9, 1",
     [](T& t) {
       const auto& job = t.Singleton<LogViewDwarf>(JobLogView);
       // The second command names button 9, which must leave button 3 as the first command placed
       // it.
       EXPECT_EQ(job.GetButtonPlacement(3).Align, 0x11);
       EXPECT_EQ(job.GetButtonPlacement(3).X, 5);
     }},
    {"BacklogRecordsWhileModeBitZeroIsSet",
     "Text \"ab\"\nCmd 0x1080, 7\nText \"cd\"\nCmd 0x1002\nCmd 0x1094, \"zz\"\nCmd 0x1081, 99",
     [](T& t) {
       // "ab" came before recording was switched on and is missing. The new page left \p in the
       // backlog, and "zz" from command 0x1094 went to the backlog without touching frame 0.
       EXPECT_EQ(DocBytes(t.Log()), "cd\\pzz");
       EXPECT_EQ(DocBytes(t.Frame(0)), "");
       EXPECT_EQ(t.Log().Capacity, 99);
       EXPECT_EQ(t.Log().EntryCount(), 2);
     }},
    {"BacklogRebuildEmptiesTheHistory", "Cmd 0x1080, 7\nText \"cd\"\nCmd 0x1082\nCmd 0x1083, 7",
     [](T& t) {
       // Command 0x1082 drops the recorded "cd"; the depth is set after it, on the emptied log.
       EXPECT_EQ(DocBytes(t.Log()), "");
       EXPECT_EQ(t.Log().Depth, 7);
     }},
    {"BacklogAttributesAreLaidOutAgain",
     "Cmd 0x1080, 1\nText \"ab\\\\ncd\"\nCmd 0x1084, 10, 20, 400, 300\nCmd 0x1086, 150\n"
     "Cmd 0x1087, 200\nCmd 0x108a, 30\nCmd 0x1089, \"Log\"\nCmd 0x1085, \"H\", \"I\"\n"
     "Cmd 0x108b, 0\nCmd 0x108c\nCmd 0x108f\nCmd 0x1090\nCmd 0x1093",
     [](T& t) {
       gDocLog& log = t.Log();
       EXPECT_EQ(log.Area, (TRect{10, 20, 410, 320}));
       EXPECT_EQ(log.LS, 150);
       EXPECT_EQ(log.LH, 200);
       EXPECT_EQ(log.FontSize, 30);
       EXPECT_EQ(log.Font, "Log");
       EXPECT_EQ(log.IndentHead, "H");
       EXPECT_EQ(log.IndentTail, "I");
       // A single colour argument derives the edge as it does for a frame: black text gets the
       // light edge.
       EXPECT_EQ(log.Color, 0xFF000000u);
       EXPECT_EQ(log.BkCol, 0xFFF0F0F0u);
       EXPECT_EQ(log.FontAttr, FontBold | FontOutline);
       // The page start follows the attributes, and the history is still indexed.
       EXPECT_EQ(log.PageAttr.FontSize, 30);
       // The recorded text holds one \n tag, which splits it into the two entries "ab" and "cd".
       EXPECT_EQ(log.EntryCount(), 2);
       // The area is 300 high and an entry takes 60, twice the font size of 30, so 5 entries fit.
       EXPECT_EQ(log.EntriesInView(), 300 / 60);
     }},
};

INSTANTIATE_TEST_SUITE_P(Commands, MessageCommandCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandCase>& p) { return p.param.name; });

// Frame 3 is selected first, so an ignored number can be told from one that falls back to frame 0.
TEST_F(MessageCommandsTest, FrameNumbersOutsideZeroToSevenAreIgnored) {
  // The last two are the ends of the 32-bit range; 0x80000000 is negative when read as a signed
  // number.
  for (const char* number : {"-1", "8", "0x7FFFFFFF", "0x80000000"}) {
    SCOPED_TRACE(number);
    Run(std::string("Cmd 0x1020, 3\nCmd 0x1020, ") + number + "\nText \"ab\"\nCmd 0x1021");
    EXPECT_EQ(Docs().GetFrameNo(), 3);
    EXPECT_EQ(DocBytes(Frame(3)), "ab");
    EXPECT_EQ(Frame(3).Blend, 255);
    // Run builds the new hub before its assignment frees the old one, so the old hub is dropped
    // here to keep two from living at once.
    hub_.reset();
  }
}

// The printer's format comes from the script: only integer conversions are formatted, and
// anything else is text.
TEST_F(MessageCommandsTest, TheNumberPrinterFormatsIntegersOnlyInFullWidth) {
  struct Case {
    const char* args;
    std::string printed;
  };
  // The expected bytes are full-width Shift-JIS: digits start at 82 4F, so 4 is 82 53, and small
  // letters start at 82 81, so s is 82 93. In the last case printf would take the integer for a
  // pointer, so those conversions stay as text.
  const Case cases[] = {
      {"42", "\x82\x53\x82\x51"},                              // ４２
      {"7, \"%03d\"", "\x82\x4F\x82\x4F\x82\x56"},            // ００７
      {"-3, \"%d%%\"", "\x81\x7C\x82\x52\x81\x93"},           // －３％
      {"5, \"%s%n%p\"", "\x81\x93\x82\x93\x81\x93\x82\x8E\x81\x93\x82\x90"},  // ％ｓ％ｎ％ｐ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Run(std::string("Cmd 0x100b, ") + c.args);
    EXPECT_EQ(DocBytes(Frame(0)), c.printed);
    hub_.reset();
  }
}

TEST_F(MessageCommandsTest, PrintingHoldsTheThreadUntilTheTextIsOut) {
  // The assignment to done follows the print command, so done turns 1 only when the thread gets
  // past the printing. The loop after it keeps the script alive.
  Write("data/main.q9", scriptasm::AssembleScriptOrThrow(
                            ".label START\nCmd 0x100a, \"abcd\"\nVarGInt 0\nPushInt 1\nAssign\nPop\n"
                            "loop:\nCmd 0x1206\nJump @loop\n"));
  // The hub is set up by hand because Run sets the text interval to 0 and waits for the script to
  // end, and this script does not end.
  hub_ = std::make_unique<TSceneEngine>();
  hub_->GetSettings()->ScreenSize = TSize{800, 600};
  hub_->GetSettings()->Status.TextInterval = 10000;  // 100 ms a character
  ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
  ASSERT_TRUE(hub_->RunScript("", ""));
  int32_t frames = 0;
  // 200 frames are 3.2 seconds of the test clock, far more than the text needs; the limit stops
  // the loop if the thread is not released.
  while (hub_->GetMemory()->GetIntByName("done") == 0 && frames < 200) {
    hub_->RunFrame();
    screen_.ClearDirty();
    clock_.Advance(16);
    ++frames;
  }
  EXPECT_EQ(DocBytes(Frame(0)), "abcd");
  // 300 / 16 is 18 in whole numbers, a lower bound on the frames the print must hold the thread.
  EXPECT_GE(frames, 300 / 16);  // three more characters after the first, 100 ms each
  // The script has no show command (0x1021, 0x1041), yet the frame must be opaque after printing.
  EXPECT_EQ(Frame(0).Blend, 255);
}

// Symbol images are masks of the hub's mask bank: one reference per symbol, given back when the
// documents reset, taken again by name when a save is loaded; a missing image leaves the symbol
// without one.
TEST_F(MessageCommandsTest, SymbolImagesAreTheMaskBanksAndFollowASave) {
  AddPictureFilters(locator_);
  // 120 pixels for 12 x 10.
  disk_.Write("/game/star.png",
              picture_bytes::PngRgba(12, 10, std::vector<uint32_t>(120, 0xFFFFFFFFu)));
  Run("Cmd 0x100d, \"\\x81\\x9A\", \"star.png\"\nCmd 0x100d, \"A\", \"missing.png\"");
  AlphaChBank& bank = *hub_->GetAlphaChBank();
  auto expectSymbols = [&](const char* when) {
    SCOPED_TRACE(when);
    // The literal is split because a hex escape takes in every hex digit after it, and 'A' is one.
    EXPECT_EQ(Docs().GetSymbolTable(), "\x81\x9A" "A");
    const TAlphaChannel* star = nullptr;
    // A two-byte character is looked up as one number with the lead byte on top: 81 9A is 0x819A.
    ASSERT_TRUE(Docs().FindSymbol(0x819A, &star));
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->Width, 12);
    EXPECT_EQ(star->Height, 10);
    const TAlphaChannel* a = nullptr;
    // The symbol is found although its image is missing; a null mask is how that shows.
    EXPECT_TRUE(Docs().FindSymbol('A', &a));
    EXPECT_EQ(a, nullptr);
    // A single entry also means that the missing image left nothing in the bank.
    ASSERT_EQ(bank.GetEntries().size(), 1u);
    EXPECT_EQ(bank.GetEntries().front()->Name, "star.png");
    EXPECT_EQ(bank.GetEntries().front()->RefCount, 1);
    // The symbol points at the bank's own object, so the reference count is what keeps it valid.
    EXPECT_EQ(bank.GetEntries().front()->Object.get(), star);
  };
  expectSymbols("added");

  const archive_bytes::Bytes saved = archive_bytes::Store([&](TArchive* a) { Docs().Serialize(a); });
  // The reset empties the table first, so the symbols found after loading can come only from the
  // saved bytes. The bank keeps its entry, with no references.
  Docs().Reset();
  EXPECT_TRUE(Docs().GetSymbolTable().empty());
  ASSERT_EQ(bank.GetEntries().size(), 1u);
  EXPECT_EQ(bank.GetEntries().front()->RefCount, 0) << "given back at the reset";
  archive_bytes::LoadFixture load(saved);
  Docs().Serialize(load.archive());
  expectSymbols("loaded");
}

// The message jobs' idle step on the hub's own hosts: a script that shows and hides the message
// window with every button placed gives, frame by frame, the same screen updates, the same
// buttons and the same saved slot with the idle step as with the full step.
TEST_F(MessageCommandsTest, TheIdleStepChangesNoFrameAndNoSave) {
  AddPictureFilters(locator_);
  disk_.Write("/game/b.png", picture_bytes::PngRgba(40, 30, std::vector<uint32_t>(1200, ~0u)));
  for (const char* stem : {"txauto", "txauto_stop", "txskip", "txskip_stop", "txoff", "lgon",
                           "smsave", "smload", "smcfg"}) {
    disk_.Write(std::string("/game/") + stem + ".as", "0 s 40 20\r\n0 i b.png 0 0\r\n");
  }
  // While hidden the script only counts, frame by frame, so that no other job is listed after
  // the message jobs: the walks follow each other with nothing else stepped between them.
  Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n.var G INT k\n"));
  // The script places the buttons, then goes round four times: it shows text, hides the window and
  // counts the second variable to 5 at one step a frame. The first variable, done, counts the
  // rounds.
  Write("data/main.q9", scriptasm::AssembleScriptOrThrow(R"(
.label START
    Cmd 0x101f, 2, 0x22
    Cmd 0x101f, 1, 0x11, 5, 6
    Cmd 0x101f, 0, 0x12
    Cmd 0x1088, 0, 0x13
loop:
    Text "ab"
    Cmd 0x1101, 40
    Cmd 0x1040
    VarGInt 1
    PushInt 0
    Assign
    Pop
hidden:
    Cmd 0x1206
    VarGInt 1
    PushInt 1
    AddAssign
    PushInt 5
    Ne
    JumpIfNonZero @hidden
    VarGInt 0
    PushInt 1
    AddAssign
    PushInt 4
    Ne
    JumpIfNonZero @loop
)"));
  auto run = [&](bool idleSteps) {
    // The switch is static and so shared by every message job in the process; it is put back to
    // true below before other tests run.
    TMessageButtonJob::SetIdleSteps(idleSteps);
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    hub_->GetSettings()->Status.TextInterval = 0;
    std::vector<std::string> frames;
    // The screen outlives the hub, so rectangles left by the run before are dropped here and
    // cannot show up in this run's first frame.
    screen_.ClearDirty();
    EXPECT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    EXPECT_TRUE(hub_->RunScript("", ""));
    int32_t shown = 0;
    for (int i = 0; i < 100 && hub_->RunFrame(); ++i) {
      std::string frame = "dirty";
      // The rectangles are written in the order the screen lists them, so a changed order counts
      // as a difference too.
      for (const TRect& r : screen_.GetDirtyRects()) {
        frame += ' ' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
                 std::to_string(r.right) + ',' + std::to_string(r.bottom);
      }
      frame += "\nbuttons";
      auto& autoJob = Singleton<TextAutoDwarf>(JobTextAuto);
      auto& skip = Singleton<TextSkipDwarf>(JobTextSkip);
      auto& off = Singleton<TextOffDwarf>(JobTextOff);
      auto& log = Singleton<LogViewDwarf>(JobLogView);
      for (const TImageButton* b : {&autoJob.GetButton(0), &autoJob.GetButton(1), &skip.GetButton(0),
                                    &skip.GetButton(1), &off.GetButton(), &log.GetButton(0)}) {
        frame += ' ' + std::to_string(b->GetVisibleFlag()) + '@' + std::to_string(b->GetX()) + ',' +
                 std::to_string(b->GetY());
        // The sum guards against an empty comparison: two runs that both show no button would
        // otherwise agree.
        shown += b->GetVisibleFlag();
      }
      frame += "\nslot";
      const archive_bytes::Bytes slot =
          archive_bytes::Store([&](TArchive* a) { Core().SerializeSlot(a); });
      for (uint8_t byte : slot) frame += ' ' + std::to_string(byte);
      frames.push_back(frame);
      screen_.ClearDirty();
      clock_.Advance(16);
    }
    TMessageButtonJob::SetIdleSteps(true);
    EXPECT_GT(shown, 0) << "the buttons should come out while the text is shown";
    // The fourth round is the last, so a 4 shows that the script got through its rounds and was
    // not cut off by the limit of 100 frames. It is read before the hub is freed.
    EXPECT_EQ(hub_->GetMemory()->GetIntByName("done"), 4);
    hub_.reset();
    return frames;
  };
  const std::vector<std::string> quick = run(true);
  const std::vector<std::string> full = run(false);
  // The sizes are checked first because the loop indexes both lists by the length of the first.
  ASSERT_EQ(quick.size(), full.size());
  for (size_t i = 0; i < quick.size(); ++i) ASSERT_EQ(quick[i], full[i]) << "frame " << i;
}

}  // namespace
