// End to end through the headless runner, one script per command family: sound effects, music
// and voices started, looped, faded, waited for and stopped by command (in the captured sound);
// CD tracks reaching the CD device; a movie played by command into the PNG frames; strings built,
// compared and formatted into variables the runner prints; a speaker's name plate and voice; and
// the screen shake and fade by command (in the PNG frames). And the message window's sound and skip
// behaviour: skip mode runs through the pages read in an earlier run (read tracking in the common
// data decides) and stops at the first unread one; a click that ends a page wait stops the voice
// only while the voice timeout is on (0x1622 / 0x1623); a voice recorded in the backlog is
// replayed from the backlog viewer's voice button (in the captured sound).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/memory.h"
#include "graphics/argb_image.h"
#include "graphics/sprite.h"
#include "platform/cd_audio.h"
#include "platform/movie_clip_writer.h"
#include "platform/platform.h"
#include "runner/runner.h"
#include "scene/graphic.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "support/picture_bytes.h"
#include "support/png_picture.h"
#include "support/constant_wave.h"
#include "support/temp_disk.h"
#include "support/runner_fixture.h"

namespace {

using wave_bytes::ConstantWave;

constexpr uint32_t kBlue = 0x2060A0;
constexpr uint32_t kMarker = 0xFF0000;  // a 20 x 20 square at (390, 290) on the background
constexpr uint32_t kRate = 44100;
constexpr uint32_t kVoiceButton = 0x00FFFF;

using runner_fixture::Bytes;

using runner_fixture::kIdle;

using runner_fixture::SetDone;

class RunnerCommandFamilies : public ::testing::Test {
 protected:
  RunnerCommandFamilies() {
    disk_.Write("/game/save/game.ini", "[Q9Status]\r\nTextInterval=0\r\n");
    background_.CreateFilled(800, 600, 0xFF000000u | kBlue);
    background_.FillRect(MakeRect(390, 290, 410, 310), 0xFF000000u | kMarker);
  }

  struct Run {
    std::string script;
    std::string map = ".var G INT done\n";
    std::string input;
    int32_t frames = 60;
    bool wav = false;
    bool png = false;
    std::vector<std::string> variables = {"done"};
    std::string saves;  // empty: a fresh save folder
    std::function<void(TSettings&)> configure;
  };

  runner::Result Start(const Run& run) {
    disk_.Write("/game/data/main.q9m", Bytes(scriptasm::AssembleMapOrThrow(run.map)));
    disk_.Write("/game/data/main.q9", Bytes(scriptasm::AssembleScriptOrThrow(run.script)));
    runner::Options options;
    options.gameFolder = "/game";
    options.frames = run.frames;
    options.saveFolder = run.saves;
    std::string error;
    EXPECT_TRUE(runner::ParseInput(run.input, "input", &options.input, &error)) << error;
    options.configure = [run](TSettings& settings) {
      settings.SystemFolder = "system";
      if (run.configure) run.configure(settings);
    };
    if (run.png) {
      for (int32_t f = 0; f < run.frames; ++f) options.pngFrames.insert(f);
      options.pngFolder = disk_.Host("/out");
    }
    if (run.wav) options.wavPath = disk_.Host("/out.wav");
    options.variables = run.variables;
    options.prepare = [this](TSceneEngine& engine) {
      runner_fixture::ShowOnLayer0(engine, &background_);
    };
    // "done" in every frame, and the frame in which it first reads 1.
    doneAt_ = -1;
    dones_.clear();
    options.beforeCompose = [this](int32_t frame, TSceneEngine& engine, TScreen&) {
      dones_.push_back(engine.GetMemory()->GetIntByName("done"));
      if (doneAt_ < 0 && dones_.back() == 1) doneAt_ = frame;
    };
    runner::Result result = runner::Run(options);
    EXPECT_TRUE(result.ok) << result.error;
    pictures_ = runner_fixture::ReadWritten(result);
    samples_.clear();
    if (run.wav) {
      const std::string wav = disk_.Read("/out.wav");
      EXPECT_GE(wav.size(), 44u);
      for (size_t at = 44; at + 1 < wav.size(); at += 2) {
        samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[at]) |
                                                static_cast<uint8_t>(wav[at + 1]) << 8));
      }
    }
    return result;
  }

  // The left channel at a time in ms of the run.
  int32_t LevelAt(double ms) const {
    const size_t frame = static_cast<size_t>(ms * kRate / 1000.0);
    return 2 * frame < samples_.size() ? samples_[2 * frame] : -99999;
  }
  // The first time (ms, in 1 ms steps from `from`) at which the level satisfies the test.
  double FirstTime(double from, const std::function<bool(int32_t)>& test) const {
    for (double t = from; t < samples_.size() / 2.0 * 1000.0 / kRate; t += 1.0) {
      if (test(LevelAt(t))) return t;
    }
    return -1;
  }

  // The first frame (of 16 ms) from `from` in which the left channel is at `level`; -1 if none.
  int32_t FirstFrameAt(int32_t from, int32_t level) const {
    for (size_t i = static_cast<size_t>(from) * kRate * 16 / 1000; 2 * i < samples_.size(); ++i) {
      if (samples_[2 * i] == level) return static_cast<int32_t>(i * 1000 / kRate / 16);
    }
    return -1;
  }
  // The first frame in which "done" has the value; -1 if none.
  int32_t FirstDoneFrame(int32_t value) const {
    for (size_t f = 0; f < dones_.size(); ++f) {
      if (dones_[f] == value) return static_cast<int32_t>(f);
    }
    return -1;
  }

  uint32_t Pixel(int32_t frame, TPoint p) const { return pictures_.at(static_cast<size_t>(frame)).At(p); }
  // The marker's vertical offset in the frame: its first row in column 400, less 290.
  int32_t MarkerOffset(int32_t frame) const {
    for (int32_t y = 250; y < 350; ++y) {
      if (Pixel(frame, {400, y}) == kMarker) return y - 290;
    }
    return 1000;
  }

  TempDisk disk_;
  TArgbImage background_;
  std::vector<PngPicture> pictures_;
  std::vector<int16_t> samples_;  // interleaved stereo
  std::vector<int32_t> dones_;
  int32_t doneAt_ = -1;
};

