// Movie sound through the mixer, on the capture device: what is written plays once, in order, a
// lead after the first Write; a late or ended feed plays silence (never the ring's old sound);
// a full ring drops what does not fit instead of overwriting what has not played; Flush
// silences; the volume is the voice's attenuation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/headless/audio_headless.h"
#include "platform/movie_audio_mixer.h"

namespace {

using platform::MixerMovieAudio;

platform::AudioFormat Output(uint32_t rate) {
  platform::AudioFormat f;
  f.rate = rate;
  f.bits = 16;
  f.channels = 2;
  return f;
}

// Stereo frames that are never silent: left rises in a saw from `seed`, right is its negative.
std::vector<int16_t> Pattern(size_t frames, int seed) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(1000 + (seed * 7919 + static_cast<int>(i)) % 20000);
    s.push_back(v);
    s.push_back(static_cast<int16_t>(-v));
  }
  return s;
}

size_t Frames(const std::vector<int16_t>& stereo) { return stereo.size() / 2; }

// Index of the first frame that is not silent, or the frame count.
size_t FirstSound(const std::vector<int16_t>& out, size_t from = 0) {
  for (size_t f = from; f < Frames(out); ++f) {
    if (out[2 * f] != 0 || out[2 * f + 1] != 0) return f;
  }
  return Frames(out);
}

class MovieAudioMixerTest : public ::testing::Test {
 protected:
  void Open(uint32_t rate) {
    ASSERT_TRUE(device_.Open(Output(rate)));
    sink_.Begin(44100, 2);
    ASSERT_TRUE(sink_.HasVoice());
  }
  void Write(const std::vector<int16_t>& s) { sink_.Write(s.data(), Frames(s)); }

  platform::CaptureAudioDevice device_;
  MixerMovieAudio sink_{&device_};
};

// The written frames, sample for sample, from frame `at` of the output.
void ExpectPlayed(const std::vector<int16_t>& out, size_t at, const std::vector<int16_t>& s) {
  ASSERT_LE(at + Frames(s), Frames(out));
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(out[2 * at + i], s[i]) << "sample " << i << " of the sound at frame " << at;
  }
}

void ExpectSilentFrom(const std::vector<int16_t>& out, size_t from) {
  EXPECT_EQ(FirstSound(out, from), Frames(out)) << "sound after frame " << from;
}

TEST_F(MovieAudioMixerTest, LateFeedPlaysSilenceNeverTheRingsOldSound) {
  // At the movie's rate every sample comes out as written; at other output rates the count of
  // sounding frames follows the rate. Rendering goes on for three rings after each burst: a ring
  // that kept its old sound would play it again on every turn.
  for (uint32_t rate : {44100u, 22050u, 48000u}) {
    SCOPED_TRACE(rate);
    device_.Close();
    device_.ClearCaptured();
    Open(rate);
    const uint32_t ring = sink_.RingFrames();
    const std::vector<int16_t> first = Pattern(3000, 1);
    const std::vector<int16_t> second = Pattern(5000, 2);
    Write(first);
    device_.Render(3 * ring);
    Write(second);  // late: the cursor passed the end of the first burst long ago
    const size_t secondAt = Frames(device_.Captured());
    device_.Render(3 * ring);
    const std::vector<int16_t>& out = device_.Captured();

    const size_t start = FirstSound(out);
    const size_t secondStart = FirstSound(out, secondAt);
    // The sound starts a lead (two mixer steps) after the Write, not a ring later.
    EXPECT_LE(start, 2u * platform::AudioMixer::kMaxStep + 1);
    EXPECT_LE(secondStart - secondAt, 2u * platform::AudioMixer::kMaxStep + 1);
    if (rate == 44100) {
      ExpectPlayed(out, start, first);
      ExpectPlayed(out, secondStart, second);
    }
    const size_t firstLength = 3000u * rate / 44100;
    const size_t secondLength = 5000u * rate / 44100;
    EXPECT_GE(FirstSound(out, start + firstLength + 2), secondAt);
    ExpectSilentFrom(out, secondStart + secondLength + 2);
    EXPECT_GE(out.size(), 2 * (secondStart + secondLength));
    EXPECT_EQ(sink_.DroppedFrames(), 0u);
  }
}

