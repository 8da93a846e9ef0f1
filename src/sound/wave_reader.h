// The WAVE readers: ParseRiffWave walks a whole RIFF image in memory (the static sounds), and
// TWaveReader reads a RIFF WAVE file or memory block chunk by chunk through an engine stream
// (the streamed sounds, PCM or compressed). Every chunk size is checked against the bytes that
// are there: a "data" chunk longer than the file is cut to the file, any other chunk that
// reaches beyond the RIFF data (or the file) fails the parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/wave_format.h"

#include "base/stream.h"

// Reads a "fmt " chunk of `size` bytes: at least 14 (the bits field and the extra bytes are
// optional; cbSize extra bytes are taken as far as the chunk holds them).
bool ParseWaveFormat(const uint8_t* chunk, uint32_t size, TWaveFormat* format);

// The image must begin with "RIFF", a size and "WAVE"; chunks follow from byte 12, each padded
// to an even length, up to the RIFF size (and never beyond the image). The first "fmt " gives
// the format (fewer than 14 bytes fail at once), the first "data" the samples (clamped to the
// image). True when both were found. Any output may be null when not wanted.
bool ParseRiffWave(const uint8_t* image, uint32_t imageSize, TWaveFormat* format,
                   const uint8_t** data, uint32_t* dataSize);

class TWaveReader {
 public:
  TWaveReader() = default;
  virtual ~TWaveReader();
  TWaveReader(const TWaveReader&) = delete;
  TWaveReader& operator=(const TWaveReader&) = delete;

  // The block is not copied; it must outlive the reader.
  virtual bool OpenMemory(const void* block, uint32_t size);
  // A file path (a host path of the file service).
  virtual bool OpenFile(const std::string& path);
  // A stream the reader takes over.
  bool OpenStream(std::unique_ptr<TStream> stream);
  virtual void Close();
  // The read position becomes `offset` bytes into the data (at most its size).
  virtual bool SeekData(uint32_t offset);
  // At most the data left; a null buffer skips. Returns the bytes delivered.
  virtual uint32_t Read(void* buffer, uint32_t bytes);

  bool IsOpen() const { return stream_ != nullptr; }
  const TWaveFormat& GetFormat() const { return format_; }
  uint32_t GetDataSize() const { return dataSize_; }
  uint32_t GetDataOffset() const { return dataOffset_; }
  int32_t GetSampleCount() const { return sampleCount_; }
  uint32_t GetReadPosition() const { return readPosition_; }
  const std::string& GetName() const { return name_; }

 protected:
  virtual bool ParseRiff();

 private:
  std::string name_;
  std::unique_ptr<TStream> stream_;
  uint32_t dataOffset_ = 0;
  uint32_t dataSize_ = 0;
  int32_t sampleCount_ = -1;
  uint32_t readPosition_ = 0;
  TWaveFormat format_;
};
