// The title screen and the extras pages on the headless game object: the logos and the way to
// the title, the title menu's enabled items and keys, the character select starting the story,
// a load from the title, the gallery's counts and pictures, the music room, the extra scenarios
// and scene replay coming back to their page, the arrow-key tables, and the flags read only
// within their declarations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "engine/variable_map.h"
#include "game/game.h"
#include "game/story_scene.h"
#include "game/title_screen.h"
#include "graphics/screen.h"
#include "sound/music.h"
#include "soundenc/sound_encoder.h"
#include "game_fixture.h"
#include "support/title_game.h"

namespace {

class TitleTest : public GameServicesTest {
 protected:
  void Start() {
    // Track 5 of the music room: a second of a tone.
    std::vector<int16_t> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 2) % 100 < 50 ? 6000 : -6000);
    title_game::Write(disk_, "/game", soundenc::EncodeOgg(tone, 44100, 2));
    game_ = std::make_unique<TGame>();
    window_obj_ = std::make_unique<TPlayerWindow>(game_.get());
    ASSERT_EQ(window_obj_->Create(), 0u);
    ASSERT_TRUE(game_->Init(window_obj_.get()));
  }
  void TearDown() override {
    if (game_) game_->DeleteAllTasks();
    game_.reset();
    window_obj_.reset();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(game_->RunFrame()) << "frame " << i;
  }
  // A key down in one frame and up in the next, then a few frames more.
  void Tap(uint8_t key, int after = 2) {
    input_.SetKey(key, true);
    Frames(1);
    input_.SetKey(key, false);
    Frames(1 + after);
  }
  TTitleScreen* Title() { return dynamic_cast<TTitleScreen*>(game_->FindTask(TaskTitle)); }
  // Frames until the title screen is on the page (at most `limit`).
  void RunToPage(int32_t page, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (Title() != nullptr && Title()->GetPage() == page && Title()->GetStep() >= 10) return;
      Frames(1);
    }
    FAIL() << "page " << page << " not reached; at page "
           << (Title() ? Title()->GetPage() : -1) << " step " << (Title() ? Title()->GetStep() : -1);
  }
  void RunWhileStory(int limit = 400) {
    for (int i = 0; i < limit && game_->FindTask(TaskStory) != nullptr; ++i) Frames(1);
  }
  gMemory& Memory() { return *game_->GetEngine()->GetMemory(); }
  gCore& Core() { return *game_->GetEngine()->GetCore(); }
  void SetC(const char* name, int32_t element, int32_t value) {
    const TVarDecl* decl = Memory().FindDecl(ValueInt, name);
    ASSERT_NE(decl, nullptr) << name;
    Memory().SetIntByRef(TVarRef{decl->Area, decl->Index + element}, value);
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    return game_->GetScreen().GetPixel(x, y) & 0xFFFFFFu;
  }
  // From the logos straight to the title menu.
  void ToMenu() {
    RunToPage(TTitleScreen::kPageLogos);
    Frames(70);  // the logos have faded in
    Tap(platform::kKeyEnter);
    RunToPage(TTitleScreen::kPageTitle);
    Tap(platform::kKeyEnter);
    RunToPage(TTitleScreen::kPageMenu);
  }

  TGameApplication app_{"LUMAREN Player", nullptr, "Vosa", "LUMAREN"};
  std::unique_ptr<TGame> game_;
  std::unique_ptr<TWindow> window_obj_;
};

TEST_F(TitleTest, TheLogosRunTheirCourseToTheTitlePictureAndADecideCutsThemShort) {
  Start();
  ASSERT_NE(Title(), nullptr);
  EXPECT_EQ(game_->FindTask(TaskStory), nullptr);
  // Fade in (1 s), 0.5 s, the second logo over 0.5 s, 2 s, the white fade (0.2 s).
  int frames = 0;
  bool logoSeen = false;
  while (Title()->GetPage() == TTitleScreen::kPageLogos && frames < 400) {
    Frames(1);
    ++frames;
    if (frames == 90) logoSeen = Pixel(400, 300) == title_game::kLogo0;
  }
  EXPECT_TRUE(logoSeen);
  EXPECT_GE(frames, 4200 / 16 - 4);
  EXPECT_LE(frames, 4200 / 16 + 12);

  TearDown();
  Start();
  Frames(70);
  Tap(platform::kKeyEnter, 0);
  EXPECT_EQ(Title()->GetStep(), 20);  // fading out to white over 100 ms
  Frames(10);
  EXPECT_EQ(Title()->GetPage(), TTitleScreen::kPageTitle);
}

