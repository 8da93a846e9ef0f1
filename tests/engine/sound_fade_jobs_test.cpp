// The sound fade jobs: volumes along the fade, the shortest fade, skipping, holding the thread,
// what finishing leaves on the channel (and that it never waits for the sound), the saved form
// with its damage checks, and what an effect fade has to save.
#include "engine/sound_fade_jobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/archive.h"
#include "base/stream.h"
#include "platform/headless/audio_headless.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "sound/music.h"
#include "sound/sound_device.h"
#include "support/error_code.h"
#include "support/constant_wave.h"
#include "support/temp_disk.h"

namespace {

using wave_bytes::ConstantWave;
using wave_bytes::Le16;


class FakeHost : public TSoundFadeHost {
 public:
  explicit FakeHost(gMusic* sound) : sound_(sound) {}
  int32_t GetClock() override { return clock; }
  bool IsSuspended() override { return suspended; }
  bool IsSkipping() override { return skipping; }
  void RequestRedraw() override { ++redraws; }
  gMusic* GetSound() override { return sound_; }

  int32_t clock = 1000;
  bool suspended = false;
  bool skipping = false;
  int32_t redraws = 0;

 private:
  gMusic* sound_;
};

// A sound manager on the capture device, so sounds really play and every sample can be heard.
class SoundFadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locator_.SetRoot("/game");
    disk_.Write("/game/se.wav", ConstantWave(44100, 16000));
    disk_.Write("/game/bgm.wav", ConstantWave(44100, 8000));
    ASSERT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0);
    ASSERT_TRUE(music_.Init(&master_));
  }
  void TearDown() override {
    music_.Release();
    delete gSoundDevice;
  }

  // Steps the job at a clock time.
  void StepAt(Dwarf& job, int32_t clock) {
    host_.clock = clock;
    job.Step();
  }
  std::vector<int16_t> Render(uint32_t frames) {
    const size_t at = capture_.Captured().size();
    capture_.Render(frames);
    return std::vector<int16_t>(capture_.Captured().begin() + static_cast<long>(at),
                                capture_.Captured().end());
  }
  static int16_t Peak(const std::vector<int16_t>& samples) {
    int16_t peak = 0;
    for (int16_t s : samples) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    return peak;
  }
  std::string Save(Dwarf& job) {
    TMemoryStream stream;
    TArchive archive(&stream, true);
    job.Serialize(&archive);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetSize());
  }
  int Load(Dwarf& job, std::string bytes) {
    TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    TArchive archive(&stream, false);
    return ErrorOf([&] { job.Serialize(&archive); });
  }

  TempDisk disk_;
  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  TFileLocator locator_;
  TSettings settings_;
  TSoundMaster master_;
  gMusic music_{&settings_};
  FakeHost host_{&music_};
};

TEST_F(SoundFadeTest, VolumesFollowTheFadeAndAShortFadeLastsAtLeast100Ms) {
  struct Case {
    const char* what;
    int32_t time;
    int32_t at;
    int32_t volume;
  };
  // A fade-in of the music from its volume 200 over 1000 ms.
  const Case cases[] = {
      {"start", 1000, 0, 0},      {"half way", 1000, 500, 100}, {"end", 1000, 1000, 200},
      {"beyond", 1000, 5000, 200}, {"50 is 100", 50, 50, 100},   {"50 ends at 100", 50, 100, 200},
      {"0 is 100", 0, 50, 100},    {"negative", -7, 99, 198},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BgmFadeDwarf fade(&host_);
    music_.GetBgm()->SetVolume(200);
    host_.clock = 1000;
    fade.PlayFadeIn(nullptr, "bgm.wav", 0, c.time);
    EXPECT_EQ(music_.GetBgm()->GetVolume(false), 0);
    StepAt(fade, 1000 + c.at);
    EXPECT_EQ(music_.GetBgm()->GetVolume(false), c.volume);
    EXPECT_EQ(fade.IsFinished(), c.at >= std::max(c.time, 100));
  }
}

TEST_F(SoundFadeTest, AClockBeforeTheStartCountsAsTheStartAndTheWrapIsSigned) {
  SeFadeDwarf fade(3, &host_);
  music_.GetSeChannel(3)->SetVolume(255);
  host_.clock = -100;  // just before the clock wraps
  fade.FadeTo(nullptr, 55, 0, 1000);
  StepAt(fade, -200);
  EXPECT_EQ(music_.GetSeChannel(3)->GetVolume(false), 255);
  StepAt(fade, 400);  // 500 ms after the start, across the wrap
  EXPECT_EQ(music_.GetSeChannel(3)->GetVolume(false), 155);
  EXPECT_FALSE(fade.IsFinished());
}

