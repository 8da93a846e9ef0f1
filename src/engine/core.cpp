#include "engine/core.h"

#include <utility>

#include "app/input.h"
#include "app/settings.h"
#include "app/window.h"
#include "base/archive.h"
#include "base/error.h"
#include "base/sjis.h"
#include "base/time.h"
#include "engine/click_goto_job.h"
#include "engine/command_dispatch.h"
#include "engine/compiled_script.h"
#include "engine/engine.h"
#include "engine/job_list.h"
#include "engine/wait_jobs.h"
#include "engine/sound_fade_jobs.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "engine/value.h"
#include "graphics/screen.h"
#include "platform/message_box.h"
#include "platform/platform.h"

namespace {

// 32-bit time arithmetic wraps; a difference is read as signed.
int32_t TimeSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t Now() { return static_cast<int32_t>(platform::NowMs()); }

// The texts are Shift-JIS.
// タイトルに戻ります。\nよろしいですか？
constexpr const char* kConfirmTitleText =
    "\x83\x5E\x83\x43\x83\x67\x83\x8B\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x81\x42\n"
    "\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
// ゲームを終了します。\nよろしいですか？
constexpr const char* kConfirmQuitText =
    "\x83\x51\x81\x5B\x83\x80\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\n"
    "\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
constexpr const char* kWarningHead = "Error : \n";
// \n\n今後，このメッセージを表示しない場合は，CANCELを押してください。
constexpr const char* kWarningTail =
    "\n\n\x8D\xA1\x8C\xE3\x81\x43\x82\xB1\x82\xCC\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\x82\xF0"
    "\x95\x5C\x8E\xA6\x82\xB5\x82\xC8\x82\xA2\x8F\xEA\x8D\x87\x82\xCD\x81\x43"
    "CANCEL\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42";

constexpr const char* kStartLabel = "START";

static_assert(gCore::kCancelButtons == (BtnMouse2 | BtnCancel));

}  // namespace

// ---- construction ---------------------------------------------------------------------------

gCore::gCore() {
  seFades_.resize(kSeFadeChannels);
  JobHost::Install(this);
  SetScriptReadCheckList(&readChecks_);
}

gCore::~gCore() {
  Clear();
  AttachSystemVariables(false);
  if (ReadCheckList* previous = SetScriptReadCheckList(nullptr); previous != &readChecks_) {
    SetScriptReadCheckList(previous);
  }
  // The singletons go with their members; the list only forgets its entries.
  jobList_.reset();
}

gEngine* gCore::Hub() const { return gEngineHub; }

// ---- life cycle -----------------------------------------------------------------------------

bool gCore::Init() {
  if (!menu_) menu_ = std::make_unique<Menu>();
  if (!jobList_) jobList_ = std::make_unique<TJobList>(this);
  // The scene's jobs come from the hub; without them (no hub, or a hub without a scene) their
  // codes name no job and the commands that start them do nothing.
  if (!textOut_ && Hub() != nullptr) textOut_ = Hub()->CreateTextOutJob();
  if (!click_ && Hub() != nullptr) click_ = Hub()->CreateClickJob();
  if (!clickGoto_) clickGoto_ = std::make_unique<ClickGotoDwarf>();
  if (!menuJob_ && Hub() != nullptr) menuJob_ = Hub()->CreateMenuJob();
  if (!waitSound_) waitSound_ = std::make_unique<WaitSoundDwarf>();
  if (!waitTime_) waitTime_ = std::make_unique<WaitTimeDwarf>();
  auto resident = [this](std::unique_ptr<TResidentJobBase>& job, int32_t code) {
    if (!job && Hub() != nullptr) job = Hub()->CreateResidentJob(code);
  };
  resident(logView_, JobLogView);
  if (!quake_) quake_ = std::make_unique<QuakeDwarf>();
  if (!media_) media_ = std::make_unique<MediaDwarf>();
  resident(textOff_, JobTextOff);
  resident(textSkip_, JobTextSkip);
  resident(textAuto_, JobTextAuto);
  if (!bgmFade_) bgmFade_ = std::make_unique<BgmFadeDwarf>();
  for (int32_t i = 0; i < kSeFadeChannels; ++i) {
    auto& fade = seFades_[static_cast<size_t>(i)];
    if (!fade) fade = std::make_unique<SeFadeDwarf>(i);
  }
  if (!screenFade_) screenFade_ = std::make_unique<ScreenFadeDwarf>();
  resident(submenu_, JobSubmenu);

  totalGameTime_ = 0;
  gEngine* hub = Hub();
  if (hub != nullptr && hub->GetSettings() != nullptr) imgDisp_.Load(hub->GetSettings()->ImgDisp);
  currentReadCheck_ = nullptr;
  if (click_) click_->LoadCursors();
  for (TResidentJobBase* job : {logView_.get(), textOff_.get(), textSkip_.get(), textAuto_.get(),
                                submenu_.get()}) {
    if (job != nullptr) job->LoadImages();
  }
  if (menuJob_) menuJob_->LoadSounds();
  for (Dwarf* job : {static_cast<Dwarf*>(logView_.get()), static_cast<Dwarf*>(textOff_.get()),
                     static_cast<Dwarf*>(textSkip_.get()), static_cast<Dwarf*>(textAuto_.get()),
                     static_cast<Dwarf*>(submenu_.get())}) {
    if (job != nullptr && !jobList_->Contains(job)) jobList_->Add(job);
  }
  AttachSystemVariables(true);
  Reset();
  return true;
}

