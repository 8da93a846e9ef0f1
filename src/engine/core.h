// The script core: what runs the scenario. It owns the script threads (numbered 0..255), the job
// list with every job singleton, the choice list being built, the read-point bookkeeping, the
// picture list, the speaker records, the save-record state and the last snapshot, and it keeps
// the game clock, the play time, the skip and suspend state, the window title and the script's
// result registers. The hub creates it through its core factory, initialises it, resets it with
// every engine reset, runs Run once per frame and deletes it at shutdown.
//
// The core is the host of its threads (ThreadHost: text, built-in commands, read points,
// snapshot requests, warnings), of its jobs (JobHost, installed for the core's life) and of the
// system variables of the variable store (installed while the store exists).
//
// The main loop, Run, makes passes until a frame is to be shown. One pass: a pending return to
// the title; the play time; the current thread's step unless the core is suspended (a held
// thread only clears its hold); every job stepped in list order, finished ones unlinked at once;
// a pending snapshot; then, unless idle rendering is on without a redraw request, the scene's
// update and the cancel button, and the return with a frame when frames are yielded and the
// screen changed, a redraw was asked for or the core is suspended.
//
// Threads are never deleted while they run: a thread that deletes itself (or is deleted by a
// reset it caused) leaves its slot at once and is deleted when its step ends. When the current
// slot is empty at a pass, the next thread after it (as SelectThread(-1) would find it) runs that
// pass while the selection stays, so a script may select a slot before it starts a thread there;
// with no thread left the loop ends as if the thread had run out. Jobs that named a deleted thread as
// their owner lose it.
//
// All times are 32-bit millisecond counts that wrap; they are only ever compared as signed
// differences, so nothing stalls or races when the counter wraps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/changed_set.h"
#include "base/random.h"
#include "base/stream.h"
#include "engine/actor.h"
#include "engine/img_disp_table.h"
#include "engine/job.h"
#include "engine/menu.h"
#include "engine/read_check.h"
#include "engine/scene_interfaces.h"
#include "engine/system_variables.h"
#include "engine/thread_host.h"

class gEngine;
namespace platform {
class Clock;
}
class gMusic;
class TArchive;
class TArgbImage;
class TInputManager;
class TJobList;
class TValue;
class ClickGotoDwarf;
class WaitSoundDwarf;
class WaitTimeDwarf;
class QuakeDwarf;
class MediaDwarf;
class BgmFadeDwarf;
class SeFadeDwarf;
class ScreenFadeDwarf;

// Reasons for which the core is suspended; the game clock stands still while any is set.
enum SuspendReason : int32_t {
  SuspendHost = 0,      // the host holds the script
  SuspendInactive = 1,  // the application is inactive
  SuspendBacklog = 2,   // the backlog is shown
  SuspendTextOff = 3,   // the message window is hidden
  SuspendReason4 = 4,   // no user
};
inline constexpr int32_t kSuspendReasonCount = 5;

// Bits of "SuspendSkip": any bit set blocks skipping.
enum SkipBlock : int32_t {
  SkipBlockMenu = 1,    // a choice menu is open
  SkipBlockScript = 2,  // script-controlled
};

// The header of one save slot.
struct TSaveRecord {
  TSaveRecord() = default;
  TSaveRecord(const TSaveRecord&) = default;
  TSaveRecord& operator=(const TSaveRecord&) = default;
  virtual ~TSaveRecord() = default;

  std::string FileName;  // the slot file; empty when the header was not read
  uint32_t Time = 0;     // seconds since 1970-01-01 UTC
  int32_t PlaySeconds = 0;
  uint16_t SaveCount = 0;
  int32_t RecordCode1 = 0;
  int32_t RecordCode2 = 0;
  std::string RecordInfo1;
  std::string RecordInfo2;
  std::string Comment;
};

class gCore : public ThreadHost, public JobHost {
 public:
  static constexpr int32_t kThreadSlots = kMaxThreadNo + 1;
  // The play time grows in steps of this many ms of game clock (10 s each).
  static constexpr int32_t kPlayTimeStepMs = 10000;
  // A frame whose thread waits and nothing is drawn ends after this many waiting passes in a
  // row, or once the frame has lasted this long.
  static constexpr int32_t kWaitingPassLimit = 4096;
  static constexpr int32_t kIdleFrameMs = 16;
  // After this many waiting passes in a row the passes pause (platform::IdleWait) instead of
  // only yielding, so that a player waiting for a click does not keep a processor busy.
  static constexpr int32_t kWaitingPassesBeforeIdle = 64;
  static constexpr int32_t kPlayTimeStepSeconds = 10;
  // Input bits that count as a cancel click.
  static constexpr uint32_t kCancelButtons = 0x20000020;  // BtnMouse2 | BtnCancel

