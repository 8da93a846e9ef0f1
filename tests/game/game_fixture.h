// The headless services a game object runs on in tests: a private disk whose "/game" is the
// executable's (and so the game's) folder, a virtual clock, the headless window, display and
// input, fake glyphs, a scripted message box, and a private runtime folder for the
// single-instance lock. Game folders are written by the tests with the assembler.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/display_headless.h"
#include "platform/headless/glyphs_fake.h"
#include "platform/headless/input_headless.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "scriptasm/scriptasm.h"
#include "support/temp_disk.h"

class GameServicesTest : public ::testing::Test {
 protected:
  GameServicesTest() {
    runtime_ = disk_.Host("/run");
    std::filesystem::create_directories(runtime_);
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old, hadRuntime_ = true;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  ~GameServicesTest() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  static std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  // The game's main script and map in "/game/script.pak".
  void WriteGame(const std::string& script, const std::string& map = ".var G INT done\n") {
    disk_.Write("/game/script.pak/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(map)));
    disk_.Write("/game/script.pak/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(script)));
  }

  TempDisk disk_;
  std::string runtime_, oldRuntime_;
  bool hadRuntime_ = false;
  platform::VirtualClock clock_;
  platform::ScopedService<platform::Clock> clockGuard_{&platform::ServiceSet::clock, &clock_};
  platform::HeadlessWindow window_;
  platform::ScopedService<platform::WindowService> windowGuard_{&platform::ServiceSet::window,
                                                                &window_};
  platform::HeadlessDisplay display_;
  platform::ScopedService<platform::Display> displayGuard_{&platform::ServiceSet::display,
                                                           &display_};
  platform::HeadlessInput input_;
  platform::ScopedService<platform::Input> inputGuard_{&platform::ServiceSet::input, &input_};
  platform::FakeGlyphs glyphs_;
  platform::ScopedService<platform::Glyphs> glyphGuard_{&platform::ServiceSet::glyphs, &glyphs_};
  platform::CaptureAudioDevice audio_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &audio_};
  platform::ScriptedMessageBox box_;
  platform::ScopedService<platform::MessageBox> boxGuard_{&platform::ServiceSet::messageBox,
                                                          &box_};
};
