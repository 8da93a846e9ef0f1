// The application's run sequence and the main window: single instance, the start and the loop
// with a game object that counts what it is asked, fatal errors shown in boxes, the close button
// ending the loop with code 0; the window's hooks and its modal bracket.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/window.h"
#include "base/error.h"
#include "base/sjis.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace {

// What the game was asked; kept by the test, since the application deletes the game.
struct GameScript {
  // CountingGame::Init returns this only after onInit has run, so a test whose onInit throws never
  // gets as far as the result.
  bool initResult = true;
  // RunFrame returns true while the frame count is below this: with 3 it answers true, true,
  // false, which makes three frames. It is read again on each frame, so a test may still change it
  // after Make.
  int framesToRun = 3;
  std::function<void()> onInit;
  std::function<void(int)> onFrame;
  int inits = 0, frames = 0, shutdowns = 0, deleted = 0;
};

// Holds a plain pointer to the script, so the script must outlive the application that owns the
// game. The tests declare the script first for that reason.
class CountingGame : public TApplicationGame {
 public:
  explicit CountingGame(GameScript* script) : s_(script) {}
  // Counted in the script, which is still there after the game object is gone.
  ~CountingGame() override { ++s_->deleted; }
  bool Init(TWindow*) override {
    ++s_->inits;
    if (s_->onInit) s_->onInit();
    return s_->initResult;
  }
  bool RunFrame() override {
    ++s_->frames;
    if (s_->onFrame) s_->onFrame(s_->frames);
    return s_->frames < s_->framesToRun;
  }
  void DeleteAllTasks() override {
    // The tasks must go while the game object still exists; an application that deleted the game
    // first would be caught here.
    EXPECT_EQ(s_->deleted, 0);
    ++s_->shutdowns;
  }

 private:
  GameScript* s_;
};

class NoWindowApplication : public TGameApplication {
 public:
  using TGameApplication::TGameApplication;
  // A null window is the failure under test: Run has to report it without one.
  std::unique_ptr<TWindow> CreateMainWindow() override { return nullptr; }
};

