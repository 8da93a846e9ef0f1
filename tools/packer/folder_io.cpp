// Folders and files of the host for the packer, and listing and extracting through the engine's
// own archive reader.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/file_stream.h"
#include "base/sjis.h"
#include "packer/packer.h"
#include "resources/vxa_archive.h"

namespace packer {
namespace fs = std::filesystem;

namespace {

// Moves data between host folders and archives. ReadFolder turns a folder tree into members sorted
// by name, WriteFileAtomically puts finished bytes on the disk, and listing and extracting walk
// the members of a TVxaArchive by index. Host names are UTF-8 and archive names Shift-JIS, so
// names are converted here in both directions. A failure returns false with a message in error; an
// extraction that fails midway leaves the members already written in place.
uint64_t FileTimeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return 0;
  // FILETIME counts 100 ns units from 1601, and 11644473600 is the number of seconds from then to
  // 1970, so an st_mtime of 0 gives 116444736000000000. A failed stat or a time before 1970 gives
  // 0 instead.
  return (static_cast<uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
}

bool ReadBytes(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool ReadFolder(const std::string& folder, std::vector<Member>* members, std::string* error) {
  members->clear();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = "not a folder: " + folder;
    return false;
  }
  // A failed step leaves ec set and ends the loop; the test after the loop tells that from a
  // normal end.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path relative = fs::relative(it->path(), folder, ec);
    if (ec) break;
    std::string name;
    // Each part is converted on its own and joined with a backslash, so docs/a.txt on the host
    // becomes docs\a.txt in the archive.
    for (const fs::path& part : relative) {
      if (!name.empty()) name += '\\';
      name += Utf8ToSjisString(part.string());
    }
    Member m;
    m.name = name;
    m.fileTime = FileTimeOf(it->path());
    if (!ReadBytes(it->path(), &m.data)) {
      *error = "cannot read " + it->path().string();
      return false;
    }
    members->push_back(std::move(m));
  }
  if (ec) {
    *error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  // Directory iteration has no fixed order; sorting gives the same tree the same member order on
  // every run.
  std::sort(members->begin(), members->end(),
            [](const Member& a, const Member& b) { return a.name < b.name; });
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
      *error = "cannot create " + temporary;
      return false;
    }
    // An empty vector may have a null data pointer, so fwrite is skipped and the file stays empty.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fflush hands the stdio buffer to the system before fsync forces it to the disk. Both come
    // before the rename, so the final name never points to contents that are still unwritten.
    const bool flushed = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    // The file is closed even after a failed write, so the handle is released before the temporary
    // file is removed.
    const bool closed = std::fclose(f) == 0;
    if (!written || !flushed || !closed) {
      std::remove(temporary.c_str());
      *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = "cannot rename " + temporary + " to " + path;
    return false;
  }
  return true;
}

bool ListArchive(const std::string& path, std::vector<ListedMember>* members, std::string* error) {
  members->clear();
  TVxaArchive archive;
  archive.SetFileName(path);
  if (!archive.Open()) {
    *error = "not a readable archive: " + path;
    return false;
  }
  for (int i = 0; i < archive.GetCount(); ++i) {
    members->push_back({archive.GetName(i), archive.GetOriginalSize(i), archive.GetStoredSize(i),
                        archive.GetCrc(i)});
  }
  return true;
}

bool ExtractArchive(const std::string& path, const std::string& folder, std::string* error) {
  TVxaArchive archive;
  archive.SetFileName(path);
  archive.SetKeepOpen(true);
  if (!archive.Open()) {
    *error = "not a readable archive: " + path;
    return false;
  }
  for (int i = 0; i < archive.GetCount(); ++i) {
    const std::string name = archive.GetName(i);
    // The member's host path below the folder; a name that would leave it is refused.
    fs::path target = folder;
    // An empty name would make the target the folder itself, and a NUL would end the path early in
    // system calls.
    bool safe = !name.empty() && name.find('\0') == std::string::npos;
    for (const TPathComponent& part : SplitPathComponents(name)) {
      const std::string piece = SjisToUtf8String(name.substr(part.begin, part.end - part.begin));
      if (piece == "." || piece == ".." || piece.find(':') != std::string::npos) safe = false;
      target /= piece;
    }
    if (!safe || name[0] == '\\' || name[0] == '/') {
      *error = "member name leaves the folder: " + SjisToUtf8String(name);
      return false;
    }
    const uint64_t size = archive.GetOriginalSize(i);
    // Checked before the buffer is allocated, so a huge recorded size ends in an error message,
    // not in an allocation of that size.
    if (size > 0x7FFFFFFFu) {
      *error = "member too large: " + SjisToUtf8String(name);
      return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!archive.ExtractToBuffer(i, bytes.data())) {
      *error = "member is damaged: " + SjisToUtf8String(name);
      return false;
    }
    std::error_code ec;
    // The result is not tested here: without the folder the temporary file cannot be created, and
    // the write below reports that.
    fs::create_directories(target.parent_path(), ec);
    if (!WriteFileAtomically(target.string(), bytes, error)) return false;
  }
  return true;
}

}  // namespace packer
