/*
 * Drives a task manager frame by frame and checks the exact order of start, update, draw, end and
 * delete calls. LoggingTask writes each call into a Log, the tests call RunFrame on a
 * TestFrameManager, and most compare the entries gathered since the last look, so one assertion
 * covers one pass. Tasks given to the manager are heap objects that it deletes, so a raw pointer
 * kept by a test is good only until its task is reaped or replaced. Hooks run from inside OnStart
 * and Update to change the task table while a pass is under way.
 */
#include "base/task.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A task that writes every call it receives into a shared log, and may run a hook in its
// Update (to add, kill or replace tasks in the middle of a pass).
class LoggingTask : public TTask {
public:
  LoggingTask(Log& log, std::string name, int page = 0)
      : TTask(page), log_(log), name_(std::move(name)) {}
  // Logs deletion apart from OnEnd, so a test can tell a task that was ended from one that was
  // also freed, and would see a double delete as a repeated entry.
  ~LoggingTask() override { log_.push_back("delete " + name_); }

  bool OnStart() override {
    log_.push_back("start " + name_);
    // The hook runs after the log entry, so whatever it causes shows up later in the log than the
    // call that caused it.
    if (onStart) onStart(*this);
    return true;
  }
  void OnEnd() override {
    log_.push_back("end " + name_);
    TTask::OnEnd();
  }
  void Update() override {
    log_.push_back("update " + name_);
    if (onUpdate) onUpdate(*this);
  }
  void Draw() override { log_.push_back("draw " + name_); }

  std::function<void(LoggingTask&)> onStart;
  std::function<void(LoggingTask&)> onUpdate;

private:
  // Held by reference and written to by the destructor, so the log has to outlive the task.
  Log& log_;
  std::string name_;
};

class TestFrameManager : public TFrameTaskManager {
public:
  // Time stands still between frames unless a test sets now, which keeps frame times exact.
  uint32_t GetTime() override { return now; }
  uint32_t now = 0x10000000u;
};

class TaskManagerTest : public ::testing::Test {
protected:
  LoggingTask* Make(const std::string& name) { return new LoggingTask(log, name); }
  // Returns the log so far and starts a new one.
  Log Take() {
    Log taken;
    // Swapping empties the log but keeps the same object, so the references held by living tasks
    // stay valid.
    taken.swap(log);
    return taken;
  }

  // Declared before the manager: members are destroyed in reverse order, so tasks deleted by the
  // manager's destructor can still write here.
  Log log;
  TestFrameManager manager;
};

// A negative argument means "one further", any other value is taken as it is. Setting an outer
// counter also sets the next inner one from the second argument.
TEST(Task, PageStepAndSubstepAdvanceOnNegativeValues) {
  Log log;
  LoggingTask task(log, "t", 3);
  EXPECT_EQ(task.GetPage(), 3);
  task.SetStep(2, 7);
  // Page 3 advances to 4, and the step and substep left at 2 and 7 go back to 0.
  task.SetPage(-1, 0);
  EXPECT_EQ(task.GetPage(), 4);
  EXPECT_EQ(task.GetStep(), 0);
  EXPECT_EQ(task.GetSubStep(), 0);
  task.SetPage(9, 6);
  EXPECT_EQ(task.GetPage(), 9);
  EXPECT_EQ(task.GetStep(), 6);

  task.SetStep(2, 0);
  // The setter returns the new value, not the old one: step 2 plus one gives 3.
  EXPECT_EQ(task.SetStep(-1, 5), 3);
  EXPECT_EQ(task.GetSubStep(), 5);
  EXPECT_EQ(task.SetSubStep(-1), 6);
  // Zero is an ordinary value here, not a request to advance, and the step stays at 3.
  EXPECT_EQ(task.SetSubStep(0), 0);
  EXPECT_EQ(task.GetStep(), 3);
}