bool gCore::StartScript(const std::string& file, const std::string& label) {
  std::string script = file;
  if (script.empty() && Hub() != nullptr) script = Hub()->GetSettings()->Name;
  const std::string start = label.empty() ? std::string(kStartLabel) : label;
  if (!CreateThread(0, script, start, 0)) ThrowErrorArg(ErrThreadLoad, script);
  return true;
}

void gCore::Clear() {
  if (jobList_) jobList_->DeleteOwnedAndEmpty();
  DeleteAllThreads();
  readChecks_.Clear();
  currentReadCheck_ = nullptr;
  if (click_) click_->RewindCursors();
  for (auto* job : {&logView_, &textOff_, &textSkip_, &textAuto_, &submenu_}) {
    if (*job) (*job)->RewindImages();
  }
}

void gCore::LoadGlobal() {
  globalLoaded_ = false;
  ReadCommonData();
  globalLoaded_ = true;
}

void gCore::SaveGlobal() {
  if (!globalLoaded_) return;
  WriteCommonData();
}

void gCore::Reset() {
  random_.Seed(static_cast<uint32_t>(TTime::Now().GetValue()));
  quitRequested_ = false;
  result_ = select_ = 0;
  cursor_ = true;
  title_.clear();
  saveCount_ = playSeconds_ = 0;
  suspendSkip_ = SkipBlockScript;
  currentPointUnread_ = false;
  gEngine* hub = Hub();
  SetTitle(hub != nullptr && hub->GetSettings() != nullptr ? hub->GetSettings()->Title
                                                           : std::string());
  SetCursor(cursor_);
  suspendReasons_.fill(false);
  clock_ = Now();
  // The first pass after a reset counts the first play-time step at once.
  lastPlayTick_ = TimeSub(clock_, kPlayTimeStepMs);
  suspendStart_ = pausedTime_ = 0;
  yieldFrames_ = true;
  redrawRequested_ = true;
  currentReadCheck_ = nullptr;
  idleRender_ = false;
  submenuEnabled_ = false;
  recordEnabled_ = stockRequest_ = 0;
  snapshotPending_ = false;
  recordInfo1_.reset();
  recordInfo2_.reset();
  recordCode1_ = recordCode2_ = 0;
  if (menu_) menu_->Clear();
  actorNo_ = 0;
  threadNo_ = 0;
  DeleteAllThreads();
  if (jobList_) jobList_->RemoveNonResident();
  ForEachSingleton([](auto& job) { job.Reset(); });
  changedFades_.Clear();
}

