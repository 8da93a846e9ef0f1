/*
 * Implements the window that only records what it is asked, for tests, and the lock that lets one
 * process at a time hold a name. The lock rests on flock: the open descriptor is the claim, and
 * the file's content plays no part.
 */
#include "platform/window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

bool HeadlessWindow::Create(const std::string& title, int32_t clientWidth, int32_t clientHeight) {
  // Counts only calls that find no window: Create, Create, Destroy, Create makes 2.
  if (!exists_) ++creates;
  exists_ = true;
  title_ = title;
  client_.width = clientWidth;
  client_.height = clientHeight;
  return true;
}

void HeadlessWindow::Destroy() {
  if (!exists_) return;
  ++destroys;
  exists_ = false;
  visible_ = false;
  queue_.clear();
}

void HeadlessWindow::SetIcon(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  // A width of 0 records that the pixel count did not fit the size.
  iconWidth_ = pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) ? width
                                                                                         : 0;
}

bool HeadlessWindow::PeekMessage(WindowMessage* message) {
  if (queue_.empty()) return false;
  *message = queue_.front();
  queue_.pop_front();
  return true;
}

std::string FlockInstanceLock::PathFor(const std::string& name) const {
  std::string folder = folder_;
  if (folder.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, and two instances could then lock
    // different files.
    if (runtime != nullptr && runtime[0] == '/') {
      folder = runtime;
    } else {
      const char* tmp = std::getenv("TMPDIR");
      folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
      folder += "/lumaren-" + std::to_string(static_cast<unsigned long>(getuid()));
      ::mkdir(folder.c_str(), 0700);
    }
  }
  std::string file;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    file += plain ? c : '_';
  }
  if (file.empty()) file = "_";
  return folder + "/" + file + ".lock";
}

bool FlockInstanceLock::Acquire(const std::string& name) {
  // One object holds one name at most; the earlier one is given up even if the new one cannot be
  // had.
  Release();
  const std::string path = PathFor(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a held name fail at once instead of waiting. The system drops the lock when its
  // process ends, so a file left behind blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FlockInstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
