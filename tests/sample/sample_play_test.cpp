// The sample game played through, headless, by the runner's whole-game mode: the logos, the
// title, a new game with the character select, the story with its text and a choice, a save
// from the system menu, the return to the title, a load (the story resumes where it was), the
// story to its end, the extras (the gallery shows a picture the story showed and hides one it
// did not; the music room plays a piece on the capture device) and the quit. The test reacts
// to the screens it sees (tasks 0 story, 1 system menu, 2 title, their pages and steps) with
// the keys and clicks a player would use. Screens that this build does not have yet are
// reported at the end (the test is then marked skipped, after every check it could make).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/command_dispatch.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "game/game.h"
#include "game/story_scene.h"
#include "graphics/screen.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runner/game_runner.h"
#include "support/png_picture.h"
#include "support/temp_disk.h"

namespace {

namespace fs = std::filesystem;

const std::string kGame = VN_SAMPLE_GAME_DIR;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t Variable(TGame& game, const char* name, int32_t element = 0) {
  gMemory* memory = game.GetEngine() != nullptr ? game.GetEngine()->GetMemory() : nullptr;
  if (memory == nullptr || memory->FindDeclAnyType(name) == nullptr) return -1;
  return memory->GetIntByName(name, element);
}

// Pixels of the screen's rectangle that are not black.
int32_t Lit(const TArgbImage& screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t count = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) count += (screen.GetPixel(x, y) & 0xFFFFFF) != 0;
  }
  return count;
}

// The runs use the real disk (the game folder is the build's) with a private save folder.
class SamplePlay : public ::testing::Test {
 protected:
  TempDisk temp_;  // only for its folder: the files service below (the real disk) replaces its own
  platform::PosixFiles disk_;
  platform::ScopedService<platform::Files> files_{&platform::ServiceSet::files, &disk_};
  std::string saves_ = temp_.Host("/saves");
  // A copy of the built game without anything a player wrote into its "save" folder.
  std::string game_ = CopyOfTheGame(temp_.Host("/game"));
  std::string Saved(const std::string& name) const { return saves_ + "/" + name; }

  static std::string CopyOfTheGame(const std::string& to) {
    fs::copy(kGame, to, fs::copy_options::recursive);
    std::error_code ec;
    fs::remove_all(fs::path(to) / "save", ec);
    return to;
  }
};

// Events the test sends: a key tapped (down now, up in the next frame) or a click somewhere.
struct Player {
  std::vector<runner::InputEvent> later;  // events of coming frames
  void Tap(int32_t frame, uint8_t key, std::vector<runner::InputEvent>* now) {
    runner::InputEvent down;
    down.frame = frame;
    down.action = runner::InputAction::KeyDown;
    down.key = key;
    now->push_back(down);
    runner::InputEvent up = down;
    up.frame = frame + 1;
    up.action = runner::InputAction::KeyUp;
    later.push_back(up);
  }
  void Click(int32_t frame, int32_t x, int32_t y, std::vector<runner::InputEvent>* now) {
    runner::InputEvent move;
    move.frame = frame;
    move.action = runner::InputAction::MouseMove;
    move.x = x;
    move.y = y;
    now->push_back(move);
    runner::InputEvent click = move;
    click.frame = frame + 1;
    click.action = runner::InputAction::Click;
    click.button = platform::MouseButton::Left;
    later.push_back(click);
  }
  void Due(int32_t frame, std::vector<runner::InputEvent>* now) {
    for (auto it = later.begin(); it != later.end();) {
      if (it->frame <= frame) {
        now->push_back(*it);
        it = later.erase(it);
      } else {
        ++it;
      }
    }
  }
};

enum class Stage { Start, TitleMenu, Select, Story, Save, ToTitle, Load, Resumed, ToEnd, Extras, Gallery, Music, Quit, Done };