template <typename F>
void gCore::ForEachSingleton(F f) {
  auto each = [&](auto& pointer) {
    if (pointer) f(*pointer);
  };
  each(textOut_);
  each(click_);
  each(clickGoto_);
  each(menuJob_);
  each(waitSound_);
  each(waitTime_);
  each(logView_);
  each(quake_);
  each(media_);
  each(textOff_);
  each(textSkip_);
  each(textAuto_);
  each(bgmFade_);
  // A fade not marked is in its reset state: resetting it changes nothing, it has no owner.
  changedFades_.ForEach([&](size_t i) { each(seFades_[i]); });
  each(screenFade_);
  each(submenu_);
}

// ---- the main loop --------------------------------------------------------------------------

bool gCore::Run() {
  gEngine* hub = Hub();
  TSceneGraphicsBase* graphic = hub != nullptr ? hub->GetGraphic() : nullptr;
  TScreen* screen = hub != nullptr ? hub->GetScreen() : nullptr;
  // The platform's clock, looked up once for the passes' sleeps and clock updates.
  platform::Clock& platformClock = *platform::Services().clock;
  struct PassClock {
    gCore& core;
    platform::Clock* outer;
    ~PassClock() { core.passClock_ = outer; }
  } passClock{*this, passClock_};
  passClock_ = &platformClock;

  redrawRequested_ = false;
  if (graphic != nullptr) graphic->ClearLayers();
  platformClock.SleepMs(0);
  if (quitRequested_) return false;

  // A thread that waits (held by a job) for something that cannot change within the frame
  // (input is read once a frame; a headless clock moves only between frames) would keep the
  // passes going forever when nothing is drawn: after a run of such waiting passes, or a frame's
  // time of them, the frame is given back. A thread at work keeps its passes.
  const int32_t frameStart = UpdateClockOn(platformClock);
  int32_t waitingPasses = 0;
  for (;;) {
    if (returnToTitleRequested_) {
      returnToTitleRequested_ = false;
      ReturnToTitle(false);
    }

    const int32_t now = UpdateClockOn(platformClock);
    if (TimeSub(now, lastPlayTick_) >= kPlayTimeStepMs) {
      lastPlayTick_ = now;
      playSeconds_ += kPlayTimeStepSeconds;
      totalGameTime_ += kPlayTimeStepSeconds;
    }

    if (!IsSuspended()) {
      // An advance button pressed in skip mode ends it; the skip job swallows its release.
      if (hub != nullptr && hub->GetSettings() != nullptr && hub->GetInput() != nullptr &&
          hub->GetSettings()->Status.SkipMessage &&
          (hub->GetInput()->Pressed() & hub->GetSettings()->AdvanceKeys) != 0 && textSkip_) {
        textSkip_->TakeSkipStart();
      }
      Thread* thread = GetThread(threadNo_);
      if (thread == nullptr) {
        // The current slot is empty (its thread deleted itself, or the script selected a slot
        // before starting a thread there): the next thread after it runs this pass, and the
        // selection stays, so that a thread started in the slot runs from the next pass on.
        // With no thread left nothing can run any more.
        if (threadCount_ == 0) return false;
        for (int32_t step = 1; step < kThreadSlots && thread == nullptr; ++step) {
          thread = GetThread((threadNo_ + step) % kThreadSlots);
        }
      }
      if (thread != nullptr) {
        waitingPasses = thread->IsHold() ? waitingPasses + 1 : 0;
        bool stepped = false;
        {
          struct Running {
            gCore& core;
            ~Running() {
              core.running_ = nullptr;
              core.doomed_.clear();
            }
          } running{*this};
          running_ = thread;
          stepped = thread->Step();
        }
        if (!stepped) return false;
      }
    }

    if (jobList_) jobList_->StepJobs();

    if (snapshotPending_) {
      snapshotPending_ = false;
      TakeSnapshot();
    }

    if (!idleRender_ || redrawRequested_) {
      if (graphic != nullptr) graphic->Update();
      HandleCancel();
      const bool dirty = screen != nullptr && screen->HasDirty();
      if (yieldFrames_ && (dirty || redrawRequested_ || IsSuspended())) {
        if (graphic != nullptr) graphic->BuildDrawList(true);
        return true;
      }
    }
    if (yieldFrames_ && waitingPasses > 0 &&
        (waitingPasses >= kWaitingPassLimit ||
         TimeSub(UpdateClockOn(platformClock), frameStart) >= kIdleFrameMs)) {
      if (graphic != nullptr) graphic->BuildDrawList(true);
      return true;
    }

    redrawRequested_ = false;
    if (graphic != nullptr) graphic->ClearLayers();
    if (waitingPasses >= kWaitingPassesBeforeIdle) {
      platformClock.IdleWait();
    } else {
      platformClock.SleepMs(0);
    }
    if (quitRequested_) return false;
  }
}

