// The movie player on clips made at test time with libavcodec's encoders: frames at their
// times, the end signal, pause and resume, volume with and without sound, the clipped draw, and
// files that cannot be played; the sound through the mixer into the captured output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/argb_image.h"
#include "graphics/movie_player.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/headless/audio_headless.h"
#include "platform/headless/movie_audio_capture.h"
#include "platform/movie.h"
#include "platform/movie_audio_mixer.h"
#include "platform/movie_clip_writer.h"
#include "platform/movie_ffmpeg.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// True when each channel of a lies within `tolerance` of b's (lossy codecs).
bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

class MoviePlayerTest : public ::testing::Test {
 protected:
  MoviePlayerTest() { player_.SetAudioSink(&sink_); }

  // Writes a clip to the file service as "/game/<name>" and returns the name.
  std::string WriteClip(const platform::MovieClipSpec& spec, const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(platform::WriteMovieClip(spec, &bytes, &error)) << error;
    return WriteFile(bytes, name);
  }
  std::string WriteFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = "/game/" + name;
    auto file = files_.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways,
                            nullptr);
    EXPECT_NE(file, nullptr);
    if (file != nullptr && !bytes.empty()) file->Write(bytes.data(), bytes.size());
    return path;
  }

  static platform::MovieClipSpec Colours(platform::MovieClipSpec::Video video,
                                         platform::MovieClipSpec::Audio audio) {
    platform::MovieClipSpec spec;
    spec.video = video;
    spec.audio = audio;
    spec.frames = 4;
    spec.colours = {kRed, kGreen, kBlue, kWhite};
    return spec;
  }

  platform::VirtualClock clock_;
  platform::ScopedService<platform::Clock> clockGuard_{&platform::ServiceSet::clock, &clock_};
  platform::TempDirFiles files_;
  platform::ScopedService<platform::Files> filesGuard_{&platform::ServiceSet::files, &files_};
  platform::FfmpegMovies movies_;
  platform::ScopedService<platform::Movies> moviesGuard_{&platform::ServiceSet::movies, &movies_};
  platform::CaptureMovieAudio sink_;
  TMoviePlayer player_;
};

TEST_F(MoviePlayerTest, FramesFollowTheClockAndTheEndClosesThePlayer) {
  using Video = platform::MovieClipSpec::Video;
  for (Video video : {Video::Mpeg1, Video::Mjpeg}) {
    SCOPED_TRACE(video == Video::Mpeg1 ? "mpeg1" : "mjpeg");
    const std::string name =
        WriteClip(Colours(video, platform::MovieClipSpec::Audio::None), "colours.avi");
    ASSERT_TRUE(player_.Open(name));
    EXPECT_TRUE(player_.IsOpen());
    EXPECT_EQ(player_.SampleRect, (TRect{0, 0, 64, 48}));
    ASSERT_TRUE(player_.Play());
    EXPECT_TRUE(player_.IsRunning());
    TArgbImage target;
    ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
    // 25 frames a second: frame i shows from 40 i ms.
    const uint32_t expected[] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(player_.DrawFrame(&target, TPoint{0, 0})) << "frame " << i;
      EXPECT_TRUE(Near(target.GetPixel(32, 24), expected[i]))
          << "frame " << i << " " << std::hex << target.GetPixel(32, 24);
      EXPECT_EQ(target.GetPixel(3, 3) >> 24, 0xFFu);
      clock_.Advance(40);
    }
    // 160 ms: the last frame has had its time; the end closes the player.
    EXPECT_FALSE(player_.DrawFrame(&target, TPoint{0, 0}));
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_FALSE(player_.DrawFrame(&target, TPoint{0, 0}));  // closed: false, draws nothing
  }
}

