// The devices an engine hub is started on in tests: a private disk, a virtual clock, a scripted
// message box, the file locator, the screen, the sound master, the input manager and a main
// window on the headless window service. Fixtures that start a hub derive from this and keep the
// hub itself as their own member, so it goes before the devices it points at. HubDevices alone
// serves a test that needs several hubs, one after the other, each on devices of its own.
#pragma once

#include <gtest/gtest.h>

#include "app/input.h"
#include "app/window.h"
#include "platform/window.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "sound/sound_channel.h"
#include "support/temp_disk.h"

struct HubDevices {
  TempDisk disk_;
  platform::VirtualClock clock_;
  platform::ScopedService<platform::Clock> clockGuard_{&platform::ServiceSet::clock, &clock_};
  platform::ScriptedMessageBox box_;
  platform::ScopedService<platform::MessageBox> boxGuard_{&platform::ServiceSet::messageBox,
                                                          &box_};
  TFileLocator locator_;
  TScreen screen_;
  TSoundMaster master_;
  TInputManager input_;
  platform::HeadlessWindow windowService_;
  TWindow window_{"test", &windowService_};
};

class HubDevicesTest : public ::testing::Test, protected HubDevices {};