void gCore::HandleCancel() {
  gEngine* hub = Hub();
  if (hub == nullptr || hub->GetInput() == nullptr) return;
  TInputManager* input = hub->GetInput();
  if ((input->Released() & kCancelButtons) == 0) return;
  TSettings* settings = hub->GetSettings();
  if (settings->CancelEndsAuto && settings->Status.AutoText) {
    settings->Status.AutoText = false;
    // The click is used up, so that a later pass of the same frame does not also open the menu.
    input->Reset();
  } else if (submenuEnabled_) {
    hub->CallHost(0, 0, nullptr);
    input->Reset();
  }
}

// ---- title ----------------------------------------------------------------------------------

void gCore::SetTitle(const std::string& title) {
  title_ = title;
  if (Hub() != nullptr && Hub()->GetWindow() != nullptr) Hub()->GetWindow()->SetTitle(title);
}

// ---- threads --------------------------------------------------------------------------------

bool gCore::CreateThread(int32_t number, const std::string& script, const std::string& label,
                         int32_t type) {
  if (number < 0 || number > kMaxThreadNo) return false;
  auto& slot = threads_[static_cast<size_t>(number)];
  if (slot || GetScriptBank() == nullptr) return false;
  auto thread = std::make_unique<Thread>(this);
  if (!thread->Start(number, script, label, type)) return false;
  slot = std::move(thread);
  ++threadCount_;
  return true;
}

void gCore::DeleteThread(int32_t number) {
  if (number < 0 || number > kMaxThreadNo) return;
  auto& slot = threads_[static_cast<size_t>(number)];
  if (!slot) return;
  --threadCount_;
  DisposeThread(std::move(slot));
}

void gCore::DisposeThread(std::unique_ptr<Thread> thread) {
  if (!thread) return;
  ForgetOwner(thread.get());
  if (thread.get() == running_) {
    doomed_.push_back(std::move(thread));
  }
}

void gCore::ForgetOwner(const Thread* thread) {
  auto forget = [thread](Dwarf& job) {
    if (job.GetThread() == thread) job.SetThread(nullptr);
  };
  if (jobList_) {
    for (Dwarf* job : jobList_->GetJobs()) forget(*job);
  }
  ForEachSingleton(forget);
}

void gCore::DeleteAllThreads() {
  for (auto& slot : threads_) DisposeThread(std::move(slot));
  threadCount_ = 0;
}

int32_t gCore::SelectThread(int32_t number) {
  if (number != -1) {
    // An empty slot is taken too: a script may select a slot before it starts a thread there.
    if (number >= 0 && number <= kMaxThreadNo) threadNo_ = number;
    return threadNo_;
  }
  int32_t candidate = threadNo_;
  for (int32_t step = 1; step < kThreadSlots; ++step) {
    candidate = (threadNo_ + step) % kThreadSlots;
    if (threads_[static_cast<size_t>(candidate)]) {
      threadNo_ = candidate;
      return candidate;
    }
  }
  return candidate;
}

Thread* gCore::GetThread(int32_t number) {
  if (number < 0 || number > kMaxThreadNo) return nullptr;
  return threads_[static_cast<size_t>(number)].get();
}

Thread* gCore::GetCurrentThread() { return GetThread(threadNo_); }

// ---- suspension and the clock ---------------------------------------------------------------

bool gCore::Suspend(int32_t reason) {
  if (reason < 0 || reason >= kSuspendReasonCount) return false;
  if (!IsSuspended()) suspendStart_ = UpdateClock();
  const bool before = suspendReasons_[static_cast<size_t>(reason)];
  suspendReasons_[static_cast<size_t>(reason)] = true;
  idleRender_ = false;
  return before;
}

