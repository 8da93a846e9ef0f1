// Joysticks on the SDL backend: the raw readings' conversion (dead zone, full-range axes, hat
// directions), and a virtual device attached to SDL read back through SdlJoysticks the way the
// input manager reads a real one.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/joystick_map.h"
#include "platform/sdl/joystick_sdl.h"

namespace {

using namespace platform;

TEST(JoystickMap, AxesHatsAndTheDeadZone) {
  struct AxisCase {
    int16_t raw;
    int32_t deadZone;
    int32_t full;
  };
  const AxisCase axes[] = {
      {0, 0, 0},          {16384, 0, 512},      {-16384, 0, -512},  {16385, 0, 512},
      {24576, 512, 768},  {32767, 1024, 1024},  {-32768, -1024, -1024},
      {-24576, -512, -768},
  };
  for (const AxisCase& c : axes) {
    EXPECT_EQ(JoystickAxisDeadZone(c.raw), c.deadZone) << c.raw;
    EXPECT_EQ(JoystickAxisFull(c.raw), c.full) << c.raw;
  }
  struct HatCase {
    uint8_t bits;
    uint32_t pov;
  };
  const HatCase hats[] = {
      {0, kPovCentred},
      {kHatUp, 0},
      {kHatUp | kHatRight, 4500},
      {kHatRight, 9000},
      {kHatDown | kHatRight, 13500},
      {kHatDown, 18000},
      {kHatDown | kHatLeft, 22500},
      {kHatLeft, 27000},
      {kHatUp | kHatLeft, 31500},
      {kHatUp | kHatDown, kPovCentred},
      {kHatLeft | kHatRight, kPovCentred},
  };
  for (const HatCase& c : hats) EXPECT_EQ(JoystickPovFromHat(c.bits), c.pov) << int(c.bits);
}

TEST(SdlJoysticks, AVirtualDeviceReadsAsAJoystick) {
  SdlJoysticks joysticks;
  ASSERT_EQ(joysticks.Count(), 0) << "a test machine has no joystick";
  JoystickState state;
  EXPECT_FALSE(joysticks.Read(1, state));

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_EQ(joysticks.Count(), 1);
  // Opened at the first read: a virtual device reads its values once it is open.
  ASSERT_TRUE(joysticks.Read(1, state));
  SDL_Joystick* device = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(device, nullptr);
  SDL_JoystickSetVirtualAxis(device, 0, 32767);
  SDL_JoystickSetVirtualAxis(device, 1, -8000);  // inside the dead zone
  SDL_JoystickSetVirtualAxis(device, 2, -32768);
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_DOWN | SDL_HAT_LEFT);
  SDL_JoystickSetVirtualButton(device, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(device, 11, SDL_PRESSED);
  ASSERT_TRUE(joysticks.Read(1, state));
  EXPECT_EQ(state.x, 1024);
  EXPECT_EQ(state.y, 0);
  EXPECT_EQ(state.z, -1024);
  EXPECT_EQ(state.slider, 0);
  EXPECT_EQ(state.pov, 22500u);
  EXPECT_EQ(state.buttons[0], kKeyDownBit);
  EXPECT_EQ(state.buttons[1], 0);
  EXPECT_EQ(state.buttons[11], kKeyDownBit);
  EXPECT_FALSE(joysticks.Read(2, state));

  // A device that goes away is no longer read.
  SDL_JoystickDetachVirtual(index);
  EXPECT_EQ(joysticks.Count(), 0);
  EXPECT_FALSE(joysticks.Read(1, state));
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
