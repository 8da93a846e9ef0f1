/*
 * Turns fields into bytes and back through one stream, with storing_ choosing the direction, so
 * one routine both saves and loads. Nothing but order ties a value to its field, so both
 * directions must make the same calls in the same order. Section tags and length checks detect a
 * loader that is out of step; both end in Fail, whose mark silences later tag checks while field
 * operations go on using the stream. After Detach or Close the stream is null, and Reset must
 * supply another before further use.
 */
#include "base/archive.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "base/error.h"
#include "base/stream.h"

TArchive::TArchive(TStream* stream, bool storing, bool ownsStream)
    : stream_(stream), ownsStream_(ownsStream), storing_(storing) {}

TArchive::~TArchive() {
  if (ownsStream_) delete stream_;
}

void TArchive::Reset(TStream* stream, bool storing, bool ownsStream) {
  stream_ = stream;
  storing_ = storing;
  ownsStream_ = ownsStream;
  failed_ = false;
}

TStream* TArchive::Detach() {
  TStream* stream = stream_;
  stream_ = nullptr;
  ownsStream_ = false;
  return stream;
}

// Clearing both members keeps the destructor, or a second Close, from deleting the stream again.
void TArchive::Close() {
  if (ownsStream_) delete stream_;
  stream_ = nullptr;
  ownsStream_ = false;
}

bool TArchive::IsStoring() const { return storing_; }

bool TArchive::IsLoading() const { return !storing_; }

void TArchive::Fail() {
  // Set before the throw, so that whoever catches the error finds IsFailed true and sections
  // closed later check nothing.
  failed_ = true;
  ThrowError(ErrExchangeCode);
}

// "AB" gives 0x4241. A one-letter name has its NUL as the high byte, and an empty name gives 0
// without reading past the NUL. Names that share their first two characters share a tag.
uint16_t TArchive::SectionTag(const char* name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  uint16_t tag = p[0];
  if (p[0] != 0) tag = static_cast<uint16_t>(tag | (p[1] << 8));
  return tag;
}

void TArchive::CheckTag(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  CheckNamedTag(SectionTag(name));
}

void TArchive::CheckNamedTag(uint16_t tag) {
  if (failed_) return;
  if (storing_) {
    stream_->WriteUInt16(tag);
  } else if (stream_->ReadUInt16() != tag) {
    Fail();
  }
}

uint32_t TArchive::BytesLeft() const {
  uint32_t size = stream_->GetSize();
  uint32_t position = stream_->Tell();
  // A position at or past the end gives 0; the plain unsigned subtraction would wrap to a huge
  // count.
  return position < size ? size - position : 0;
}

// The 64-bit parameter leaves room for a count multiplied by an element size. Callers must test
// the result, since on an archive that has already failed a shortage returns false instead of
// throwing.
bool TArchive::RequireBytes(uint64_t bytes) {
  if (storing_ || bytes <= BytesLeft()) return true;
  if (failed_) return false;
  Fail();
}

// Raw forms.

void TArchive::WriteInt8(int8_t value) { stream_->WriteInt8(value); }
int8_t TArchive::ReadInt8() { return stream_->ReadInt8(); }
void TArchive::WriteUInt8(uint8_t value) { stream_->WriteUInt8(value); }
uint8_t TArchive::ReadUInt8() { return stream_->ReadUInt8(); }
void TArchive::WriteInt16(int16_t value) { stream_->WriteInt16(value); }
int16_t TArchive::ReadInt16() { return stream_->ReadInt16(); }
void TArchive::WriteUInt16(uint16_t value) { stream_->WriteUInt16(value); }
uint16_t TArchive::ReadUInt16() { return stream_->ReadUInt16(); }
void TArchive::WriteInt32(int32_t value) { stream_->WriteInt32(value); }
int32_t TArchive::ReadInt32() { return stream_->ReadInt32(); }

void TArchive::WriteCompactInt(int32_t value) {
  // -128 is left out because its byte is 0x80, the marker of the long form. -127 takes the long
  // form too. So 127 is stored as 7F, and 128 as 80 80 00 00 00.
  if (value >= -126 && value <= 127) {
    stream_->WriteInt8(static_cast<int8_t>(value));
  } else {
    stream_->WriteUInt8(0x80);
    stream_->WriteInt32(value);
  }
}