// An effect loops with the music until it is stopped; a voice starts and the music fades out
// under it; the wait for the voice ends with its sound.
TEST_F(RunnerCommandFamilies, SoundsAreStartedLoopedFadedWaitedForAndStoppedByCommand) {
  disk_.Write("/game/se.wav", ConstantWave(kRate / 10, 1000));   // 100 ms, looped
  disk_.Write("/game/bgm.wav", ConstantWave(kRate / 2, 2000));   // 500 ms, looped
  disk_.Write("/game/voice.wav", ConstantWave(kRate * 8 / 10, 4000));  // 800 ms, once
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1681, \"bgm.wav\", 1\n"
               "    Cmd 0x1601, 0, \"se.wav\", 1\n"
               "    Cmd 0x1101, 320\n"
               "    Cmd 0x1602, 0\n"
               "    Cmd 0x1620, \"voice.wav\"\n"
               "    Cmd 0x1682, 2, 480\n"
               "    Cmd 0x1621\n" + SetDone(1) + kIdle;
  run.frames = 100;
  run.wav = true;
  const runner::Result result = Start(run);
  ASSERT_EQ(result.variables.at(0).text, "1");
  // Both loop past their own lengths (the effect's 100 ms, the music's 500 ms).
  for (double t = 20; t < 300; t += 7) ASSERT_EQ(LevelAt(t), 3000) << t << " ms";
  // The effect stops (its stop ramp lasts 25 ms) as the voice starts.
  const double voice = FirstTime(300, [](int32_t v) { return v >= 4000; });
  ASSERT_GT(voice, 300);
  ASSERT_LT(voice, 420);
  // The music fades out under the voice over 480 ms (in 16 ms steps): never louder, and gone at
  // the end of the fade.
  int32_t last = 6000;
  for (double t = voice + 30; t < voice + 470; t += 4) {
    const int32_t level = LevelAt(t);
    ASSERT_GE(level, 4000) << t;
    ASSERT_LE(level, last) << t;
    last = level;
  }
  EXPECT_LT(LevelAt(voice + 300), 5500);
  for (double t = voice + 560; t < voice + 790; t += 5) ASSERT_EQ(LevelAt(t), 4000) << t;
  // The voice ends after 800 ms; silence after it, and the script goes on only then.
  for (double t = voice + 810; t < voice + 900; t += 5) ASSERT_EQ(LevelAt(t), 0) << t;
  ASSERT_GE(doneAt_, 0);
  const double doneMs = doneAt_ * 16.0;
  EXPECT_GE(doneMs, voice + 790);
  EXPECT_LE(doneMs, voice + 800 + 3 * 16);
}