TEST(Task, PauseActsOnlyOnRunningAndPausedTasks) {
  struct Case {
    TaskState from;
    bool pause;
    TaskState after;
  };
  const Case cases[] = {
      {TaskRunning, true, TaskPaused},   {TaskPaused, false, TaskRunning},
      {TaskRunning, false, TaskRunning}, {TaskPaused, true, TaskPaused},
      {TaskCreated, true, TaskCreated},  {TaskKilled, true, TaskKilled},
      {TaskKilled, false, TaskKilled},
  };
  for (const Case& c : cases) {
    Log log;
    TestFrameManager manager;
    auto* task = new LoggingTask(log, "t");
    // AddTask leaves a task in TaskCreated, while StartTask brings it to TaskRunning, from which
    // the paused and killed cases are reached.
    if (c.from == TaskCreated) {
      manager.AddTask(1, task, 0);
    } else {
      manager.StartTask(1, task, 0);
      if (c.from == TaskPaused) task->SetPaused(true);
      // A kill only marks the task. It is not freed before a pass reaches it, so the checks below
      // can still read it.
      if (c.from == TaskKilled) manager.KillTask(1);
    }
    ASSERT_EQ(task->GetState(), c.from);
    // SetPaused returns the state from before the call, even when the request changes nothing.
    EXPECT_EQ(task->SetPaused(c.pause), c.from);
    EXPECT_EQ(task->GetState(), c.after) << "from " << c.from << " pause " << c.pause;
  }
}

TEST(Task, TerminateKillsThroughTheManagerAndIsHarmlessWithout) {
  Log log;
  // Lives on the stack and is never added to a manager, so Terminate has nothing to go through and
  // the state stays TaskNone.
  LoggingTask loose(log, "loose");
  loose.Terminate();
  EXPECT_EQ(loose.GetState(), TaskNone);

  TestFrameManager manager;
  auto* task = new LoggingTask(log, "t");
  manager.StartTask(4, task, 0);
  task->Terminate();
  EXPECT_EQ(task->GetState(), TaskKilled);
  // Between the kill and the pass that reaps it, a task is ending but not ended, because OnEnd has
  // not run yet.
  EXPECT_TRUE(task->IsEnding());
  EXPECT_FALSE(task->IsEnded());
}

TEST_F(TaskManagerTest, AddedTasksStartAndRunInIdOrderInTheFirstPass) {
  // Added as 5, 1, 3 but run as 1, 3, 5: the id decides the order, not the time of adding.
  manager.AddTask(5, Make("5"), 2);
  manager.AddTask(1, Make("1"), 0);
  manager.AddTask(3, Make("3"), 0);
  EXPECT_EQ(manager.FindTask(5)->GetState(), TaskCreated);
  EXPECT_EQ(manager.FindTask(5)->GetPage(), 2);
  EXPECT_EQ(manager.FindTask(5)->GetId(), 5);
  EXPECT_EQ(manager.FindTask(5)->GetManager(), &manager);
  // AddTask does not call OnStart; that is left to the first pass that reaches the task.
  EXPECT_TRUE(Take().empty());

  EXPECT_TRUE(manager.RunFrame());
  // Each task is started, updated and drawn before the next one is touched; there is no separate
  // draw phase after all the updates.
  EXPECT_EQ(Take(), (Log{"start 1", "update 1", "draw 1", "start 3", "update 3", "draw 3",
                         "start 5", "update 5", "draw 5"}));
  EXPECT_EQ(manager.FindTask(3)->GetState(), TaskRunning);

  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"update 1", "draw 1", "update 3", "draw 3", "update 5", "draw 5"}));
}

