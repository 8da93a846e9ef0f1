/*
 * Decodes BMP files and raw BGRA pictures into pairs of local memory blocks, and holds the
 * plumbing that the picture filters share. A file name or a memory block goes into GetPicture,
 * which wraps it in a stream and passes that to the virtual Decode; LoadDib and LoadDibFile attach
 * the resulting blocks to a TDib. Both decoders check the announced sizes before they allocate the
 * pixel block. Until a pair of blocks is handed out or attached, the function that holds it must
 * free it, so error paths release whatever was allocated so far.
 */
#include "resources/image_filter.h"

#include <cstring>
#include <memory>

#include "base/file_stream.h"
#include "base/helpers.h"
#include "graphics/dib.h"
#include "resources/file_locator.h"
#include "resources/vxa_filter.h"

namespace {

// Copies text into buffer: at most size - 1 bytes and a NUL.
void CopyInfoText(const char* text, char* buffer, int32_t size) {
  // A size of 0 or less has to stop here, because size - 1 would become a huge unsigned count in
  // the next step. With size 1 just the NUL is stored.
  if (buffer == nullptr || size <= 0) return;
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// The field must have at least one byte. Zeroing it first and copying at most fieldSize - 1 bytes
// keeps the last byte 0, so a text that is too long is cut but still terminated.
void CopyFixed(char* field, size_t fieldSize, const char* text) {
  std::memset(field, 0, fieldSize);
  std::strncpy(field, text, fieldSize - 1);
}

// Reads exactly n bytes of the stream into a zeroed buffer of at least n bytes; false on a short
// read.
bool ReadHead(TStream& stream, uint8_t* buffer, uint32_t n) { return stream.Read(buffer, n) == n; }

// The bytes left in the stream after its position.
uint64_t Remaining(TStream& stream) {
  const uint64_t size = stream.GetSize();
  const uint64_t position = stream.Tell();
  // A position at or past the end gives 0; the plain unsigned difference would wrap to a huge
  // count and defeat the size checks in the decoders.
  return position < size ? size - position : 0;
}

// A new locked-and-unlocked local block of size bytes whose contents are read from the stream;
// null when it cannot be allocated or fewer bytes are there (the block is then freed). *status
// tells which: SpiNoMemory or SpiBadFormat.
HLOCAL ReadBlock(TStream& stream, uint32_t size, int32_t* status) {
  HLOCAL block = LocalAlloc(size);
  if (block == nullptr) {
    *status = SpiNoMemory;
    return nullptr;
  }
  uint8_t* bytes = LocalLock(block);
  // A size of 0 skips the read and counts as complete, so an empty block is a valid result.
  const uint32_t got = size == 0 ? 0 : stream.Read(bytes, size);
  LocalUnlock(block);
  if (got != size) {
    LocalFree(block);
    *status = SpiBadFormat;
    return nullptr;
  }
  return block;
}

}  // namespace

bool IsPictureSizeAllowed(int64_t width, int64_t height) {
  // The sides are bounded before they are multiplied, so the product stays at 2^28 or below. The
  // pixel limit is separate from the side limit: 16384 x 4096 is exactly the maximum and passes,
  // 16384 x 4097 does not.
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

void StorePictureHeader(uint8_t* block, int32_t width, int32_t height, int32_t bitCount,
                        uint32_t compression, uint32_t imageSize, uint32_t colours) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A negative height marks the rows as top-down in a DIB, so callers pass the plain positive
  // height.
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(bitCount);
  header.biCompression = compression;
  header.biSizeImage = imageSize;
  header.biClrUsed = colours;
  std::memcpy(block, &header, sizeof header);
}

void FreePictureBlocks(HLOCAL* bitmapInfo, HLOCAL* bits) {
  if (bitmapInfo != nullptr) {
    LocalFree(*bitmapInfo);
    *bitmapInfo = nullptr;
  }
  if (bits != nullptr) {
    LocalFree(*bits);
    *bits = nullptr;
  }
}

// Both blocks are copied at their full LocalSize. The copies belong to the new TDib once Attach
// succeeds and are freed here when it fails; the caller's blocks are left as they were in either
// case.
TDib* DibFromPictureHandles(HLOCAL bitmapInfo, HLOCAL bits) {
  if (bitmapInfo == nullptr || bits == nullptr) return nullptr;
  HLOCAL info = LocalAlloc(LocalSize(bitmapInfo));
  HLOCAL pixels = LocalAlloc(LocalSize(bits));
  if (info == nullptr || pixels == nullptr) {
    LocalFree(info);
    LocalFree(pixels);
    return nullptr;
  }
  if (LocalSize(info) != 0) std::memcpy(LocalLock(info), LocalLock(bitmapInfo), LocalSize(info));
  if (LocalSize(pixels) != 0) std::memcpy(LocalLock(pixels), LocalLock(bits), LocalSize(pixels));
  LocalUnlock(bitmapInfo);
  LocalUnlock(bits);
  LocalUnlock(info);
  LocalUnlock(pixels);
  auto dib = std::make_unique<TDib>();
  if (!dib->Attach(info, pixels)) {
    LocalFree(info);
    LocalFree(pixels);
    return nullptr;
  }
  return dib.release();
}

// ---- TSpiPlugin -----------------------------------------------------------------------------

TSpiPlugin::TSpiPlugin() = default;
TSpiPlugin::~TSpiPlugin() = default;

bool TSpiPlugin::Load(const char* /*folder*/, const char* /*file*/) { return false; }

int32_t TSpiPlugin::GetPluginInfo(int32_t, char*, int32_t) { return SpiNotAvailable; }
int32_t TSpiPlugin::IsSupported(const char*, const void*) { return SpiNotAvailable; }
int32_t TSpiPlugin::IsSupportedStream(const char*, TStream&) { return SpiNotAvailable; }
int32_t TSpiPlugin::GetPictureInfo(const char*, int32_t, uint32_t, void*) {
  return SpiNotAvailable;
}
int32_t TSpiPlugin::GetPicture(const char*, int32_t, uint32_t, HLOCAL*, HLOCAL*, TSpiProgress,
                               intptr_t) {
  return SpiNotAvailable;
}
int32_t TSpiPlugin::GetPreview(const char*, int32_t, uint32_t, HLOCAL*, HLOCAL*, TSpiProgress,
                               intptr_t) {
  return SpiNotAvailable;
}
int32_t TSpiPlugin::GetArchiveInfo(const char*, int32_t, uint32_t, HLOCAL*) {
  return SpiNotAvailable;
}
int32_t TSpiPlugin::GetFileInfo(const char*, int32_t, const char*, uint32_t, TFilterFileRecord*) {
  return SpiNotAvailable;
}
int32_t TSpiPlugin::GetFile(const char*, int32_t, void*, uint32_t, TSpiProgress, intptr_t) {
  return SpiNotAvailable;
}

// ---- TImageFilter ---------------------------------------------------------------------------

TImageFilter::TImageFilter(const char* moduleName, const char* banner, const char* pattern,
                           const char* description)
    : texts_{banner, pattern, description, nullptr} {
  // The version and module name are copied into the object, but texts_ keeps the pointers as
  // passed. The banner, pattern and description must therefore outlive the filter, as string
  // literals do.
  CopyFixed(Version, sizeof Version, "00IN");
  CopyFixed(ModuleName, sizeof ModuleName, moduleName);
  Kind = SpiKindImage;
}

// There is no module to open, so both arguments are ignored and loading succeeds, unlike in the
// base class.
bool TImageFilter::Load(const char*, const char*) { return true; }

int32_t TImageFilter::GetPluginInfo(int32_t index, char* buffer, int32_t size) {
  // Index 0 is the version and 1 to 3 map to texts_[0] to texts_[2], so index 2 copies the
  // pattern. An index outside 0..3, negative ones included, leaves the buffer untouched.
  if (index < 0 || index > 3) return 0;
  CopyInfoText(index == 0 ? Version : texts_[index - 1], buffer, size);
  return index;
}

int32_t TImageFilter::GetPictureInfo(const char*, int32_t, uint32_t, void*) {
  return SpiNotAvailable;
}

int32_t TImageFilter::GetPreview(const char*, int32_t, uint32_t, HLOCAL*, HLOCAL*, TSpiProgress,
                                 intptr_t) {
  return SpiNotAvailable;
}

int32_t TImageFilter::GetPicture(const char* source, int32_t length, uint32_t flag,
                                 HLOCAL* bitmapInfo, HLOCAL* bits, TSpiProgress, intptr_t) {
  // The handles are cleared only after this test, so a call refused here leaves them as the caller
  // had them. Past it, a failed call leaves both null.
  if (bitmapInfo == nullptr || bits == nullptr || source == nullptr) return SpiNotAvailable;
  *bitmapInfo = nullptr;
  *bits = nullptr;
  switch (flag & SpiInputMask) {
    case SpiInputFile: {
      TFileStream stream;
      if (!stream.Open(source, FileRead | FileOpenExisting)) return SpiReadError;
      // For file input, length is an offset from the start. Zero needs no seek, and a negative
      // offset is refused as a read error.
      if (length != 0 && (length < 0 || !stream.Seek(length, SeekCurrent))) return SpiReadError;
      return Decode(stream, bitmapInfo, bits);
    }
    case SpiInputMemory: {
      if (length < 0) return SpiNotAvailable;
      // The stream takes a non-const pointer, hence the cast. The caller's block must stay alive
      // until Decode returns, which is long enough because the decoded blocks are separate.
      TMemoryStream stream(const_cast<char*>(source), static_cast<uint32_t>(length), 0);
      return Decode(stream, bitmapInfo, bits);
    }
    default:
      return SpiNotAvailable;
  }
}

// The stream is left after the bytes read. Decode reads the header again from the current
// position, so a caller that goes on to decode the same stream must first move it back.
int32_t TImageFilter::IsSupportedAfterReading(const char* name, TStream& stream, uint32_t bytes) {
  uint8_t head[kSpiHeaderBytes] = {};
  if (bytes > sizeof head || !ReadHead(stream, head, bytes)) return 0;
  return IsSupported(name, head);
}

TDib* TImageFilter::LoadDib(TStream& stream) {
  HLOCAL info = nullptr;
  HLOCAL pixels = nullptr;
  if (Decode(stream, &info, &pixels) != SpiOk) return nullptr;
  auto dib = std::make_unique<TDib>();
  // The TDib takes over the two blocks only when Attach succeeds; on failure they are still held
  // here and must be freed.
  if (!dib->Attach(info, pixels)) {
    FreePictureBlocks(&info, &pixels);
    return nullptr;
  }
  return dib.release();
}

TDib* TImageFilter::LoadDibFile(const char* name) {
  // A failure of any kind at offset 0, even a file that does not open, leads to the second try,
  // which opens the file anew and starts 128 bytes in.
  for (int32_t offset : {0, 128}) {
    HLOCAL info = nullptr;
    HLOCAL pixels = nullptr;
    if (GetPicture(name, offset, SpiInputFile, &info, &pixels, nullptr, 0) != SpiOk) continue;
    auto dib = std::make_unique<TDib>();
    if (dib->Attach(info, pixels)) return dib.release();
    FreePictureBlocks(&info, &pixels);
  }
  return nullptr;
}

// ---- TBmpFilter -----------------------------------------------------------------------------

TBmpFilter::TBmpFilter()
    : TImageFilter("pvkbmp.spi", "DIB to DIB filter Ver 1.0 by ORBIN/TEP-A", "*.BMP;*.DIB",
                   "Windows bitmap files(Non Compression)") {}

int32_t TBmpFilter::IsSupported(const char*, const void* header) {
  if (header == nullptr) return 0;
  // The bytes 'B', 'M' read as a little-endian word give 0x4D42.
  return LoadLe16(static_cast<const uint8_t*>(header)) == 0x4D42 ? 1 : 0;
}

int32_t TBmpFilter::IsSupportedStream(const char* name, TStream& stream) {
  return IsSupportedAfterReading(name, stream, 60);
}

int32_t TBmpFilter::Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) {
  *bitmapInfo = nullptr;
  *bits = nullptr;
  uint8_t file[14];
  if (!ReadHead(stream, file, sizeof file) || LoadLe16(file) != 0x4D42) return SpiBadFormat;
  // Sizes from the file are checked against the bytes that follow before anything is
  // allocated: the info block holds at least a header, and the bits lie inside the file.
  const uint64_t fileSize = LoadLe32(file + 2);
  const uint64_t offBits = LoadLe32(file + 10);
  const uint64_t available = Remaining(stream);
  // The order of these tests matters: offBits is at least 54 and fileSize at least offBits, so
  // neither fileSize - 14 here nor fileSize - offBits below can wrap. Bytes beyond the announced
  // file size are tolerated.
  if (offBits < 14 + sizeof(BITMAPINFOHEADER) || fileSize < offBits ||
      fileSize - 14 > available) {
    return SpiBadFormat;
  }
  int32_t status = SpiOk;
  // The info block is everything between the 14-byte file header and the bits, colour table or
  // masks included. For a 2 x 2 picture of 24 bits with offBits 54 and fileSize 70, that is 40
  // bytes here and 16 bytes of pixels.
  HLOCAL info = ReadBlock(stream, static_cast<uint32_t>(offBits - 14), &status);
  if (info == nullptr) return status;
  BITMAPINFOHEADER header;
  std::memcpy(&header, LocalLock(info), sizeof header);
  LocalUnlock(info);
  // The height may be negative for top-down rows. It is negated in 64 bits because the lowest
  // 32-bit value has no positive counterpart.
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  if (header.biSize < sizeof header || !IsPictureSizeAllowed(header.biWidth, height)) {
    LocalFree(info);
    return SpiBadFormat;
  }
  // The stream now stands exactly at offBits, since the file header and the info block were read
  // in sequence, so no seek is needed.
  HLOCAL pixels = ReadBlock(stream, static_cast<uint32_t>(fileSize - offBits), &status);
  if (pixels == nullptr) {
    LocalFree(info);
    return status;
  }
  *bitmapInfo = info;
  *bits = pixels;
  return SpiOk;
}

