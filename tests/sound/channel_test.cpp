// Channels, groups and the master: ids, mute and volume chains, and what reaches the output.
#include <gtest/gtest.h>

#include "sound/sound_channel.h"
#include "sound_fixtures.h"

namespace {

using soundtest::Constant;
using soundtest::PcmWave;

// Entries are hundredths of a decibel. The nonzero samples fit 3000 * log10(level / 255) rounded
// down: 128 gives -897.99, stored as -898. Level 0 has no logarithm and takes the floor of -10000.
TEST(VolumeAttenuationTable, HoldsTheDecibelSteps) {
  const std::pair<int, int32_t> cases[] = {{0, -10000}, {1, -7220}, {64, -1802},
                                           {128, -898}, {254, -6},  {255, 0}};
  for (const auto& [level, attenuation] : cases) {
    EXPECT_EQ(VolumeAttenuationTable[static_cast<size_t>(level)], attenuation) << level;
  }
  // Levels outside 0 to 255 clamp to the nearer end instead of indexing past the table.
  EXPECT_EQ(LevelToAttenuation(-5), -10000);
  EXPECT_EQ(LevelToAttenuation(999), 0);
}

class ChannelTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // A constant wave makes the level independent of the play position, so one rendered sample is
    // enough to measure the gain.
    Put("tone.wav", PcmWave(Constant(44100, 2, 16000), 44100, 2));
  }
  // The level of the left output channel after a short render.
  int16_t Level() { return Render(64)[2 * 32]; }

  // No test hands this master to a group or channel, yet its mute and level reach them.
  TSoundMaster master_;
};

TEST_F(ChannelTest, GroupIdsCountUpAndAFailedAddChangesNothing) {
  TSoundGroup group;
  EXPECT_EQ(group.Add("tone.wav", true), 1000);
  EXPECT_EQ(group.Add("tone.wav", false), 1001);
  group.Remove(1000);
  // The id freed by removing 1000 is not given out again.
  EXPECT_EQ(group.Add("tone.wav", true), 1002);
  EXPECT_EQ(group.Add("missing.wav", true), -1);
  EXPECT_EQ(group.GetCount(), 2u);
  EXPECT_EQ(group.GetNextId(), 1003);
  // An explicit id leaves the counter alone, so the next Add still gets 1003.
  EXPECT_EQ(group.CreateAt(5), 5);
  EXPECT_EQ(group.Add("tone.wav", false), 1003);
  // 1001, 1002 and 1003 share the name; the lowest id is found.
  EXPECT_EQ(group.FindByName("tone.wav"), group.Find(1001));
  EXPECT_FALSE(group.Play(77, false));
  EXPECT_EQ(group.SetAt(5, "missing.wav", true), -1);
  EXPECT_NE(group.Find(5), nullptr);  // the channel there stays
  group.Clear();
  EXPECT_EQ(group.GetCount(), 0u);
  EXPECT_EQ(group.GetNextId(), 1004);
}

TEST_F(ChannelTest, AMutedChannelKeepsItsStateAndStartsWhenUnmuted) {
  TSoundGroup group;
  const int32_t id = group.Add("tone.wav", true);
  TSeChannel* channel = group.Find(id);
  channel->SetMute(true);
  EXPECT_TRUE(group.Play(id, true));
  EXPECT_EQ(channel->GetState(), ChanPlaying);
  EXPECT_EQ(Level(), 0);
  channel->SetMute(false);
  EXPECT_EQ(Level(), 16000);
  // The master's mute holds every channel, whatever its own flag.
  master_.SetMute(true);
  EXPECT_TRUE(channel->GetMute(true));
  EXPECT_FALSE(channel->GetMute(false));
  // An id that doesn't exist still reports the master's mute.
  EXPECT_TRUE(group.GetMute(999, true));
  master_.SetMute(false);
  channel->Stop();
  EXPECT_EQ(channel->GetState(), ChanStopped);
}

TEST_F(ChannelTest, LevelsChainThroughGroupAndMaster) {
  TSoundGroup group;
  const int32_t id = group.Add("tone.wav", true);
  TSeChannel* channel = group.Find(id);
  channel->SetVolume(128);
  group.SetGroupVolume(128);
  master_.SetLevel(128);
  // 128 * 128 / 255 = 64, then 64 * 128 / 255 = 32.
  EXPECT_EQ(channel->GetVolume(true), 32);
  ASSERT_TRUE(channel->Play(true));
  // Dividing by 2000 turns hundredths of a decibel into an amplitude factor.
  EXPECT_NEAR(Level(), 16000 * std::pow(10.0, VolumeAttenuationTable[32] / 2000.0), 1);
  channel->SetVolume(0);
  // Even at -10000 the factor is 0.00001, and 16000 times that is 0.16, below one sample step.
  EXPECT_EQ(Level(), 0);
}

TEST_F(ChannelTest, StreamChannelsFollowMuteAtOnceAndTryTheKindThatWorkedFirst) {
  TStreamChannel music;
  EXPECT_TRUE(music.PrefersOgg());
  ASSERT_TRUE(music.Open("tone.wav"));
  EXPECT_FALSE(music.PrefersOgg());  // the WAVE kind worked, through the second try
  ASSERT_TRUE(music.Play(true));
  EXPECT_EQ(Level(), 16000);
  music.SetCategoryVolume(64);
  // About 2010, with no new Play call.
  EXPECT_NEAR(Level(), 16000 * std::pow(10.0, -1802 / 2000.0), 1);  // applied at once
  music.SetMute(true);
  // IsPlaying tells whether sound is running, while GetState keeps what was asked for, which lets
  // unmuting resume it.
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(music.GetState(), ChanPlaying);
  music.SetMute(false);
  EXPECT_TRUE(music.IsPlaying());
  // A child follows its parent's category.
  TStreamChannel child;
  child.SetParent(&music);
  EXPECT_EQ(child.GetCategoryVolume(false), 64);
  child.Reset();
  EXPECT_EQ(child.GetCategoryVolume(false), 255);
  // A failed Open leaves nothing to play, although the tone was running before.
  EXPECT_FALSE(music.Open("missing.ogg"));
  EXPECT_FALSE(music.Play(false));
}

}  // namespace
