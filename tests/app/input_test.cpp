/*
 * Drives the input manager frame by frame with a scripted device and checks the words it builds
 * from keys, mouse and joysticks. A test sets the device, runs Update, and reads the held,
 * pressed, released and repeat bits, either combined or for one pad. Edges compare a frame with
 * the one before, so the number and order of frames matter. Window messages such as wheel turns
 * and activation go in separately and take effect at the next Update. Some tests use the pad
 * state, the binding map, the device table or the keyboard state directly.
 */
#include "app/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/headless/input_headless.h"
#include "platform/input.h"

namespace {

using platform::MouseButton;

// A headless input service and a virtual clock for the length of a test, and an input manager
// with the game's two pads whose pad 0 carries the game's key bindings.
class InputTest : public ::testing::Test {
protected:
  // The manager is a member built before the guards, so Init waits for the body, when the scripted
  // device and clock are in place. The guards are declared last and go first, while the device and
  // clock still exist.
  InputTest()
      : inputGuard_(&platform::ServiceSet::input, &device),
        clockGuard_(&platform::ServiceSet::clock, &clock) {
    manager.Init(2);
    // Pad 1 starts without bindings; a test that needs it sets its own.
    BindLikeTheGame(*manager.Pad(0));
  }

  // Each button has four binding slots, so the index is the button times 4 plus the alternative:
  // button 4, alternative 1 is index 17, the numpad Enter. The button number is also the bit in
  // the button words.
  static void BindLikeTheGame(TPadDevice& pad) {
    struct Binding {
      int button;
      uint8_t keys[2];
    };
    const Binding bindings[] = {
        {0, {platform::kKeyUp, platform::kKeyNumpad8}},
        {1, {platform::kKeyDown, platform::kKeyNumpad2}},
        {2, {platform::kKeyLeft, platform::kKeyNumpad4}},
        {3, {platform::kKeyRight, platform::kKeyNumpad6}},
        {4, {platform::kKeyEnter, platform::kKeyNumpadEnter}},
        {5, {platform::kKeyEscape, platform::kKeyBackspace}},
        {6, {platform::kKeyPageUp, 0}},
        {7, {platform::kKeyPageDown, 0}},
        {8, {platform::kKeyLeftControl, platform::kKeyRightControl}},
        {9, {platform::kKeySpace, platform::kKeyF5}},
        {11, {platform::kKeyF1, 0}},
        {12, {platform::kKeyF2, 0}},
        {13, {platform::kKeyF4, 0}},
        {14, {platform::kKeyF5, 0}},
        {15, {platform::kKeyF8, 0}},
        {16, {platform::kKeyF11, 0}},
        {17, {platform::kKeyF12, 0}},
    };
    for (const Binding& b : bindings) {
      for (int alt = 0; alt < 2; ++alt) {
        // A zero stands for no second key. It must not be passed on, since SetBinding takes scan
        // code 0 as a request to remove.
        if (b.keys[alt] != 0) {
          ASSERT_TRUE(pad.SetBinding(b.button * 4 + alt, b.keys[alt]));
        }
      }
    }
  }

  // One 16 ms frame.
  void Frame() {
    // The clock moves first so that Update sees the time of the new frame.
    clock.Advance(16);
    manager.Update();
  }

  void Wheel(int16_t delta) {
    manager.OnWindowMessage(platform::kMsgMouseWheel, platform::WheelMessageWParam(delta), 0);
  }

  platform::HeadlessInput device;
  platform::VirtualClock clock;
  TInputManager manager;

private:
  platform::ScopedService<platform::Input> inputGuard_;
  platform::ScopedService<platform::Clock> clockGuard_;
};

// ---------------------------------------------------------------------------------------------
// Edges and repeat

TEST_F(InputTest, EdgesFollowTheKeysFrameByFrame) {
  // Each row gives the complete set of keys down in one frame, and the expected edges follow from
  // the row above it.
  struct Step {
    std::vector<uint8_t> down;  // keys down during this frame
    uint32_t held, pressed, released;
  };
  // In the fifth row Backspace takes over from Escape. Both give Cancel, so the button stays held
  // without an edge, while Enter going up releases Decide.
  const Step steps[] = {
      {{}, 0, 0, 0},
      {{platform::kKeyEnter}, BtnDecide, BtnDecide, 0},
      {{platform::kKeyEnter}, BtnDecide, 0, 0},
      {{platform::kKeyEnter, platform::kKeyEscape}, BtnDecide | BtnCancel, BtnCancel, 0},
      {{platform::kKeyBackspace}, BtnCancel, 0, BtnDecide},  // the other key of the same button
      {{}, 0, 0, BtnCancel},
      {{platform::kKeyF5}, BtnSpace | BtnF5, BtnSpace | BtnF5, 0},  // F5 is bound twice
      {{platform::kKeyNumpad2, platform::kKeyUp}, BtnDown | BtnUp, BtnDown | BtnUp,
       BtnSpace | BtnF5},
      {{}, 0, 0, BtnDown | BtnUp},
      {{}, 0, 0, 0},
  };
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(frame++);
    // Clears the keys of the row before, so those not listed count as up.
    device.ReleaseAllKeys();
    for (uint8_t key : step.down) device.SetKey(key, true);
    Frame();
    EXPECT_EQ(manager.Held(), step.held);
    EXPECT_EQ(manager.Pressed(), step.pressed);
    EXPECT_EQ(manager.Released(), step.released);
  }
}

