// The mixer of the audio service, on the capture device: exact unity output, volume and pan in
// hundredths of a dB, resampling, saturation, lock with wrap, counted notifications, the end of
// non-looping data and the stop fade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "platform/headless/audio_headless.h"

namespace {

using platform::AudioBuffer;
using platform::AudioFormat;

AudioFormat Format(uint32_t rate, uint16_t bits, uint16_t channels) {
  AudioFormat f;
  f.rate = rate;
  f.bits = bits;
  f.channels = channels;
  return f;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.Open(Format(44100, 16, 2))); }

  std::unique_ptr<AudioBuffer> Buffer16(const std::vector<int16_t>& samples, uint16_t channels,
                                        uint32_t rate = 44100) {
    auto b = device_.Mixer().CreateBuffer(Format(rate, 16, channels),
                                          static_cast<uint32_t>(samples.size() * 2));
    uint8_t* p1 = nullptr;
    uint32_t n1 = 0;
    EXPECT_TRUE(b->Lock(0, b->GetSize(), &p1, &n1, nullptr, nullptr));
    std::memcpy(p1, samples.data(), n1);
    return b;
  }
  std::vector<int16_t> Render(uint32_t frames) {
    device_.ClearCaptured();
    device_.Render(frames);
    return device_.Captured();
  }

  platform::CaptureAudioDevice device_;
};

TEST_F(MixerTest, UnityVolumeReproducesEverySampleAndLoopsAtTheSeam) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 300; ++i) {
    samples.push_back(static_cast<int16_t>(i * 100 - 15000));
    samples.push_back(static_cast<int16_t>(-i * 90));
  }
  auto b = Buffer16(samples, 2);
  b->Play(true);
  const std::vector<int16_t> out = Render(1000);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], samples[i % samples.size()]) << "sample " << i;
  }
}

TEST_F(MixerTest, AttenuationAndPanFollowHundredthsOfADecibel) {
  struct Case {
    int32_t volume;
    int32_t pan;
    double left;
    double right;
  };
  const Case cases[] = {
      {0, 0, 16000, 16000},
      {-600, 0, 16000 * std::pow(10.0, -0.3), 16000 * std::pow(10.0, -0.3)},
      {-2000, 0, 1600, 1600},
      {-10000, 0, 0, 0},
      {0, -2000, 16000, 1600},   // left pan attenuates the right channel
      {0, 2000, 1600, 16000},
      {0, 10000, 0, 16000},
      {-600, -600, 16000 * std::pow(10.0, -0.3), 16000 * std::pow(10.0, -0.6)},
  };
  for (const Case& c : cases) {
    auto b = Buffer16(std::vector<int16_t>(64, 16000), 1);
    b->SetVolume(c.volume);
    b->SetPan(c.pan);
    b->Play(true);
    const std::vector<int16_t> out = Render(16);
    EXPECT_NEAR(out[0], c.left, 1.0) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[1], c.right, 1.0) << c.volume << " " << c.pan;
  }
}

TEST_F(MixerTest, VoicesAddUpAndSaturate) {
  auto a = Buffer16(std::vector<int16_t>(32, 30000), 1);
  auto b = Buffer16(std::vector<int16_t>(32, 30000), 1);
  auto c = Buffer16(std::vector<int16_t>(32, -1000), 1);
  a->Play(true);
  c->Play(true);
  EXPECT_EQ(Render(4)[0], 29000);
  b->Play(true);
  EXPECT_EQ(Render(4)[0], 32767);  // 59000 saturates
}

TEST_F(MixerTest, ResamplesEightBitAndOtherRates) {
  // 8-bit unsigned, 22050 Hz mono: each source frame covers two output frames, the second
  // half-way to the next value.
  auto b = device_.Mixer().CreateBuffer(Format(22050, 8, 1), 4);
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(b->Lock(0, 4, &p, &n, nullptr, nullptr));
  const uint8_t bytes[4] = {128, 192, 64, 128};
  std::memcpy(p, bytes, 4);
  b->Play(false);
  const std::vector<int16_t> out = Render(8);
  const int16_t expected[8] = {0, 8192, 16384, 0, -16384, -8192, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[static_cast<size_t>(2 * i)], expected[i], 1) << i;
  EXPECT_FALSE(b->IsPlaying());  // the data ended

  // Frequency: the same 22050 Hz sound played at 44100 Hz steps one frame per output frame.
  b->SetFrequency(44100);
  EXPECT_EQ(b->GetFrequency(), 44100u);
  b->Play(false);
  const std::vector<int16_t> fast = Render(4);
  EXPECT_EQ(fast[2], 16384);
  EXPECT_EQ(fast[4], -16384);
}

TEST_F(MixerTest, AShortLoopPlayedFasterThanTheOutputStaysInsideItsBuffer) {
  // One frame at 384 kHz steps almost nine frames of it per output frame (found by fuzzing: the
  // position passed the end by more than one length and was read beyond the buffer).
  for (uint32_t frames : {1u, 3u}) {
    auto b = Buffer16(std::vector<int16_t>(frames * 2, 7000), 2, 384000);
    b->Play(true);
    const std::vector<int16_t> out = Render(100);
    EXPECT_EQ(out[198], 7000) << frames;
    uint32_t play = 0;
    b->GetPositions(&play, nullptr);
    EXPECT_LT(play, frames * 4) << frames;
  }
}