TEST_F(TaskManagerTest, StartTaskStartsAtOnce) {
  EXPECT_EQ(manager.StartTask(7, Make("7"), 1), 7);
  EXPECT_EQ(Take(), Log{"start 7"});
  EXPECT_EQ(manager.FindTask(7)->GetState(), TaskRunning);
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 7", "draw 7"}));
  // A null task is refused with -1 and leaves no entry behind, as the count of 1 shows.
  EXPECT_EQ(manager.AddTask(8, nullptr, 0), -1);
  EXPECT_EQ(manager.StartTask(8, nullptr, 0), -1);
  EXPECT_EQ(manager.GetTaskCount(), 1);
}

TEST_F(TaskManagerTest, AKillRequestedWhileStartingIsKept) {
  auto* task = Make("s");
  // The kill arrives while OnStart is still running, so the manager must not overwrite TaskKilled
  // with TaskRunning once OnStart returns.
  task->onStart = [](LoggingTask& self) { self.Terminate(); };
  manager.StartTask(1, task, 0);
  EXPECT_EQ(task->GetState(), TaskKilled);
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"start s", "end s", "delete s"}));

  auto* added = Make("a");
  added->onStart = [](LoggingTask& self) { self.Terminate(); };
  manager.AddTask(2, added, 0);
  manager.RunFrame();  // started, asks for its end, so it is not updated or drawn
  EXPECT_EQ(Take(), Log{"start a"});
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"end a", "delete a"}));
}

TEST_F(TaskManagerTest, OnlyTasksThatKeepTheManagerAliveMakeThePassTrue) {
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_TRUE(manager.IsFinished());

  auto* background = Make("b");
  // A background task is started, updated and drawn like the others, but it does not make RunFrame
  // return true.
  background->SetFlags(TaskFlagBackground);
  EXPECT_TRUE(background->IsBackground());
  manager.AddTask(1, background, 0);
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"start b", "update b", "draw b"}));

  auto* paused = Make("p");
  manager.StartTask(2, paused, 0);
  paused->SetPaused(true);
  // Drops the "start p" entry, so the next comparison sees the frame alone.
  Take();
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"update b", "draw b"}));  // the paused task is skipped but counts
  paused->Resume();
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"update b", "draw b", "update p", "draw p"}));
}

TEST_F(TaskManagerTest, WithUpdatesOffTasksAreStartedAndDrawnOnly) {
  manager.StartTask(1, Make("1"), 0);
  manager.AddTask(2, Make("2"), 0);
  Take();
  manager.SetUpdateEnabled(false);
  EXPECT_FALSE(manager.IsUpdateEnabled());
  EXPECT_TRUE(manager.RunFrame());
  // Turning updates off does not hold back OnStart: task 2 is started and drawn here, and gets its
  // first update once updates are on again.
  EXPECT_EQ(Take(), (Log{"draw 1", "start 2", "draw 2"}));
  manager.SetUpdateEnabled(true);
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 1", "draw 1", "update 2", "draw 2"}));
}

TEST_F(TaskManagerTest, KillAllEndsAndDeletesEveryTaskInOnePass) {
  manager.StartTask(1, Make("1"), 0);
  manager.AddTask(2, Make("2"), 0);  // never started
  manager.StartTask(3, Make("3"), 0);
  manager.FindTask(3)->SetPaused(true);
  Take();
  // Covers a running, a never started and a paused task. OnEnd runs for all three, so an OnEnd
  // must cope with an OnStart that never happened.
  manager.KillAllTasks();
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"end 1", "delete 1", "end 2", "delete 2", "end 3", "delete 3"}));
  EXPECT_EQ(manager.GetTaskCount(), 0);
  EXPECT_TRUE(manager.IsFinished());
}

TEST_F(TaskManagerTest, KillOtherTasksSparesOne) {
  manager.StartTask(1, Make("1"), 0);
  manager.StartTask(2, Make("2"), 0);
  manager.StartTask(3, Make("3"), 0);
  Take();
  EXPECT_EQ(manager.KillTask(9), nullptr);
  // The argument is the id to spare. Task 2 still runs between the two reaped neighbours and keeps
  // the pass true.
  manager.KillOtherTasks(2);
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"end 1", "delete 1", "update 2", "draw 2", "end 3", "delete 3"}));
}