int32_t TArchive::ReadCompactInt() {
  uint8_t first = stream_->ReadUInt8();
  if (first == 0x80) return stream_->ReadInt32();
  // The cast restores the sign: 0xFF becomes -1.
  return static_cast<int8_t>(first);
}

// For example 0x80112233 is stored as 0x00332211 and loads as 0xFF112233.
void TArchive::WriteColor(uint32_t argb) {
  // Red and blue change places; the alpha byte is not kept.
  uint32_t stored = ((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16);
  stream_->WriteUInt32(stored);
}

uint32_t TArchive::ReadColor() {
  uint32_t stored = stream_->ReadUInt32();
  return 0xFF000000u | ((stored & 0xFFu) << 16) | (stored & 0xFF00u) | ((stored >> 16) & 0xFFu);
}

void TArchive::WriteBytes(const void* data, uint32_t length) {
  if (length != 0) stream_->Write(data, length);
}

void TArchive::ReadBytes(void* data, uint32_t length) {
  if (length == 0) return;
  uint32_t got = stream_->Read(data, length);
  if (got < length) std::memset(static_cast<uint8_t*>(data) + got, 0, length - got);
}

void TArchive::WriteString(const std::string& text) {
  // strlen rather than size(): text after an embedded NUL is dropped, and the length written
  // matches the bytes that follow.
  const uint32_t n = static_cast<uint32_t>(std::strlen(text.c_str()));
  stream_->WriteUInt32(n);
  // Scrambled in chunks through a small buffer on the stack.
  uint8_t chunk[256];
  for (uint32_t done = 0; done < n;) {
    uint32_t count = n - done < sizeof chunk ? n - done : static_cast<uint32_t>(sizeof chunk);
    for (uint32_t k = 0; k < count; ++k) {
      // The scramble uses the index in the whole text, not in the chunk, so the chunk size has no
      // effect on the stored form. "AB" (n = 2) is stored as 43 45: 0x41 + 0 + 2 and 0x42 + 1 + 2.
      uint32_t i = done + k;
      chunk[k] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) + i + n);
    }
    stream_->Write(chunk, count);
    done += count;
  }
}

std::string TArchive::ReadString() {
  const uint32_t n = stream_->ReadUInt32();
  if ((n & 0x80000000u) != 0) return std::string();
  // Checked before the string is allocated, so a damaged length cannot request a huge buffer.
  if (!RequireBytes(n)) return std::string();
  std::string text(n, '\0');
  ReadBytes(text.data(), n);
  for (uint32_t i = 0; i < n; ++i) {
    // The unsigned subtraction may wrap; the low byte is still right, because 256 divides 2^32.
    text[i] = static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(text[i]) - i - n));
  }
  return text;
}

// Field operations.

void TArchive::SerializeCompactInt(const char*, int32_t* value) {
  if (storing_) {
    WriteCompactInt(*value);
  } else {
    *value = ReadCompactInt();
  }
}

void TArchive::SerializeInt32(const char*, int32_t* value) {
  if (storing_) {
    stream_->WriteInt32(*value);
  } else {
    *value = stream_->ReadInt32();
  }
}

void TArchive::SerializeInt32(const char*, uint32_t* value) {
  if (storing_) {
    stream_->WriteUInt32(*value);
  } else {
    *value = stream_->ReadUInt32();
  }
}

void TArchive::SerializeInt16(const char*, int16_t* value) {
  if (storing_) {
    stream_->WriteInt16(*value);
  } else {
    *value = stream_->ReadInt16();
  }
}

void TArchive::SerializeInt16(const char*, uint16_t* value) {
  if (storing_) {
    stream_->WriteUInt16(*value);
  } else {
    *value = stream_->ReadUInt16();
  }
}

// Values from -32768 to 32767 survive the round trip; 40000 is stored as 0x9C40 and loads as
// -25536.
void TArchive::SerializeIntAsInt16(const char*, int32_t* value) {
  if (storing_) {
    stream_->WriteUInt16(static_cast<uint16_t>(*value));
  } else {
    *value = stream_->ReadInt16();
  }
}

