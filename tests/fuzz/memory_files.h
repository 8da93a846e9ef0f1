// A file service held in memory for the harnesses: the engine's readers and writers see files
// and folders as on a disk, but no input costs a system call. Paths are taken as the temporary
// file service takes them: "." and empty parts are dropped and ".." stops at the top. "/" and
// "/game" (the executable's folder) exist from the start.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fuzz {

// Keeps a small disk as two sorted collections: file bytes keyed by normal path, and the set of
// folder paths. Public methods bring a path to its normal form before looking it up, so different
// spellings of one path reach the same entry. Open hands out a handle that shares ownership of the
// file's bytes but has its own position, so handles on one file see each other's writes. Bytes
// therefore outlive a deletion for as long as a handle holds them.
class MemoryFiles final : public platform::Files {
public:
  MemoryFiles() {
    dirs_.insert("/");
    dirs_.insert("/game");
  }

  // Most paths are normal already: absolute, no empty, "." or ".." part, no trailing "/".
  static bool IsNormal(const std::string& path) {
    // The test for "/." is stricter than needed: "/game/.cfg" fails it too, but the slow path then
    // rebuilds the same text, so only time is lost.
    return path.size() > 1 && path[0] == '/' && path.back() != '/' &&
           path.find("//") == std::string::npos && path.find("/.") == std::string::npos;
  }
  // The normal form: path itself when it is normal already (no copy), else made in *scratch.
  static const std::string& Normal(const std::string& path, std::string* scratch) {
    // The result refers to either path or *scratch, so both must outlive its use.
    if (IsNormal(path)) return path;
    *scratch = Normal(path);
    return *scratch;
  }

  static std::string Normal(const std::string& path) {
    if (IsNormal(path)) return path;
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the empty part after a trailing "/" go through the loop as well; start then
    // becomes size + 1 and ends it.
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(start, slash - start);
      if (part == "..") {
        // At the top there is nothing to pop, so "/../a" gives "/a". In full, "save//../game/./x"
        // keeps save, drops it at "..", then keeps game and x: "/game/x".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    // No parts left, as for "" or "/..", means the root. A relative path also comes out as
    // absolute.
    return out.empty() ? "/" : out;
  }

  static std::string Parent(const std::string& normal) {
    const size_t slash = normal.rfind('/');
    // The root is its own parent, so walking upwards stays at "/".
    return slash == 0 ? "/" : normal.substr(0, slash);
  }

  // Puts a file in place with its folders, as a test preparing the disk would.
  void Put(const std::string& path, std::string bytes) {
    const std::string normal = Normal(path);
    // Climbs until a folder is already known, whose own parents are then known too. For
    // "/game/data/main.q9" it adds "/game/data" and stops at "/game"; "/" is there from the start,
    // so the loop ends.
    for (std::string dir = Parent(normal); dirs_.insert(dir).second; dir = Parent(dir)) {
    }
    // Installs a new buffer instead of changing the old one, so handles opened earlier keep the
    // earlier bytes.
    files_[normal] = std::make_shared<std::string>(std::move(bytes));
  }
  // The file's bytes, or empty when there is none.
  std::string Get(const std::string& path) const {
    auto it = files_.find(Normal(path));
    return it == files_.end() ? std::string() : *it->second;
  }
  void Remove(const std::string& path) { files_.erase(Normal(path)); }

  std::unique_ptr<platform::File> Open(const std::string& path, platform::FileAccess access,
                                       platform::FileCreation creation, int* error) override {
    (void)access;
    std::string scratch;
    const std::string& normal = Normal(path, &scratch);
    if (dirs_.count(normal) != 0) return Fail(error, EISDIR);
    auto it = files_.find(normal);
    using platform::FileCreation;
    if (it == files_.end()) {
      if (creation == FileCreation::OpenExisting) return Fail(error, ENOENT);
      // Unlike Put, creating a file here needs its folder to exist already.
      if (dirs_.count(Parent(normal)) == 0) return Fail(error, ENOENT);
      it = files_.emplace(normal, std::make_shared<std::string>()).first;
    } else if (creation == FileCreation::CreateNew) {
      return Fail(error, EEXIST);
    } else if (creation == FileCreation::CreateAlways) {
      // Empties the shared buffer in place, so handles already open on this file see it shrink as
      // well.
      it->second->clear();
    }
    if (error != nullptr) *error = 0;
    return std::make_unique<MemoryFile>(it->second);
  }

  bool Stat(const std::string& path, platform::FileStatus* status) override {
    std::string scratch;
    const std::string& normal = Normal(path, &scratch);
    platform::FileStatus found;
    if (dirs_.count(normal) != 0) {
      found.kind = platform::FileKind::Directory;
    } else if (auto it = files_.find(normal); it != files_.end()) {
      found.size = it->second->size();
    } else {
      return false;
    }
    // On failure *status is left untouched; a null status just asks whether the path exists.
    if (status != nullptr) *status = found;
    return true;
  }

  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    const std::string normal = Normal(path);
    if (dirs_.count(normal) == 0) return false;
    // The closing "/" keeps "/gamedata" from matching when "/game" is listed.
    const std::string prefix = normal == "/" ? "/" : normal + "/";
    auto child = [&](const std::string& entry) {
      // The size check leaves out the root itself, which equals the prefix when "/" is listed.
      if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return;
      const std::string rest = entry.substr(prefix.size());
      if (rest.find('/') == std::string::npos) names->push_back(rest);
    };
    for (const auto& [entry, bytes] : files_) child(entry);
    for (const std::string& entry : dirs_) child(entry);
    // Files and folders were gathered separately, so one sort merges them into name order.
    std::sort(names->begin(), names->end());
    return true;
  }