TEST_F(TaskManagerTest, AutomaticIdsTakeTheLowestFreeIdOfTheRange) {
  Log scratch;
  EXPECT_EQ(manager.AddTaskAutoId(Make("a"), 0), 128);
  EXPECT_EQ(manager.AddTaskAutoId(Make("b"), 0), 129);
  EXPECT_EQ(manager.StartTaskAutoId(Make("c"), 0), 130);
  EXPECT_EQ(manager.FindTask(130)->GetState(), TaskRunning);
  // Fills the rest of the automatic range: 128 to 130 are taken above, and 131 to 255 here, which
  // leaves no free id.
  for (int id = 131; id <= 255; ++id) manager.AddTask(id, Make("x"), 0);
  auto* spare = Make("spare");
  // On -1 the manager has not taken the task: its state is still TaskNone, it belongs to the
  // caller, and the same object can be offered again below.
  EXPECT_EQ(manager.AddTaskAutoId(spare, 0), -1);
  EXPECT_EQ(manager.StartTaskAutoId(spare, 0), -1);
  EXPECT_EQ(spare->GetState(), TaskNone);
  manager.KillTask(129);
  // The kill alone does not free id 129; the entry goes when this pass reaps it, and then 129 is
  // the lowest free id.
  manager.RunFrame();
  EXPECT_EQ(manager.AddTaskAutoId(spare, 0), 129);
}

// The pass takes the next entry before handling the current one: entries added in between are
// left for the next frame, those after it are reached at once.
TEST_F(TaskManagerTest, TasksAddedDuringAPassAreReachedOnlyAfterTheNextEntry) {
  auto* two = Make("2");
  manager.StartTask(2, two, 0);
  manager.StartTask(5, Make("5"), 0);
  // While 2 is being handled, 5 has already been taken as the next entry. So 3 falls into the gap
  // and waits although its id is above 2, 1 lies behind, and 9 lies past 5 and is still started in
  // this frame.
  two->onUpdate = [this](LoggingTask& self) {
    manager.AddTask(1, Make("1"), 0);
    manager.AddTask(3, Make("3"), 0);
    manager.AddTask(9, Make("9"), 0);
    // Clearing the hook makes it act in one frame only; otherwise the second pass would add the
    // three ids again and replace the tasks just stored.
    self.onUpdate = nullptr;
  };
  Take();
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 2", "draw 2", "update 5", "draw 5", "start 9", "update 9",
                         "draw 9"}));
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"start 1", "update 1", "draw 1", "update 2", "draw 2", "start 3",
                         "update 3", "draw 3", "update 5", "draw 5", "update 9", "draw 9"}));
}

TEST_F(TaskManagerTest, TasksAddedByTheLastEntryWaitForTheNextPass) {
  auto* last = Make("4");
  manager.StartTask(4, last, 0);
  // With 4 as the last entry, the position after it is already the end when the hook runs, so 6 is
  // not seen in this pass.
  last->onUpdate = [this](LoggingTask& self) {
    manager.AddTask(6, Make("6"), 0);
    self.onUpdate = nullptr;
  };
  Take();
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 4", "draw 4"}));
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 4", "draw 4", "start 6", "update 6", "draw 6"}));
}

