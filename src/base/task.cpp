#include "base/task.h"

#include <algorithm>
#include <iterator>

TFrameTaskManager* gTaskManager = nullptr;

namespace {

// Marks a task busy for the length of a scope, also when one of its operations throws.
class BusyScope {
public:
  BusyScope(std::vector<TTask*>& busy, TTask* task) : busy_(busy) { busy_.push_back(task); }
  ~BusyScope() { busy_.pop_back(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  std::vector<TTask*>& busy_;
};

}  // namespace

// ---- TTask ----

TTask::TTask(int page) : page_(page) {}

TTaskManager* TTask::GetManager() const { return manager_; }
int TTask::GetId() const { return id_; }
int TTask::GetFlags() const { return flags_; }
bool TTask::IsBackground() const { return (flags_ & TaskFlagBackground) != 0; }
TaskState TTask::GetState() const { return state_; }
bool TTask::IsEnding() const { return state_ == TaskKilled || IsEnded(); }
bool TTask::IsEnded() const { return state_ == TaskEnded; }
bool TTask::IsPaused() const { return state_ == TaskPaused; }
void TTask::SetFlags(int flags) { flags_ = flags; }

int TTask::GetPage() const { return page_; }
int TTask::GetStep() const { return step_; }
int TTask::GetSubStep() const { return substep_; }

void TTask::SetPage(int page, int step) {
  page_ = page < 0 ? page_ + 1 : page;
  step_ = step;
  substep_ = 0;
}

int TTask::SetStep(int step, int substep) {
  step_ = step < 0 ? step_ + 1 : step;
  substep_ = substep;
  return step_;
}

int TTask::SetSubStep(int substep) {
  substep_ = substep < 0 ? substep_ + 1 : substep;
  return substep_;
}

TaskState TTask::SetPaused(bool pause) {
  TaskState before = state_;
  if (pause && state_ == TaskRunning) state_ = TaskPaused;
  if (!pause && state_ == TaskPaused) state_ = TaskRunning;
  return before;
}

void TTask::Resume() { SetPaused(false); }

void TTask::Terminate() {
  if (manager_ != nullptr) manager_->KillTask(id_);
}

bool TTask::OnStart() { return true; }

void TTask::OnEnd() { state_ = TaskEnded; }

void TTask::Draw() {}

TTask::~TTask() { state_ = TaskEnded; }

// ---- TTaskManager ----

TTaskManager::TTaskManager(int firstAutoId, int autoIdCount)
    : firstAutoId_(firstAutoId), autoIdCount_(autoIdCount) {}

TTaskManager::TaskTable& TTaskManager::GetTaskTable() { return tasks_; }
const TTaskManager::TaskTable& TTaskManager::GetTaskTable() const { return tasks_; }
int TTaskManager::GetTaskCount() const { return static_cast<int>(tasks_.size()); }

TTask* TTaskManager::FindTask(int id) {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

const TTask* TTaskManager::FindTask(int id) const {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

bool TTaskManager::IsUpdateEnabled() const { return updateEnabled_; }
void TTaskManager::SetUpdateEnabled(bool enabled) { updateEnabled_ = enabled; }
bool TTaskManager::Start() { return true; }

bool TTaskManager::IsBusy(const TTask* task) const {
  return std::find(busy_.begin(), busy_.end(), task) != busy_.end();
}

// Every entry is stored under its task's id, so that is where to look for it.
bool TTaskManager::IsInTable(const TTask* task) const {
  auto it = tasks_.find(task->id_);
  return it != tasks_.end() && it->second == task;
}

void TTaskManager::RemoveFromTable(const TTask* task) {
  if (IsInTable(task)) tasks_.erase(task->id_);
}

// Ends and deletes a task that has left the table. A busy task is left to the caller of its
// operation, which finishes it once that operation has returned.
void TTaskManager::EndAndDelete(TTask* task) {
  if (IsBusy(task)) return;
  {
    BusyScope scope(busy_, task);
    task->OnEnd();
  }
  RemoveFromTable(task);  // in case OnEnd stored it again
  delete task;
}

void TTaskManager::DeleteAllTasks() {
  // One entry at a time, taken out before it is ended: ending a task may add or remove others.
  while (!tasks_.empty()) {
    auto first = tasks_.begin();
    TTask* task = first->second;
    tasks_.erase(first);
    if (task != nullptr) EndAndDelete(task);
  }
}

int TTaskManager::FindFreeAutoId() const {
  for (int i = 0; i < autoIdCount_; ++i) {
    int id = firstAutoId_ + i;
    if (tasks_.find(id) == tasks_.end()) return id;
  }
  return -1;
}

int TTaskManager::AddTaskAutoId(TTask* task, int page) {
  int id = FindFreeAutoId();
  return id < 0 ? -1 : AddTask(id, task, page);
}

int TTaskManager::AddTask(int id, TTask* task, int page) {
  if (task == nullptr) return -1;
  // A task moved to another id leaves its old entry, so that no task is ever stored twice.
  if (task->manager_ == this) RemoveFromTable(task);
  task->manager_ = this;
  task->id_ = id;
  task->state_ = TaskCreated;
  task->SetPage(page, 0);
  // The task stored under this id before is replaced: it is ended and deleted, not leaked.
  for (auto it = tasks_.find(id); it != tasks_.end() && it->second != task; it = tasks_.find(id)) {
    TTask* old = it->second;
    tasks_.erase(it);
    if (old != nullptr) EndAndDelete(old);
  }
  tasks_[id] = task;
  return id;
}

int TTaskManager::StartTaskAutoId(TTask* task, int page) {
  int id = FindFreeAutoId();
  return id < 0 ? -1 : StartTask(id, task, page);
}

// OnStart may already end the task (Terminate); that request is kept.
void TTaskManager::StartIfCreated(TTask* task) {
  if (task->state_ != TaskCreated) return;
  task->OnStart();
  if (task->state_ == TaskCreated) task->state_ = TaskRunning;
}

int TTaskManager::StartTask(int id, TTask* task, int page) {
  int result = AddTask(id, task, page);
  if (result < 0) return result;
  {
    BusyScope scope(busy_, task);
    StartIfCreated(task);
  }
  if (!IsInTable(task)) EndAndDelete(task);  // replaced or deleted while starting
  return result;
}

TTask* TTaskManager::KillTask(int id) {
  TTask* task = FindTask(id);
  if (task != nullptr) task->state_ = TaskKilled;
  return task;
}

void TTaskManager::KillAllTasks() {
  for (auto& [id, task] : tasks_) {
    if (task != nullptr) task->state_ = TaskKilled;
  }
}

void TTaskManager::KillOtherTasks(int id) {
  for (auto& [taskId, task] : tasks_) {
    if (taskId != id && task != nullptr) task->state_ = TaskKilled;
  }
}

bool TTaskManager::RunFrame() {
  int counted = 0;
  int background = 0;
  auto it = tasks_.begin();
  while (it != tasks_.end()) {
    // The next entry is chosen before this one is handled: entries added meanwhile are reached in
    // this pass only when they sort after it. It is found again by id afterwards, since handling
    // a task may add, replace or delete entries.
    auto next = std::next(it);
    bool hasNext = next != tasks_.end();
    int nextId = hasNext ? next->first : 0;
    TTask* task = it->second;

    if (task == nullptr || task->state_ == TaskNone) {
      tasks_.erase(it);
    } else if (task->state_ == TaskKilled) {
      {
        BusyScope scope(busy_, task);
        task->OnEnd();
      }
      RemoveFromTable(task);
      delete task;
    } else {
      {
        BusyScope scope(busy_, task);
        StartIfCreated(task);
        ++counted;
        if (task->IsBackground()) ++background;
        // A task that asked for its end while starting is not updated; it goes next pass.
        if (!task->IsPaused() && task->state_ != TaskKilled) {
          if (IsUpdateEnabled()) task->Update();
          task->Draw();
        }
      }
      // Replaced by another task under its id, or deleted with all others, during its own call.
      if (!IsInTable(task)) EndAndDelete(task);
    }

    it = hasNext ? tasks_.lower_bound(nextId) : tasks_.end();
  }
  return counted > background;
}

TTaskManager::~TTaskManager() { DeleteAllTasks(); }

// ---- TFrameTaskManager ----

TFrameTaskManager::TFrameTaskManager() : TTaskManager(128, 128) { gTaskManager = this; }

bool TFrameTaskManager::Start() {
  frameTime_ = GetTime();
  frameCount_ = 0;
  finished_ = false;
  return true;
}

bool TFrameTaskManager::RunFrame() {
  frameTime_ = GetTime();
  ++frameCount_;
  if (!TTaskManager::RunFrame()) {
    finished_ = true;
    return false;
  }
  return true;
}

uint32_t TFrameTaskManager::GetFrameTime() const { return frameTime_; }

// The tasks are ended while the whole manager still exists, so that their OnEnd may still use
// gTaskManager; then the global stops pointing here.
TFrameTaskManager::~TFrameTaskManager() {
  DeleteAllTasks();
  if (gTaskManager == this) gTaskManager = nullptr;
}
