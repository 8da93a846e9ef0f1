// The file service: opening files with the access and creation modes the engine uses, file and
// folder status, deletion, folder creation, renaming, folder listings (for matching names without
// regard to case) and the executable's directory.
//
// Paths here are host paths: UTF-8 with "/" separators. Turning the engine's Shift-JIS names into
// host paths is the base library's business (base/file_stream.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class FileAccess { Read, Write, ReadWrite };

// What to do when the file exists or is missing.
enum class FileCreation {
  OpenExisting,  // fails when the file is missing
  CreateNew,     // fails when the file exists
  OpenAlways,    // opens, or creates an empty file
  CreateAlways,  // creates, or truncates to 0 bytes
};

enum class SeekFrom { Begin, Current, End };

// An open regular file with one position for reads and writes.
class File {
public:
  virtual ~File() = default;
  // Reads up to size bytes at the position; fewer only at the end of the file. -1 on failure.
  virtual int64_t Read(void* dst, size_t size) = 0;
  // Writes all bytes at the position unless the disk refuses; bytes written, -1 on failure.
  virtual int64_t Write(const void* src, size_t size) = 0;
  // Moves the position; the new position, or -1 (position unchanged) when it would be negative.
  virtual int64_t Seek(int64_t offset, SeekFrom from) = 0;
  // The file's size now; -1 on failure.
  virtual int64_t Size() = 0;
};

enum class FileKind { Regular, Directory, Other };

struct FileStatus {
  FileKind kind = FileKind::Regular;
  bool readOnly = false;  // nobody may write it
  uint64_t size = 0;
  int64_t modifiedTime = 0;  // seconds since 1970-01-01 UTC
  int64_t accessTime = 0;
};

class Files {
public:
  virtual ~Files() = default;

  // Opens a regular file (folders and devices are refused with EISDIR or ENODEV). On failure
  // returns null and stores the errno value in *error (when error is not null).
  virtual std::unique_ptr<File> Open(const std::string& path, FileAccess access,
                                     FileCreation creation, int* error) = 0;
  // False when nothing exists at the path.
  virtual bool Stat(const std::string& path, FileStatus* status) = 0;
  // The names in a folder, without "." and "..", sorted byte-wise. False when it cannot be read.
  virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  // Deletes a file (never a folder).
  virtual bool DeleteFile(const std::string& path) = 0;
  // Creates one folder whose parent exists.
  virtual bool CreateDirectory(const std::string& path) = 0;
  // Moves a file to a new name, replacing a file of that name in one step.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // The folder that holds the program, without a trailing "/".
  virtual std::string ExecutableDirectory() = 0;
};

// The real disk. Relative paths are relative to the working directory.
class PosixFiles : public Files {
public:
  PosixFiles();
  std::unique_ptr<File> Open(const std::string& path, FileAccess access, FileCreation creation,
                             int* error) override;
  bool Stat(const std::string& path, FileStatus* status) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  bool DeleteFile(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::string ExecutableDirectory() override;

protected:
  // The host path that a path of this service stands for.
  virtual std::string Host(const std::string& path) const { return path; }

private:
  std::string executableDirectory_;
};

// A file system of its own inside a fresh temporary folder, made on first use and removed with
// everything in it when the object is destroyed. Every path, absolute or relative, lies inside that folder ("/" is its
// top, and ".." never climbs above it). The executable directory is "/game", which exists from
// the start, so a test can also place files beside the game folder.
class TempDirFiles final : public PosixFiles {
public:
  TempDirFiles();
  ~TempDirFiles() override;
  TempDirFiles(const TempDirFiles&) = delete;
  TempDirFiles& operator=(const TempDirFiles&) = delete;

  std::string ExecutableDirectory() override { return "/game"; }

  // The real path of a path of this service, for tests that prepare or inspect files directly.
  std::string HostPath(const std::string& path) const { return Host(path); }

protected:
  std::string Host(const std::string& path) const override;

private:
  // The temporary folder, made on the first call; empty when it could not be made.
  const std::string& Top() const;

  mutable std::once_flag made_;
  mutable std::string top_;
};

}  // namespace platform