TEST_F(MoviePlayerTest, TogglePauseTwiceResumesWhereItStopped) {
  const std::string name = WriteClip(
      Colours(platform::MovieClipSpec::Video::Mpeg1, platform::MovieClipSpec::Audio::None),
      "pause.avi");
  ASSERT_TRUE(player_.Open(name));
  ASSERT_TRUE(player_.Play());
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
  clock_.Advance(50);  // the second frame
  ASSERT_TRUE(player_.TogglePause());
  EXPECT_FALSE(player_.IsRunning());
  EXPECT_EQ(player_.SavedTime, 50000);
  clock_.Advance(1000);  // time passes while stopped
  ASSERT_TRUE(player_.DrawFrame(&target, TPoint{0, 0}));
  EXPECT_TRUE(Near(target.GetPixel(1, 1), kGreen)) << std::hex << target.GetPixel(1, 1);
  ASSERT_TRUE(player_.TogglePause());
  EXPECT_TRUE(player_.IsRunning());
  clock_.Advance(40);  // 90 ms into the movie: the third frame
  ASSERT_TRUE(player_.DrawFrame(&target, TPoint{0, 0}));
  EXPECT_TRUE(Near(target.GetPixel(1, 1), kBlue)) << std::hex << target.GetPixel(1, 1);

  player_.Pause();
  player_.Resume();
  EXPECT_TRUE(player_.Stop());
  EXPECT_FALSE(player_.IsRunning());
}

TEST_F(MoviePlayerTest, SoundGoesToTheSinkAtThePlayersVolume) {
  using Audio = platform::MovieClipSpec::Audio;
  for (Audio audio : {Audio::Pcm, Audio::Mp2}) {
    SCOPED_TRACE(audio == Audio::Pcm ? "pcm" : "mp2");
    sink_ = platform::CaptureMovieAudio();
    player_.Volume = 0;  // the player keeps its volume from movie to movie
    auto spec = Colours(platform::MovieClipSpec::Video::Mpeg1, audio);
    spec.frames = 10;
    const std::string name = WriteClip(spec, "sound.avi");
    ASSERT_TRUE(player_.Open(name));
    EXPECT_TRUE(player_.HasAudio());
    EXPECT_EQ(player_.GetVolume(), 0);
    EXPECT_EQ(player_.SetVolume(-2500), 0);
    EXPECT_EQ(player_.GetVolume(), -2500);
    EXPECT_EQ(sink_.volume, -2500);
    EXPECT_EQ(player_.SetVolume(-20000), 1);  // refused by the sink
    EXPECT_EQ(player_.GetVolume(), -2500);
    ASSERT_TRUE(player_.Play());
    TArgbImage target;
    ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
    while (player_.DrawFrame(&target, TPoint{0, 0})) clock_.Advance(16);
    EXPECT_EQ(sink_.rate, 44100);
    EXPECT_EQ(sink_.channels, 2);
    // 10 frames at 25 a second are 0.4 s of sound; the encoders pad their last block.
    EXPECT_GE(sink_.samples.size(), 2u * 44100 * 35 / 100);
    EXPECT_LE(sink_.samples.size(), 2u * 44100 * 50 / 100);
    int16_t peak = 0;
    for (int16_t s : sink_.samples) {
      peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    }
    EXPECT_GT(peak, 6000);
    EXPECT_LT(peak, 10000);
  }
}

TEST_F(MoviePlayerTest, ASoundTrackAtARateNoVoiceHasPlaysTheMovieSilent) {
  auto spec = Colours(platform::MovieClipSpec::Video::Mpeg1, platform::MovieClipSpec::Audio::Pcm);
  spec.sampleRate = 500000;
  const std::string name = WriteClip(spec, "fast.avi");
  ASSERT_TRUE(player_.Open(name));
  EXPECT_FALSE(player_.HasAudio());
  ASSERT_TRUE(player_.Play());
  TArgbImage target;
  ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
  ASSERT_TRUE(player_.DrawFrame(&target, TPoint{0, 0}));
  EXPECT_TRUE(Near(target.GetPixel(32, 24), kRed)) << std::hex << target.GetPixel(32, 24);
  EXPECT_TRUE(sink_.samples.empty());
}

