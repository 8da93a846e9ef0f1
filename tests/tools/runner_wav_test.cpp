// End to end through the headless runner with --wav: music started on the engine's sound
// manager is mixed on the capture device, 16 ms a frame, and comes back in the WAVE file sample
// for sample, looping at its loop point; the user's mute setting from game.ini silences it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runner.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "sound/music.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

// Low byte first, whatever the host's byte order; bits above the low 16 are dropped, which is how
// Le32 picks its lower half. 44100 (0xAC44) gives the bytes 44 AC.
std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// Each char goes through uint8_t because a signed char of 0x80 or more would sign-extend and set
// the bytes above it. The caller makes sure that at + 3 is inside the string.
uint32_t Read32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Shorter than the 42336 frames of a run, so the piece reaches its end and jumps back to the loop
// point five times.
constexpr uint32_t kMusicFrames = 9000;
constexpr uint32_t kLoopStart = 1000;
constexpr int32_t kFrames = 60;

// Values run from -12000 to 11999. A channel's values repeat only after 24000 frames, so within
// the piece each frame has its own value and a slip of one frame shows. Channel 1 is offset by
// 7000 (frame 0 is -12000 and -5000), so swapped channels show too.
int16_t MusicSample(uint32_t frame, uint32_t channel) {
  return static_cast<int16_t>(static_cast<int32_t>((frame * 53 + channel * 7000) % 24000) - 12000);
}

class RunnerWav : public ::testing::Test {
 protected:
  RunnerWav() {
    disk_.Write("/game/data/main.q9m", runner_fixture::Bytes(scriptasm::AssembleMapOrThrow(".var G INT done\n")));
    disk_.Write("/game/data/main.q9", runner_fixture::Bytes(scriptasm::AssembleScriptOrThrow(
                                          ".label START\nloop:\n    Cmd 0x1206\n    Jump @loop\n")));
    std::string data;
    for (uint32_t i = 0; i < kMusicFrames; ++i) {
      data += Le16(static_cast<uint16_t>(MusicSample(i, 0))) + Le16(static_cast<uint16_t>(MusicSample(i, 1)));
    }
    // PCM, 2 channels, 44100 Hz, 176400 bytes a second (44100 * 4), 4 bytes a frame, 16 bits a
    // sample.
    const std::string fmt = Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16);
    const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(static_cast<uint32_t>(data.size())) + data;
    disk_.Write("/game/bgm/theme.wav", "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body);
  }

  TempDisk disk_;
};

TEST_F(RunnerWav, TheRunsSoundIsWrittenSampleForSampleAndFollowsTheMuteSetting) {
  struct Case {
    const char* ini;
    bool audible;
  };
  const Case cases[] = {{"[Q9Status]\r\n", true}, {"[Q9Status]\r\nBgmMute=1\r\n", false}};
  for (const Case& c : cases) {
    disk_.Write("/game/save/game.ini", c.ini);
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = kFrames;
    options.wavPath = disk_.Host("/out.wav");
    options.prepare = [](TSceneEngine& engine) {
      gBgm* bgm = engine.GetSound()->GetBgm();
      // The 1000 here has to stay equal to kLoopStart, which the comparison below uses. A failed
      // ASSERT leaves only this lambda; the run itself goes on.
      ASSERT_TRUE(bgm->Open("bgm\\theme.wav;is1000"));
      ASSERT_TRUE(bgm->Play(true));
    };
    const runner::Result result = runner::Run(options);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string wav = disk_.Read("/out.wav");
    EXPECT_FALSE(disk_.Exists("/out.wav.tmp"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Read32(wav, 24), 44100u);
    EXPECT_EQ(wav.substr(22, 2), Le16(2));
    EXPECT_EQ(wav.substr(34, 2), Le16(16));
    EXPECT_EQ(wav.substr(36, 4), "data");
    // 60 frames of 16 ms at 44.1 kHz, no sample lost to rounding: 42336 frames.
    const uint32_t frames = kFrames * 44100u * 16 / 1000;
    // One 16 ms frame is 705.6 sample frames; rounding down in each would give only 42300.
    ASSERT_EQ(Read32(wav, 40), frames * 4);
    ASSERT_EQ(wav.size(), 44u + frames * 4);
    uint32_t at = 0;
    for (uint32_t i = 0; i < frames; ++i, ++at) {
      // Output frame 8999 is the piece's last, and output frame 9000 is expected to be piece frame
      // 1000 again.
      if (at >= kMusicFrames) at = kLoopStart;
      for (uint32_t ch = 0; ch < 2; ++ch) {
        const int16_t got = static_cast<int16_t>(
            static_cast<uint8_t>(wav[44 + 4 * i + 2 * ch]) | static_cast<uint8_t>(wav[45 + 4 * i + 2 * ch]) << 8);
        // The muted run must have the full length as well, with every sample zero.
        ASSERT_EQ(got, c.audible ? MusicSample(at, ch) : 0) << c.ini << " frame " << i;
      }
    }
  }
}

}  // namespace
