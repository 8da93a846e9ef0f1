// Picture and archive filters: the classes the file locator asks in turn to recognise and decode
// pictures (and, for the archive filter, to list and extract archive members). They follow the
// operations of the usual plug-in filter interface; the program builds its filters in instead
// of loading modules, so the built-in filters override the operations themselves.
//
// Every picture filter decodes into two local blocks owned by the caller: an info block (a
// BITMAPINFOHEADER followed by the masks or the colour table) and the pixel bits, which TDib
// attaches.
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"
#include "resources/file_record.h"

class TDib;

// Result codes of the filter operations.
inline constexpr int32_t SpiOk = 0;
inline constexpr int32_t SpiNotAvailable = -1;
inline constexpr int32_t SpiBadFormat = 2;
inline constexpr int32_t SpiNoMemory = 4;
inline constexpr int32_t SpiReadError = 6;

// Input selection in the low three bits of a flag word, output of an extraction in bits 8-10,
// and names compared without regard to case.
inline constexpr uint32_t SpiInputFile = 0;
inline constexpr uint32_t SpiInputMemory = 1;
inline constexpr uint32_t SpiInputMask = 7;
inline constexpr uint32_t SpiOutputFile = 0x000;
inline constexpr uint32_t SpiOutputMemory = 0x100;
inline constexpr uint32_t SpiOutputMask = 0x700;
inline constexpr uint32_t SpiIgnoreCase = 0x80;

// Kinds of filter.
inline constexpr int32_t SpiKindNone = -1;
inline constexpr int32_t SpiKindImage = 0;
inline constexpr int32_t SpiKindRejected = 1;
inline constexpr int32_t SpiKindArchive = 2;

// Bytes of the header buffer that IsSupported looks at.
inline constexpr int32_t kSpiHeaderBytes = 2048;

// The largest picture a filter decodes: no side above kMaxPictureSide pixels and no more than
// kMaxPicturePixels pixels, whatever a file's header announces.
inline constexpr int64_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;

// True for a picture of width x height that a filter may decode (both sides 1..kMaxPictureSide,
// at most kMaxPicturePixels pixels).
bool IsPictureSizeAllowed(int64_t width, int64_t height);

using TSpiProgress = int (*)(int done, int total, intptr_t user);

// The common filter class. Filters from modules cannot be loaded on this platform: Load of the
// base class fails and its operations report "not available"; the built-in filters override
// them.
class TSpiPlugin {
 public:
  TSpiPlugin();
  virtual ~TSpiPlugin();
  TSpiPlugin(const TSpiPlugin&) = delete;
  TSpiPlugin& operator=(const TSpiPlugin&) = delete;

  // Loads a filter module from folder\file; there are none here, so false (kind stays none).
  virtual bool Load(const char* folder, const char* file);
  virtual int32_t GetKind() const { return Kind; }
  // Copies text index (0 version, 1 banner, 2 pattern, 3 description) into buffer, at most
  // size - 1 bytes and a NUL; returns the index, 0 for an index above 3, -1 for a filter of no
  // picture or archive kind.
  virtual int32_t GetPluginInfo(int32_t index, char* buffer, int32_t size);
  // Nonzero when the filter accepts the data whose first bytes are in the 2048-byte buffer
  // (zero-filled past the data).
  virtual int32_t IsSupported(const char* name, const void* header);
  // The same on bytes read from an open stream positioned at the start of the data; a short read
  // rejects.
  virtual int32_t IsSupportedStream(const char* name, TStream& stream);
  virtual int32_t GetPictureInfo(const char* source, int32_t length, uint32_t flag, void* info);
  // For file input, source is the file name and length the offset of the picture in the file;
  // for memory input, source points to the data and length is its size.
  virtual int32_t GetPicture(const char* source, int32_t length, uint32_t flag,
                             HLOCAL* bitmapInfo, HLOCAL* bits, TSpiProgress progress,
                             intptr_t user);
  virtual int32_t GetPreview(const char* source, int32_t length, uint32_t flag,
                             HLOCAL* bitmapInfo, HLOCAL* bits, TSpiProgress progress,
                             intptr_t user);
  // Archive operations: records is a block of TFilterFileRecord ended by one whose method
  // starts with 0.
  virtual int32_t GetArchiveInfo(const char* source, int32_t length, uint32_t flag,
                                 HLOCAL* records);
  virtual int32_t GetFileInfo(const char* source, int32_t length, const char* memberName,
                              uint32_t flag, TFilterFileRecord* record);
  virtual int32_t GetFile(const char* source, int32_t position, void* destination,
                          uint32_t flag, TSpiProgress progress, intptr_t user);

