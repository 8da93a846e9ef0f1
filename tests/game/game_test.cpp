// The game object on the headless services: frame pacing, the per-frame pools, display-mode
// switching with the sound device, the settings file, the hot keys, the story scene's start, the
// script running and ending, and the way back from the (absent) system menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/error.h"
#include "engine/actor.h"
#include "engine/core.h"
#include "game/game.h"
#include "game/game_engine.h"
#include "game/sprite_pool.h"
#include "game/story_scene.h"
#include "graphics/bitmap_font.h"
#include "game/title_screen.h"
#include "platform/cd_audio.h"
#include "resources/spd_sprite.h"
#include "resources/spd_test_support.h"
#include "sound/cd_audio.h"
#include "sound/music.h"
#include "sound/sound_device.h"
#include "game_fixture.h"

namespace {

// ---- pacing ----

TEST(FramePacing, KeepsTheGridWhenOnTimeAndRestartsItWhenLateAcrossTheClockWrap) {
  struct Case {
    const char* name;
    uint32_t now, deadline;
    uint32_t wait, next;
  };
  const Case cases[] = {
      {"early: sleep to the deadline", 1000, 1010, 10, 1026},
      {"on time", 1010, 1010, 0, 1026},
      {"5 ms late keeps the grid", 1015, 1010, 0, 1026},
      {"15 ms late keeps the grid", 1025, 1010, 0, 1026},
      {"16 ms late restarts at now", 1026, 1010, 0, 1026},
      {"40 ms late: due at once, no catch-up", 1050, 1010, 0, 1050},
      {"early across the wrap", 0xFFFFFFF8u, 4, 12, 20},
      {"late across the wrap", 5, 0xFFFFFFFCu, 0, 12},
      {"far late across the wrap", 100, 0xFFFFFFF0u, 0, 100},
      {"the start (deadline 0) with a clock far from 0", 0x7FFF0000u, 0, 0, 0x7FFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t wait = 99;
    EXPECT_EQ(NextFrameDeadline(c.now, c.deadline, &wait), c.next);
    EXPECT_EQ(wait, c.wait);
  }
}

// ---- pools ----

TEST(SpritePool, HandsOutTheSameObjectsEveryFrameAndNeverGrows) {
  TSpritePool<int> pool(3);
  std::vector<int*> first;
  for (int i = 0; i < 3; ++i) first.push_back(pool.Next());
  EXPECT_EQ(pool.Next(), nullptr);
  EXPECT_EQ(pool.Next(), nullptr);
  pool.Rewind();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.Next(), first[static_cast<size_t>(i)]);
  EXPECT_EQ(pool.Capacity(), 3u);
}

// ---- the game object ----

class GameTest : public GameServicesTest {
 protected:
  static constexpr const char* kLoopingScript =
      ".label START\n"
      "    Text \"Hello\"\n"
      "loop:\n"
      "    Cmd 0x1206\n"
      "    Jump @loop\n";

  void Start(const std::string& script = kLoopingScript) {
    WriteGame(script);
    game_ = std::make_unique<TGame>();
    window_obj_ = std::make_unique<TPlayerWindow>(game_.get());
    ASSERT_EQ(window_obj_->Create(), 0u);
    ASSERT_TRUE(game_->Init(window_obj_.get()));
    // These tests are about the story: it replaces the title screen at once.
    game_->KillTask(TaskTitle);
    game_->AddTask(TaskStory, new TStoryScene(), 0);
  }
  void Stop() {
    if (!game_) return;
    game_->DeleteAllTasks();
    game_.reset();
    window_obj_.reset();
  }
  void TearDown() override { Stop(); }

  // Frames on the virtual clock (the pacing sleeps advance it).
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(game_->RunFrame()) << "frame " << i;
  }
  // A key pressed in one frame and released in the next.
  void Tap(uint8_t key) {
    input_.SetKey(key, true);
    Frames(1);
    input_.SetKey(key, false);
    Frames(1);
  }
  TSettings& Settings() { return *game_->GetEngine()->GetSettings(); }
  TStoryScene* Story() { return dynamic_cast<TStoryScene*>(game_->FindTask(TaskStory)); }

