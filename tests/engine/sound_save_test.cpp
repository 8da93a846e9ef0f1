// The sound manager inside the hub's save slots: channels that play when the snapshot is taken
// play again after the slot is loaded into a fresh engine, at the levels they had; a one-shot
// that ended is loaded stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core.h"
#include "engine/engine.h"
#include "scene/scene_engine.h"
#include "platform/headless/audio_headless.h"
#include "scriptasm/scriptasm.h"
#include "sound/music.h"
#include "sound/sound_device.h"
#include "support/hub_devices.h"

namespace {

// Builds constant-level waves, plays them through an engine into a capture device and measures the
// mix as one sample. Since a wave holds a single value, the level is the sum of the sounds still
// playing, each after its volume. The fixture sets up the script, the waves and the sound device;
// the test then starts an engine, renders passes, saves a slot, replaces the engine and compares
// levels and channel states after the load.
std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A PCM WAVE of one constant value, 44.1 kHz stereo.
std::string ConstantWave(uint32_t frames, int16_t value) {
  std::string data;
  for (uint32_t i = 0; i < frames * 2; ++i) data += Le16(static_cast<uint16_t>(value));
  // A frame is two 16-bit samples, 4 bytes, hence 176400 = 44100 * 4. For 100 frames the data size
  // is 400 and the RIFF size 436.
  const std::string body = "WAVEfmt " + Le32(16) + Le16(1) + Le16(2) + Le32(44100) +
                           Le32(176400) + Le16(4) + Le16(16) + "data" +
                           Le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

class SoundSaveTest : public HubDevicesTest {
 protected:
  SoundSaveTest() {
    locator_.ResetRoot();
    const auto map = scriptasm::AssembleMapOrThrow(".var G INT gi\n");
    disk_.Write("/game/data/main.q9m", std::string(map.begin(), map.end()));
    const auto script = scriptasm::AssembleScriptOrThrow(
        ".label START\n    ReadPointSnap0 0\nloop:\n    Cmd 0x2001\n    Jump @loop\n");
    disk_.Write("/game/data/main.q9", std::string(script.begin(), script.end()));
    disk_.Write("/game/se/loop.wav", ConstantWave(20000, 10000));
    disk_.Write("/game/se/once.wav", ConstantWave(100, 5000));
    disk_.Write("/game/bgm/theme.wav", ConstantWave(300000, 4000));
    CreateSoundDevice(nullptr, nullptr, 44100, 16, true);
  }
  ~SoundSaveTest() override {
    // As a member, engine_ would otherwise be destroyed only after this body, when the sound
    // device is already gone.
    engine_.reset();
    delete gSoundDevice;
  }
  gCore& Core() { return *engine_->GetCore(); }
  gEngine& NewEngine() {
    // The old engine goes before the new one is built, so the two never coexist; references taken
    // from it end here.
    engine_.reset();
    engine_ = std::make_unique<TSceneEngine>();
    EXPECT_TRUE(engine_->Init(&window_, &screen_, &master_, &input_));
    return *engine_;
  }
  // A pass renders 705 frames, about 16 ms at 44.1 kHz, so a 100-frame sound runs out within the
  // first.
  void Passes(int count) {
    for (int i = 0; i < count; ++i) {
      screen_.Invalidate();
      engine_->RunFrame();
      screen_.ClearDirty();
      capture_.Render(705);
    }
  }
  int16_t Level() {
    capture_.ClearCaptured();
    capture_.Render(64);
    // Samples are interleaved stereo: index 64 is the left sample of frame 32, halfway through the
    // render.
    return capture_.Captured()[2 * 32];
  }

  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  std::unique_ptr<TSceneEngine> engine_;
};

TEST_F(SoundSaveTest, PlayingChannelsPlayAgainAfterTheSlotIsLoaded) {
  gMusic& music = *NewEngine().GetSound();
  gSe* looped = music.GetSeChannel(12);
  ASSERT_TRUE(looped->SetName("se\\loop.wav", true));
  looped->SetVolume(128);
  ASSERT_TRUE(looped->Play(true));
  gSe* once = music.GetSeChannel(13);
  ASSERT_TRUE(once->SetName("se\\once.wav", true));
  ASSERT_TRUE(once->Play(false));
  ASSERT_TRUE(music.GetBgm()->Open("bgm\\theme.wav;is4410"));
  ASSERT_TRUE(music.GetBgm()->Play(true));
  ASSERT_TRUE(engine_->RunScript("", ""));
  Passes(10);  // the one-shot ends before the snapshot is taken
  Core().TakeSnapshot();
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().SaveSlot(0));
  // The table entry counts hundredths of a decibel: -600 would scale by about 0.5. The one-shot's
  // 5000 is left out, so the check also fails if that channel still sounds.
  const double expected = 10000 * std::pow(10.0, VolumeAttenuationTable[128] / 2000.0) + 4000;
  EXPECT_NEAR(Level(), expected, 2);

  gMusic& loaded = *NewEngine().GetSound();
  EXPECT_EQ(Level(), 0);  // a fresh engine plays nothing
  Core().ReadSaveHeaders();
  ASSERT_TRUE(Core().LoadSlot(0));
  EXPECT_TRUE(loaded.IsChannelPlaying(12));
  EXPECT_EQ(loaded.GetSeChannel(12)->GetVolume(false), 128);
  EXPECT_EQ(loaded.GetSeChannel(13)->GetState(), ChanStopped);
  EXPECT_EQ(loaded.GetChannelSoundName(13), "se\\once.wav");
  EXPECT_TRUE(loaded.IsBgmPlaying());
  EXPECT_EQ(loaded.GetBgmSoundName(), "bgm\\theme.wav;is4410");
  EXPECT_NEAR(Level(), expected, 2);
}

}  // namespace
