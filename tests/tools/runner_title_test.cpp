// End to end through the runner's game mode on a game folder made here: the logos, the title and
// a new game; a slot saved in an earlier run loaded from the title; the extras with the flags
// and seen pictures an earlier run left in the common data: the gallery shows the seen pictures
// and hides the rest, the music room plays the chosen piece (captured through --wav), and a
// replayed scene comes back to the replay page.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/game_engine.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "graphics/argb_image.h"
#include "platform/input.h"
#include "runner/game_runner.h"
#include "runner/runner.h"
#include "scene/scene_engine.h"
#include "soundenc/sound_encoder.h"
#include "support/title_game.h"

namespace {

uint32_t Read32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

class RunnerTitle : public ::testing::Test {
 protected:
  RunnerTitle() {
    std::vector<int16_t> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<int16_t>((i / 2) % 100 < 50 ? 6000 : -6000);
    }
    title_game::Write(disk_, "/game", soundenc::EncodeOgg(tone, 44100, 2));
    saves_ = disk_.Host("/saves");
  }

  // A key pressed in one frame and released in the next.
  void Tap(runner::RunOptions& options, int32_t frame, const char* key) {
    runner::InputEvent down;
    down.frame = frame;
    down.action = runner::InputAction::KeyDown;
    ASSERT_TRUE(runner::FindKey(key, &down.key)) << key;
    runner::InputEvent up = down;
    up.frame = frame + 1;
    up.action = runner::InputAction::KeyUp;
    options.input.push_back(down);
    options.input.push_back(up);
  }

  // An earlier run of the engine on the game's files: the first character cleared, its first
  // scene seen, two gallery pictures seen (all kept in the common data), and slot 1 saved with
  // "started" = 42.
  void EarlierRun() {
    disk_.Write("/game/script.pak/setup.q9",
                title_game::Bytes(scriptasm::AssembleScriptOrThrow(
                    ".label START\n"
                    "    VarCInt 1\n    PushInt 1\n    Assign\n    Pop\n"
                    "    VarCInt 4\n    PushInt 1\n    Assign\n    Pop\n"
                    "    VarGInt 1\n    PushInt 42\n    Assign\n    Pop\n"
                    "    ReadPointSnap1 0\n"
                    "    Text \"x\"\n"
                    "loop:\n    Cmd 0x1206\n    Jump @loop\n")));
    runner::Options options;
    options.gameFolder = "/game";
    options.saveFolder = saves_;
    options.script = "script.pak\\setup.q9";
    options.frames = 6;
    // The game's own hub, so that the slot holds what the game's saves hold.
    options.makeEngine = [] { return std::make_unique<TGameEngine>(); };
    options.configure = [](TSettings& s) {
      s.MemName = "script.pak\\main.q9m";
      s.ImgDisp = "script.pak\\imgdisp.ini";
      s.Save = "save\\lumaren%02d.sav";
      s.SaveThumbnail = "save\\lumaren%02d.img";
      s.SaveCommon = "save\\lumaren00.sav";
    };
    options.beforeCompose = [](int32_t frame, TSceneEngine& engine, TScreen&) {
      if (frame != 4) return;
      gCore* core = engine.GetCore();
      core->MarkImgDisp(10101);
      core->MarkImgDisp(10103);
      core->ReadSaveHeaders();
      ASSERT_TRUE(core->SaveSlot(0));
    };
    const runner::Result result = runner::Run(options);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(std::filesystem::exists(saves_ + "/save/lumaren01.sav"));
    ASSERT_TRUE(std::filesystem::exists(saves_ + "/save/lumaren00.sav"));
  }

  runner::GameOptions GameRun(int32_t frames) {
    runner::GameOptions options;
    options.gameFolder = "/game";
    options.saveFolder = saves_;
    options.frames = frames;
    return options;
  }

  // Logos cut short, then the title picture to the menu.
  void ToMenu(runner::GameOptions& options) {
    Tap(options, 80, "Enter");
    Tap(options, 130, "Enter");
  }

  static uint32_t At(const TArgbImage& image, int32_t x, int32_t y) {
    return image.GetPixel(x, y) & 0xFFFFFFu;
  }

  TempDisk disk_;
  std::string saves_;
};

