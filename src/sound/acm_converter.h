// The compressed-WAVE converter: pulls source bytes of a WAVE format (PCM of any shape, MS
// ADPCM, IMA ADPCM, A-law, mu-law, GSM 6.10, MPEG layer 3) and delivers them as PCM of a target
// format, decoding with libavcodec and converting rate, channels and sample format with
// libswresample.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/wave_format.h"

class TWaveReader;

class TAcmConverter {
 public:
  TAcmConverter();
  virtual ~TAcmConverter();
  TAcmConverter(const TAcmConverter&) = delete;
  TAcmConverter& operator=(const TAcmConverter&) = delete;

  // The conversion to set up before Open: the source format, the bytes of source data there
  // are, the target (PCM) format and the bytes delivered per conversion step.
  void SetFormats(const TWaveFormat& source, uint32_t sourceTotal, const TWaveFormat& target,
                  uint32_t outputChunk);
  // 1 when the decoder and the converter are ready; 0 (closed) for a format that cannot be
  // decoded or converted.
  virtual int32_t Open(uint32_t flags = 0);
  virtual void Close();
  // Converted bytes (a null buffer drops them); fewer than asked only at the end of the source
  // or on a decoding error.
  virtual uint32_t Read(void* buffer, uint32_t bytes);
  // Source bytes into buffer; the bytes read, 0 at the end.
  virtual uint32_t ReadSource(void* buffer, uint32_t bytes) = 0;

  bool IsOpen() const;
  // Output frames per source frame count (for sizes): target rate / source rate.
  static uint64_t ConvertedFrames(uint64_t sourceFrames, uint32_t sourceRate, uint32_t targetRate);

 private:
  struct Codec;
  // Decodes more source into the leftover; false when nothing more comes.
  bool Convert();

  std::unique_ptr<Codec> codec_;
  TWaveFormat source_;
  TWaveFormat target_;
  uint32_t sourceTotal_ = 0;
  uint32_t consumed_ = 0;
  uint32_t outputChunk_ = 0;
  std::vector<uint8_t> sourceBuffer_;
  std::vector<uint8_t> leftover_;
  size_t leftoverAt_ = 0;
  bool flushed_ = false;
  bool failed_ = false;
};

// The converter of the streamed sounds: its source is a WAVE reader's data.
class TAcmStreamConverter : public TAcmConverter {
 public:
  void SetSource(TWaveReader* reader) { reader_ = reader; }
  uint32_t ReadSource(void* buffer, uint32_t bytes) override;

 private:
  TWaveReader* reader_ = nullptr;
};