  TGameApplication app_{"LUMAREN Player", nullptr, "Vosa", "LUMAREN"};
  std::unique_ptr<TGame> game_;
  std::unique_ptr<TWindow> window_obj_;
};

TEST_F(GameTest, StartsTheStoryOnTheGamesValuesAndPresentsEveryFrameOnA16MsGrid) {
  Start();
  EXPECT_EQ(Settings().ScreenSize.cx, 800);
  EXPECT_EQ(Settings().Name, "script.pak\\main.q9");
  EXPECT_FALSE(game_->IsWindowed());  // no "Windowed" in a new settings file: full screen
  ASSERT_NE(Story(), nullptr);
  // The speakers 0..5 have the game's voice volume without a script naming them.
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(game_->GetEngine()->GetCore()->GetActor(i)->VoiceVolume, 153) << i;
  }
  const uint32_t start = clock_.NowMs();
  Frames(10);
  EXPECT_EQ(game_->GetPresentCount(), 10);
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepRun);
  // The first frame runs at once, the next nine each 16 ms later.
  EXPECT_EQ(clock_.NowMs() - start, 9u * kFrameMs);
}

TEST_F(GameTest, TheHotKeysSwitchTheDisplayAndTheTextModes) {
  Start();
  Settings().Status.AutoText = true;
  Settings().Status.SkipMessage = false;
  Tap(platform::kKeyF4);
  EXPECT_FALSE(Settings().Status.AutoText);
  EXPECT_TRUE(Settings().Status.SkipMessage);

  ASSERT_FALSE(game_->IsWindowed());
  Tap(platform::kKeyF8);
  EXPECT_TRUE(game_->IsWindowed());
  // Alt+Enter as the window delivers it toggles too; plain Enter does not.
  using platform::KeyMessageLParam;
  window_obj_->HandleMessage(platform::kWmKeyUp, platform::kVkReturn,
                             KeyMessageLParam(platform::kKeyEnter, false, true));
  EXPECT_TRUE(game_->IsWindowed());
  window_obj_->HandleMessage(platform::kWmSysKeyUp, platform::kVkReturn,
                             KeyMessageLParam(platform::kKeyEnter, true, true));
  EXPECT_FALSE(game_->IsWindowed());
  EXPECT_EQ(game_->GetSuspendCount(), 0);
}

TEST_F(GameTest, TheHeldSkipKeyDrivesTheFlagThatSkipConditionNames) {
  struct Case {
    int32_t condition;
    bool readFlag, allFlag;
  };
  for (const Case c : {Case{0, false, true}, Case{1, true, false}, Case{2, false, false}}) {
    SCOPED_TRACE(c.condition);
    Start();
    game_->SkipCondition = c.condition;
    input_.SetKey(platform::kKeyLeftControl, true);
    Frames(1);
    EXPECT_EQ(Settings().HeldSkipRead, c.readFlag);
    EXPECT_EQ(Settings().HeldSkipAll, c.allFlag);
    input_.SetKey(platform::kKeyLeftControl, false);
    Frames(1);
    EXPECT_FALSE(Settings().HeldSkipRead);
    Stop();
  }
}

TEST_F(GameTest, TheOptionsAreWrittenAtShutdownToTheStatusSection) {
  disk_.Write("/game/save/game.ini", "[Status]\r\nSkipCondition=2\r\nMsgBox=0\r\nWindowed=1\r\n"
                                     "WindowPos=40,30\r\n");
  Start();
  EXPECT_EQ(game_->SkipCondition, 2);
  EXPECT_FALSE(game_->MsgBox);
  EXPECT_TRUE(game_->IsWindowed());
  // The window comes up at the stored place.
  EXPECT_EQ(window_.GetClientRect().x, 40);
  EXPECT_EQ(window_.GetClientRect().y, 30);
  Frames(2);
  game_->MsgBox = true;
  Stop();
  const std::string ini = disk_.Read("/game/save/game.ini");
  EXPECT_NE(ini.find("SkipCondition=2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MsgBox=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Windowed=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowPos=40,30"), std::string::npos) << ini;
}