TEST_F(MoviePlayerTest, AudioFramesOfAnotherShapeThanTheTrackSaidAreResampledAsTheyAre) {
  // Found by fuzzing: an AVI whose MPEG audio header says two channels while its frames decode
  // to one. The resampler set up from the header once read a second plane that was not there.
  const std::string hex =
      "52494646fc340000415649207374726838000000766964736d7067310000000000000000000000000100000019000000"
      "0000000003000000a7000000ffffffff0000000000000000200130007374726628000000280000002000000010000000"
      "010018006d706731000000000aaaaaaaaaaaaaa8941000007374726c7374726838000000617564730100000000000000"
      "00736b69705f657374696d00c9040000000000000700000073020000ffffffff00000000000000000000000073747266"
      "280000005000020044ac0000c05d0000000000000700000073020000ffffffff000000000000ff5f00000000de002e44"
      "d03a45803031776272020000fffd5958000000000000000aaaaaaaaaaaaaaafa871cd34f3cf3d04114534d34d34d34d4"
      "516594514515559859856595d04114534d34d34d34d451659451451555986d656800b0003031776273020000fffda2c0"
      "e0c0e0c05b1b6db5b11f0200fda2c0e0c0e0c05b1b6db5b11f603038354150ac7f1f8ee37374617274b0003031776273"
      "020000fffda2c0e0c0e0c05b1b6db56176695b1b6db5b11f020000fffda2c0e0c0e0c0e0c0e0c05b1b6db5b11fdddddd"
      "dd6c5b1b6db5b11f0c721ec043790000fffda2c0e0c0e37374617274b0003031776273020000fffda2c0e0c0e0c05b1b"
      "6db56176695b1b6db5b11f020000fffda2c0e0c0e0c05b1b6db5b11fdddddddd6c5b1b6db5b11f0c721ec043790000ff"
      "fda2c0e0c04150ac7f1f8ee37374617274b0003031776273020000fffda2c0e0c0e0c05b1b6db56176695b1b6db5b11f"
      "020000fffda2c0e0c0e0c05b1b6db5b11fdddddddd6c5b1b6db5b11f0c721ec043790000fffda2c0e0c0";
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::unique_ptr<platform::Movie> movie = movies_.OpenBytes(bytes, &sink_);
  if (!movie) return;  // refusing the file is as good as playing it
  movie->SetOutputSize(64, 48);
  movie->Run();
  for (int frame = 0; frame < 64 && movie->Update() == platform::MovieUpdate::Frame; ++frame) {
    clock_.Advance(40);
  }
  movie->Seek(0);
  movie->Update();
}