TEST_F(SamplePlay, FromTheLogosThroughANewGameASaveALoadAndTheExtrasToTheQuit) {
  Player player;
  Stage stage = Stage::Start;
  int32_t since = 0;          // the frame the stage began
  int32_t routeSeen = -1;     // the choice the story took
  int32_t routeAfterLoad = -1;
  bool textShown = false, menuShown = false, galleryChecked = false, musicDone = false;
  int32_t musicFrom = -1;
  std::vector<std::string> missing;
  std::vector<std::string> notes;
  auto go = [&](Stage next, int32_t frame) { stage = next, since = frame; };
  auto missingScreen = [&](const std::string& what) {
    if (std::find(missing.begin(), missing.end(), what) == missing.end()) missing.push_back(what);
  };

  runner::GameOptions options;
  options.gameFolder = Utf8ToSjisString(game_);
  options.saveFolder = saves_;
  options.frames = 20000;
  options.wavPath = temp_.Host("/run.wav");
  options.driver = [&](int32_t f, TGame& game, std::vector<runner::InputEvent>* now) {
    player.Due(f, now);
    if (!player.later.empty()) return;
    TTask* story = game.FindTask(TaskStory);
    TTask* menu = game.FindTask(TaskSystemMenu);
    TTask* title = game.FindTask(TaskTitle);
    const bool menuOpen = menu != nullptr && !(menu->GetPage() == 0 && menu->GetStep() == 0);
    const int32_t age = f - since;
    switch (stage) {
      case Stage::Start:
        if (title != nullptr) {
          if (title->GetPage() == 0 && age % 40 == 39) player.Click(f, 400, 300, now);  // skip the logos
          if (title->GetPage() == 1 && age % 40 == 19) player.Tap(f, platform::kKeyEnter, now);
          if (title->GetPage() == 2) go(Stage::TitleMenu, f);
        } else if (story != nullptr) {
          missingScreen("the title screen (logos, title menu, character select, load from the title, extras)");
          go(Stage::Story, f);
        }
        break;
      case Stage::TitleMenu:  // new game: the first item
        if (title != nullptr && title->GetPage() == 4) go(Stage::Select, f);
        else if (age % 30 == 10) player.Tap(f, platform::kKeyDown, now);
        else if (age % 30 == 20) player.Tap(f, platform::kKeyEnter, now);
        break;
      case Stage::Select:  // the rightmost character: index 0
        if (story != nullptr) go(Stage::Story, f);
        else if (age % 30 == 10) player.Tap(f, platform::kKeyLeft, now);
        else if (age % 30 == 20) player.Tap(f, platform::kKeyEnter, now);
        break;
      case Stage::Story:  // clicks advance the text; the one on the first choice takes it
        if (Variable(game, "route") > 0) {
          routeSeen = Variable(game, "route");
          go(Stage::Save, f);
        } else if (age % 25 == 24) {
          player.Click(f, 400, 236, now);
        }
        break;
      case Stage::Save:
        if (age < 400) {
          if (age % 25 == 24) player.Click(f, 400, 300, now);  // pages on, past a read point
        } else if (menu == nullptr) {
          missingScreen("the system menu (save, load, return to title, quit)");
          go(Stage::ToEnd, f);
        } else if (!menuOpen && age < 480) {
          if (age % 40 == 0) player.Tap(f, platform::kKeyF1, now);
        } else if (menuOpen && menu->GetPage() == 4 && menu->GetStep() == 20) {
          if (age % 40 == 0) {
            player.Click(f, 505 + 140, 86 + 46, now);  // slot frame 1: slot 1, file lumaren02.sav
          } else if (age % 40 == 20 && fs::exists(Saved("save/lumaren02.sav"))) {
            player.Tap(f, platform::kKeyEscape, now);
            go(Stage::ToTitle, f);
          }
        } else if (age > 2000) {
          ADD_FAILURE() << "the save page did not save slot 1";
          go(Stage::ToEnd, f);
        }
        break;
      case Stage::ToTitle:  // F11, then the first button of the question
        if (title != nullptr && story == nullptr && !menuOpen) {
          go(Stage::Load, f);
        } else if (!menuOpen && age % 40 == 20) {
          player.Tap(f, platform::kKeyF11, now);
        } else if (menuOpen && menu->GetStep() == 1101 && age % 20 == 0) {
          player.Click(f, 325 + 40, 357 + 16, now);
        } else if (age > 2000) {
          ADD_FAILURE() << "F11 and the question did not return to the title";
          go(Stage::ToEnd, f);
        }
        break;
      case Stage::Load:  // the title menu's load item, slot 1, the load question
        if (story != nullptr && title == nullptr) {
          go(Stage::Resumed, f);
        } else if (title != nullptr && title->GetPage() == 1 && age % 40 == 30) {
          player.Tap(f, platform::kKeyEnter, now);  // the title picture, then its menu
        } else if (title != nullptr && title->GetPage() == 2 && !menuOpen && age % 40 == 10) {
          player.Click(f, 304 + 96, 276 + 25, now);  // item 1, load
        } else if (menuOpen && menu->GetPage() == 3 && menu->GetStep() == 20 && age % 40 == 0) {
          player.Click(f, 505 + 140, 86 + 46, now);
        } else if (menuOpen && menu->GetStep() == 31 && age % 20 == 0) {
          player.Click(f, 325 + 40, 357 + 16, now);
        } else if (age > 3000) {
          ADD_FAILURE() << "the load from the title did not start the story";
          go(Stage::ToEnd, f);
        }
        break;
      case Stage::Resumed:
        if (age == 30) {
          routeAfterLoad = Variable(game, "route");
          go(Stage::ToEnd, f);
        }
        break;
      case Stage::ToEnd:  // on to the end of the story
        if (story == nullptr && Variable(game, "@clear") == 1) {
          go(title != nullptr ? Stage::Extras : Stage::Done, f);
        } else if (story != nullptr && age % 25 == 24) {
          player.Click(f, 400, 236, now);
        } else if (story == nullptr && title == nullptr && age > 200) {
          go(Stage::Done, f);
        }
        break;
      case Stage::Extras:  // the title menu's extras item, then the music room of the extras menu
        if (title->GetPage() == 7) {
          go(Stage::Gallery, f);
        } else if (title->GetPage() == 8) {
          go(Stage::Music, f);
        } else if (title->GetPage() == 1 && age % 40 == 30) {
          player.Tap(f, platform::kKeyEnter, now);
        } else if ((title->GetPage() == 2 || title->GetPage() == 3) && age % 40 == 10) {
          // Item 3 of both menus (extras, then the music room) lies at the same place: one click
          // opens the extras menu, the next one the music room.
          player.Click(f, 304 + 96, 394 + 25, now);
        } else if (age > 3000) {
          ADD_FAILURE() << "the extras menu did not open the music room";
          go(Stage::Quit, f);
        }
        break;
      case Stage::Gallery:
        if (title->GetPage() == 8 && !musicDone) {
          go(Stage::Music, f);
        } else if (title->GetStep() == 11 && !galleryChecked && age > 60 && FindCommand(0x15b0) == nullptr) {
          missingScreen("the gallery mark command 0x15b0 (the gallery's seen and unseen pictures were not checked)");
          galleryChecked = true;
        } else if (title->GetStep() == 11 && !galleryChecked && age > 60) {
          // Thumbnail 0 of the first tab holds the pictures the story showed (10101 or 10102);
          // thumbnail 1 holds one it never showed: its place shows the placeholder.
          const TArgbImage& screen = game.GetScreen();
          const int32_t seen = Lit(screen, 300, 128, 400, 200), locked = Lit(screen, 420, 128, 520, 200);
          EXPECT_GT(seen, locked * 2) << "seen " << seen << ", locked " << locked;
          galleryChecked = true;
        } else if (galleryChecked && musicDone) {
          go(Stage::Quit, f);
        } else if (galleryChecked && age % 40 == 0) {
          player.Click(f, 524 + 46, 513 + 18, now);  // the music-room button
        } else if (age > 3000) {
          ADD_FAILURE() << "the gallery did not settle";
          go(Stage::Quit, f);
        }
        break;
      case Stage::Music:
        if (title->GetPage() == 7 && !galleryChecked) {
          go(Stage::Gallery, f);
        } else if (title->GetStep() == 11 && musicFrom < 0 && age % 40 == 0) {
          player.Click(f, 25 + 90, 180 + 20, now);  // track 1
          musicFrom = f + 2;
        } else if (musicFrom >= 0 && f > musicFrom + 60 && !musicDone) {
          musicDone = true;
          if (galleryChecked) go(Stage::Quit, f);
        } else if (musicDone && age % 40 == 0) {
          player.Click(f, 430 + 45, 513 + 18, now);  // the gallery button
        } else if (age > 3000) {
          ADD_FAILURE() << "the music room did not settle";
          go(Stage::Quit, f);
        }
        break;
      case Stage::Quit:  // back to the title, its quit item and the question
        if (menu == nullptr) {
          missingScreen("the system menu (save, load, return to title, quit)");
          go(Stage::Done, f);
        } else if (menuOpen && menu->GetStep() == 1201) {
          if (age % 20 == 0) player.Click(f, 325 + 40, 357 + 16, now);
        } else if (!menuOpen && title != nullptr && title->GetPage() >= 5 && age % 60 == 10) {
          player.Click(f, 621 + 75, 513 + 18, now);  // the extras' button back to the title
        } else if (!menuOpen && title != nullptr && title->GetPage() == 1 && age % 40 == 30) {
          player.Tap(f, platform::kKeyEnter, now);
        } else if (!menuOpen && title != nullptr && title->GetPage() == 2 && age % 40 == 10) {
          player.Click(f, 304 + 96, 453 + 25, now);  // item 4, quit
        } else if (age > 3000) {
          ADD_FAILURE() << "the quit question did not end the game";
          go(Stage::Done, f);
        }
        break;
      case Stage::Done:
        break;
    }
  };
  options.onFrame = [&](int32_t, TGame& game) {
    if (stage != Stage::Story) return;
    // The story's text in frame 0's area, the choice's panels in the middle of the screen.
    const TArgbImage& screen = game.GetScreen();
    if (Lit(screen, 56, 468, 746, 580) > 2000) textShown = true;
    if (Lit(screen, 300, 220, 500, 250) > 3000) menuShown = true;
  };
  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;

  EXPECT_TRUE(textShown) << "no frame showed the story's text";
  EXPECT_TRUE(menuShown) << "no frame showed the choice";
  EXPECT_EQ(routeSeen, 1) << "the click on the first item of the choice";
  if (routeAfterLoad >= 0) {
    EXPECT_EQ(routeAfterLoad, routeSeen) << "the loaded story resumes after the choice";
    EXPECT_TRUE(fs::exists(Saved("save/lumaren02.img"))) << "the slot's thumbnail";
  }
  EXPECT_TRUE(stage == Stage::Done || result.gameEnded);
  if (stage == Stage::Done && !result.gameEnded && missing.empty()) ADD_FAILURE() << "the game did not quit";
  // What the game wrote: the common data and the settings (never into the game folder).
  EXPECT_TRUE(fs::exists(Saved("save/lumaren00.sav"))) << "the common data";
  const std::string ini = Read(Saved("save/game.ini"));
  EXPECT_NE(ini.find("[Status]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SkipCondition="), std::string::npos) << ini;
  EXPECT_FALSE(fs::exists(fs::path(game_) / "save"));
  if (musicFrom >= 0) {
    // The music room's piece on the capture device (44.1 kHz stereo, 16 ms a frame): the second
    // after the choice is loud, the half second before it (the page stopped the title's music)
    // is quiet.
    auto rms = [&](int64_t fromFrame, int64_t frames) {
      const int64_t from = std::max<int64_t>(0, fromFrame) * 44100 * 16 / 1000 * 2;
      const int64_t to = std::min<int64_t>(static_cast<int64_t>(result.sound.size()), from + frames * 44100 * 16 / 1000 * 2);
      double sum = 0;
      for (int64_t i = from; i < to; ++i) sum += double(result.sound[size_t(i)]) * result.sound[size_t(i)];
      return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    };
    const double before = rms(musicFrom - 34, 30), after = rms(musicFrom + 4, 60);
    EXPECT_GT(after, 50.0) << "the music room's piece is not heard";
    EXPECT_GT(after, 4 * before) << "before " << before << ", after " << after;
  }
  // The common data lasts: a second run starts with the story's flags set.
  int32_t clearedNextRun = -1;
  runner::GameOptions again;
  again.gameFolder = options.gameFolder;
  again.saveFolder = saves_;
  again.frames = 3;
  again.onFrame = [&](int32_t, TGame& game) { clearedNextRun = Variable(game, "@clear"); };
  const runner::GameResult second = runner::RunGame(again);
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(clearedNextRun, 1);

  // The story's commands that this build does not have yet: the story plays without them.
  const std::pair<int32_t, const char*> commands[] = {
      {0x1508, "the graphics commands (backgrounds, sprites, transitions, the WSD fireflies)"},
      {0x1681, "the sound commands (music, effects, voices, the movie)"},
      {0x2100, "the speaker command 0x2100 (name plates)"}};
  for (const auto& [number, what] : commands) {
    if (FindCommand(number) == nullptr) notes.push_back(what);
  }
  for (const std::string& note : notes) std::printf("[   NOTE   ] not in this build: %s\n", note.c_str());
  if (!missing.empty()) {
    std::string list;
    for (const std::string& what : missing) list += "\n  - " + what;
    GTEST_SKIP() << "played what this build has; these screens are not in it yet, so their steps were not played:"
                 << list;
  }
}

