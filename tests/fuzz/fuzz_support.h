// Helpers shared by the harnesses: a private disk installed once for the whole run, and a reader
// that cuts one fuzz input into the parts a harness needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace fuzz {

// A temporary folder as the file service, made on first use and kept for the whole run, so a
// harness that needs files writes its input there ("/game/..." paths) instead of to the real disk.
class FuzzDisk {
public:
  static FuzzDisk& Get() {
    static FuzzDisk disk;
    return disk;
  }
  void Write(const std::string& path, const void* data, size_t size) {
    const std::filesystem::path host = files_.HostPath(path);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  void Write(const std::string& path, const std::string& bytes) {
    Write(path, bytes.data(), bytes.size());
  }
  void Remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(files_.HostPath(path), ec);
  }
  std::string Host(const std::string& path) const { return files_.HostPath(path); }

private:
  FuzzDisk() {
    // In memory where there is a memory file system: a rename on a disk waits for the write.
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec)) {
      ::setenv("TMPDIR", "/dev/shm", 0);
    }
    platform::Services().files = &files_;
  }
  platform::TempDirFiles files_;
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
