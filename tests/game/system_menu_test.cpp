// The system menu on the headless services: the conversions of its options, the options page,
// saving (with the overwrite question and its preview slot), loading, the questions for the
// title and the quit, the slots past the settings' RecordMax, and values from the settings file
// or the saves that lie outside their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "app/settings.h"
#include "engine/actor.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "game/game.h"
#include "game/screen_links.h"
#include "game/story_scene.h"
#include "game/system_menu.h"
#include "graphics/argb_image.h"
#include "game_fixture.h"
#include "menu_pictures.h"

namespace {

// ---- the conversions ----

TEST(SystemMenuValues, TextSpeedAndIntervalConvertBothWaysAndLargeValuesClampWithoutWrapping) {
  struct Case {
    int64_t interval;
    int32_t speed;
  };
  const Case speeds[] = {
      {6667, 1}, {5001, 2}, {3334, 3}, {1667, 4}, {0, 5}, {65535, 1},
      // 32-bit products would wrap these to speed 5 and speed 1.
      {INT32_MAX, 1}, {INT32_MAX / 3, 1}, {INT32_MIN, 5}, {-1, 5},
  };
  for (const Case& c : speeds) {
    SCOPED_TRACE(c.interval);
    EXPECT_EQ(TSystemMenu::TextSpeedOf(c.interval), c.speed);
  }
  const int32_t intervals[] = {6667, 6667, 5001, 3334, 1667, 0, 0};
  for (int32_t speed = 0; speed <= 6; ++speed) {
    EXPECT_EQ(TSystemMenu::TextIntervalOf(speed), intervals[speed]) << speed;
  }
}

TEST(SystemMenuValues, VolumesBecomeTheSmallestLevelThatReachesThem) {
  struct Case {
    int64_t volume;
    int32_t level;
  };
  const Case cases[] = {{0, 0},   {1, 1},    {25, 1},  {26, 2},      {153, 6},
                        {154, 7}, {255, 10}, {-40, 0}, {100000, 10}, {INT64_MIN / 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(TSystemMenu::LevelOfVolume(c.volume), c.level) << c.volume;
  EXPECT_EQ(TSystemMenu::VolumeOfLevel(6), 153);
  EXPECT_EQ(TSystemMenu::VolumeOfLevel(10), 255);
  EXPECT_EQ(TSystemMenu::VolumeOfLevel(11), 255);
  EXPECT_EQ(TSystemMenu::VolumeOfLevel(-1), 0);
}

// ---- the menu in the game ----

// A title screen that only counts how often it was made.
int g_titlesMade = 0;
class StubTitle : public TTask {
 public:
  StubTitle() : TTask(0) {}
  void Update() override {}
};
TTask* MakeStubTitle() {
  ++g_titlesMade;
  return new StubTitle();
}

class SystemMenuTest : public GameServicesTest {
 protected:
  static constexpr const char* kPagesScript = menu_pictures::kPagesScript;

  void SetUp() override {
    menu_pictures::Write("/game/image.pak", [this](const std::string& name,
                                                   const std::string& bytes) {
      disk_.Write(name, bytes);
    });
    g_titlesMade = 0;
    SetTitleScreenFactory(&MakeStubTitle);
  }

  void Start() {
    WriteGame(kPagesScript, ".var G INT page\n");
    game_ = std::make_unique<TGame>();
    windowObj_ = std::make_unique<TPlayerWindow>(game_.get());
    ASSERT_EQ(windowObj_->Create(), 0u);
    ASSERT_TRUE(game_->Init(window_obj()));
    // Straight into the story, past the title screen.
    game_->KillTask(TaskTitle);
    game_->AddTask(TaskStory, new TStoryScene(), 0);
    Frames(20);  // past the story's fade-in
  }
  TWindow* window_obj() { return windowObj_.get(); }
  void Stop() {
    if (!game_) return;
    game_->DeleteAllTasks();
    game_.reset();
    windowObj_.reset();
  }
  void TearDown() override {
    Stop();
    SetTitleScreenFactory(nullptr);
  }

  bool Frames(int n) {
    for (int i = 0; i < n; ++i) {
      if (!game_->RunFrame()) return false;
    }
    return true;
  }
  void Tap(uint8_t key) {
    input_.SetKey(key, true);
    Frames(1);
    input_.SetKey(key, false);
    Frames(4);
  }
  // The pointer to (x, y), then a left click there.
  void ClickAt(int32_t x, int32_t y) {
    input_.SetCursor(x, y);
    Frames(1);
    input_.ClickMouse(platform::MouseButton::Left);
    // Pressed, released (the decision), acted on, and the page shown again.
    Frames(6);
  }
  void ClickItem(int32_t item) {
    const TRect rect = Menu()->ItemRect(item);
    ASSERT_FALSE(IsRectEmpty(rect)) << "item " << item << " has no picture";
    ClickAt(rect.left + 2, rect.top + 2);
  }
  // The first (0) or second (1) button of a question.
  void ClickQuestionButton(int32_t button) { ClickAt((button == 0 ? 325 : 413) + 5, 357 + 5); }

  TSystemMenu* Menu() { return dynamic_cast<TSystemMenu*>(game_->FindTask(TaskSystemMenu)); }
  TStoryScene* Story() { return dynamic_cast<TStoryScene*>(game_->FindTask(TaskStory)); }
  TSettings& Settings() { return *game_->GetEngine()->GetSettings(); }
  gCore* Core() { return game_->GetEngine()->GetCore(); }
  int32_t Page() { return game_->GetEngine()->GetMemory()->GetIntByName("page"); }
  uint32_t Pixel(int32_t x, int32_t y) { return game_->GetScreen().GetPixel(x, y) & 0xFFFFFF; }

  TGameApplication app_{"LUMAREN Player", nullptr, "Vosa", "LUMAREN"};
  std::unique_ptr<TGame> game_;
  std::unique_ptr<TWindow> windowObj_;
};

TEST_F(SystemMenuTest, IsTaskOneAndIdleUntilTheCancelButtonOpensTheOptionsFromTheStory) {
  Start();
  ASSERT_NE(Menu(), nullptr);
  EXPECT_TRUE(Menu()->IsIdle());
  Tap(platform::kKeyEscape);
  EXPECT_EQ(Menu()->GetPage(), TSystemMenu::kPageOptions);
  EXPECT_EQ(Menu()->GetStep(), 20);
  EXPECT_EQ(Menu()->GetOpener(), TSystemMenu::kFromStory);
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepInMenu);
  EXPECT_TRUE(Core()->IsSuspendedBy(SuspendHost));
  EXPECT_EQ(Pixel(700, 580), menu_pictures::kOptionsBg);
  // Cancel again: the menu closes and the story goes on.
  Tap(platform::kKeyEscape);
  EXPECT_TRUE(Menu()->IsIdle());
  EXPECT_FALSE(Core()->IsSuspendedBy(SuspendHost));
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepRun);
}

TEST_F(SystemMenuTest, TheOptionsPageShowsTheSettingsAndItsControlsWriteThem) {
  Start();
  Core()->GetActor(6)->VoiceVolume = 200;
  Tap(platform::kKeyEscape);
  const TSystemMenu::TOptionValues& o = Menu()->GetOptions();
  EXPECT_EQ(o.TextSpeed, 3);  // TextInterval 3334
  EXPECT_EQ(o.MusicLevel, 6);  // 153
  EXPECT_EQ(o.VoiceLevels[0], 6);
  // Speed 3 shows the first three dots of the AutoText-off row lit, the fourth not.
  EXPECT_EQ(Pixel(497 + 3, 97 + 3), menu_pictures::kLit);
  EXPECT_EQ(Pixel(513 + 3, 97 + 3), menu_pictures::kNormal);

  ClickItem(16);  // AutoText on, speed 4
  EXPECT_TRUE(Settings().Status.AutoText);
  EXPECT_EQ(Settings().Status.TextInterval, 1667);
  EXPECT_EQ(Menu()->GetStep(), 20);
  ClickItem(37 + 3);  // music level 3
  EXPECT_EQ(Settings().Status.BgmVolume, 76);
  ClickItem(26);  // master label: level 0
  EXPECT_EQ(Settings().Status.Volume, 0);
  ClickItem(59 + 11 * 2 + 10);  // speaker 2, level 10
  EXPECT_EQ(Core()->GetActor(2)->VoiceVolume, 255);
  EXPECT_EQ(Core()->GetActor(1)->VoiceVolume, 153);
  EXPECT_EQ(Core()->GetActor(6)->VoiceVolume, 200);  // no other speaker
  ClickItem(19);
  EXPECT_EQ(game_->SkipCondition, 1);
  ClickItem(18);
  EXPECT_EQ(game_->SkipCondition, 0);
  ClickItem(25);
  EXPECT_FALSE(game_->MsgBox);
  ClickItem(23);  // window
  EXPECT_TRUE(game_->IsWindowed());

  // The options reach "save\game.ini" at shutdown.
  Stop();
  const std::string ini = disk_.Read("/game/save/game.ini");
  EXPECT_NE(ini.find("TextInterval=1667"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BgmVolume=76"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MsgBox=0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SkipCondition=0"), std::string::npos) << ini;
}

TEST_F(SystemMenuTest, ValuesOutsideTheirRangesShowAtTheEndsOfTheirRows) {
  disk_.Write("/game/save/game.ini", "[Status]\r\nSkipCondition=9\r\n");
  Start();
  EXPECT_EQ(game_->SkipCondition, 9);
  Settings().Status.TextInterval = INT32_MAX;
  Settings().Status.BgmVolume = -40;
  Settings().Status.SeVolume = INT32_MAX;
  Core()->GetActor(0)->VoiceVolume = -300;   // a stored 16-bit value, sign-extended
  Core()->GetActor(1)->VoiceVolume = 40000;
  Tap(platform::kKeyEscape);
  const TSystemMenu::TOptionValues& o = Menu()->GetOptions();
  EXPECT_EQ(o.TextSpeed, 1);
  EXPECT_EQ(o.MusicLevel, 0);
  EXPECT_EQ(o.EffectLevel, 10);
  EXPECT_EQ(o.VoiceLevels[0], 0);
  EXPECT_EQ(o.VoiceLevels[1], 10);
  // Neither skip control is lit for an unknown SkipCondition.
  EXPECT_EQ(Pixel(426 + 3, 124 + 3), menu_pictures::kNormal);
  EXPECT_EQ(Pixel(476 + 3, 124 + 3), menu_pictures::kNormal);
}

TEST_F(SystemMenuTest, SavingWritesTheSlotAndItsThumbnailAndThePageShowsThem) {
  Start();
  Tap(platform::kKeyF1);
  ASSERT_EQ(Menu()->GetPage(), TSystemMenu::kPageSave);
  EXPECT_EQ(Pixel(700, 580), menu_pictures::kSaveBg);
  EXPECT_FALSE(Menu()->IsSlotUsed(0));
  ClickItem(TSystemMenu::kFirstSlotFrame + 0);
  EXPECT_TRUE(disk_.Exists("/game/save/lumaren01.sav"));
  EXPECT_TRUE(disk_.Exists("/game/save/lumaren01.img"));
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren100.sav"));  // no question for an empty slot
  EXPECT_TRUE(Menu()->IsSlotUsed(0));
  const TArgbImage* thumb = Menu()->GetThumbnail(0);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->Width, 96);
  EXPECT_EQ(thumb->Height, 72);
  // The page shows the thumbnail over the slot frame, and the story picture beside it.
  const TRect r = TSystemMenu::ThumbnailRect(0);
  Frames(1);
  EXPECT_EQ(game_->GetScreen().GetPixel(r.left + 10, r.top + 10) & 0xFFFFFF,
            thumb->GetPixel(10, 10) & 0xFFFFFF);
  EXPECT_EQ(Pixel(333 + 5, 138 + 5), menu_pictures::kStoryPicture);
}