// A game whose start fails before the settings file is read.
class FailingGame : public TGame {
 public:
  bool Configure() override { return false; }
};

TEST_F(GameTest, AStartThatFailedBeforeReadingTheSettingsWritesNothing) {
  WriteGame(kLoopingScript);
  const std::string before = "[Status]\r\nSkipCondition=0\r\n";
  disk_.Write("/game/save/game.ini", before);
  {
    FailingGame game;
    TPlayerWindow window(&game);
    ASSERT_EQ(window.Create(), 0u);
    EXPECT_FALSE(game.Init(&window));
    game.DeleteAllTasks();
    EXPECT_FALSE(game.SettingsLoaded());
  }
  EXPECT_EQ(disk_.Read("/game/save/game.ini"), before);
}

TEST_F(GameTest, AFailedModeSwitchLeavesTheSoundRunning) {
  Start();
  ASSERT_NE(gSoundDevice, nullptr);
  ASSERT_TRUE(gSoundDevice->IsReady());
  display_.failStep = platform::DisplayOpenStep::Primary;  // neither full screen nor a window
  EXPECT_FALSE(game_->SwitchDisplayMode(true));
  EXPECT_EQ(game_->GetSuspendCount(), 0);
  EXPECT_EQ(gSoundDevice->GetSuspendCount(), 0);
  // A full screen that fails falls back to a window, with the sound going on as well.
  display_.failStep = platform::DisplayOpenStep::None;
  ASSERT_TRUE(game_->SwitchDisplayMode(true));
  display_.modes.clear();  // no full-screen mode at all
  EXPECT_TRUE(game_->SwitchDisplayMode(false));
  EXPECT_TRUE(game_->IsWindowed());
  EXPECT_EQ(gSoundDevice->GetSuspendCount(), 0);
}

TEST_F(GameTest, SwitchingToFullScreenAndBackKeepsTheLastWindowedPosition) {
  disk_.Write("/game/save/game.ini", "[Status]\r\nWindowed=1\r\n");
  Start();
  window_.SetClientRect(platform::WindowRect{120, 80, 800, 600});
  window_obj_->HandleMessage(platform::kWmMove, 0, platform::PointLParam(120, 80));
  ASSERT_TRUE(game_->HasSavedPosition());
  ASSERT_TRUE(game_->SwitchDisplayMode(false));
  window_.SetClientRect(platform::WindowRect{0, 0, 1280, 1024});  // what full screen does
  window_obj_->HandleMessage(platform::kWmMove, 0, 0);
  ASSERT_TRUE(game_->SwitchDisplayMode(true));
  EXPECT_EQ(window_.GetClientRect().x, 120);
  EXPECT_EQ(window_.GetClientRect().y, 80);
}

TEST_F(GameTest, TheFramePoolIsBoundedAndRewoundEveryFrame) {
  Start();
  Frames(1);
  TSurfaceSprite* first = game_->NextSurfaceSprite();
  ASSERT_NE(first, nullptr);
  for (size_t i = 1; i < TGame::kSurfaceSpritePool; ++i) ASSERT_NE(game_->NextSurfaceSprite(), nullptr);
  EXPECT_EQ(game_->NextSurfaceSprite(), nullptr);
  // The string sprites: reset and bound to the font they are taken for.
  TBitmapFont font;
  TNumberStringSprite* string = game_->NextStringSprite(&font);
  ASSERT_NE(string, nullptr);
  string->SetBlend(10);
  for (size_t i = 1; i < TGame::kStringSpritePool; ++i) ASSERT_NE(game_->NextStringSprite(&font), nullptr);
  EXPECT_EQ(game_->NextStringSprite(&font), nullptr);
  Frames(1);
  EXPECT_EQ(game_->NextSurfaceSprite(), first);
  EXPECT_EQ(game_->NextStringSprite(nullptr), string);
  EXPECT_EQ(string->GetFont(), nullptr);
  EXPECT_EQ(string->GetBlend(), 255);
}