  bool DeleteFile(const std::string& path) override { return files_.erase(Normal(path)) != 0; }

  bool CreateDirectory(const std::string& path) override {
    const std::string normal = Normal(path);
    if (files_.count(normal) != 0 || dirs_.count(Parent(normal)) == 0) return false;
    // Gives false for a folder that already exists.
    return dirs_.insert(normal).second;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    const std::string source = Normal(from);
    const std::string target = Normal(to);
    auto it = files_.find(source);
    if (it == files_.end() || dirs_.count(target) != 0 || dirs_.count(Parent(target)) == 0) {
      return false;
    }
    if (source == target) return true;
    // Takes a share of the bytes before erase makes the iterator invalid. An existing target file
    // is replaced, and open handles on the source stay with the moved file.
    std::shared_ptr<std::string> bytes = it->second;
    files_.erase(it);
    files_[target] = std::move(bytes);
    return true;
  }

  std::string ExecutableDirectory() override { return "/game"; }

private:
  class MemoryFile final : public platform::File {
  public:
    explicit MemoryFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(void* dst, size_t size) override {
      // The position can lie past the end after a Seek or a truncation; returning here also keeps
      // the subtraction below from wrapping.
      if (pos_ >= bytes_->size()) return 0;
      const size_t n = std::min(size, bytes_->size() - static_cast<size_t>(pos_));
      std::memcpy(dst, bytes_->data() + pos_, n);
      pos_ += n;
      return static_cast<int64_t>(n);
    }
    int64_t Write(const void* src, size_t size) override {
      if (pos_ + size > kMaxFile) return -1;
      // Writing past the end fills the gap with zeros: 2 bytes at position 5 of a 3-byte file make
      // it 7 long, with bytes 3 and 4 zero.
      if (bytes_->size() < pos_ + size) bytes_->resize(pos_ + size);
      std::memcpy(bytes_->data() + pos_, src, size);
      pos_ += size;
      return static_cast<int64_t>(size);
    }
    int64_t Seek(int64_t offset, platform::SeekFrom from) override {
      int64_t base = 0;
      if (from == platform::SeekFrom::Current) base = static_cast<int64_t>(pos_);
      if (from == platform::SeekFrom::End) base = static_cast<int64_t>(bytes_->size());
      const int64_t to = base + offset;
      // A refused seek leaves the position as it was; going past the end is allowed.
      if (to < 0) return -1;
      pos_ = static_cast<uint64_t>(to);
      return to;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_->size()); }

  private:
    static constexpr uint64_t kMaxFile = uint64_t{1} << 30;  // a full "disk" for a harness
    std::shared_ptr<std::string> bytes_;
    uint64_t pos_ = 0;
  };

  static std::unique_ptr<platform::File> Fail(int* error, int code) {
    if (error != nullptr) *error = code;
    return nullptr;
  }

  std::map<std::string, std::shared_ptr<std::string>> files_;
  // Holds normal paths, with the parent of each folder also present; no method takes a folder out.
  std::set<std::string> dirs_;
};

}  // namespace fuzz