TEST_F(TaskManagerTest, KilledTasksAreReapedWhenThePassReachesThem) {
  auto* one = Make("1");
  auto* three = Make("3");
  manager.StartTask(1, one, 0);
  manager.StartTask(2, Make("2"), 0);
  manager.StartTask(3, three, 0);
  // 1 kills 3 (ahead, reaped in this pass); 3 would kill 1 but never runs.
  one->onUpdate = [this](LoggingTask& self) {
    manager.KillTask(3);
    self.onUpdate = nullptr;
  };
  Take();
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 1", "draw 1", "update 2", "draw 2", "end 3", "delete 3"}));

  // 2 kills 1 (already passed, reaped next frame) and itself (still drawn this frame).
  auto* two = static_cast<LoggingTask*>(manager.FindTask(2));
  // Task 2 was created without keeping a pointer, so it is looked up by id. The cast holds because
  // the test stores nothing but LoggingTask objects.
  two->onUpdate = [this](LoggingTask& self) {
    manager.KillTask(1);
    self.Terminate();
  };
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update 1", "draw 1", "update 2", "draw 2"}));
  // Both remaining tasks are killed, so the pass only reaps them and nothing is left to make it
  // true.
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"end 1", "delete 1", "end 2", "delete 2"}));
}

TEST_F(TaskManagerTest, AddingUnderAnIdInUseEndsAndDeletesTheOldTask) {
  manager.StartTask(0, Make("old"), 0);
  Take();
  // Returns the id, and 0 is a valid one, so callers must compare with -1 to detect failure.
  EXPECT_EQ(manager.AddTask(0, Make("new"), 3), 0);
  // Outside a pass the old task is ended and deleted within AddTask itself, without waiting for a
  // frame.
  EXPECT_EQ(Take(), (Log{"end old", "delete old"}));
  EXPECT_EQ(manager.GetTaskCount(), 1);
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"start new", "update new", "draw new"}));

  // A killed task not yet reaped is ended once, by the replacement.
  manager.KillTask(0);
  manager.StartTask(0, Make("third"), 0);
  EXPECT_EQ(Take(), (Log{"end new", "delete new", "start third"}));
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"update third", "draw third"}));
}

TEST_F(TaskManagerTest, AddingTheSameTaskAgainRestartsItWithoutDeletingIt) {
  auto* task = Make("t");
  manager.StartTask(1, task, 0);
  // The manager sees that the stored pointer is the same one, so it neither ends nor deletes the
  // task; it goes back to TaskCreated with the new page.
  manager.AddTask(1, task, 2);
  EXPECT_EQ(task->GetState(), TaskCreated);
  EXPECT_EQ(task->GetPage(), 2);
  manager.AddTask(6, task, 0);  // moved to another id: stored once only
  EXPECT_EQ(manager.GetTaskCount(), 1);
  EXPECT_EQ(manager.FindTask(1), nullptr);
  EXPECT_EQ(manager.FindTask(6), task);
  EXPECT_EQ(Take(), Log{"start t"});
}

TEST_F(TaskManagerTest, ATaskReplacedFromItsOwnUpdateFinishesItsFrameFirst) {
  auto* scene = Make("scene");
  manager.StartTask(0, scene, 0);
  manager.StartTask(1, Make("menu"), 0);
  // The hook replaces the task whose Update is still on the call stack, so its deletion has to
  // wait until its draw is done. The new task sits at the entry already being handled and starts
  // in the next frame.
  scene->onUpdate = [this](LoggingTask&) { manager.AddTask(0, Make("next"), 0); };
  Take();
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"update scene", "draw scene", "end scene", "delete scene",
                         "update menu", "draw menu"}));
  manager.RunFrame();
  EXPECT_EQ(Take(), (Log{"start next", "update next", "draw next", "update menu", "draw menu"}));
}

TEST_F(TaskManagerTest, ATaskReplacingItselfWhileEndingIsDeletedOnce) {
  // Ending stores a successor under the task's own id, while the task is still in the table.
  struct Replacing : LoggingTask {
    using LoggingTask::LoggingTask;
    void OnEnd() override {
      // The base runs first; the successor is then stored under the id this task still occupies,
      // so both the replacement and the reaping could try to delete it.
      LoggingTask::OnEnd();
      if (successor != nullptr) GetManager()->AddTask(GetId(), successor, 0);
    }
    // Goes to the manager in OnEnd; while null, ending is the plain LoggingTask one.
    TTask* successor = nullptr;
  };
  auto* replacing = new Replacing(log, "r");
  manager.StartTask(4, replacing, 0);
  replacing->successor = Make("successor");
  manager.KillTask(4);
  Take();
  EXPECT_FALSE(manager.RunFrame());  // the successor sorts at the entry just handled
  // A single "delete r" shows that only one of the two paths frees the task, and the successor
  // survives untouched.
  EXPECT_EQ(Take(), (Log{"end r", "delete r"}));
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"start successor", "update successor", "draw successor"}));
}