TEST_F(InputTest, EveryBoundKeyGivesItsButton) {
  struct Case {
    uint8_t key;
    uint32_t buttons;
  };
  const Case cases[] = {
      {platform::kKeyUp, BtnUp},          {platform::kKeyNumpad8, BtnUp},
      {platform::kKeyDown, BtnDown},      {platform::kKeyNumpad2, BtnDown},
      {platform::kKeyLeft, BtnLeft},      {platform::kKeyNumpad4, BtnLeft},
      {platform::kKeyRight, BtnRight},    {platform::kKeyNumpad6, BtnRight},
      {platform::kKeyEnter, BtnDecide},   {platform::kKeyNumpadEnter, BtnDecide},
      {platform::kKeyEscape, BtnCancel},  {platform::kKeyBackspace, BtnCancel},
      {platform::kKeyPageUp, BtnPageUp},  {platform::kKeyPageDown, BtnPageDown},
      {platform::kKeyLeftControl, BtnSkip}, {platform::kKeyRightControl, BtnSkip},
      {platform::kKeySpace, BtnSpace},    {platform::kKeyF5, BtnSpace | BtnF5},
      {platform::kKeyF1, BtnF1},          {platform::kKeyF2, BtnF2},
      {platform::kKeyF4, BtnF4},          {platform::kKeyF8, BtnF8},
      {platform::kKeyF11, BtnF11},        {platform::kKeyF12, BtnF12},
      {platform::kKeyA, 0},               {platform::kKeyF3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    device.ReleaseAllKeys();
    // A frame with nothing down comes before each key, so the key is a new press even when the
    // case before used the same button.
    Frame();
    device.SetKey(c.key, true);
    Frame();
    EXPECT_EQ(manager.Held(), c.buttons);
    // The keyboard arrays show every key, bound or not, so A and F3 read 0x80 here although they
    // give no button.
    EXPECT_EQ(manager.Keyboard.Current[c.key], 0x80);
    EXPECT_EQ(manager.Keyboard.Pressed[c.key], 0x80);
  }
  device.ReleaseAllKeys();
  Frame();
  // F3 was the last case, so it is the key that goes up in this frame.
  EXPECT_EQ(manager.Keyboard.Released[platform::kKeyF3], 0x80);
  EXPECT_EQ(manager.Keyboard.Pressed[platform::kKeyF3], 0);
}

// The frames (1-based) on which the repeat word has `bit`, over `frames` frames of the given
// held words.
std::vector<int> RepeatFrames(TPadState& state, const std::vector<uint32_t>& held, uint32_t bit) {
  // The state comes in by reference and keeps its counters from frame to frame; index 0 is
  // reported as frame 1.
  std::vector<int> fired;
  for (size_t i = 0; i < held.size(); ++i) {
    state.SetButtons(held[i]);
    if (state.Repeat & bit) fired.push_back(static_cast<int>(i) + 1);
  }
  return fired;
}

std::vector<uint32_t> Held(uint32_t word, int frames) {
  return std::vector<uint32_t>(static_cast<size_t>(frames), word);
}

// A held button fires on frame 1, again 8 frames later on frame 9, and then every second frame:
// 11, 13.
TEST(PadStateRepeat, FiresOnTheFirstFrameThenAfterTheDelayEveryOtherFrame) {
  struct Case {
    const char* name;
    std::vector<uint32_t> held;
    uint32_t bit;
    std::vector<int> frames;
  };
  // Five frames held, one released, ten held again: the count restarts on frame 7, and the delay
  // ends on frame 15.
  std::vector<uint32_t> releasedAndHeldAgain = Held(BtnUp, 5);
  releasedAndHeldAgain.push_back(0);
  for (uint32_t w : Held(BtnUp, 10)) releasedAndHeldAgain.push_back(w);
  std::vector<uint32_t> escapeThenEnter = Held(BtnCancel, 3);
  for (uint32_t w : Held(BtnCancel | BtnDecide, 10)) escapeThenEnter.push_back(w);
  // Down joins on frame 5 and fires at once because each direction has its own count; 8 frames
  // later is frame 13.
  std::vector<uint32_t> upThenDown = Held(BtnUp, 4);
  for (uint32_t w : Held(BtnUp | BtnDown, 10)) upThenDown.push_back(w);

  const std::vector<Case> cases = {
      {"direction", Held(BtnDown, 14), BtnDown, {1, 9, 11, 13}},
      {"button", Held(BtnDecide, 14), BtnDecide, {1, 9, 11, 13}},
      {"mouse button", Held(BtnMouse1, 10), BtnMouse1, {1, 9}},
      {"keyboard-only button", Held(BtnF12, 12), BtnF12, {1, 9, 11}},
      {"tap", {BtnLeft, 0, BtnLeft, 0}, BtnLeft, {1, 3}},
      {"a release restarts the count", releasedAndHeldAgain, BtnUp, {1, 7, 15}},
      // Directions count each on their own: Down joining a held Up fires at once.
      {"second direction", upThenDown, BtnDown, {5, 13}},
      // Other buttons share one counter: Enter joining a held Escape waits for it.
      {"shared counter, the first", escapeThenEnter, BtnCancel, {1, 9, 11, 13}},
      {"shared counter, the second", escapeThenEnter, BtnDecide, {9, 11, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, so no counter carries over.
    TPadState state;
    EXPECT_EQ(RepeatFrames(state, c.held, c.bit), c.frames);
  }
}

// The same rule through real keys and Update. Enter and Escape go down together and must fire in
// the same frames; the else branch fails when only one of them does.
TEST_F(InputTest, HeldKeysRepeatTogetherOnTheSharedCounter) {
  device.SetKey(platform::kKeyEnter, true);
  device.SetKey(platform::kKeyEscape, true);
  device.SetKey(platform::kKeyDown, true);
  std::vector<int> both, down;
  for (int frame = 1; frame <= 14; ++frame) {
    Frame();
    if ((manager.Repeat() & (BtnDecide | BtnCancel)) == (BtnDecide | BtnCancel)) {
      both.push_back(frame);
    } else {
      EXPECT_EQ(manager.Repeat() & (BtnDecide | BtnCancel), 0u) << frame;
    }
    if (manager.Repeat() & BtnDown) down.push_back(frame);
  }
  EXPECT_EQ(both, (std::vector<int>{1, 9, 11, 13}));
  EXPECT_EQ(down, (std::vector<int>{1, 9, 11, 13}));
}

// Clear must reset the repeat counters along with the words, or the press that follows would be
// treated as a continued hold.
TEST(PadState, ClearLeavesNothingHeldAndNoEdges) {
  TPadState state;
  state.SetButtons(BtnUp | BtnDecide);
  state.Clear();
  EXPECT_EQ(state.Held(), 0u);
  EXPECT_EQ(state.Pressed, 0u);
  EXPECT_EQ(state.Released, 0u);
  EXPECT_EQ(state.Repeat, 0u);
  // The counters start again: the next press repeats at once.
  state.SetButtons(BtnUp | BtnDecide);
  EXPECT_EQ(state.Repeat, BtnUp | BtnDecide);
}

// ---------------------------------------------------------------------------------------------
// Key bindings

TEST(PadDeviceBinding, SetReplaceAndRemove) {
  TPadDevice pad;
  // FindBinding gives the position of the wanted alternative or, when the button has fewer, the
  // first free entry.
  EXPECT_EQ(pad.FindBinding(BtnDecide, 0), 0);  // empty map: the first free entry

  // Index 16 is button 4, alternative 0, which has the mask of Decide; index 20 is the same for
  // button 5, Cancel.
  ASSERT_TRUE(pad.SetBinding(4 * 4 + 0, platform::kKeyEnter));
  ASSERT_TRUE(pad.SetBinding(5 * 4 + 0, platform::kKeyEscape));
  // Alternative 2 of Decide while it has only one: it becomes the next free entry.
  ASSERT_TRUE(pad.SetBinding(4 * 4 + 2, platform::kKeyNumpadEnter));
  // Taken once and read again after later changes, so it has to point at the pad's own entries and
  // not at a copy.
  const TKeyBinding* b = pad.CurrentMap().Bindings;
  EXPECT_EQ(b[0].Mask, BtnDecide);
  EXPECT_EQ(b[0].ScanCode, platform::kKeyEnter);
  EXPECT_EQ(b[1].Mask, BtnCancel);
  EXPECT_EQ(b[2].Mask, BtnDecide);
  EXPECT_EQ(b[2].ScanCode, platform::kKeyNumpadEnter);
  // A mask of 0 marks the end of the entries in use.
  EXPECT_EQ(b[3].Mask, 0u);
  EXPECT_EQ(pad.FindBinding(BtnDecide, 1), 2);
  // Decide has two keys, so alternative 2 does not exist and the answer is the free entry 3.
  EXPECT_EQ(pad.FindBinding(BtnDecide, 2), 3);

  // An existing alternative takes the new key in place.
  ASSERT_TRUE(pad.SetBinding(4 * 4 + 1, platform::kKeySpace));
  EXPECT_EQ(b[2].ScanCode, platform::kKeySpace);

  // Removing moves the rest down; removing what is not there succeeds and changes nothing.
  ASSERT_TRUE(pad.SetBinding(4 * 4 + 0, 0));
  // With the first entry gone, Cancel moves from 1 to 0 and the remaining Decide key from 2 to 1.
  // That key is now alternative 0.
  EXPECT_EQ(b[0].Mask, BtnCancel);
  EXPECT_EQ(b[1].Mask, BtnDecide);
  EXPECT_EQ(b[1].ScanCode, platform::kKeySpace);
  EXPECT_EQ(b[2].Mask, 0u);
  ASSERT_TRUE(pad.SetBinding(7 * 4 + 3, 0));
  EXPECT_EQ(b[2].Mask, 0u);

  // Indices out of range are refused.
  EXPECT_FALSE(pad.SetBinding(128, platform::kKeyA));
  EXPECT_FALSE(pad.SetBinding(-1, platform::kKeyA));
  EXPECT_FALSE(pad.SetBinding(1000, platform::kKeyA));
}

TEST_F(InputTest, AFullMapOfBindingsStillReadsEveryKey) {
  // Every one of the 128 indices bound: the map has no end mark left.
  TPadDevice& pad = *manager.Pad(1);
  // Binding the indices in ascending order puts index n in entry n, with the scan code 0x10 + n,
  // so no two entries share a key.
  for (int32_t index = 0; index < 128; ++index) {
    ASSERT_TRUE(pad.SetBinding(index, static_cast<uint8_t>(0x10 + index))) << index;
  }
  EXPECT_EQ(pad.CurrentMap().Bindings[127].Mask, 0x80000000u);
  // Up already has its four keys and no entry is free, so the search ends at 128, one past the
  // last entry. A caller must not use that as a position.
  EXPECT_EQ(pad.FindBinding(BtnUp, 4), 128);  // no fifth alternative fits
  device.SetKey(static_cast<uint8_t>(0x10 + 127), true);  // the last entry: bit 31
  device.SetKey(static_cast<uint8_t>(0x10 + 2 * 4 + 1), true);  // Left, alternative 1
  Frame();
  // Only pad 1 is looked at, since pad 0 reads the same keyboard through its own bindings.
  EXPECT_EQ(manager.PadStateOf(1)->Held(), 0x80000000u | BtnLeft);
  // Removing the first entry frees the last one again.
  ASSERT_TRUE(pad.SetBinding(0, 0));
  // All the later entries move down by one, which brings the end mark back at 127 and the bit 31
  // entry to 126.
  EXPECT_EQ(pad.CurrentMap().Bindings[127].Mask, 0u);
  EXPECT_EQ(pad.CurrentMap().Bindings[126].Mask, 0x80000000u);
}

// Enter is down in the device from the start but reads as up while the keyboard is missing. Once
// the keyboard returns, that makes a press; the mouse button was held all along and gives no new
// edge.
TEST_F(InputTest, NoKeyboardGivesNoKeysButTheMouseStillWorks) {
  device.SetKey(platform::kKeyEnter, true);
  device.SetKeyboardAvailable(false);
  device.PressMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.Held(), BtnMouse1);
  EXPECT_EQ(manager.Keyboard.Current[platform::kKeyEnter], 0);
  // The keyboard back: the held key is a new press.
  device.SetKeyboardAvailable(true);
  Frame();
  EXPECT_EQ(manager.Pressed(), BtnDecide);
}

// ---------------------------------------------------------------------------------------------
// Mouse

TEST_F(InputTest, AClickBetweenTwoFramesIsSeenOnce) {
  // A frame before the click, so that both halves of it fall between two updates.
  Frame();
  device.ClickMouse(MouseButton::Left);  // down and up before the next frame
  Frame();
  EXPECT_EQ(manager.Held(), BtnMouse1);
  EXPECT_EQ(manager.Pressed(), BtnMouse1);
  EXPECT_TRUE(manager.MouseActive());
  // The click lasts one frame: held and pressed in the frame before, released in this one.
  Frame();
  EXPECT_EQ(manager.Held(), 0u);
  EXPECT_EQ(manager.Released(), BtnMouse1);
  Frame();
  EXPECT_EQ(manager.Released(), 0u);
}

// With the buttons swapped, the left one gives BtnMouse2 and the right one BtnMouse1; the middle
// one does not change.
TEST_F(InputTest, MouseButtonsMapToTheirBits) {
  struct Case {
    const char* name;
    bool swapped;
    MouseButton button;
    uint32_t bit;
  };
  const Case cases[] = {
      {"left", false, MouseButton::Left, BtnMouse1},
      {"right", false, MouseButton::Right, BtnMouse2},
      {"middle", false, MouseButton::Middle, BtnMouse3},
      {"left, swapped", true, MouseButton::Left, BtnMouse2},
      {"right, swapped", true, MouseButton::Right, BtnMouse1},
      {"middle, swapped", true, MouseButton::Middle, BtnMouse3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.SetButtonsSwapped(c.swapped);
    device.PressMouse(c.button);
    Frame();
    EXPECT_EQ(manager.Held(), c.bit);
    // Each button is released and checked before the next case, so nothing stays held when the
    // swap setting changes.
    device.ReleaseMouse(c.button);
    Frame();
    EXPECT_EQ(manager.Released(), c.bit);
  }
}

TEST_F(InputTest, TheClickThatActivatesTheWindowIsSwallowed) {
  // The low half of the last argument says where the pointer was. The client area given here is
  // what starts the swallowing; the next test passes another place and the click counts.
  manager.OnWindowMessage(platform::kMsgMouseActivate, 0,
                          static_cast<intptr_t>((0x0201 << 16) | platform::kHitTestClient));
  device.PressMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.Held(), 0u);
  // Another button joining, then the first one up: still nothing while any is down.
  device.PressMouse(MouseButton::Right);
  Frame();
  device.ReleaseMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.Held(), 0u);
  EXPECT_EQ(manager.Pressed() | manager.Released(), 0u);
  // The last button going up ends the swallowing but gives no release edge, because its press was
  // never reported.
  device.ReleaseMouse(MouseButton::Right);
  Frame();
  EXPECT_EQ(manager.Held(), 0u);
  EXPECT_EQ(manager.Released(), 0u);
  // All up once: the next click counts.
  device.PressMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.Pressed(), BtnMouse1);
}