void gCore::Resume(int32_t reason) {
  if (reason < 0 || reason >= kSuspendReasonCount) return;
  suspendReasons_[static_cast<size_t>(reason)] = false;
  if (IsSuspended()) return;
  AddPausedTime(TimeSub(UpdateClock(), suspendStart_));
  // The clock goes on from where it stood.
  UpdateClock();
}

bool gCore::IsSuspended() const {
  for (bool on : suspendReasons_) {
    if (on) return true;
  }
  return false;
}

bool gCore::IsSuspendedBy(int32_t reason) const {
  if (reason < 0 || reason >= kSuspendReasonCount) return false;
  return suspendReasons_[static_cast<size_t>(reason)];
}

bool gCore::IsSuspendedByOther(int32_t reason) const {
  for (int32_t i = 0; i < kSuspendReasonCount; ++i) {
    if (i != reason && suspendReasons_[static_cast<size_t>(i)]) return true;
  }
  return false;
}

int32_t gCore::UpdateClock() {
  if (!IsSuspended()) clock_ = TimeSub(Now(), pausedTime_);
  return clock_;
}

int32_t gCore::UpdateClockOn(platform::Clock& clock) {
  if (!IsSuspended()) clock_ = TimeSub(static_cast<int32_t>(clock.NowMs()), pausedTime_);
  return clock_;
}

int32_t gCore::AddPausedTime(int32_t ms) {
  pausedTime_ = static_cast<int32_t>(static_cast<uint32_t>(pausedTime_) + static_cast<uint32_t>(ms));
  return pausedTime_;
}

// ---- message windows and jobs ---------------------------------------------------------------

void gCore::ShowText(int32_t mask, bool show, Dwarf* job) {
  gEngine* hub = Hub();
  const int32_t blend = show ? 255 : 0;
  if (hub != nullptr) {
    if (mask == 1) {
      if (TDocFrameBase* frame = hub->GetCurrentDocFrame()) {
        if ((frame->GetVisibleMode() & 1) != 0 && (frame->GetBlend() != 0) != show) {
          frame->SetBlend(blend);
        }
      }
      if (show && hub->GetDoc() != nullptr) hub->GetDoc()->SetTextVisible(true);
    } else {
      for (int32_t i = 0; i < TDocumentSetBase::kFrameCount; ++i) {
        TDocFrameBase* frame = hub->GetDocFrame(i);
        if (frame == nullptr) continue;
        if ((frame->GetVisibleMode() & mask) != 0 && (frame->GetBlend() != 0) != show) {
          frame->SetBlend(blend);
        }
      }
    }
  }
  if (job != nullptr) AddJob(job);
}

void gCore::AddJob(Dwarf* job) {
  if (jobList_ && job != nullptr) jobList_->Add(job);
}

void gCore::FinishJobsExcept(Dwarf* keep) {
  if (jobList_) jobList_->FinishJobsExcept(keep);
}

// ---- the choice menu ------------------------------------------------------------------------

int32_t gCore::ClearMenu() { return menu_ ? menu_->Clear() : -1; }

int32_t gCore::AddMenuSpriteItem(int32_t type, int32_t value,
                                 const std::array<TDisplayObject*, 4>& sprites) {
  if (!menu_) {
    for (TDisplayObject* sprite : sprites) {
      if (sprite != nullptr && Hub() != nullptr) Hub()->ReleaseImageObject(sprite);
      delete sprite;
    }
    return -1;
  }
  return menu_->AddSpriteItem(type, value, sprites);
}

int32_t gCore::AddMenuTextItem(int32_t type, int32_t value, const std::string& text) {
  return menu_ ? menu_->AddTextItem(type, value, text) : -1;
}

int32_t gCore::AddMenuCancelItem(int32_t value) { return menu_ ? menu_->AddCancelItem(value) : -1; }

int32_t gCore::SetMenuDefaultToLast() {
  return menu_ ? menu_->SetDefaultToLast() : -1;
}

