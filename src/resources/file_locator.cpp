/*
 * Turns a game file name into a path held inside a root folder and finds what lies there: a file
 * on disk, or a member of an archive whose name is a leading part of the path. OpenStream and
 * LoadPicture go through Locate, which tries the redirect rules and then the plain name, handing
 * each to OpenInArchive. After success a null block means a disk file to open by its path; any
 * other block is an extracted member that the caller has to free. The filter list serves both
 * archive extraction and picture decoding, and both uses change lastFilter_.
 */
#include "resources/file_locator.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/sjis.h"
#include "graphics/dib.h"
#include "resources/image_filter.h"
#include "platform/files.h"
#include "platform/platform.h"

TFileLocator* gFileLocator = nullptr;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Sets the outputs the caller asked for (those not null) to "nothing found".
void ClearResult(HLOCAL* block, TFilterFileRecord* record) {
  if (block != nullptr) *block = nullptr;
  if (record != nullptr) std::memset(record, 0, sizeof *record);
}

}  // namespace

TFileLocator::TFileLocator() { gFileLocator = this; }

// The global is cleared only while it still points here, so destroying an older locator does not
// take a newer one away from its users.
TFileLocator::~TFileLocator() {
  FreeFilters();
  if (gFileLocator == this) gFileLocator = nullptr;
}

bool TFileLocator::AddFilter(TSpiPlugin* filter) {
  if (filter == nullptr) return false;
  // Inserting at the front gives newest-first order. It also shifts the other filters by one
  // place, so add filters between walks, not during one: filterCursor_ is a plain index.
  filters_.insert(filters_.begin(), filter);
  return true;
}

TSpiPlugin* TFileLocator::FirstFilter() {
  filterCursor_ = 0;
  return NextFilter();
}

// The end of a walk leaves lastFilter_ at the last filter returned. There is one cursor per
// locator and FindInArchiveFile walks with it too, so a loop over FirstFilter and NextFilter must
// not look up archive members in its body.
TSpiPlugin* TFileLocator::NextFilter() {
  if (filterCursor_ >= filters_.size()) return nullptr;
  lastFilter_ = filters_[filterCursor_++];
  return lastFilter_;
}

// Deletes the filters themselves, so pointers obtained from a walk, a search or GetLastFilter are
// invalid afterwards.
void TFileLocator::FreeFilters() {
  for (TSpiPlugin* filter : filters_) delete filter;
  filters_.clear();
  filterCursor_ = 0;
  lastFilter_ = nullptr;
}

namespace {
// Bytes read from the start of a file for the filters' recognition: the 2048-byte header
// buffer at any offset up to 128.
constexpr uint32_t kProbeBytes = 2176;
}  // namespace

TSpiPlugin* TFileLocator::FindFilterForFile(const char* name, int32_t offset) {
  if (name == nullptr || offset < 0 || offset > static_cast<int32_t>(kProbeBytes - kSpiHeaderBytes)) {
    return nullptr;
  }
  const std::string resolved = ResolvePath(name);
  if (resolved.empty()) return nullptr;
  TFileStream file;
  if (!file.Open(resolved, FileRead | FileOpenExisting)) return nullptr;
  // Zero-filled, so a filter asked about a short file sees zeros after its last byte instead of
  // stray memory.
  std::vector<uint8_t> buffer(kProbeBytes, 0);
  const uint32_t got = file.Read(buffer.data(), kProbeBytes);
  if (got < static_cast<uint32_t>(offset)) return nullptr;
  for (TSpiPlugin* filter : filters_) {
    if (filter->IsSupported(resolved.c_str(), buffer.data() + offset) > 0) {
      lastFilter_ = filter;
      return filter;
    }
  }
  return nullptr;
}

TSpiPlugin* TFileLocator::FindFilterForMemory(const char* name, const void* data, int32_t size) {
  if (data == nullptr || size <= 0) return nullptr;
  // A filter is handed a full header buffer whatever the block's size; a shorter block is padded
  // with zeros.
  uint8_t buffer[kSpiHeaderBytes] = {};
  std::memcpy(buffer, data, std::min<size_t>(static_cast<size_t>(size), sizeof buffer));
  for (TSpiPlugin* filter : filters_) {
    if (filter->IsSupported(name, buffer) > 0) {
      lastFilter_ = filter;
      return filter;
    }
  }
  return nullptr;
}

void TFileLocator::ResetRoot() { SetRoot(GetDefaultRoot()); }

void TFileLocator::SetRoot(const std::string& root) {
  root_ = root;
  rootSet_ = !root.empty();
  // The last character, not the last byte: a trail byte 0x5C is part of its character.
  if (!root_.empty() && FindLastSjisChar(root_.c_str(), '\\') == static_cast<int>(root_.size()) - 1) {
    // OpenInArchive relies on the root having no trailing backslash: it expects the separator at
    // path[root_.size()]. "C:\game\" is therefore stored as "C:\game".
    root_.pop_back();
  }
}

