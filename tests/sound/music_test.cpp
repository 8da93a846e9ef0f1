// The sound manager: its channels, the settings per sound type, and its saved form.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "base/archive.h"
#include "base/stream.h"
#include "sound/music.h"
#include "sound_fixtures.h"
#include "support/error_code.h"

namespace {

using soundtest::Constant;
using soundtest::PcmWave;

// The game's master: its level is "Volume" times its own.
class GameMaster : public TSoundMaster {
 public:
  explicit GameMaster(TSettings* settings) : settings_(settings) {}
  // Both factors run from 0 to 255, so the product is scaled back by 255 in integers: 128 * 128 /
  // 255 = 64.
  int32_t GetLevel() override { return settings_->Status.Volume * level_ / 255; }
  bool GetMute() override { return mute_ || settings_->Status.Mute; }

 private:
  TSettings* settings_;
};

// Adds a sound manager and its master to the device fixture. The sounds are constant-valued, so
// one output sample directly shows the gain applied to them.
class MusicTest : public SoundTest {
 protected:
  // The base SetUp comes first because it sets the locator's root and creates the sound device.
  void SetUp() override {
    SoundTest::SetUp();
    Put("se.wav", PcmWave(Constant(44100, 2, 16000), 44100, 2));
    Put("bgm.wav", PcmWave(Constant(200000, 2, 8000), 44100, 2));
    Put("short.wav", PcmWave(Constant(100, 2, 100), 44100, 2));
    ASSERT_TRUE(music_.Init(&master_));
  }
  // The left sample of frame 32 out of 64 newly rendered ones. Each call moves playback on by 64
  // frames, so it isn't a passive query.
  int16_t Level() { return Render(64)[2 * 32]; }
  std::string Save() {
    TMemoryStream stream;
    TArchive archive(&stream, true);
    music_.Serialize(&archive);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
  }
  // Returns the error code raised by Serialize, or 0. `bytes` is taken by value because the memory
  // stream wants a writable buffer.
  int Load(gMusic& music, std::string bytes) {
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    TArchive archive(&stream, false);
    return ErrorOf([&] { music.Serialize(&archive); });
  }

