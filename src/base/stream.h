// Byte and text streams. TStream is the abstract base: raw reads and writes, seeking,
// little-endian typed values, and text in lines or single characters in one of four encodings,
// always converted to and from Shift-JIS, the program's internal text form. TMemoryStream keeps
// the data in a growable heap buffer, TLocalMemoryStream in a movable local block that can be
// handed on as a handle, TResourceStream reads a named resource built into the program.
//
// Streams never throw: failures are return values (0 bytes, false, null, an empty string), and
// reads past the end return 0 with the end flag set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text encoding of a stream. Values other than the named ones are stored unchanged; the text
// operations of such a stream do nothing and return 0, null or an empty string.
enum TextEncoding : int32_t {
  EncShiftJis = 0,  // Shift-JIS bytes
  EncUtf16 = 1,     // 16-bit little-endian code units
  EncUtf8 = 2,      // 1 to 3 bytes per character, code points up to 0xFFFF
  EncMbcs = 3,      // the system multibyte code page (code page 932)
  EncDefault = 99,  // given to a constructor: use gDefaultEncoding
};

enum SeekOrigin : int32_t {
  SeekBegin = 0,
  SeekCurrent = 1,
  SeekEnd = 2,
};

// The encoding that EncDefault stands for. Starts as EncShiftJis.
extern TextEncoding gDefaultEncoding;

class TStream {
 public:
  explicit TStream(TextEncoding encoding);
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual TextEncoding GetEncoding() const;
  virtual bool IsEof() const;
  virtual bool IsInMemory() const;
  virtual uint32_t Read(void* dst, uint32_t bytes) = 0;
  virtual uint32_t Write(const void* src, uint32_t bytes) = 0;
  virtual bool Seek(int32_t offset, SeekOrigin origin) = 0;
  virtual uint32_t Tell() = 0;
  virtual uint32_t GetSize() = 0;
  virtual void SetEncoding(TextEncoding encoding);

  // Typed little-endian reads through Read; a short read returns 0.
  virtual int8_t ReadInt8();
  virtual uint8_t ReadUInt8();
  virtual int16_t ReadInt16();
  virtual uint16_t ReadUInt16();
  virtual int32_t ReadInt32();
  virtual uint32_t ReadUInt32();

  // One line in the stream's encoding, stored NUL-terminated as Shift-JIS in buffer (size bytes,
  // at most 2048). Returns buffer; null for an unknown encoding.
  virtual char* ReadLine(char* buffer, int32_t size);
  // The same as a string of at most maxChars (-1: no limit) units of the stream's encoding.
  virtual std::string ReadLineString(int32_t maxChars);
  // Byte lines: at most size - 1 bytes; a byte 0 or LF ends the line (not stored), CR is
  // dropped, the end of the data ends it. Always NUL-terminated (for size >= 1).
  virtual char* ReadLineSjis(char* buffer, int32_t size);
  virtual std::string ReadLineSjisString(int32_t maxBytes);
  virtual char* ReadLineUtf8(char* buffer, int32_t size);
  virtual std::string ReadLineUtf8String(int32_t maxBytes);
  virtual char* ReadLineMbcs(char* buffer, int32_t size);
  virtual std::string ReadLineMbcsString(int32_t maxBytes);
  // The same rules on 16-bit units: at most sizeInBytes / 2 - 1 units, 0-terminated.
  virtual char16_t* ReadLineUtf16(char16_t* buffer, int32_t sizeInBytes);
  virtual std::u16string ReadLineUtf16String(int32_t maxUnits);

  // One character in the stream's encoding as a Shift-JIS code (lead * 256 + trail for a
  // double-byte character); 0 for an unknown encoding.
  virtual int32_t ReadChar();
  virtual int32_t ReadCharSjis();
  virtual int32_t ReadCharUtf8();  // the code point
  virtual int32_t ReadCharMbcs();
  virtual int32_t ReadCharUtf16();  // the unit

  // Typed little-endian writes through Write; each returns the bytes written.
  virtual uint32_t WriteInt8(int8_t value);
  virtual uint32_t WriteUInt8(uint8_t value);
  virtual uint32_t WriteInt16(int16_t value);
  virtual uint32_t WriteUInt16(uint16_t value);
  virtual uint32_t WriteInt32(int32_t value);
  virtual uint32_t WriteUInt32(uint32_t value);

