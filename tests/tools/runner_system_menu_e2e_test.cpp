// The system menu end to end, through the runner's game mode on a game folder made here (the
// menu's pictures, an assembled story): from the story, the options change the text speed and
// the music volume (written to "save\game.ini" at shutdown), a save writes the slot and its
// thumbnail and the save page shows the thumbnail, the return to the title is confirmed on the
// drawn question, and the load page opened from the title brings the story back where it was
// saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/settings.h"
#include "engine/memory.h"
#include "game/game.h"
#include "game/menu_pictures.h"
#include "game/screen_links.h"
#include "game/story_scene.h"
#include "game/system_menu.h"
#include "graphics/argb_image.h"
#include "runner/game_runner.h"
#include "scriptasm/scriptasm.h"
#include "support/temp_disk.h"

namespace {

// The title screen as far as this test needs one: it opens the load page of the system menu, as
// the title's load button does.
int g_titles = 0;
class LoadingTitle : public TTask {
 public:
  LoadingTitle() : TTask(0) {}
  void Update() override {
    if (opened_) return;
    if (auto* menu = dynamic_cast<TSystemMenu*>(TheGame()->FindTask(TaskSystemMenu))) {
      opened_ = menu->OpenFrom(TSystemMenu::kFromTitle, TSystemMenu::kOpenLoad);
    }
  }