// A CD track that ends is reported to the game through the main window: the device's notice
// arrives among the window's messages, and the CD either plays the track again from its start
// (looping) or stops, so the game sees it no longer playing.
TEST_F(GameTest, ACdTrackThatEndsIsReportedThroughTheMainWindow) {
  platform::FakeCdAudio cd;
  cd.tracks = {0x0A1E03, 0x0A1E04, 0x0C0004};  // MSF 3:30:10, 4:30:10, 4:00:12
  platform::ScopedService<platform::CdAudio> cdGuard(&platform::ServiceSet::cdAudio, &cd);
  struct Case {
    const char* loop;
    std::vector<std::string> afterTheEnd;
    bool playing;
  };
  const Case cases[] = {
      {"0", {"stop"}, false},
      {"1", {"format msf", "length 3", "format tmsf", "count", "play 3:0:0:0-end"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    Start(std::string(".label START\n    Cmd 0x1691, 3, ") + c.loop +
          "\nloop:\n    Cmd 0x1206\n    Jump @loop\n");
    app_.SetMainWindow(window_obj_.get());
    // The story starts the script after its fade-in.
    gCd& playing = *game_->GetEngine()->GetSound()->GetCd();
    for (int frame = 0; frame < 30 && !playing.IsPlaying(); ++frame) Frames(1);
    ASSERT_TRUE(playing.IsPlaying());
    ASSERT_FALSE(cd.calls.empty());
    EXPECT_EQ(cd.calls.back(), "play 3:0:0:0-end");
    cd.calls.clear();
    // A notice for another device, then the one for the game's.
    window_.Post(MmMciNotify, MciNotifySuccessful, static_cast<intptr_t>(cd.deviceId + 1));
    ASSERT_TRUE(app_.PumpMessages());
    EXPECT_TRUE(cd.calls.empty());
    window_.Post(MmMciNotify, MciNotifySuccessful, static_cast<intptr_t>(cd.deviceId));
    ASSERT_TRUE(app_.PumpMessages());
    EXPECT_EQ(cd.calls, c.afterTheEnd);
    Frames(1);
    EXPECT_EQ(playing.IsPlaying(), c.playing);
    app_.SetMainWindow(nullptr);
    Stop();
    cd.calls.clear();
  }
}

// Every WSD sprite steps once a frame, as the game's Render begins: a frame that is not drawn
// (the window minimised) steps none.
TEST_F(GameTest, WsdSpritesStepOnceAFrameAtTheStartOfRender) {
  Start();
  spd_test::TestSpdData data;
  std::string text =
      "[FileInfo]\nkind=WSD\nnumTexture=1\nnumCharactor=1\nnumAnimation=1\n"
      "[Texture]\nFile0=tex4x4:ffffffff\n[Charactor_0]\nnumChip=1\nChip0=0,0,0,0,0,4,4\n"
      "[Animation_0]\n";
  for (int i = 0; i < 20; ++i) text += "Step" + std::to_string(i) + "=time,1," + std::to_string(i) + "\n";
  text += "Step20=end\n";
  ASSERT_TRUE(spd_test::ParseText(data, text));
  TSpdSprite sprite(&data);
  sprite.Restart();
  ASSERT_EQ(sprite.GetCombiNo(), 0);
  Frames(3);
  EXPECT_EQ(sprite.GetCombiNo(), 3);
  game_->Render();
  EXPECT_EQ(sprite.GetCombiNo(), 4);
  window_obj_->HandleMessage(platform::kWmSize, platform::kSizeMinimized, 0);
  ASSERT_TRUE(window_obj_->IsMinimized());
  Frames(2);
  EXPECT_EQ(sprite.GetCombiNo(), 4);
  window_obj_->HandleMessage(platform::kWmSize, 0, 0);
  Frames(1);
  EXPECT_EQ(sprite.GetCombiNo(), 5);
}

TEST_F(GameTest, TheScriptsEndFadesToWhiteAndReturnsToTheTitlePicture) {
  Start(".label START\n    Text \"Bye\"\n");
  int frames = 0;
  while (game_->FindTask(TaskStory) != nullptr && frames < 100) {
    ASSERT_TRUE(game_->RunFrame());
    ++frames;
  }
  EXPECT_LT(frames, 100);
  // The white fade ran to its end over the last frames.
  EXPECT_GE(frames, static_cast<int>(100 / kFrameMs));
  // The title screen comes back on its title picture, without the logos.
  auto* title = dynamic_cast<TTitleScreen*>(game_->FindTask(TaskTitle));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetPage(), TTitleScreen::kPageTitle);
}

TEST_F(GameTest, BackFromTheMenuAfterALoadAddsNoPausedTime) {
  Start();
  Frames(3);
  gCore* core = game_->GetEngine()->GetCore();
  // The menu opens (the host holds the script) and a load resets the core under it.
  game_->GetEngine()->SuspendScript();
  Story()->SetStep(TStoryScene::kStepInMenu, 0);
  game_->GetEngine()->ResetAll();
  ASSERT_TRUE(game_->GetEngine()->RunScript("", ""));
  ASSERT_FALSE(core->IsSuspendedBy(SuspendHost));
  const int32_t paused = core->GetPausedTime();
  Frames(2);
  EXPECT_EQ(core->GetPausedTime(), paused);
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepRun);

  // Without a load, the time the menu held the script is paused time.
  game_->GetEngine()->SuspendScript();
  Story()->SetStep(TStoryScene::kStepInMenu, 0);
  clock_.Advance(500);
  Frames(1);
  EXPECT_FALSE(core->IsSuspendedBy(SuspendHost));
  EXPECT_GE(core->GetPausedTime(), paused + 500);
}