// A click that activates the window by its frame is followed by normal button reading.
TEST_F(InputTest, ActivationOutsideTheClientAreaSwallowsNothing) {
  const int32_t hitCaption = 2;
  manager.OnWindowMessage(platform::kMsgMouseActivate, 0, hitCaption);
  device.PressMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.Pressed(), BtnMouse1);
}

// Only the mouse buttons depend on the window being in front; the bound key still gives Decide.
TEST_F(InputTest, MouseButtonsReadZeroInTheBackground) {
  device.SetForeground(false);
  device.PressMouse(MouseButton::Left);
  device.SetKey(platform::kKeyEnter, true);
  Frame();
  EXPECT_EQ(manager.Held(), BtnDecide);
}

TEST_F(InputTest, PointerMovementAndIdleFrames) {
  device.SetCursor(100, 200);
  Frame();
  EXPECT_EQ(manager.CursorPos, (TPoint{100, 200}));
  EXPECT_FALSE(manager.Moved);  // the first position is no movement
  // Frames without mouse activity are counted from the first one; a movement or a left press sets
  // the count back to 0.
  EXPECT_EQ(manager.IdleFrames, 1);
  Frame();
  EXPECT_FALSE(manager.MouseActive());
  EXPECT_EQ(manager.IdleFrames, 2);
  device.SetCursor(101, 200);
  Frame();
  EXPECT_TRUE(manager.Moved);
  EXPECT_TRUE(manager.MouseActive());
  EXPECT_EQ(manager.PrevCursorPos, (TPoint{100, 200}));
  EXPECT_EQ(manager.IdleFrames, 0);
  Frame();
  EXPECT_EQ(manager.IdleFrames, 1);
  device.PressMouse(MouseButton::Left);
  Frame();
  EXPECT_EQ(manager.IdleFrames, 0);
  // A right button is no mouse activity.
  device.ReleaseMouse(MouseButton::Left);
  // The frame in which the left button goes up also counts as activity: it leaves the count at 0,
  // so the right-button frame after it gives 1 and not 2.
  Frame();
  device.PressMouse(MouseButton::Right);
  Frame();
  EXPECT_FALSE(manager.MouseActive());
  EXPECT_EQ(manager.IdleFrames, 1);
  // A screen asking for the next hover test to follow the pointer.
  manager.PrevCursorPos = TPoint{-1, -1};
  // MouseActive takes up the changed field at once, with no Update in between.
  manager.Moved = true;
  EXPECT_TRUE(manager.MouseActive());
}