TEST_F(TitleTest, TheMenuSkipsTheItemsThatAreNotOffered) {
  Start();
  ToMenu();
  TTitleScreen* title = Title();
  EXPECT_FALSE(title->SaveExists());
  // No save, no cleared character: Down goes 0, 2, 4, 0; Up from none starts at 4.
  const int32_t down[] = {0, 2, 4, 0};
  for (int32_t expected : down) {
    Tap(platform::kKeyDown);
    EXPECT_EQ(title->GetHover(), expected);
  }
  Tap(platform::kKeyUp);
  EXPECT_EQ(title->GetHover(), 4);
  Tap(platform::kKeyUp);
  EXPECT_EQ(title->GetHover(), 2);
  // Before the game is cleared the title is silent and shows the menu's background.
  EXPECT_FALSE(game_->GetEngine()->GetSound()->IsBgmPlaying());
  EXPECT_EQ(Pixel(5, 5), title_game::kMenuBack);
}

TEST_F(TitleTest, ThePointerHoversTheItemUnderItAndAClickDecides) {
  Start();
  ToMenu();
  // Item 2 (options) lies at (304, 335), 190 x 50.
  input_.SetCursor(400, 350);
  Frames(2);
  EXPECT_EQ(Title()->GetHover(), 2);
  EXPECT_EQ(Pixel(400, 350), 0xF0F000u - 3 * 8);  // its lit image
  // Over item 1 (load, not offered without a save): nothing.
  input_.SetCursor(400, 290);
  Frames(2);
  EXPECT_EQ(Title()->GetHover(), -1);
  // A click on item 0 starts a new game.
  input_.SetCursor(400, 230);
  Frames(2);
  EXPECT_EQ(Title()->GetHover(), 0);
  input_.ClickMouse(platform::MouseButton::Left);
  Frames(3);
  EXPECT_EQ(Title()->GetStep(), 31);
  RunToPage(TTitleScreen::kPageCharacter);
}

TEST_F(TitleTest, AHoveredScenarioCardTurnsToItsLitSideOver300Ms) {
  Start();
  SetC("@ch_clear", 0, 1);
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageScenario),
                 TTitleScreen::kPageScenario);
  RunToPage(TTitleScreen::kPageScenario);
  Frames(2);
  // Card 0 at (45, 110), 110 x 300: its normal side, full width.
  EXPECT_EQ(Pixel(46, 200), 0x806060u);
  Tap(platform::kKeyRight, 4);  // hovered; about 100 ms into the turn
  EXPECT_EQ(Title()->GetHover(), 0);
  EXPECT_EQ(Pixel(46, 200), title_game::kScenarioBack);  // narrowed about its centre line
  EXPECT_EQ(Pixel(100, 200), 0x806060u);                 // still the normal side
  Frames(20);
  EXPECT_EQ(Pixel(46, 200), 0xFFE0E0u);  // the lit side, full width again
  // Disabled cards (character 1 and 2 not cleared) are not drawn.
  EXPECT_EQ(Pixel(290, 200), title_game::kScenarioBack);
}

TEST_F(TitleTest, ACharacterChosenOnTheSelectStartsTheStoryWithItsIndex) {
  Start();
  ToMenu();
  Tap(platform::kKeyDown);  // new game
  Tap(platform::kKeyEnter);
  RunToPage(TTitleScreen::kPageCharacter);
  EXPECT_EQ(Pixel(300, 20), title_game::kSelectBack);
  // Left from nothing: the rightmost character (0); twice more: 1, 2.
  Tap(platform::kKeyLeft);
  EXPECT_EQ(Title()->GetHover(), 0);
  Tap(platform::kKeyLeft);
  Tap(platform::kKeyLeft);
  EXPECT_EQ(Title()->GetHover(), 2);
  Tap(platform::kKeyEnter);
  for (int i = 0; i < 60 && Title() != nullptr; ++i) Frames(1);
  EXPECT_EQ(Title(), nullptr);
  ASSERT_NE(game_->FindTask(TaskStory), nullptr);
  Frames(3);
  EXPECT_EQ(Memory().GetIntByName("$selchar"), 2);
  EXPECT_EQ(Memory().GetIntByName("started"), 1);
}

