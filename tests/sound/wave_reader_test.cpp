// The RIFF WAVE readers: the in-memory walk of the static sounds and the chunk reader of the
// streams, with every size checked against the bytes there.
#include <gtest/gtest.h>

#include <string>

#include "base/stream.h"
#include "sound/wave_reader.h"
#include "sound_fixtures.h"

namespace {

using soundtest::Chunk;
using soundtest::Le16;
using soundtest::Le32;
using soundtest::WaveFile;
using soundtest::WaveSpec;

// The pointer borrows the string's bytes, so the string has to stay alive and unchanged while a
// parse result is in use.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A PCM WAVE written by hand, byte by byte: 8 kHz mono 8-bit, four samples.
const std::string kHandWritten(
    "RIFF\x28\0\0\0WAVE"
    "fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0"
    "data\x04\0\0\0\x80\xff\x00\x80",
    48);

// The length 48 is given to the string explicitly, because its zero bytes would otherwise end it
// at the first one.
TEST(ParseRiffWave, ReadsAHandWrittenFile) {
  TWaveFormat format;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(ParseRiffWave(U8(kHandWritten), 48, &format, &data, &size));
  EXPECT_EQ(format.formatTag, 1);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSec, 8000u);
  EXPECT_EQ(format.bitsPerSample, 8);
  EXPECT_EQ(size, 4u);
  // The result points into the image instead of a copy: 12 bytes of RIFF header, 24 of "fmt "
  // chunk and 8 of "data" header put the samples at offset 44.
  EXPECT_EQ(data - U8(kHandWritten), 44);
  EXPECT_TRUE(format.IsPlayablePcm());
}

// Each row changes one thing in an otherwise valid file, so a wrong verdict points at a single
// rule.
TEST(ParseRiffWave, AcceptsOrRefusesByTheChunks) {
  const std::string pcm = "\x01\x02\x03\x04";
  WaveSpec dataFirst;
  dataFirst.dataFirst = true;
  WaveSpec oddChunk;
  oddChunk.before = Chunk("LIST", "abc");  // padded to an even length
  WaveSpec shortFmt;
  // The two lengths bracket the limit: 12 bytes end before the block align field and are refused,
  // while 14 hold everything up to it and lack only the bits per sample.
  shortFmt.fmtBody = std::string(12, '\x01');
  WaveSpec fmt14;
  fmt14.fmtBody = Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4);
  struct Case {
    const char* what;
    std::string image;
    bool ok;
    uint32_t dataSize;
  };
  std::string noData = WaveFile(WaveSpec(), pcm);
  // Overwriting the id in place keeps the sizes right, so the walk gets past the chunk and fails
  // only for want of data.
  noData.replace(noData.find("data"), 4, "junk");
  std::string notWave = WaveFile(WaveSpec(), pcm);
  // Offset 8 is the form type, after the "RIFF" id and its size.
  notWave.replace(8, 4, "AVI ");
  const Case cases[] = {
      {"plain", WaveFile(WaveSpec(), pcm), true, 4},
      {"data before fmt", WaveFile(dataFirst, pcm), true, 4},
      {"odd chunk padded", WaveFile(oddChunk, pcm), true, 4},
      {"fmt of 12 bytes", WaveFile(shortFmt, pcm), false, 0},
      {"fmt of 14 bytes", WaveFile(fmt14, pcm), true, 4},
      {"no data chunk", noData, false, 0},
      {"not WAVE", notWave, false, 0},
      {"cut in the header", WaveFile(WaveSpec(), pcm).substr(0, 11), false, 0},
  };
  for (const Case& c : cases) {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    TWaveFormat format;
    EXPECT_EQ(ParseRiffWave(U8(c.image), static_cast<uint32_t>(c.image.size()), &format, &data,
                            &size),
              c.ok)
        << c.what;
    // A refused image promises nothing about the size, so the 0 in those rows is never compared.
    if (c.ok) {
      EXPECT_EQ(size, c.dataSize) << c.what;
    }
  }
}