// An effect fades in by command, fades to a volume holding the script, and fades out.
TEST_F(RunnerCommandFamilies, AnEffectFadesInToAVolumeAndOutByCommand) {
  disk_.Write("/game/se.wav", ConstantWave(kRate / 10, 1000));  // 100 ms, looped
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1601, 1, \"se.wav\", 3, 320\n"
               "    Cmd 0x1101, 480\n"
               "    Cmd 0x1603, 1, 128, 6, 320\n" + SetDone(1) +
               "    Cmd 0x1602, 1, 2, 160\n" + kIdle;
  run.frames = 90;
  run.wav = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "1");
  const double start = FirstTime(0, [](int32_t v) { return v != 0; });
  ASSERT_GE(start, 0);
  ASSERT_LT(start, 40);
  // Louder in 16 ms steps up to the full level at 320 ms.
  int32_t last = 0;
  for (double t = start; t < start + 300; t += 4) {
    ASSERT_GE(LevelAt(t), last) << t;
    last = LevelAt(t);
  }
  EXPECT_LT(LevelAt(start + 100), 1000);
  for (double t = start + 340; t < start + 470; t += 5) ASSERT_EQ(LevelAt(t), 1000) << t;
  // Down to volume 128 (its attenuation, -8.99 dB) while the script waits for the fade.
  const double quieter = FirstTime(start + 470, [](int32_t v) { return v < 1000; });
  ASSERT_GT(quieter, start + 470);
  // The fade-out begins in the frame after the fade to 128 ended: 128 holds for about a frame.
  const double at128 = 1000 * std::pow(10.0, -899 / 2000.0);
  int32_t msAt128 = 0;
  for (double t = quieter; t < quieter + 420; t += 1) {
    if (std::abs(LevelAt(t) - at128) <= 1.5) ++msAt128;
  }
  EXPECT_GE(msAt128, 8);
  ASSERT_GE(doneAt_, 0);
  EXPECT_GE(doneAt_ * 16.0, quieter + 300);
  EXPECT_LE(doneAt_ * 16.0, quieter + 320 + 3 * 16);
  // Then out over 160 ms, and silence.
  const double end = samples_.size() / 2.0 * 1000.0 / kRate;
  EXPECT_EQ(LevelAt(end - 100), 0);
  EXPECT_EQ(LevelAt(doneAt_ * 16.0 + 250), 0);
}

TEST_F(RunnerCommandFamilies, CdTracksReachTheCdDevice) {
  platform::FakeCdAudio cd;
  cd.tracks = {0x000300, 0x000401, 0x000500};  // MSF: 3 s, 1:04, 5 s
  platform::ScopedService<platform::CdAudio> guard(&platform::ServiceSet::cdAudio, &cd);
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1691, 2, 1\n"
               "    Cmd 0x1101, 100\n"
               "    Cmd 0x1691, 2\n"
               "    Cmd 0x1691, 3\n"
               "    Cmd 0x1101, 100\n"
               "    Cmd 0x1692\n" + SetDone(1) + kIdle;
  run.frames = 30;
  ASSERT_EQ(Start(run).variables.at(0).text, "1");
  std::vector<std::string> calls;
  for (const std::string& call : cd.calls) {
    if (call.rfind("play", 0) == 0 || call == "stop" || call.rfind("open", 0) == 0) {
      calls.push_back(call);
    }
  }
  // Opened with the sound manager; track 2 once (it plays already the second time), to one
  // second before its end; track 3, the last, to the end of the disc; then stopped.
  const std::vector<std::string> expected = {"open -1", "play 2:0:0:0-2:1:3:0", "play 3:0:0:0-end",
                                             "stop"};
  EXPECT_EQ(calls, expected);
}