// The runner tool itself on the sample game with an input file: it writes the frames asked for,
// which show the game (the title's picture, or the story's text while there is no title screen).
TEST_F(SamplePlay, TheRunnerToolPlaysTheGameFromAnInputFile) {
  const std::string input = temp_.Host("/input.txt");
  std::ofstream(input) << "# a click every second\n"
                       << "60 click left\n120 click left\n180 click left\n240 click left\n";
  const std::string out = temp_.Host("/frames");
  const std::string command = std::string(VN_RUNNER_BINARY) + " --game '" + game_ + "' --frames 300 --input '" +
                              input + "' --png 0,290 --out '" + out + "' --saves '" + saves_ + "' --print '@clear' > '" +
                              temp_.Host("/stdout.txt") + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The variable asked for, then the tasks left: the system menu (task 1) closed, among others.
  const std::string printed = Read(temp_.Host("/stdout.txt"));
  EXPECT_EQ(printed.rfind("@clear = 0\ntask ", 0), 0u) << printed;
  EXPECT_NE(printed.find("\ntask 1 page 0 step 0\n"), std::string::npos) << printed;
  PngPicture last;
  ASSERT_TRUE(ReadPng(out + "/frame00290.png", &last));
  ASSERT_EQ(last.width, 800u);
  ASSERT_EQ(last.height, 600u);
  int32_t lit = 0;
  for (int32_t y = 468; y < 580; ++y) {
    for (int32_t x = 56; x < 746; ++x) lit += last.At(x, y) != 0;
  }
  EXPECT_GT(lit, 2000) << "the lower part of frame 290";
  EXPECT_TRUE(fs::exists(out + "/frame00000.png"));
}

