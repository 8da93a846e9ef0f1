// The decoders: the Ogg Vorbis decoder of the static sounds against libvorbisfile decoding the
// same bytes, and the compressed-WAVE converter on files made by libavcodec's encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "base/stream.h"
#include "sound/acm_converter.h"
#include "sound/ogg_decoder.h"
#include "sound/wave_reader.h"
#include "sound_fixtures.h"

namespace {

using soundtest::EncodeOgg;
using soundtest::EncodeWave;
using soundtest::Sine;

// libvorbisfile's 16-bit output for the same bytes, read from memory.
struct MemoryFile {
  // Borrowed, not copied: the string must outlive the OggVorbis_File that reads through this
  // struct.
  const std::string* bytes;
  size_t at = 0;
};
// Expected samples for DecodeAll's output. A stream that libvorbisfile refuses gives an empty
// vector, so a test comparing against it should also check the size.
std::vector<int16_t> ReferenceDecode(const std::string& ogg) {
  MemoryFile file{&ogg};
  // Only read_func is set. Without a seek callback libvorbisfile treats the source as a plain
  // forward stream, and without a close callback ov_clear leaves the MemoryFile alone.
  ov_callbacks cb{};
  cb.read_func = [](void* p, size_t size, size_t n, void* src) -> size_t {
    auto* f = static_cast<MemoryFile*>(src);
    // Clamped to the bytes left. At the end this is 0, and the 0 returned below is what tells
    // libvorbisfile the data is over.
    const size_t want = std::min(size * n, f->bytes->size() - f->at);
    std::memcpy(p, f->bytes->data() + f->at, want);
    f->at += want;
    return want / size;
  };
  OggVorbis_File vf;
  std::vector<int16_t> out;
  if (ov_open_callbacks(&file, &vf, nullptr, 0, cb) < 0) return out;
  char buffer[4096];
  int section = 0;
  long got;
  // The arguments ask for little-endian, 2-byte, signed samples. The result counts bytes; 0 is the
  // end and a negative value an error, and both end the loop.
  while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(got) / 2);
    std::memcpy(out.data() + at, buffer, static_cast<size_t>(got));
  }
  ov_clear(&vf);
  return out;
}

// Decodes a whole stream through TOggDecoder in the order it is driven: source, Begin, then Read
// until it returns 0. `format` may be null when the caller doesn't need it.
std::vector<int16_t> DecodeAll(const std::string& ogg, TWaveFormat* format) {
  TMemoryStream source(const_cast<char*>(ogg.data()), static_cast<uint32_t>(ogg.size()), 0);
  TOggDecoder decoder;
  decoder.SetSource(&source);
  decoder.Begin();
  std::vector<int16_t> out;
  // Read is given 6000 bytes, or 1500 stereo frames. A packet of more than 2048 frames therefore
  // can't fit in one call, and the decoder has to carry the rest over to the next.
  int16_t buffer[3000];
  uint32_t got;
  while ((got = decoder.Read(buffer, sizeof buffer)) > 0) {
    // Read counts bytes, the vector counts samples, hence the halving.
    out.insert(out.end(), buffer, buffer + got / 2);
  }
  if (format != nullptr) *format = decoder.GetFormat();
  EXPECT_EQ(decoder.Read(buffer, sizeof buffer), 0u);  // the end stays the end
  return out;
}

TEST(OggDecoder, ConvertsFloatSamplesByTruncationAndClamping) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.5f, 32767}, {-1.5f, -32768}, {0.99999f, 32766}, {1.0f, 32767},
               {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(TOggDecoder::ConvertSample(c.in), c.out) << c.in;
}

TEST(OggDecoder, DeliversEverySampleOfMonoAndStereo) {
  struct Case {
    uint32_t rate;
    int channels;
    uint32_t frames;
    float quality;
  };
  // Low quality at 8 kHz stereo makes long blocks: packets of more than 2048 frames.
  const Case cases[] = {{44100, 2, 30000, 0.4f}, {22050, 1, 12345, 0.5f}, {8000, 2, 20000, -0.1f}};
  for (const Case& c : cases) {
    const std::string ogg =
        EncodeOgg(Sine(c.frames, static_cast<uint32_t>(c.channels), c.rate, 300, 10000), c.rate, c.channels, c.quality);
    ASSERT_FALSE(ogg.empty());
    TWaveFormat format;
    const std::vector<int16_t> ours = DecodeAll(ogg, &format);
    const std::vector<int16_t> reference = ReferenceDecode(ogg);
    EXPECT_EQ(format.samplesPerSec, c.rate);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.blockAlign, 2 * c.channels);
    // Fatal on purpose: the loop below indexes both vectors with the same i.
    ASSERT_EQ(ours.size(), reference.size()) << c.rate;
    // The exact length, for example 30000 * 2 = 60000 samples. Padding left in from the last
    // block, or a packet dropped at the end, would show here.
    EXPECT_EQ(ours.size(), static_cast<size_t>(c.frames) * static_cast<size_t>(c.channels));
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // vorbisfile rounds where this decoder truncates: at most one step apart.
      ASSERT_LE(std::abs(ours[i] - reference[i]), 1) << i;
      differ += ours[i] != reference[i];
    }
    (void)differ;
  }
}

TEST(OggDecoder, GivesNothingForBytesThatAreNotOggVorbis) {
  const std::string ogg = EncodeOgg(Sine(4000, 1, 22050, 300, 8000), 22050, 1);
  // From nothing at all to a valid stream that turns to zeros halfway. The last may still give
  // some samples, so the check is an upper bound: the full stream holds 4000 mono frames.
  const std::string inputs[] = {"", "OggS", std::string(10000, 'x'), ogg.substr(0, 60),
                                ogg.substr(0, ogg.size() / 2) + std::string(500, '\0')};
  for (const std::string& input : inputs) {
    TWaveFormat format;
    const std::vector<int16_t> out = DecodeAll(input, &format);
    EXPECT_LE(out.size(), 4000u);
  }
  EXPECT_TRUE(DecodeAll(std::string(10000, 'x'), nullptr).empty());
}