TEST_F(RunnerCommandFamilies, AMoviePlayedByCommandShowsInTheFramesAndHoldsTheScript) {
  platform::MovieClipSpec movie;
  movie.video = platform::MovieClipSpec::Video::Mjpeg;
  movie.width = 64;
  movie.height = 48;
  movie.frames = 10;  // 400 ms
  movie.fps = 25;
  movie.colours = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                  0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00};
  std::vector<uint8_t> clip;
  std::string error;
  ASSERT_TRUE(platform::WriteMovieClip(movie, &clip, &error)) << error;
  disk_.Write("/game/movie/clip.avi", Bytes(clip));
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x16a2, 100, 50\n"
               "    Cmd 0x16a0, \"movie\\\\clip.avi\"\n" + SetDone(1) + kIdle;
  run.frames = 45;
  run.png = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "1");
  const TPoint inside{100 + 32, 50 + 24};
  auto dominant = [](uint32_t rgb) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (r > 200 && g < 60 && b < 60) return 'r';
    if (g > 200 && r < 60 && b < 60) return 'g';
    return '-';
  };
  int32_t firstRed = -1, firstGreen = -1, gone = -1;
  for (int32_t f = 0; f < 45; ++f) {
    const char c = dominant(Pixel(f, inside));
    if (c == 'r' && firstRed < 0) firstRed = f;
    if (c == 'g' && firstGreen < 0) firstGreen = f;
    if (firstGreen >= 0 && gone < 0 && Pixel(f, inside) == kBlue) gone = f;
  }
  ASSERT_GE(firstRed, 0);
  ASSERT_GT(firstGreen, firstRed);
  // 200 ms of red (12.5 frames), then green until the movie's end at 400 ms.
  EXPECT_NEAR(firstGreen - firstRed, 12, 2);
  ASSERT_GT(gone, firstGreen);
  EXPECT_NEAR(gone - firstRed, 25, 3);
  EXPECT_EQ(Pixel(firstRed, {100 + 70, 50 + 24}), kBlue) << "placed at (100, 50) in its own size";
  // The movie held the script until it ended.
  EXPECT_GE(doneAt_, gone - 1);
}

TEST_F(RunnerCommandFamilies, StringsAreBuiltComparedAndFormattedIntoVariables) {
  Run run;
  run.map = ".var G INT done\n.var G INT cmp\n.var G INT len\n.var G INT same\n"
            ".var G STR joined\n.var G STR padded\n.var G STR text\n.var G STR wide\n"
            ".var G STR widefmt\n";
  run.script = ".label START\n"
               "    Cmd 0x1801, G.STR[0], \"abc\"\n"
               "    Cmd 0x1805, G.STR[0], \"de\\x82\\xA0\"\n"
               "    Cmd 0x1808, G.STR[1], 42, \"%05d\"\n"
               "    Cmd 0x1809, G.STR[2], \"%s|%n|%d/%x|%\", 7, 255\n"
               "    Cmd 0x1806, G.STR[3], 12\n"
               "    Cmd 0x1807, G.STR[4], \"%d%%\", 50\n"
               "    Cmd 0x1802, \"abc\", \"abd\"\n"
               "    VarGInt 1\n    VarGInt -1\n    Assign\n    Pop\n"
               "    Cmd 0x1803, G.STR[0]\n"
               "    VarGInt 2\n    VarGInt -1\n    Assign\n    Pop\n"
               "    Cmd 0x1802, G.STR[1], \"00042\"\n"
               "    VarGInt 3\n    VarGInt -1\n    Assign\n    Pop\n" + SetDone(1) + kIdle;
  run.frames = 10;
  run.variables = {"done", "cmp", "len", "same", "joined", "padded", "text", "wide", "widefmt"};
  const runner::Result result = Start(run);
  std::vector<std::string> got;
  for (const auto& v : result.variables) got.push_back(v.text);
  const std::vector<std::string> expected = {
      "1", "-1", "7", "0", "\"abcde\xE3\x81\x82\"", "\"00042\"", "\"%s|%n|7/ff|%\"",
      "\"\xEF\xBC\x91\xEF\xBC\x92\"", "\"\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x85\""};
  EXPECT_EQ(got, expected);
}

// The name plate is written at once in the speaker's colour, and the speaker's voice plays.
TEST_F(RunnerCommandFamilies, ASpeakersNamePlateAndVoice) {
  disk_.Write("/game/voice.wav", ConstantWave(kRate * 3 / 10, 3000));  // 300 ms
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x2101, 1, 0xFF0000, \"\\x82\\xA0\\x82\\xA0\"\n"
               "    Cmd 0x2100, 1\n"
               "    Cmd 0x2104, 1, \"voice.wav\"\n"
               "    Cmd 0x1621\n" + SetDone(1) + kIdle;
  run.frames = 40;
  run.wav = true;
  run.png = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "1");
  // Frame 0's first two cells in red, the third empty.
  const TPoint first{24 + 12, 449 + 12};
  const TPoint second{24 + 24 + 12, 449 + 12};
  const TPoint third{24 + 48 + 12, 449 + 12};
  EXPECT_EQ(Pixel(3, first), 0xFF0000u);
  EXPECT_EQ(Pixel(3, second), 0xFF0000u);
  EXPECT_NE(Pixel(3, third), 0xFF0000u);
  const double voice = FirstTime(0, [](int32_t v) { return v == 3000; });
  ASSERT_GE(voice, 0);
  EXPECT_LT(voice, 100);
  EXPECT_EQ(LevelAt(voice + 290), 3000);
  EXPECT_EQ(LevelAt(voice + 310), 0);
  EXPECT_GE(doneAt_ * 16.0, voice + 290);
}