TEST_F(TaskManagerTest, DeletingAllTasksDuringAPassIsSafe) {
  auto* first = Make("1");
  manager.StartTask(1, first, 0);
  manager.StartTask(2, Make("2"), 0);
  first->onUpdate = [this](LoggingTask&) { manager.DeleteAllTasks(); };
  Take();
  manager.RunFrame();
  // Task 2 is ended and deleted inside the call, while task 1, whose Update made the call, is
  // still drawn and only then ended and deleted.
  EXPECT_EQ(Take(), (Log{"update 1", "end 2", "delete 2", "draw 1", "end 1", "delete 1"}));
  EXPECT_EQ(manager.GetTaskCount(), 0);
  EXPECT_FALSE(manager.RunFrame());
}

TEST_F(TaskManagerTest, EmptyEntriesAreDroppedFromTheTable) {
  // Writes a null entry straight into the table, past AddTask's check. The pass has to step over
  // it and remove it, which brings the count to 1.
  manager.GetTaskTable()[7] = nullptr;
  manager.StartTask(8, Make("8"), 0);
  Take();
  EXPECT_TRUE(manager.RunFrame());
  EXPECT_EQ(Take(), (Log{"update 8", "draw 8"}));
  EXPECT_EQ(manager.GetTaskCount(), 1);
}

TEST(FrameTaskManager, ClockFrameCountAndGlobal) {
  // Outside the inner block, so it is still there when the manager's destructor deletes the tasks.
  Log log;
  {
    TestFrameManager manager;
    // Constructing a manager is enough to make it the global one; Start is not needed for that.
    EXPECT_EQ(gTaskManager, &manager);
    manager.now = 5000;
    EXPECT_TRUE(manager.Start());
    // Start and RunFrame each take the time from GetTime, so the frame time follows now from 5000
    // to 5016.
    EXPECT_EQ(manager.GetFrameTime(), 5000u);
    EXPECT_EQ(manager.GetFrameCount(), 0);
    manager.StartTask(1, new LoggingTask(log, "1"), 0);
    manager.now = 5016;
    EXPECT_TRUE(manager.RunFrame());
    EXPECT_EQ(manager.GetFrameTime(), 5016u);
    EXPECT_EQ(manager.GetFrameCount(), 1);
    EXPECT_FALSE(manager.IsFinished());
    manager.StartTask(2, new LoggingTask(log, "2"), 0);
    manager.AddTask(3, new LoggingTask(log, "3"), 0);
    // Leaves only what the destructor writes. Task 3 was never started, yet it is ended as well.
    log.clear();
  }
  // Destroying the manager ends and deletes what is left, and the global no longer points at it.
  EXPECT_EQ(log, (Log{"end 1", "delete 1", "end 2", "delete 2", "end 3", "delete 3"}));
  EXPECT_EQ(gTaskManager, nullptr);
}

TEST(FrameTaskManager, StartResetsTheFinishedFlag) {
  TestFrameManager manager;
  EXPECT_FALSE(manager.RunFrame());
  EXPECT_TRUE(manager.IsFinished());
  // A pass over an empty table still counts as a frame, although it returns false and sets the
  // finished flag.
  EXPECT_EQ(manager.GetFrameCount(), 1);
  manager.Start();
  EXPECT_FALSE(manager.IsFinished());
  EXPECT_EQ(manager.GetFrameCount(), 0);
}

}  // namespace
