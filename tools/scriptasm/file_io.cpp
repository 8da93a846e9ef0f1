/*
 * Reads files whole and replaces files in one step, so that a reader of the path finds either the
 * old content or the new. Both functions return false with a message made from errno, and both
 * repeat a call that a signal interrupted. Writing goes through a temporary file beside the
 * target, because rename works only within one file system.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "scriptasm.h"

namespace scriptasm {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  uint8_t buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read \"" + path + "\": " + std::strerror(errno);
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, std::string& error) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // O_EXCL refuses a name that is already taken; the loop then tries the next counter value,
    // while another error ends it at once.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create a temporary file beside \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const char* what) {
    // The message comes first because close and unlink may change errno.
    error = std::string(what) + " \"" + temp + "\": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    // write may take fewer bytes than asked, so the loop goes on from there.
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on data that never
  // reached the disk.
  if (::fsync(fd) != 0) return fail("cannot flush");
  // `fail` is not used from here on, as it would close the descriptor a second time.
  if (::close(fd) != 0) {
    error = "cannot close \"" + temp + "\": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename \"" + temp + "\" to \"" + path + "\": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace scriptasm
