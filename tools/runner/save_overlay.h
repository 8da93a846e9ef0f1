// The runner's save folder: a file service laid over the one in force so that nothing the engine
// writes lands in the game folder. Every file the engine creates, changes, renames or deletes
// under the game folder lives in the save folder instead (at the same relative path); reads look
// in the save folder first and then in the game folder, and folder listings are the union of both.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace runner {

class SaveOverlayFiles final : public platform::Files {
public:
  // base: the service the game folder is read through (not owned). gameFolder: a path of base
  // (UTF-8). saveFolder: a host folder (made when missing), reached through the real disk.
  SaveOverlayFiles(platform::Files* base, const std::string& gameFolder,
                   const std::string& saveFolder);

  std::unique_ptr<platform::File> Open(const std::string& path, platform::FileAccess access,
                                       platform::FileCreation creation, int* error) override;
  bool Stat(const std::string& path, platform::FileStatus* status) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  bool DeleteFile(const std::string& path) override;
  bool CreateDirectory(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::string ExecutableDirectory() override { return base_->ExecutableDirectory(); }

  // The save folder's path for a path under the game folder; empty for any other path.
  std::string SavePath(const std::string& path) const;

private:
  // Makes the save folder's copy of the path's parent folders.
  bool MakeParents(const std::string& savePath);

  platform::Files* base_;
  platform::PosixFiles disk_;
  std::string game_;  // without a trailing "/"
  std::string save_;
};

// A fresh folder under the system's temporary folder for one run; empty when none can be made.
std::string MakeTemporarySaveFolder();

}  // namespace runner