  // Shift-JIS text in the stream's encoding, no terminator, no line-end translation; bytes written.
  virtual uint32_t WriteString(const std::string& sjis);
  virtual uint32_t WriteStringSjis(const std::string& s);
  virtual uint32_t WriteStringUtf8(const std::string& s);
  virtual uint32_t WriteStringMbcs(const std::string& s);
  virtual uint32_t WriteStringUtf16(const std::u16string& s);

  // Text with a CR written before every LF. Returns the length of the text (bytes, or units for
  // UTF-16) without the added CRs; 0 for an unknown encoding.
  virtual uint32_t WriteText(const std::string& sjis);
  virtual uint32_t WriteTextSjis(const std::string& s);
  virtual uint32_t WriteTextUtf8(const std::string& s);
  virtual uint32_t WriteTextMbcs(const std::string& s);
  virtual uint32_t WriteTextUtf16(const std::u16string& s);

  // One Shift-JIS character converted to the stream's encoding; bytes written.
  virtual uint32_t WriteChar(int32_t sjisCode);
  virtual uint32_t WriteCharSjis(int32_t code);
  virtual uint32_t WriteCharUtf8(int32_t codePoint);
  virtual uint32_t WriteCharMbcs(int32_t code);
  virtual uint32_t WriteCharUtf16(int32_t unit);

  // Copies count bytes from src; returns the bytes copied.
  virtual uint32_t CopyFrom(TStream& src, uint32_t count);

  virtual ~TStream();

 protected:
  TextEncoding encoding_;
  bool eof_ = false;       // the last read came up short
  bool inMemory_ = false;  // set by the memory streams
};

// A stream over a heap buffer. An owned buffer grows in whole KiB with one to two KiB of slack;
// a buffer the stream does not own is read and written in place and never reallocated.
//
// The position may be set anywhere by Seek. A position past the end of the data reads nothing;
// a write there grows an owned buffer (the gap reads as zeros) and writes nothing into a buffer
// the stream does not own beyond its capacity. A position before the start (a negative
// position) reads and writes nothing.
class TMemoryStream : public TStream {
 public:
  explicit TMemoryStream(TextEncoding encoding = EncDefault);
  // Reads and writes the caller's buffer in place: capacity = size = size, not owned.
  TMemoryStream(void* data, uint32_t size, uint32_t ignored, TextEncoding encoding = EncDefault);

  uint32_t Read(void* dst, uint32_t bytes) override;
  uint32_t Write(const void* src, uint32_t bytes) override;
  // Final: the script thread moves through its code with these on every step.
  bool Seek(int32_t offset, SeekOrigin origin) final;
  uint32_t Tell() final;
  uint32_t GetSize() final;

  int8_t ReadInt8() override;
  uint8_t ReadUInt8() override;
  int16_t ReadInt16() override;
  uint16_t ReadUInt16() override;
  int32_t ReadInt32() override;
  uint32_t ReadUInt32() override;

  uint32_t WriteInt8(int8_t value) override;
  uint32_t WriteUInt8(uint8_t value) override;
  uint32_t WriteInt16(int16_t value) override;
  uint32_t WriteUInt16(uint16_t value) override;
  uint32_t WriteInt32(int32_t value) override;
  uint32_t WriteUInt32(uint32_t value) override;

  // Reads up to count bytes from src straight into the buffer; returns the bytes delivered.
  uint32_t CopyFrom(TStream& src, uint32_t count) override;

  ~TMemoryStream() override;

  // Uses data (size bytes) as the buffer, position 0; an owned buffer is freed with std::free.
  // A buffer the stream owned before is freed first.
  bool Attach(void* data, uint32_t size, bool owns);
  // Hands the buffer to the caller (who frees it with std::free when the stream owned it) and
  // empties the stream. With shrink, an owned buffer is first reallocated to the data size.
  void* Detach(bool shrink);
  uint8_t* GetBuffer() const;
  // The byte at the position; null when the position lies outside the buffer.
  uint8_t* GetCurrent() const;
  // The bytes that may be written from the position, growing an owned buffer when needed.
  virtual uint32_t Reserve(uint32_t need);
  void FreeBuffer();
  // Reads the whole file at the current position, then seeks to 0; false when it does not open.
  bool LoadFile(const char* name);
  // Position and size 0; the buffer stays allocated.
  virtual void Clear();

