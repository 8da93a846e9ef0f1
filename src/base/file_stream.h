// File streams and the file-system helpers of the engine.
//
// Engine file names are Shift-JIS with "\" (or "/") separators. On the way to the disk a name is
// split character by character (the trail byte 0x5C of a double-byte character is not a
// separator), each component is looked up in its folder without regard to ASCII case, and names
// are converted to UTF-8, with the name's own bytes as a second choice. A name that begins with
// the executable's directory keeps that part byte for byte (it is a host path already). Missing
// components are created under their UTF-8 names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/time.h"

namespace platform {
class File;
}

// Open modes: the low four bits give the access, the next four the creation. Any other access or
// creation value makes the open fail without touching the file system.
enum FileOpenMode : int32_t {
  FileRead = 0,
  FileWrite = 1,
  FileReadWrite = 2,
  FileOpenExisting = 0x00,  // the file must exist
  FileCreateNew = 0x10,     // the file must not exist
  FileOpenAlways = 0x20,    // opened, or created empty
  FileCreateAlways = 0x30,  // created, or truncated to 0 bytes
};

// Attribute bits of GetPathAttributes and TFileInfo.
enum FileAttribute : int32_t {
  FileAttrReadOnly = 0x01,
  FileAttrDirectory = 0x10,
  FileAttrArchive = 0x20,  // every regular file
  FileAttrDevice = 0x40,   // anything that is neither a file nor a folder
};

// The record of QueryFileInfo. The disk keeps no creation time here, so the creation time is the
// last-write time; the short name is always empty.
struct TFileInfo {
  TTime creationTime;
  TTime lastWriteTime;
  TTime lastAccessTime;
  int32_t attributes = 0;
  uint32_t size = 0;          // low 32 bits
  char longName[1024] = {};   // the name of the last component as it is on disk, in Shift-JIS
  char shortName[14] = {};
};

// A stream over a disk file. Reads go through a buffer, so byte-by-byte readers cost no system
// call per byte; writes go straight to the file. The position is the stream's own: a read, a
// write and a seek all see the same position whatever the buffer holds.
class TFileStream : public TStream {
public:
  explicit TFileStream(TextEncoding encoding = EncDefault);
  // Opens the file; throws TException {ErrFileOpen, name} when it does not open.
  TFileStream(const std::string& name, int mode, TextEncoding encoding = EncDefault);
  ~TFileStream() override;

  // Bytes read; the end flag becomes (fewer than bytes were read).
  uint32_t Read(void* dst, uint32_t bytes) override;
  uint32_t Write(const void* src, uint32_t bytes) override;
  // False for an unknown origin, a closed stream or a position before the start (or past
  // 0xFFFFFFFE); the position is then unchanged. The end flag is not changed.
  bool Seek(int32_t offset, SeekOrigin origin) override;
  // The position (low 32 bits); 0 when the stream is closed.
  uint32_t Tell() override;
  // The size taken at open (low 32 bits).
  uint32_t GetSize() override;

  // Closes a file this stream opened before, then opens name. An open that succeeds on a file
  // that is not empty clears the end flag.
  virtual bool Open(const std::string& name, int mode);
  // Uses an open file of the caller's, which the stream will not close; false for null.
  virtual bool AttachHandle(platform::File* file);
  // Closes the file when the stream owns it; the name is cleared.
  virtual void Close();
  // QueryFileInfo of the stream's file name.
  virtual bool GetFileInfo(TFileInfo& info);
  // The file's size now (low 32 bits); 0 when closed.
  virtual uint32_t GetCurrentSize();

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& GetName() const { return name_; }
  int32_t GetMode() const { return mode_; }
  // The errno value of the last failed open (EINVAL for an invalid mode).
  int32_t GetLastError() const { return lastError_; }

private:
  void DropBuffer();
  // Puts the file's own position at the stream's position; false when that fails.
  bool SyncFilePosition();

  std::string name_;
  std::unique_ptr<platform::File> owned_;  // the file when the stream opened it itself
  platform::File* file_ = nullptr;  // null while closed
  uint32_t size_ = 0;
  int32_t mode_ = 0;
  int32_t lastError_ = 0;

  int64_t position_ = 0;      // the stream's position
  int64_t filePosition_ = 0;  // where the file's own position stands
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t bufferStart_ = 0;   // file offset of buffer_[0]
  uint32_t bufferFill_ = 0;   // bytes of the file held in the buffer
};

// The attributes of what the path names (FileAttribute bits); -1 when nothing is there.
int32_t GetPathAttributes(const std::string& path);
// Fills info for the file or folder at path; false when nothing is there.
bool QueryFileInfo(const std::string& path, TFileInfo& info);
// 0 when the file was deleted, 1 when it was not (missing, a folder, refused).
int32_t DeleteFilePath(const std::string& path);
// True when path names a file that is not a folder.
bool FileExists(const std::string& path);
// The text before the last "\" (searched character by character); empty when there is none.
std::string GetDirectoryPart(const std::string& path);

// The path made absolute against base and kept inside it. A relative path gives base + "\" +
// path ("." and ".." components resolved; an empty path gives base + "\"). A path that is
// absolute already (beginning with "\" or "/", or with a drive "X:") is kept only when it lies
// inside base. Every other result, and a ".." that would climb above base, gives an empty string,
// which names no file. With an empty base the result is the relative path itself, confined the
// same way.
std::string MakeAbsolutePath(const std::string& base, const std::string& path);

// Creates the folder path with every missing component; true when the path is a folder at the
// end. False when a component exists as a file or the path is longer than 511 bytes.
bool CreateDirectoryPath(const char* path);

// Moves a file to a new name, replacing a file of that name in one step (the last step of writing
// a file through a temporary one). False when it fails.
bool RenameFilePath(const std::string& from, const std::string& to);

// Writes the file name through name + ".tmp" beside it: write fills the temporary file (opened
// for writing, created or truncated) and returns whether all went well, then the temporary file
// is renamed over name. False when the temporary file cannot be opened, when write fails or when
// the rename fails; name is then left as it was, and a temporary file that was opened is deleted.
bool WriteFileReplacing(const std::string& name, const std::function<bool(TStream&)>& write);
// The same with the whole contents given as bytes.
bool WriteFileReplacing(const std::string& name, const void* data, size_t size);

// One component of a path: the bytes [begin, end) of the path.
struct TPathComponent {
  size_t begin;
  size_t end;
};
// The components between "\" and "/" separators, found character by character; empty components
// (doubled separators) are skipped.
std::vector<TPathComponent> SplitPathComponents(const std::string& path);
// The separators at the start of a path that stay at the front when the path is rebuilt component
// by component: none, one ("\x", the top of the disk) or two ("\\server", a network path).
std::string GetPathLeadIn(const std::string& path);

// The host path (UTF-8, "/") for an engine name, found as described at the top of this file;
// empty for a name that cannot name a file (an empty name, or one holding a NUL byte).
std::string GetDiskPath(const std::string& name);