// Replaces the window and message box services for one test and gives it a runtime folder of its
// own, since the single-instance lock lives in that folder.
class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() {
    // The process id and the test name keep test processes that run at the same time from meeting
    // in one lock file, where one would take the other for a running instance.
    runtime_ = std::filesystem::temp_directory_path() /
               ("app_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(runtime_);
    // Must be set before a lock is taken, because the path of the lock file is built from this
    // folder.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  ~ApplicationTest() override { std::filesystem::remove_all(runtime_); }

  // An application on a counting game.
  std::unique_ptr<TGameApplication> Make(GameScript* game) {
    return std::make_unique<TGameApplication>(
        "LUMAREN Player", std::make_unique<CountingGame>(game), "Vosa", "LUMAREN");
  }

  std::filesystem::path runtime_;
  platform::HeadlessWindow window_;
  // Declared after window_, so it is destroyed first and the service never points at a dead
  // window. The same order holds for box_ and its guard.
  platform::ScopedService<platform::WindowService> windowGuard_{&platform::ServiceSet::window,
                                                                &window_};
  platform::ScriptedMessageBox box_;
  platform::ScopedService<platform::MessageBox> boxGuard_{&platform::ServiceSet::messageBox,
                                                          &box_};
};

// The hook is set after Make, which works because the game keeps a pointer to the script, not a
// copy.
TEST_F(ApplicationTest, RunsTheGameFramesUntilItEndsThenShutsItDownOnce) {
  GameScript game;
  auto app = Make(&game);
  game.onFrame = [&](int frame) {
    // Visibility and title are looked at from inside a frame, since the window no longer exists
    // once Run has returned.
    if (frame == 1) {
      EXPECT_TRUE(window_.IsVisible());
      EXPECT_EQ(window_.GetTitle(), "LUMAREN Player");
    }
  };
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(game.frames, 3);
  EXPECT_EQ(game.shutdowns, 1);
  EXPECT_EQ(game.deleted, 1);
  EXPECT_EQ(window_.creates, 1);
  EXPECT_EQ(window_.destroys, 1);  // the window went with the application's teardown
  EXPECT_TRUE(box_.GetShown().empty());
  EXPECT_FALSE(app->FoundOtherInstance());
}

// With framesToRun at 1000 the game would go on by itself, so an end after two frames can only
// come from the posted close.
TEST_F(ApplicationTest, TheCloseButtonDestroysTheWindowAndEndsTheLoopWithCodeZero) {
  GameScript game;
  auto app = Make(&game);
  game.framesToRun = 1000;
  int frames = 0;
  game.onFrame = [&](int frame) {
    frames = frame;
    if (frame == 2) window_.Post(platform::kWmClose);
  };
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(frames, 2);  // the close came before the third frame
  EXPECT_TRUE(app->QuitSeen());
}

// The lock is held by a second object in the same process, under the same name the application is
// given, and has to stay alive for the whole of Run.
TEST_F(ApplicationTest, ASecondInstanceEndsWithCodeZeroWithoutAWindowOrAGameStart) {
  TNamedMutex running;
  ASSERT_TRUE(running.Create("LUMAREN Player"));
  GameScript game;
  auto app = Make(&game);
  EXPECT_EQ(app->Run(), 0);
  EXPECT_TRUE(app->FoundOtherInstance());
  EXPECT_EQ(window_.creates, 0);
  EXPECT_EQ(game.inits, 0);
  EXPECT_EQ(game.shutdowns, 0);
  EXPECT_TRUE(box_.GetShown().empty());
}

// A refused object stays usable for another name. In the path check each dot and slash becomes an
// underscore, so the six characters of "../../" give six underscores and the result stays one file
// name.
TEST_F(ApplicationTest, TheLockIsOneHolderAtATimeAndFreeAgainOnceReleased) {
  platform::FlockInstanceLock first, second;
  ASSERT_TRUE(first.Acquire("LUMAREN Player"));
  EXPECT_FALSE(second.Acquire("LUMAREN Player"));
  EXPECT_TRUE(second.Acquire("another game"));
  first.Release();
  // A third object is needed because the second one now holds "another game".
  platform::FlockInstanceLock third;
  EXPECT_TRUE(third.Acquire("LUMAREN Player"));
  // A name never reaches outside the runtime folder.
  EXPECT_EQ(first.PathFor("../../etc/x"), runtime_.string() + "/______etc_x.lock");
}

// The exception leaves Init, so no frame runs, yet the shutdown still happens once and Run returns
// 0.
TEST_F(ApplicationTest, FatalErrorsBecomeBoxesAndTheGameIsStillShutDown) {
  struct Case {
    const char* name;
    std::function<void()> onInit;
    // Left empty when the expected text is the message of an equal TError, built in the loop
    // below.
    std::string text;  // UTF-8
  };
  const std::vector<Case> cases = {
      {"exception", [] { throw TException(0x3004105, "not shown"); },
       "アプリケーションエラー (CODE:0x3004105)"},
      {"error", [] { throw TError(ErrThreadLoad, "main.q9"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box service is shared by the cases, so the box of the case before has to go or the count
    // of one would fail.
    box_.Clear();
    GameScript game;
    auto app = Make(&game);
    game.onInit = c.onInit;
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(game.frames, 0);
    EXPECT_EQ(game.shutdowns, 1);
    // An assertion that stops the test, because the first element is read right after it.
    ASSERT_EQ(box_.GetShown().size(), 1u);
    EXPECT_EQ(box_.GetShown()[0].caption, "LUMAREN");
    if (!c.text.empty()) {
      EXPECT_EQ(box_.GetShown()[0].text, c.text);
    } else {
      TError expected(ErrThreadLoad, "main.q9");
      // The error's message is Shift-JIS while the box receives UTF-8, so it is converted before
      // the comparison.
      EXPECT_EQ(box_.GetShown()[0].text, SjisToUtf8String(expected.GetMessage()));
    }
  }
}

// A false result from Init is no error: no box appears, but the shutdown still runs once.
TEST_F(ApplicationTest, AGameThatDoesNotStartSkipsTheLoopWithoutABox) {
  GameScript game;
  auto app = Make(&game);
  game.initResult = false;
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(game.frames, 0);
  EXPECT_EQ(game.shutdowns, 1);
  EXPECT_FALSE(window_.IsVisible());
  EXPECT_TRUE(box_.GetShown().empty());
}

TEST_F(ApplicationTest, NoMainWindowObjectIsShownInAnOwnerlessBoxWithTheProductCaption) {
  GameScript game;
  NoWindowApplication app("LUMAREN Player", std::make_unique<CountingGame>(&game), "Vosa",
                          "LUMAREN");
  EXPECT_EQ(app.Run(), 0);
  ASSERT_EQ(box_.GetShown().size(), 1u);
  EXPECT_EQ(box_.GetShown()[0].text, "アプリケーションエラー (CODE:0x1000001)");
  EXPECT_EQ(box_.GetShown()[0].caption, "LUMAREN");
  EXPECT_EQ(game.inits, 0);
}

// ---- the window ----

struct HookLog {
  std::vector<std::string> calls;
};

// Lets only the idle and paint messages into the log, so other messages a window may send cannot
// disturb the counts.
intptr_t HookA(TWindow*, uint32_t message, uintptr_t, intptr_t, void* data) {
  if (message != MsgIdle && message != platform::kWmPaint) return 0;
  static_cast<HookLog*>(data)->calls.push_back("A");
  return 0;
}

// Serves as the data of both HookSelfRemoving and HookLate, so the first can register the second
// with the pointer it was given.
struct Reentrant {
  TWindow* window = nullptr;
  HookLog* log = nullptr;
  int calls = 0;
};

intptr_t HookLate(TWindow*, uint32_t message, uintptr_t, intptr_t, void* data) {
  if (message == MsgIdle) static_cast<Reentrant*>(data)->log->calls.push_back("late");
  return 0;
}

// Removes itself and adds another hook while it runs.
intptr_t HookSelfRemoving(TWindow*, uint32_t message, uintptr_t, intptr_t, void* data) {
  if (message != MsgIdle) return 0;
  auto* r = static_cast<Reentrant*>(data);
  ++r->calls;
  r->log->calls.push_back("self");
  r->window->RemoveHook(&HookSelfRemoving, data);
  r->window->AddHook(&HookLate, data);
  return 0;
}

// Two entries times two messages give four "A". One RemoveHook takes out both entries of that
// function and data, so the next idle logs nothing.
TEST_F(ApplicationTest, HooksRunInOrderTwiceWhenAddedTwiceAndGoWithOneRemove) {
  TWindow window("TWindow");
  HookLog log;
  window.AddHook(&HookA, &log);
  window.AddHook(&HookA, &log);
  window.BroadcastIdle();
  window.HandleMessage(platform::kWmPaint, 0, 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"A", "A", "A", "A"}));
  window.RemoveHook(&HookA, &log);
  log.calls.clear();
  window.BroadcastIdle();
  EXPECT_TRUE(log.calls.empty());
}

// In the first round "self" removes itself and adds "late", but the round still calls "A" and
// leaves "late" out. The second round sees the changed list, "A" then "late", and r.calls stays 1.
TEST_F(ApplicationTest, AHookThatChangesTheHooksWhileCalledLeavesThisRoundAsItWas) {
  TWindow window("TWindow");
  HookLog log;
  Reentrant r;
  r.window = &window;
  r.log = &log;
  window.AddHook(&HookSelfRemoving, &r);
  window.AddHook(&HookA, &log);
  window.BroadcastIdle();  // the round started with "self" and "A"
  EXPECT_EQ(log.calls, (std::vector<std::string>{"self", "A"}));
  log.calls.clear();
  window.HandleMessage(MsgIdle, 0, 0);  // the same through the message path
  EXPECT_EQ(log.calls, (std::vector<std::string>{"A", "late"}));
  EXPECT_EQ(r.calls, 1);
}

struct ModalLog {
  platform::ScriptedMessageBox* box = nullptr;
  std::vector<std::string> seen;
};

// Notes how many boxes had been shown when each message came: "begin@0" means before the box,
// "end@1" after it.
intptr_t ModalHook(TWindow*, uint32_t message, uintptr_t, intptr_t, void* data) {
  auto* log = static_cast<ModalLog*>(data);
  const std::string boxes = std::to_string(log->box->GetShown().size());
  if (message == MsgModalBegin) log->seen.push_back("begin@" + boxes);
  if (message == MsgModalEnd) log->seen.push_back("end@" + boxes);
  return 0;
}

TEST_F(ApplicationTest, ABoxIsBracketedByTheModalMessagesThatTheHooksSee) {
  // The game may be null here because Run is not called.
  TGameApplication app("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
  TWindow window("TWindow");
  ASSERT_EQ(window.Create(), 0u);
  ModalLog log;
  log.box = &box_;
  window.AddHook(&ModalHook, &log);
  // The answer is queued first, since the scripted box replies during the call.
  box_.QueueAnswer(platform::AnswerNo);
  EXPECT_EQ(app.MessageBoxText("Quit?", platform::MessageBoxYesNo), platform::AnswerNo);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"begin@0", "end@1"}));
  EXPECT_EQ(box_.GetShown()[0].caption, "LUMAREN");
}

// The first window created becomes the main window. Destroying the other one leaves PumpMessages
// true; closing the main one makes it false with exit code 0.
TEST_F(ApplicationTest, OnlyTheMainWindowEndsTheProgramWhenDestroyed) {
  TGameApplication app("LUMAREN Player", nullptr, "Vosa", "LUMAREN");
  // Gives the second window a service of its own, and is declared before that window so that it
  // outlives it.
  platform::HeadlessWindow otherService;
  TWindow main("TWindow");
  TWindow other("TWindow", &otherService);
  ASSERT_EQ(main.Create(), 0u);
  ASSERT_EQ(other.Create(), 0u);
  EXPECT_EQ(app.GetMainWindow(), &main);
  other.DestroyWindow();
  EXPECT_TRUE(app.PumpMessages());
  main.HandleMessage(platform::kWmClose, 0, 0);
  EXPECT_FALSE(main.Exists());
  EXPECT_FALSE(app.PumpMessages());
  EXPECT_EQ(app.ExitCode(), 0);
}

}  // namespace