TEST_F(RunnerTitle, TheLogosAndTheTitleLeadToANewGameWithTheChosenCharacter) {
  runner::GameOptions options = GameRun(300);
  ToMenu(options);
  Tap(options, 150, "Down");   // new game
  Tap(options, 160, "Enter");  // to the character select
  Tap(options, 230, "Left");   // the rightmost character, 0
  Tap(options, 232, "Left");   // 1
  Tap(options, 240, "Enter");
  options.variables = {"$selchar", "started"};
  std::map<int32_t, uint32_t> centre;
  options.onFrame = [&](int32_t frame, TGame& game) {
    const TArgbImage& screen = game.GetScreen();
    if (frame == 125 || frame == 145 || frame == 220) centre[frame] = At(screen, 20, 20);
    if (frame == 75) centre[-1] = At(screen, 400, 300);
  };
  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.gameEnded);
  EXPECT_EQ(result.framesPresented, 300);
  EXPECT_EQ(centre[-1], title_game::kLogo0);           // the first logo
  EXPECT_EQ(centre[125], title_game::kTitleBack);      // the title picture
  EXPECT_EQ(centre[145], title_game::kMenuBack);       // the menu's background
  EXPECT_EQ(centre[220], title_game::kSelectBack);     // the character select
  ASSERT_EQ(result.variables.size(), 2u);
  EXPECT_EQ(result.variables[0].text, "1");
  EXPECT_EQ(result.variables[1].text, "1");            // the story's script ran
  // The story runs, the title is gone; the system menu (task 1) waits, closed.
  ASSERT_EQ(result.tasks.size(), 2u);
  EXPECT_EQ(result.tasks[0], "0 page 0 step 11");
  EXPECT_EQ(result.tasks[1], "1 page 0 step 0");      // the story runs, the title is gone
}

TEST_F(RunnerTitle, ASlotSavedEarlierIsLoadedFromTheTitle) {
  EarlierRun();
  runner::GameOptions options = GameRun(220);
  ToMenu(options);
  Tap(options, 150, "Down");  // new game
  Tap(options, 160, "Down");  // load: offered, a save exists
  Tap(options, 170, "Enter");
  options.variables = {"started"};
  // Without a system menu the title loads the newest slot itself.
  options.prepare = [](TGame& game) { game.KillTask(TaskSystemMenu); };
  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.variables.size(), 1u);
  EXPECT_EQ(result.variables[0].text, "42");
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(result.tasks[0], "0 page 0 step 11");  // the story runs, the title is gone
}