TEST_F(MoviePlayerTest, SoundPlaysThroughTheMixerAtTheVolumeUntilTheMovieCloses) {
  // The clip's PCM track is a square wave of +-8000 with 50 frames a half; 16 ms of output are
  // rendered after every drawn frame, as the game's frame does.
  struct Case {
    int32_t volume;
    int32_t level;  // 8000 at that attenuation
  };
  for (const Case c : {Case{0, 8000}, Case{-1000, 2530}}) {
    SCOPED_TRACE(c.volume);
    platform::CaptureAudioDevice device;
    platform::AudioFormat output;  // 44.1 kHz 16-bit stereo
    ASSERT_TRUE(device.Open(output));
    platform::MixerMovieAudio sink(&device);
    player_.SetAudioSink(&sink);
    struct Detach {  // the player lets go of the sink before it goes, whatever happens
      TMoviePlayer& player;
      platform::MovieAudioSink* back;
      ~Detach() {
        player.Close();
        player.SetAudioSink(back);
      }
    } detach{player_, &sink_};
    player_.Volume = 0;
    auto spec = Colours(platform::MovieClipSpec::Video::Mpeg1, platform::MovieClipSpec::Audio::Pcm);
    spec.frames = 10;
    ASSERT_TRUE(player_.Open(WriteClip(spec, "mixed.avi")));
    ASSERT_TRUE(player_.HasAudio());
    EXPECT_EQ(player_.SetVolume(c.volume), 0);
    ASSERT_TRUE(player_.Play());
    TArgbImage target;
    ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
    for (uint64_t frame = 0; player_.DrawFrame(&target, TPoint{0, 0}); ++frame) {
      ASSERT_LT(frame, 100u);
      clock_.Advance(16);
      device.Render(static_cast<uint32_t>((frame + 1) * 44100 * 16 / 1000 - frame * 44100 * 16 / 1000));
    }
    const size_t closedAt = device.Captured().size() / 2;
    device.Render(44100);  // a second more: the closed movie's sound is gone
    const std::vector<int16_t>& out = device.Captured();

    size_t start = 0;
    while (start < closedAt && out[2 * start] == 0) ++start;
    EXPECT_LE(start, 2u * platform::AudioMixer::kMaxStep);  // the sound starts at once
    // 10 frames at 25 a second are 0.4 s; the movie closes at its last frame's end.
    EXPECT_GE(closedAt - start, 44100u * 30 / 100);
    for (size_t f = start; f < closedAt; ++f) {
      const int32_t expected = (f - start) / 50 % 2 == 0 ? c.level : -c.level;
      ASSERT_NEAR(out[2 * f], expected, 1) << "frame " << f - start << " of the sound";
      ASSERT_NEAR(out[2 * f + 1], expected, 1) << "frame " << f - start << " of the sound";
    }
    for (size_t i = 2 * closedAt; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
    EXPECT_EQ(sink.DroppedFrames(), 0u);
  }
}

TEST_F(MoviePlayerTest, WithoutASoundTrackTheVolumeCallsAnswerMinusOne) {
  const std::string name = WriteClip(
      Colours(platform::MovieClipSpec::Video::Mjpeg, platform::MovieClipSpec::Audio::None),
      "silent.avi");
  ASSERT_TRUE(player_.Open(name));
  EXPECT_FALSE(player_.HasAudio());
  EXPECT_EQ(player_.GetVolume(), -1);
  EXPECT_EQ(player_.SetVolume(0), -1);
  // A track with no sink to play into counts as no sound either.
  TMoviePlayer quiet;
  quiet.SetAudioSink(nullptr);
  const std::string loud = WriteClip(
      Colours(platform::MovieClipSpec::Video::Mjpeg, platform::MovieClipSpec::Audio::Pcm),
      "loud.avi");
  ASSERT_TRUE(quiet.Open(loud));
  EXPECT_FALSE(quiet.HasAudio());
}

TEST_F(MoviePlayerTest, DrawFrameIsPlacedByPositionAndOffsetAndClippedToTheTarget) {
  platform::MovieClipSpec spec;
  spec.video = platform::MovieClipSpec::Video::Mjpeg;
  spec.width = 32;
  spec.height = 16;
  spec.frames = 2;
  spec.colours = {kRed};
  const std::string name = WriteClip(spec, "place.avi");
  struct Case {
    int32_t x, y, w, h;
    TPoint offset;
    TRect painted;  // where the movie shows on the 40 x 30 target
  };
  const Case cases[] = {
      {4, 6, -1, -1, {1, 2}, {5, 8, 37, 24}},       // its own size at position + offset
      {20, 20, -1, -1, {0, 0}, {20, 20, 40, 30}},   // cut at the right and bottom
      {-10, -5, -1, -1, {0, 0}, {0, 0, 22, 11}},    // cut at the left and top
      {0, 0, 8, 4, {0, 0}, {0, 0, 8, 4}},           // a size of its own
      {0, 0, 100000, 100000, {0, 0}, {0, 0, 40, 30}},  // huge sizes are capped and clipped
      {1000, 1000, -1, -1, {0, 0}, {0, 0, 0, 0}},   // wholly outside: nothing
      {INT32_MAX - 4, 0, -1, -1, {100, 0}, {0, 0, 0, 0}},  // no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    ASSERT_TRUE(player_.Open(name));
    player_.SetRect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(player_.GetRect(), (TRect{c.x, c.y, c.x + c.w, c.y + c.h}));
    TArgbImage target;
    ASSERT_TRUE(target.CreateFilled(40, 30, 0xFF000000u));
    ASSERT_TRUE(player_.DrawFrame(&target, c.offset));
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        const bool inside = x >= c.painted.left && x < c.painted.right && y >= c.painted.top &&
                            y < c.painted.bottom;
        const uint32_t pixel = target.GetPixel(x, y);
        ASSERT_EQ(Near(pixel, kRed, 40), inside) << x << "," << y << " " << std::hex << pixel;
      }
    }
  }
}

