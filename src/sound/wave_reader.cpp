/*
 * Parses RIFF WAVE data in two ways: ParseRiffWave walks an image in memory and returns a pointer
 * into it, while TWaveReader walks a stream and then delivers the data chunk piece by piece. Both
 * decode the format chunk with ParseWaveFormat. OpenMemory and OpenFile first close what was open,
 * then pass a new stream to OpenStream, where ParseRiff locates the chunks and leaves the stream
 * at the first data byte. From then on Read and SeekData move readPosition_ together with the
 * stream's own position.
 */
#include "sound/wave_reader.h"

#include <algorithm>
#include <cstring>

#include "base/file_stream.h"
#include "base/stream.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  // The casts come before the shifts because a top byte of 0x80 or more would otherwise be shifted
  // into the sign bit of an int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

// Accepts the 14-byte header without a bit depth, which then reads as 0. The result is stored only
// on success, and a null format makes this a mere size check.
bool ParseWaveFormat(const uint8_t* chunk, uint32_t size, TWaveFormat* format) {
  if (size < 14) return false;
  TWaveFormat f;
  f.formatTag = Le16(chunk);
  f.channels = Le16(chunk + 2);
  f.samplesPerSec = Le32(chunk + 4);
  f.avgBytesPerSec = Le32(chunk + 8);
  f.blockAlign = Le16(chunk + 12);
  f.bitsPerSample = size >= 16 ? Le16(chunk + 14) : 0;
  if (size >= 18) {
    // The stated extra size is cut to what the chunk holds: 32 stated in a 20-byte chunk gives 2
    // bytes.
    const uint32_t extra = std::min<uint32_t>(Le16(chunk + 16), size - 18);
    f.extra.assign(chunk + 18, chunk + 18 + extra);
  }
  if (format != nullptr) *format = std::move(f);
  return true;
}

bool ParseRiffWave(const uint8_t* image, uint32_t imageSize, TWaveFormat* format,
                   const uint8_t** data, uint32_t* dataSize) {
  if (image == nullptr || imageSize < 12 || !IsId(image, "RIFF") || !IsId(image + 8, "WAVE")) {
    return false;
  }
  // The RIFF size leaves out its own 8-byte header. The sum is 64-bit so that a size near 4 GiB
  // can't wrap.
  const uint64_t end = std::min<uint64_t>(uint64_t{Le32(image + 4)} + 8, imageSize);
  bool haveFormat = false;
  bool haveData = false;
  uint64_t at = 12;
  while (at + 8 <= end) {
    const uint8_t* chunk = image + at;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t body = at + 8;
    const uint32_t there = static_cast<uint32_t>(std::min<uint64_t>(size, imageSize - body));
    if (!haveFormat && IsId(chunk, "fmt ")) {
      if (size < 14 || there < size) return false;
      if (!ParseWaveFormat(image + body, size, format)) return false;
      haveFormat = true;
    } else if (!haveData && IsId(chunk, "data")) {
      // A "data" chunk longer than the image holds only what is there.
      if (data != nullptr) *data = image + body;
      if (dataSize != nullptr) *dataSize = there;
      haveData = true;
    }
    // Chunks start at even offsets: a body at 20 with size 5 puts the next header at 26.
    at = body + size + (size & 1u);
  }
  // A part is required only if the caller passed a pointer for it.
  return (haveFormat || format == nullptr) && (haveData || (data == nullptr && dataSize == nullptr));
}

// ---- TWaveReader ----------------------------------------------------------------------------

TWaveReader::~TWaveReader() { Close(); }

bool TWaveReader::OpenMemory(const void* block, uint32_t size) {
  Close();
  if (block == nullptr) return false;
  // The memory stream reads the caller's block in place.
  auto stream = std::make_unique<TMemoryStream>(const_cast<void*>(block), size, 0);
  return OpenStream(std::move(stream));
}

bool TWaveReader::OpenFile(const std::string& path) {
  Close();
  auto stream = std::make_unique<TFileStream>();
  if (!stream->Open(path, FileRead | FileOpenExisting)) return false;
  name_ = path;
  const std::string name = path;
  const bool ok = OpenStream(std::move(stream));
  if (ok) name_ = name;
  return ok;
}