TEST_F(MovieAudioMixerTest, AFullRingDropsWhatDoesNotFitAndKeepsWhatHasNotPlayed) {
  Open(44100);
  const uint32_t ring = sink_.RingFrames();
  const std::vector<int16_t> a = Pattern(ring, 3);
  Write(a);  // a lead of the ring is before the cursor: the rest of `a` does not fit
  const uint32_t lead = 2 * platform::AudioMixer::kMaxStep;
  const size_t kept = ring - lead;
  EXPECT_EQ(sink_.DroppedFrames(), ring - kept);
  Write(Pattern(500, 4));  // nothing has played: no room at all
  EXPECT_EQ(sink_.DroppedFrames(), ring - kept + 500);
  device_.Render(1000);  // 1000 frames played make room for 1000
  const std::vector<int16_t> b = Pattern(2000, 5);
  Write(b);
  EXPECT_EQ(sink_.DroppedFrames(), ring - kept + 500 + 1000);
  device_.Render(2 * ring);
  const std::vector<int16_t>& out = device_.Captured();
  ASSERT_EQ(FirstSound(out), lead);
  ExpectPlayed(out, lead, std::vector<int16_t>(a.begin(), a.begin() + 2 * kept));
  ExpectPlayed(out, lead + kept, std::vector<int16_t>(b.begin(), b.begin() + 2 * 1000));
  ExpectSilentFrom(out, lead + kept + 1000);
}

TEST_F(MovieAudioMixerTest, FlushSilencesAtOnceAndTheNextWriteStartsAfresh) {
  Open(44100);
  Write(Pattern(20000, 6));
  device_.Render(5000);
  ASSERT_LT(FirstSound(device_.Captured()), 5000u);
  sink_.Flush();
  device_.ClearCaptured();
  device_.Render(2 * sink_.RingFrames());
  ExpectSilentFrom(device_.Captured(), 0);
  const std::vector<int16_t> again = Pattern(3000, 7);
  Write(again);
  device_.ClearCaptured();
  device_.Render(2 * sink_.RingFrames());
  const std::vector<int16_t>& out = device_.Captured();
  EXPECT_EQ(FirstSound(out), 2u * platform::AudioMixer::kMaxStep);
  ExpectPlayed(out, FirstSound(out), again);
  ExpectSilentFrom(out, FirstSound(out) + 3000);
}

TEST_F(MovieAudioMixerTest, VolumeIsTheVoicesAttenuationAndOutOfRangeIsRefused) {
  struct Case {
    int32_t volume;
    bool accepted;
    int32_t level;  // the output of a constant 16000 (the volume in force)
  };
  const Case cases[] = {
      {0, true, 16000},     {-600, true, 8019},  {-2000, true, 1600}, {-10000, true, 0},
      {1, false, 0},        {-10001, false, 0},  {INT32_MIN, false, 0},
  };
  Open(44100);
  int32_t inForce = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    // Set before Begin or on the playing voice: both reach the voice.
    for (bool beforeBegin : {true, false}) {
      SCOPED_TRACE(beforeBegin ? "before Begin" : "while playing");
      if (beforeBegin) {
        EXPECT_EQ(sink_.SetVolume(c.volume), c.accepted);
        sink_.Begin(44100, 2);
      } else {
        sink_.Begin(44100, 2);
        sink_.SetVolume(inForce);
      }
      Write(std::vector<int16_t>(2 * 8000, 16000));
      if (!beforeBegin) {
        EXPECT_EQ(sink_.SetVolume(c.volume), c.accepted);
      }
      if (c.accepted) inForce = c.volume;
      device_.ClearCaptured();
      device_.Render(6000);
      const int32_t expected = c.accepted ? c.level : static_cast<int32_t>(std::lrint(
                                                          16000 * std::pow(10.0, inForce / 2000.0)));
      EXPECT_NEAR(device_.Captured()[2 * 5000], expected, 1);
      EXPECT_NEAR(device_.Captured()[2 * 5000 + 1], expected, 1);
    }
  }
}

TEST_F(MovieAudioMixerTest, WithoutAnOpenDeviceThereIsNoVoiceAndWritesAreHarmless) {
  platform::NullAudioDevice none;
  for (platform::AudioDevice* device : {static_cast<platform::AudioDevice*>(&none),
                                        static_cast<platform::AudioDevice*>(&device_)}) {
    MixerMovieAudio sink(device);  // the capture device is not open yet
    sink.Begin(44100, 2);
    EXPECT_FALSE(sink.HasVoice());
    const std::vector<int16_t> s = Pattern(100, 8);
    sink.Write(s.data(), 100);
    sink.Flush();
    EXPECT_TRUE(sink.SetVolume(-100));
  }
  // Formats the mixer cannot play make no voice either.
  ASSERT_TRUE(device_.Open(Output(44100)));
  for (auto [rate, channels] : {std::pair{44100, 3}, std::pair{44100, 0}, std::pair{50, 2}}) {
    sink_.Begin(rate, channels);
    EXPECT_FALSE(sink_.HasVoice()) << rate << " Hz, " << channels << " channels";
  }
  EXPECT_EQ(device_.Mixer().VoiceCount(), 0);
}

}  // namespace