  // Must stay ahead of master_ and music_, which are both built with its address; members are
  // constructed in this order.
  TSettings settings_;
  GameMaster master_{&settings_};
  gMusic music_{&settings_};
};

TEST_F(MusicTest, HasTheEffectChannelsAndTheVoiceChannel) {
  // Effects are channels 0 to 254 and the voice is 255, so GetSeChannel covers 0 to 255 and
  // returns null on either side of that.
  EXPECT_EQ(music_.GetEffects()->GetCount(), 255u);
  EXPECT_EQ(music_.GetVoices()->GetCount(), 1u);
  EXPECT_EQ(music_.GetSeChannel(255), music_.GetVoices()->Find(0));
  EXPECT_EQ(music_.GetSeChannel(254), music_.GetEffects()->Find(254));
  EXPECT_EQ(music_.GetSeChannel(256), nullptr);
  EXPECT_EQ(music_.GetSeChannel(-1), nullptr);
  music_.SetVolume(SndMaster, 128);
  EXPECT_EQ(master_.GetLevel(), 64);  // "Volume" twice over
  EXPECT_EQ(music_.GetVolume(SndMaster), 128);
  EXPECT_EQ(music_.GetVolume(9), 0);
  EXPECT_FALSE(music_.IsMuted(9));
}

TEST_F(MusicTest, TheMusicChainOfTheExample) {
  // "Volume" 128: master 64, category 64, channel 64, with "BgmVolume" 255 still 64: -1802.
  settings_.Status.Volume = 128;
  music_.SetVolume(SndMaster, 128);
  gBgm* bgm = music_.GetBgm();
  EXPECT_EQ(bgm->GetVolume(true), 64);
  // In hundredths of a decibel: -1802 is a gain of 10^(-1802 / 2000), about 0.126.
  EXPECT_EQ(bgm->GetAttenuation(true), -1802);
}

TEST_F(MusicTest, MutesAndVolumesFollowTheSettingsBySoundType) {
  gSe* se = music_.GetSeChannel(3);
  ASSERT_TRUE(se->SetName("se.wav", true));
  ASSERT_TRUE(se->Play(true));
  EXPECT_EQ(Level(), 16000);
  // The effects' volume reaches a playing effect at its next Play.
  music_.SetVolume(SndSe, 128);
  EXPECT_EQ(Level(), 16000);
  se->Stop();
  // Stop fades the sound out, so enough frames are rendered to get past the fade before the next
  // level is measured.
  Render(2000);
  se->Play(true);
  // Volume 128 is -898 in the attenuation table, a gain of about 0.356, which turns 16000 into
  // about 5690.
  const double at128 = 16000 * std::pow(10.0, -898 / 2000.0);
  EXPECT_NEAR(Level(), at128, 1);
  se->Stop();
  Render(2000);

  // The music's volume and mute act at once.
  gBgm* bgm = music_.GetBgm();
  ASSERT_TRUE(bgm->Open("bgm.wav"));
  ASSERT_TRUE(bgm->Play(true));
  EXPECT_EQ(Level(), 8000);
  music_.SetVolume(SndBgm, 64);
  // About 1005, without another Play, unlike the effect above.
  EXPECT_NEAR(Level(), 8000 * std::pow(10.0, -1802 / 2000.0), 1);
  music_.SetMute(SndBgm, true);
  EXPECT_FALSE(bgm->IsPlaying());
  Render(3000);
  EXPECT_EQ(Level(), 0);
  music_.SetMute(SndBgm, false);
  EXPECT_TRUE(bgm->IsPlaying());

  // The voice follows "VoiceMute".
  gSe* voice = music_.GetSeChannel(255);
  voice->SetName("se.wav", true);
  settings_.Status.VoiceMute = true;
  // A muted voice still reports success from Play but doesn't start, and lifting the mute doesn't
  // start it either: it takes another Play.
  EXPECT_TRUE(voice->Play(false));
  EXPECT_FALSE(voice->IsPlaying());
  settings_.Status.VoiceMute = false;
  EXPECT_TRUE(voice->Play(false));
  EXPECT_TRUE(music_.IsVoicePlaying());
  EXPECT_EQ(music_.GetVoiceSoundName(), "se.wav");
}

TEST_F(MusicTest, AResetSavesOnlyTheEndMarkAndTheFourSections) {
  // Written by hand: tag "gM", SEID -1, the voice's "gSe", "gBgm" and "gCd", tag "gM".
  const std::string channel("\0\0\0\0" "\xff\0" "\0" "\x01\0", 9);
  // The strings are built with explicit lengths because they contain zero bytes, which would
  // otherwise end them early. In `channel`, the first four bytes are the empty name's length, then
  // come volume 255, one flag byte and the two-byte state 1.
  const std::string expected = std::string("gM\xff\xff", 4) + "gS" + channel + "gS" + "gB" +
                               channel + "gB" + "gC" + std::string("\xff\x80\xff\0\0\0\0", 7) +
                               "gC" + "gM";
  EXPECT_EQ(Save(), expected);
}

TEST_F(MusicTest, ChannelsPlayingWhenSavedPlayAgainAfterALoad) {
  gSe* looped = music_.GetSeChannel(7);
  looped->SetName("se.wav", true);
  looped->SetVolume(200);
  looped->Play(true);
  gSe* once = music_.GetSeChannel(8);
  once->SetName("short.wav", true);
  once->Play(false);
  music_.GetBgm()->Open("bgm.wav;is100");
  music_.GetBgm()->Play(true);
  Render(4000);  // the one-shot has ended
  const std::string saved = Save();

  gMusic other(&settings_);
  other.Init(&master_);
  // Silences the first manager so that the last level check hears only what `other` restored.
  music_.ResetAll();
  EXPECT_EQ(Level(), 0);
  EXPECT_EQ(Load(other, saved), 0);
  EXPECT_EQ(other.GetSeChannel(7)->GetState(), ChanPlaying);
  EXPECT_TRUE(other.GetSeChannel(7)->IsPlaying());
  EXPECT_TRUE(other.GetSeChannel(7)->GetLoop());
  EXPECT_EQ(other.GetSeChannel(7)->GetVolume(false), 200);
  // A finished one-shot keeps its name through the save but must not start again on load.
  EXPECT_EQ(other.GetSeChannel(8)->GetState(), ChanStopped);
  EXPECT_EQ(other.GetSeChannel(8)->GetName(), "short.wav");
  EXPECT_FALSE(other.GetSeChannel(8)->IsPlaying());
  EXPECT_TRUE(other.IsBgmPlaying());
  EXPECT_EQ(other.GetBgmSoundName(), "bgm.wav;is100");
  // The ";is100" behind the file name sets the loop start, so it has to survive the save as part
  // of the name.
  EXPECT_EQ(other.GetBgm()->GetStream()->GetLoopStartSamples(), 100u);
  const double se = 16000 * std::pow(10.0, VolumeAttenuationTable[200] / 2000.0);
  // The looped effect and the music add up in the mix. The tolerance of 2 leaves one step of
  // rounding for each.
  EXPECT_NEAR(Level(), se + 8000, 2);
}

TEST_F(MusicTest, ADamagedSectionIsRefusedAndChangesNothing) {
  gSe* c = music_.GetSeChannel(4);
  c->SetName("se.wav", true);
  c->Play(true);
  const std::string good = Save();
  // The first SEID follows the two-byte tag: replace channel 4's id by others.
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The id is stored low byte first, so 256 becomes the bytes 00 01.
  auto withId = [&](uint16_t id) {
    std::string b = good;
    b[2] = static_cast<char>(id & 0xFF);
    b[3] = static_cast<char>(id >> 8);
    return b;
  };
  std::string loudVolume = good;
  const size_t nameAt = 2 + 2 + 2;  // tag, SEID, "gS"
  // 6 + 4 + 6 = 16: a four-byte length, then the six characters of "se.wav". The state follows
  // three bytes after the volume. A different name for channel 4 would shift both offsets.
  const size_t volumeAt = nameAt + 4 + 6;  // "se.wav" scrambled behind its length
  loudVolume[volumeAt] = '\x2c';
  loudVolume[volumeAt + 1] = '\x01';  // 300
  std::string badState = good;
  badState[volumeAt + 3] = '\x05';
  const Case cases[] = {
      {"id 256", withId(256)},
      {"id 32767", withId(32767)},
      {"volume 300", loudVolume},
      {"state 5", badState},
      {"cut short", good.substr(0, good.size() - 3)},
  };
  gMusic target(&settings_);
  target.Init(&master_);
  // A marker: a refused load must leave it in place, so nothing may be reset or applied before the
  // whole section has been checked. The "cut short" case tests this hardest, as channel 4's own
  // record is intact there.
  target.GetSeChannel(9)->SetName("se.wav", false);
  for (const Case& k : cases) {
    EXPECT_EQ(Load(target, k.bytes), ErrExchangeCode) << k.what;
    EXPECT_EQ(target.GetSeChannel(9)->GetName(), "se.wav") << k.what;
    EXPECT_EQ(target.GetSeChannel(4)->GetName(), "") << k.what;
  }
  EXPECT_EQ(Load(target, withId(255)), 0);  // 255 is the voice channel
  EXPECT_EQ(target.GetSeChannel(255)->GetName(), "");  // then overwritten by the voice section
  // The same manager must still accept a good section after all the refusals.
  EXPECT_EQ(Load(target, good), 0);
  EXPECT_EQ(target.GetSeChannel(4)->GetName(), "se.wav");
}

}  // namespace