TEST_F(SoundFadeTest, SkippingCompletesAFadeAtItsTargetAndSuspensionStopsIt) {
  SeFadeDwarf fade(4, &host_);
  music_.GetSeChannel(4)->SetVolume(240);
  fade.FadeTo(nullptr, 40, 0, 1000);
  host_.suspended = true;
  StepAt(fade, 1500);
  EXPECT_EQ(music_.GetSeChannel(4)->GetVolume(false), 240);
  host_.suspended = false;
  host_.skipping = true;
  StepAt(fade, 1100);
  EXPECT_TRUE(fade.IsFinished());
  EXPECT_EQ(music_.GetSeChannel(4)->GetVolume(false), 40);
}

TEST_F(SoundFadeTest, TheThreadIsHeldOnlyWithBothFlagBits) {
  for (int32_t flags : {0, 1, 2, 4, 6, 7}) {
    SCOPED_TRACE(flags);
    SeFadeDwarf fade(0, &host_);
    fade.FadeOut(nullptr, flags, 500);
    EXPECT_EQ(fade.HoldsThread(), (flags & 6) == 6);
    EXPECT_FALSE(fade.IsFinished());
  }
}

// The fade-out's end stops the channel through the mixer's ramp: Finish returns at once, even
// on a device nobody renders (a wait for the channel to fall silent would never return), and
// the sound has died away within the ramp.
TEST_F(SoundFadeTest, FinishingAFadeOutNeverWaitsForTheSound) {
  gSe* se = music_.GetSeChannel(9);
  ASSERT_TRUE(se->SetName("se.wav", true));
  se->SetVolume(200);
  ASSERT_TRUE(se->Play(true));
  gBgm* bgm = music_.GetBgm();
  ASSERT_TRUE(bgm->Open("bgm.wav"));
  bgm->SetVolume(180);
  ASSERT_TRUE(bgm->Play(true));
  Render(1024);
  ASSERT_GT(Peak(Render(256)), 0);

  SeFadeDwarf seFade(9, &host_);
  BgmFadeDwarf bgmFade(&host_);
  seFade.FadeOut(nullptr, 6, 1000);
  bgmFade.FadeOut(nullptr, 6, 1000);
  StepAt(seFade, 1500);
  StepAt(bgmFade, 1500);
  EXPECT_EQ(se->GetVolume(false), 100);
  EXPECT_EQ(bgm->GetVolume(false), 90);
  const int16_t during = Peak(Render(256));
  // Finished early (as a command settling its channel does): no render in between.
  seFade.Finish();
  bgmFade.Finish();
  EXPECT_TRUE(seFade.IsFinished());
  EXPECT_FALSE(seFade.HoldsThread());
  EXPECT_FALSE(se->IsPlaying());
  EXPECT_FALSE(bgm->IsPlaying());
  // The effect keeps the fade's end volume 0; the music gets its own back for the next piece.
  EXPECT_EQ(se->GetVolume(false), 0);
  EXPECT_EQ(bgm->GetVolume(false), 180);
  // The stop ramps (25 and 50 ms) go down from where the fade was: the volume given back to
  // the music never sounds in them.
  EXPECT_LE(Peak(Render(44100 / 10)), during);
  EXPECT_EQ(Peak(Render(4410)), 0);
  // The next effect on that channel plays at volume 0 until the script sets it.
  ASSERT_TRUE(se->SetName("se.wav", true));
  ASSERT_TRUE(se->Play(false));
  EXPECT_EQ(Peak(Render(2048)), 0);
}

TEST_F(SoundFadeTest, AFadeToAVolumeLeavesTheMusicAtTheTargetAndFinishingTwiceDoesNothing) {
  gBgm* bgm = music_.GetBgm();
  bgm->SetVolume(100);
  BgmFadeDwarf fade(&host_);
  fade.FadeTo(nullptr, 300, 0, 400);  // clamped to 255
  EXPECT_EQ(fade.GetVolTarget(), 255);
  EXPECT_EQ(fade.GetVol(), 255);
  StepAt(fade, 1400);
  EXPECT_TRUE(fade.IsFinished());
  EXPECT_EQ(bgm->GetVolume(false), 255);
  bgm->SetVolume(30);
  fade.Finish();
  EXPECT_EQ(bgm->GetVolume(false), 30);
}