std::string TFileLocator::GetDefaultRoot() {
  return platform::Services().files->ExecutableDirectory();
}

std::string TFileLocator::GetRoot() { return root_; }

void TFileLocator::ResolvePathInto(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const std::string resolved =
      ResolvePath(std::string(buffer, strnlen(buffer, static_cast<size_t>(size))));
  CopySjisString(buffer, resolved.c_str(), size - 1);
}

std::string TFileLocator::Confine(const std::string& name) const {
  return MakeAbsolutePath(rootSet_ ? root_ : std::string(), name);
}

std::string TFileLocator::ResolvePath(const std::string& name) { return Confine(ExpandAlias(name)); }

void TFileLocator::SetAlias(const std::string& alias, const std::string& value) {
  aliases_[alias] = value;
}

void TFileLocator::RemoveAlias(const std::string& alias) { aliases_.erase(alias); }

std::string TFileLocator::GetAlias(const std::string& alias) {
  auto it = aliases_.find(alias);
  return it == aliases_.end() ? std::string() : it->second;
}

// For "<voice>\a.ogg" the bracket is at index 6, so end is 7: the alias looked up is "<voice>" and
// "\a.ogg" is appended to its value. The result is not expanded again. ResolvePath confines it
// afterwards, so an alias value cannot lead out of the root either.
std::string TFileLocator::ExpandAlias(const std::string& path) {
  if (path.empty() || path[0] != '<') return path;
  const int close = FindSjisChar(path.c_str(), '>');
  if (close < 0) return path;
  const auto end = static_cast<size_t>(close) + 1;
  return GetAlias(path.substr(0, end)) + path.substr(end);
}

void TFileLocator::AddRedirect(const std::string& from, const std::string& to) {
  redirects_.emplace_back(from, to);
}

void TFileLocator::RemoveRedirect(const std::string& from) {
  std::erase_if(redirects_, [&](const auto& rule) { return rule.first == from; });
}

// Redirect rules are not applied here, so a name that Locate finds only through a rule can be
// reported as missing.
bool TFileLocator::Exists(const std::string& name) { return FileExists(ResolvePath(name)); }

bool TFileLocator::GetFileStatus(const std::string& name, TFileInfo& info) {
  return QueryFileInfo(ResolvePath(name), info);
}

TStream* TFileLocator::OpenStream(const std::string& name) {
  std::string found = name;
  HLOCAL block = nullptr;
  TFilterFileRecord record{};
  if (!Locate(found, &block, &record)) return nullptr;
  if (block == nullptr) {
    auto stream = std::make_unique<TFileStream>();
    if (!stream->Open(found, FileRead | FileOpenExisting)) return nullptr;
    return stream.release();
  }
  auto stream = std::make_unique<TLocalMemoryStream>();
  // The block passes to the stream only when AttachHandle succeeds; until then it has to be freed
  // here.
  if (!stream->AttachHandle(block, record.size, true)) {
    LocalFree(block);
    return nullptr;
  }
  return stream.release();
}

bool TFileLocator::LoadPicture(const std::string& name, HLOCAL* bitmapInfo, HLOCAL* bits) {
  if (bitmapInfo == nullptr || bits == nullptr) return false;
  *bitmapInfo = nullptr;
  *bits = nullptr;
  std::string found = ResolvePath(name);
  HLOCAL block = nullptr;
  TFilterFileRecord record{};
  if (found.empty() || !Locate(found, &block, &record)) return false;

  if (block != nullptr) {
    // An archive member: decoded from memory, at the start or past a 128-byte prefix.
    const uint32_t size = std::min(record.size, LocalSize(block));
    const auto* data = reinterpret_cast<const char*>(LocalLock(block));
    int32_t result = SpiBadFormat;
    // The filter calls take signed 32-bit lengths, so a larger member is not decoded and result
    // stays SpiBadFormat.
    if (size <= static_cast<uint32_t>(INT32_MAX)) {
      const auto length = static_cast<int32_t>(size);
      if (TSpiPlugin* filter = FindFilterForMemory(found.c_str(), data, length)) {
        result = filter->GetPicture(data, length, SpiInputMemory, bitmapInfo, bits, nullptr, 0);
      } else if (length >= 129) {
        // At the smallest length allowed, 129, one byte remains past the prefix, the least
        // FindFilterForMemory accepts.
        if (TSpiPlugin* later = FindFilterForMemory(found.c_str(), data + 128, length - 128)) {
          result = later->GetPicture(data + 128, length - 128, SpiInputMemory, bitmapInfo, bits,
                                     nullptr, 0);
        }
      }
    }
    // The extracted member is released whether or not decoding worked.
    LocalUnlock(block);
    LocalFree(block);
    if (result != SpiOk) FreePictureBlocks(bitmapInfo, bits);
    return result == SpiOk;
  }

  int32_t offset = 0;
  TSpiPlugin* filter = FindFilterForFile(found.c_str(), 0);
  if (filter == nullptr) {
    // The same offset has to reach GetPicture, so that the filter decodes from where it recognised
    // the data.
    offset = 128;
    filter = FindFilterForFile(found.c_str(), 128);
  }
  if (filter == nullptr) return false;
  const int32_t result =
      filter->GetPicture(found.c_str(), offset, SpiInputFile, bitmapInfo, bits, nullptr, 0);
  if (result != SpiOk) FreePictureBlocks(bitmapInfo, bits);
  return result == SpiOk;
}

