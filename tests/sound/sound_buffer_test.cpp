// Static sounds on the capture device: what plays is the file's data, at the level the volume
// table gives, panned, looped without a seam, faded on Stop, on voices used in turn.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio.h"
#include "sound/sound_buffer.h"
#include "sound/sound_channel.h"
#include "sound_fixtures.h"

namespace {

using soundtest::Constant;
using soundtest::EncodeOgg;
using soundtest::Pattern;
using soundtest::PcmWave;

class StaticSoundTest : public SoundTest {};

TEST_F(StaticSoundTest, PlaysTheDataExactlyAndLoopsWithoutASeam) {
  const std::vector<int16_t> samples = Pattern(1000, 2);
  TSoundBuffer sound;
  ASSERT_TRUE(sound.LoadFile(Put("a.wav", PcmWave(samples, 44100, 2)), 2));
  EXPECT_EQ(sound.GetDataSize(), 4000u);
  // 1000 frames at 44100 Hz are 22.67 ms, cut to 22.
  EXPECT_EQ(sound.GetLengthMs(), 22);
  EXPECT_EQ(gSoundBufferCount, 1);
  // Play returns the index of the voice it used. A voice of -1 leaves the choice to the sound,
  // while for calls such as StopNow and SetVolume it addresses all voices.
  EXPECT_EQ(sound.Play(true, -1), 0);
  // Three and a half passes over 1000 frames, so three loop joins are compared sample by sample.
  const std::vector<int16_t> out = Render(3500);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % samples.size()]) << i;

  // One-shot: every sample once, then silence, and the voice no longer plays.
  sound.StopNow(-1);
  // The looped run stopped at frame 500, so the one-shot is set back to the start.
  sound.GetVoiceBuffer(0)->SetPosition(0);
  sound.Play(false, 0);
  const std::vector<int16_t> once = Render(1200);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(once[i], samples[i]) << i;
  for (size_t i = samples.size(); i < once.size(); ++i) ASSERT_EQ(once[i], 0) << i;
  EXPECT_FALSE(sound.IsPlaying(-1));
}

TEST_F(StaticSoundTest, LevelsFollowTheAttenuationTableAndPanSplitsTheChannels) {
  TSoundBuffer sound;
  ASSERT_TRUE(sound.LoadFile(Put("c.wav", PcmWave(Constant(4410, 1, 20000), 44100, 1)), 1));
  for (int32_t level : {255, 200, 128, 64, 16, 1, 0}) {
    // Volume and pan are set before Play, so the very first frame must already have the right
    // level. For 128 that is about 7113.
    sound.SetVolume(VolumeAttenuationTable[static_cast<size_t>(level)], -1);
    sound.SetPan(0, -1);
    sound.Play(true, 0);
    const std::vector<int16_t> out = Render(8);
    const double expected =
        level == 0 ? 0 : 20000 * std::pow(10.0, VolumeAttenuationTable[static_cast<size_t>(level)] / 2000.0);
    EXPECT_NEAR(out[0], expected, 1.0) << level;
    EXPECT_EQ(out[0], out[1]) << level;
  }
  sound.SetVolume(0, -1);
  sound.SetPan(-1000, -1);
  sound.Play(true, 0);
  std::vector<int16_t> out = Render(8);
  EXPECT_NEAR(out[0], 20000, 1);
  // A pan of -1000 takes 10 dB off the right side only: 20000 * 0.316 is about 6325, while the
  // left stays at full level.
  EXPECT_NEAR(out[1], 20000 * std::pow(10.0, -0.5), 1);
  sound.SetPan(10000, -1);
  // The voice is still playing; a pan change reaches it without another Play.
  out = Render(8);
  EXPECT_EQ(out[0], 0);
  EXPECT_NEAR(out[1], 20000, 1);
}

