/*
 * Carries out the file service with POSIX calls on the real disk and, in a second form, inside a
 * private temporary folder. Each path given to an operation first goes through the virtual Host(),
 * so the temporary form only changes that mapping and inherits the operations. An empty host path
 * means that the path could not be mapped, and the operations report it as a failure before any
 * system call. Open() hands out a File that owns its descriptor and does not refer back to the
 * service.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace platform {

namespace {

class PosixFile final : public File {
public:
  // Takes ownership of an open descriptor. Copying is disabled because a second owner would close
  // the same descriptor again.
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int64_t Read(void* dst, size_t size) override {
    auto* out = static_cast<char*>(dst);
    return Repeat(size, [&](size_t done) { return ::read(fd_, out + done, size - done); });
  }

  int64_t Write(const void* src, size_t size) override {
    const auto* in = static_cast<const char*>(src);
    return Repeat(size, [&](size_t done) { return ::write(fd_, in + done, size - done); });
  }

  int64_t Seek(int64_t offset, SeekFrom from) override {
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
  }

  int64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

private:
  // Calls transfer (bytes done so far) until size bytes are moved, the end of the file is reached
  // or the call fails; interrupted calls are repeated. The bytes moved, or -1 when none were.
  template <typename Transfer>
  static int64_t Repeat(size_t size, Transfer transfer) {
    // transfer gets the count already moved: when the first call for 10 bytes moves 4, the next
    // one starts at offset 4 with 6 left. An error after some progress returns the partial count.
    size_t done = 0;
    while (done < size) {
      ssize_t n = transfer(done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  int fd_;
};

void StoreError(int* error, int value) {
  if (error != nullptr) *error = value;
}

}  // namespace

// The directory is found once, so a later change of the working directory does not alter it. When
// the link cannot be read, the working directory stands in, and "." when that fails too.
PosixFiles::PosixFiles() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    executableDirectory_ = exe.parent_path().string();
  } else {
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    executableDirectory_ = ec ? std::string(".") : cwd.string();
  }
  // The size test keeps a lone "/" for a program that lies in the root folder.
  while (executableDirectory_.size() > 1 && executableDirectory_.back() == '/')
    executableDirectory_.pop_back();
}

std::unique_ptr<File> PosixFiles::Open(const std::string& path, FileAccess access,
                                       FileCreation creation, int* error) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // non-blocking so that a FIFO cannot hang us
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileCreation::OpenAlways: flags |= O_CREAT; break;
    case FileCreation::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
  }
  std::string host = Host(path);
  if (host.empty()) {
    StoreError(error, ENOENT);
    return nullptr;
  }
  int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0) {
    StoreError(error, errno);
    return nullptr;
  }
  // A folder can be opened for reading without an error, so the type is checked on the descriptor
  // itself. st starts zeroed, so a failed fstat is reported as ENODEV.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int code = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    StoreError(error, code);
    return nullptr;
  }
  // Non-blocking mode served only the opening; the file handed out has it switched off again.
  int current = ::fcntl(fd, F_GETFL);
  if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  StoreError(error, 0);
  return std::make_unique<PosixFile>(fd);
}

// status may be null for a mere existence test and is left untouched on failure. Symbolic links
// are followed, so a dangling link counts as missing.
bool PosixFiles::Stat(const std::string& path, FileStatus* status) {
  std::string host = Host(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return false;
  if (status != nullptr) {
    status->kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                   : S_ISDIR(st.st_mode) ? FileKind::Directory
                                         : FileKind::Other;
    // Only the mode bits count, not the rights of this process: 0444 is read-only, 0644 is not.
    status->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    status->size = static_cast<uint64_t>(st.st_size);
    status->modifiedTime = static_cast<int64_t>(st.st_mtime);
    status->accessTime = static_cast<int64_t>(st.st_atime);
  }
  return true;
}

// names must not be null, and it is emptied even when the folder cannot be read. readdir promises
// no order, hence the sort.
bool PosixFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  std::string host = Host(path);
  DIR* dir = host.empty() ? nullptr : ::opendir(host.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

bool PosixFiles::DeleteFile(const std::string& path) {
  std::string host = Host(path);
  return !host.empty() && ::unlink(host.c_str()) == 0;
}

bool PosixFiles::CreateDirectory(const std::string& path) {
  std::string host = Host(path);
  return !host.empty() && ::mkdir(host.c_str(), 0777) == 0;
}

bool PosixFiles::Rename(const std::string& from, const std::string& to) {
  std::string hostFrom = Host(from);
  std::string hostTo = Host(to);
  return !hostFrom.empty() && !hostTo.empty() && std::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

std::string PosixFiles::ExecutableDirectory() { return executableDirectory_; }

TempDirFiles::TempDirFiles() = default;

const std::string& TempDirFiles::Top() const {
  // call_once also counts a failed attempt: top_ then stays empty, there is no second try, and
  // Host() gives empty paths from then on. mkdtemp writes the final name into pattern, so top_ is
  // set only after it succeeds.
  std::call_once(made_, [this] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "vn-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    top_ = pattern;
    ::mkdir((top_ + "/game").c_str(), 0777);
  });
  return top_;
}

TempDirFiles::~TempDirFiles() {
  // Reads top_ directly, because Top() would create the folder just to remove it. The error code
  // form keeps remove_all from reporting errors by exception in a destructor.
  if (top_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(top_, ec);
}

// Absolute and relative paths alike are taken from the top of the temporary folder; "." and
// empty components are dropped and ".." stops at the top.
std::string TempDirFiles::Host(const std::string& path) const {
  const std::string& top = Top();
  if (top.empty() || path.empty()) return std::string();
  std::vector<std::string> parts;
  size_t start = 0;
  // Example: "/game/../../save//a.dat" collects "game", drops it at the first "..", ignores the
  // second, and ends as top + "/save/a.dat". The <= lets a trailing "/" yield one last empty part,
  // which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string host = top;
  for (const std::string& part : parts) host += "/" + part;
  return host;
}

}  // namespace platform