  // Empty: no thread, no job list, no singletons (the fade vector holds 256 empty places),
  // warnings off. Installs itself as the jobs' host and its read-check list as the one scripts
  // take their read bits from.
  gCore();
  gCore(const gCore&) = delete;
  gCore& operator=(const gCore&) = delete;
  // Clear, then the singletons, the job list and the menu go.
  ~gCore() override;

  // ---- life cycle ----

  // Creates what is missing (menu, job list, singletons in their order, the 256 fades), reads the
  // picture list, lists the resident jobs, installs the system variables and ends with Reset.
  // Always true.
  virtual bool Init();
  // Thread 0 on the script at the label (empty: the settings' "Name"; "START"). A thread that
  // cannot be started throws TError ErrThreadLoad with the script's name.
  virtual bool StartScript(const std::string& file, const std::string& label);
  // The job list emptied (the auto-delete jobs that are not resident deleted), every thread
  // deleted, the read bits freed.
  virtual void Clear();
  // The common data. SaveGlobal writes only after LoadGlobal has completed, so that a start
  // that failed (or common data that could not be read) never overwrites the file with the
  // defaults.
  virtual void SaveGlobal();
  virtual void LoadGlobal();
  // Everything per game back to the start: see the definition for the order. Keeps the pending
  // return to the title, the snapshot, the save headers, the read bits, the picture list, the
  // speakers and the total play time.
  virtual void Reset();
  // The save-slot state and the common-data part of the core, both directions.
  virtual void SerializeSlot(TArchive* archive);
  virtual void SerializeGlobal(TArchive* archive);
  // The main loop; see the file comment. True when a frame is to be shown; false when the game
  // quits, the current thread ended or no thread is left.
  virtual bool Run();

  // ---- title and cursor ----

  virtual void SetTitle(const std::string& title);
  virtual void SetCursor(bool shown) { cursor_ = shown; }
  virtual bool GetCursor() const { return cursor_; }

  // ---- threads ----

  // False for a number outside 0..255, a taken slot or a script that cannot be started.
  virtual bool CreateThread(int32_t number, const std::string& script, const std::string& label,
                            int32_t type);
  // Numbers outside 0..255 and empty slots are ignored. A thread that is running is taken out
  // of its slot at once and deleted when its step ends.
  virtual void DeleteThread(int32_t number);
  // n in 0..255 sets "ThreadNo", whether or not its slot holds a thread (the pass moves on from
  // an empty current slot); other numbers change nothing. Returns the current number. -1 moves to the next thread after the
  // current one, counting upward and wrapping after 255; with no other thread the current one
  // stays and the result is the last number tried, (ThreadNo + 255) mod 256.
  virtual int32_t SelectThread(int32_t number);
  // The thread in the slot; null for an empty slot or a number outside 0..255.
  Thread* GetThread(int32_t number) override;
  virtual Thread* GetCurrentThread();
  virtual int32_t GetThreadCount() const { return threadCount_; }
  int32_t GetThreadNo() const { return threadNo_; }

  // ---- suspension and the clock ----

  // Sets the reason (0..4; others are ignored and give false). The first reason freezes the
  // clock. Returns whether the reason was set before. Idle rendering goes off.
  virtual bool Suspend(int32_t reason);
  // Clears the reason; once no reason is left the suspended span is added to the paused time,
  // so the clock goes on from where it stood.
  virtual void Resume(int32_t reason);
  virtual bool IsSuspended() const;
  virtual bool IsSuspendedBy(int32_t reason) const;
  virtual bool IsSuspendedByOther(int32_t reason) const;
  // The game clock as last updated.
  virtual int32_t GetClock() const { return clock_; }
  // Unless suspended, the clock becomes the platform time minus the paused time; returns it.
  virtual int32_t UpdateClock();
  virtual int32_t AddPausedTime(int32_t ms);
  virtual void SetIdleRender(bool on) { idleRender_ = on; }

  // ---- message windows and jobs ----

