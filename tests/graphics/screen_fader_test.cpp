// The screen fader's levels over time, its end states, the layer it picks and its overlays.
#include <gtest/gtest.h>

#include "graphics/screen.h"
#include "graphics/screen_fader.h"

namespace {

// Drives a screen fader through its life on a small screen with 256 layers, using times passed in
// by hand instead of a real clock. StartAt sets the mode, duration, colour and layer, each Step
// turns the elapsed time into a level and a state, and InsertOverlay puts the selected overlay
// back after the layers are cleared. The tests read the results from the fader and from the screen
// they share: its layers, its redraw flag and its pixels.
class ScreenFaderTest : public ::testing::Test {
 protected:
  ScreenFaderTest() {
    // A constructor cannot use ASSERT_TRUE, which returns from the function on failure, so this is
    // an EXPECT.
    EXPECT_TRUE(screen_.SetSizeAndLayers(8, 4, 256));
    screen_.ClearDirty();
  }
  TScreen screen_;
  // The fader keeps the screen's address. Members are destroyed in reverse order, so declaring the
  // screen first lets it outlive the fader.
  TScreenFader fader_{&screen_};
};

TEST_F(ScreenFaderTest, LevelsFollowTheTimeAndTheFadeEndsOneStepAfterItsEndLevel) {
  struct Step {
    uint32_t now;
    int32_t level;
    int32_t state;
  };
  struct Case {
    int32_t mode;
    int32_t duration;
    std::vector<Step> steps;
  };
  // After 50 of 100 ms the level is 255 * 50 / 100 = 127, rounded down, and fading in gives 255 -
  // 127 = 128. The step that reaches the end level reports FaderDone, and only the step after it
  // reports FaderIdle.
  const Case cases[] = {
      {FaderFadingOut, 100, {{1050, 127, FaderFadingOut}, {1100, 255, FaderDone},
                             {1101, 255, FaderIdle}}},
      {FaderFadingIn, 100, {{1050, 128, FaderFadingIn}, {1200, 0, FaderDone}}},
      // A step before the start counts as no time passed.
      {FaderFadingIn, 100, {{900, 255, FaderFadingIn}}},
      {FaderFadingOut, 100, {{900, 0, FaderFadingOut}}},
      // No time, or a negative one, reaches the end level at the first step.
      {FaderFadingOut, 0, {{1000, 255, FaderDone}, {1000, 255, FaderIdle}}},
      {FaderFadingIn, 0, {{1000, 0, FaderDone}}},
      {FaderFadingOut, -5, {{1000, 255, FaderDone}}},
      {FaderFadingIn, -1000, {{1000, 0, FaderDone}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " duration " << c.duration);
    // One fader runs all the cases, so StartAt must also replace whatever state and level the
    // previous case left.
    fader_.StartAt(1000, c.mode, c.duration, 0xFF000000u, -1);
    EXPECT_EQ(fader_.GetLevel(), c.mode == FaderFadingIn ? 255 : 0);
    for (const Step& s : c.steps) {
      EXPECT_EQ(fader_.Step(s.now), s.state) << "at " << s.now;
      EXPECT_EQ(fader_.GetLevel(), s.level) << "at " << s.now;
    }
  }
}

TEST_F(ScreenFaderTest, StepsAcrossTheClockWrapKeepGoing) {
  // The start is 16 ms before the wrap and the step 34 ms after it. Unsigned subtraction gives 50,
  // so the level is 127 as without a wrap.
  fader_.StartAt(0xFFFFFFF0u, FaderFadingOut, 100, 0xFF000000u, -1);
  EXPECT_EQ(fader_.Step(0x00000022u), FaderFadingOut);  // 50 ms later, past the wrap
  EXPECT_EQ(fader_.GetLevel(), 127);
}

TEST_F(ScreenFaderTest, ALevelChangeAsksForAFullRedrawAndAnUnchangedOneDoesNot) {
  fader_.StartAt(1000, FaderFadingOut, 100, 0xFF000000u, -1);
  EXPECT_TRUE(screen_.FullRedraw);
  // StartAt has already asked for a redraw, so the flag is cleared to see what the steps do by
  // themselves.
  screen_.ClearDirty();
  fader_.Step(1000);  // still level 0
  EXPECT_FALSE(screen_.FullRedraw);
  fader_.Step(1010);
  EXPECT_TRUE(screen_.FullRedraw);
}

TEST_F(ScreenFaderTest, TheLayerDefaultsToTheTopAndTheSelectedOverlayIsInserted) {
  // Valid layers are 0 to 255, so a negative number and numbers past the end all select 255.
  for (int32_t layer : {-1, 256, 300}) {
    fader_.StartAt(0, FaderFadingOut, 100, 0xFF000000u, layer);
    EXPECT_EQ(fader_.Layer, 255) << layer;
  }
  screen_.ClearLayers();
  fader_.StartAt(0, FaderFadingOut, 100, 0xFF102030u, 7);
  EXPECT_EQ(fader_.Layer, 7);
  // StartAt has put the overlay into its layer itself, without a call to InsertOverlay.
  ASSERT_EQ(screen_.GetLayer(7)->size(), 1u);
  EXPECT_EQ(screen_.GetLayer(7)->front(), &fader_.BlendOverlay);
  EXPECT_EQ(fader_.BlendOverlay.GetSize(), (TSize{8, 4}));

  fader_.Step(50);
  screen_.ClearLayers();
  // The selection decides which overlay InsertOverlay adds, so it is set first. The added overlay
  // carries the level 127 reached at 50 ms.
  fader_.SetSelection(2);
  fader_.InsertOverlay();
  ASSERT_EQ(screen_.GetLayer(7)->size(), 1u);
  EXPECT_EQ(screen_.GetLayer(7)->front(), &fader_.AddOverlay);
  EXPECT_EQ(fader_.AddOverlay.GetAlpha(), 127);

  // Selection 1 shows nothing while the level still advances.
  screen_.ClearLayers();
  fader_.SetSelection(1);
  fader_.InsertOverlay();
  fader_.Step(75);
  EXPECT_EQ(fader_.GetLevel(), 191);
  EXPECT_TRUE(screen_.GetLayer(7)->empty());
}

TEST_F(ScreenFaderTest, TheBlendedOverlayCoversThePictureAtTheLevel) {
  screen_.TArgbImage::Fill(0xFFFFFFFFu);
  fader_.StartAt(0, FaderFadingOut, 100, 0xFF000000u, 3);
  // The full duration has passed, so the level is 255 and the black overlay replaces the white
  // completely.
  fader_.Step(100);
  screen_.ClearLayers();
  fader_.InsertOverlay();
  screen_.Flush();
  EXPECT_EQ(screen_.GetPixel(5, 2), 0xFF000000u);
}

TEST_F(ScreenFaderTest, FinishJumpsToTheEndAndResetClears) {
  fader_.StartAt(0, FaderFadingIn, 100, 0xFF000000u, -1);
  screen_.ClearDirty();
  fader_.Finish();
  EXPECT_EQ(fader_.GetState(), FaderIdle);
  EXPECT_EQ(fader_.GetLevel(), 0);
  EXPECT_TRUE(screen_.FullRedraw);

  fader_.StartAt(0, FaderFadingOut, 100, 0xFF000000u, -1);
  fader_.Finish();
  EXPECT_EQ(fader_.GetLevel(), 255);  // the screen stays covered

  screen_.ClearDirty();
  fader_.Finish();  // idle: only the state, no redraw
  EXPECT_EQ(fader_.GetState(), FaderIdle);
  EXPECT_FALSE(screen_.FullRedraw);

  // The finished fade-out left the level at 255. Reset uncovers the screen, and a later Step does
  // not restart the fade.
  fader_.Reset();
  EXPECT_EQ(fader_.GetLevel(), 0);
  EXPECT_EQ(fader_.GetState(), FaderIdle);
  EXPECT_EQ(fader_.Step(5000), FaderIdle);
}

}  // namespace
