// The sound, CD and movie commands and the speaking commands run from scripts on a scene hub
// whose sound device is the capture backend: what each leaves on the channels, the fade jobs,
// the CD device, the movie player, the message frames and the script warnings.
#include "scene/sound_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/actor.h"
#include "engine/core.h"
#include "engine/sound_fade_jobs.h"
#include "graphics/movie_player.h"
#include "platform/cd_audio.h"
#include "platform/headless/audio_headless.h"
#include "scene/doc_set.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "sound/music.h"
#include "sound/sound_device.h"
#include "support/constant_wave.h"
#include "support/hub_devices.h"
#include "doc_test_support.h"

namespace {

using wave_bytes::ConstantWave;


// Each test runs a script with Run, then reads what it left through the accessors, which
// dereference hub_ and so work only after Run. Then starts a second script on the same hub, so
// channels, streams and documents carry over.
class SoundCommandsTest : public HubDevicesTest {
 public:
  // The members are built before this body runs, so the capture backend and the fake CD are
  // already in place when the sound device is created.
  SoundCommandsTest() {
    screen_.SetSizeAndLayers(800, 600, 256);
    locator_.ResetRoot();
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT done\n"));
    disk_.Write("/game/se.wav", ConstantWave(44100, 16000));
    disk_.Write("/game/voice.wav", ConstantWave(44100, 12000));
    disk_.Write("/game/bgm.wav", ConstantWave(88200, 8000));
    // The low byte is minutes and the next one seconds: 0x000401 is 1 minute 4 seconds.
    cd_.tracks = {0x000300, 0x000401, 0x000500, 0x000600};  // 3 s, 1:04, 5 s, 6 s (MSF)
    EXPECT_EQ(CreateSoundDevice(nullptr, nullptr, 44100, 16, true), 0);
  }
  ~SoundCommandsTest() override {
    // As a member, hub_ would otherwise be destroyed after this body, and so after the device
    // deleted below. Resetting it here lets the hub go while the device still exists.
    hub_.reset();
    delete gSoundDevice;
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The string is built from the byte range, so zero bytes in an assembled script are kept.
    disk_.Write("/game/" + name, std::string(bytes.begin(), bytes.end()));
  }

  // Starts a hub on the script (warnings on) and runs it to its end.
  void Run(const std::string& lines) {
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(".label START\n" + lines + "\n"));
    hub_ = std::make_unique<TSceneEngine>();
    hub_->GetSettings()->ScreenSize = TSize{800, 600};
    // At a text interval of 0 a text is written in one pass, so no frames are spent on typing.
    hub_->GetSettings()->Status.TextInterval = 0;
    ASSERT_TRUE(hub_->Init(&window_, &screen_, &master_, &input_));
    // Switched on before the script starts, so that its very first command can already warn.
    Core().SetWarningsEnabled(true);
    ASSERT_TRUE(hub_->RunScript("", ""));
    // The cap of 400 frames is 6.4 s of virtual time. Reaching it is not reported as a failure, so
    // a test must check for itself that the script got where it should.
    for (int i = 0; i < 400 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
      // 16 ms at 44100 Hz is 705.6 samples, rounded up to 706.
      capture_.Render(706);
    }
  }

  // Runs the script's label on a new thread 0 to its end.
  void Then(const std::string& label) {
    // The old thread 0 is removed first, so that the label does not run beside it. The frame loop
    // has the same cap as the one in Run.
    Core().DeleteThread(0);
    ASSERT_TRUE(Core().StartScript("", label));
    for (int i = 0; i < 400 && hub_->RunFrame(); ++i) {
      screen_.ClearDirty();
      clock_.Advance(16);
      capture_.Render(706);
    }
  }

