// Tasks and the task manager. The game's screens are tasks: started once, then updated and drawn
// once per frame, paused on request, and ended and deleted when killed. The manager owns its
// tasks in a table ordered by id and runs one pass over it per frame.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

enum TaskState : int32_t {
  TaskNone = 0,     // constructed, not in a manager
  TaskCreated = 1,  // added, not yet started
  TaskRunning = 2,
  TaskKilled = 3,   // end requested
  TaskEnded = 4,    // OnEnd has run, or the task is being destroyed
  TaskPaused = 5,
};

// The task does not keep its manager alive.
constexpr int TaskFlagBackground = 0x1;

class TTaskManager;

class TTask {
public:
  explicit TTask(int page);
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  virtual TTaskManager* GetManager() const;
  virtual int GetId() const;
  virtual int GetFlags() const;
  virtual bool IsBackground() const;
  virtual TaskState GetState() const;
  virtual bool IsEnding() const;
  virtual bool IsEnded() const;
  virtual bool IsPaused() const;
  virtual void SetFlags(int flags);

  virtual int GetPage() const;
  virtual int GetStep() const;
  virtual int GetSubStep() const;
  // A negative page or step means "the current one + 1".
  virtual void SetPage(int page, int step);
  virtual int SetStep(int step, int substep);
  virtual int SetSubStep(int substep);

  // Pauses a running task or resumes a paused one; other states are left. Returns the state
  // before.
  virtual TaskState SetPaused(bool pause);
  virtual void Resume();
  // Asks the owning manager to kill this task.
  virtual void Terminate();

  // Called once before the first update; the result is not used.
  virtual bool OnStart();
  // Called before a killed task is deleted.
  virtual void OnEnd();
  virtual void Update() = 0;
  virtual void Draw();

  // Does not remove the task from its manager.
  virtual ~TTask();

private:
  friend class TTaskManager;

  TTaskManager* manager_ = nullptr;
  int id_ = 0;
  int flags_ = 0;
  TaskState state_ = TaskNone;
  int page_ = 0;
  int step_ = 0;
  int substep_ = 0;
};

class TTaskManager {
public:
  using TaskTable = std::map<int, TTask*>;

  TTaskManager(int firstAutoId, int autoIdCount);
  TTaskManager(const TTaskManager&) = delete;
  TTaskManager& operator=(const TTaskManager&) = delete;

  virtual TaskTable& GetTaskTable();
  virtual const TaskTable& GetTaskTable() const;
  virtual int GetTaskCount() const;
  virtual TTask* FindTask(int id);
  virtual const TTask* FindTask(int id) const;
  virtual bool IsUpdateEnabled() const;
  // While clear, passes draw the tasks but do not update them.
  virtual void SetUpdateEnabled(bool enabled);
  virtual bool Start();
  // Ends (OnEnd) and deletes every task, whatever its state; the table becomes empty.
  virtual void DeleteAllTasks();
  // Adds under the first free automatic id; -1 when all are in use.
  virtual int AddTaskAutoId(TTask* task, int page);
  // Adds the task under id, to be started by the next pass that reaches it. A task stored under
  // the same id before is ended and deleted. -1 for a null task.
  virtual int AddTask(int id, TTask* task, int page);
  virtual int StartTaskAutoId(TTask* task, int page);
  // Adds the task and starts it at once.
  virtual int StartTask(int id, TTask* task, int page);
  virtual TTask* KillTask(int id);
  virtual void KillAllTasks();
  virtual void KillOtherTasks(int id);
  // One pass over the tasks in ascending id order; true while a task that keeps the manager
  // alive remains.
  virtual bool RunFrame();
  virtual ~TTaskManager();

private:
  // The first automatic id not in the table, or -1.
  int FindFreeAutoId() const;
  bool IsBusy(const TTask* task) const;
  bool IsInTable(const TTask* task) const;
  void RemoveFromTable(const TTask* task);
  void EndAndDelete(TTask* task);
  void StartIfCreated(TTask* task);

  TaskTable tasks_;
  int firstAutoId_;
  int autoIdCount_;
  bool updateEnabled_ = true;
  // Tasks whose operations the manager is calling right now (the one a pass is handling, or one
  // being ended). Such a task is never deleted from under its own call: a replacement or a
  // delete-all only drops it from the table, and the caller of its operation finishes it.
  std::vector<TTask*> busy_;
};

class TFrameTaskManager : public TTaskManager {
public:
  TFrameTaskManager();

  bool Start() override;
  bool RunFrame() override;
  ~TFrameTaskManager() override;

  virtual uint32_t GetFrameTime() const;
  // The current time in milliseconds.
  virtual uint32_t GetTime() = 0;

  int GetFrameCount() const { return frameCount_; }
  bool IsFinished() const { return finished_; }

private:
  int frameCount_ = 0;
  uint32_t frameTime_ = 0;
  bool finished_ = false;
};

// The frame task manager constructed last (the game object); null once it is destroyed.
extern TFrameTaskManager* gTaskManager;
