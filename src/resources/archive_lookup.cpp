// FindInArchiveFile: the locator's look-up of one member inside an archive file.
#include <cstring>

#include "base/file_stream.h"
#include "resources/file_locator.h"
#include "resources/vxa_filter.h"

namespace {

// The bytes the filters are shown: the start of the file, zero-filled.
constexpr uint32_t kHeaderBytes = 2176;

}  // namespace

bool FindInArchiveFile(TFileLocator& locator, const std::string& archivePath,
                       const std::string& memberName, HLOCAL* block, TFilterFileRecord* record) {
  if (block != nullptr) *block = nullptr;
  if (record != nullptr) std::memset(record, 0, sizeof *record);
  TVxaFilter* filter = locator.GetArchiveFilter();
  if (filter == nullptr || filter->GetKind() != 2) return false;
  std::vector<uint8_t> header(kHeaderBytes, 0);
  {
    TFileStream in;
    if (!in.Open(archivePath, FileRead | FileOpenExisting)) return false;
    in.Read(header.data(), kHeaderBytes);
  }
  if (filter->IsSupported(archivePath.c_str(), reinterpret_cast<uintptr_t>(header.data())) == 0) {
    return false;
  }
  TFilterFileRecord found{};
  if (filter->GetFileInfo(archivePath.c_str(), 0, memberName.c_str(), VxaNoCase, &found) != 0) {
    return false;
  }
  // The built-in filter matches whole member names only, so a path never continues past a
  // member into a nested archive.
  const size_t matched = strnlen(found.path, sizeof found.path) + strnlen(found.fileName, sizeof found.fileName);
  if (matched != memberName.size()) return false;
  HLOCAL extracted = nullptr;
  if (filter->GetFile(archivePath.c_str(), static_cast<int>(found.position), &extracted,
                      VxaOutputMemory, nullptr, 0) != 0) {
    return false;
  }
  if (block != nullptr) {
    *block = extracted;
  } else {
    LocalFree(extracted);
  }
  if (record != nullptr) *record = found;
  return true;
}