void TArchive::SerializeUInt8(const char*, uint8_t* value) {
  if (storing_) {
    stream_->WriteUInt8(*value);
  } else {
    *value = stream_->ReadUInt8();
  }
}

void TArchive::SerializeUInt8(const char*, int8_t* value) {
  if (storing_) {
    stream_->WriteInt8(*value);
  } else {
    *value = stream_->ReadInt8();
  }
}

// Values from -128 to 127 survive the round trip; 200 is stored as 0xC8 and loads as -56.
void TArchive::SerializeIntAsUInt8(const char*, int32_t* value) {
  if (storing_) {
    stream_->WriteUInt8(static_cast<uint8_t>(*value));
  } else {
    *value = stream_->ReadInt8();
  }
}

void TArchive::SerializeFloat(const char*, float* value) {
  if (storing_) {
    double d = *value;
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // Low half first, which makes the two words one little-endian double; the loading side must
    // join them in the same order.
    stream_->WriteUInt32(static_cast<uint32_t>(bits));
    stream_->WriteUInt32(static_cast<uint32_t>(bits >> 32));
  } else {
    uint64_t bits = stream_->ReadUInt32();
    bits |= static_cast<uint64_t>(stream_->ReadUInt32()) << 32;
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    // A stored double beyond the float range loads as an infinity of its sign.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
      // Chosen by hand because converting a double outside the float range is undefined behaviour
      // in C++. NaN and stored infinities take the plain conversion.
      const float infinity = std::numeric_limits<float>::infinity();
      *value = d > 0 ? infinity : -infinity;
    } else {
      *value = static_cast<float>(d);
    }
  }
}

void TArchive::SerializeBytes(const char*, void* data, uint32_t length) {
  if (storing_) {
    WriteBytes(data, length);
  } else {
    ReadBytes(data, length);
  }
}

void TArchive::SerializeStream(const char*, TMemoryStream* stream) {
  if (storing_) {
    uint32_t size = stream->GetSize();
    stream_->WriteUInt32(size);
    WriteBytes(stream->GetBuffer(), size);
  } else {
    uint32_t size = stream_->ReadUInt32();
    if (!RequireBytes(size)) return;
    // A stored size of 0 leaves the target stream as it was.
    if (size != 0) stream->CopyFrom(*stream_, size);
  }
}

void TArchive::SerializeFlags(const char*, bool* f0, bool* f1, bool* f2, bool* f3, bool* f4,
                              bool* f5, bool* f6, bool* f7) {
  bool* const fields[8] = {f0, f1, f2, f3, f4, f5, f6, f7};
  if (storing_) {
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i) {
      // With only f0 and f2 true the byte is 1 + 4 = 5.
      if (fields[i] != nullptr && *fields[i]) bits = static_cast<uint8_t>(bits | (1u << i));
    }
    stream_->WriteUInt8(bits);
  } else {
    uint8_t bits = stream_->ReadUInt8();
    for (int i = 0; i < 8; ++i) {
      if (fields[i] != nullptr) *fields[i] = ((bits >> i) & 1u) != 0;
    }
  }
}

void TArchive::SerializeColor(const char*, uint32_t* argb) {
  if (storing_) {
    WriteColor(*argb);
  } else {
    *argb = ReadColor();
  }
}

void TArchive::SerializeString(const char*, std::string* text) {
  if (storing_) {
    WriteString(*text);
  } else {
    *text = ReadString();
  }
}

// Sections.

TArchiveSection::TArchiveSection(TArchive* archive, const char* name)
    : archive_(archive),
      named_(name != nullptr && name[0] != '\0'),
      uncaught_(std::uncaught_exceptions()) {
  if (!named_) return;
  // The tag is kept so that the destructor can check it without the name, which need not outlive
  // the constructor.
  tag_ = TArchive::SectionTag(name);
  archive_->CheckNamedTag(tag_);
}

TArchiveSection::~TArchiveSection() noexcept(false) {
  // Compared with the count at opening, not with zero, so a section opened during unwinding, in
  // some destructor, still checks its end tag. The check can throw, hence noexcept(false).
  if (!named_ || std::uncaught_exceptions() > uncaught_) return;
  archive_->CheckNamedTag(tag_);
}
