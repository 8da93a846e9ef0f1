// Movies through libavformat and libavcodec, frames converted by libswscale, sound resampled by
// libswresample to 16-bit stereo at 44.1 kHz. Files are read through the file service.
#pragma once

#include "platform/movie.h"

namespace platform {

class FfmpegMovies final : public Movies {
public:
  std::unique_ptr<Movie> Open(const std::string& path, MovieAudioSink* sink) override;
  std::unique_ptr<Movie> OpenBytes(std::vector<uint8_t> bytes, MovieAudioSink* sink) override;
};

}  // namespace platform