TEST_F(SystemMenuTest, OverwritingAskesFirstWithAPreviewAndWritesOnlyOnTheFirstButton) {
  Start();
  Tap(platform::kKeyF1);
  ClickItem(TSystemMenu::kFirstSlotFrame + 1);
  ASSERT_TRUE(disk_.Exists("/game/save/lumaren02.sav"));
  const std::string first = disk_.Read("/game/save/lumaren02.sav");
  ClickItem(TSystemMenu::kFirstSlotFrame + 1);
  EXPECT_TRUE(Menu()->IsSaveConfirmShown());
  EXPECT_TRUE(disk_.Exists("/game/save/lumaren100.sav"));
  EXPECT_TRUE(disk_.Exists("/game/save/lumaren100.img"));
  ASSERT_NE(Menu()->GetPreviewThumbnail(), nullptr);
  EXPECT_EQ(Pixel(109 + 5, 149 + 5), menu_pictures::kPanel);
  // The preview's thumbnail is shown in the question.
  EXPECT_EQ(game_->GetScreen().GetPixel(274 + 8, 214 + 8) & 0xFFFFFF,
            Menu()->GetPreviewThumbnail()->GetPixel(8, 8) & 0xFFFFFF);
  ClickQuestionButton(1);
  EXPECT_FALSE(Menu()->IsSaveConfirmShown());
  EXPECT_EQ(disk_.Read("/game/save/lumaren02.sav"), first);
  ClickItem(TSystemMenu::kFirstSlotFrame + 1);
  ClickQuestionButton(0);
  EXPECT_NE(disk_.Read("/game/save/lumaren02.sav"), first);  // the save count moved on
  EXPECT_EQ(Menu()->GetStep(), 20);
}

