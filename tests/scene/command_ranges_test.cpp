// The checks of the click, menu, submenu, graphics and background commands, run by assembled
// scripts on the scene's hub: a number a script gives as an index outside its range changes nothing and raises one script
// warning naming the command and the number; numbers inside it take effect. The choice list a
// script builds is bounded by what its saved form can count, and running the menu without the
// return landing after the command is fatal.
#include "engine/command_ranges.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/error.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "engine/menu.h"
#include "scene/click_jobs.h"
#include "scene/menu_job.h"
#include "scene/scene_engine.h"
#include "scene/submenu_job.h"
#include "scriptasm/scriptasm.h"
#include "support/hub_devices.h"

namespace {

class CommandRangesTest : public HubDevicesTest {
 public:
  CommandRangesTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT n\n"));
  }
  ~CommandRangesTest() override { hub_.reset(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Runs the script lines with warnings shown, every warning answered OK, for that many frames.
  void Run(const std::string& lines, int32_t frames = 20) {
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + lines +
                                                           "\nloop:\n    Cmd 0x1206\n"
                                                           "    Jump @loop\n"));
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    hub_->GetCore()->SetWarningsEnabled(true);
    box_.Clear();
    for (int i = 0; i < 64; ++i) box_.QueueAnswer(platform::AnswerOk);
    ASSERT_TRUE(hub_->RunScript("", ""));
    for (int32_t i = 0; i < frames && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
    }
  }

  // One out-of-range warning naming the command and the number ("0x1282: 3"); for null, none.
  void ExpectRangeWarning(const char* warned) {
    if (warned == nullptr) {
      for (const auto& shown : box_.GetShown()) {
        EXPECT_EQ(shown.text.find("範囲外"), std::string::npos) << shown.text;
      }
      return;
    }
    ASSERT_EQ(box_.GetShown().size(), 1u);
    EXPECT_NE(box_.GetShown()[0].text.find(std::string(warned) + " の番号が範囲外です。"),
              std::string::npos)
        << box_.GetShown()[0].text;
  }

  gCore& Core() { return *hub_->GetCore(); }
  SubmenuDwarf& Submenu() {
    return *dynamic_cast<SubmenuDwarf*>(Core().GetSingletonJob(JobSubmenu));
  }
  ClickDwarf& Click() { return *dynamic_cast<ClickDwarf*>(Core().GetClickJob()); }

  std::unique_ptr<TSceneEngine> hub_;
};

TEST_F(CommandRangesTest, IndexesOutsideTheirRangeAreIgnoredWithAWarning) {
  struct Case {
    const char* command;
    const char* warned;  // the name the warning gives; null: none
    std::function<void(CommandRangesTest&)> check;
  };
  const Case cases[] = {
      {"Cmd 0x1282, 3, 0x11, 5, 6", "0x1282: 3",
       [](CommandRangesTest& t) {
         for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(t.Submenu().GetPlacement(i).Align, BoxAlignNone);
       }},
      {"Cmd 0x1282, -1, 0x11", "0x1282: -1", nullptr},
      {"Cmd 0x1282, 2, 0x11, 5, 6", nullptr,
       [](CommandRangesTest& t) {
         EXPECT_EQ(t.Submenu().GetPlacement(2).Align, 0x11);
         EXPECT_EQ(t.Submenu().GetPlacement(2).Y, 6);
       }},
      // Fewer than two or more than four values: button 0 with (0, 0, 0).
      {"Cmd 0x1282, 1, 0x11, 5, 6, 7", nullptr,
       [](CommandRangesTest& t) {
         EXPECT_EQ(t.Submenu().GetPlacement(0).Align, 0);
         EXPECT_EQ(t.Submenu().GetPlacement(1).Align, BoxAlignNone);
       }},
      {"Cmd 0x1108, 2, 0x33, 4, 4", "0x1108: 2",
       [](CommandRangesTest& t) {
         EXPECT_EQ(t.Click().GetAlign(0), ClickDwarf::kDefaultAlign);
         EXPECT_EQ(t.Click().GetAlign(1), ClickDwarf::kDefaultAlign);
       }},
      {"Cmd 0x1108, 1, 0x33, 4, 4", nullptr,
       [](CommandRangesTest& t) { EXPECT_EQ(t.Click().GetAlign(1), 0x33); }},
      {"Cmd 0x1197, 3, 0xFF0000", "0x1197: 3", nullptr},
      {"Cmd 0x1198, 4, 0xFF0000, 9", "0x1198: 4", nullptr},
      {"Cmd 0x1198, -7, 0xFF0000", "0x1198: -7", nullptr},
      {"Cmd 0x1199, 4, \"x.png\", 0", "0x1199: 4", nullptr},
      {"Cmd 0x1199, 0, \"missing.png\", 0", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ExpectRangeWarning(c.warned);
    if (c.check) c.check(*this);
    hub_.reset();
  }
}

// Items beyond what the saved form's 16-bit count holds are refused; the list stays whole.
TEST_F(CommandRangesTest, TheChoiceListHoldsAtMostItsSavedCount) {
  Run("    VarGInt 0\n    PushInt 65540\n    Assign\n    Pop\n"
      "add:\n"
      "    Cmd 0x1187, 1, \"x\"\n"
      "    VarGInt 0\n    VarGInt 0\n    PushInt 1\n    Sub\n    Assign\n"
      "    JumpIfNonZero @add\n"
      "    Cmd 0x1195, 7\n",
      // Two passes an item, at most 4096 passes a frame.
      80);
  ASSERT_EQ(hub_->GetMemory()->GetIntByName("n"), 0) << "the script did not add every item";
  EXPECT_EQ(Core().GetMenu()->GetCount(), static_cast<int32_t>(Menu::kMaxItems));
}

TEST_F(CommandRangesTest, RunningTheMenuWithoutItsLandingIsFatal) {
  Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n"
                                                         "    Cmd 0x1187, 1, \"x\"\n"
                                                         "    Cmd 0x1188\n"
                                                         "    Cmd 0x1206\n"));
  hub_ = std::make_unique<TSceneEngine>();
  ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
  ASSERT_TRUE(hub_->RunScript("", ""));
  int32_t code = 0;
  try {
    for (int i = 0; i < 20; ++i) {
      hub_->RunFrame();
      screen_.ClearDirty();
      clock_.Advance(16);
    }
  } catch (const TError& error) {
    code = error.GetCode();
  }
  EXPECT_EQ(code, ErrInvalidCode);
  EXPECT_TRUE(Core().GetMenuJob() == nullptr || Core().GetMenuJob()->IsFinished());
}

