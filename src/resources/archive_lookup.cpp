// FindInArchiveFile: the locator's look-up of one member inside an archive file.
#include <cstring>

#include "base/file_stream.h"
#include "resources/file_locator.h"
#include "resources/image_filter.h"

namespace {

// The bytes the filters are shown: the start of the file, zero-filled.
constexpr uint32_t kHeaderBytes = 2176;

}  // namespace

namespace {

// The built-in filter matches whole member names only, so a path never continues past a member
// into a nested archive.
bool WholeName(const TFilterFileRecord& found, const std::string& memberName) {
  return strnlen(found.path, sizeof found.path) + strnlen(found.fileName, sizeof found.fileName) ==
         memberName.size();
}

void Hand(HLOCAL extracted, const TFilterFileRecord& found, HLOCAL* block,
          TFilterFileRecord* record) {
  if (block != nullptr) {
    *block = extracted;
  } else {
    LocalFree(extracted);
  }
  if (record != nullptr) *record = found;
}

// Through the archive filters of the locator's filter list, in asking order.
bool FromFilterList(TFileLocator& locator, const std::string& archivePath,
                    const std::string& memberName, const std::vector<uint8_t>& header,
                    HLOCAL* block, TFilterFileRecord* record) {
  for (TSpiPlugin* filter = locator.FirstFilter(); filter != nullptr;
       filter = locator.NextFilter()) {
    if (filter->GetKind() != SpiKindArchive) continue;
    if (filter->IsSupported(archivePath.c_str(), header.data()) <= 0) continue;
    TFilterFileRecord found{};
    if (filter->GetFileInfo(archivePath.c_str(), 0, memberName.c_str(), SpiIgnoreCase, &found) !=
        SpiOk) {
      continue;
    }
    if (!WholeName(found, memberName)) return false;
    HLOCAL extracted = nullptr;
    if (filter->GetFile(archivePath.c_str(), static_cast<int32_t>(found.position), &extracted,
                        SpiInputFile | SpiOutputMemory, nullptr, 0) != SpiOk ||
        extracted == nullptr) {
      LocalFree(extracted);
      continue;
    }
    Hand(extracted, found, block, record);
    return true;
  }
  return false;
}

}  // namespace

bool FindInArchiveFile(TFileLocator& locator, const std::string& archivePath,
                       const std::string& memberName, HLOCAL* block, TFilterFileRecord* record) {
  if (block != nullptr) *block = nullptr;
  if (record != nullptr) std::memset(record, 0, sizeof *record);
  std::vector<uint8_t> header(kHeaderBytes, 0);
  {
    TFileStream in;
    if (!in.Open(archivePath, FileRead | FileOpenExisting)) return false;
    in.Read(header.data(), kHeaderBytes);
  }
  return FromFilterList(locator, archivePath, memberName, header, block, record);
}
