// Streamed sounds on the capture device, their refill step driven by the renders: every sample
// of the data plays, loops are sample-exact at the seam, loop points come from the name options,
// positions fold into the loop, and Stop, StopNow and Play behave as the music channel needs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio.h"
#include "platform/sdl/audio_sdl.h"
#include "sound/sound_stream.h"
#include "sound_fixtures.h"

namespace {

using soundtest::Pattern;
using soundtest::PcmWave;

class StreamTest : public SoundTest {
 protected:
  // The expected output of data played from frame `from`, looping back to `loopStart` at its
  // end, for `frames` frames (stereo).
  static std::vector<int16_t> Expected(const std::vector<int16_t>& data, uint32_t from,
                                       uint32_t loopStart, uint32_t frames) {
    const uint32_t total = static_cast<uint32_t>(data.size() / 2);
    std::vector<int16_t> out;
    uint32_t at = from;
    for (uint32_t i = 0; i < frames; ++i) {
      if (at >= total) at = loopStart;
      out.push_back(data[2 * at]);
      out.push_back(data[2 * at + 1]);
      ++at;
    }
    return out;
  }
};

TEST_F(StreamTest, NameOptionsGiveTheLoopStart) {
  const std::string path = Put("m.wav", PcmWave(Pattern(44100 * 4, 2), 44100, 2));
  struct Case {
    std::string options;
    uint32_t samples;
    uint32_t ms;
  };
  const Case cases[] = {
      {";is88200", 88200, 0},
      {";it1500;is10", 66150, 1500},  // the ms form wins once the format is known
      {";is10;it1500", 66150, 1500},
      {";ix5;is300", 300, 0},         // ";i" and another letter is skipped
      {";q;is300", 0, 0},             // any other option ends the list
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    TSoundStream stream;
    ASSERT_TRUE(stream.LoadFile(path + c.options, 1)) << c.options;
    EXPECT_EQ(stream.GetName(), path);
    EXPECT_EQ(stream.GetLoopStartSamples(), c.samples) << c.options;
    EXPECT_EQ(stream.GetLoopStartMs(), c.ms) << c.options;
    EXPECT_EQ(stream.GetLoopStartBytes(), c.samples * 4) << c.options;
  }
  TSoundStream stream;
  ASSERT_TRUE(stream.LoadFile(path, 1));
  EXPECT_EQ(stream.GetSegmentSize(), 8192u * 4);  // 16 segments of 8192 frames at 44.1 kHz
  EXPECT_EQ(stream.GetBufferSize(), 131072u * 4);
  EXPECT_EQ(stream.GetLengthMs(), 4096);          // bytes * 1024 / byte rate
}

TEST_F(StreamTest, EveryFrameOfAOneShotPlaysAndTheStreamStopsByItself) {
  // One shorter than the ring and one several rings long (the old stop rule cut its last
  // segment).
  for (uint32_t frames : {30000u, 300007u}) {
    const std::vector<int16_t> data = Pattern(frames, 2);
    TSoundStream stream;
    ASSERT_TRUE(stream.LoadFile(Put("one.wav", PcmWave(data, 44100, 2)), 1));
    ASSERT_EQ(stream.Play(false, 0), 0);
    EXPECT_TRUE(stream.IsPlaying(0));
    const std::vector<int16_t> out = Render(frames + 44100);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(out[i], data[i]) << frames << " " << i;
    for (size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << frames << " " << i;
    EXPECT_FALSE(stream.IsPlaying(0)) << frames;
    EXPECT_FALSE(stream.HasRefillThread());
  }
}

TEST_F(StreamTest, LoopsAreSampleExactAtTheSeam) {
  struct Case {
    uint32_t frames;
    std::string options;
    uint32_t loopStart;  // frames
  };
  const Case cases[] = {
      {50000, "", 0},
      {150001, ";is40000", 40000},
      {20000, ";it100", 4410},
      {20000, ";is20000", 0},    // a loop start at the end loops from the start
      {20000, ";is999999", 0},   // and one past it too (it used to leave a stale ring looping)
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> data = Pattern(c.frames, 2);
    TSoundStream stream;
    ASSERT_TRUE(stream.LoadFile(Put("loop.wav", PcmWave(data, 44100, 2)) + c.options, 1));
    ASSERT_EQ(stream.Play(true, 0), 0);
    const uint32_t frames = c.frames * 3 + 1000;
    const std::vector<int16_t> out = Render(frames);
    const std::vector<int16_t> expected = Expected(data, 0, c.loopStart, frames);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], expected[i]) << c.frames << c.options << " sample " << i;
    }
    EXPECT_TRUE(stream.IsPlaying(0));
    stream.Stop(0);
  }
}