// ---- TArgbFilter ----------------------------------------------------------------------------

namespace {
constexpr uint32_t kArgbMagic = 0x41524742;  // "BGRA"
}  // namespace

TArgbFilter::TArgbFilter()
    : TImageFilter("pvkargb.spi", "ARGB to DIB filter Ver 1.0 by ORBIN/TEP-A", "*.ARGB",
                   "BETA include Alpha image files(Non Compression,32bits)") {}

int32_t TArgbFilter::IsSupported(const char*, const void* header) {
  if (header == nullptr) return 0;
  return LoadLe32(static_cast<const uint8_t*>(header)) == kArgbMagic ? 1 : 0;
}

int32_t TArgbFilter::IsSupportedStream(const char* name, TStream& stream) {
  // 16 bytes is the whole header that Decode reads before the pixels.
  return IsSupportedAfterReading(name, stream, 16);
}

int32_t TArgbFilter::Decode(TStream& stream, HLOCAL* bitmapInfo, HLOCAL* bits) {
  *bitmapInfo = nullptr;
  *bits = nullptr;
  uint8_t head[16];
  if (!ReadHead(stream, head, sizeof head) || LoadLe32(head) != kArgbMagic) return SpiBadFormat;
  // Bytes 4 to 7 are not examined. A width or height of 2^31 or more turns negative in the cast
  // and is then refused by the size check.
  const auto width = static_cast<int32_t>(LoadLe32(head + 8));
  const auto height = static_cast<int32_t>(LoadLe32(head + 12));
  if (!IsPictureSizeAllowed(width, height)) return SpiBadFormat;
  // Computed in 64 bits; the picture limit keeps it at 268435456 or below, so the later casts to
  // 32 bits lose nothing.
  const uint64_t size = uint64_t(width) * uint64_t(height) * 4;
  if (size > Remaining(stream)) return SpiBadFormat;

  // 40 bytes of header and three 4-byte colour masks, which BI_BITFIELDS expects right after the
  // header.
  HLOCAL info = LocalAlloc(sizeof(BITMAPINFOHEADER) + 12);
  if (info == nullptr) return SpiNoMemory;
  int32_t status = SpiOk;
  HLOCAL pixels = ReadBlock(stream, static_cast<uint32_t>(size), &status);
  if (pixels == nullptr) {
    LocalFree(info);
    return status;
  }
  uint8_t* block = LocalLock(info);
  StorePictureHeader(block, width, height, 32, BI_BITFIELDS, static_cast<uint32_t>(size), 0);
  // The masks stand in the order red, green, blue. A pixel stored as B, G, R, A reads as the
  // little-endian word 0xAARRGGBB, so red is 0x00FF0000; the alpha byte lies outside the masks but
  // stays in the pixels.
  StoreLe32(block + 40, 0x00FF0000);
  StoreLe32(block + 44, 0x0000FF00);
  StoreLe32(block + 48, 0x000000FF);
  LocalUnlock(info);
  *bitmapInfo = info;
  *bits = pixels;
  return SpiOk;
}

void AddPictureFilters(TFileLocator& locator) {
  // The order of these calls sets the order of asking, latest first, so the BMP filter, whose test
  // looks at just two bytes, gets its turn last.
  locator.AddFilter(new TBmpFilter());
  locator.AddFilter(new TArgbFilter());
  locator.AddFilter(new TVxaFilter(4));
  locator.AddFilter(new TJpegFilter());
  locator.AddFilter(new TPngFilter());
}