  gCore& Core() { return *hub_->GetCore(); }
  gMusic& Music() { return *hub_->GetSound(); }
  gSe& Se(int32_t n) { return *Music().GetSeChannel(n); }
  // The core hands the job out as its base type and the cast is unchecked, so n must be a channel
  // that has a fade job.
  SeFadeDwarf& SeFade(int32_t n) { return *static_cast<SeFadeDwarf*>(Core().GetSeFadeJob(n)); }
  BgmFadeDwarf& BgmFade() { return *static_cast<BgmFadeDwarf*>(Core().GetSingletonJob(JobBgmFade)); }
  // The texts of the warning boxes shown.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& shown : box_.GetShown()) out.push_back(shown.text);
    return out;
  }
  // Looks for the part anywhere in a warning, so tests depend on a command or file name and not on
  // the full wording.
  bool Warned(const std::string& part) const {
    for (const std::string& text : Warnings()) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Each device is declared before the guard that points to it. Members are destroyed in reverse
  // order, so the guard goes first and never outlives its device.
  platform::CaptureAudioDevice capture_;
  platform::ScopedService<platform::AudioDevice> audioGuard_{&platform::ServiceSet::audio,
                                                             &capture_};
  platform::FakeCdAudio cd_;
  platform::ScopedService<platform::CdAudio> cdGuard_{&platform::ServiceSet::cdAudio, &cd_};
  std::unique_ptr<TSceneEngine> hub_;
};

// 0x1601 plays a file on a channel, and bit 0 of its optional third argument loops it. 0x1602
// stops a channel and 0x1603 sets its volume.
TEST_F(SoundCommandsTest, EffectsPlayLoopStopAndTakeTheirVolume) {
  Run("    Cmd 0x1601, 3, \"se.wav\", 1\n"
      "    Cmd 0x1601, 4, \"se.wav\"\n"
      "    Cmd 0x1603, 4, 120\n"
      "    Cmd 0x1601, 5, \"se.wav\", 1\n"
      "    Cmd 0x1602, 5\n"
      "    Cmd 0x1601, 255, \"voice.wav\"\n");
  // Looping keeps the channel sounding however many frames Run has rendered.
  EXPECT_TRUE(Se(3).IsPlaying());
  EXPECT_TRUE(Se(3).GetLoop());
  EXPECT_EQ(Se(3).GetName(), "se.wav");
  EXPECT_FALSE(Se(4).GetLoop());
  EXPECT_EQ(Se(4).GetVolume(false), 120);
  // Channel 5 was looping, so it cannot simply have run out: the stop command silenced it.
  EXPECT_FALSE(Se(5).IsPlaying());
  EXPECT_EQ(Se(255).GetName(), "voice.wav") << "255 is the voice channel";
  EXPECT_TRUE(Warnings().empty());
}

// Channels run from 0 to 255. The numbers sit just outside both ends and far beyond, and between
// them go to the play, stop, volume and fade time commands, among others.
TEST_F(SoundCommandsTest, ChannelsOutsideTheirRangeAreIgnoredWithAWarning) {
  Run("    Cmd 0x1601, 256, \"se.wav\", 1\n"
      "    Cmd 0x1601, -1, \"se.wav\"\n"
      "    Cmd 0x1602, 1000\n"
      "    Cmd 0x1603, -5, 10\n"
      "    Cmd 0x1604, 70000, 5\n"
      "    Cmd 0x1605, 256\n");
  // A number must not be cut to a byte: 256 would become 0 and start a loop on channel 0, which
  // this check would catch.
  for (int32_t n = 0; n < 255; ++n) EXPECT_FALSE(Se(n).IsPlaying()) << n;
  EXPECT_TRUE(Warned("channel 256"));
  EXPECT_TRUE(Warned("channel -1"));
  EXPECT_TRUE(Warned("channel 1000"));
  EXPECT_TRUE(Warned("channel 70000"));
  // One warning per command. Channel 256 is used twice, and the command for channel -5 is covered
  // by this count alone.
  EXPECT_EQ(Warnings().size(), 6u);
}

TEST_F(SoundCommandsTest, FilesThatCannotBeOpenedGiveTheirWarnings) {
  // Unlike the other names in this test, this file exists, so it exercises the content check and
  // not the lookup.
  disk_.Write("/game/noise.xyz", "no sound, whatever its name says");
  Run("    Cmd 0x1601, 2, \"none.wav\"\n"
      "    Cmd 0x1601, 3, \"noise.xyz\"\n"
      "    Cmd 0x1620, \"nobody.wav\"\n"
      "    Cmd 0x1681, \"nomusic.ogg\"\n"
      "    Cmd 0x2104, 3, \"noact.wav\"\n");
  EXPECT_TRUE(Warned("#se.play"));
  EXPECT_TRUE(Warned("none.wav"));
  EXPECT_TRUE(Warned("noise.xyz")) << "a file of an unknown kind is a missing sound";
  // The # matters: "#act.voice" does not contain "#voice", so the speaker command's warning cannot
  // satisfy this line.
  EXPECT_TRUE(Warned("#voice"));
  EXPECT_TRUE(Warned("#bgm.play"));
  EXPECT_TRUE(Warned("#act.voice"));
  EXPECT_TRUE(Warned("noact.wav"));
}