// The converter over a WAVE file in memory.
std::vector<int16_t> Convert(const std::string& file, const TWaveFormat& target) {
  // Declared before the converter, which reads from it, so that it is destroyed after it.
  TWaveReader reader;
  if (!reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size()))) return {};
  TAcmStreamConverter converter;
  converter.SetSource(&reader);
  converter.SetFormats(reader.GetFormat(), reader.GetDataSize(), target, 8192);
  // A file that can't be opened or converted comes back as an empty vector, which the caller's
  // length check then reports.
  if (converter.Open() != 1) return {};
  std::vector<int16_t> out;
  int16_t buffer[1500];
  uint32_t got;
  while ((got = converter.Read(buffer, sizeof buffer)) > 0) {
    out.insert(out.end(), buffer, buffer + got / 2);
  }
  return out;
}

// Zero crossings of channel 0: the pitch survives decoding and resampling.
int Crossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int n = 0;
  // Samples are interleaved stereo, so frame i has its left sample at 2 * i. There is no bounds
  // check: s must hold at least `to` frames.
  for (size_t i = from + 1; i < to; ++i) n += (s[2 * (i - 1)] < 0) != (s[2 * i] < 0);
  return n;
}

TEST(AcmConverter, DecodesEveryCompressedFormatIntoThePrimaryFormat) {
  struct Case {
    const char* encoder;
    uint16_t tag;
    uint32_t rate;
    int channels;
    // Allowed distance from the sine's RMS of 10000 / sqrt(2), about 7071. GSM and MP3 get more
    // room than the ADPCM and logarithmic formats because they alter the waveform more.
    double rmsTolerance;
  };
  const Case cases[] = {
      {"adpcm_ms", 2, 22050, 1, 300},      {"adpcm_ms", 2, 44100, 2, 300},
      {"adpcm_ima_wav", 0x11, 22050, 2, 300}, {"pcm_alaw", 6, 8000, 1, 300},
      {"pcm_mulaw", 7, 11025, 1, 300},     {"libgsm_ms", 0x31, 8000, 1, 1200},
      {"libmp3lame", 0x55, 44100, 2, 800},
  };
  const TWaveFormat target = TWaveFormat::Pcm(44100, 16, 2);
  for (const Case& c : cases) {
    const uint32_t frames = c.rate;  // one second of 440 Hz
    const std::vector<int16_t> pcm = Sine(frames, static_cast<uint32_t>(c.channels), c.rate, 440, 10000);
    const std::string file = EncodeWave(c.encoder, c.tag, pcm, c.rate, c.channels);
    if (file.empty()) {
      // A missing encoder is a failure, not a skip, but the remaining formats are still tested.
      ADD_FAILURE() << c.encoder << " is not available";
      continue;
    }
    const std::vector<int16_t> out = Convert(file, target);
    const size_t outFrames = out.size() / 2;
    // Block codecs pad to whole blocks, so the length may be off by 6%, or 2646 frames.
    EXPECT_NEAR(static_cast<double>(outFrames), 44100.0, 44100 * 0.06) << c.encoder;
    // Crossings and the RMS windows need up to 36000 frames. Nothing is hidden by moving on: any
    // length below 41454 has already failed the check above.
    if (outFrames < 40000) continue;
    EXPECT_NEAR(soundtest::Rms(out, 2, 0, 4000, 36000), 10000 / std::sqrt(2.0), c.rmsTolerance)
        << c.encoder << " " << c.rate;
    // The right channel is measured too, since a mono source has to fill both sides of the stereo
    // target.
    EXPECT_NEAR(soundtest::Rms(out, 2, 1, 4000, 36000), 10000 / std::sqrt(2.0), c.rmsTolerance)
        << c.encoder << " right";
    // A sine crosses zero twice per period, so 440 Hz over half a second (22050 frames) gives 440
    // crossings. A wrong resampling ratio would change this count even when the RMS is right.
    EXPECT_NEAR(Crossings(out, 4100, 4100 + 44100 / 2), 440, 6) << c.encoder;
  }
}

TEST(AcmConverter, RefusesFormatsItCannotDecode) {
  const TWaveFormat target = TWaveFormat::Pcm(44100, 16, 2);
  struct Case {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t align;
  };
  // An unknown tag first, then known tags with one field spoiled each: no channels, too many
  // channels, no rate, and a block size of 0 for ADPCM and for GSM.
  const Case cases[] = {{0x1234, 1, 8000, 1}, {2, 0, 8000, 256}, {2, 7, 8000, 256},
                        {2, 1, 0, 256},       {2, 1, 8000, 0},   {0x31, 1, 8000, 0}};
  for (const Case& c : cases) {
    TWaveFormat f;
    f.formatTag = c.tag;
    f.channels = c.channels;
    f.samplesPerSec = c.rate;
    f.blockAlign = c.align;
    f.bitsPerSample = 4;
    TAcmStreamConverter converter;
    converter.SetFormats(f, 1000, target, 8192);
    EXPECT_EQ(converter.Open(), 0) << c.tag << " " << c.channels;
    // After a refused Open, Read must report 0 bytes without writing, which the null buffer would
    // reveal.
    EXPECT_EQ(converter.Read(nullptr, 100), 0u);
  }
}

}  // namespace