TEST_F(SystemMenuTest, WithMsgBoxOffAUsedSlotIsOverwrittenAndF12QuitsAtOnce) {
  Start();
  game_->MsgBox = false;
  Tap(platform::kKeyF1);
  ClickItem(TSystemMenu::kFirstSlotFrame + 0);
  ClickItem(TSystemMenu::kFirstSlotFrame + 0);
  EXPECT_FALSE(Menu()->IsSaveConfirmShown());
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren100.sav"));
  Tap(platform::kKeyEscape);
  ASSERT_TRUE(Menu()->IsIdle());
  input_.SetKey(platform::kKeyF12, true);
  Frames(1);
  input_.SetKey(platform::kKeyF12, false);
  EXPECT_FALSE(Frames(3));  // every task ended: the game is over
}

TEST_F(SystemMenuTest, SlotsPastRecordMaxShowAsUnusedAndCannotBeSaved) {
  Start();
  Tap(platform::kKeyF1);
  ClickItem(TSystemMenu::kFirstSlotFrame + 7);  // slot 7: lumaren08.sav
  ASSERT_TRUE(disk_.Exists("/game/save/lumaren08.sav"));
  Tap(platform::kKeyEscape);
  // Fewer records than the page's slots: slot 7 is past them.
  Settings().RecordMax = 5;
  Tap(platform::kKeyF1);
  EXPECT_FALSE(Menu()->IsSlotUsed(7));
  EXPECT_EQ(Menu()->GetThumbnail(7), nullptr);
  ClickItem(TSystemMenu::kFirstSlotFrame + 8);
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren09.sav"));
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren09.img"));
  EXPECT_EQ(Menu()->GetStep(), 20);
  // Within the records, an overwrite asks without a preview slot (99 is past them too).
  ClickItem(TSystemMenu::kFirstSlotFrame + 2);
  ClickItem(TSystemMenu::kFirstSlotFrame + 2);
  EXPECT_TRUE(Menu()->IsSaveConfirmShown());
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren100.sav"));
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren100.img"));
  EXPECT_EQ(Menu()->GetPreviewThumbnail(), nullptr);
  ClickQuestionButton(0);
  EXPECT_TRUE(disk_.Exists("/game/save/lumaren03.sav"));
  // The groups past the records show nothing, and nothing is saved there.
  ClickItem(TSystemMenu::kFirstFileButton + 8);
  EXPECT_EQ(Menu()->GetGroup(), 8);
  ClickItem(TSystemMenu::kFirstSlotFrame + 9);
  EXPECT_FALSE(disk_.Exists("/game/save/lumaren90.sav"));
}