  char Version[10] = {};
  char ModuleName[258] = {};
  int32_t Kind = SpiKindNone;
};

// The shared behaviour of the built-in picture filters: GetPicture opens the input as a stream
// and hands it to Decode.
class TImageFilter : public TSpiPlugin {
 public:
  // The module name, the version "00IN" and kind 0; texts are banner, pattern and description.
  TImageFilter(const char* moduleName, const char* banner, const char* pattern,
               const char* description);

  bool Load(const char* folder, const char* file) override;
  int32_t GetPluginInfo(int32_t index, char* buffer, int32_t size) override;
  int32_t GetPictureInfo(const char* source, int32_t length, uint32_t flag, void* info) override;
  // Input 0: the file, moved forward by the offset (6 when it does not open or seek); input 1:
  // the caller's block; any other input -1. Then Decode.
  int32_t GetPicture(const char* source, int32_t length, uint32_t flag, HLOCAL* bitmapInfo,
                     HLOCAL* bits, TSpiProgress progress, intptr_t user) override;
  int32_t GetPreview(const char* source, int32_t length, uint32_t flag, HLOCAL* bitmapInfo,
                     HLOCAL* bits, TSpiProgress progress, intptr_t user) override;

  // The filter's own decoder. On success both blocks are new and the caller's; on failure both
  // are null.
  virtual int32_t Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) = 0;
  // Decode into a new TDib (owned by the caller), or null.
  virtual TDib* LoadDib(TStream& stream);
  // The named file decoded at offset 0, else at offset 128, into a new TDib, or null.
  virtual TDib* LoadDibFile(const char* name);

 protected:
  // IsSupported on the first `bytes` bytes read from the stream (zero-filled past them); 0 on a
  // short read.
  int32_t IsSupportedAfterReading(const char* name, TStream& stream, uint32_t bytes);

 private:
  const char* texts_[4];
};

// Uncompressed Windows bitmaps: the info block is handed on as the file has it.
class TBmpFilter final : public TImageFilter {
 public:
  TBmpFilter();
  int32_t IsSupported(const char* name, const void* header) override;
  int32_t IsSupportedStream(const char* name, TStream& stream) override;
  int32_t Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) override;
};

// The program's own 32-bit pictures with straight alpha: "BGRA", four bit counts, width,
// height, then the pixels top-down as B, G, R, A.
class TArgbFilter final : public TImageFilter {
 public:
  TArgbFilter();
  int32_t IsSupported(const char* name, const void* header) override;
  int32_t IsSupportedStream(const char* name, TStream& stream) override;
  int32_t Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) override;
};

// PNG through libpng: palette and grey pictures keep their depth with a colour table; colour
// pictures, 16-bit ones and grey ones of 16 bits become 24-bit; alpha and transparency are
// dropped.
class TPngFilter final : public TImageFilter {
 public:
  TPngFilter();
  int32_t IsSupported(const char* name, const void* header) override;
  int32_t IsSupportedStream(const char* name, TStream& stream) override;
  int32_t Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) override;
};

// JPEG through libjpeg: colour pictures become 24-bit, grey ones 8-bit with a grey ramp.
class TJpegFilter final : public TImageFilter {
 public:
  TJpegFilter();
  int32_t IsSupported(const char* name, const void* header) override;
  int32_t IsSupportedStream(const char* name, TStream& stream) override;
  int32_t Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) override;
};

// Writes a top-down BITMAPINFOHEADER of the picture at the start of an info block: 40 bytes,
// one plane, no resolution, colours used = colours.
void StorePictureHeader(uint8_t* block, int32_t width, int32_t height, int32_t bitCount,
                        uint32_t compression, uint32_t imageSize, uint32_t colours);
// Frees both blocks (those not null) and sets the handles to null.
void FreePictureBlocks(HLOCAL* bitmapInfo, HLOCAL* bits);
// A new TDib built from copies of the two blocks (the handles stay the caller's), or null when
// the blocks do not form a DIB.
TDib* DibFromPictureHandles(HLOCAL bitmapInfo, HLOCAL bits);

class TFileLocator;
// Registers the built-in filters in the game's order (BMP, ARGB, the archive filter with room
// for four open archives, JPEG, PNG), so that they are asked PNG, JPEG, archive, ARGB, BMP.
void AddPictureFilters(TFileLocator& locator);