TEST_F(StaticSoundTest, VoicesAreUsedInTurnAndRestartFromTheirStart) {
  TSoundBuffer sound;
  ASSERT_TRUE(sound.LoadFile(Put("v.wav", PcmWave(Pattern(44100, 2), 44100, 2)), 8));
  EXPECT_EQ(sound.GetVoiceCount(), 8);
  std::vector<int32_t> used;
  for (int i = 0; i < 9; ++i) used.push_back(sound.Play(false, -1));
  // Eight voices and nine plays: the ninth wraps around and takes voice 0 again.
  EXPECT_EQ(used, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(sound.Play(true, 3), 3);
  // Naming voice 3 also moves the turn, so the next free choice is 4 and not 1.
  EXPECT_EQ(sound.Play(true, -1), 4);
  EXPECT_TRUE(sound.GetLoop(4));

  // Voice 0 played again after some output starts over at its first frame.
  sound.StopNow(-1);
  sound.Play(false, 0);
  Render(500);
  sound.Play(false, 0);
  // Starts at 1 so that a GetPositions that wrote nothing would not pass for a rewind.
  uint32_t position = 1;
  sound.GetVoiceBuffer(0)->GetPositions(&position, nullptr);
  EXPECT_EQ(position, 0u);
}

TEST_F(StaticSoundTest, StopFadesOverTwentyFiveMillisecondsAndRewinds) {
  TSoundBuffer sound;
  ASSERT_TRUE(sound.LoadFile(Put("f.wav", PcmWave(Constant(44100, 2, 16000), 44100, 2)), 1));
  EXPECT_FALSE(sound.Stop(-1));  // not playing: false, and rewound
  sound.SetVolume(-500, -1);
  sound.Play(true, 0);
  // Moves the voice off its first frame, so the position check at the end can tell a rewind from a
  // voice that never moved.
  Render(300);
  EXPECT_TRUE(sound.Stop(0));
  // The voice counts as stopped at once, although its fade is still to be heard in the frames
  // rendered next.
  EXPECT_FALSE(sound.IsPlaying(0));
  const std::vector<int16_t> out = Render(2000);
  // At -500 the level is about 8997, so the fade starts from the voice's current volume without a
  // jump.
  EXPECT_GT(out[0], 8000);
  // 25 ms are about 1102 frames. A straight line would still be near 836 at frame 1000, so the
  // bound of 200 asks for a steeper fall; by frame 1200 the fade is over.
  EXPECT_LT(out[1000 * 2], 200);
  EXPECT_EQ(out[1200 * 2], 0);
  // The fade must not leave its own last volume behind, or the next Play would be silent.
  EXPECT_EQ(sound.GetVoiceBuffer(0)->GetVolume(), -500);
  uint32_t position = 1;
  sound.GetVoiceBuffer(0)->GetPositions(&position, nullptr);
  EXPECT_EQ(position, 0u);
}

TEST_F(StaticSoundTest, SuspendAndResumeFollowTheDeviceCount) {
  TSoundBuffer sound;
  ASSERT_TRUE(sound.LoadFile(Put("s.wav", PcmWave(Constant(4410, 2, 1000), 44100, 2)), 2));
  sound.Play(true, 1);
  gSoundDevice->Suspend();
  // Suspends are counted: it takes as many Resumes before anything plays, and then only voice 1,
  // which was playing before, comes back.
  gSoundDevice->Suspend();
  EXPECT_FALSE(sound.IsPlaying(-1));
  gSoundDevice->Resume();
  EXPECT_FALSE(sound.IsPlaying(-1));
  gSoundDevice->Resume();
  EXPECT_TRUE(sound.IsPlaying(1));
  EXPECT_FALSE(sound.IsPlaying(0));
}

TEST_F(StaticSoundTest, LoadsFailAsMissingSounds) {
  TSoundBuffer sound;
  EXPECT_FALSE(sound.LoadFile("/game/none.wav", 1));
  EXPECT_FALSE(sound.LoadFile(Put("text.wav", "not a sound at all"), 1));
  soundtest::WaveSpec spec;
  spec.bits = 12;  // not a playable PCM shape
  EXPECT_FALSE(sound.LoadFile(Put("odd.wav", soundtest::WaveFile(spec, std::string(12, '\0'))), 1));
  EXPECT_FALSE(sound.LoadFile(Put("empty.wav", PcmWave({}, 44100, 2)), 1));
  // None of the failed loads may leave a count behind, since the device's release depends on
  // buffers being gone.
  EXPECT_EQ(gSoundBufferCount, 0);
  EXPECT_EQ(sound.Play(false, -1), -1);
  ASSERT_TRUE(sound.LoadFile(Put("ok.wav", PcmWave(Pattern(10, 2), 44100, 2)), 1));
  // A loaded sound refuses a second file until Unload.
  EXPECT_FALSE(sound.LoadFile(Put("ok2.wav", PcmWave(Pattern(10, 2), 44100, 2)), 1));  // loaded
  sound.Unload();
  EXPECT_EQ(gSoundBufferCount, 0);
}

TEST_F(StaticSoundTest, OggSoundsDecodeWholeAndTheFactoryFlipsToTheKindThatWorked) {
  const std::vector<int16_t> sine = soundtest::Sine(22050, 1, 22050, 441, 12000);
  const std::string ogg = Put("s.ogg", EncodeOgg(sine, 22050, 1));
  const std::string wav = Put("s.wav", PcmWave(Pattern(100, 2), 44100, 2));
  // Starts out preferring Ogg. The WAVE file below fails as Ogg, is made as the plain kind, and
  // that kind is then tried first.
  TSoundFactory factory(true);
  std::unique_ptr<TSoundBuffer> a(factory.CreateFromFile(ogg));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(dynamic_cast<TOggSoundBuffer*>(a.get()), nullptr);
  EXPECT_EQ(a->GetDataSize(), 22050u * 2);
  EXPECT_EQ(a->GetVoiceCount(), 8);
  std::unique_ptr<TSoundBuffer> b(factory.CreateFromFile(wav));
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(factory.PrefersOgg());
  EXPECT_EQ(dynamic_cast<TOggSoundBuffer*>(b.get()), nullptr);
  EXPECT_EQ(std::unique_ptr<TSoundBuffer>(factory.CreateFromFile("/game/missing.ogg")), nullptr);

  // The decoded sine, played at 22050 Hz into the 44.1 kHz output, keeps its level.
  a->Play(false, -1);
  // 22050 frames at 22050 Hz last one second, which is 44100 frames of output.
  const std::vector<int16_t> out = Render(44100);
  // The window leaves out the first and last frames, where the sound starts and ends. The expected
  // RMS is about 8485.
  EXPECT_NEAR(soundtest::Rms(out, 2, 0, 1000, 43000), 12000 / std::sqrt(2.0), 400);
}

}  // namespace
