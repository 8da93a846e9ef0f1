// Crash safety of the files the player writes: a child process saves a slot, the common data and
// game.ini over and over, each time with a new number written twice inside the file, and is
// killed with SIGKILL at random moments spread over its writes. After every kill each file is
// still loadable and holds one whole version (both copies of the number agree), and no temporary
// file left behind is taken for a save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/input.h"
#include "app/settings.h"
#include "base/error.h"
#include "engine/core.h"
#include "engine/memory.h"
#include "app/window.h"
#include "platform/window.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "resources/file_locator.h"
#include "scene/scene_engine.h"
#include "scriptasm/scriptasm.h"
#include "sound/sound_channel.h"

namespace {

constexpr int kKills = 100;

// The core writes the common data at shutdown; the test calls the same operations directly.
struct CommonData : gCore {
  static void Write(gCore& core) { (core.*(&CommonData::WriteCommonData))(); }
};

// An engine on the game folder of the test, on the real disk.
class Game {
public:
  explicit Game(const std::string& folder) {
    platform::Services().files = &disk_;
    platform::Services().clock = &clock_;
    platform::Services().messageBox = &box_;
    locator_.SetRoot(folder);
    input_.Init(1);
    screen_.SetSizeAndLayers(32, 24, 4);
    engine_.GetSettings()->ScreenSize = {32, 24};
    ok_ = engine_.Init(&window_, &screen_, &master_, &input_);
    if (ok_) {
      try {
        engine_.RunScript("", "");
      } catch (TError&) {
        ok_ = false;
      }
    }
    if (ok_) Core().ReadSaveHeaders();
  }
  bool Ok() const { return ok_; }
  gCore& Core() { return *engine_.GetCore(); }
  gMemory& Memory() { return *engine_.GetMemory(); }
  const platform::ScriptedMessageBox& Box() const { return box_; }

  // Version n of all three files.
  void WriteVersion(int32_t n, const std::string& ini) {
    Memory().SetIntByName("gi", n);
    Core().SetSaveComment(std::to_string(n));
    Core().TakeSnapshot();
    Core().SaveSlot(0);
    Memory().SetIntByNameAt("ci", 0, n);
    Memory().SetIntByNameAt("ci", 1, n);
    CommonData::Write(Core());
    TIniFile file;
    if (file.Open(ini, "Q9Status")) {
      file.WriteString("Pair", (std::to_string(n) + " " + std::to_string(n)).c_str());
    }
  }

private:
  platform::PosixFiles disk_;
  platform::VirtualClock clock_;
  platform::ScriptedMessageBox box_;
  TFileLocator locator_;
  TInputManager input_;
  platform::HeadlessWindow windowService_;
  TWindow window_{"test", &windowService_};
  TSoundMaster master_;
  TScreen screen_;
  TSceneEngine engine_;
  bool ok_ = false;
};

class CrashSafety : public ::testing::Test {
protected:
  CrashSafety() {
    char pattern[] = "/tmp/vn-crash-XXXXXX";
    folder_ = ::mkdtemp(pattern) != nullptr ? pattern : "";
    std::filesystem::create_directories(folder_ + "/data");
    Write("data/main.q9m", scriptasm::AssembleMapOrThrow(".var G INT gi\n.var C INT ci[2]\n"));
    Write("data/main.q9", scriptasm::AssembleScriptOrThrow(
                              ".label START\nloop:\n    Cmd 0x2001\n    Jump @loop\n"));
  }
  ~CrashSafety() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen((folder_ + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string Ini() const { return folder_ + "\\save\\game.ini"; }

  // Loads all three files in a fresh engine; the version they hold (-1 on any fault).
  struct Versions {
    int32_t slot = -1, common = -1, ini = -1;
  };
  Versions Check() {
    Versions v;
    Game game(folder_);  // reads the common data as it starts
    if (!game.Ok() || !game.Box().GetShown().empty()) return v;
    if (game.Memory().GetIntByName("ci", 0) == game.Memory().GetIntByName("ci", 1)) {
      v.common = game.Memory().GetIntByName("ci", 0);
    }
    const TSaveRecord header = game.Core().GetSaveHeader(0);
    if (!header.FileName.empty() && header.FileName.find(".tmp") == std::string::npos &&
        game.Core().LoadSlot(0) && std::to_string(game.Memory().GetIntByName("gi")) == header.Comment) {
      v.slot = game.Memory().GetIntByName("gi");
    }
    TIniFile file;
    if (file.Open(Ini(), "Q9Status")) {
      char pair[64];
      file.ReadString("Pair", pair, sizeof pair, "");
      int a = -2, b = -3;
      if (std::sscanf(pair, "%d %d", &a, &b) == 2 && a == b) v.ini = a;
    }
    return v;
  }

  std::string folder_;
};

TEST_F(CrashSafety, KilledWritersLeaveWholeFiles) {
  ASSERT_FALSE(folder_.empty());
  // Version 0 of every file, and how long one round of writes takes.
  int64_t roundMicros = 0;
  {
    Game game(folder_);
    ASSERT_TRUE(game.Ok());
    const auto start = std::chrono::steady_clock::now();
    game.WriteVersion(0, Ini());
    roundMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start).count();
  }
  Versions last = Check();
  ASSERT_EQ(last.slot, 0);
  ASSERT_EQ(last.common, 0);
  ASSERT_EQ(last.ini, 0);

  std::mt19937 random(1234);
  int32_t next = 1;
  int changed = 0;  // kills after which some file held a newer version
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const int32_t first = next;
    next += 1000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      Game game(folder_);
      if (!game.Ok()) ::_exit(3);
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
      for (int32_t n = first;; ++n) game.WriteVersion(n, Ini());
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // Anywhere within the first three rounds of writes.
    std::uniform_int_distribution<int64_t> delay(0, 3 * std::max<int64_t>(roundMicros, 100));
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

    const Versions now = Check();
    // Each file is whole: the version before the kill, or one the child wrote since.
    for (auto [was, is, what] : {std::tuple{last.slot, now.slot, "slot"},
                                 std::tuple{last.common, now.common, "common data"},
                                 std::tuple{last.ini, now.ini, "game.ini"}}) {
      EXPECT_TRUE(is == was || (is >= first && is < next)) << what << ": " << was << " -> " << is;
    }
    if (now.slot != last.slot || now.common != last.common || now.ini != last.ini) ++changed;
    last = now;
  }
  // The kills fell among the writes, not all before the first one.
  EXPECT_GT(changed, kKills / 10);
}

}  // namespace