TDib* TFileLocator::LoadDib(const std::string& name) {
  HLOCAL info = nullptr;
  HLOCAL pixels = nullptr;
  if (!LoadPicture(name, &info, &pixels)) return nullptr;
  auto dib = std::make_unique<TDib>();
  // The two blocks are freed here only when Attach fails; after success they are left to the TDib.
  if (!dib->Attach(info, pixels)) {
    FreePictureBlocks(&info, &pixels);
    return nullptr;
  }
  return dib.release();
}

// Each rule is applied to the originally resolved name, not to the result of an earlier rule, so
// redirects do not chain. The name is written only on success; after a failure the caller still
// has its own text.
bool TFileLocator::Locate(std::string& name, HLOCAL* block, TFilterFileRecord* record) {
  ClearResult(block, record);
  const std::string resolved = ResolvePath(name);
  if (resolved.empty()) return false;
  for (const auto& [from, to] : redirects_) {
    // A redirected name has to stay inside the root as well.
    const std::string redirected = Confine(ReplaceFirst(resolved, from, to.c_str()));
    if (!redirected.empty() && OpenInArchive(redirected, block, record)) {
      name = redirected;
      return true;
    }
  }
  if (OpenInArchive(resolved, block, record)) {
    name = resolved;
    return true;
  }
  return false;
}

bool TFileLocator::OpenInArchive(const std::string& path, HLOCAL* block,
                                 TFilterFileRecord* record) {
  ClearResult(block, record);
  if (path.empty()) return false;
  const int32_t attributes = GetPathAttributes(path);
  // -1 means that nothing exists at the path. A plain file succeeds with the outputs still
  // cleared, which is how callers recognise a disk file.
  if (attributes != -1 && (attributes & FileAttrDirectory) == 0) return true;

  // Walk the path component by component for a leading part that is a file: an archive. The
  // root itself is a folder, so the walk starts below it.
  size_t start = 0;
  std::string prefix;
  // The separator test keeps a root "C:\game" from matching "C:\game2\a.png". With that root,
  // "C:\game\image.pak\bg\a.png" gives start 7, prefix "C:\game\" and rest "\image.pak\bg\a.png".
  if (rootSet_ && !root_.empty() && path.size() > root_.size() &&
      path.compare(0, root_.size(), root_) == 0 && IsSeparator(path[root_.size()])) {
    start = root_.size();
    prefix = root_ + "\\";
  } else {
    prefix = GetPathLeadIn(path);
  }
  const std::string rest = path.substr(start);
  const std::vector<TPathComponent> components = SplitPathComponents(rest);
  for (size_t i = 0; i < components.size(); ++i) {
    // The whole path was looked up above: missing or a folder, it is no archive member.
    if (i + 1 == components.size()) return false;
    prefix.append(rest, components[i].begin, components[i].end - components[i].begin);
    const int32_t found = GetPathAttributes(prefix);
    // Nothing lies below a folder that does not exist.
    if (found == -1) return false;
    // The first component that is a file settles the search: when the member is not in it, the
    // look-up fails. In the example above prefix is now "C:\game\image.pak" and member becomes
    // "bg\a.png". The next component exists because the last one returned earlier.
    if ((found & FileAttrDirectory) == 0) {
      const std::string member = rest.substr(components[i + 1].begin);
      HLOCAL extracted = nullptr;
      TFilterFileRecord described{};
      if (!FindInArchiveFile(*this, prefix, member, &extracted, &described)) return false;
      if (block != nullptr) {
        *block = extracted;
      } else {
        LocalFree(extracted);
      }
      if (record != nullptr) *record = described;
      return true;
    }
    prefix += "\\";
  }
  // Reached only when the path has no components to walk.
  return false;
}