  // Shows (opacity 255) or hides (0) message frames, then lists the job when one is given. Mask 1
  // means the current frame (shown only when its VisibleMode has bit 0, but showing always makes
  // the text visible); any other mask every frame whose VisibleMode shares a bit with it.
  virtual void ShowText(int32_t mask, bool show, Dwarf* job);
  virtual TJobList* GetJobList() { return jobList_.get(); }
  virtual void AddJob(Dwarf* job);
  virtual void FinishJobsExcept(Dwarf* keep);

  // ---- the choice menu ----

  virtual int32_t ClearMenu();
  // Takes the four state sprites (any may be null).
  virtual int32_t AddMenuSpriteItem(int32_t type, int32_t value,
                                    const std::array<TDisplayObject*, 4>& sprites);
  virtual int32_t AddMenuTextItem(int32_t type, int32_t value, const std::string& text);
  virtual int32_t AddMenuCancelItem(int32_t value);
  // The menu's default becomes its last item (-1 when it has none); returns it.
  virtual int32_t SetMenuDefaultToLast();
  // Begins the menu job on the pending list (landing: the return landing after the command) and
  // lists it; the message frames are hidden while it runs. Nothing without a menu job.
  virtual void RunMenu(Thread* thread, int32_t landing, int32_t flags);
  // "$SELECT" = -1 and the menu job finished.
  virtual void CancelMenu();
  virtual void SetSubmenuEnabled(bool on) { submenuEnabled_ = on; }
  virtual bool IsSubmenuEnabled() const { return submenuEnabled_; }

  // ---- speakers ----

  // The record of the number (-1: the current speaker), created when missing.
  virtual Actor* GetActor(int32_t number);
  virtual int32_t GetActorNo() const { return actorNo_; }
  virtual void SetActorNo(int32_t number) { actorNo_ = number; }
  ActorMap& GetActorMap() { return actors_; }

  // ---- save records and snapshots ----

  virtual bool CanSave() const { return recordEnabled_ == 1; }
  virtual bool CanLoad() const { return recordEnabled_ != 0; }
  virtual void SetRecordEnabled(int32_t mode) { recordEnabled_ = mode; }
  virtual void SetStockRequest(int32_t policy) { stockRequest_ = policy; }
  // A snapshot is pending afterwards (replacing the previous request) when "StockRequest" is 0,
  // or is 1 and the kind is 1; never for other policies. Returns the pending state.
  bool RequestSnapshot(int32_t kind) override;
  virtual void RequestRedrawFlagged() { RequestRedraw(); }
  // The snapshot stream emptied (its buffer kept) and the slot state stored into it.
  virtual void TakeSnapshot();
  virtual void SetDefaultRecordInfo(const std::string& text1, const std::string& text2);
  // The two record texts of the next save; the core owns them from now on (null allowed).
  virtual void SetRecordInfo(std::unique_ptr<TValue> info1, std::unique_ptr<TValue> info2);
  virtual void SetRecordCodes(int32_t code1, int32_t code2);
  TValue* GetRecordInfo1() const { return recordInfo1_.get(); }
  TValue* GetRecordInfo2() const { return recordInfo2_.get(); }
  // Slots, thumbnails and their files are written and read by the save code, which is not
  // built yet: until then nothing exists, nothing is written and every load fails.
  virtual bool AnySaveExists();
  virtual void ReadSaveHeaders();
  // The index-th header; an empty record for an index outside the headers read.
  virtual TSaveRecord GetSaveHeader(int32_t index) const;
  virtual void SetSaveComment(const std::string& text) { saveComment_ = text; }
  virtual bool SaveSlot(int32_t slot);
  // Loads the slot's snapshot in place of the running game. False for a slot without a header,
  // a foreign file, or a snapshot damaged anywhere: the running game (and its last snapshot)
  // then stays exactly as it was.
  virtual bool LoadSlot(int32_t slot);
  // Whether LoadSlot first reads the snapshot's leading sections with readers that leave the
  // game alone, so that damage there is refused before anything is reset (on by default). Off,
  // such damage is met while loading and the game is put back from a store of itself taken
  // before; the slots refused and the game after a load are the same either way.
  void SetCheckSlotFirst(bool on) { checkSlotFirst_ = on; }
  virtual void DeleteSave(int32_t slot);
  virtual bool CaptureThumbnail(TArgbImage* image);
  virtual bool WriteThumbnail(int32_t slot, TArgbImage* image);
  virtual std::unique_ptr<TArgbImage> LoadThumbnail(int32_t slot);
  virtual bool DeleteThumbnail(int32_t slot);

