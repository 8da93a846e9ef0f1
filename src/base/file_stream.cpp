/*
 * Reads and writes disk files through a stream with its own position, and turns engine names into
 * host paths for that stream and for the file-system helpers. LookUp is the shared route: it tries
 * the whole converted path first, then searches folder by folder, and its result is what gets
 * opened, deleted, renamed or created. In the stream, position_ is where the caller stands and
 * filePosition_ where the file stands; SyncFilePosition brings them together before a transfer.
 * WriteFileReplacing combines both halves: stream to a temporary file, close it, then rename.
 */
#include "base/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/sjis.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// Also the limit between the two ways of reading: a remaining request of at least this many bytes
// skips the buffer.
constexpr uint32_t kBufferSize = 8192;

platform::Files& Disk() { return *platform::Services().files; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A negative value, as from a failed size query, gives 0; a larger one loses its high half, so
// 0x100000005 gives 5.
uint32_t Low32(int64_t value) {
  return value > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(value)) : 0u;
}

bool IsDotComponent(const std::string& part) { return part == "." || part == ".."; }

// An empty folder leaves the name relative, and a folder ending in "/" (the top of the disk) gets
// no second slash.
std::string JoinHost(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Calls fn(begin, end) for each component of path: the runs between "\\" and "/" separators
// that are single-byte characters (a trail byte 0x5C belongs to its character).
template <typename Fn>
void ForEachPathComponent(const std::string& path, Fn fn) {
  const char* text = path.c_str();
  size_t start = 0;
  size_t i = 0;
  while (i < path.size()) {
    int length = 1;
    ReadSjisChar(text + i, &length);
    if (length == 1 && IsSeparator(text[i])) {
      // Leading and doubled separators have i == start here and yield no component.
      if (i > start) fn(start, i);
      start = i + 1;
    }
    i += static_cast<size_t>(length);
  }
  // The last component has no separator after it, so it is reported here; after a trailing
  // separator start equals the size and nothing is left.
  if (path.size() > start) fn(start, path.size());
}

// Where an engine name lies on the disk.
struct DiskLookup {
  std::string path;   // the host path; empty when the name cannot name a file
  bool found = false; // every component exists
  std::string leaf;   // the last component's name on disk, in Shift-JIS
};

// Finds one component in folder: its UTF-8 name, its own bytes, then the same two without regard
// to case (the first match in byte order). Returns the name on disk and its Shift-JIS form.
bool FindComponent(const std::string& folder, const std::string& sjis, const std::string& utf8,
                   std::string* onDisk, std::string* leaf) {
  platform::FileStatus status;
  if (Disk().Stat(JoinHost(folder, utf8), &status)) {
    *onDisk = utf8;
    *leaf = sjis;
    return true;
  }
  // For a plain ASCII name both forms are the same bytes, so a second query would only repeat the
  // first.
  if (utf8 != sjis && Disk().Stat(JoinHost(folder, sjis), &status)) {
    *onDisk = sjis;
    *leaf = sjis;
    return true;
  }
  std::vector<std::string> names;
  // An empty folder stands for the current directory, which has to be listed as ".".
  if (!Disk().ListDirectory(folder.empty() ? std::string(".") : folder, &names)) return false;
  // ASCII folding is right for UTF-8, where no byte of a multi-byte character is ASCII.
  for (const std::string& name : names) {
    if (EqualsAsciiNoCase(name, utf8)) {
      *onDisk = name;
      *leaf = Utf8ToSjisString(name);
      return true;
    }
  }
  // A separate pass, so that a UTF-8 match anywhere in the folder wins over a match of the raw
  // bytes that is listed earlier.
  for (const std::string& name : names) {
    if (EqualsSjisNoCase(name, sjis)) {
      *onDisk = name;
      *leaf = name;
      return true;
    }
  }
  return false;
}

// Works in two stages: one query for the whole converted path, then, if that fails, a walk that
// searches each folder in turn. A name that is not found still gets a path, which is what lets
// callers create files and folders.
DiskLookup LookUp(const std::string& name) {
  DiskLookup result;
  if (name.empty() || name.find('\0') != std::string::npos) return result;

  // The part that is a host path already: the executable's directory, or the top of the disk.
  std::string host;
  size_t restStart = 0;
  const std::string exe = Disk().ExecutableDirectory();
  // The prefix must end at a component boundary: with "/opt/game" as the directory, "/opt/game/a"
  // matches but "/opt/game2/a" does not.
  if (!exe.empty() && name.compare(0, exe.size(), exe) == 0 &&
      (name.size() == exe.size() || IsSeparator(name[exe.size()]) || exe.back() == '/')) {
    host = exe;
    restStart = exe.size();
  } else if (IsSeparator(name[0])) {
    // The separators themselves stay in rest and are skipped as empty components, so "\\server\x"
    // becomes "/server/x".
    host = "/";
  }
  const std::string rest = name.substr(restStart);

  // Usually every component is on disk under its UTF-8 name (ASCII, "." and ".." as they are).
  std::string direct = host;
  // The reservation is an estimate, not a bound: a one-byte half-width katakana takes three bytes
  // in UTF-8, and the string then grows by itself.
  direct.reserve(host.size() + 2 * rest.size() + 1);
  TPathComponent last{0, 0};
  bool any = false;
  ForEachPathComponent(rest, [&](size_t begin, size_t end) {
    if (!direct.empty() && direct.back() != '/') direct += '/';
    const char* first = rest.data() + begin;
    const char* past = rest.data() + end;
    if (std::all_of(first, past, [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
      direct.append(first, past);
    } else {
      direct += SjisToUtf8String(rest.substr(begin, end - begin));
    }
    last = {begin, end};
    any = true;
  });
  if (host.empty() && !any) return result;
  // A hit here spares the walk below, which costs at least one query for each ordinary component.
  // The leaf can be taken from the name as given because the disk holds that spelling.
  if (Disk().Stat(direct, nullptr)) {
    result.path = std::move(direct);
    result.found = true;
    if (any) result.leaf = rest.substr(last.begin, last.end - last.begin);
    return result;
  }

  std::vector<std::string> parts;
  for (const TPathComponent& c : SplitPathComponents(rest)) {
    parts.push_back(rest.substr(c.begin, c.end - c.begin));
  }
  // Once a component is missing, nothing below it can be searched, so the remaining ones are
  // appended under their UTF-8 names without a lookup.
  bool found = true;
  for (const std::string& part : parts) {
    // Dot components go to the host as they are and leave found alone; the query after the loop
    // decides whether the resulting path exists.
    if (IsDotComponent(part)) {
      host = JoinHost(host, part);
      result.leaf = part;
      continue;
    }
    const std::string utf8 = SjisToUtf8String(part);
    std::string onDisk;
    if (found && FindComponent(host, part, utf8, &onDisk, &result.leaf)) {
      host = JoinHost(host, onDisk);
    } else {
      found = false;
      host = JoinHost(host, utf8);
    }
  }
  result.path = host;
  result.found = found && Disk().Stat(host, nullptr);
  // The walk may have stored the leaf of an earlier component that did exist, which must not pass
  // for the name of the missing one.
  if (!result.found) result.leaf.clear();
  return result;
}

int32_t AttributesOf(const platform::FileStatus& status) {
  int32_t attributes = status.kind == platform::FileKind::Directory ? FileAttrDirectory
                       : status.kind == platform::FileKind::Regular ? FileAttrArchive
                                                                    : FileAttrDevice;
  if (status.readOnly) attributes |= FileAttrReadOnly;
  return attributes;
}

// Fills lookup even when it returns false. The status comes from a second query, which can still
// fail if the file disappears after the lookup.
bool StatusOf(const std::string& path, platform::FileStatus* status, DiskLookup* lookup) {
  *lookup = LookUp(path);
  return lookup->found && Disk().Stat(lookup->path, status);
}

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  if (IsSeparator(path[0])) return true;
  // A drive letter has to be a single-byte character, so the first character is measured before
  // the ":" is looked for.
  int length = 1;
  ReadSjisChar(path.c_str(), &length);
  return length == 1 && path.size() >= 2 && path[1] == ':';
}

// The path with "." and ".." components resolved, components joined with "\"; the path itself
// when it has no such components. False when a ".." would climb above the start.
bool ConfinePath(const std::string& path, std::string* out) {
  std::vector<TPathComponent> components = SplitPathComponents(path);
  bool dotted = false;
  for (const TPathComponent& c : components) {
    dotted = dotted || IsDotComponent(path.substr(c.begin, c.end - c.begin));
  }
  // Returning the text untouched keeps its leading and doubled separators, which the rebuilding
  // below would lose.
  if (!dotted) {
    *out = path;
    return true;
  }
  std::vector<std::string> kept;
  for (const TPathComponent& c : components) {
    std::string part = path.substr(c.begin, c.end - c.begin);
    if (part == ".") continue;
    if (part == "..") {
      // Each ".." removes the component kept before it: "a\..\b" gives "b", while "a\..\..\b"
      // finds nothing left to remove and fails.
      if (kept.empty()) return false;
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  out->clear();
  for (const std::string& part : kept) {
    if (!out->empty()) *out += "\\";
    *out += part;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Path components

std::vector<TPathComponent> SplitPathComponents(const std::string& path) {
  std::vector<TPathComponent> components;
  ForEachPathComponent(path, [&](size_t begin, size_t end) { components.push_back({begin, end}); });
  return components;
}

std::string GetPathLeadIn(const std::string& path) {
  if (path.empty() || !IsSeparator(path[0])) return std::string();
  if (path.size() >= 2 && IsSeparator(path[1])) return path.substr(0, 2);
  return path.substr(0, 1);
}

std::string GetDiskPath(const std::string& name) { return LookUp(name).path; }

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(TextEncoding encoding) : TStream(encoding) {}

TFileStream::TFileStream(const std::string& name, int mode, TextEncoding encoding)
    : TStream(encoding) {
  if (!Open(name, mode)) throw TException(ErrFileOpen, name);
}

// A virtual call from a destructor runs this class's Close, not an override in a derived class.
TFileStream::~TFileStream() { Close(); }

// Forgets the contents but keeps the allocation for the next small read.
void TFileStream::DropBuffer() {
  bufferFill_ = 0;
  bufferStart_ = 0;
}

// Seek moves only position_, so the file is moved here, when a transfer needs it. A filePosition_
// of -1 means unknown; as position_ is not negative, the two differ and a real seek follows.
bool TFileStream::SyncFilePosition() {
  if (filePosition_ == position_) return true;
  int64_t moved = file_->Seek(position_, platform::SeekFrom::Begin);
  if (moved < 0) return false;
  filePosition_ = moved;
  return true;
}

// Alternates between copying from the buffer and refilling it. After a first read of 100 bytes
// from a large file, a read of 10000 takes the 8092 bytes left in the buffer; the remaining 1908
// are below the limit, so they come from a refill.
uint32_t TFileStream::Read(void* dst, uint32_t bytes) {
  auto* out = static_cast<uint8_t*>(dst);
  uint32_t done = 0;
  while (file_ != nullptr && done < bytes) {
    // A seek does not drop the buffer, so the position may lie before or after its range; moving
    // about inside the range costs no file access.
    if (bufferFill_ > 0 && position_ >= bufferStart_ &&
        position_ < bufferStart_ + static_cast<int64_t>(bufferFill_)) {
      auto offset = static_cast<uint32_t>(position_ - bufferStart_);
      uint32_t take = std::min(bytes - done, bufferFill_ - offset);
      std::memcpy(out + done, buffer_.get() + offset, take);
      done += take;
      position_ += take;
      continue;
    }
    if (!SyncFilePosition()) break;
    uint32_t want = bytes - done;
    if (want >= kBufferSize) {
      // Large reads go straight to the caller.
      int64_t got = file_->Read(out + done, want);
      if (got <= 0) break;
      done += static_cast<uint32_t>(got);
      position_ += got;
      filePosition_ = position_;
      // A short direct read ends the request at once; a short refill is used up first, and the
      // loop then asks the file again.
      if (static_cast<uint32_t>(got) < want) break;
      continue;
    }
    if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
    int64_t got = file_->Read(buffer_.get(), kBufferSize);
    if (got <= 0) {
      DropBuffer();
      break;
    }
    bufferStart_ = position_;
    bufferFill_ = static_cast<uint32_t>(got);
    // The file now stands past the whole block, ahead of the stream, which is why a later write or
    // direct read has to synchronise first.
    filePosition_ = position_ + got;
  }
  // A request for 0 bytes clears the flag, and a request for more on a closed stream sets it.
  eof_ = done < bytes;
  return done;
}

uint32_t TFileStream::Write(const void* src, uint32_t bytes) {
  if (file_ == nullptr || bytes == 0) return 0;
  // The buffer may hold bytes that this write replaces, and a later read must not return them.
  DropBuffer();
  if (!SyncFilePosition()) return 0;
  int64_t put = file_->Write(src, bytes);
  if (put <= 0) {
    // The file's position after a failed write is not known: find it again on the next call.
    filePosition_ = -1;
    return 0;
  }
  // A partial write advances by what was written, and the caller sees the smaller count. size_
  // keeps its value from the open.
  position_ += put;
  filePosition_ = position_;
  return static_cast<uint32_t>(put);
}

bool TFileStream::Seek(int32_t offset, SeekOrigin origin) {
  if (file_ == nullptr) return false;
  int64_t base = 0;
  switch (origin) {
    case SeekBegin: base = 0; break;
    case SeekCurrent: base = position_; break;
    case SeekEnd: {
      base = file_->Size();
      if (base < 0) return false;
      break;
    }
    default: return false;
  }
  // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010 and
  // is refused, instead of landing at 0x10.
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFELL) return false;
  position_ = target;
  return true;
}

uint32_t TFileStream::Tell() {
  return file_ != nullptr ? static_cast<uint32_t>(static_cast<uint64_t>(position_)) : 0u;
}

uint32_t TFileStream::GetSize() { return size_; }

bool TFileStream::Open(const std::string& name, int mode) {
  // Closing comes before the mode check, so a failed open leaves the stream closed, though name_
  // and mode_ already hold the new request.
  Close();
  name_ = name;
  mode_ = mode;
  const auto bits = static_cast<uint32_t>(mode);
  const uint32_t access = bits & 0x0Fu;
  // The shift has no mask, so stray higher bits or a negative mode give a value above 3 and are
  // refused. Mode 0x31 splits into access 1 (write) and creation 3 (create always).
  const uint32_t creation = bits >> 4;
  if (access > 2 || creation > 3) {
    lastError_ = EINVAL;
    return false;
  }
  // Both tables are indexed by the mode's fields, so their order must follow the values of
  // FileOpenMode.
  static constexpr platform::FileAccess kAccess[] = {
      platform::FileAccess::Read, platform::FileAccess::Write, platform::FileAccess::ReadWrite};
  static constexpr platform::FileCreation kCreation[] = {
      platform::FileCreation::OpenExisting, platform::FileCreation::CreateNew,
      platform::FileCreation::OpenAlways, platform::FileCreation::CreateAlways};
  const std::string path = LookUp(name).path;
  // Stays in force when the name gives no path, since the disk is then not asked at all.
  int error = ENOENT;
  std::unique_ptr<platform::File> file;
  if (!path.empty()) file = Disk().Open(path, kAccess[access], kCreation[creation], &error);
  if (!file) {
    lastError_ = error;
    return false;
  }
  owned_ = std::move(file);
  file_ = owned_.get();
  size_ = Low32(file_->Size());
  position_ = 0;
  filePosition_ = 0;
  if (size_ != 0) eof_ = false;
  return true;
}

bool TFileStream::AttachHandle(platform::File* file) {
  // Null is refused before Close, so the file in use stays open.
  if (file == nullptr) return false;
  Close();
  file_ = file;
  int64_t at = file->Seek(0, platform::SeekFrom::Current);
  position_ = at < 0 ? 0 : at;
  // If the position cannot be read, the stream starts at 0 and the -1 kept here forces a seek
  // before the first transfer. The caller's file must outlive its use by the stream.
  filePosition_ = at;
  size_ = Low32(file->Size());
  return true;
}

void TFileStream::Close() {
  DropBuffer();
  owned_.reset();  // an attached file is not held here and stays its owner's
  file_ = nullptr;
  name_.clear();
  size_ = 0;
  position_ = 0;
  filePosition_ = 0;
}

// Looks the name up afresh instead of asking the open file. An attached file has no name here, so
// the result is false with a cleared record.
bool TFileStream::GetFileInfo(TFileInfo& info) { return QueryFileInfo(name_, info); }

uint32_t TFileStream::GetCurrentSize() { return file_ != nullptr ? Low32(file_->Size()) : 0u; }

// ---------------------------------------------------------------------------------------------
// File-system helpers

int32_t GetPathAttributes(const std::string& path) {
  platform::FileStatus status;
  DiskLookup lookup;
  return StatusOf(path, &status, &lookup) ? AttributesOf(status) : -1;
}

bool QueryFileInfo(const std::string& path, TFileInfo& info) {
  // Cleared first, so a failed query leaves no values from an earlier one.
  info = TFileInfo{};
  platform::FileStatus status;
  DiskLookup lookup;
  if (!StatusOf(path, &status, &lookup)) return false;
  const TTime written(static_cast<int32_t>(status.modifiedTime));
  info.lastWriteTime = written;
  info.creationTime = written;
  info.lastAccessTime = TTime(static_cast<int32_t>(status.accessTime));
  // An access time of 0 counts as not known, and the write time takes its place.
  if (info.lastAccessTime.GetValue() == 0) info.lastAccessTime = written;
  info.attributes = AttributesOf(status);
  info.size = static_cast<uint32_t>(status.size);
  CopySjisString(info.longName, lookup.leaf.c_str(), static_cast<int>(sizeof info.longName) - 1);
  return true;
}

int32_t DeleteFilePath(const std::string& path) {
  DiskLookup lookup = LookUp(path);
  return lookup.found && Disk().DeleteFile(lookup.path) ? 0 : 1;
}

bool FileExists(const std::string& path) {
  platform::FileStatus status;
  DiskLookup lookup;
  return StatusOf(path, &status, &lookup) && status.kind != platform::FileKind::Directory;
}

std::string GetDirectoryPart(const std::string& path) {
  // Only "\" counts here: "a\b\c" gives "a\b", but "a/b" gives an empty string.
  int at = FindLastSjisChar(path.c_str(), '\\');
  return at < 0 ? std::string() : path.substr(0, static_cast<size_t>(at));
}

std::string MakeAbsolutePath(const std::string& base, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::string();
  std::string confined;
  if (!IsAbsolutePath(path)) {
    if (!ConfinePath(path, &confined)) return std::string();
    return base.empty() ? confined : base + "\\" + confined;
  }
  // An absolute path is accepted only inside base (byte for byte: a folder whose name differs
  // only in case is another folder on this disk).
  if (base.empty() || path.compare(0, base.size(), base) != 0) return std::string();
  // Without this check "/opt/game2/x" would pass as lying inside "/opt/game".
  if (path.size() > base.size() && !IsSeparator(path[base.size()]) && !IsSeparator(base.back())) {
    return std::string();
  }
  const std::string rest = path.substr(base.size());
  // Only the part after base is resolved, so ".." cannot climb out: with base "/opt/game",
  // "/opt/game/../x" fails, and "/opt/game/a/../b" gives base + "\b".
  if (!ConfinePath(rest, &confined)) return std::string();
  if (confined == rest) return path;
  return confined.empty() ? base : base + "\\" + confined;
}

bool CreateDirectoryPath(const char* path) {
  if (path == nullptr) return false;
  const std::string whole = path;
  const int32_t existing = GetPathAttributes(whole);
  // Comes before the length check, so a longer path is still accepted when its folder exists
  // already.
  if (existing != -1) return (existing & FileAttrDirectory) != 0;
  if (whole.size() > 511) return false;

  std::string prefix = GetPathLeadIn(whole);
  bool result = true;
  // Grows the prefix one component at a time, parents first: for "a\b" it handles "a", then "a\b".
  // Each prefix is looked up anew, so a parent that exists in another case is reused.
  for (const TPathComponent& c : SplitPathComponents(whole)) {
    prefix.append(whole, c.begin, c.end - c.begin);
    const int32_t attributes = GetPathAttributes(prefix);
    if (attributes == -1) {
      const std::string disk = GetDiskPath(prefix);
      // A failed creation does not stop the walk; the result becomes true again if a later
      // component turns out to be a folder.
      if (disk.empty() || !Disk().CreateDirectory(disk)) result = false;
    } else if ((attributes & FileAttrDirectory) != 0) {
      result = true;
    } else {
      return false;
    }
    prefix += "\\";
  }
  return result;
}

bool RenameFilePath(const std::string& from, const std::string& to) {
  DiskLookup source = LookUp(from);
  if (!source.found) return false;
  // The target need not exist. If it does under another case, that file is the one replaced:
  // renaming to "SAVE.DAT" overwrites an existing "save.dat" when no exact match is there.
  const std::string target = GetDiskPath(to);
  return !target.empty() && Disk().Rename(source.path, target);
}

bool WriteFileReplacing(const std::string& name, const std::function<bool(TStream&)>& write) {
  const std::string temporary = name + ".tmp";
  bool written = false;
  {
    // The inner block ends the stream's life, so the temporary file is closed before it is renamed
    // or deleted.
    TFileStream stream;
    if (!stream.Open(temporary, FileWrite | FileCreateAlways)) return false;
    written = write(stream);
  }
  if (written && RenameFilePath(temporary, name)) return true;
  DeleteFilePath(temporary);
  return false;
}

bool WriteFileReplacing(const std::string& name, const void* data, size_t size) {
  return WriteFileReplacing(name, [data, size](TStream& stream) {
    // A stream write takes at most 4 GiB - 1 bytes at a time.
    constexpr size_t kMaxChunk = size_t{1} << 30;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With a size of 0 the loop does not run, and an empty file replaces the old one.
    for (size_t done = 0; done < size;) {
      const auto chunk = static_cast<uint32_t>(std::min(size - done, kMaxChunk));
      // A short write counts as failure, so a truncated temporary file is not renamed over the
      // good one.
      if (stream.Write(bytes + done, chunk) != chunk) return false;
      done += chunk;
    }
    return true;
  });
}