TEST_F(StreamTest, PositionsFoldIntoTheLoop) {
  // 10 s with a 2 s loop start: after three passes the position is 2 s + (played - 2 s) mod 8 s.
  const uint32_t rate = 4000;  // small rate, same rule
  const std::vector<int16_t> data = Pattern(rate * 10, 2);
  TSoundStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("pos.wav", PcmWave(data, rate, 2)) + ";it2000", 1));
  ASSERT_EQ(stream.Play(true, 0), 0);
  // The output runs at 44.1 kHz: 4000 Hz data advances 4000 frames a second of output.
  Render(44100 * 27);
  const uint64_t played = stream.GetPlayedBytes();
  EXPECT_GT(played, uint64_t{rate} * 4 * 26);
  const uint64_t loop = uint64_t{rate} * 2 * 4;
  const uint64_t size = uint64_t{rate} * 10 * 4;
  EXPECT_EQ(stream.GetPosition(), loop + (played - loop) % (size - loop));

  // An empty data chunk is a missing sound, and an unloaded stream's position is 0.
  TSoundStream empty;
  EXPECT_FALSE(empty.LoadFile(Put("empty.wav", PcmWave({}, 44100, 2)), 1));
  EXPECT_EQ(empty.GetPosition(), 0u);
}

TEST_F(StreamTest, PlayAfterStopNowResumesAndAfterStopStartsOver) {
  const std::vector<int16_t> data = Pattern(200000, 2);
  TSoundStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("r.wav", PcmWave(data, 44100, 2)), 1));
  ASSERT_EQ(stream.Play(false, 0), 0);
  Render(70000);
  EXPECT_TRUE(stream.StopNow(0));
  EXPECT_FALSE(stream.IsPlaying(0));
  EXPECT_EQ(stream.GetPosition(), 70000u * 4);
  ASSERT_EQ(stream.Play(false, 0), 0);
  std::vector<int16_t> out = Render(2000);
  const std::vector<int16_t> resumed = Expected(data, 70000, 0, 2000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], resumed[i]) << i;

  EXPECT_TRUE(stream.Stop(0));
  EXPECT_FALSE(stream.IsPlaying(0));
  Render(3000);  // the 50 ms fade
  ASSERT_EQ(stream.Play(false, 0), 0);
  out = Render(1000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], data[i]) << i;
}

TEST_F(StreamTest, StopFadesOverFiftyMilliseconds) {
  TSoundStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("f.wav", PcmWave(soundtest::Constant(100000, 2, 12000), 44100, 2)), 1));
  stream.Play(true, 0);
  Render(1000);
  stream.Stop(0);
  const std::vector<int16_t> out = Render(3000);
  EXPECT_GT(out[0], 11000);
  EXPECT_GT(out[1000 * 2], 0);
  EXPECT_LT(out[2150 * 2], 100);
  EXPECT_EQ(out[2300 * 2], 0);
}

TEST_F(StreamTest, EightBitDataIsPaddedWithItsOwnSilence) {
  soundtest::WaveSpec spec;
  spec.bits = 8;
  spec.channels = 1;
  spec.rate = 11025;
  std::string data(5000, '\x90');
  TSoundStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("e.wav", soundtest::WaveFile(spec, data)), 1));
  ASSERT_EQ(stream.Play(false, 0), 0);
  platform::AudioBuffer* ring = stream.GetVoiceBuffer(0);
  ASSERT_NE(ring, nullptr);
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(ring->Lock(0, ring->GetSize(), &p, &n, nullptr, nullptr));
  EXPECT_EQ(p[4999], 0x90);
  for (uint32_t i = 5000; i < n; ++i) ASSERT_EQ(p[i], 0x80) << i;
  const std::vector<int16_t> out = Render(44100);
  EXPECT_EQ(out[0], 0x10 * 256);
  EXPECT_EQ(out[30000 * 2], 0);
  EXPECT_FALSE(stream.IsPlaying(0));
}