  uint32_t GetCapacity() const { return capacity_; }

 protected:
  // Bytes that may be written at the position for a write of need bytes (growing through
  // Reserve when the capacity is short), never more than the room the buffer has there.
  uint32_t GrantWrite(uint32_t need);
  // Records n bytes just stored at the position: zeroes a gap between the old size and the
  // position, advances the position and raises the size.
  void CommitWrite(uint32_t n);
  // An n-byte little-endian value at the position, or 0 (the end flag set, the position kept)
  // when fewer than n bytes remain.
  uint32_t ReadTyped(uint32_t n);
  // Stores all n bytes of value at the position, or nothing (returning 0).
  uint32_t WriteTyped(uint32_t value, uint32_t n);
  // Bytes of data between the position and the size (0 outside the data).
  uint32_t Remaining() const;
  // Bytes of the buffer from the position to its end (0 outside the buffer).
  uint32_t Room() const;

  bool owns_ = true;        // the heap buffer is freed by the stream
  bool readOnly_ = false;   // writes write nothing (resource bytes)
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = 0;   // bytes allocated
  uint32_t size_ = 0;       // bytes of data
  uint32_t position_ = 0;   // read and write position; above INT32_MAX it lies before the start
};

// The largest buffer or block a memory stream grows to (2 GiB). A position at or beyond it, which
// includes every position before the start, is never grown to.
inline constexpr uint32_t kMaxMemoryStreamBytes = 0x80000000u;

// A movable local memory block: a heap block owned by whoever holds its handle. Its size is the
// allocated size (LocalSize); growth zero-fills. While locked, the address from LocalLock stays
// valid until the block is reallocated or freed.
struct TLocalBlock {
  std::vector<uint8_t> bytes;
  uint32_t locks = 0;
};
using HLOCAL = TLocalBlock*;

// A zero-filled block of size bytes; null when it cannot be allocated.
HLOCAL LocalAlloc(uint32_t size);
// Resizes the block (new bytes zero-filled); the handle stays the same. Returns the handle, or
// null when the block cannot be resized (it is then left as it was).
HLOCAL LocalReAlloc(HLOCAL block, uint32_t size);
uint32_t LocalSize(HLOCAL block);
uint8_t* LocalLock(HLOCAL block);
void LocalUnlock(HLOCAL block);
// Frees the block; null is accepted.
void LocalFree(HLOCAL block);

// A memory stream over a local block. A fresh stream owns the block it allocates when first
// written; growth is to position + need + 1024 bytes, zero-filled, and a block is never shrunk.
// A block attached without ownership may still be grown (its handle stays valid).
class TLocalMemoryStream : public TMemoryStream {
 public:
  TLocalMemoryStream();
  ~TLocalMemoryStream() override;

  uint32_t Reserve(uint32_t need) override;
  void Clear() override;  // the same as Close

  // Attaches the block with size bytes of data (cut to the block's size); false for null. A
  // block the stream held and owned before is freed first.
  bool AttachHandle(HLOCAL handle, uint32_t size, bool owns);
  // Gives out the handle (unlocked) and the data size and empties the stream. With a null out,
  // an owned block is freed.
  void DetachHandle(HLOCAL* out, uint32_t* size);
  HLOCAL GetHandle() const;
  // Frees an owned block (handle, buffer, size and capacity become null and 0), then clears.
  void Close();

 private:
  void ReleaseBlock();

  HLOCAL handle_ = nullptr;
  bool ownsHandle_ = true;
};

// Named resources built into the program. RegisterResource makes the bytes (which must outlive
// every stream opened on them) available to TResourceStream::Open under name and type (both
// compared without regard to ASCII case); registering the same name and type again replaces them.
void RegisterResource(const char* name, const char* type, const void* data, uint32_t size);

// A read-only memory stream over a registered resource.
class TResourceStream : public TMemoryStream {
 public:
  TResourceStream();
  ~TResourceStream() override;

  void Clear() override;  // the same as Close

  // Attaches the resource's bytes; false for a null name or an unknown resource. The module
  // argument is accepted for callers that name one; every resource is program-wide.
  bool Open(const void* module, const char* name, const char* type);
  void Close();

 private:
  const void* resource_ = nullptr;
};
