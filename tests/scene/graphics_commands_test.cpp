// The sprite and graphics commands of the layers, styles, images and definitions, run by
// assembled scripts on the scene's hub over a game folder with pictures made in code: what each
// command leaves in the layer and its picture, the repeated commands that restart nothing,
// layer numbers outside 0..255, and the images the bank holds.
#include "scene/graphics_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/core.h"
#include "engine/resource_banks.h"
#include "graphics/kernels.h"
#include "graphics/sprite.h"
#include "resources/image_filter.h"
#include "scene/effect.h"
#include "scene/graphic.h"
#include "scene/layer_jobs.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/hub_devices.h"
#include "support/picture_bytes.h"

namespace {

constexpr uint32_t kColourA = 0xFF204060u;

// Fixture that runs command scripts on a real engine over the devices of the base fixture. The
// constructor writes the map and the two pictures to the disk once; Run then writes a script,
// builds a new engine and plays it, and the small accessors below read what is left in the scene.
// They go through hub_, which is empty until Run has been called, so a test calls Run first.
class GraphicsCommandsTest : public HubDevicesTest {
 public:
  GraphicsCommandsTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    AddPictureFilters(locator_);
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    // a.png is 40 by 30 and b.png 20 by 10, so the size in a Placement check tells which of the
    // two pictures a layer shows.
    disk_.Write("/game/a.png", picture_bytes::PngRgba(40, 30, std::vector<uint32_t>(40 * 30, kColourA)));
    disk_.Write("/game/b.png",
                picture_bytes::PngRgba(20, 10, std::vector<uint32_t>(20 * 10, 0xFF0000FFu)));
  }
  // The engine was given pointers to the window, screen, master and input of the base fixture.
  // This body runs before the base part is destroyed, so the engine is gone while those still
  // exist.
  ~GraphicsCommandsTest() override { hub_.reset(); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Runs the script lines to their end, with script warnings shown (and answered OK).
  void Run(const std::string& lines) {
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + lines + "\n"));
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    hub_->GetCore()->SetWarningsEnabled(true);
    // A shown warning takes one of these queued answers. The test with the largest number of them
    // shows 4 x 15 = 60, so 64 is enough; a script with more warnings needs a larger count.
    for (int i = 0; i < 64; ++i) box_.QueueAnswer(platform::AnswerOk);
    startMs_ = clock_.NowMs();
    ASSERT_TRUE(hub_->RunScript("", ""));
    // Stops when RunFrame returns false or after 400 frames. At 16 ms a frame that is 6400 ms of
    // clock time at the utmost, so a job of 100000 ms cannot run out inside this loop.
    for (int i = 0; i < 400 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
    }
  }

  gGraphic& Scene() { return *hub_->GetSceneGraphic(); }
  gSprite& Layer(int32_t i) { return *Scene().GetSprite(i); }
  TDisplayObject* Picture(int32_t i) { return Layer(i).SpriteObject; }
  TSubBlendObject* Blended(int32_t i) { return dynamic_cast<TSubBlendObject*>(Picture(i)); }
  // Reads where the picture really stands, as position and size, which may differ from the layer's
  // own X and Y by the scene offset or an alignment code. The layer must have a picture, since the
  // pointer is used without a check.
  TRect Placement(int32_t i) {
    TDisplayObject* p = Picture(i);
    return TRect{p->GetX(), p->GetY(), p->GetWidth(), p->GetHeight()};
  }
  // The warnings shown, in order.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (const auto& shown : box_.GetShown()) texts.push_back(shown.text);
    return texts;
  }

  // The clock time run since the script started.
  uint32_t Elapsed() { return clock_.NowMs() - startMs_; }

  std::unique_ptr<TSceneEngine> hub_;
  uint32_t startMs_ = 0;
};

// The numbers fill the four fields of TRect in order. In this file they mean position and size, as
// in Placement, not two corners, and the comparison is field by field.
TRect Rect(int32_t x, int32_t y, int32_t w, int32_t h) { return TRect{x, y, w, h}; }

// One row of the table: the script is run to its end and check then looks at the fixture. The name
// also becomes the test's name through the generator after the table, so it must be unique and
// made of letters and digits.
struct CommandCase {
  const char* name;
  const char* script;
  std::function<void(GraphicsCommandsTest&)> check;
};