TEST_F(GameTest, TheCancelButtonAsksTheHostAndTheStoryHoldsTheScript) {
  Start();
  Frames(2);
  int32_t c = 0;
  EXPECT_EQ(game_->HostCallback(0, 0, &c), 0);
  EXPECT_EQ(Story()->GetRequestedMenu(), 0);
  EXPECT_TRUE(game_->GetEngine()->GetCore()->IsSuspendedBy(SuspendHost));
  EXPECT_EQ(Story()->GetStep(), TStoryScene::kStepOpenMenu);
}

}  // namespace

namespace {

TEST_F(GameTest, WithTheJoypadOptionPad0ReadsJoystick1) {
  disk_.Write("/game/save/game.ini", "[Q9Status]\r\nJoypad=1\r\n");
  input_.SetJoystickCount(1);
  Start();
  platform::JoystickState state;
  state.buttons[0] = platform::kKeyDownBit;  // button 1: Decide
  state.x = platform::kJoystickAxisRange;      // right
  input_.SetJoystick(1, state);
  Frames(1);
  EXPECT_EQ(game_->GetInput().Held() & (BtnDecide | BtnRight), BtnDecide | BtnRight);
  state = platform::JoystickState();
  input_.SetJoystick(1, state);
  Frames(1);
  EXPECT_EQ(game_->GetInput().Held() & (BtnDecide | BtnRight), 0u);
}

}  // namespace

namespace {

TEST_F(GameTest, AStartThatFailsShowsTheErrorsOwnText) {
  // The game's script without its variable map.
  disk_.Write("/game/script.pak/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(".label START\n")));
  gErrorTable = nullptr;
  game_ = std::make_unique<TGame>();
  window_obj_ = std::make_unique<TPlayerWindow>(game_.get());
  ASSERT_EQ(window_obj_->Create(), 0u);
  EXPECT_FALSE(game_->Init(window_obj_.get()));
  ASSERT_EQ(box_.GetShown().size(), 1u);
  // "メモリマップファイル"script.pak\main.q9m"に問題があります"
  EXPECT_EQ(box_.GetShown()[0].text,
            "error 100b: \xE3\x83\xA1\xE3\x83\xA2\xE3\x83\xAA\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x97"
            "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\"script.pak\\main.q9m\"\xE3\x81\xAB"
            "\xE5\x95\x8F\xE9\xA1\x8C\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x99");
  EXPECT_EQ(box_.GetShown()[0].caption, "LUMAREN Version 1.2");
}

}  // namespace
