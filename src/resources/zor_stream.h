// The archive reader's own stream library, separate from the engine's TStream family: 64-bit
// positions, little-endian typed values and length-prefixed strings. TZorFileStream is a disk
// file, TZorMemoryStream a fixed block of the caller's or a growable buffer of its own. Failures
// are return values; the archive reader turns short transfers into ZorException.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/lock.h"

namespace platform {
class File;
}

class TZorStream {
 public:
  TZorStream() = default;
  TZorStream(const TZorStream&) = delete;
  TZorStream& operator=(const TZorStream&) = delete;
  virtual ~TZorStream() = default;

  // 1 in a fresh stream; set when a read finds nothing more.
  virtual int IsEnd() const { return end_; }
  virtual uint32_t Read(void* dst, uint32_t n) = 0;
  virtual uint32_t Write(const void* src, uint32_t n) = 0;
  // Absolute positions only.
  virtual bool Seek(uint64_t position) = 0;
  virtual int64_t Tell() = 0;

  // Little-endian; a short read yields 0.
  virtual uint8_t ReadU8();
  virtual uint32_t WriteU8(uint8_t value);
  virtual uint16_t ReadU16();
  virtual uint32_t WriteU16(uint16_t value);
  virtual uint32_t ReadU32();
  virtual uint32_t WriteU32(uint32_t value);
  // A 32-bit length, then that many bytes; a short read of either gives an empty string.
  virtual std::string ReadString();
  virtual void WriteString(const std::string& s);
  // The same with a 16-bit length (the low 16 bits of the string's length are written).
  virtual std::string ReadString2();
  virtual void WriteString2(const std::string& s);

 protected:
  int end_ = 1;

 private:
  std::string ReadCounted(uint32_t length);
};

// Open modes of TZorFileStream.
enum ZorOpenMode : int {
  ZorRead = 0,             // read an existing file
  ZorWrite = 1,            // write an existing file
  ZorReadWrite = 2,        // read and write an existing file
  ZorCreate = 3,           // write, the file created or truncated
  ZorCreateReadWrite = 4,  // read and write, the file created or truncated
};

class TZorFileStream : public TZorStream {
 public:
  TZorFileStream();
  ~TZorFileStream() override;

  uint32_t Read(void* dst, uint32_t n) override;
  uint32_t Write(const void* src, uint32_t n) override;
  bool Seek(uint64_t position) override;
  int64_t Tell() override;

  std::string GetName() const { return name_; }
  // Open of the stored name with that mode; false when no name is stored.
  bool Reopen(int mode);
  bool OpenName(const std::string& name) { return Open(name, ZorRead); }
  // Stores name and mode, makes the name absolute (ZorMakeAbsolute) and opens the engine name
  // on the disk; the size is taken and the end flag cleared when it is not 0. Modes other than
  // 0..4 fail.
  bool Open(const std::string& name, int mode);
  bool Close();
  // The whole file into a buffer of its size (GetBuffer); false when it does not open, reads
  // short or is 4 GiB or more (the file is then closed).
  bool ReadWholeFile(const std::string& name);
  // In mode 0 the size taken at open; in the other modes asked of the file again.
  uint64_t GetSize();
  const uint8_t* GetBuffer() const { return buffer_.get(); }
  bool IsOpen() const { return file_ != nullptr; }
  // Closes the file, frees the buffer, size 0.
  void FreeBuffer();

 private:
  std::string name_;
  std::unique_ptr<platform::File> file_;
  uint64_t size_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  int mode_ = 0;
};

class TZorMemoryStream : public TZorStream {
 public:
  // A growable stream owning its buffer, empty to start with.
  TZorMemoryStream() = default;
  // A growable stream owning a buffer of capacity bytes (zero-filled).
  explicit TZorMemoryStream(uint32_t capacity);
  ~TZorMemoryStream() override;

  // Reads and writes the caller's block in place: fixed, never grown nor freed.
  bool Attach(void* data, uint32_t size);

  uint32_t Read(void* dst, uint32_t n) override;
  uint32_t Write(const void* src, uint32_t n) override;
  bool Seek(uint64_t position) override;
  int64_t Tell() override { return position_; }

  uint8_t* GetData() const { return data_; }
  uint32_t GetCapacity() const { return capacity_; }

 private:
  // Doubles an owned buffer until it holds need bytes; false when it may not grow or cannot.
  bool Grow(uint64_t need);
  void Release();

  uint32_t capacity_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t position_ = 0;
  bool owned_ = true;
};

// The library's lock (the lock type of the engine).
class TZorLock : public TLock {};

// a + "\" + b, or a + b when a is empty or its last character is "\" or ":".
std::string ZorJoinPath(const std::string& a, const std::string& b);
// The path against the library's base directory: "\\..." and paths with ":" unchanged, "\..."
// behind the base's drive part, any other joined to the base. With the empty base (nothing in
// the program sets one) every path is returned unchanged.
std::string ZorMakeAbsolute(const std::string& path);
void ZorSetBaseDirectory(const std::string& base);