TEST_F(TitleTest, TheLoadItemStartsTheStoryFromTheSavedSlot) {
  Start();
  // A game saved before: "started" was 42 in the slot.
  Core().ReadSaveHeaders();
  Memory().SetIntByName("started", 42);
  Core().TakeSnapshot();
  ASSERT_TRUE(Core().SaveSlot(3));
  Memory().SetIntByName("started", 0);
  // Without a system menu the title loads the newest slot itself.
  game_->KillTask(TaskSystemMenu);
  Frames(1);
  // A title screen that starts now sees the save.
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageTitle), TTitleScreen::kPageTitle);
  RunToPage(TTitleScreen::kPageTitle);
  EXPECT_TRUE(Title()->SaveExists());
  Tap(platform::kKeyEnter);
  RunToPage(TTitleScreen::kPageMenu);
  Tap(platform::kKeyDown);
  Tap(platform::kKeyDown);
  EXPECT_EQ(Title()->GetHover(), 1);
  Tap(platform::kKeyEnter);
  // No system menu: the newest slot is loaded at once.
  EXPECT_EQ(Title(), nullptr);
  ASSERT_NE(game_->FindTask(TaskStory), nullptr);
  Frames(3);
  EXPECT_EQ(Memory().GetIntByName("started"), 42);
}

// A system menu that records what it is asked and is busy until told otherwise.
class FakeSystemMenu : public TTask, public TSystemMenuLink {
 public:
  FakeSystemMenu() : TTask(0) {}
  void Update() override {}
  bool OpenFrom(int32_t opener, int32_t type) override {
    opened.push_back(opener * 100 + type);
    idle = false;
    return true;
  }
  bool IsIdle() const override { return idle; }
  std::vector<int32_t> opened;
  bool idle = true;
};

TEST_F(TitleTest, TheLoadAndOptionsItemsOpenTheSystemMenuAndWaitForIt) {
  Start();
  auto* menu = new FakeSystemMenu();
  game_->AddTask(TaskSystemMenu, menu, 0);
  Core().ReadSaveHeaders();
  Core().TakeSnapshot();
  ASSERT_TRUE(Core().SaveSlot(0));
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageTitle), TTitleScreen::kPageTitle);
  RunToPage(TTitleScreen::kPageTitle);
  Tap(platform::kKeyEnter);
  RunToPage(TTitleScreen::kPageMenu);
  Tap(platform::kKeyDown);
  Tap(platform::kKeyDown);
  Tap(platform::kKeyEnter);
  // The load page from the title; the title waits while the menu is busy.
  EXPECT_EQ(menu->opened, (std::vector<int32_t>{2}));
  Frames(5);
  EXPECT_EQ(Title()->GetStep(), 41);
  EXPECT_EQ(game_->FindTask(TaskStory), nullptr);
  menu->idle = true;
  Frames(2);
  EXPECT_EQ(Title()->GetStep(), 10);  // the flags read again
  // Options, then the quit question.
  Tap(platform::kKeyDown);
  Tap(platform::kKeyDown);
  Tap(platform::kKeyDown);
  EXPECT_EQ(Title()->GetHover(), 2);
  Tap(platform::kKeyEnter);
  menu->idle = true;
  Frames(2);
  EXPECT_EQ(Title()->GetHover(), -1);
  Tap(platform::kKeyUp);  // from nothing: quit
  EXPECT_EQ(Title()->GetHover(), 4);
  Tap(platform::kKeyEnter);
  EXPECT_EQ(menu->opened, (std::vector<int32_t>{2, 0, 5}));
}

TEST_F(TitleTest, TheGalleryCountsSeenPicturesAndShowsExactlyThoseInIdOrder) {
  Start();
  Core().MarkImgDisp(10103);
  Core().MarkImgDisp(10101);
  Core().MarkImgDisp(10101 + 100);  // thumbnail 1
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageGallery),
                 TTitleScreen::kPageGallery);
  RunToPage(TTitleScreen::kPageGallery);
  TTitleScreen* title = Title();
  EXPECT_EQ(title->GetSeenCount(0), 2);
  EXPECT_EQ(title->GetTotal(0), 14);
  EXPECT_EQ(title->GetSeenCount(1), 1);
  EXPECT_EQ(title->GetSeenCount(2), 0);
  Frames(2);
  // An unlocked thumbnail shows its picture, a locked one the placeholder.
  EXPECT_EQ(Pixel(294 + 5, 122 + 5), title_game::kThumbNormal);
  EXPECT_EQ(Pixel(294 + 240 + 5, 122 + 5), title_game::kPlaceholder);
  // Right from nothing: the first tab; from a tab: the first thumbnail.
  Tap(platform::kKeyRight);
  EXPECT_EQ(title->GetHover(), 0);
  Tap(platform::kKeyRight);
  EXPECT_EQ(title->GetHover(), 6);
  Tap(platform::kKeyEnter, 1);
  EXPECT_EQ(title->GetStep(), 62);
  // "image.pak\cg\ev01.bmp" in the list is found under the cache's own folder.
  EXPECT_EQ(Pixel(400, 300), title_game::kPicture1);
  Tap(platform::kKeyEnter, 1);
  EXPECT_EQ(Pixel(400, 300), title_game::kPicture3);
  Tap(platform::kKeyEnter, 1);
  EXPECT_EQ(title->GetStep(), 11);
  EXPECT_EQ(Pixel(5, 5), title_game::kGalleryBack);
}