TEST_F(RunnerCommandFamilies, TheScreenShakesAndFadesByCommand) {
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1901, 3, 100, 10, 90\n"
               "    Cmd 0x1911, 0, 320\n"
               "    Cmd 0x1910, 0, 320, 99\n" + SetDone(1) + kIdle;
  run.frames = 80;
  run.png = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "1");
  // The decaying shake: t = 16, 32, 48, 64 ms from its start give these offsets.
  int32_t start = -1;
  for (int32_t f = 0; f < 10 && start < 0; ++f) {
    if (MarkerOffset(f) != 0) start = f;
  }
  ASSERT_GE(start, 1);
  const int32_t expected[] = {9, 9, 1, -8};
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(MarkerOffset(start + k), expected[k]) << start + k;
  // At rest after 300 ms; then the fade to black and back.
  const TPoint probe{100, 100};
  int32_t black = -1;
  for (int32_t f = start; f < 80 && black < 0; ++f) {
    if (Pixel(f, probe) == 0u) black = f;
  }
  ASSERT_GT(black, start + 18);
  for (int32_t f = start + 18; f < black - 21; ++f) EXPECT_EQ(MarkerOffset(f), 0) << f;
  auto blue = [&](int32_t f) { return static_cast<int32_t>(Pixel(f, probe) & 0xFF); };
  for (int32_t f = black - 19; f <= black; ++f) EXPECT_LE(blue(f), blue(f - 1)) << f;
  int32_t back = -1;
  for (int32_t f = black; f < 80 && back < 0; ++f) {
    if (Pixel(f, probe) == kBlue) back = f;
  }
  ASSERT_GT(back, black + 15);
  EXPECT_LT(back, black + 24);
  EXPECT_GE(doneAt_, back - 1);
}

// Three pages, each behind a read point; the page counter tells which page wait holds.
const std::string kThreePages = ".label START\n    Cmd 0x1018, 1\n"
                                "    ReadPoint 0\n    Text \"A\"\n    Cmd 0x1105\n" + SetDone(1) +
                                "    ReadPoint 1\n    Text \"B\"\n    Cmd 0x1105\n" + SetDone(2) +
                                "    ReadPoint 2\n    Text \"C\"\n    Cmd 0x1105\n" + SetDone(3) +
                                kIdle;

TEST_F(RunnerCommandFamilies, SkipModeRunsThroughReadPagesAndStopsAtTheFirstUnreadOne) {
  const std::string saves = disk_.Host("/saves");
  // The first run reads pages 1 and 2 (two clicks) and stops in the wait of page 3.
  Run first;
  first.script = kThreePages;
  first.input = "10 click left\n20 click left\n";
  first.frames = 40;
  first.saves = saves;
  ASSERT_EQ(Start(first).variables.at(0).text, "2");

  // Skip mode on from the start: pages 1 and 2 go by without a click, page 3 (never passed) is
  // unread and waits; skip mode is off afterwards.
  Run second;
  second.script = kThreePages;
  second.frames = 40;
  second.saves = saves;
  second.configure = [](TSettings& s) { s.Status.SkipMessage = true; };
  const runner::Result skipped = Start(second);
  ASSERT_EQ(skipped.variables.at(0).text, "2");
  const int32_t reached = FirstDoneFrame(2);
  ASSERT_GE(reached, 0);
  EXPECT_LT(reached, 10) << "no click was needed (the first run took until frame 21)";

  // Without the first run's read marks, skip mode stops at once at page 1.
  Run fresh;
  fresh.script = kThreePages;
  fresh.frames = 20;
  fresh.configure = [](TSettings& s) { s.Status.SkipMessage = true; };
  EXPECT_EQ(Start(fresh).variables.at(0).text, "0");
}

