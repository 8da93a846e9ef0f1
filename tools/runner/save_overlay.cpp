/*
 * Redirects file operations under one folder to a second folder on disk. SavePath decides the
 * route of a call first: an empty answer means the path lies outside the game folder and belongs
 * to base_, otherwise disk_ takes the changes and base_ is only read. Open copies a game file into
 * the save folder before the first change that keeps its content, and from then on the copy hides
 * the original. No index is kept; calls ask the disk again, so files left by an earlier run in the
 * same save folder take effect at once.
 */
#include "runner/save_overlay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace runner {

namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Read access alone does not make an open harmless: any creation mode but OpenExisting may create
// or empty the file, so it counts as a change too.
bool IsWrite(platform::FileAccess access, platform::FileCreation creation) {
  return access != platform::FileAccess::Read ||
         creation != platform::FileCreation::OpenExisting;
}

}  // namespace

SaveOverlayFiles::SaveOverlayFiles(platform::Files* base, const std::string& gameFolder,
                                   const std::string& saveFolder)
    : base_(base), game_(WithoutTrailingSlash(gameFolder)), save_(WithoutTrailingSlash(saveFolder)) {
  std::error_code ec;
  std::filesystem::create_directories(save_, ec);
}

// With game folder "/g" and save folder "/s", "/g/save/a.dat" becomes "/s/save/a.dat". The test
// for "/" right after the prefix keeps a neighbour such as "/g2/a.dat" from matching.
std::string SaveOverlayFiles::SavePath(const std::string& path) const {
  if (path == game_) return save_;
  if (path.size() > game_.size() && path.compare(0, game_.size(), game_) == 0 &&
      path[game_.size()] == '/') {
    return save_ + path.substr(game_.size());
  }
  return std::string();
}

bool SaveOverlayFiles::MakeParents(const std::string& savePath) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(savePath).parent_path();
  std::filesystem::create_directories(parent, ec);
  // Asks for the folder itself, because create_directories also returns false when the folder was
  // already there.
  return std::filesystem::is_directory(parent, ec);
}

std::unique_ptr<platform::File> SaveOverlayFiles::Open(const std::string& path,
                                                       platform::FileAccess access,
                                                       platform::FileCreation creation,
                                                       int* error) {
  const std::string saved = SavePath(path);
  if (saved.empty()) return base_->Open(path, access, creation, error);
  platform::FileStatus status;
  const bool inSave = disk_.Stat(saved, &status);
  if (!IsWrite(access, creation)) {
    return inSave ? disk_.Open(saved, access, creation, error)
                  : base_->Open(path, access, creation, error);
  }
  // A change: the save folder's copy, started from the game folder's file when the change
  // keeps the old content and there is no copy yet.
  if (!inSave && creation != platform::FileCreation::CreateAlways && base_->Stat(path, &status)) {
    // disk_ sees only the save folder, so a file that exists in the game folder alone has to be
    // refused here for CreateNew to keep its meaning.
    if (creation == platform::FileCreation::CreateNew) {
      if (error != nullptr) *error = EEXIST;
      return nullptr;
    }
    // Both handles of the copy are released at the end of this block, before the file is opened
    // again with the access the caller asked for.
    if (status.kind == platform::FileKind::Regular && MakeParents(saved)) {
      std::unique_ptr<platform::File> from = base_->Open(path, platform::FileAccess::Read,
                                                         platform::FileCreation::OpenExisting,
                                                         nullptr);
      std::unique_ptr<platform::File> to = disk_.Open(saved, platform::FileAccess::Write,
                                                      platform::FileCreation::CreateAlways, error);
      if (!from || !to) return nullptr;
      char buffer[65536];
      for (;;) {
        const int64_t n = from->Read(buffer, sizeof buffer);
        if (n < 0) return nullptr;
        if (n == 0) break;
        if (to->Write(buffer, static_cast<size_t>(n)) != n) return nullptr;
      }
    }
  }
  // Still needed when nothing was copied: a new file may lie in a folder that so far exists only
  // in the game folder.
  MakeParents(saved);
  return disk_.Open(saved, access, creation, error);
}

bool SaveOverlayFiles::Stat(const std::string& path, platform::FileStatus* status) {
  const std::string saved = SavePath(path);
  // The save folder's copy wins, so size and kind match what a read through Open would give.
  if (!saved.empty() && disk_.Stat(saved, status)) return true;
  return base_->Stat(path, status);
}

bool SaveOverlayFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  const std::string saved = SavePath(path);
  std::vector<std::string> fromBase;
  const bool inBase = base_->ListDirectory(path, &fromBase);
  std::vector<std::string> fromSave;
  const bool inSave = !saved.empty() && disk_.ListDirectory(saved, &fromSave);
  if (!inBase && !inSave) return false;
  fromBase.insert(fromBase.end(), fromSave.begin(), fromSave.end());
  // Usually one side alone, already in order: sorted only when it is not.
  if (!std::is_sorted(fromBase.begin(), fromBase.end())) std::sort(fromBase.begin(), fromBase.end());
  // A file present on both sides is listed once; unique drops only neighbours, hence the sorted
  // order before it.
  fromBase.erase(std::unique(fromBase.begin(), fromBase.end()), fromBase.end());
  *names = std::move(fromBase);
  return true;
}

// After the copy is gone, a game file of the same name shows through again in Stat, Open and
// listings.
bool SaveOverlayFiles::DeleteFile(const std::string& path) {
  const std::string saved = SavePath(path);
  if (saved.empty()) return base_->DeleteFile(path);
  // Only the save folder's copy goes: the game folder is never changed.
  return disk_.DeleteFile(saved);
}

bool SaveOverlayFiles::CreateDirectory(const std::string& path) {
  const std::string saved = SavePath(path);
  if (saved.empty()) return base_->CreateDirectory(path);
  platform::FileStatus status;
  // A game file of this name blocks the folder, as it would without the overlay.
  if (base_->Stat(path, &status) && status.kind != platform::FileKind::Directory) return false;
  if (!MakeParents(saved)) return false;
  // A folder already in the save folder counts as success.
  return disk_.CreateDirectory(saved) ||
         (disk_.Stat(saved, &status) && status.kind == platform::FileKind::Directory);
}

bool SaveOverlayFiles::Rename(const std::string& from, const std::string& to) {
  const std::string savedFrom = SavePath(from);
  const std::string savedTo = SavePath(to);
  if (savedFrom.empty() && savedTo.empty()) return base_->Rename(from, to);
  // A move between the game folder and a place outside it would cross from one file service to the
  // other, so it is refused.
  if (savedFrom.empty() || savedTo.empty()) return false;
  platform::FileStatus status;
  if (!disk_.Stat(savedFrom, &status)) return false;  // only what the run wrote moves
  return MakeParents(savedTo) && disk_.Rename(savedFrom, savedTo);
}

std::string MakeTemporarySaveFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "runner-save-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

}  // namespace runner
