/*
 * Checks that the FFmpeg libraries are loaded while an AvUse or an open movie holds them and
 * unloaded after the last one goes. The loaded state is shared by the whole process, so each test
 * has to release its holds before the next begins.
 */
#include "platform/av_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/movie_clip_writer.h"
#include "platform/movie_ffmpeg.h"

namespace {

using platform::AvLoaded;
using platform::AvUse;

TEST(AvLibrary, LoadedWhileAnyUserHoldsItAndUnloadedAfterTheLast) {
  {
    AvUse first;
    ASSERT_TRUE(first.Ready());
    EXPECT_TRUE(AvLoaded());
    {
      AvUse second;
      EXPECT_TRUE(second.Ready());
    }
    EXPECT_TRUE(AvLoaded());
    ASSERT_NE(platform::Av().avcodec_find_decoder, nullptr);
    EXPECT_NE(AV(avcodec_find_decoder)(AV_CODEC_ID_MPEG1VIDEO), nullptr);
  }
  EXPECT_FALSE(AvLoaded());
  // Unloading also clears the function table, so no pointer into an unloaded library remains
  // there.
  EXPECT_EQ(platform::Av().avcodec_find_decoder, nullptr);
}

// A movie holds the libraries for its life; after an unload and a reload the same bytes decode
// to the same picture.
TEST(AvLibrary, MovieHoldsTheLibrariesAndDecodesAlikeAfterAReload) {
  platform::MovieClipSpec spec;
  spec.frames = 2;
  spec.colours = {0xff0000, 0x0000ff};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(platform::WriteMovieClip(spec, &bytes, &error)) << error;
  EXPECT_FALSE(AvLoaded());

  std::vector<std::vector<uint32_t>> frames;
  for (int round = 0; round < 2; ++round) {
    platform::FfmpegMovies movies;
    std::unique_ptr<platform::Movie> movie = movies.OpenBytes(bytes, nullptr);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(AvLoaded());
    ASSERT_EQ(movie->Update(), platform::MovieUpdate::Frame);
    const uint32_t* frame = movie->Frame();
    ASSERT_NE(frame, nullptr);
    // Copied because the frame is read through the movie's pointer and the movie is released
    // before the rounds are compared.
    frames.emplace_back(frame, frame + movie->OutputWidth() * movie->OutputHeight());
    movie.reset();
    // movies is still alive here: the opened movie holds the libraries, not the object that opened
    // it.
    EXPECT_FALSE(AvLoaded());
  }
  ASSERT_FALSE(frames[0].empty());
  EXPECT_EQ(frames[0], frames[1]);
  const uint32_t pixel = frames[0][0];
  EXPECT_GT((pixel >> 16) & 0xff, 200u);  // the first frame is red
  EXPECT_LT(pixel & 0xff, 60u);
}

}  // namespace