TEST_F(TitleTest, TheMusicRoomPlaysTheChosenTrackUntilThePageIsLeft) {
  Start();
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageMusic), TTitleScreen::kPageMusic);
  RunToPage(TTitleScreen::kPageMusic);
  gMusic& music = *game_->GetEngine()->GetSound();
  // Not cleared: Down from nothing skips track 0.
  Tap(platform::kKeyDown);
  EXPECT_EQ(Title()->GetHover(), 1);
  for (int i = 0; i < 3; ++i) Tap(platform::kKeyDown);
  EXPECT_EQ(Title()->GetHover(), 4);
  Tap(platform::kKeyEnter);
  EXPECT_EQ(Title()->GetPlaying(), 4);
  EXPECT_EQ(music.GetBgmSoundName(), "bgm\\bgm05.ogg");
  Tap(platform::kKeyEscape);
  RunToPage(TTitleScreen::kPageTitle);
  EXPECT_FALSE(music.IsBgmPlaying());
}

TEST_F(TitleTest, AnExtraScenarioAndAReplayedSceneComeBackToTheirPage) {
  Start();
  SetC("@ch_clear", 1, 1);  // character 1: entries 2 and 3
  SetC("@hscene", 9 * 1 + 7, 1);  // character 1, scene 8
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageScenario),
                 TTitleScreen::kPageScenario);
  RunToPage(TTitleScreen::kPageScenario);
  // Right from nothing: entry 0, then on past the disabled ones to 2.
  Tap(platform::kKeyRight);
  EXPECT_EQ(Title()->GetHover(), 0);
  Tap(platform::kKeyRight);
  EXPECT_EQ(Title()->GetHover(), 2);
  Tap(platform::kKeyEnter);
  for (int i = 0; i < 60 && game_->FindTask(TaskStory) == nullptr; ++i) Frames(1);
  ASSERT_NE(game_->FindTask(TaskStory), nullptr);
  RunWhileStory();
  EXPECT_EQ(Memory().GetIntByName("ran"), 102);
  RunToPage(TTitleScreen::kPageScenario);

  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageReplay),
                 TTitleScreen::kPageReplay);
  RunToPage(TTitleScreen::kPageReplay);
  TTitleScreen* title = Title();
  // Down from nothing: tab 0, then 1; decide makes it the tab.
  Tap(platform::kKeyDown);
  Tap(platform::kKeyDown);
  EXPECT_EQ(title->GetHover(), 1);
  Tap(platform::kKeyEnter);
  EXPECT_EQ(title->GetTab(), 1);
  EXPECT_TRUE(title->IsSceneSeen(7));
  EXPECT_FALSE(title->IsSceneSeen(0));
  // The page's step 10 lets the pointer decide the hover again: none, the pointer being over
  // nothing. Right: the first tab, scene 1 (item 3), on to scene 4 (item 6); down: scene 8
  // (item 10, tab 1 only).
  EXPECT_EQ(title->GetHover(), -1);
  for (int i = 0; i < 5; ++i) Tap(platform::kKeyRight);
  EXPECT_EQ(title->GetHover(), 6);
  Tap(platform::kKeyDown);
  EXPECT_EQ(title->GetHover(), 10);
  Tap(platform::kKeyEnter);
  for (int i = 0; i < 60 && game_->FindTask(TaskStory) == nullptr; ++i) Frames(1);
  RunWhileStory();
  EXPECT_EQ(Memory().GetIntByName("ran"), 218);
  RunToPage(TTitleScreen::kPageReplay);
  EXPECT_EQ(Title()->GetTab(), 1);
}