// --real-glyphs: the story's text drawn by FreeType (IPA Gothic) has the grey edges of
// anti-aliased outlines and differs from the fake source's solid blocks at the same place.
TEST_F(SamplePlay, TheRealGlyphSourceDrawsOutlinesWhereTheFakeOneDrawsBlocks) {
  // The message area's blue channel at the last frame (the window's own picture is under both).
  auto area = [&](bool real, int32_t* lit) {
    std::vector<uint8_t> blue;
    runner::GameOptions options;
    options.gameFolder = Utf8ToSjisString(game_);
    options.saveFolder = saves_;
    options.frames = 120;
    options.realGlyphs = real;
    // The story at once, in front of the title screen if there is one.
    options.driver = [](int32_t frame, TGame& game, std::vector<runner::InputEvent>*) {
      if (frame == 1 && game.FindTask(TaskStory) == nullptr) {
        game.KillOtherTasks(TaskSystemMenu);
        game.AddTask(TaskStory, new TStoryScene(), 0);
      }
    };
    options.onFrame = [&](int32_t frame, TGame& game) {
      if (frame != 119) return;
      const TArgbImage& screen = game.GetScreen();
      *lit = Lit(screen, 56, 468, 746, 580);
      for (int32_t y = 468; y < 580; ++y) {
        for (int32_t x = 56; x < 746; ++x) blue.push_back(screen.GetPixel(x, y) & 0xFF);
      }
    };
    EXPECT_TRUE(runner::RunGame(options).ok);
    return blue;
  };
  int32_t fakeLit = 0, realLit = 0;
  const std::vector<uint8_t> fake = area(false, &fakeLit), real = area(true, &realLit);
  EXPECT_GT(fakeLit, 2000);
  EXPECT_GT(realLit, 500);
  ASSERT_EQ(fake.size(), real.size());
  ASSERT_FALSE(fake.empty());
  // Where the two differ, the outlines give grey edges that the solid blocks never give.
  int32_t differ = 0, greyEdges = 0;
  for (size_t i = 0; i < fake.size(); ++i) {
    if (fake[i] == real[i]) continue;
    ++differ;
    greyEdges += real[i] > 0x20 && real[i] < 0xE0 && (fake[i] <= 0x20 || fake[i] >= 0xE0);
  }
  EXPECT_GT(differ, 500) << "the two sources draw the same text differently";
  EXPECT_GT(greyEdges, 300) << "anti-aliased edges of the outlines";
}

}  // namespace