void gCore::RunMenu(Thread* thread, int32_t landing, int32_t flags) {
  if (!menuJob_) return;
  menuJob_->Begin(thread, menu_.get(), landing, flags);
  ShowText(16, false, menuJob_.get());
}

void gCore::CancelMenu() {
  select_ = -1;
  if (menuJob_) menuJob_->Cancel();
}

// ---- speakers -------------------------------------------------------------------------------

Actor* gCore::GetActor(int32_t number) { return actors_.Get(number == -1 ? actorNo_ : number); }

// ---- save records and snapshots -------------------------------------------------------------

bool gCore::RequestSnapshot(int32_t kind) {
  if (stockRequest_ == 0) {
    snapshotPending_ = true;
  } else if (stockRequest_ == 1) {
    snapshotPending_ = kind == 1;
  } else {
    snapshotPending_ = false;
  }
  return snapshotPending_;
}

void gCore::TakeSnapshot() {
  snapshot_.Clear();
  TArchive archive(&snapshot_, true, false);
  SerializeSlot(&archive);
}

void gCore::SetDefaultRecordInfo(const std::string& text1, const std::string& text2) {
  defaultRecordInfo1_ = text1;
  defaultRecordInfo2_ = text2;
}

void gCore::SetRecordInfo(std::unique_ptr<TValue> info1, std::unique_ptr<TValue> info2) {
  recordInfo1_ = std::move(info1);
  recordInfo2_ = std::move(info2);
}

void gCore::SetRecordCodes(int32_t code1, int32_t code2) {
  recordCode1_ = code1;
  recordCode2_ = code2;
}

TSaveRecord gCore::GetSaveHeader(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= saveHeaders_.size()) return TSaveRecord();
  return saveHeaders_[static_cast<size_t>(index)];
}

// ---- read points and skipping ---------------------------------------------------------------

ReadCheck* gCore::GetReadCheck(const std::string& scriptName, int64_t bits) {
  return readChecks_.FindOrCreate(scriptName, bits);
}

void gCore::EnterReadPoint(ReadCheck* check, int32_t bit) {
  if (currentReadCheck_ != nullptr) currentReadCheck_->Set(currentReadBit_);
  currentReadCheck_ = check;
  currentReadBit_ = bit;
  currentPointUnread_ = check == nullptr || !check->Test(bit);
}

void gCore::SetSkipBlock(int32_t bits, bool on) {
  if (on) {
    suspendSkip_ |= bits;
  } else {
    suspendSkip_ &= ~bits;
  }
}

bool gCore::IsSkipping() {
  if (suspendSkip_ != 0) return false;
  gEngine* hub = Hub();
  if (hub == nullptr) return false;
  TSettings* settings = hub->GetSettings();
  if (settings->Status.SkipMessage || settings->HeldSkipRead) {
    if (!currentPointUnread_) return true;
    settings->Status.SkipMessage = false;
  }
  return settings->HeldSkipAll;
}

// ---- returning to the title and quitting ----------------------------------------------------

int32_t gCore::ConfirmReturnToTitle() {
  gEngine* hub = Hub();
  const std::string caption = hub != nullptr ? hub->GetSettings()->Product : std::string();
  return hub != nullptr
             ? hub->ShowMessageBox(kConfirmTitleText, caption, platform::MessageBoxYesNo)
             : platform::ShowMessageBox(kConfirmTitleText, caption, platform::MessageBoxYesNo);
}

void gCore::ReturnToTitle(bool confirm) {
  if (confirm && ConfirmReturnToTitle() == platform::AnswerNo) return;
  gEngine* hub = Hub();
  if (hub != nullptr) hub->ResetAll();
  const std::string script = hub != nullptr ? hub->GetSettings()->Name : std::string();
  if (!CreateThread(0, script, kStartLabel, 0)) ThrowErrorArg(ErrThreadLoad, script);
  RequestRedraw();
}

int32_t gCore::ConfirmQuit() {
  gEngine* hub = Hub();
  const std::string caption = hub != nullptr ? hub->GetSettings()->Product : std::string();
  return hub != nullptr
             ? hub->ShowMessageBox(kConfirmQuitText, caption, platform::MessageBoxYesNo)
             : platform::ShowMessageBox(kConfirmQuitText, caption, platform::MessageBoxYesNo);
}

