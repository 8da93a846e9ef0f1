// A private file system for one test: a TempDirFiles installed as the file service for the
// fixture's lifetime, with direct helpers to prepare and inspect its files. Paths are paths of
// that file system ("/game/bg/a.png"; "/game" is the executable directory).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

class TempDisk {
public:
  TempDisk() : guard_(&platform::ServiceSet::files, &files_) {}

  platform::TempDirFiles& Files() { return files_; }
  std::string Host(const std::string& path) const { return files_.HostPath(path); }

  // Writes the file, creating its folders.
  void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::path host = Host(path);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void MakeDir(const std::string& path) { std::filesystem::create_directories(Host(path)); }
  bool Exists(const std::string& path) const { return std::filesystem::exists(Host(path)); }
  bool IsDir(const std::string& path) const { return std::filesystem::is_directory(Host(path)); }
  std::string Read(const std::string& path) const {
    std::ifstream in(Host(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  platform::TempDirFiles files_;
  platform::ScopedService<platform::Files> guard_;
};
