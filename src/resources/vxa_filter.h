// The built-in archive filter: the engine's archive format presented through the archive
// operations of the filter interface, so that the file locator can list an archive's members,
// find one by name and extract it into memory. Open archives are kept in a small cache, most
// recently used first. TVxaHandle is the thin handle between the filter and TVxaArchive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "resources/file_record.h"
#include "resources/image_filter.h"
#include "resources/vxa_archive.h"

class TVxaHandle {
 public:
  using ProgressFn = TVxaArchive::ProgressFn;
  using EventFn = TVxaArchive::EventFn;

  TVxaHandle();
  TVxaHandle(const TVxaHandle&) = delete;
  TVxaHandle& operator=(const TVxaHandle&) = delete;
  ~TVxaHandle() { Destroy(); }

  void Destroy();
  // Keeps the archive file open between operations; 1.
  int SetTolerant();
  void Reset();
  void SetFileName(const std::string& name);
  bool Open();
  void Close();
  int GetCount();
  std::string GetName(int i);
  uint32_t GetCrc(int i);
  uint64_t GetStoredSize(int i);
  uint64_t GetOriginalSize(int i);
  FileTime GetTime(int i);
  bool Extract(int i, void* buffer);
  void SetProgressCallback(ProgressFn fn);
  void SetErrorCallback(EventFn fn);

  TVxaArchive* GetArchive() const { return archive_.get(); }

 private:
  static int ForwardProgress(uint64_t done, uint64_t size, TVxaHandle* handle);
  static int ForwardError(int code, const std::string& text, TVxaHandle* handle);

  std::unique_ptr<TVxaArchive> archive_;
  [[maybe_unused]] int zero_ = 0;  // a word of the handle that stays 0
  ProgressFn progress_ = nullptr;
  EventFn event_ = nullptr;
};

// The filter's event answer: 1 (stop) for the error codes, 0 for every other code.
int VxaErrorFilter(int code, const std::string& text, TVxaHandle* handle);

// One open archive of the filter's cache.
class TVxaArchiveSlot {
 public:
  TVxaArchiveSlot();
  virtual ~TVxaArchiveSlot();
  TVxaArchiveSlot(const TVxaArchiveSlot&) = delete;
  TVxaArchiveSlot& operator=(const TVxaArchiveSlot&) = delete;

  // Stores the path and opens the archive; the open flag is set only on success.
  bool Open(const std::string& path);
  void FreeRecords();

  bool open = false;
  HLOCAL records = nullptr;  // the file-record array, built once
  std::string path;
  TVxaHandle handle;
};

// The archive filter of the filter list (kind archive, version "00AM"). The flag arguments use
// the filter interface's selectors: input in the low three bits (memory input is refused),
// output in bits 8-10, SpiIgnoreCase for member names.
class TVxaFilter final : public TSpiPlugin {
 public:
  // capacity: the most archives kept open (the game gives 4).
  explicit TVxaFilter(int capacity = 4);
  ~TVxaFilter() override;

  bool Load(const char* folder, const char* file) override;
  // index 0 version, 1 banner, 2 pattern, 3 description, copied into buffer (at most size - 1
  // bytes and a NUL); returns the index, 0 for indexes above 3.
  int32_t GetPluginInfo(int32_t index, char* buffer, int32_t size) override;
  // Nonzero when the first four bytes of the 2048-byte buffer are "VXAX".
  int32_t IsSupported(const char* name, const void* header) override;
  // The same on four bytes read from the stream; a short read rejects.
  int32_t IsSupportedStream(const char* name, TStream& stream) override;
  int32_t GetArchiveInfo(const char* name, int32_t offset, uint32_t flag,
                         HLOCAL* records) override;
  int32_t GetFileInfo(const char* name, int32_t offset, const char* member, uint32_t flag,
                      TFilterFileRecord* record) override;
  // Memory output: destination is an HLOCAL*; file output: destination is the file name.
  int32_t GetFile(const char* name, int32_t position, void* destination, uint32_t flag,
                  TSpiProgress progress, intptr_t user) override;

  virtual int MakeFileInfoList(const char* name, int offset, HLOCAL* out);
  virtual int FindFileInfo(const char* name, int offset, const char* member, unsigned flag,
                           TFilterFileRecord* out);
  virtual int ExtractToMemory(const char* name, int index, HLOCAL* out);
  virtual int ExtractToStream(const char* name, int index, TStream* out);
  virtual bool OpenArchive(const char* path, int offset);
  HLOCAL BuildFileInfoArray(TVxaHandle& handle);

  // Archives open now, most recently used first (for tests).
  std::vector<std::string> GetOpenPaths() const;
  const std::string& GetCachedName() const { return cachedName_; }

 private:
  // Caches name and offset unless they equal the cached ones; false when they did.
  bool CacheRequest(const char* name, int offset);
  TVxaArchiveSlot* Front() const { return slots_.empty() ? nullptr : slots_.front().get(); }

  // The name of the last request, of any length (a fixed buffer would be overrun by a long one).
  std::string cachedName_;
  int cachedOffset_ = 0;
  bool cached_ = false;
  int capacity_;
  std::vector<std::unique_ptr<TVxaArchiveSlot>> slots_;
};

// Fills record from member i of the handle's archive.
void FillVxaFileRecord(TVxaHandle& handle, int i, TFilterFileRecord& record);