TEST_F(SoundCommandsTest, FadeFlagsRunTheChannelsFadeJobOverItsDefaultTime) {
  // 0x1604 and 0x1684 set the default fade time of an effect channel and of the music. They come
  // first because the play commands that follow give no time of their own. Flags 3 are bit 0,
  // loop, and bit 1, fade in.
  Run("    Cmd 0x1604, 6, 400\n"
      "    Cmd 0x1601, 6, \"se.wav\", 3\n"
      "    Cmd 0x1684, 2500\n"
      "    Cmd 0x1681, \"bgm.wav\", 3\n");
  // The default is kept apart from the time of the fade that was started; here the second was
  // taken from the first.
  EXPECT_EQ(SeFade(6).GetDefTime(), 400);
  EXPECT_EQ(SeFade(6).GetTime(), 400);
  EXPECT_EQ(SeFade(6).GetType(), SoundFadeIn);
  EXPECT_TRUE(Se(6).GetLoop());
  EXPECT_EQ(BgmFade().GetTime(), 2500);
  EXPECT_EQ(Music().GetBgmSoundName(), "bgm.wav");
  EXPECT_TRUE(Music().IsBgmPlaying());
}

TEST_F(SoundCommandsTest, ACommandFinishesTheFadeRunningOnItsChannelFirst) {
  // A fade-out over 10 s, then a volume change at once: the fade is completed (the channel is
  // stopped at volume 0) before the new volume applies.
  Run("    Cmd 0x1601, 7, \"se.wav\", 1\n"
      "    Cmd 0x1602, 7, 2, 10000\n"
      "    Cmd 0x1603, 7, 90\n");
  // Run covers at most 6.4 s, less than the 10 s of this fade, so the job can be finished only
  // because the volume command completed it.
  EXPECT_TRUE(SeFade(7).IsFinished());
  EXPECT_FALSE(Se(7).IsPlaying());
  // The order shows here: had the fade been completed after the volume was set, this would read 0.
  EXPECT_EQ(Se(7).GetVolume(false), 90);
}

TEST_F(SoundCommandsTest, TheMusicThatPlaysIsNeverRestarted) {
  // "Jump -1" keeps the first script from running on into AGAIN, which is left for Then. Flags 9
  // are bit 3 together with the loop bit.
  Run("    Cmd 0x1681, \"bgm.wav\", 1\n    Jump -1\n"
      ".label AGAIN\n    Cmd 0x1681, \"bgm.wav\"\n    Cmd 0x1681, \"bgm.wav\", 9\n");
  // Kept for comparison after the second script. It must not be null, or two missing streams would
  // compare as equal.
  TSoundStream* stream = Music().GetBgm()->GetStream();
  ASSERT_NE(stream, nullptr);
  // The same name again, with or without bit 3: the same stream goes on.
  Then("AGAIN");
  EXPECT_EQ(Music().GetBgm()->GetStream(), stream);
  EXPECT_TRUE(Music().IsBgmPlaying());
}