void gCore::Quit(bool confirm) {
  if (confirm && ConfirmQuit() == platform::AnswerNo) return;
  quitRequested_ = true;
  RequestRedraw();
}

// ---- warnings -------------------------------------------------------------------------------

void gCore::ShowScriptWarning(int32_t code, const std::string& text) {
  const char* format = ScriptWarningFormat(code);
  const std::string message = ReplaceFirst(format != nullptr ? format : "", "%s", text.c_str());
  if (!warningsEnabled_) return;
  gEngine* hub = Hub();
  const std::string caption = hub != nullptr ? hub->GetSettings()->Product : std::string();
  const std::string box = kWarningHead + message + kWarningTail;
  const int32_t answer =
      hub != nullptr ? hub->ShowMessageBox(box, caption, platform::MessageBoxOkCancel)
                     : platform::ShowMessageBox(box, caption, platform::MessageBoxOkCancel);
  if (answer == platform::AnswerCancel) warningsEnabled_ = false;
}

// ---- ThreadHost -----------------------------------------------------------------------------

gMemory* gCore::GetMemory() { return Hub() != nullptr ? Hub()->GetMemory() : nullptr; }

ScriptBank* gCore::GetScriptBank() { return Hub() != nullptr ? Hub()->GetScriptBank() : nullptr; }

void gCore::OutputText(Thread& thread, const std::string& text) {
  if (textOut_) textOut_->Begin(&thread, text);
  ShowText(1, true, textOut_.get());
}

void gCore::RunCommand(Thread& thread, int32_t number) {
  const TCommandEntry* entry = FindCommand(number);
  const bool plain = entry != nullptr && entry->plain;
  RunCommandEntry(*this, thread, entry);
  plainCommand_ = plain;
}

void gCore::DebugText(const std::string& /*text*/) {}

void gCore::ScriptWarning(int32_t code, const std::string& text) { ShowScriptWarning(code, text); }

// ---- JobHost --------------------------------------------------------------------------------

int32_t gCore::GetThreadNo(const Thread* thread) {
  if (thread == nullptr) return -1;
  for (int32_t i = 0; i < kThreadSlots; ++i) {
    if (threads_[static_cast<size_t>(i)].get() == thread) return i;
  }
  return -1;
}

void gCore::HoldThread(Thread* thread) {
  if (thread != nullptr) thread->SetHold(true);
}

Dwarf* gCore::GetSingletonJob(int32_t code) {
  switch (code) {
    case JobTextOut: return textOut_.get();
    case JobClick: return click_.get();
    case JobMenu: return menuJob_.get();
    case JobWaitSound: return waitSound_.get();
    case JobWaitTime: return waitTime_.get();
    case JobLogView: return logView_.get();
    case JobClickGoto: return clickGoto_.get();
    case JobQuake: return quake_.get();
    case JobMedia: return media_.get();
    case JobTextOff: return textOff_.get();
    case JobTextSkip: return textSkip_.get();
    case JobTextAuto: return textAuto_.get();
    case JobSubmenu: return submenu_.get();
    case JobScreenFade: return screenFade_.get();
    case JobBgmFade: return bgmFade_.get();
    default: return nullptr;
  }
}

Dwarf* gCore::GetSeFadeJob(int32_t channel) {
  if (channel < 0 || channel >= kSeFadeChannels) return nullptr;
  changedFades_.Mark(static_cast<size_t>(channel));
  return seFades_[static_cast<size_t>(channel)].get();
}

// ---- the system variables -------------------------------------------------------------------

void gCore::AttachSystemVariables(bool attach) {
  if (attachedMemory_ != nullptr) {
    // Only the store it was installed in, and only while that store still exists in the hub.
    gEngine* hub = Hub();
    if (hub != nullptr && hub->GetMemory() == attachedMemory_ &&
        attachedMemory_->GetSystemVariableSource() == &systemVariables_) {
      attachedMemory_->SetSystemVariableSource(nullptr);
    }
    attachedMemory_ = nullptr;
  }
  if (attach && GetMemory() != nullptr) {
    attachedMemory_ = GetMemory();
    attachedMemory_->SetSystemVariableSource(&systemVariables_);
  }
}

