// Hostile names, as scripts, saves and data files can hand them over, through the locator, the
// file layer and the save-name helpers: none reaches a file outside the game folder, none makes
// a file anywhere, and each takes the "file not found" path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/file_stream.h"
#include "base/stream.h"
#include "engine/compiled_script.h"
#include "engine/save.h"
#include "resources/file_locator.h"
#include "support/temp_disk.h"

namespace {

// Every path under the private disk's top.
std::set<std::string> AllPaths(const std::string& top) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    paths.insert(entry.path().string());
  }
  return paths;
}

TEST(HostileNames, NeverLeaveTheGameFolderAndAreNotFound) {
  TempDisk disk;
  TFileLocator locator;
  locator.ResetRoot();  // "/game"
  // Targets outside the game folder that a name might reach, each holding "outside".
  for (const char* path : {"/x", "/etc/passwd", "/share/x", "/host/share/x", "/gamex/x", "/C/x",
                           "/game2/x"}) {
    disk.Write(path, "outside");
  }
  disk.Write("/game/data/inside.txt", "inside");
  const std::string top = disk.Host("/");
  const std::set<std::string> before = AllPaths(top);

  const std::string longName(5000, 'a');
  std::string longClimb;
  for (int i = 0; i < 300; ++i) longClimb += "..\\";
  const struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"climbing", "..\\..\\x"},
      {"climbing with slashes", "../../x"},
      {"climbing from a folder", "data\\..\\..\\x"},
      {"very deep climb", longClimb + "x"},
      {"absolute", "/etc/passwd"},
      {"absolute with backslashes", "\\etc\\passwd"},
      {"drive", "C:\\x"},
      {"drive relative", "C:x"},
      {"network share", "\\\\host\\share\\x"},
      {"network share with slashes", "//host/share/x"},
      {"beside the root", "/gamex\\x"},
      {"root then climb", "/game\\..\\x"},
      {"trail byte 0x5C then climb", "\x83\x5C\\..\\..\\x"},
      {"lead byte before a separator", "\x83\\..\\..\\x"},
      {"very long", longName},
      {"very long component path", longName + "\\" + longName},
      {"NUL inside", std::string("data\\inside.txt\0..\\..\\x", 24)},
      {"NUL first", std::string("\0x", 2)},
      {"control bytes", "data\\in\x01side.txt"},
      {"line break", "data\\inside.txt\n"},
      {"dot", "."},
      {"dot dot", ".."},
      {"dots as a folder", "data\\.."},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(locator.Exists(c.name));
    std::unique_ptr<TStream> stream(locator.OpenStream(c.name));
    EXPECT_EQ(stream, nullptr);
    // Only the names of the game folder itself may have a status (a folder's).
    TFileInfo info;
    const bool namesTheRoot = c.name.empty() || c.name == "." || c.name == "data\\..";
    if (!namesTheRoot) {
      EXPECT_FALSE(locator.GetFileStatus(c.name, info));
    }
    std::string located = c.name;
    EXPECT_FALSE(locator.Locate(located, nullptr, nullptr));
    // A resolved name never lies outside the root.
    const std::string resolved = locator.ResolvePath(c.name);
    if (!resolved.empty()) {
      EXPECT_EQ(resolved.compare(0, 6, "/game\\"), 0) << resolved;
    }
    // The save code's names: inside the root or none at all.
    const std::string saveName = ResolveSaveName(c.name);
    if (!saveName.empty()) {
      EXPECT_EQ(saveName.compare(0, 6, "/game\\"), 0) << saveName;
      EXPECT_FALSE(locator.Exists(saveName));
    }
    // A script by that name does not load.
    EXPECT_EQ(CreateCompiledScript(c.name), nullptr);
  }
  // Nothing was made or changed anywhere.
  EXPECT_EQ(AllPaths(top), before);
  EXPECT_EQ(disk.Read("/etc/passwd"), "outside");
}

}  // namespace