TEST_F(SoundCommandsTest, VoicesFollowTheSpeakersSettings) {
  // Speaker 1's voice is off; speaker 2 plays at its voice volume and records a voice mark.
  Run("    Cmd 0x2101, 1, 0xFF0000, \"A\"\n"
      "    Cmd 0x2101, 2, 0x00FF00, \"B\"\n"
      "    Cmd 0x2100, 1\n"
      "    Cmd 0x1620, \"voice.wav\"\n    Jump -1\n"
      ".label SECOND\n    Cmd 0x1620, \"voice.wav\"\n"
      "    Cmd 0x2104, 2, \"voice.wav\", 16\n");
  gDocFrame& frame = *hub_->GetDocuments()->GetFrame(0);
  EXPECT_TRUE(Se(255).IsPlaying()) << "speaker 1's voice is on by default";
  EXPECT_NE(doc_test::DocBytes(frame).find("voice.wav"), std::string::npos);

  Core().GetActor(1)->Voice = false;
  Core().GetActor(2)->VoiceVolume = 77;
  // Silences the voice from the first script, so that a voice heard after SECOND was started by
  // SECOND.
  Se(255).Reset();
  const size_t before = doc_test::DocBytes(frame).size();
  Then("SECOND");
  EXPECT_TRUE(Se(255).IsPlaying()) << "speaker 2's voice";
  // Speaker 2's volume on the channel shows which of the two commands played: 0x1620 spoke for
  // speaker 1, whose voice is off.
  EXPECT_EQ(Se(255).GetVolume(false), 77);
  EXPECT_EQ(doc_test::DocBytes(frame).size(), before) << "no voice mark: off, then bit 4";
}

TEST_F(SoundCommandsTest, CdTracksReachTheDriveOnceEach) {
  // Track 2 is asked for twice in a row, but the second request does not reach the drive, so three
  // play commands give two calls. The volume of 300 is beyond the top of the range.
  Run("    Cmd 0x1693, 300\n"
      "    Cmd 0x1691, 2, 1\n"
      "    Cmd 0x1691, 2\n"
      "    Cmd 0x1691, 4\n    Jump -1\n"
      ".label STOP\n    Cmd 0x1692\n");
  std::vector<std::string> plays;
  for (const std::string& call : cd_.calls) {
    // Keeps the calls that begin with "play", since the drive's log may hold others.
    if (call.rfind("play", 0) == 0) plays.push_back(call);
  }
  // Track 2 to one second before its end; track 4 is the last: to the end of the disc.
  ASSERT_EQ(plays.size(), 2u);
  // Positions read track:minute:second:frame. Track 2 lasts 1:04, so it ends at 1:03.
  EXPECT_EQ(plays[0], "play 2:0:0:0-2:1:3:0");
  EXPECT_EQ(plays[1], "play 4:0:0:0-end");
  EXPECT_EQ(Music().GetCd()->track, 4);
  EXPECT_EQ(Music().GetCd()->volume, 255) << "clamped";
  // Emptied so that the comparison after STOP sees that script's calls alone.
  cd_.calls.clear();
  Then("STOP");
  EXPECT_EQ(cd_.calls, std::vector<std::string>{"stop"});
  EXPECT_FALSE(Music().GetCd()->IsPlaying());
}

TEST_F(SoundCommandsTest, TheMovieRectangleKeepsTheSizeItIsNotGiven) {
  Run("    Cmd 0x16a2, 10, 20\n    Jump -1\n"
      ".label MORE\n    Cmd 0x16a2, 1, 2, 300\n    Cmd 0x16a2, 5, 6\n");
  TMoviePlayer* player = hub_->GetSceneGraphic()->GetMoviePlayer();
  // A size not given is -1, and the rectangle is position plus size: 10 - 1 = 9 and 20 - 1 = 19.
  EXPECT_EQ(player->GetRect(), (TRect{10, 20, 9, 19}));
  EXPECT_EQ(player->GetSize(), (TSize{-1, -1}));
  Then("MORE");
  EXPECT_EQ(player->GetPosition(), (TPoint{5, 6}));
  // The width of 300 came from the first command of MORE; the second gave a position only and left
  // it alone. The height was never given and is still -1.
  EXPECT_EQ(player->GetSize(), (TSize{300, -1}));
}

TEST_F(SoundCommandsTest, AMissingMovieWarnsAndItsWaitEndsAtOnce) {
  Run("    Cmd 0x16a0, \"movie\\\\none.avi\", 0xFF\n" + std::string("    Cmd 0x1803, \"x\"\n"));
  EXPECT_TRUE(Warned("#media.play"));
  auto* media = static_cast<MediaDwarf*>(Core().GetSingletonJob(JobMedia));
  EXPECT_TRUE(media->IsFinished());
  // The command passed 0xFF, and 0xFF & 3 = 3.
  EXPECT_EQ(media->GetFlag(), 3) << "only the job's two bits";
  EXPECT_EQ(Core().GetResult(), 1) << "the script went on";
}

}  // namespace