TEST(ParseRiffWave, ClampsTheDataChunkAndTheRiffSizeToTheImage) {
  // "data" claims 1000 bytes, 6 are there; the RIFF size claims far more than the file.
  std::string image = WaveFile(WaveSpec(), std::string(6, '\x11'));
  // A chunk's size field follows its four-byte id, hence the + 4.
  image.replace(image.find("data") + 4, 4, Le32(1000));
  image.replace(4, 4, Le32(0xFFFFFFF0u));
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The format may be null when the caller wants only the data.
  ASSERT_TRUE(ParseRiffWave(U8(image), static_cast<uint32_t>(image.size()), nullptr, &data, &size));
  EXPECT_EQ(size, 6u);
  // The clamped data ends exactly at the last byte of the image.
  EXPECT_EQ(data + size, U8(image) + image.size());
  // A "fmt " chunk that claims more than the image holds is refused.
  std::string cut = WaveFile(WaveSpec(), "");
  cut.replace(cut.find("fmt ") + 4, 4, Le32(0x7FFFFFFF));
  EXPECT_FALSE(ParseRiffWave(U8(cut), static_cast<uint32_t>(cut.size()), nullptr, nullptr, nullptr));
}

// The PCM count is data bytes over the bytes of one frame, here 40 / 4 = 10, so a sample covers
// both channels.
TEST(WaveReader, CountsSamplesFromFactOrFromPcmDataOnly) {
  WaveSpec pcm;
  std::string file = WaveFile(pcm, std::string(40, '\0'));
  TWaveReader reader;
  ASSERT_TRUE(reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(reader.GetSampleCount(), 10);
  EXPECT_EQ(reader.GetDataSize(), 40u);

  WaveSpec adpcm;
  adpcm.tag = 2;
  adpcm.bits = 4;
  adpcm.blockAlign = 256;
  adpcm.extra = std::string(32, '\0');
  std::string compressed = WaveFile(adpcm, std::string(256, '\0'));
  // Compressed bytes do not tell how many samples they decode to, so without a count in the file
  // the open fails. The same reader can be opened again afterwards.
  EXPECT_FALSE(reader.OpenMemory(compressed.data(), static_cast<uint32_t>(compressed.size())));
  adpcm.factSamples = 500;
  compressed = WaveFile(adpcm, std::string(256, '\0'));
  ASSERT_TRUE(reader.OpenMemory(compressed.data(), static_cast<uint32_t>(compressed.size())));
  EXPECT_EQ(reader.GetSampleCount(), 500);
  EXPECT_EQ(reader.GetFormat().extra.size(), 32u);
}

// Each byte holds its own offset, so a value read back shows where the reader stood. The position
// goes 0, 4, 10, 40, then back to 38 and to 40 again.
TEST(WaveReader, ReadsSeeksAndSkipsWithinTheData) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i);
  WaveSpec spec;
  // With a chunk behind the data, a read that ran too far would return its bytes instead of
  // stopping at the end of the file.
  spec.after = Chunk("LIST", "trailing");
  const std::string file = WaveFile(spec, bytes);
  TWaveReader reader;
  ASSERT_TRUE(reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size())));
  char out[64] = {};
  EXPECT_EQ(reader.Read(out, 4), 4u);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(reader.Read(nullptr, 6), 6u);  // skipped
  EXPECT_EQ(reader.Read(out, 64), 30u);    // never past the data
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(reader.Read(out, 4), 0u);
  // The offset counts from the start of the data, not of the file, and seeking back works after
  // the end was reached.
  ASSERT_TRUE(reader.SeekData(38));
  EXPECT_EQ(reader.Read(out, 10), 2u);
  EXPECT_EQ(out[1], 39);
}

TEST(WaveReader, RefusesChunksBeyondTheRiffAndClampsTheData) {
  // A chunk other than "data" that reaches beyond the RIFF data fails the parse.
  WaveSpec spec;
  // Put together by hand so that the size can lie: it claims 5000 bytes and two follow.
  spec.before = "LIST" + Le32(5000) + "xx";
  std::string file = WaveFile(spec, "abcd");
  TWaveReader reader;
  EXPECT_FALSE(reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size())));
  // A "data" chunk cut short holds what is there.
  file = WaveFile(WaveSpec(), std::string(8, 'x'));
  file.replace(file.find("data") + 4, 4, Le32(800000));
  ASSERT_TRUE(reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(reader.GetDataSize(), 8u);
  // The count follows the clamped size, 8 / 4 = 2, not the 800000 bytes claimed.
  EXPECT_EQ(reader.GetSampleCount(), 2);
  // No "fmt ".
  file = "RIFF" + Le32(12) + "WAVE" + Chunk("data", "1234");
  EXPECT_FALSE(reader.OpenMemory(file.data(), static_cast<uint32_t>(file.size())));
}

}  // namespace