// A notch is 120 units, and what is left over is carried to later frames. In the smooth case 90
// gives no notch, 59 more make 149, so one notch and 29 left, and the final 1 makes 30, which is
// no notch.
TEST_F(InputTest, WheelTurnsBecomeWholeNotchesPerFrame) {
  struct Case {
    const char* name;
    std::vector<std::vector<int16_t>> framesOfMessages;
    std::vector<int32_t> notches;
  };
  const Case cases[] = {
      {"60 twice: one notch on the second", {{60}, {60}}, {0, 1}},
      {"60 twice in one frame", {{60, 60}}, {1}},
      {"a whole turn at once", {{240}, {}}, {2, 0}},
      {"down", {{-120, -120, -120}}, {-3}},
      {"remainders truncate toward zero", {{-200}, {100}, {-40}}, {-1, 0, 0}},
      {"smooth wheel", {{30, 30, 30}, {30, 29}, {1}}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A manager of its own for each case, because a remainder left from the case before would
    // shift the counts.
    TInputManager fresh;
    fresh.Init(2);
    std::vector<int32_t> seen;
    for (const auto& messages : c.framesOfMessages) {
      for (int16_t delta : messages) {
        fresh.OnWindowMessage(platform::kMsgMouseWheel, platform::WheelMessageWParam(delta), 0);
      }
      // The messages only add up; the notches for the frame are worked out here, and a frame
      // without messages gives 0 again.
      fresh.Update();
      seen.push_back(fresh.WheelNotches);
    }
    EXPECT_EQ(seen, c.notches);
  }
}

TEST_F(InputTest, WheelMessagesPassThroughTheHook) {
  // The result is 0 even for a wheel message that the manager takes in.
  EXPECT_EQ(ForwardInputMessage(&manager, platform::kMsgMouseWheel,
                                platform::WheelMessageWParam(-120), 0),
            0);
  ForwardInputMessage(&manager, 0x0200 /* mouse move */, 0, 0);  // ignored
  Frame();
  EXPECT_EQ(manager.WheelNotches, -1);
  Frame();
  EXPECT_EQ(manager.WheelNotches, 0);
}

// ---------------------------------------------------------------------------------------------
// Pads and joysticks

TEST_F(InputTest, TwoPadsCombineIntoOneWord) {
  // Pad 0 keeps the game's bindings, so Z drives pad 1 alone while the Left key drives pad 0
  // alone.
  ASSERT_TRUE(manager.Pad(1)->SetBinding(4 * 4, platform::kKeyZ));  // Decide on pad 1 only
  ASSERT_TRUE(manager.Pad(1)->SetBinding(0 * 4, platform::kKeyW));  // Up on pad 1
  device.SetKey(platform::kKeyZ, true);
  device.SetKey(platform::kKeyLeft, true);
  Frame();
  EXPECT_EQ(manager.Held(), BtnDecide | BtnLeft);
  EXPECT_EQ(manager.Pressed(), BtnDecide | BtnLeft);
  EXPECT_EQ(manager.PadStateOf(0)->Held(), BtnLeft);
  EXPECT_EQ(manager.PadStateOf(1)->Held(), BtnDecide);

  // The same button held on one pad and released on the other: held and released both show.
  device.SetKey(platform::kKeyZ, false);
  device.SetKey(platform::kKeyEnter, true);
  Frame();
  // Decide moves from pad 1 to pad 0 within one frame. The combined edges are joined from the
  // edges of both pads; comparing the combined held words would show no change at all.
  EXPECT_EQ(manager.Held(), BtnDecide | BtnLeft);
  EXPECT_EQ(manager.Pressed(), BtnDecide);
  EXPECT_EQ(manager.Released(), BtnDecide);
}

TEST_F(InputTest, AJoystickDrivesItsPad) {
  device.SetJoystickCount(2);
  TPadDevice& pad = *manager.Pad(1);
  // Joysticks are numbered from 1, so with two connected, 3 is out of range, and -1 is refused as
  // well.
  EXPECT_FALSE(pad.SelectJoystick(-1));
  EXPECT_FALSE(pad.SelectJoystick(3));
  ASSERT_TRUE(pad.SelectJoystick(2));

  struct Case {
    const char* name;
    int32_t x, y;
    std::vector<int> buttons;  // 1-based joystick buttons down
    uint32_t held;
  };
  // An axis counts only beyond 768, so 768 itself gives nothing and 769 a direction; positive y is
  // down. Joystick button n gives bit n + 3: button 1 is bit 4, Decide, and button 12 is bit 15,
  // F8. Buttons from 13 on give nothing.
  const Case cases[] = {
      {"centred", 0, 0, {}, 0},
      {"at the threshold", -768, 768, {}, 0},
      {"left and down", -769, 769, {}, BtnLeft | BtnDown},
      {"right and up", 1024, -1024, {}, BtnRight | BtnUp},
      {"button 1", 0, 0, {1}, BtnDecide},
      {"button 2", 0, 0, {2}, BtnCancel},
      {"button 7", 0, 0, {7}, 0x400},
      {"button 12", 0, 0, {12}, BtnF8},
      {"button 13 and up", 0, 0, {13, 14, 32}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::JoystickState joy;
    joy.x = c.x;
    joy.y = c.y;
    // These values are the same in every case and only have to arrive unchanged in the pad's
    // state.
    joy.z = 12;
    joy.slider = -34;
    joy.pov = 9000;
    for (int b : c.buttons) joy.buttons[b - 1] = 0x80;
    device.SetJoystick(2, joy);
    Frame();
    const TPadState& state = *manager.PadStateOf(1);
    EXPECT_EQ(state.Held(), c.held);
    EXPECT_EQ(manager.Held(), c.held);
    EXPECT_EQ(state.State.X, c.x);
    EXPECT_EQ(state.State.Y, c.y);
    EXPECT_EQ(state.State.Z, 12);
    EXPECT_EQ(state.State.Slider, -34);
    EXPECT_EQ(state.State.Pov, 9000u);
    // With a joystick as the source the axes run to 1024; from keys alone the range is 1, as the
    // next test shows.
    EXPECT_EQ(state.State.RangeX, 1024);
    EXPECT_EQ(state.State.RangeSlider, 1024);
  }
}

// An unreadable joystick must not leave its last button or axes behind. The axes then come from
// the direction keys: Left makes X -1 and Down makes Y 1.
TEST_F(InputTest, ALostJoystickLeavesTheKeysAndAxesFromThem) {
  device.SetJoystickCount(1);
  ASSERT_TRUE(manager.Pad(0)->SelectJoystick(1));
  platform::JoystickState joy;
  joy.buttons[0] = 0x80;
  device.SetJoystick(1, joy);
  device.SetJoystickReadable(1, false);
  device.SetKey(platform::kKeyLeft, true);
  device.SetKey(platform::kKeyDown, true);
  Frame();
  // Fetched once and read after each later frame, so it refers to the pad's live state.
  const TPadState& state = *manager.PadStateOf(0);
  EXPECT_EQ(state.Held(), BtnLeft | BtnDown);
  EXPECT_EQ(state.State.X, -1);
  EXPECT_EQ(state.State.Y, 1);
  EXPECT_EQ(state.State.RangeX, 1);
  EXPECT_EQ(state.State.RangeY, 1);
  // Back again: its button counts once more.
  device.SetJoystickReadable(1, true);
  Frame();
  EXPECT_EQ(state.Held(), BtnLeft | BtnDown | BtnDecide);
  // Unplugged: the pad keeps only the keyboard.
  device.SetJoystickCount(0);
  // The number of connected joysticks is looked at again in each frame, so the missing one drops
  // out without SelectJoystick being called.
  Frame();
  EXPECT_EQ(state.Held(), BtnLeft | BtnDown);
}

// Does not use the fixture, whose manager has pads of its own and would keep the table open. The
// count is -1 while the table is closed.
TEST(InputDeviceTable, OpensWithTheFirstPadAndClosesWithTheLast) {
  ASSERT_FALSE(TInputDeviceTable::IsOpen());
  EXPECT_EQ(TInputDeviceTable::JoystickCount(), -1);
  {
    TInputManager a;
    a.Init(2);
    TInputManager b;
    b.Init(1);
    EXPECT_TRUE(TInputDeviceTable::IsOpen());
    EXPECT_GE(TInputDeviceTable::JoystickCount(), 0);
    // The pads of the first manager are given up, but the pad of the second keeps the table open
    // until the end of the block destroys it.
    a.Stop();
    EXPECT_TRUE(TInputDeviceTable::IsOpen());
  }
  EXPECT_FALSE(TInputDeviceTable::IsOpen());
  EXPECT_EQ(TInputDeviceTable::JoystickCount(), -1);
}

// Keys and mouse buttons reach the words through pads, so with none the held word stays 0 while
// the cursor is still read. Update and Reset must both cope with having no pad.
TEST(InputManagerWithoutPads, SamplesOnlyThePointer) {
  platform::HeadlessInput device;
  platform::ScopedService<platform::Input> guard(&platform::ServiceSet::input, &device);
  TInputManager manager;
  manager.Init(0);
  device.SetKey(platform::kKeyEnter, true);
  device.PressMouse(MouseButton::Left);
  device.SetCursor(5, 6);
  manager.Update();
  manager.Reset();
  EXPECT_EQ(manager.Held(), 0u);
  EXPECT_EQ(manager.CursorPos, (TPoint{5, 6}));
  EXPECT_EQ(manager.Pad(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reset

TEST_F(InputTest, ResetClearsTheEdgesAndKeepsWhatIsHeld) {
  device.SetKey(platform::kKeyEnter, true);
  Frame();
  ASSERT_EQ(manager.Pressed(), BtnDecide);
  // Reset drops the edges for the combined word, the pad and the keyboard arrays alike, but keeps
  // the held key. If it forgot the key, the next frame would report a second press.
  manager.Reset();
  EXPECT_EQ(manager.Held(), BtnDecide);
  EXPECT_EQ(manager.Pressed(), 0u);
  EXPECT_EQ(manager.PadStateOf(0)->Pressed, 0u);
  EXPECT_EQ(manager.Keyboard.Pressed[platform::kKeyEnter], 0);
  EXPECT_EQ(manager.Keyboard.Current[platform::kKeyEnter], 0x80);
  Frame();
  EXPECT_EQ(manager.Pressed(), 0u);

  // A release acted on and reset does not act again on the next frame.
  device.SetKey(platform::kKeyEnter, false);
  Frame();
  ASSERT_EQ(manager.Released(), BtnDecide);
  manager.Reset();
  EXPECT_EQ(manager.Released(), 0u);
  Frame();
  EXPECT_EQ(manager.Released(), 0u);
}

// Clearing the edges alone would not be enough here: the button would still count as held, and the
// next frame would find it up and report a release.
TEST_F(InputTest, ResetTakesInAReleaseThatCameSinceTheFrame) {
  device.PressMouse(MouseButton::Left);
  Frame();
  device.ReleaseMouse(MouseButton::Left);
  manager.Reset();  // reads the button up: no release edge now or on the next frame
  EXPECT_EQ(manager.Held(), 0u);
  EXPECT_EQ(manager.Released(), 0u);
  Frame();
  EXPECT_EQ(manager.Released(), 0u);
  EXPECT_EQ(manager.Held(), 0u);
}

}  // namespace

// The edges of every key, for any byte values a device may report (not only 0x80 and 0).
TEST(KeyboardStateTest, EdgesOfEveryKeyFollowTheBytes) {
  // A fixed seed, so a failure comes back with the same bytes.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  TKeyboardState state;
  // Kept by the test as its own record of the last frame. It starts at zero because a new state
  // has nothing down.
  uint8_t previous[platform::kKeyCount] = {};
  for (int round = 0; round < 20; ++round) {
    uint8_t keys[platform::kKeyCount];
    for (uint8_t& key : keys) {
      // Every fourth round, beginning with the first, keeps only the top bit, the form a normal
      // device reports; the other rounds use whole random bytes.
      key = static_cast<uint8_t>(round % 4 == 0 ? byte(random) & 0x80 : byte(random));
    }
    state.Set(keys);
    for (int i = 0; i < platform::kKeyCount; ++i) {
      ASSERT_EQ(state.Current[i], keys[i]);
      // Edges go bit by bit, not by key: from 0x0F to 0x3C the pressed byte is 0x30 and the
      // released byte 0x03. The cast is needed because the complement is computed as an int.
      ASSERT_EQ(state.Pressed[i], static_cast<uint8_t>(keys[i] & ~previous[i])) << "key " << i;
      ASSERT_EQ(state.Released[i], static_cast<uint8_t>(previous[i] & ~keys[i])) << "key " << i;
    }
    std::memcpy(previous, keys, sizeof previous);
  }
}