// The layer, part and frame numbers of the graphics and composite-background commands: each
// command given a number outside its range does nothing and warns once with the command and the
// number; numbers inside (or a clearing range that reaches a part) do not warn.
TEST_F(CommandRangesTest, GraphicsNumbersOutsideTheirRangeWarn) {
  struct Case {
    const char* command;
    const char* warned;  // null: no warning
  };
  const Case cases[] = {
      {"Cmd 0x1501, 256, \"a.png\"", "0x1501: 256"},
      {"Cmd 0x1502, -1", "0x1502: -1"},
      {"Cmd 0x1503, 300, 0xFF", "0x1503: 300"},
      {"Cmd 0x1504, 65536, 0xFF, 0, 0, 4, 4", "0x1504: 65536"},
      {"Cmd 0x1505, -2, 0", "0x1505: -2"},
      {"Cmd 0x1506, 256, 0, 100", "0x1506: 256"},
      {"Cmd 0x1507, 256, 1", "0x1507: 256"},
      {"Cmd 0x1508, 999, \"a.png\"", "0x1508: 999"},
      {"Cmd 0x1509, 256", "0x1509: 256"},
      {"Cmd 0x150a, -1, 5, 5", "0x150a: -1"},
      {"Cmd 0x150b, 256, 5, 5, 9, 9", "0x150b: 256"},
      {"Cmd 0x150c, 256, 1", "0x150c: 256"},
      {"Cmd 0x150d, -1, 1", "0x150d: -1"},
      {"Cmd 0x150e, 256, 0, 1", "0x150e: 256"},
      {"Cmd 0x150e, 3, 8, 1", "0x150e: 8"},
      {"Cmd 0x150e, 3, -1, 1", "0x150e: -1"},
      {"Cmd 0x1511, 256, 9", "0x1511: 256"},
      {"Cmd 0x1540, 256, 0", "0x1540: 256"},
      {"Cmd 0x1541, -1, \"a.png\"", "0x1541: -1"},
      {"Cmd 0x1542, 256", "0x1542: 256"},
      {"Cmd 0x1542, -5, 2", "0x1542: -5"},
      {"Cmd 0x1543, 256, 0xFF", "0x1543: 256"},
      {"Cmd 0x1544, 300, 0xFF, 0, 0, 4, 4", "0x1544: 300"},
      {"Cmd 0x1545, 256, 9", "0x1545: 256"},
      {"Cmd 0x1546, 256, 1", "0x1546: 256"},
      {"Cmd 0x1547, -3, \"a.png\"", "0x1547: -3"},
      {"Cmd 0x1548, 256, 1, 2", "0x1548: 256"},
      {"Cmd 0x1549, 256, 1, 2, 3, 4", "0x1549: 256"},
      {"Cmd 0x154b, 256, 1", "0x154b: 256"},
      // Inside the ranges.
      {"Cmd 0x1505, 255, 0", nullptr},
      {"Cmd 0x1509, 255", nullptr},
      {"Cmd 0x150e, 0, 7, 1", nullptr},
      {"Cmd 0x1545, 0, 9", nullptr},
      {"Cmd 0x1542, -5, 6", nullptr},
      {"Cmd 0x1542, 200, 0x7fffffff", nullptr},
      {"Cmd 0x1542, 300, 0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ExpectRangeWarning(c.warned);
    hub_.reset();
  }
}

}  // namespace