 private:
  bool opened_ = false;
};
TTask* MakeLoadingTitle() {
  ++g_titles;
  return new LoadingTitle();
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RunnerSystemMenu : public ::testing::Test {
 protected:
  RunnerSystemMenu() {
    const auto map = scriptasm::AssembleMapOrThrow(".var G INT page\n");
    const auto script = scriptasm::AssembleScriptOrThrow(menu_pictures::kPagesScript);
    disk_.Write("/game/script.pak/main.q9m", std::string(map.begin(), map.end()));
    disk_.Write("/game/script.pak/main.q9", std::string(script.begin(), script.end()));
    menu_pictures::Write("/game/image.pak", [this](const std::string& name,
                                                   const std::string& bytes) {
      disk_.Write(name, bytes);
    });
    saves_ = disk_.Host("/saves");
    pictures_ = disk_.Host("/frames");
    g_titles = 0;
    SetTitleScreenFactory(&MakeLoadingTitle);
  }
  ~RunnerSystemMenu() override { SetTitleScreenFactory(nullptr); }

  TempDisk disk_;
  std::string saves_, pictures_;
};

TEST_F(RunnerSystemMenu, OptionsSaveReturnToTitleAndLoadFromTheStory) {
  // Frames: pages read; the options (Escape) set text speed 4 and music level 3; F1
  // opens the save page, slot 0 is saved; Escape closes the menu; a page more is read; F11 asks
  // for the title and the first button confirms; the title opens the load page, slot 0 is
  // chosen and its question confirmed.
  const std::string input =
      "0   mouse-move 790 590\n"
      "5   key-down Enter\n6 key-up Enter\n"
      "10  key-down Enter\n11 key-up Enter\n"
      "20  key-down Escape\n21 key-up Escape\n"
      "30  mouse-move 517 100\n32 click left\n"      // control 10: speed 4
      "40  mouse-move 494 293\n42 click left\n"      // control 40: music level 3
      "50  key-down F1\n51 key-up F1\n"
      "60  mouse-move 300 170\n62 click left\n"      // slot frame 0
      "75  key-down Escape\n76 key-up Escape\n"
      "85  key-down Enter\n86 key-up Enter\n"
      "95  key-down F11\n96 key-up F11\n"
      "105 mouse-move 330 362\n107 click left\n"     // the question's first button
      "120 mouse-move 300 170\n122 click left\n"     // the load page's slot 0
      "130 mouse-move 330 362\n132 click left\n";    // the load question's first button
  runner::GameOptions options;
  options.gameFolder = "/game";
  options.saveFolder = saves_;
  options.frames = 200;
  std::string error;
  ASSERT_TRUE(runner::ParseInput(input, "input", &options.input, &error)) << error;
  options.pngFrames = {70, 110};
  options.pngFolder = pictures_;
  // Straight into the story, past the title screen (the test's own title stands in for it).
  options.prepare = [](TGame& game) {
    game.KillTask(TaskTitle);
    game.AddTask(TaskStory, new TStoryScene(), 0);
  };

  int32_t pageWhenSaved = -1, pageAfterSave = -1;
  bool thumbnailShown = false, questionShown = false, titleAsked = false;
  int32_t storyGoneAt = -1;
  options.onFrame = [&](int32_t frame, TGame& game) {
    auto* menu = dynamic_cast<TSystemMenu*>(game.FindTask(TaskSystemMenu));
    ASSERT_NE(menu, nullptr);
    gMemory* memory = game.GetEngine()->GetMemory();
    if (frame == 55) pageWhenSaved = memory->GetIntByName("page");
    if (frame == 92) pageAfterSave = memory->GetIntByName("page");
    if (frame == 70) {
      // The save page shows slot 0's thumbnail at its place.
      const TArgbImage* thumb = menu->GetThumbnail(0);
      const TRect r = TSystemMenu::ThumbnailRect(0);
      thumbnailShown = thumb != nullptr && menu->GetPage() == TSystemMenu::kPageSave &&
                       (game.GetScreen().GetPixel(r.left + 20, r.top + 20) & 0xFFFFFF) ==
                           (thumb->GetPixel(20, 20) & 0xFFFFFF) &&
                       (game.GetScreen().GetPixel(700, 580) & 0xFFFFFF) == menu_pictures::kSaveBg;
    }
    if (frame == 100) {
      titleAsked = menu->IsTitleDialogShown() && (game.GetScreen().GetPixel(115, 270) & 0xFFFFFF) ==
                                                     menu_pictures::kPanel;
    }
    if (storyGoneAt < 0 && frame > 100 && game.FindTask(TaskStory) == nullptr) storyGoneAt = frame;
    if (frame == 128) questionShown = menu->IsLoadConfirmShown();
  };
  int32_t pageAtEnd = -1;
  bool storyRuns = false, titleGone = false;
  options.finish = [&](TGame& game) {
    pageAtEnd = game.GetEngine()->GetMemory()->GetIntByName("page");
    auto* story = dynamic_cast<TStoryScene*>(game.FindTask(TaskStory));
    storyRuns = story != nullptr && story->GetStep() == TStoryScene::kStepRun;
    titleGone = game.FindTask(TaskTitle) == nullptr;
  };

  const runner::GameResult result = runner::RunGame(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.gameEnded);
  EXPECT_EQ(result.framesRun, 200);
  ASSERT_EQ(result.written.size(), 2u);
  for (const std::string& png : result.written) EXPECT_TRUE(std::filesystem::exists(png)) << png;

  EXPECT_GE(pageWhenSaved, 1);
  EXPECT_GT(pageAfterSave, pageWhenSaved);
  EXPECT_TRUE(std::filesystem::exists(saves_ + "/save/lumaren01.sav"));
  EXPECT_TRUE(std::filesystem::exists(saves_ + "/save/lumaren01.img"));
  EXPECT_TRUE(thumbnailShown);
  EXPECT_TRUE(titleAsked);
  EXPECT_EQ(g_titles, 1);
  EXPECT_GT(storyGoneAt, 100);
  EXPECT_TRUE(questionShown);
  EXPECT_TRUE(titleGone);
  EXPECT_TRUE(storyRuns);
  EXPECT_EQ(pageAtEnd, pageWhenSaved);

  // The options were written at shutdown, through a temporary file that is gone again.
  const std::string ini = ReadHostFile(saves_ + "/save/game.ini");
  EXPECT_NE(ini.find("TextInterval=1667"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BgmVolume=76"), std::string::npos) << ini;
  for (const auto& entry : std::filesystem::directory_iterator(saves_ + "/save")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "game.ini" || name.rfind("lumaren", 0) == 0) << name;
  }
  // Nothing was written into the game folder.
  EXPECT_FALSE(disk_.Exists("/game/save"));
}

}  // namespace