  // ---- read points and skipping ----

  virtual ReadCheck* GetReadCheck(const std::string& scriptName, int64_t bits);
  // The read point entered before gets its bit set (it has been read now that the script moved
  // on); the new one is remembered, and counts as unread when it has no bits or its bit is clear.
  void EnterReadPoint(ReadCheck* check, int32_t bit) override;
  virtual void SetSkipBlock(int32_t bits, bool on);
  // False while skipping is blocked. With skip mode or a held skip key for read text: true at a
  // read point already read; at an unread one skip mode ends. Otherwise a held skip key for all
  // text decides.
  virtual bool IsSkipping();
  virtual bool IsSkipBlocked() const { return suspendSkip_ != 0; }
  bool IsCurrentPointUnread() const { return currentPointUnread_; }

  // ---- picture list ----

  virtual TImgDispTable* GetImgDispTable() { return &imgDisp_; }
  virtual void MarkImgDisp(int32_t id) { imgDisp_.MarkSeen(id); }
  virtual void MarkImgDispName(const std::string& name) { imgDisp_.MarkNameSeen(name); }
  virtual bool IsImgDispSeen(int32_t id) const { return imgDisp_.IsSeen(id); }
  virtual bool IsImgDispNameSeen(const std::string& name) const {
    return imgDisp_.IsNameSeen(name);
  }

  // ---- returning to the title and quitting ----

  virtual void RequestReturnToTitle() { returnToTitleRequested_ = true; }
  // The question in a YES-NO box; the answer.
  virtual int32_t ConfirmReturnToTitle();
  // With confirm, a NO answer ends it. Otherwise the engine is reset and thread 0 starts again
  // at "START" of the main script (TError ErrThreadLoad when it cannot), and a redraw is asked
  // for.
  virtual void ReturnToTitle(bool confirm);
  virtual int32_t ConfirmQuit();
  // With confirm, a NO answer ends it. Otherwise the main loop ends at its next check; a redraw
  // is asked for so that a frame still comes out.
  virtual void Quit(bool confirm);

  // ---- registers, random numbers, frames ----

  virtual int32_t GetResult() const { return result_; }
  virtual void SetResult(int32_t value) { result_ = value; }
  virtual int32_t GetSelect() const { return select_; }
  virtual void SetSelect(int32_t value) { select_ = value; }
  virtual const std::string& GetTitle() const { return title_; }
  virtual TRandom* GetRandom() { return &random_; }
  virtual bool IsYieldFrames() const { return yieldFrames_; }
  virtual void SetYieldFrames(bool on) { yieldFrames_ = on; }
  virtual bool IsRedrawRequested() const { return redrawRequested_; }
  virtual void RequestRedraw() { redrawRequested_ = true; }

  // ---- warnings ----

  // The warning's text (its format with the name); shown in an OK-CANCEL box only while
  // warnings are enabled, which nothing in the engine turns on (CANCEL turns them off).
  virtual void ShowScriptWarning(int32_t code, const std::string& text);
  void SetWarningsEnabled(bool on) { warningsEnabled_ = on; }
  bool AreWarningsEnabled() const { return warningsEnabled_; }

  // ---- play time and saved numbers ----

  int32_t GetPlaySeconds() const { return playSeconds_; }
  uint32_t GetTotalGameTime() const { return totalGameTime_; }
  void SetTotalGameTime(uint32_t seconds) { totalGameTime_ = seconds; }
  int32_t GetSaveCount() const { return saveCount_; }
  int32_t GetPausedTime() const { return pausedTime_; }
  int32_t GetSuspendSkip() const { return suspendSkip_; }
  int32_t GetRecordEnabled() const { return recordEnabled_; }
  int32_t GetStockRequest() const { return stockRequest_; }
  bool IsSnapshotPending() const { return snapshotPending_; }
  bool IsQuitRequested() const { return quitRequested_; }
  bool IsGlobalLoaded() const { return globalLoaded_; }
  TMemoryStream& GetSnapshot() { return snapshot_; }
  ReadCheckList& GetReadCheckList() { return readChecks_; }
  Menu* GetMenu() { return menu_.get(); }

  // ---- the singletons ----