TEST_F(SystemMenuTest, LoadingFromTheStoryPutsTheStoryBackWhereItWasSaved) {
  Start();
  Tap(platform::kKeyEnter);
  Tap(platform::kKeyEnter);
  const int32_t saved = Page();
  ASSERT_GE(saved, 1);
  Tap(platform::kKeyF1);
  ClickItem(TSystemMenu::kFirstSlotFrame + 3);
  Tap(platform::kKeyEscape);
  ASSERT_TRUE(Menu()->IsIdle());
  Tap(platform::kKeyEnter);
  Tap(platform::kKeyEnter);
  ASSERT_GT(Page(), saved);

  Tap(platform::kKeyF2);
  ASSERT_EQ(Menu()->GetPage(), TSystemMenu::kPageLoad);
  // An empty slot cannot be chosen.
  ClickItem(TSystemMenu::kFirstSlotFrame + 4);
  EXPECT_EQ(Menu()->GetStep(), 20);
  ClickItem(TSystemMenu::kFirstSlotFrame + 3);
  EXPECT_TRUE(Menu()->IsLoadConfirmShown());
  EXPECT_EQ(Pixel(109 + 5, 149 + 5), menu_pictures::kPanel);
  ClickQuestionButton(0);
  for (int i = 0; i < 40 && !Menu()->IsIdle(); ++i) Frames(1);
  ASSERT_TRUE(Menu()->IsIdle());
  Frames(2);
  EXPECT_EQ(Page(), saved);
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepRun);
  EXPECT_FALSE(Core()->IsSuspendedBy(SuspendHost));
}

