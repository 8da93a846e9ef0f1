/*
 * Checks the input path from raw device values to what the game reads. SDL scancodes go through a
 * table to DirectInput key numbers, mouse clicks pass through a latch that holds them until a
 * read, and a headless input returns injected state. Two pure conversions are covered as well: the
 * wheel turn packed into a message parameter, and window positions mapped back to the 800 x 600
 * picture. Expected values are mostly literal numbers, so a mistake shared by a constant and a
 * table still shows.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/headless/input_headless.h"
#include "platform/sdl/scancode_table.h"

namespace {

using platform::KeyFromSdlScancode;

// Every key the game binds, with its SDL scancode (USB HID usage ID) and its DirectInput scan
// code written out as numbers, so that a wrong constant and a wrong table cannot agree.
struct BoundKey {
  const char* name;
  uint8_t constant;
  int32_t sdlScancode;
  uint8_t scanCode;
};
const BoundKey kBoundKeys[] = {
    {"Up", platform::kKeyUp, 82, 200},
    {"Numpad8", platform::kKeyNumpad8, 96, 72},
    {"Down", platform::kKeyDown, 81, 208},
    {"Numpad2", platform::kKeyNumpad2, 90, 80},
    {"Left", platform::kKeyLeft, 80, 203},
    {"Numpad4", platform::kKeyNumpad4, 92, 75},
    {"Right", platform::kKeyRight, 79, 205},
    {"Numpad6", platform::kKeyNumpad6, 94, 77},
    {"Enter", platform::kKeyEnter, 40, 28},
    {"NumpadEnter", platform::kKeyNumpadEnter, 88, 156},
    {"Escape", platform::kKeyEscape, 41, 1},
    {"Backspace", platform::kKeyBackspace, 42, 14},
    {"PageUp", platform::kKeyPageUp, 75, 201},
    {"PageDown", platform::kKeyPageDown, 78, 209},
    {"LeftControl", platform::kKeyLeftControl, 224, 29},
    {"RightControl", platform::kKeyRightControl, 228, 157},
    {"Space", platform::kKeySpace, 44, 57},
    {"F1", platform::kKeyF1, 58, 59},
    {"F2", platform::kKeyF2, 59, 60},
    {"F4", platform::kKeyF4, 61, 62},
    {"F5", platform::kKeyF5, 62, 63},
    {"F8", platform::kKeyF8, 65, 66},
    {"F11", platform::kKeyF11, 68, 87},
    {"F12", platform::kKeyF12, 69, 88},
};

TEST(SdlScancodeTable, CoversEveryKeyTheGameBinds) {
  for (const BoundKey& key : kBoundKeys) {
    SCOPED_TRACE(key.name);
    // Both checks compare with the literal number. Comparing the constant with the table alone
    // would pass if both were wrong in the same way.
    EXPECT_EQ(key.constant, key.scanCode);
    EXPECT_EQ(KeyFromSdlScancode(key.sdlScancode), key.scanCode);
  }
}

TEST(SdlScancodeTable, IsOneToOneAndInRange) {
  std::set<int32_t> scancodes;
  std::set<uint8_t> keys;
  for (const platform::SdlScancodeMapping& m : platform::kSdlScancodeTable) {
    SCOPED_TRACE(m.sdlScancode);
    EXPECT_GT(m.sdlScancode, 0);
    EXPECT_LT(m.sdlScancode, platform::kSdlScancodeLimit);
    // Zero is the lookup's answer for "no key", so an entry mapping to it could not be told from a
    // missing one.
    EXPECT_NE(m.key, 0);
    // insert reports false in second when the value is already in the set, which exposes a
    // duplicate on either side of the table.
    EXPECT_TRUE(scancodes.insert(m.sdlScancode).second) << "scancode listed twice";
    EXPECT_TRUE(keys.insert(m.key).second) << "scan code reached twice";
    EXPECT_EQ(KeyFromSdlScancode(m.sdlScancode), m.key);
  }
}

TEST(SdlScancodeTable, UnknownAndOutOfRangeScancodesHaveNoKey) {
  // Negative and very large numbers must give 0 just like unassigned codes such as 1, so callers
  // can pass on whatever SDL reports.
  for (int32_t sdl : {-1, 0, 1, 127 /* mute */, 300, 511, 512, 100000}) {
    EXPECT_EQ(KeyFromSdlScancode(sdl), 0) << sdl;
  }
  // A few of the rest of the keyboard, by their numbers.
  EXPECT_EQ(KeyFromSdlScancode(4), 0x1E);    // A
  EXPECT_EQ(KeyFromSdlScancode(39), 0x0B);   // 0
  EXPECT_EQ(KeyFromSdlScancode(226), 0x38);  // left Alt
  EXPECT_EQ(KeyFromSdlScancode(230), 0xB8);  // right Alt
  EXPECT_EQ(KeyFromSdlScancode(137), 0x7D);  // yen
}

TEST(MouseButtonLatch, KeepsAShortClickUntilTheNextRead) {
  platform::MouseButtonLatch latch;
  latch.Press(platform::MouseButton::Left);
  latch.Release(platform::MouseButton::Left);
  // The button is already up at this point, but the press came after the last read and is still
  // reported once. The fields are in the order left, right, middle.
  EXPECT_EQ(latch.Read(), (platform::MouseButtons{true, false, false}));
  EXPECT_EQ(latch.Read(), (platform::MouseButtons{}));

  // A held button reads down on every read, and up once released.
  latch.Press(platform::MouseButton::Middle);
  EXPECT_EQ(latch.Read(), (platform::MouseButtons{false, false, true}));
  EXPECT_EQ(latch.Read(), (platform::MouseButtons{false, false, true}));
  latch.Release(platform::MouseButton::Middle);
  EXPECT_EQ(latch.Read(), (platform::MouseButtons{}));
}