TEST_F(TitleTest, FlagsAreReadOnlyWithinTheirDeclarations) {
  // A map that declares fewer scene flags than the page asks for, followed by a set variable.
  title_game::Write(disk_, "/game");
  disk_.Write("/game/script.pak/main.q9m",
              title_game::Bytes(scriptasm::AssembleMapOrThrow(
                  ".var G INT $selchar\n.var G INT started\n.var C INT \"@hscene\"[2] = 1, 1\n"
                  ".var C INT after = 1\n.var C INT more[40] = 1, 1, 1, 1, 1, 1, 1, 1\n")));
  game_ = std::make_unique<TGame>();
  window_obj_ = std::make_unique<TPlayerWindow>(game_.get());
  ASSERT_EQ(window_obj_->Create(), 0u);
  ASSERT_TRUE(game_->Init(window_obj_.get()));
  game_->AddTask(TaskTitle, new TTitleScreen(TTitleScreen::kPageReplay),
                 TTitleScreen::kPageReplay);
  RunToPage(TTitleScreen::kPageReplay);
  EXPECT_TRUE(Title()->IsSceneSeen(0));
  EXPECT_TRUE(Title()->IsSceneSeen(1));
  for (int32_t s = 2; s < 9; ++s) EXPECT_FALSE(Title()->IsSceneSeen(s)) << s;
}

// ---- the arrow-key tables ----

TEST(TitleArrowKeys, FollowTheTablesAndSkipWhatIsMissing) {
  struct Case {
    const char* name;
    int32_t page;  // 6, 7, 8
    uint32_t keys;
    int32_t from, tabOrCleared, to;
  };
  const Case cases[] = {
      {"replay: up from none", 6, BtnUp, -1, 0, 5},
      {"replay: down from none", 6, BtnDown, -1, 0, 0},
      {"replay: tab 2 down wraps to tab 0", 6, BtnDown, 2, 0, 0},
      {"replay: top row up to the buttons", 6, BtnUp, 4, 0, 20},
      {"replay: column 0 left to the tab", 6, BtnLeft, 7, 0, 0},
      {"replay: last column right to the tab", 6, BtnRight, 6, 0, 0},
      {"replay: tab 0 down the third column past scenes 8, 9", 6, BtnDown, 6, 0, 22},
      {"replay: tab 1 keeps scene 9", 6, BtnDown, 7, 1, 11},
      {"replay: the last button's down", 6, BtnDown, 23, 0, 9},
      {"gallery: up from tab 0", 7, BtnUp, 0, 0, 5},
      {"gallery: right from a tab", 7, BtnRight, 3, 0, 6},
      {"gallery: bottom row down to the buttons", 7, BtnDown, 18, 0, 22},
      {"gallery: half 1 of character 1 skips the missing row", 7, BtnDown, 15, 3, 23},
      {"gallery: buttons up to the bottom row", 7, BtnUp, 22, 0, 18},
      {"gallery: the quit button", 7, BtnUp, 26, 0, 25},
      {"music: none up", 8, BtnUp, -1, 0, 26},
      {"music: none down skips track 0 before the clear", 8, BtnDown, -1, 0, 1},
      {"music: none down once cleared", 8, BtnDown, -1, 1, 0},
      {"music: first row up to the buttons", 8, BtnUp, 7, 1, 27},
      {"music: track 21 up", 8, BtnUp, 21, 1, 30},
      {"music: track 25 down", 8, BtnDown, 25, 1, 29},
      {"music: first column left", 8, BtnLeft, 5, 1, 19},
      {"music: last column right", 8, BtnRight, 22, 1, 1},
      {"music: a button left", 8, BtnLeft, 26, 1, 29},
      {"music: track 1 up skips track 0", 8, BtnUp, 1, 0, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t to =
        c.page == 6   ? TTitleScreen::ReplayMove(c.keys, c.from, c.tabOrCleared)
        : c.page == 7 ? TTitleScreen::GalleryMove(c.keys, c.from, c.tabOrCleared)
                      : TTitleScreen::MusicMove(c.keys, c.from, c.tabOrCleared != 0);
    EXPECT_EQ(to, c.to);
  }
}

TEST(TitleGallery, TotalsAndIdsComeFromTheTablesAndNothingOutsideThem) {
  EXPECT_EQ(TTitleScreen::GalleryTotal(0, 0, 0), 14);
  EXPECT_EQ(TTitleScreen::GalleryTotal(1, 1, 5), 45);
  EXPECT_EQ(TTitleScreen::GalleryTotal(2, 1, 15), 0);
  EXPECT_EQ(TTitleScreen::GalleryTotal(3, 0, 0), 0);
  EXPECT_EQ(TTitleScreen::GalleryTotal(0, 2, 0), 0);
  EXPECT_EQ(TTitleScreen::GalleryTotal(0, 0, 16), 0);
  EXPECT_EQ(TTitleScreen::GalleryTotal(-1, 0, 0), 0);
  EXPECT_EQ(TTitleScreen::GalleryBase(0, 0, 0), 10101);
  EXPECT_EQ(TTitleScreen::GalleryBase(2, 1, 3), 10101 + 20000 + 1600 + 300);
}

}  // namespace