TEST_F(SystemMenuTest, ArrowKeysOnTheLoadPageWithNothingHoveredSelectTheOptionsButton) {
  Start();
  input_.SetCursor(790, 590);  // over no item
  Frames(1);
  Tap(platform::kKeyF2);
  EXPECT_EQ(Menu()->GetHover(), -1);
  Tap(platform::kKeyDown);
  EXPECT_EQ(Menu()->GetHover(), 0);
  Tap(platform::kKeyDown);
  EXPECT_EQ(Menu()->GetHover(), 1);
  Tap(platform::kKeyRight);
  EXPECT_EQ(Menu()->GetHover(), 15);
  Tap(platform::kKeyUp);
  EXPECT_EQ(Menu()->GetHover(), 23);
}

TEST_F(SystemMenuTest, ReturningToTheTitleAsksAndThenEndsTheStory) {
  Start();
  Tap(platform::kKeyF11);
  EXPECT_TRUE(Menu()->IsTitleDialogShown());
  EXPECT_EQ(Pixel(109 + 5, 265 + 5), menu_pictures::kPanel);
  // The second button goes back to the story.
  ClickQuestionButton(1);
  EXPECT_FALSE(Menu()->IsTitleDialogShown());
  EXPECT_TRUE(Menu()->IsIdle());
  EXPECT_EQ(g_titlesMade, 0);
  Frames(1);
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepRun);

  Tap(platform::kKeyF11);
  ClickQuestionButton(0);
  EXPECT_EQ(g_titlesMade, 1);
  EXPECT_NE(game_->FindTask(TaskTitle), nullptr);
  EXPECT_TRUE(Menu()->IsIdle());
  Frames(1);
  EXPECT_EQ(game_->FindTask(TaskStory), nullptr);
}

TEST_F(SystemMenuTest, FromTheTitleTheSaveButtonIsRefusedAndReturnToTitleCloses) {
  Start();
  game_->KillTask(TaskStory);
  Frames(1);
  // As the title screen opens it.
  Menu()->OpenFrom(TSystemMenu::kFromTitle, TSystemMenu::kOpenOptions);
  Frames(1);
  ASSERT_EQ(Menu()->GetPage(), TSystemMenu::kPageOptions);
  Tap(platform::kKeyF1);
  EXPECT_EQ(Menu()->GetPage(), TSystemMenu::kPageOptions);
  ClickItem(1);
  EXPECT_EQ(Menu()->GetPage(), TSystemMenu::kPageOptions);
  ClickItem(4);
  EXPECT_TRUE(Menu()->IsIdle());
  EXPECT_EQ(g_titlesMade, 0);
}

}  // namespace
