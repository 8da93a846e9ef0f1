// Helpers shared by the harnesses: a private disk installed once for the whole run, and a reader
// that cuts one fuzz input into the parts a harness needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/memory_files.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace fuzz {

// A file service in memory, installed on first use and kept for the whole run, so a harness that
// needs files writes its input there ("/game/..." paths) instead of to the real disk, and no input
// pays for system calls.
class FuzzDisk {
public:
  static FuzzDisk& Get() {
    static FuzzDisk disk;
    return disk;
  }
  void Write(const std::string& path, const void* data, size_t size) {
    files_.Put(path, std::string(static_cast<const char*>(data), size));
  }
  void Write(const std::string& path, const std::string& bytes) { files_.Put(path, bytes); }
  void Remove(const std::string& path) { files_.Remove(path); }
  // The file's bytes now (empty when there is none).
  std::string Read(const std::string& path) const { return files_.Get(path); }

private:
  FuzzDisk() { platform::Services().files = &files_; }
  MemoryFiles files_;
};

// Reads an input front to back: small numbers for choices, and length-prefixed or trailing
// parts. Past the end every read gives zeros or empty parts.
class InputReader {
public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Left() const { return size_ - at_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  // A part of at most maxSize bytes whose length is the next 16-bit number.
  std::string Part(size_t maxSize = 0xFFFF) {
    size_t n = U16();
    if (n > maxSize) n = maxSize;
    return Take(n);
  }
  std::string Rest() { return Take(Left()); }
  std::string Take(size_t n) {
    if (n > Left()) n = Left();
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Builds an input in the form InputReader reads (for seeds).
class InputWriter {
public:
  InputWriter& Byte(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  InputWriter& U16(uint16_t v) { return Byte(v & 0xFF).Byte(v >> 8); }
  InputWriter& Part(const std::string& part) {
    U16(static_cast<uint16_t>(part.size()));
    bytes_ += part;
    return *this;
  }
  InputWriter& Raw(const std::string& raw) {
    bytes_ += raw;
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

private:
  std::string bytes_;
};

}  // namespace fuzz