TEST_F(StreamTest, OggStreamsPlayWhatVorbisfileDecodes) {
  const std::vector<int16_t> sine = soundtest::Sine(70000, 2, 44100, 500, 9000);
  const std::string ogg = soundtest::EncodeOgg(sine, 44100, 2);
  TOggStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("m.ogg", ogg), 1));
  EXPECT_EQ(stream.GetDataSize(), 70000u * 4);
  ASSERT_EQ(stream.Play(false, 0), 0);
  const std::vector<int16_t> out = Render(80000);
  EXPECT_FALSE(stream.IsPlaying(0));
  EXPECT_NEAR(soundtest::Rms(out, 2, 0, 1000, 69000), 9000 / std::sqrt(2.0), 150);
  EXPECT_EQ(out[70500 * 2], 0);
  // A WAVE file is not an Ogg stream, and a PCM stream does not take Ogg.
  TOggStream notOgg;
  EXPECT_FALSE(notOgg.LoadFile(Put("w.wav", PcmWave(Pattern(100, 2), 44100, 2)), 1));
  TSoundStream notWave;
  EXPECT_FALSE(notWave.LoadFile("/game/m.ogg", 1));
}

TEST_F(StreamTest, CompressedWaveStreamsConvertToThePrimaryFormat) {
  const std::vector<int16_t> sine = soundtest::Sine(22050, 1, 22050, 440, 10000);
  const std::string file = soundtest::EncodeWave("adpcm_ms", 2, sine, 22050, 1);
  ASSERT_FALSE(file.empty());
  TAcmStream stream;
  ASSERT_TRUE(stream.LoadFile(Put("adpcm.wav", file), 1));
  TWaveFormat format;
  ASSERT_TRUE(stream.GetFormat(&format));
  EXPECT_EQ(format, TWaveFormat::Pcm(44100, 16, 2));
  EXPECT_EQ(stream.GetDataSize(), 44100u * 4);
  ASSERT_EQ(stream.Play(true, 0), 0);
  const std::vector<int16_t> out = Render(44100 * 3);
  EXPECT_NEAR(soundtest::Rms(out, 2, 1, 2000, 44100 * 3), 10000 / std::sqrt(2.0), 400);
  EXPECT_TRUE(stream.IsPlaying(0));
}

// The real backend once, on SDL's "dummy" driver: the refill runs on its own thread, ends by
// itself at the end of the data, and is joined by the next call.
TEST(SdlAudioBackend, StreamsRefillOnTheirThreadAndTheThreadIsJoined) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TempDisk disk;
  platform::SdlAudioDevice sdl;
  platform::ScopedService<platform::AudioDevice> guard(&platform::ServiceSet::audio, &sdl);
  ASSERT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0);
  ASSERT_TRUE(sdl.IsOpen());
  EXPECT_FALSE(gSoundDevice->IsDrivenByHand());
  disk.Write("/game/t.wav", PcmWave(Pattern(8000, 2), 44100, 2));
  {
    TSoundStream stream;
    ASSERT_TRUE(stream.LoadFile("/game/t.wav", 1));
    ASSERT_EQ(stream.Play(false, 0), 0);
    EXPECT_TRUE(stream.HasRefillThread());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stream.IsPlaying(0) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(stream.IsPlaying(0));
    ASSERT_EQ(stream.Play(true, 0), 0);  // joins the thread that ended by itself
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(stream.IsPlaying(0));
    EXPECT_TRUE(stream.Stop(0));
    EXPECT_FALSE(stream.HasRefillThread());
    ASSERT_EQ(stream.Play(true, 0), 0);
  }  // the destructor stops and joins
  delete gSoundDevice;
  sdl.Close();
}

}  // namespace