TEST_F(SoundFadeTest, ASaveTakenDuringAFadeContinuesWhereItWas) {
  music_.GetBgm()->SetVolume(255);
  BgmFadeDwarf fade(&host_);
  fade.SetDefTime(700);
  host_.clock = 5000;
  fade.FadeOut(nullptr, 0, 1000);
  host_.clock = 5300;
  const std::string saved = Save(fade);

  BgmFadeDwarf loaded(&host_);
  host_.clock = 90000;
  ASSERT_EQ(Load(loaded, saved), 0);
  EXPECT_FALSE(loaded.IsFinished());
  EXPECT_EQ(loaded.GetDefTime(), 700);
  EXPECT_EQ(loaded.GetType(), SoundFadeOut);
  EXPECT_EQ(loaded.GetTime(), 1000);
  EXPECT_EQ(loaded.GetStartTime(), 90000u - 300u);
  StepAt(loaded, 90200);  // 500 ms into the fade
  EXPECT_EQ(music_.GetBgm()->GetVolume(false), 255 - 255 * 500 / 1000);

  // A fade longer than the saved form can hold is as long as it can hold, and loads again.
  BgmFadeDwarf longest(&host_);
  longest.FadeOut(nullptr, 0, 100000);
  EXPECT_EQ(longest.GetTime(), 32767);
  BgmFadeDwarf longLoaded(&host_);
  EXPECT_EQ(Load(longLoaded, Save(longest)), 0);
  EXPECT_EQ(longLoaded.GetTime(), 32767);

  // An idle job saves only its job state and DefTime.
  BgmFadeDwarf idle(&host_);
  const std::string idleBytes = Save(idle);
  EXPECT_LT(idleBytes.size(), saved.size());
  BgmFadeDwarf back(&host_);
  EXPECT_EQ(Load(back, idleBytes), 0);
  EXPECT_TRUE(back.IsFinished());
}

TEST_F(SoundFadeTest, ADamagedSaveIsRefusedAndChangesNothingOfTheFade) {
  SeFadeDwarf fade(5, &host_);
  fade.FadeTo(nullptr, 99, 0, 800);
  const std::string good = Save(fade);
  // The five 16-bit values follow DefTime; find them by their order: Type 2, Vol, VolStart,
  // VolTarget 99, Time 800.
  const std::string pattern = Le16(2) + Le16(255) + Le16(255) + Le16(99) + Le16(800);
  const size_t at = good.find(pattern);
  ASSERT_NE(at, std::string::npos);
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  };
  const Case cases[] = {
      {"type 3", 0, 3},        {"negative type", 0, 0xFFFF}, {"volume 256", 2, 256},
      {"start -1", 4, 0xFFFF}, {"target 300", 6, 300},       {"time 0", 8, 0},
      {"negative time", 8, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(at + c.offset, 2, Le16(c.value));
    SeFadeDwarf target(5, &host_);
    target.SetDefTime(1234);
    target.FadeTo(nullptr, 10, 0, 300);
    target.Finish();
    EXPECT_EQ(Load(target, bad), ErrExchangeCode);
    EXPECT_TRUE(target.IsFinished()) << "the job state too";
    EXPECT_EQ(target.GetDefTime(), 1234);
    EXPECT_EQ(target.GetVolTarget(), 10);
    EXPECT_EQ(target.GetTime(), 300);
    EXPECT_EQ(target.GetType(), SoundFadeTo);
  }
  SeFadeDwarf cut(5, &host_);
  EXPECT_NE(Load(cut, good.substr(0, good.size() - 3)), 0);
}

TEST_F(SoundFadeTest, AnEffectFadeHasSomethingToSaveOnlyWhenItDiffersFromIdle) {
  SeFadeDwarf fade(7, &host_);
  EXPECT_FALSE(fade.IsModified());
  fade.SetDefTime(999);
  EXPECT_TRUE(fade.IsModified());
  fade.Reset();
  EXPECT_FALSE(fade.IsModified());
  fade.FadeOut(nullptr, 0, 100);
  EXPECT_TRUE(fade.IsModified());
  fade.Finish();
  EXPECT_FALSE(fade.IsModified());
  fade.Reset();
  EXPECT_EQ(fade.GetJobCode(), JobSeFade + 7);
  EXPECT_EQ(fade.GetDefTime(), 1000);
  EXPECT_EQ(fade.GetVol(), 255);
  EXPECT_EQ(fade.GetTime(), 1);
  EXPECT_EQ(fade.GetType(), SoundFadeOut) << "a reset keeps the type";
}

}  // namespace
