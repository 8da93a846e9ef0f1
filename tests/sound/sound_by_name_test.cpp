// Sounds made by name through the resource manager: the game's factory is installed in it (the
// resources know only the factory's interface), a disk file is made from its path and an archive
// member from its bytes, with the factory's 8 voices whatever count is asked. Without a factory,
// for a name found nowhere and for a file that is no sound (an unknown extension), nothing is
// made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "resources/image_filter.h"
#include "resources/resource_manager.h"
#include "sound/sound_buffer.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "support/constant_wave.h"
#include "support/temp_disk.h"

namespace {

// The game's factory, counting what it was asked to make.
class CountingFactory : public TSoundFactory {
 public:
  explicit CountingFactory(bool* deleted = nullptr) : deleted_(deleted) {}
  ~CountingFactory() override {
    if (deleted_ != nullptr) *deleted_ = true;
  }
  TSoundBuffer* CreateFromFile(const std::string& name) override {
    files.push_back(name);
    return TSoundFactory::CreateFromFile(name);
  }
  TSoundBuffer* CreateFromMemory(const void* block, uint32_t size) override {
    memorySizes.push_back(size);
    return TSoundFactory::CreateFromMemory(block, size);
  }

  std::vector<std::string> files;
  std::vector<uint32_t> memorySizes;

 private:
  bool* deleted_;
};

class SoundByNameTest : public ::testing::Test {
 protected:
  SoundByNameTest() {
    resources_.SetRoot("/game");
    AddPictureFilters(resources_);
    wave_ = wave_bytes::ConstantWave(4410, 12000);
    disk_.Write("/game/se.wav", wave_);
    disk_.Write("/game/noise.xyz", "not a sound, whatever its name says");
    packer::PackOptions options;
    options.compressMembers = true;
    std::vector<uint8_t> archive;
    std::string error;
    const std::vector<packer::Member> members = {
        {"pak.wav", std::vector<uint8_t>(wave_.begin(), wave_.end()), 0}};
    EXPECT_TRUE(packer::BuildArchive(members, options, &archive, &error)) << error;
    disk_.Write("/game/sound.pak", std::string(archive.begin(), archive.end()));
  }
  void SetUp() override { ASSERT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0); }
  void TearDown() override { delete gSoundDevice; }

  std::unique_ptr<TSoundBuffer> Create(const std::string& name, int32_t voices = 1) {
    return std::unique_ptr<TSoundBuffer>(resources_.CreateSound(name, voices));
  }

  TempDisk disk_;
  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  TResourceManager resources_;
  std::string wave_;
};

TEST_F(SoundByNameTest, WithoutAFactoryTheManagerMakesNothing) {
  EXPECT_EQ(resources_.GetSoundFactory(), nullptr);
  EXPECT_EQ(Create("se.wav"), nullptr);
  // The channels then make their sounds with the sound library's own factory.
  std::unique_ptr<TSoundBuffer> sound = CreateSoundByName("se.wav", 1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetDataSize(), 4410u * 4);
}

TEST_F(SoundByNameTest, TheInstalledFactoryMakesFilesAndArchiveMembers) {
  CountingFactory factory;
  resources_.SetSoundFactory(&factory, false);
  std::unique_ptr<TSoundBuffer> file = Create("se.wav", 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetVoiceCount(), 8) << "the count asked for is not used";
  EXPECT_EQ(file->GetDataSize(), 4410u * 4);
  ASSERT_EQ(factory.files.size(), 1u);
  EXPECT_NE(factory.files[0].find("se.wav"), std::string::npos) << factory.files[0];

  std::unique_ptr<TSoundBuffer> member = Create("sound.pak\\pak.wav", 3);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->GetVoiceCount(), 8);
  EXPECT_EQ(member->GetDataSize(), 4410u * 4);
  ASSERT_EQ(factory.memorySizes.size(), 1u);
  EXPECT_EQ(factory.memorySizes[0], wave_.size());

  // The channels' sounds by name go through the manager's factory.
  std::unique_ptr<TSoundBuffer> channel = CreateSoundByName("se.wav", 1);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(factory.files.size(), 2u);
  resources_.SetSoundFactory(nullptr, false);
}

TEST_F(SoundByNameTest, NamesThatAreNoSoundGiveNone) {
  CountingFactory factory;
  resources_.SetSoundFactory(&factory, false);
  EXPECT_EQ(Create("noise.xyz"), nullptr) << "an unknown kind of file is a missing sound";
  EXPECT_EQ(Create("missing.wav"), nullptr);
  EXPECT_EQ(Create("sound.pak\\missing.wav"), nullptr);
  EXPECT_EQ(Create(""), nullptr);
  // Only the file that exists reached the factory: a name found nowhere is opened no other way.
  EXPECT_EQ(factory.files.size(), 1u);
  EXPECT_TRUE(factory.memorySizes.empty());
  resources_.SetSoundFactory(nullptr, false);
}

TEST_F(SoundByNameTest, AnOwnedFactoryGoesWithTheManagerOrItsReplacement) {
  bool first = false;
  bool second = false;
  {
    TResourceManager manager;
    manager.SetSoundFactory(new CountingFactory(&first), true);
    manager.SetSoundFactory(new CountingFactory(&second), true);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
  }
  EXPECT_TRUE(second);
  // One not owned stays.
  bool kept = false;
  CountingFactory factory(&kept);
  {
    TResourceManager manager;
    manager.SetSoundFactory(&factory, false);
  }
  EXPECT_FALSE(kept);
}

}  // namespace
