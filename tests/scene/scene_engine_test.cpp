// The scene's engine hub: the scene's objects made by its factories, the scene's host installed
// for its life, and the engine reaching the documents and frames through its interfaces.
#include "scene/scene_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/input.h"
#include "app/settings.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "engine/system_variables.h"
#include "graphics/anim_script_sprite.h"
#include "graphics/sprite.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "scene/scene_fader.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "scene/doc_frame.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/graphic_host.h"
#include "scene/text_out.h"
#include "support/hub_devices.h"
#include "support/temp_disk.h"

namespace {

// A variable store that needs no map file.
class EmptyMemory : public gMemory {
 public:
  bool LoadMemoryMap(const std::string& /*path*/) override { return true; }
};

// A game's frame class.
class GameFrame : public gDocFrame {
 public:
  using gDocFrame::gDocFrame;
};

// A frame of no scene class at all.
class ForeignFrame : public TDocFrameBase {
 public:
  explicit ForeignFrame(int32_t) {}
  int32_t GetVisibleMode() const override { return 63; }
  int32_t GetBlend() const override { return 0; }
  void SetBlend(int32_t) override {}
  int32_t GetPenX() const override { return 0; }
  int32_t GetPenY() const override { return 0; }
  int32_t GetFontSize() const override { return 0; }
};

// The scene's hub with a store that needs no files; frames of frame 2 are made as `frame2` says.
class TestSceneEngine : public TSceneEngine {
 public:
  enum class Frame2 { Scene, Game, Foreign };

  std::unique_ptr<gMemory> CreateMemory() override { return std::make_unique<EmptyMemory>(); }
  std::unique_ptr<TDocFrameBase> CreateDocFrame(int32_t index) override {
    if (index == 2 && frame2 == Frame2::Game) return std::make_unique<GameFrame>(index);
    if (index == 2 && frame2 == Frame2::Foreign) return std::make_unique<ForeignFrame>(index);
    return TSceneEngine::CreateDocFrame(index);
  }

  Frame2 frame2 = Frame2::Scene;
};

class SceneEngineTest : public HubDevicesTest {
 protected:
  SceneEngineTest() { screen_.SetSizeAndLayers(800, 600, 256); }

  bool Init(TestSceneEngine& hub) {
    hub.GetSettings()->ScreenSize = TSize{800, 600};
    return hub.Init(&window_, &screen_, &master_, &input_);
  }

};

TEST_F(SceneEngineTest, MakesTheScenesObjectsAndConnectsThem) {
  TGraphicHost* before = TGraphicHost::Installed();
  {
    TestSceneEngine hub;
    EXPECT_NE(TGraphicHost::Installed(), before);
    ASSERT_TRUE(Init(hub));

    gGraphic* graphic = hub.GetSceneGraphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic, hub.GetGraphic());
    EXPECT_EQ(graphic->GetLayerCount(), 256);
    EXPECT_EQ(graphic->GetSprite(255)->No, 255);
    gDoc* docs = hub.GetDocuments();
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs, hub.GetDoc());
    // The frames are the documents' own, reached by the hub through its interface.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(hub.GetDocFrame(i), docs->GetFrame(i)) << i;
    EXPECT_EQ(hub.GetCurrentDocFrame(), docs->GetFrame(0));
    // Frame 0 is placed in the scene's 800 x 600.
    EXPECT_EQ(docs->GetFrame(0)->Area, (TRect{24, 440, 760, 576}));
    // The core's text output job is the scene's, and the documents reach it.
    auto* textOut = dynamic_cast<TextOutDwarf*>(hub.GetCore()->GetTextOutJob());
    ASSERT_NE(textOut, nullptr);
    docs->SetTextInterval(7);
    EXPECT_EQ(textOut->GetInterval(), 7);
    // The scene finds the documents and the core's clock and jobs through its host.
    TGraphicHost& host = *TGraphicHost::Installed();
    EXPECT_EQ(host.GetDocuments(), static_cast<TGraphicDocuments*>(docs));
    EXPECT_EQ(host.GetJobList(), hub.GetCore()->GetJobList());
    EXPECT_EQ(host.GetClock(), static_cast<uint32_t>(hub.GetCore()->GetClock()));
  }
  EXPECT_EQ(TGraphicHost::Installed(), before);
}