class GraphicsCommandCases : public GraphicsCommandsTest,
                             public ::testing::WithParamInterface<CommandCase> {};

TEST_P(GraphicsCommandCases, TheCommandReachesTheScene) {
  Run(GetParam().script);
  GetParam().check(*this);
}

using T = GraphicsCommandsTest;

// Operands a script leaves out keep or reset a value, depending on the command, and several rows
// pin that down. For alignment codes the numbers follow from the 800 x 600 screen: 0x80000 centres
// a 40 wide picture at (800 - 40) / 2 = 380, and 0x80002 puts a 30 high one at the end, 600 - 30 =
// 570.
const CommandCase kCases[] = {
    {"LoadPlacesThePictureAndRemembersTheName", "Cmd 0x1501, 3, \"a.png\", 10, 20",
     [](T& t) {
       ASSERT_NE(t.Picture(3), nullptr);
       EXPECT_EQ(t.Layer(3).Name, "a.png");
       EXPECT_EQ(t.Placement(3), Rect(10, 20, 40, 30));
       EXPECT_EQ(t.Layer(3).RunningEffect, nullptr);
       EXPECT_TRUE(t.Warnings().empty());
     }},
    {"LoadIsPlacedAgainstTheSceneOffset", "Cmd 0x1510, 5, 6\nCmd 0x1501, 3, \"a.png\", 10, 20",
     [](T& t) {
       EXPECT_EQ(t.Scene().GetOffset(), (TPoint{5, 6}));
       // The offset is subtracted from the picture's place: 10 - 5 = 5 and 20 - 6 = 14. The layer
       // keeps the script's own value, as the next check shows.
       EXPECT_EQ(t.Placement(3), Rect(5, 14, 40, 30));
       EXPECT_EQ(t.Layer(3).X, 10);
     }},
    {"LoadCentresByAlignmentCode", "Cmd 0x1501, 3, \"a.png\", 0x80000, 0x80002",
     [](T& t) { EXPECT_EQ(t.Placement(3), Rect(380, 570, 40, 30)); }},
    {"LoadKeepsMissingValues",
     "Cmd 0x1501, 3, \"a.png\", 10, 20, 0, 1\nCmd 0x1501, 3, \"b.png\"",
     [](T& t) {
       EXPECT_EQ(t.Layer(3).Name, "b.png");
       // The second load names no place and no flag, so 10, 20 and flag 1 stay from the first one,
       // while the size is that of b.png.
       EXPECT_EQ(t.Placement(3), Rect(10, 20, 20, 10));
       EXPECT_EQ(t.Layer(3).Flag, 1);
     }},
    {"LoadOfAMissingImageWarnsAndClears",
     "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1501, 3, \"none.png\"",
     [](T& t) {
       EXPECT_EQ(t.Picture(3), nullptr);
       EXPECT_EQ(t.Layer(3).Name, "");
       ASSERT_EQ(t.Warnings().size(), 1u);
       EXPECT_NE(t.Warnings()[0].find("#spr.image"), std::string::npos);
       EXPECT_NE(t.Warnings()[0].find("none.png"), std::string::npos);
     }},
    {"LoadWithTheWrongCountClearsLayerZero",
     "Cmd 0x1501, 0, \"a.png\"\nCmd 0x1501, 5",
     [](T& t) { EXPECT_EQ(t.Picture(0), nullptr); }},
    {"ARepeatedLoadUsesStyleZero",
     "Cmd 0x1581, 7, 1, 100\nCmd 0x1501, 3, \"a.png\", 1, 2, 7\nCmd 0x1501, 3, \"a.png\", 1, 2, 7",
     [](T& t) { EXPECT_EQ(t.Layer(3).EStyle, 0); }},
    {"ALoadElsewhereKeepsTheStyle",
     "Cmd 0x1581, 7, 1, 100\nCmd 0x1501, 3, \"a.png\", 1, 2, 7\nCmd 0x1501, 3, \"a.png\", 1, 3, 7",
     [](T& t) { EXPECT_EQ(t.Layer(3).EStyle, 7); }},
    {"LoadScreenIsAtTheOrigin", "Cmd 0x1510, 5, 6\nCmd 0x1508, 2, \"b.png\"",
     [](T& t) { EXPECT_EQ(t.Placement(2), Rect(0, 0, 20, 10)); }},
    {"ClearLetsThePictureGo", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1502, 3, 0, 4",
     [](T& t) {
       EXPECT_EQ(t.Picture(3), nullptr);
       EXPECT_EQ(t.Layer(3).Flag, 4);
     }},
    {"FillScreenIsOpaqueAndSceneSized", "Cmd 0x1503, 1, 0x123456",
     [](T& t) {
       ASSERT_NE(t.Picture(1), nullptr);
       EXPECT_EQ(t.Placement(1), Rect(0, 0, 800, 600));
       EXPECT_EQ(t.Layer(1).Color, 0xFF123456u);
       EXPECT_EQ(t.Layer(1).Name, "");
       TImageView* view = t.Picture(1)->GetImageView();
       EXPECT_EQ(view->GetImage()->Pixels[0], 0xFF123456u);
     }},
    {"FillRectangle", "Cmd 0x1504, 1, 0x00FF00, 5, 6, 7, 8",
     [](T& t) {
       EXPECT_EQ(t.Placement(1), Rect(5, 6, 7, 8));
       EXPECT_EQ(t.Layer(1).W, 7);
       EXPECT_EQ(t.Layer(1).H, 8);
     }},
    {"VisibleOff", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1505, 3, 0",
     [](T& t) { EXPECT_FALSE(t.Layer(3).Visible); }},
    {"FadeEndsAtItsLevel", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1506, 3, 64, 200",
     [](T& t) {
       EXPECT_EQ(t.Layer(3).Blend, 64);
       EXPECT_EQ(t.Blended(3)->GetBlend(), 64);
       EXPECT_EQ(t.Layer(3).RunningEffect, nullptr);
     }},
    {"BlendTypesByTheTable",
     "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1507, 3, 1\nCmd 0x1501, 4, \"a.png\"\nCmd 0x1507, 4, 2\n"
     "Cmd 0x1501, 5, \"a.png\"\nCmd 0x1507, 5, 1\nCmd 0x1507, 5, 7",
     [](T& t) {
       EXPECT_EQ(t.Layer(3).BlendType, static_cast<int32_t>(BlendAdd));
       EXPECT_EQ(t.Blended(3)->GetBlendMode(), static_cast<int32_t>(BlendAdd));
       EXPECT_EQ(t.Layer(4).BlendType, static_cast<int32_t>(BlendMultiply));
       // Type 7 falls back to normal blending. Layer 5 was set to type 1 first, so this also shows
       // that the fallback replaces the former type.
       EXPECT_EQ(t.Layer(5).BlendType, static_cast<int32_t>(BlendNormal));
     }},
    {"ANewPictureTakesTheLayersBlendAndZoom",
     "Cmd 0x1501, 3, \"a.png\"\nCmd 0x1507, 3, 1\nCmd 0x150b, 3, 0, 0, 200, 200, 0, 0x100\n"
     "Cmd 0x1506, 3, 99\nCmd 0x1501, 3, \"b.png\"",
     [](T& t) {
       EXPECT_EQ(t.Blended(3)->GetBlendMode(), static_cast<int32_t>(BlendAdd));
       EXPECT_EQ(t.Blended(3)->GetBlend(), 99);
       // The zoom belongs to the layer and outlives the picture: it was set to 200 percent on
       // a.png and now doubles b.png from 20 x 10 to 40 x 20.
       EXPECT_EQ(t.Placement(3), Rect(0, 0, 40, 20));
     }},
    {"BaseLayer", "Cmd 0x1509, 9\nCmd 0x1509, 300", [](T& t) { EXPECT_EQ(t.Scene().GetBaseLayer(), 9); }},
    {"MoveKeepsTheSize", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x150a, 3, 30, 40, 160",
     [](T& t) {
       EXPECT_EQ(t.Placement(3), Rect(30, 40, 40, 30));
       EXPECT_EQ(t.Layer(3).ZoomX, 1.0f);
       EXPECT_EQ(t.Layer(3).X, 30);
     }},
    {"MoveInPercentDoubles", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x150b, 3, 1, 2, 200, 200, 96, 0x100",
     [](T& t) {
       EXPECT_EQ(t.Layer(3).ZoomX, 2.0f);
       EXPECT_EQ(t.Layer(3).ZoomY, 2.0f);
       EXPECT_EQ(t.Placement(3), Rect(1, 2, 80, 60));
     }},
    {"MoveInPixels", "Cmd 0x1501, 3, \"a.png\"\nCmd 0x150b, 3, 1, 2, 80, 15",
     [](T& t) {
       // Without the final 0x100 of the percent form, the same operands are a size in pixels,
       // turned into zooms by the picture's own size: 80 / 40 = 2.0 and 15 / 30 = 0.5.
       EXPECT_EQ(t.Layer(3).ZoomX, 2.0f);
       EXPECT_EQ(t.Layer(3).ZoomY, 0.5f);
       EXPECT_EQ(t.Placement(3), Rect(1, 2, 80, 15));
     }},
    {"ConnectBits",
     "Cmd 0x150c, 3, 1\nCmd 0x150d, 3, 1\nCmd 0x150c, 3, 0\nCmd 0x150e, 3, 2, 1\n"
     "Cmd 0x150e, 3, 8, 1\nCmd 0x150e, 3, -1, 1",
     [](T& t) { EXPECT_EQ(t.Layer(3).Connect, 0x0402); }},
    {"Depth", "Cmd 0x1511, 3, 40", [](T& t) { EXPECT_EQ(t.Layer(3).Depth, 40); }},
    {"StyleDefinition", "Cmd 0x1581, 40, 9, 300\nCmd 0x1581, 41, 2",
     [](T& t) {
       EXPECT_EQ(t.Scene().FindStyle(40).Type, 9);
       EXPECT_EQ(t.Scene().FindStyle(40).Time, 300);
       EXPECT_EQ(t.Scene().FindStyle(41).Time, -1);
     }},
    {"StyleWithoutValuesResetsStyleZero", "Cmd 0x1581, 0, 3, 50\nCmd 0x1581",
     [](T& t) {
       EXPECT_EQ(t.Scene().FindStyle(0).Type, 0);
       EXPECT_EQ(t.Scene().FindStyle(0).Time, -1);
     }},
    {"ToneMode", "Cmd 0x15a2, 1", [](T& t) { EXPECT_TRUE(t.Scene().GetToneMode()); }},
    {"PreloadHoldsAReferenceUntilReleased", "Cmd 0x15a0, \"a.png\"\nCmd 0x15a0, \"b.png\"\nCmd 0x15a1, \"b.png\"",
     [](T& t) {
       SurfaceBank* bank = t.hub_->GetSurfaceBank();
       TSurfaceEntry* a = bank->Find("a.png", TTransparency{});
       TSurfaceEntry* b = bank->Find("b.png", TTransparency{});
       ASSERT_NE(a, nullptr);
       ASSERT_NE(b, nullptr);
       EXPECT_EQ(a->RefCount, 1);
       // Released by 0x15a1, b.png is still found in the bank, with no holder left. The count of 0
       // also shows that Find adds no reference of its own.
       EXPECT_EQ(b->RefCount, 0);
       EXPECT_TRUE(t.Warnings().empty());
     }},
    {"PreloadOfAMissingImageWarns", "Cmd 0x15a0, \"none.png;t\"",
     [](T& t) {
       ASSERT_EQ(t.Warnings().size(), 1u);
       // The ";t" after the name is cut off before the warning quotes it.
       EXPECT_NE(t.Warnings()[0].find("\"none.png\""), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(Commands, GraphicsCommandCases, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandCase>& c) { return std::string(c.param.name); });

// A layer number outside 0..255 addresses nothing: every layer command does nothing and the
// layers stay as they were.
TEST_F(GraphicsCommandsTest, LayerNumbersOutsideTheLayersAreIgnored) {
  std::string script = "Cmd 0x1501, 255, \"a.png\"\n";
  // These numbers would hit a real layer if they were cut to fewer bits: 256 gives 0 in 8 bits, -1
  // gives 255, and 0x10003 and 65536 give 3 and 0 in 16 bits. The checks below look at those
  // layers.
  for (const char* layer : {"256", "-1", "0x10003", "65536"}) {
    const std::string n = layer;
    script += "Cmd 0x1501, " + n + ", \"b.png\"\n" + "Cmd 0x1502, " + n + "\n" +
              "Cmd 0x1503, " + n + ", 0xFF\n" + "Cmd 0x1504, " + n + ", 0xFF, 0, 0, 4, 4\n" +
              "Cmd 0x1505, " + n + ", 0\n" + "Cmd 0x1506, " + n + ", 0, 100\n" +
              "Cmd 0x1507, " + n + ", 1\n" + "Cmd 0x1508, " + n + ", \"b.png\"\n" +
              "Cmd 0x150a, " + n + ", 5, 5\n" + "Cmd 0x150b, " + n + ", 5, 5, 9, 9\n" +
              "Cmd 0x150c, " + n + ", 1\n" + "Cmd 0x150d, " + n + ", 1\n" +
              "Cmd 0x150e, " + n + ", 0, 1\n" + "Cmd 0x1511, " + n + ", 9\n" +
              "Cmd 0x1509, " + n + "\n";
  }
  Run(script);
  EXPECT_EQ(Layer(255).Name, "a.png");
  EXPECT_EQ(Placement(255), Rect(0, 0, 40, 30));
  EXPECT_TRUE(Layer(255).Visible);
  EXPECT_EQ(Layer(255).Blend, 255);
  for (int32_t i = 0; i < 255; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Picture(i), nullptr);
    EXPECT_EQ(Layer(i).Connect, 0);
    EXPECT_EQ(Layer(i).Depth, i);
  }
  EXPECT_EQ(Scene().GetBaseLayer(), 0);
  // Each command with a number outside the layers warned once (the warnings are listed by
  // command in the range table test).
  EXPECT_EQ(Warnings().size(), 4u * 15u);
  for (const std::string& text : Warnings()) {
    EXPECT_NE(text.find("の番号が範囲外です。"), std::string::npos) << text;
  }
}

// A move or fade that would show the same thing again starts no job.
TEST_F(GraphicsCommandsTest, ARepeatedMoveOrFadeRestartsNothing) {
  // The first move and fade have no flag and the repeats have flag 1. The layer's match tests
  // compare the flag too, so the second pair of repeats is the one that equals the layer in place,
  // opacity and flag alike.
  Run("Cmd 0x1501, 3, \"a.png\"\nCmd 0x150a, 3, 30, 40, 100\nCmd 0x1506, 3, 50, 100\n"
      "Cmd 0x150a, 3, 30, 40, 100, 1\nCmd 0x1506, 3, 50, 100, 1\n"
      "Cmd 0x150a, 3, 30, 40, 100, 1\nCmd 0x1506, 3, 50, 100, 1");
  EXPECT_EQ(Layer(3).RunningEffect, nullptr) << "the repeated forms matched the layer";
  EXPECT_EQ(Layer(3).Flag, 1);
  EXPECT_EQ(Placement(3), Rect(30, 40, 40, 30));
}

// A change whose layer Flag lets the script go on leaves the job running; the script's next
// change of the same layer finishes it first.
TEST_F(GraphicsCommandsTest, ACommandFinishesTheJobRunningOnItsLayer) {
  // The pixel size 40 x 30 equals the picture's own, so the move changes no zoom. Both jobs get
  // 100000 ms, far more than Run lets pass, so the picture can stand at its target just because
  // the start of the fade ended the move.
  Run("Cmd 0x1501, 3, \"a.png\", 0, 0, 0, 1\nCmd 0x150b, 3, 100, 0, 40, 30, 100000, 1\n"
      "Cmd 0x1506, 3, 0, 100000, 1");
  // The move ended at its target when the fade began; the fade is still running.
  EXPECT_EQ(Placement(3), Rect(100, 0, 40, 30));
  EXPECT_NE(dynamic_cast<BlendDwarf*>(Layer(3).RunningEffect), nullptr);
}

// Without a flag, a change holds the script until it is over.
TEST_F(GraphicsCommandsTest, AChangeHoldsTheScriptUntilItEnds) {
  Run("Cmd 0x1501, 3, \"a.png\"\nCmd 0x150a, 3, 100, 0, 400\nCmd 0x1506, 3, 0, 400\n"
      "Cmd 0x1581, 5, 1, 400\nCmd 0x1501, 4, \"b.png\", 0, 0, 5");
  EXPECT_EQ(Placement(3), Rect(100, 0, 40, 30));
  EXPECT_EQ(Layer(3).Blend, 0);
  EXPECT_NE(Picture(4), nullptr);
  EXPECT_EQ(Layer(4).RunningEffect, nullptr);
  // Three jobs of 400 ms one after the other (25 frames each) and no more.
  EXPECT_GE(Elapsed(), 1200u);
  EXPECT_LT(Elapsed(), 1600u);
}

}  // namespace