  TTextOutJobBase* GetTextOutJob() const { return textOut_.get(); }
  TClickJobBase* GetClickJob() const { return click_.get(); }
  ClickGotoDwarf* GetClickGotoJob() const { return clickGoto_.get(); }
  TMenuJobBase* GetMenuJob() const { return menuJob_.get(); }

  // ---- ThreadHost ----

  gMemory* GetMemory() override;
  ScriptBank* GetScriptBank() override;
  // The text output job begins the text for the thread; the current frame is shown and the job
  // joins the list.
  void OutputText(Thread& thread, const std::string& text) override;
  // The built-in command through the command table.
  void RunCommand(Thread& thread, int32_t number) override;
  void DebugText(const std::string& text) override;
  void ScriptWarning(int32_t code, const std::string& text) override;
  // True while the thread runs in a pass of Run and the rest of the pass and the start of the
  // next would change nothing: nothing to quit, take, redraw or show, no job that would act or
  // hold the thread, the scene's update idle at this clock, no cancel or skip click, the same
  // thread next, and the platform clock still giving the pass's game clock. With plainSince
  // only the clock is read again: plain work changes none of the rest.
  bool MayContinuePass(const Thread& thread, bool plainSince) override;
  // The command table's mark of the command the base RunCommand dispatched last (false when it
  // has no entry: a subclass may handle such numbers itself).
  bool TakePlainCommand() override;
  // Turns the threads' going on within a pass off and on (on by default; the twin tests).
  static void SetPassContinuation(bool on);
  // How often MayContinuePass said yes in this process (the twin tests' check that it did).
  static uint64_t PassContinuations();

  // ---- JobHost ----

  int32_t GetThreadNo(const Thread* thread) override;
  void HoldThread(Thread* thread) override;
  Dwarf* GetSingletonJob(int32_t code) override;
  Dwarf* GetSeFadeJob(int32_t channel) override;

 protected:
  // The common-data files, read and written by the save code (not built yet): nothing here.
  virtual void ReadCommonData();
  virtual void WriteCommonData();

  // The system variables the core supplies to the variable store: its own state, the input
  // manager's, the documents' and the sound's through the hub.
  class SystemVariables final : public SystemVariableSource {
   public:
    explicit SystemVariables(gCore& core) : core_(core) {}
    uint32_t NextRandom() override;
    int32_t GetClock() override;
    int32_t GetResult() override;
    void SetResult(int32_t value) override;
    int32_t GetSelect() override;
    void SetSelect(int32_t value) override;
    int32_t GetThreadCount() override;
    bool ThreadExists(int32_t number) override;
    std::string GetCurrentScriptName() override;
    bool IsMenuComplete() override;
    bool IsImgDispSeen(int32_t id) override;
    int32_t GetPadState() override;
    int32_t GetMouseX() override;
    int32_t GetMouseY() override;
    int32_t GetPenX() override;
    int32_t GetPenY() override;
    int32_t GetFontSize() override;
    int32_t GetCurrentFrame() override;
    bool IsChannelPlaying(int32_t channel) override;
    bool IsVoicePlaying() override;
    bool IsBgmPlaying() override;
    std::string GetChannelSoundName(int32_t channel) override;
    std::string GetVoiceSoundName() override;
    std::string GetBgmSoundName() override;

   private:
    TInputManager* Input() const;
    gMusic* Sound() const;
    TDocFrameBase* CurrentFrame() const;

    gCore& core_;
  };

  gEngine* Hub() const;
  // Deletes the thread, or keeps it until its step ends when it is the one running; jobs that
  // named it as their owner lose it.
  void DisposeThread(std::unique_ptr<Thread> thread);
  void ForgetOwner(const Thread* thread);
  void DeleteAllThreads();
  // Reads the snapshot's sections in order, each with its checking reader, as far as there
  // are such readers; TError ErrExchangeCode where one meets damage. The game is not touched.
  void CheckSnapshot(const std::vector<uint8_t>& bytes);
  // The saved threads read in turn, each handed to take(number, thread) (as a load takes
  // them); a number outside 0..255, or one read twice, is TError ErrExchangeCode.
  template <typename Take>
  void LoadSavedThreads(TArchive* archive, Take take);
  // TError ErrExchangeCode for a saved current thread number outside 0..255.
  static void CheckThreadNo(int32_t number);
  // Every singleton, in member order (null ones skipped).
  template <typename F>
  void ForEachSingleton(F f);
  // The cancel button of step 6 of a pass.
  void HandleCancel();
  // What UpdateClock does, on the clock the pass loop looked up once.
  int32_t UpdateClockOn(platform::Clock& clock);
  // Installs the system variables in the hub's variable store (or takes them out).
  void AttachSystemVariables(bool attach);