uint32_t gCore::SystemVariables::NextRandom() { return core_.GetRandom()->Next(); }
int32_t gCore::SystemVariables::GetClock() { return core_.GetClock(); }
int32_t gCore::SystemVariables::GetResult() { return core_.GetResult(); }
void gCore::SystemVariables::SetResult(int32_t value) { core_.SetResult(value); }
int32_t gCore::SystemVariables::GetSelect() { return core_.GetSelect(); }
void gCore::SystemVariables::SetSelect(int32_t value) { core_.SetSelect(value); }
int32_t gCore::SystemVariables::GetThreadCount() { return core_.GetThreadCount(); }
bool gCore::SystemVariables::ThreadExists(int32_t number) {
  return core_.GetThread(number) != nullptr;
}

std::string gCore::SystemVariables::GetCurrentScriptName() {
  // The thread that runs now (the current slot may be empty while another thread runs).
  Thread* thread = core_.running_ != nullptr ? core_.running_ : core_.GetCurrentThread();
  return thread != nullptr ? thread->GetScriptName() : std::string();
}

bool gCore::SystemVariables::IsMenuComplete() {
  return core_.GetMenuJob() != nullptr && core_.GetMenuJob()->IsFinished();
}

bool gCore::SystemVariables::IsImgDispSeen(int32_t id) { return core_.IsImgDispSeen(id); }

TInputManager* gCore::SystemVariables::Input() const {
  gEngine* hub = core_.Hub();
  return hub != nullptr ? hub->GetInput() : nullptr;
}

gMusic* gCore::SystemVariables::Sound() const {
  gEngine* hub = core_.Hub();
  return hub != nullptr ? hub->GetSound() : nullptr;
}

int32_t gCore::SystemVariables::GetPadState() {
  return Input() != nullptr ? static_cast<int32_t>(Input()->Held()) : 0;
}

int32_t gCore::SystemVariables::GetMouseX() {
  return Input() != nullptr ? Input()->CursorPos.x : 0;
}

int32_t gCore::SystemVariables::GetMouseY() {
  return Input() != nullptr ? Input()->CursorPos.y : 0;
}

// The pen and the font size of the current message frame; 0 without one.
TDocFrameBase* gCore::SystemVariables::CurrentFrame() const {
  gEngine* hub = core_.Hub();
  return hub != nullptr ? hub->GetCurrentDocFrame() : nullptr;
}

int32_t gCore::SystemVariables::GetPenX() {
  return CurrentFrame() != nullptr ? CurrentFrame()->GetPenX() : 0;
}

int32_t gCore::SystemVariables::GetPenY() {
  return CurrentFrame() != nullptr ? CurrentFrame()->GetPenY() : 0;
}

int32_t gCore::SystemVariables::GetFontSize() {
  return CurrentFrame() != nullptr ? CurrentFrame()->GetFontSize() : 0;
}

int32_t gCore::SystemVariables::GetCurrentFrame() {
  gEngine* hub = core_.Hub();
  return hub != nullptr && hub->GetDoc() != nullptr ? hub->GetDoc()->GetFrameNo() : 0;
}

bool gCore::SystemVariables::IsChannelPlaying(int32_t channel) {
  return Sound() != nullptr && Sound()->IsChannelPlaying(channel);
}

bool gCore::SystemVariables::IsVoicePlaying() {
  return Sound() != nullptr && Sound()->IsVoicePlaying();
}

bool gCore::SystemVariables::IsBgmPlaying() { return Sound() != nullptr && Sound()->IsBgmPlaying(); }

std::string gCore::SystemVariables::GetChannelSoundName(int32_t channel) {
  return Sound() != nullptr ? Sound()->GetChannelSoundName(channel) : std::string();
}

std::string gCore::SystemVariables::GetVoiceSoundName() {
  return Sound() != nullptr ? Sound()->GetVoiceSoundName() : std::string();
}

std::string gCore::SystemVariables::GetBgmSoundName() {
  return Sound() != nullptr ? Sound()->GetBgmSoundName() : std::string();
}