// Takes ownership of the stream; a failed parse closes it again, so no half-filled state remains.
bool TWaveReader::OpenStream(std::unique_ptr<TStream> stream) {
  if (stream == nullptr) return false;
  stream_ = std::move(stream);
  if (!ParseRiff()) {
    Close();
    return false;
  }
  return true;
}

void TWaveReader::Close() {
  stream_.reset();
  name_.clear();
  dataOffset_ = 0;
  dataSize_ = 0;
  sampleCount_ = -1;
  readPosition_ = 0;
  format_ = TWaveFormat();
}

bool TWaveReader::ParseRiff() {
  TStream& s = *stream_;
  const uint64_t fileSize = s.GetSize();
  uint8_t header[12];
  if (!s.Seek(0, SeekBegin) || s.Read(header, 12) != 12) return false;
  if (!IsId(header, "RIFF") || !IsId(header + 8, "WAVE")) return false;
  const uint64_t riffEnd = std::min<uint64_t>(uint64_t{Le32(header + 4)} + 8, fileSize);
  sampleCount_ = -1;
  bool haveFormat = false;
  bool haveData = false;
  bool haveFact = false;
  uint64_t at = 12;
  while (at + 8 <= riffEnd) {
    uint8_t chunk[8];
    if (!s.Seek(static_cast<int32_t>(at), SeekBegin) || s.Read(chunk, 8) != 8) return false;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t body = at + 8;
    const bool isData = IsId(chunk, "data");
    // The data chunk is exempt because its size is cut to the file below: with a body at 44 in a
    // 1000-byte file, a stated 5000 becomes 956.
    if (body + size > riffEnd && !isData) return false;  // reaches beyond the RIFF data
    if (!haveFormat && IsId(chunk, "fmt ")) {
      // A format block is small; anything larger than 64 KiB is damage.
      if (size < 14 || size > 65536) return false;
      std::vector<uint8_t> bytes(std::max<uint32_t>(size, 18), 0);
      if (s.Read(bytes.data(), size) != size) return false;
      if (!ParseWaveFormat(bytes.data(), size, &format_)) return false;
      haveFormat = true;
    } else if (!haveData && isData) {
      dataOffset_ = static_cast<uint32_t>(body);
      dataSize_ = static_cast<uint32_t>(std::min<uint64_t>(size, fileSize - body));
      haveData = true;
    } else if (!haveFact && IsId(chunk, "fact") && size >= 4) {
      uint8_t count[4];
      if (s.Read(count, 4) != 4) return false;
      sampleCount_ = static_cast<int32_t>(Le32(count));
      haveFact = true;
    }
    at = body + size + (size & 1u);
  }
  if (!haveFormat || !haveData) return false;
  if (!haveFact) {
    // Without a fact chunk the count must come from the data size, which works only for PCM:
    // 176400 bytes at block align 4 are 44100 samples.
    if (format_.formatTag != WaveFormatPcm || format_.blockAlign == 0) return false;
    sampleCount_ = static_cast<int32_t>(dataSize_ / format_.blockAlign);
  }
  // A fact count above 0x7FFFFFFF has turned negative in the cast and is refused.
  if (sampleCount_ < 0) return false;
  return SeekData(0);
}

bool TWaveReader::SeekData(uint32_t offset) {
  if (stream_ == nullptr) return false;
  // Keeping the position within dataSize_ is what stops the unsigned subtraction in Read from
  // wrapping.
  readPosition_ = std::min(offset, dataSize_);
  return stream_->Seek(static_cast<int32_t>(dataOffset_ + readPosition_), SeekBegin);
}

uint32_t TWaveReader::Read(void* buffer, uint32_t bytes) {
  if (stream_ == nullptr) return 0;
  // Stops at the end of the data chunk, so later chunks are never returned as samples: at 900 of
  // 1000 bytes, a request for 256 yields 100.
  const uint32_t n = std::min(bytes, dataSize_ - readPosition_);
  if (n == 0) return 0;
  uint32_t got = 0;
  // A null buffer skips the bytes instead of reading them.
  if (buffer == nullptr) {
    got = stream_->Seek(static_cast<int32_t>(n), SeekCurrent) ? n : 0;
  } else {
    got = stream_->Read(buffer, n);
  }
  readPosition_ += got;
  return got;
}