// A click that ends a page wait stops the voice only while the voice timeout is on.
TEST_F(RunnerCommandFamilies, TheVoiceTimeoutDecidesWhetherAClickStopsTheVoice) {
  disk_.Write("/game/voice.wav", ConstantWave(kRate, 4000));  // 1 s
  Run run;
  run.script = ".label START\n"
               "    Cmd 0x1623\n"
               "    Cmd 0x1620, \"voice.wav\"\n"
               "    Text \"A\"\n    Cmd 0x1105\n" + SetDone(1) +
               "    Cmd 0x1622\n"
               "    Cmd 0x1620, \"voice.wav\"\n"
               "    Text \"B\"\n    Cmd 0x1105\n" + SetDone(2) + kIdle;
  run.input = "10 click left\n40 click left\n";
  run.frames = 80;
  run.wav = true;
  ASSERT_EQ(Start(run).variables.at(0).text, "2");
  const int32_t first = FirstDoneFrame(1);
  const int32_t second = FirstDoneFrame(2);
  ASSERT_GT(first, 9);
  ASSERT_GT(second, first);
  // Off: the first voice sounds on after its wait ended (until the second one replaces it).
  EXPECT_EQ(LevelAt(first * 16.0 + 100), 4000);
  // On: the second click stops the voice with the wait, well before its second is over.
  EXPECT_EQ(LevelAt(second * 16.0 + 100), 0);
  EXPECT_EQ(LevelAt(second * 16.0 - 100), 4000);
}

// The voice recorded with a backlog entry is replayed by the entry's voice button.
TEST_F(RunnerCommandFamilies, AVoiceIsReplayedFromTheBacklog) {
  disk_.Write("/game/voice.wav", ConstantWave(kRate * 3 / 10, 4000));  // 300 ms
  disk_.Write("/game/system/lgvoice.as", "0 s 20 20\r\n0 i v.png 0 0\r\n");
  disk_.Write("/game/system/v.png",
              picture_bytes::PngRgba(20, 20, std::vector<uint32_t>(400, 0xFF000000u | kVoiceButton)));
  const std::string script = ".label START\n"
                             "    Cmd 0x1080, 7\n"
                             "    Cmd 0x1088, 5, 0x33, 0, 0\n"
                             "    Cmd 0x1620, \"voice.wav\"\n"
                             "    Text \"\\x82\\xA0\\x82\\xA0\"\n"
                             "    Cmd 0x1105\n" + SetDone(1) +
                             "    Text \"\\x82\\xA2\"\n"
                             "    Cmd 0x1105\n" + SetDone(2) + kIdle;
  // Find the voice button: the backlog opened by the wheel (on the newest page) and scrolled
  // back to the first page shows it.
  Run look;
  look.script = script;
  look.input = "30 click left\n40 wheel 120\n42 wheel 120\n";
  look.frames = 45;
  look.png = true;
  Start(look);
  const PngPicture& shown = pictures_.at(44);
  int32_t bx = -1, by = -1;
  for (int32_t y = 0; y < 600 && bx < 0; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      if (shown.At(x, y) == kVoiceButton) {
        bx = x + 10;
        by = y + 10;
        break;
      }
    }
  }
  ASSERT_GE(bx, 0) << "the voice button is shown with the backlog";
  for (int32_t f = 0; f < 40; ++f) {
    ASSERT_NE(pictures_.at(static_cast<size_t>(f)).At(bx, by), kVoiceButton) << "only in the backlog";
  }

  // Now click it: the voice plays again.
  Run replay;
  replay.script = script;
  replay.input = "30 click left\n40 wheel 120\n42 wheel 120\n44 mouse-move " + std::to_string(bx) + " " +
                 std::to_string(by) + "\n50 click left\n";
  replay.frames = 90;
  replay.wav = true;
  Start(replay);
  // The voice of the first page, once, from the start.
  const int32_t played = FirstFrameAt(0, 4000);
  ASSERT_GE(played, 0);
  ASSERT_LT(played, 5);
  for (double t = 500; t < 49 * 16.0; t += 10) ASSERT_EQ(LevelAt(t), 0) << t;
  // Replayed after the click on its button (released in frame 51), 300 ms long.
  const int32_t again = FirstFrameAt(45, 4000);
  ASSERT_GE(again, 50);
  EXPECT_LE(again, 53);
  EXPECT_EQ(LevelAt(again * 16.0 + 250), 4000);
  EXPECT_EQ(LevelAt(again * 16.0 + 400), 0);
  EXPECT_EQ(dones_.back(), 1) << "the backlog holds the script";
}

}  // namespace