TEST(HeadlessInput, GivesWhatWasInjected) {
  platform::HeadlessInput input;
  // Left uninitialised on purpose of the check: ReadKeyboard has to write the unpressed keys as 0
  // too, as the Escape check shows.
  uint8_t keys[platform::kKeyCount];
  input.SetKey(platform::kKeyEnter, true);
  ASSERT_TRUE(input.ReadKeyboard(keys));
  EXPECT_EQ(keys[platform::kKeyEnter], 0x80);
  EXPECT_EQ(keys[platform::kKeyEscape], 0);

  input.SetKeyboardAvailable(false);
  EXPECT_FALSE(input.ReadKeyboard(keys));
  // A failed read also clears the buffer. Enter was 0x80 before it, so a caller that ignores the
  // result does not see a stuck key.
  EXPECT_EQ(keys[platform::kKeyEnter], 0);

  input.SetJoystickCount(2);
  EXPECT_EQ(input.JoystickCount(), 2);
  platform::JoystickState state;
  state.x = -1024;
  state.buttons[0] = 0x80;
  // Joysticks are numbered from 1. With a count of 2, number 2 is valid while 0 and 3 are refused
  // below.
  input.SetJoystick(2, state);
  platform::JoystickState read;
  ASSERT_TRUE(input.ReadJoystick(2, read));
  EXPECT_EQ(read.x, -1024);
  EXPECT_EQ(read.buttons[0], 0x80);
  input.SetJoystickReadable(2, false);
  EXPECT_FALSE(input.ReadJoystick(2, read));
  EXPECT_FALSE(input.ReadJoystick(0, read));
  EXPECT_FALSE(input.ReadJoystick(3, read));
  // A count above the maximum is cut down to it.
  input.SetJoystickCount(99);
  EXPECT_EQ(input.JoystickCount(), platform::kMaxJoysticks);

  input.ClickMouse(platform::MouseButton::Right);
  EXPECT_EQ(input.ReadMouseButtons(), (platform::MouseButtons{false, true, false}));
  EXPECT_EQ(input.ReadMouseButtons(), (platform::MouseButtons{}));
}

TEST(Services, HaveAnInputService) {
  EXPECT_NE(platform::Services().input, nullptr);
  platform::HeadlessInput mine;
  mine.SetCursor(12, 34);
  // Declared after the input it installs, so it is destroyed first and the service pointer is
  // restored while that input still exists.
  platform::ScopedService<platform::Input> guard(&platform::ServiceSet::input, &mine);
  EXPECT_EQ(platform::InputService().CursorPosition(), (platform::PointerPosition{12, 34}));
}

TEST(WheelMessage, CarriesASignedTurnInTheHighWord) {
  for (int16_t delta : {int16_t{120}, int16_t{-120}, int16_t{60}, int16_t{-32768}}) {
    EXPECT_EQ(platform::WheelDeltaOf(platform::WheelMessageWParam(delta)), delta);
  }
  // -120 is 0xFF88 as a 16-bit value and moves to the high word. The result is not sign-extended,
  // so on a 64-bit platform the upper half stays zero.
  EXPECT_EQ(platform::WheelMessageWParam(-120), uintptr_t{0xFF880000u});
  // The low word holds the modifier keys and does not change the turn.
  EXPECT_EQ(platform::WheelDeltaOf(0x00780008u), 120);
}

TEST(MapToLogicalScreen, UndoesTheLetterbox) {
  struct Case {
    int32_t x, y, windowW, windowH;
    platform::PointerPosition expected;
  };
  const Case cases[] = {
      {0, 0, 800, 600, {0, 0}},
      {799, 599, 800, 600, {799, 599}},
      {1599, 1199, 1600, 1200, {799, 599}},
      {801, 601, 1600, 1200, {400, 300}},
      // 1920 x 1080: the picture is 1440 wide from x = 240.
      {240, 0, 1920, 1080, {0, 0}},
      {1679, 1079, 1920, 1080, {799, 599}},
      {100, 540, 1920, 1080, {-78, 300}},  // in the left bar
      {1800, 540, 1920, 1080, {866, 300}},
      // 800 x 800: the picture is 600 high from y = 100.
      {400, 100, 800, 800, {400, 0}},
      {400, 50, 800, 800, {400, -50}},
      {400, 700, 800, 800, {400, 600}},
      // A window without area leaves the position as it is.
      {5, 6, 0, 600, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.windowW << "x"
                                    << c.windowH);
    // The scale is the smaller of the two window ratios: 1920 x 1080 gives min(2.4, 1.8) = 1.8, a
    // picture 1440 wide and a bar of 240. Results round down, so x = 100 gives -140 / 1.8 = -77.8
    // and so -78, and x = 1800 gives 866.7 and so 866. Positions in the bars are not clamped, and
    // a window with no width skips the division.
    EXPECT_EQ(platform::MapToLogicalScreen(c.x, c.y, c.windowW, c.windowH, 800, 600), c.expected);
  }
}

}  // namespace