TEST_F(MoviePlayerTest, FilesThatCannotBePlayedAreMissingMovies) {
  std::vector<uint8_t> clip;
  std::string error;
  ASSERT_TRUE(platform::WriteMovieClip(
      Colours(platform::MovieClipSpec::Video::Mjpeg, platform::MovieClipSpec::Audio::None), &clip,
      &error));
  // The frame size in the stream header and in every picture made larger than a frame may be:
  // the first "strf" chunk holds the width 4 bytes after its size field, and each picture's
  // start-of-frame segment (FF C0, length, precision) the height and width, big-endian.
  std::vector<uint8_t> wide = clip;
  const char tag[] = "strf";
  auto at = std::search(wide.begin(), wide.end(), tag, tag + 4);
  ASSERT_NE(at, wide.end());
  const uint32_t width = 5000;
  std::memcpy(&*(at + 12), &width, 4);
  int pictures = 0;
  for (size_t i = 0; i + 9 < wide.size(); ++i) {
    if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
      wide[i + 5] = 0x13;  // height 5000
      wide[i + 6] = 0x88;
      wide[i + 7] = 0x13;  // width 5000
      wide[i + 8] = 0x88;
      ++pictures;
    }
  }
  ASSERT_GT(pictures, 0);

  std::vector<uint8_t> cut(clip.begin(), clip.begin() + static_cast<ptrdiff_t>(clip.size() / 3));
  const std::vector<uint8_t> garbage(3000, 0x5A);
  const std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F,
                                     'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}}, {"garbage", garbage}, {"a bare header", riff}, {"too wide", wide},
  };
  for (const Case& c : cases) {
    // Refused at the open, or at the latest by the first frame, which then closes the player.
    if (player_.Open(WriteFile(c.bytes, "bad.avi"))) {
      TArgbImage target;
      ASSERT_TRUE(target.CreateFilled(8, 8, 0xFF000000u));
      player_.Play();
      EXPECT_FALSE(player_.DrawFrame(&target, TPoint{0, 0})) << c.what;
    }
    EXPECT_FALSE(player_.IsOpen()) << c.what;
  }
  EXPECT_FALSE(player_.Open("/game/none.avi"));

  // A file cut short opens, plays what is there, and ends.
  if (player_.Open(WriteFile(cut, "cut.avi"))) {
    ASSERT_TRUE(player_.Play());
    TArgbImage target;
    ASSERT_TRUE(target.CreateFilled(64, 48, 0xFF000000u));
    int frames = 0;
    while (player_.DrawFrame(&target, TPoint{0, 0}) && frames < 1000) {
      clock_.Advance(40);
      ++frames;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_FALSE(player_.IsOpen());
  }
}

TEST_F(MoviePlayerTest, SetDirectDrawReopensAnOpenMovie) {
  EXPECT_TRUE(player_.SetDirectDraw(nullptr));  // none open
  const std::string name = WriteClip(
      Colours(platform::MovieClipSpec::Video::Mpeg1, platform::MovieClipSpec::Audio::None),
      "again.avi");
  ASSERT_TRUE(player_.Open(name));
  EXPECT_TRUE(player_.SetDirectDraw(nullptr));
  EXPECT_TRUE(player_.IsOpen());
  EXPECT_EQ(player_.GetFileName(), name);
  player_.Close();
  EXPECT_FALSE(player_.IsOpen());
  EXPECT_FALSE(player_.Play());
  EXPECT_FALSE(player_.TogglePause());
  EXPECT_FALSE(player_.Stop());
}

}  // namespace