  bool quitRequested_ = false;
  bool returnToTitleRequested_ = false;
  std::array<std::unique_ptr<Thread>, kThreadSlots> threads_;
  int32_t threadCount_ = 0;
  int32_t threadNo_ = 0;
  int32_t recordEnabled_ = 0;
  int32_t stockRequest_ = 0;
  bool snapshotPending_ = false;
  TMemoryStream snapshot_{EncDefault};
  bool checkSlotFirst_ = true;
  std::unique_ptr<TValue> recordInfo1_;
  std::unique_ptr<TValue> recordInfo2_;
  int32_t recordCode1_ = 0;
  int32_t recordCode2_ = 0;
  std::vector<TSaveRecord> saveHeaders_;
  std::string defaultRecordInfo1_;
  std::string defaultRecordInfo2_;
  std::string saveComment_;
  std::unique_ptr<TJobList> jobList_;
  std::unique_ptr<TTextOutJobBase> textOut_;  // made by the hub's factory
  std::unique_ptr<TClickJobBase> click_;  // made by the hub's factory
  std::unique_ptr<ClickGotoDwarf> clickGoto_;
  std::unique_ptr<TMenuJobBase> menuJob_;  // made by the hub's factory; may be null
  std::unique_ptr<WaitSoundDwarf> waitSound_;
  std::unique_ptr<WaitTimeDwarf> waitTime_;
  std::unique_ptr<TResidentJobBase> logView_;  // made by the hub's factory
  std::unique_ptr<QuakeDwarf> quake_;
  std::unique_ptr<MediaDwarf> media_;
  std::unique_ptr<TResidentJobBase> textOff_;   // made by the hub's factory
  std::unique_ptr<TResidentJobBase> textSkip_;  // made by the hub's factory
  std::unique_ptr<TResidentJobBase> textAuto_;  // made by the hub's factory
  std::unique_ptr<BgmFadeDwarf> bgmFade_;
  std::vector<std::unique_ptr<SeFadeDwarf>> seFades_;
  // The channels whose fade may differ from its reset state: GetSeFadeJob and a load mark them;
  // Reset, the walks over the singletons and the snapshot visit those alone.
  TChangedSet<kSeFadeChannels> changedFades_;
  std::unique_ptr<ScreenFadeDwarf> screenFade_;
  std::unique_ptr<TResidentJobBase> submenu_;
  std::unique_ptr<Menu> menu_;
  bool submenuEnabled_ = false;
  ReadCheckList readChecks_;
  int32_t suspendSkip_ = SkipBlockScript;
  bool currentPointUnread_ = false;
  ReadCheck* currentReadCheck_ = nullptr;  // in readChecks_
  int32_t currentReadBit_ = 0;
  TImgDispTable imgDisp_;
  ActorMap actors_;
  int32_t actorNo_ = 0;
  std::array<bool, kSuspendReasonCount> suspendReasons_{};
  int32_t suspendStart_ = 0;
  int32_t clock_ = 0;
  bool yieldFrames_ = true;
  bool redrawRequested_ = true;
  int32_t pausedTime_ = 0;
  bool idleRender_ = false;
  bool warningsEnabled_ = false;
  int32_t result_ = 0;
  int32_t select_ = 0;
  std::string title_;
  bool cursor_ = true;
  int32_t saveCount_ = 0;
  int32_t playSeconds_ = 0;
  uint32_t totalGameTime_ = 0;
  int32_t lastPlayTick_ = 0;
  TRandom random_;

  // Not saved: the thread whose step runs now, a running thread taken out of its slot (deleted
  // when the step ends), whether the common data was read, the system variables.
  Thread* running_ = nullptr;
  std::vector<std::unique_ptr<Thread>> doomed_;
  platform::Clock* passClock_ = nullptr;  // the clock of the running Run, else null
  bool plainCommand_ = false;             // for TakePlainCommand
  // What MayContinuePass reads beyond the clock.
  bool PassWouldDoNothing(const Thread& thread);
  bool globalLoaded_ = false;
  SystemVariables systemVariables_{*this};
  gMemory* attachedMemory_ = nullptr;  // the store the system variables are installed in
};