// A hub replaced by a new one goes while the new one is installed (as when a test or a restart
// makes the next hub before dropping the last). When the new one goes too, the hosts in force
// before either are back, never the first hub's, which are gone.
TEST_F(SceneEngineTest, HubsThatGoInTheOrderTheyCameLeaveTheHostsOfBeforeThem) {
  TGraphicHost* graphicBefore = TGraphicHost::Installed();
  TAnimScriptHost* animationBefore = TAnimScriptHost::Installed();
  TImageRefArchiver* refsBefore = gImageRefArchiver;
  auto first = std::make_unique<TestSceneEngine>();
  TGraphicHost* firstGraphic = TGraphicHost::Installed();
  auto second = std::make_unique<TestSceneEngine>();
  EXPECT_NE(TGraphicHost::Installed(), firstGraphic);
  TGraphicHost* secondGraphic = TGraphicHost::Installed();
  TAnimScriptHost* secondAnimation = TAnimScriptHost::Installed();
  first.reset();
  EXPECT_EQ(TGraphicHost::Installed(), secondGraphic);
  EXPECT_EQ(TAnimScriptHost::Installed(), secondAnimation);
  second.reset();
  EXPECT_EQ(TGraphicHost::Installed(), graphicBefore);
  EXPECT_EQ(TAnimScriptHost::Installed(), animationBefore);
  EXPECT_EQ(gImageRefArchiver, refsBefore);
  // The hosts in force answer (a host that is gone would be a use after free here).
  EXPECT_EQ(TAnimScriptHost::Installed()->OpenFile("none.txt"), nullptr);
}

TEST_F(SceneEngineTest, TheScenesFaderIsTheScreenFaderSteppedWithTheScriptClock) {
  TestSceneEngine hub;
  ASSERT_TRUE(Init(hub));
  auto* fader = dynamic_cast<TSceneScreenFader*>(hub.GetSceneGraphic()->GetFader());
  ASSERT_NE(fader, nullptr);
  const uint32_t clock = static_cast<uint32_t>(hub.GetCore()->GetClock());
  fader->GetScreenFader().StartAt(clock, FaderFadingOut, 0, 0xFF000000u, -1);
  hub.GetSceneGraphic()->Update();
  EXPECT_EQ(fader->GetScreenFader().GetLevel(), 255);
  EXPECT_EQ(fader->GetScreenFader().GetState(), FaderDone);
}

TEST_F(SceneEngineTest, TheCoresShowRequestsAndSystemVariablesReachTheSceneFrames) {
  TestSceneEngine hub;
  ASSERT_TRUE(Init(hub));
  gDoc& docs = *hub.GetDocuments();
  gDocFrame& frame0 = *docs.GetFrame(0);
  EXPECT_EQ(frame0.Blend, 0);
  hub.GetCore()->ShowText(1, true, nullptr);
  EXPECT_EQ(frame0.Blend, 255);
  docs.SetTextVisible(false);
  hub.GetCore()->ShowText(1, true, nullptr);
  EXPECT_TRUE(docs.IsTextVisible());
  hub.GetCore()->ShowText(63, false, nullptr);
  EXPECT_EQ(frame0.Blend, 0);

  frame0.X = 48;
  frame0.Y = 42;
  frame0.FontSize = 30;
  gMemory& memory = *hub.GetMemory();
  EXPECT_EQ(memory.GetSysInt(AreaG, SysPenX), 48);
  EXPECT_EQ(memory.GetSysInt(AreaG, SysPenY), 42);
  EXPECT_EQ(memory.GetSysInt(AreaG, SysFontSize), 30);
}

TEST_F(SceneEngineTest, AGamesFrameClassJoinsTheDocumentsAndAForeignOneFailsTheStart) {
  {
    TestSceneEngine hub;
    hub.frame2 = TestSceneEngine::Frame2::Game;
    ASSERT_TRUE(Init(hub));
    EXPECT_NE(dynamic_cast<GameFrame*>(hub.GetDocuments()->GetFrame(2)), nullptr);
  }
  TestSceneEngine hub;
  hub.frame2 = TestSceneEngine::Frame2::Foreign;
  EXPECT_FALSE(Init(hub));
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_EQ(box_.GetShown()[0].text.rfind("error 2002", 0), 0u) << box_.GetShown()[0].text;
}

}  // namespace
