// The binary archive serializer. Every object whose state goes into a save slot, a snapshot or
// the common data has one serialise operation that takes a TArchive and works in both
// directions: while storing, each field operation writes the field; while loading, it reads the
// field back. The keys given to the field operations are never written: the stored form is
// positional, and the only structural marks are the two-byte section tags that TArchiveSection
// writes at the start and the end of each named section. A loader that goes out of step meets a
// wrong tag and stops with TError ErrExchangeCode.
//
// Stored forms (all little-endian):
// - compact integer: -126..127 as one byte (two's complement); any other value as the byte 0x80
//   followed by the 4-byte value;
// - colour: 0xAARRGGBB stored as the 4-byte value 0x00BBGGRR; loaded with alpha 0xFF;
// - scrambled string: uint32 n (the length up to the first NUL), then n bytes, byte i stored as
//   (text byte i + i + n) mod 256; a loaded n with its top bit set is the empty string;
// - float: as an 8-byte IEEE double;
// - memory stream: uint32 size, then the bytes;
// - flags: one byte, bit i = field i;
// - section tag: the first two bytes of the section name as a little-endian 16-bit value.
//
// A length or count loaded from the stream that is larger than the bytes left is damage, treated
// like a wrong tag: the archive is marked failed and TError ErrExchangeCode is thrown. Nothing is
// allocated for it.
#pragma once

#include <cstdint>
#include <string>

class TStream;
class TMemoryStream;

class TArchive {
 public:
  TArchive(TStream* stream, bool storing, bool ownsStream = false);
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;
  // Deletes the stream when owned.
  virtual ~TArchive();

  // Re-targets the archive (the previous stream is not deleted) and clears the failed mark.
  virtual void Reset(TStream* stream, bool storing, bool ownsStream = false);
  // Returns the stream and forgets it (the archive no longer deletes it).
  virtual TStream* Detach();
  // Deletes the stream when owned and forgets it.
  virtual void Close();
  virtual bool IsStoring() const;
  virtual bool IsLoading() const;

  TStream* GetStream() const { return stream_; }
  // Set by a wrong section tag or a damaged length; afterwards tag checks do nothing.
  bool IsFailed() const { return failed_; }

  // Nothing when the archive has failed or the name is null or empty. Storing writes the name's
  // tag; loading reads two bytes and, when they differ from the tag, marks the archive failed and
  // throws TError ErrExchangeCode.
  void CheckTag(const char* name);
  // CheckTag for a name that is not empty, by its tag.
  void CheckNamedTag(uint16_t tag);
  static uint16_t SectionTag(const char* name);

  // For loaders of counts: while loading, a need of more bytes than are left in the stream marks
  // the archive failed and throws TError ErrExchangeCode (unless it has failed already, when the
  // call returns false). True when the bytes are there, and always while storing.
  bool RequireBytes(uint64_t bytes);
  // Bytes between the stream's position and its end.
  uint32_t BytesLeft() const;

  // Raw forms.
  void WriteInt8(int8_t value);
  int8_t ReadInt8();
  void WriteUInt8(uint8_t value);
  uint8_t ReadUInt8();
  void WriteInt16(int16_t value);
  int16_t ReadInt16();
  void WriteUInt16(uint16_t value);
  uint16_t ReadUInt16();
  void WriteInt32(int32_t value);
  int32_t ReadInt32();
  void WriteCompactInt(int32_t value);
  int32_t ReadCompactInt();
  void WriteColor(uint32_t argb);
  uint32_t ReadColor();
  void WriteBytes(const void* data, uint32_t length);
  // Bytes the stream does not deliver read as 0.
  void ReadBytes(void* data, uint32_t length);
  void WriteString(const std::string& text);
  std::string ReadString();

  // Field operations: the storing form while storing, the loading form into the field while
  // loading. The key names the field for the reader of the code; it is not stored.
  void SerializeCompactInt(const char* key, int32_t* value);
  void SerializeInt32(const char* key, int32_t* value);
  void SerializeInt32(const char* key, uint32_t* value);
  void SerializeInt16(const char* key, int16_t* value);
  void SerializeInt16(const char* key, uint16_t* value);
  // The low 16 bits of an int32; loaded sign-extended.
  void SerializeIntAsInt16(const char* key, int32_t* value);
  void SerializeUInt8(const char* key, uint8_t* value);
  void SerializeUInt8(const char* key, int8_t* value);
  // The low byte of an int32; loaded sign-extended from the byte.
  void SerializeIntAsUInt8(const char* key, int32_t* value);
  void SerializeFloat(const char* key, float* value);
  void SerializeBytes(const char* key, void* data, uint32_t length);
  // Loading copies the stored bytes into the stream at its position.
  void SerializeStream(const char* key, TMemoryStream* stream);
  // Up to eight bools in one byte, bit i = field i; a null field stores 0 and is left alone on
  // loading.
  void SerializeFlags(const char* key, bool* f0, bool* f1 = nullptr, bool* f2 = nullptr,
                      bool* f3 = nullptr, bool* f4 = nullptr, bool* f5 = nullptr,
                      bool* f6 = nullptr, bool* f7 = nullptr);
  void SerializeColor(const char* key, uint32_t* argb);
  void SerializeString(const char* key, std::string* text);

 private:
  // Marks the archive failed and throws ErrExchangeCode.
  [[noreturn]] void Fail();

  TStream* stream_;
  bool ownsStream_;
  bool storing_;
  bool failed_ = false;
};

// A named section: the constructor checks the section's tag, the end of the scope checks it
// again, so a section is stored as tag, contents, tag. Sections nest. A scope left by an
// exception checks nothing at its end (the archive is out of step by then, and a second error
// must not be thrown while the first propagates).
class TArchiveSection {
 public:
  TArchiveSection(TArchive* archive, const char* name);
  TArchiveSection(const TArchiveSection&) = delete;
  TArchiveSection& operator=(const TArchiveSection&) = delete;
  virtual ~TArchiveSection() noexcept(false);

 private:
  TArchive* archive_;
  uint16_t tag_ = 0;
  bool named_ = false;  // a null or empty name checks nothing
  int uncaught_;  // exceptions in flight when the section was opened
};
