// Encoders for the sounds that tests, fuzz seeds and the sample game make by code: Ogg Vorbis
// through libvorbisenc, and WAVE files in the compressed formats through libavcodec's encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundenc {

// Ogg Vorbis of interleaved 16-bit samples (VBR at the quality given); empty on failure.
std::string EncodeOgg(const std::vector<int16_t>& samples, uint32_t rate, int channels,
                      float quality = 0.5f);

// A RIFF WAVE file of the samples through a libavcodec encoder ("adpcm_ms", "adpcm_ima_wav",
// "pcm_alaw", "pcm_mulaw", "libgsm_ms", "libmp3lame") under the given format tag, with a
// "fact" chunk holding the sample count; empty when the encoder is missing.
std::string EncodeWave(const char* encoderName, uint16_t tag, const std::vector<int16_t>& samples,
                       uint32_t rate, int channels);

// A RIFF WAVE file: "fmt " (the given body), an optional "fact" count, then "data".
std::string RiffWave(const std::string& fmtBody, int32_t factSamples, const std::string& data);

}  // namespace soundenc
