#include "resources/file_locator.h"

#include <cstring>
#include <memory>

#include "base/sjis.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/vxa_filter.h"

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

TFileLocator::~TFileLocator() {
  if (gFileLocator == this) gFileLocator = nullptr;
}

void TFileLocator::SetArchiveFilter(std::unique_ptr<TVxaFilter> filter) {
  archiveFilter_ = std::move(filter);
}

void TFileLocator::ResetRoot() { SetRoot(GetDefaultRoot()); }

void TFileLocator::SetRoot(const std::string& root) {
  root_ = root;
  rootSet_ = !root.empty();
  // The last character, not the last byte: a trail byte 0x5C is part of its character.
  if (!root_.empty() && FindLastSjisChar(root_.c_str(), '\\') == static_cast<int>(root_.size()) - 1) {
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
  if (!stream->AttachHandle(block, record.size, true)) {
    LocalFree(block);
    return nullptr;
  }
  return stream.release();
}

bool TFileLocator::LoadPicture(const std::string& /*name*/, HLOCAL* bitmapInfo, HLOCAL* bits) {
  // Not yet: no image filter is registered with the locator, so no picture can be decoded.
  if (bitmapInfo != nullptr) *bitmapInfo = nullptr;
  if (bits != nullptr) *bits = nullptr;
  return false;
}

TDib* TFileLocator::LoadDib(const std::string& /*name*/) {
  // Not yet: see LoadPicture.
  return nullptr;
}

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
  if (attributes != -1 && (attributes & FileAttrDirectory) == 0) return true;

  // Walk the path component by component for a leading part that is a file: an archive. The
  // root itself is a folder, so the walk starts below it.
  size_t start = 0;
  std::string prefix;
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
    prefix.append(rest, components[i].begin, components[i].end - components[i].begin);
    const int32_t found = GetPathAttributes(prefix);
    // Nothing lies below a folder that does not exist.
    if (found == -1) return false;
    if ((found & FileAttrDirectory) == 0) {
      if (i + 1 == components.size()) return true;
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
  return false;
}