TEST_F(MixerTest, LockWrapsAroundTheEnd) {
  auto b = device_.Mixer().CreateBuffer(Format(44100, 16, 2), 4000);
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  ASSERT_TRUE(b->Lock(3000, 1500, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 500u);
  EXPECT_EQ(p2 + 3000, p1);
  ASSERT_TRUE(b->Lock(0, 4000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_FALSE(b->Lock(4000, 4, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(b->Lock(0, 4001, &p1, &n1, &p2, &n2));
}

TEST_F(MixerTest, NotificationsAreCountedAndNeverLost) {
  // 100 frames of stereo 16-bit; a notification at frame 50 and one on the last byte.
  auto b = Buffer16(std::vector<int16_t>(200, 0), 2);
  auto events = std::make_shared<platform::AudioEvents>(3);
  ASSERT_TRUE(b->SetNotifications(events, {{200, 0}, {399, 1}}, 2));
  EXPECT_FALSE(b->SetNotifications(events, {{400, 0}}, 2));  // beyond the buffer
  b->Play(true);
  // Ten passes in one render: each position signalled once a pass.
  device_.Render(1000);
  EXPECT_EQ(events->Pending(0), 10);
  EXPECT_EQ(events->Pending(1), 10);
  EXPECT_EQ(events->Pending(2), 0);
  b->Stop();
  EXPECT_EQ(events->Pending(2), 1);
  int taken = 0;
  while (events->TryTake() >= 0) ++taken;
  EXPECT_EQ(taken, 21);

  // Non-looping data that ends stops by itself and signals the stop event.
  b->SetPosition(0);
  b->Play(false);
  device_.Render(150);
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_EQ(events->Pending(2), 1);
}

TEST_F(MixerTest, StopFadeRampsToSilenceThenRewindsAndRestoresTheVolume) {
  auto b = Buffer16(std::vector<int16_t>(44100 * 2, 20000), 2);
  b->SetVolume(-300);
  b->Play(true);
  Render(1000);
  b->StopWithFade(25);  // 1102 frames at 44.1 kHz
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_TRUE(b->IsSounding());
  EXPECT_EQ(b->GetVolume(), -300);
  const std::vector<int16_t> out = Render(1500);
  const double start = 20000 * std::pow(10.0, -300 / 2000.0);
  EXPECT_NEAR(out[0], start, 2);
  for (size_t i = 2; i < 1100 * 2; i += 2) ASSERT_LE(out[i], out[i - 2]) << i;
  // Half-way the attenuation is half-way to -10000 in hundredths of a dB.
  EXPECT_NEAR(out[551 * 2], 20000 * std::pow(10.0, -5150 / 2000.0), 20);
  for (size_t i = 1103 * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_FALSE(b->IsSounding());
  EXPECT_EQ(b->GetVolume(), -300);
  uint32_t play = 1;
  b->GetPositions(&play, nullptr);
  EXPECT_EQ(play, 0u);
}

TEST_F(MixerTest, DuplicatesShareTheSamplesButNotThePosition) {
  auto a = Buffer16(std::vector<int16_t>(8, 1000), 2);
  a->SetVolume(-2000);
  auto b = a->Duplicate();
  EXPECT_EQ(b->GetVolume(), -2000);
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(a->Lock(0, 16, &p, &n, nullptr, nullptr));
  const int16_t v = 5000;
  std::memcpy(p, &v, 2);
  b->SetVolume(0);
  b->Play(false);
  EXPECT_EQ(Render(1)[0], 5000);  // written through a, heard through b
  uint32_t pa = 1;
  a->GetPositions(&pa, nullptr);
  EXPECT_EQ(pa, 0u);
  a.reset();  // the duplicate keeps the memory
  b->SetPosition(0);
  b->Play(false);
  EXPECT_EQ(Render(1)[0], 5000);
}

TEST(AudioDevices, TheNullDeviceDoesNotOpenAndInvalidBuffersAreRefused) {
  platform::NullAudioDevice null;
  EXPECT_FALSE(null.Open(Format(44100, 16, 2)));
  EXPECT_FALSE(null.IsOpen());
  platform::CaptureAudioDevice capture;
  EXPECT_FALSE(capture.Open(Format(44100, 24, 2)));
  ASSERT_TRUE(capture.Open(Format(44100, 16, 2)));
  EXPECT_EQ(capture.Mixer().CreateBuffer(Format(44100, 16, 3), 100), nullptr);
  EXPECT_EQ(capture.Mixer().CreateBuffer(Format(44100, 16, 2), 0), nullptr);
  EXPECT_EQ(capture.Mixer().CreateBuffer(Format(50, 16, 2), 100), nullptr);
  EXPECT_EQ(capture.Mixer().CreateBuffer(Format(44100, 16, 2), 65u << 20), nullptr);
}

}  // namespace
