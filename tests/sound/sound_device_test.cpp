// The sound device: one per program, released when its last buffer leaves, and no output at
// all on a machine without one.
#include <gtest/gtest.h>

#include "platform/headless/audio_headless.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound_fixtures.h"

namespace {

using soundtest::Pattern;
using soundtest::PcmWave;

class DeviceTest : public SoundTest {};

TEST_F(DeviceTest, ASecondCreateKeepsTheFirstAndReleaseWaitsForTheLastBuffer) {
  TSoundDevice* first = gSoundDevice;
  // Returns success although nothing is created, and the different rate, sample size and channel
  // count are ignored.
  EXPECT_EQ(CreateSoundDevice(nullptr, nullptr, 22050, 8, false), 0);
  EXPECT_EQ(gSoundDevice, first);
  EXPECT_EQ(gSoundDevice->GetPrimaryFormat(), TWaveFormat::Pcm(44100, 16, 2));

  const std::string path = Put("a.wav", PcmWave(Pattern(100, 2), 44100, 2));
  auto a = std::make_unique<TSoundBuffer>();
  auto b = std::make_unique<TSoundBuffer>();
  ASSERT_TRUE(a->LoadFile(path, 1));
  ASSERT_TRUE(b->LoadFile(path, 1));
  EXPECT_EQ(gSoundDevice->GetBufferCount(), 2u);
  // Only a request: with two buffers alive the device stays, and the destructor of the last one
  // deletes it. The fixture's TearDown then deletes a null pointer, which does nothing.
  RequestSoundDeviceRelease();
  EXPECT_EQ(gSoundDevice, first);
  a.reset();
  EXPECT_EQ(gSoundDevice, first);
  b.reset();
  EXPECT_EQ(gSoundDevice, nullptr);
  EXPECT_EQ(gSoundBufferCount, 0);
}

// Stands outside the fixture because the null backend has to be installed before the device is
// created. It must therefore release the device itself, or later tests would find it still there.
TEST(SoundDeviceWithoutOutput, GivesSilenceAndSoundsDoNotLoad) {
  TempDisk disk;
  platform::NullAudioDevice none;
  platform::ScopedService<platform::AudioDevice> guard(&platform::ServiceSet::audio, &none);
  EXPECT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), ErrSoundCreate);
  ASSERT_NE(gSoundDevice, nullptr);  // stays, without output
  EXPECT_FALSE(gSoundDevice->IsReady());
  disk.Write("/game/a.wav", PcmWave(Pattern(100, 2), 44100, 2));
  TSoundBuffer sound;
  EXPECT_FALSE(sound.LoadFile("/game/a.wav", 1));
  EXPECT_EQ(sound.Play(false, -1), -1);
  // With no loaded buffers to wait for, the release takes effect at once.
  RequestSoundDeviceRelease();
  EXPECT_EQ(gSoundDevice, nullptr);
}

TEST(SoundDeviceErrors, MapsTheDeviceResults) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x8878000Au, 0x3004304}, {0x8878001Eu, 0x3004305}, {0x80040110u, 0x3004306},
      {0x887800AAu, 0x3004307}, {0x88780064u, 0x3004308}, {0x88780032u, 0x3004309},
      {0x88780046u, 0x3004310}, {0x80004001u, 0x3004311}, {0x80070057u, 0x3004312},
      {0x8007000Eu, 0x3004315}, {0x12345678u, 0x3004302}};
  for (const auto& [result, code] : cases) {
    // The second argument is the fallback: 0x12345678 isn't a known result, so the caller's own
    // code comes back.
    EXPECT_EQ(TSoundDevice::MapError(result, 0x3004302), code) << std::hex << result;
  }
}

}  // namespace