TEST_F(RunnerTitle, TheExtrasShowTheSeenPicturesPlayTheChosenPieceAndReplayAScene) {
  EarlierRun();
  runner::GameOptions options = GameRun(800);
  ToMenu(options);
  Tap(options, 150, "Up");     // quit
  Tap(options, 160, "Up");     // extras: offered, a character is cleared
  Tap(options, 170, "Enter");  // the extras menu
  Tap(options, 180, "Down");
  Tap(options, 190, "Down");
  Tap(options, 200, "Down");   // gallery
  Tap(options, 210, "Enter");
  Tap(options, 280, "Right");  // the first tab
  Tap(options, 290, "Right");  // the first thumbnail
  Tap(options, 300, "Enter");  // its first seen picture
  Tap(options, 310, "Enter");  // its second
  Tap(options, 320, "Enter");  // back to the thumbnails, the pointer over none of them
  Tap(options, 330, "Right");  // the first tab
  Tap(options, 340, "Right");  // the first thumbnail
  Tap(options, 350, "Up");     // the replay button
  Tap(options, 360, "Right");  // the gallery button
  Tap(options, 370, "Right");  // the music room button
  Tap(options, 380, "Enter");
  for (int32_t f : {440, 450, 460, 470}) Tap(options, f, "Down");  // tracks 1..4 (0 is locked)
  Tap(options, 480, "Enter");  // the fifth track plays
  for (int32_t f : {540, 550, 560, 570}) Tap(options, f, "Up");  // up to the replay button
  Tap(options, 580, "Enter");
  Tap(options, 640, "Down");   // the first tab
  Tap(options, 650, "Right");  // its first scene, seen
  Tap(options, 660, "Enter");
  options.variables = {"ran"};
  options.wavPath = disk_.Host("/out.wav");
  std::map<std::string, uint32_t> seen;
  options.onFrame = [&](int32_t frame, TGame& game) {
    const TArgbImage& screen = game.GetScreen();
    if (frame == 270) {
      seen["gallery"] = At(screen, 5, 590);
      seen["thumbnail 0"] = At(screen, 299, 127);
      seen["thumbnail 1"] = At(screen, 419, 127);
    }
    if (frame == 305) seen["picture 1"] = At(screen, 400, 300);
    if (frame == 315) seen["picture 2"] = At(screen, 400, 300);
    if (frame == 435) seen["music room"] = At(screen, 5, 590);
    if (frame == 635) seen["replay"] = At(screen, 5, 590);
    if (frame == 790) seen["replay again"] = At(screen, 5, 590);
  };
  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(seen["gallery"], title_game::kGalleryBack);
  EXPECT_EQ(seen["thumbnail 0"], title_game::kThumbNormal);   // two of its pictures were seen
  EXPECT_EQ(seen["thumbnail 1"], title_game::kPlaceholder);   // none of its pictures
  EXPECT_EQ(seen["picture 1"], title_game::kPicture1);        // id 10101
  EXPECT_EQ(seen["picture 2"], title_game::kPicture3);        // id 10103 (10102 not seen)
  EXPECT_EQ(seen["music room"], title_game::kMusicBack);
  EXPECT_EQ(seen["replay"], title_game::kReplayBack);
  EXPECT_EQ(seen["replay again"], title_game::kReplayBack);
  ASSERT_EQ(result.variables.size(), 1u);
  EXPECT_EQ(result.variables[0].text, "201");  // "script.pak\kha101.q9" ran
  ASSERT_EQ(result.tasks.size(), 2u);
  EXPECT_EQ(result.tasks[0], "1 page 0 step 0");  // the system menu, closed
  EXPECT_EQ(result.tasks[1], "2 page 6 step 11");

  // The sound: silent until the piece was chosen, the piece until the page was left.
  const std::string wav = disk_.Read("/out.wav");
  ASSERT_GE(wav.size(), 44u);
  const uint32_t frameBytes = 44100 * 16 / 1000 * 4;
  const auto loudness = [&](int32_t from, int32_t to) {
    int64_t peak = 0;
    for (size_t at = 44 + static_cast<size_t>(from) * frameBytes;
         at + 2 <= wav.size() && at < 44 + static_cast<size_t>(to) * frameBytes; at += 2) {
      const auto sample = static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
      peak = std::max<int64_t>(peak, sample < 0 ? -int64_t{sample} : sample);
    }
    return peak;
  };
  EXPECT_EQ(Read32(wav, 24), 44100u);
  EXPECT_EQ(loudness(0, 475), 0);
  EXPECT_GT(loudness(490, 540), 200);
  EXPECT_EQ(loudness(620, 660), 0);
}

}  // namespace

namespace {

// One click does one thing: the click on the title menu's extras item opens the extras menu and
// nothing in it (the music room's item lies under the pointer there); the click on the extras
// menu's back item goes back to the title menu and chooses nothing in it (the quit item lies
// under the pointer there).
TEST_F(RunnerTitle, AClickThatOpensAMenuChoosesNothingInIt) {
  EarlierRun();
  runner::GameOptions options = GameRun(240);
  ToMenu(options);
  const auto click = [&](int32_t frame, int32_t item) {
    runner::InputEvent move;
    move.frame = frame;
    move.action = runner::InputAction::MouseMove;
    move.x = 304 + 95;
    move.y = 217 + 59 * item + 25;
    runner::InputEvent press = move;
    press.frame = frame + 2;
    press.action = runner::InputAction::Click;
    options.input.push_back(move);
    options.input.push_back(press);
  };
  click(150, 3);  // the title menu's extras
  click(190, 4);  // the extras menu's back
  std::map<int32_t, std::pair<int32_t, int32_t>> title;  // frame -> page, step
  std::map<int32_t, bool> menuIdle;
  options.onFrame = [&](int32_t frame, TGame& game) {
    if (frame != 148 && frame != 180 && frame != 230) return;
    if (TTask* task = game.FindTask(TaskTitle)) title[frame] = {task->GetPage(), task->GetStep()};
    TTask* menu = game.FindTask(TaskSystemMenu);
    menuIdle[frame] = menu != nullptr && menu->GetPage() == 0 && menu->GetStep() == 0;
  };
  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(title[148], std::make_pair(2, 10));  // the title menu, waiting
  EXPECT_EQ(title[180], std::make_pair(3, 10));  // the extras menu, waiting: no music room
  EXPECT_EQ(title[230], std::make_pair(2, 10));  // the title menu again, waiting: no quit question
  EXPECT_TRUE(menuIdle[180]);
  EXPECT_TRUE(menuIdle[230]);
}

}  // namespace
