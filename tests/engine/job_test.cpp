#include "engine/job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "engine/job_list.h"
#include "engine/click_goto_job.h"
#include "engine/sound_fade_jobs.h"
#include "engine/wait_jobs.h"
#include "scene/blend_effect.h"
#include "scene/effect.h"
#include "scene/layer_jobs.h"
#include "scene/mask_effects.h"
#include "scene/scroll_effect.h"
#include "support/archive_bytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::ExpectDamage;
using archive_bytes::LoadFixture;
using archive_bytes::Store;

// The section tag of "Dwarf".
constexpr uint8_t kD = 0x44, kW = 0x77;

// The dynamic class of a job.
std::type_index TypeOf(const Dwarf* job) {
  const Dwarf& object = *job;
  return typeid(object);
}

// A singleton of the core as the job list sees it (the real ones live in the scene): its code
// and kind, constructed idle (finished, not holding, not auto-delete). A step finishes it at
// once; Reset puts it back idle without an owner, or, for a resident one, running and listed
// for good with every flag clear.
class SingletonDouble : public Dwarf {
 public:
  SingletonDouble(int32_t code, bool resident) : code_(code), resident_(resident) {
    SetIdleSingleton();
  }
  int32_t GetJobCode() const override { return code_; }
  bool IsResident() const override { return resident_; }
  bool IsSingleton() const override { return true; }
  bool Start() override { return true; }
  bool Process() override {
    if (!resident_) Finish();
    return resident_;
  }
  void Finish() override {
    if (!resident_) finished_ = true;
  }
  void Reset() {
    thread_ = nullptr;
    if (resident_) {
      holdsThread_ = needsStart_ = paused_ = finished_ = autoDelete_ = false;
    } else {
      needsStart_ = true;
      paused_ = false;
      SetIdleSingleton();
    }
  }

 private:
  int32_t code_;
  bool resident_;
};

// A per-use graphic job (a layer job or a transition effect) as the list sees it: the state of
// the job base only; it finishes at its first step.
class GraphicJobDouble : public Dwarf {
 public:
  explicit GraphicJobDouble(int32_t code) : code_(code) {}
  int32_t GetJobCode() const override { return code_; }
  bool IsResident() const override { return false; }
  bool IsSingleton() const override { return false; }
  bool Start() override { return true; }
  bool Process() override {
    Finish();
    return false;
  }
  void Finish() override { finished_ = true; }

 private:
  int32_t code_;
};

// The maker of the doubles for every graphic code, installed for one test.
Dwarf* MakeGraphicJobDouble(int32_t code) {
  const bool layer = code == JobGrZome || code == JobBlend || code == JobBgsSplit;
  const bool effect = static_cast<uint32_t>(code) - static_cast<uint32_t>(JobEffect) <
                      static_cast<uint32_t>(kEffectTypeCount);
  return layer || effect ? new GraphicJobDouble(code) : nullptr;
}

class ScopedGraphicJobMaker {
 public:
  explicit ScopedGraphicJobMaker(GraphicJobMaker maker = &MakeGraphicJobDouble)
      : previous_(InstallGraphicJobMaker(maker)) {}
  ~ScopedGraphicJobMaker() { InstallGraphicJobMaker(previous_); }
  ScopedGraphicJobMaker(const ScopedGraphicJobMaker&) = delete;
  ScopedGraphicJobMaker& operator=(const ScopedGraphicJobMaker&) = delete;

 private:
  GraphicJobMaker previous_;
};

// A script core as far as jobs see it: 256 thread slots (some holding a thread), every core
// singleton and fade job, doubles for the graphic codes, and a record of the hold flags set.
// Threads are only ever passed around by pointer, so a thread is the address of its slot byte.
class FakeCore : public JobHost {
 public:
  FakeCore() {
    Keep(std::make_unique<SingletonDouble>(JobTextOut, false));
    Keep(std::make_unique<SingletonDouble>(JobClick, false));
    Keep(std::make_unique<SingletonDouble>(JobMenu, false));
    Keep(std::make_unique<WaitSoundDwarf>());
    Keep(std::make_unique<WaitTimeDwarf>());
    Keep(std::make_unique<SingletonDouble>(JobLogView, true));
    Keep(std::make_unique<ClickGotoDwarf>());
    Keep(std::make_unique<QuakeDwarf>());
    Keep(std::make_unique<MediaDwarf>());
    Keep(std::make_unique<SingletonDouble>(JobTextOff, true));
    Keep(std::make_unique<SingletonDouble>(JobTextSkip, true));
    Keep(std::make_unique<SingletonDouble>(JobTextAuto, true));
    Keep(std::make_unique<SingletonDouble>(JobSubmenu, true));
    Keep(std::make_unique<ScreenFadeDwarf>());
    // The game's voice job: the engine's list must never hand it out.
    Keep(std::make_unique<SingletonDouble>(JobTextVoice, true));
    Keep(std::make_unique<BgmFadeDwarf>());
    for (int32_t channel = 0; channel < kSeFadeChannels; ++channel) {
      fades_.push_back(std::make_unique<SeFadeDwarf>(channel));
    }
    for (int32_t n : {0, 3, 7, 200, 255}) present_[n] = true;
    previous_ = JobHost::Install(this);
  }
  ~FakeCore() override { JobHost::Install(previous_); }

  Thread* GetThread(int32_t number) override {
    EXPECT_GE(number, 0);
    EXPECT_LE(number, kMaxThreadNo);
    return present_[number] ? Slot(number) : nullptr;
  }
  int32_t GetThreadNo(const Thread* thread) override {
    return static_cast<int32_t>(reinterpret_cast<const char*>(thread) - slots_);
  }
  void HoldThread(Thread* thread) override { held.push_back(GetThreadNo(thread)); }
  Dwarf* GetSingletonJob(int32_t code) override {
    auto it = singletons_.find(code);
    return it != singletons_.end() ? it->second.get() : nullptr;
  }
  Dwarf* GetSeFadeJob(int32_t channel) override {
    EXPECT_GE(channel, 0);
    EXPECT_LT(channel, kSeFadeChannels);
    return fades_[static_cast<size_t>(channel)].get();
  }

  Thread* Slot(int32_t number) { return reinterpret_cast<Thread*>(&slots_[number]); }
  Dwarf* Singleton(int32_t code) { return singletons_.at(code).get(); }
  Dwarf* Fade(int32_t channel) { return fades_[static_cast<size_t>(channel)].get(); }

  std::vector<int32_t> held;

 private:
  void Keep(std::unique_ptr<Dwarf> job) {
    const int32_t code = job->GetJobCode();
    singletons_[code] = std::move(job);
  }

  char slots_[kMaxThreadNo + 1] = {};
  bool present_[kMaxThreadNo + 1] = {};
  std::map<int32_t, std::unique_ptr<Dwarf>> singletons_;
  std::vector<std::unique_ptr<SeFadeDwarf>> fades_;
  JobHost* previous_ = nullptr;
  // The graphic codes give doubles unless a test installs another maker.
  ScopedGraphicJobMaker graphicJobs_;
};

// A per-use job whose flags a test can set and whose calls it can count.
class ProbeJob : public Dwarf {
 public:
  explicit ProbeJob(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~ProbeJob() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  int32_t GetJobCode() const override { return JobGrZome; }
  bool IsResident() const override { return resident; }
  bool IsSingleton() const override { return singleton; }
  bool Start() override {
    ++starts;
    return true;
  }
  bool Process() override {
    ++processes;
    if (finishOnProcess) finished_ = true;
    if (onProcess) onProcess();
    return processResult;
  }
  void Finish() override {
    ++finishes;
    finished_ = true;
  }
  void SetFlags(bool holds, bool needsStart, bool paused, bool finished, bool autoDelete) {
    holdsThread_ = holds;
    needsStart_ = needsStart;
    paused_ = paused;
    finished_ = finished;
    autoDelete_ = autoDelete;
  }

  bool resident = false;
  bool singleton = false;
  bool processResult = true;
  bool finishOnProcess = false;
  std::function<void()> onProcess;
  int starts = 0;
  int processes = 0;
  int finishes = 0;

 private:
  int* destroyed_;
};

// ---- the JobCode table ----

TEST(JobByCode, SingletonCodesGiveTheCoresInstances) {
  FakeCore core;
  TJobList list(&core);
  struct Case {
    int32_t code;
    bool resident;
  };
  const Case cases[] = {
      {JobTextOut, false},  {JobClick, false},     {JobMenu, false},      {JobWaitSound, false},
      {JobWaitTime, false}, {JobLogView, true},    {JobClickGoto, false}, {JobQuake, false},
      {JobMedia, false},    {JobTextOff, true},    {JobTextSkip, true},   {JobTextAuto, true},
      {JobSubmenu, true},   {JobScreenFade, false}, {JobBgmFade, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Dwarf* job = list.JobByCode(c.code);
    ASSERT_EQ(job, core.Singleton(c.code));
    EXPECT_EQ(job->GetJobCode(), c.code);
    EXPECT_TRUE(job->IsSingleton());
    EXPECT_EQ(job->IsResident(), c.resident);
    // Singletons are constructed finished, not holding and not auto-delete.
    EXPECT_TRUE(job->IsFinished());
    EXPECT_FALSE(job->HoldsThread());
    EXPECT_FALSE(job->IsAutoDelete());
  }
}

TEST(JobByCode, FadeCodesGiveTheFadeOfTheirChannel) {
  FakeCore core;
  TJobList list(&core);
  for (int32_t channel : {0, 1, 43, 254, 255}) {
    SCOPED_TRACE(channel);
    Dwarf* job = list.JobByCode(JobSeFade + channel);
    ASSERT_EQ(job, core.Fade(channel));
    EXPECT_EQ(job->GetJobCode(), JobSeFade + channel);
    EXPECT_EQ(static_cast<SeFadeDwarf*>(job)->GetChannel(), channel);
    EXPECT_TRUE(job->IsSingleton());
    EXPECT_FALSE(job->IsResident());
  }
  EXPECT_EQ(list.JobByCode(512), core.Fade(255));
  EXPECT_EQ(list.JobByCode(513), nullptr);
}

TEST(JobByCode, PerUseCodesGiveNewJobsOfTheSceneClasses) {
  FakeCore core;
  TJobList list(&core);
  ScopedGraphicJobMaker scene(&MakeSceneGraphicJob);
  struct Case {
    int32_t code;
    std::type_index type;
    int32_t jobCode;
  };
  const Case cases[] = {
      {0x4000, typeid(GrZomeDwarf), JobGrZome},
      {0x4001, typeid(GdeBlendMode0), 0xC001},  // bit 14 alone reaches the effects
      {0x4002, typeid(BlendDwarf), JobBlend},
      {0x4003, typeid(BgsSplitDwarf), JobBgsSplit},
      {0x4004, typeid(GdeMaskRamp), 0xC004},
      {0x4011, typeid(GdeScrollUp), 0xC011},
      {0x8000, typeid(GdeCut), 0xC000},  // so does bit 15 alone
      {0x800D, typeid(GdeAMask), 0xC00D},
      {0xC000, typeid(GdeCut), 0xC000},
      {0xC011, typeid(GdeScrollUp), 0xC011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<Dwarf> first(list.JobByCode(c.code));
    std::unique_ptr<Dwarf> second(list.JobByCode(c.code));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TypeOf(first.get()), c.type);
    EXPECT_EQ(first->GetJobCode(), c.jobCode);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(first->IsSingleton());
    EXPECT_FALSE(first->IsResident());
    EXPECT_TRUE(first->IsAutoDelete());
    EXPECT_TRUE(first->HoldsThread());
    EXPECT_TRUE(first->NeedsStart());
    EXPECT_FALSE(first->IsFinished());
    EXPECT_EQ(first->GetThread(), nullptr);
  }
}

// Without a scene (no maker installed) the layer jobs and the effects name no job: a command
// gets none, and a saved list naming one is damage.
TEST(JobByCode, WithoutASceneGraphicCodesNameNoJob) {
  FakeCore core;
  TJobList list(&core);
  ScopedGraphicJobMaker none(nullptr);
  for (int32_t code : std::initializer_list<int32_t>{JobGrZome, JobBlend, JobBgsSplit, 0x4001, 0x8000, 0xC000, 0xC011}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(list.JobByCode(code), nullptr);
    EXPECT_EQ(list.CreateJob(code, core.Slot(3)), nullptr);
  }
  EXPECT_EQ(list.NewEffect(5), nullptr);
  EXPECT_EQ(list.CreateEffect(5, core.Slot(3)), nullptr);
  const Bytes zoom = {0x80, 0x00, 0x40, 0x00, 0x00, kD, kW, 0x03, 0x13, kD, kW};
  LoadFixture load(zoom);
  ExpectDamage([&] { list.ReadJob(load.archive()); });
}

TEST(JobByCode, CodesThatNameNoJobGiveNull) {
  FakeCore core;
  TJobList list(&core);
  const int32_t codes[] = {
      0,       -1,     16,      255,    JobTextVoice,  // 15: only the game's list knows it
      513,     1000,   0x3FFF,  0x4012, 0x4FFF,        // above 0xC011 once the bits are set
      0xC012,  0xFFFF, 0x10000, 0x1C000, static_cast<int32_t>(0x8000C001u), INT32_MIN,
  };
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(list.JobByCode(code), nullptr);
  }
}

TEST(JobByCode, SingletonsTheCoreLacksGiveNull) {
  TJobList list(nullptr);
  ScopedGraphicJobMaker doubles;
  EXPECT_EQ(list.JobByCode(JobTextOut), nullptr);
  EXPECT_EQ(list.JobByCode(JobSeFade), nullptr);
  std::unique_ptr<Dwarf> job(list.JobByCode(JobGrZome));
  EXPECT_NE(job, nullptr);
}

TEST(NewEffect, EveryTypeGivesTheSceneEffectOfItsCode) {
  TJobList list(nullptr);
  ScopedGraphicJobMaker scene(&MakeSceneGraphicJob);
  for (int32_t type = 0; type < kEffectTypeCount; ++type) {
    SCOPED_TRACE(type);
    // The type alone and the full code give the same effect.
    for (int32_t code : {type, JobEffect + type}) {
      std::unique_ptr<Dwarf> job(list.NewEffect(code));
      ASSERT_NE(job, nullptr);
      EXPECT_NE(dynamic_cast<GrDwarfEffect*>(job.get()), nullptr);
      EXPECT_EQ(job->GetJobCode(), JobEffect + type);
    }
  }
  EXPECT_EQ(list.NewEffect(0x12), nullptr);
  EXPECT_EQ(list.NewEffect(0xC012), nullptr);
  EXPECT_EQ(list.NewEffect(-1), nullptr);
}

// The installed maker is asked for every graphic code; a code it has no class for names no job,
// and other codes never reach it.
Dwarf* TestGraphicMaker(int32_t code) {
  if (code == JobEffect + 5) return new GraphicJobDouble(0x1234);
  if (code == JobGrZome) return new GraphicJobDouble(JobGrZome);
  return nullptr;
}

TEST(NewEffect, TheInstalledMakerIsAsked) {
  TJobList list(nullptr);
  GraphicJobMaker previous = InstallGraphicJobMaker(&TestGraphicMaker);
  std::unique_ptr<Dwarf> made(list.NewEffect(5));
  std::unique_ptr<Dwarf> none(list.NewEffect(6));
  std::unique_ptr<Dwarf> zoom(list.JobByCode(JobGrZome));
  std::unique_ptr<Dwarf> blend(list.JobByCode(JobBlend));
  EXPECT_EQ(InstallGraphicJobMaker(previous), &TestGraphicMaker);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetJobCode(), 0x1234);
  EXPECT_EQ(none, nullptr);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->GetJobCode(), JobGrZome);
  EXPECT_EQ(blend, nullptr);
}

TEST(CreateJob, GivesTheOwnerOnlyToAJobItFinds) {
  FakeCore core;
  TJobList list(&core);
  Dwarf* text = list.CreateJob(JobTextOut, core.Slot(3));
  EXPECT_EQ(text->GetThread(), core.Slot(3));
  std::unique_ptr<Dwarf> zoom(list.CreateJob(JobGrZome, core.Slot(7)));
  EXPECT_EQ(zoom->GetThread(), core.Slot(7));
  EXPECT_EQ(list.CreateJob(JobTextVoice, core.Slot(3)), nullptr);
  EXPECT_EQ(core.Singleton(JobTextVoice)->GetThread(), nullptr);

  std::unique_ptr<Dwarf> scroll(list.CreateEffect(0x0E, core.Slot(0)));
  EXPECT_EQ(TypeOf(scroll.get()), std::type_index(typeid(GraphicJobDouble)));
  EXPECT_EQ(scroll->GetJobCode(), 0xC00E);
  EXPECT_EQ(scroll->GetThread(), core.Slot(0));
  EXPECT_EQ(list.CreateEffect(0x12, core.Slot(0)), nullptr);
}

// ---- the job base ----

TEST(DwarfStep, StartsOnceThenProcessesAndHoldsTheOwner) {
  FakeCore core;
  ProbeJob job;
  job.SetThread(core.Slot(7));
  job.processResult = false;
  EXPECT_FALSE(job.Step());
  EXPECT_EQ(job.starts, 1);
  EXPECT_EQ(job.processes, 1);
  EXPECT_FALSE(job.NeedsStart());
  job.processResult = true;
  EXPECT_TRUE(job.Step());
  EXPECT_EQ(job.starts, 1);
  EXPECT_EQ(job.processes, 2);
  EXPECT_EQ(core.held, (std::vector<int32_t>{7, 7}));
}

TEST(DwarfStep, PausedOrFinishedJobsDoNothing) {
  FakeCore core;
  struct Case {
    bool paused;
    bool finished;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    ProbeJob job;
    job.SetThread(core.Slot(3));
    job.SetFlags(true, true, c.paused, c.finished, true);
    job.processResult = false;
    EXPECT_TRUE(job.Step());
    EXPECT_EQ(job.starts, 0);
    EXPECT_EQ(job.processes, 0);
    EXPECT_TRUE(job.NeedsStart());
  }
  EXPECT_TRUE(core.held.empty());

  ProbeJob paused;
  paused.SetFlags(true, true, true, false, true);
  paused.Resume();
  EXPECT_FALSE(paused.IsPaused());
  paused.Step();
  EXPECT_EQ(paused.processes, 1);
}

TEST(DwarfStep, NoHoldWithoutOwnerOrWhenNotHolding) {
  FakeCore core;
  ProbeJob ownerless;
  ownerless.Step();
  ProbeJob notHolding;
  notHolding.SetThread(core.Slot(3));
  notHolding.SetFlags(false, true, false, false, true);
  notHolding.Step();
  EXPECT_EQ(ownerless.processes, 1);
  EXPECT_EQ(notHolding.processes, 1);
  EXPECT_TRUE(core.held.empty());
}

TEST(DwarfSerialize, FlagByteHasOneBitPerFlag) {
  FakeCore core;
  struct Case {
    bool holds, needsStart, paused, finished, autoDelete;
    uint8_t byte;
  };
  const Case cases[] = {
      {false, false, false, false, false, 0x00}, {true, false, false, false, false, 0x01},
      {false, true, false, false, false, 0x02},  {false, false, true, false, false, 0x04},
      {false, false, false, true, false, 0x08},  {false, false, false, false, true, 0x10},
      {true, true, true, true, true, 0x1F},      {true, true, false, false, true, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    ProbeJob job;
    job.SetFlags(c.holds, c.needsStart, c.paused, c.finished, c.autoDelete);
    const Bytes expected = {kD, kW, 0xFF, c.byte, kD, kW};  // no owner: ThreadNo -1
    EXPECT_EQ(Store([&](TArchive* a) { job.Serialize(a); }), expected);

    ProbeJob loaded;
    loaded.SetFlags(!c.holds, !c.needsStart, !c.paused, !c.finished, !c.autoDelete);
    LoadFixture load(expected);
    loaded.Serialize(load.archive());
    EXPECT_EQ(loaded.HoldsThread(), c.holds);
    EXPECT_EQ(loaded.NeedsStart(), c.needsStart);
    EXPECT_EQ(loaded.IsPaused(), c.paused);
    EXPECT_EQ(loaded.IsFinished(), c.finished);
    EXPECT_TRUE(loaded.IsAutoDelete());  // a per-use job, whatever the byte says
    EXPECT_EQ(load.position(), expected.size());
  }
}

// Found by fuzzing: the AutoDelete bit of a save was taken for every job. On a singleton or
// resident job the job list then deleted a job the core still owned (used after free at the next
// snapshot or shutdown); cleared on a per-use job, the job leaked. The kind decides.
TEST(DwarfSerialize, AutoDeleteFollowsTheJobKindNotTheSave) {
  FakeCore core;
  struct Case {
    const char* kind;
    bool resident, singleton, autoDelete;
  };
  const Case cases[] = {
      {"per use", false, false, true},
      {"singleton", false, true, false},
      {"resident", true, false, false},
  };
  for (const Case& c : cases) {
    for (uint8_t flags : {uint8_t{0x00}, uint8_t{0x08}, uint8_t{0x10}, uint8_t{0x18}, uint8_t{0x1F}}) {
      SCOPED_TRACE(testing::Message() << c.kind << " flags " << static_cast<int>(flags));
      ProbeJob job;
      job.resident = c.resident;
      job.singleton = c.singleton;
      job.SetFlags(false, false, false, false, c.autoDelete);
      LoadFixture load({kD, kW, 0xFF, flags, kD, kW});
      job.Serialize(load.archive());
      EXPECT_EQ(job.IsAutoDelete(), c.autoDelete);
      EXPECT_EQ(job.IsFinished(), (flags & 0x08) != 0);
    }
  }
}

// A singleton loaded finished is unlinked by the list's step but never deleted: the core owns it.
TEST(DwarfSerialize, ALoadedFinishedSingletonSurvivesTheListStep) {
  FakeCore core;
  int destroyed = 0;
  ProbeJob job(&destroyed);
  job.singleton = true;
  LoadFixture load({kD, kW, 0xFF, 0x18, kD, kW});
  job.Serialize(load.archive());
  TJobList list(&core);
  list.Add(&job);
  list.StepJobs();
  EXPECT_FALSE(list.Contains(&job));
  EXPECT_EQ(destroyed, 0);
}

TEST(DwarfSerialize, FlagByte0x0ALoadsFinishedAndNeedingStartOnly) {
  ProbeJob job;
  LoadFixture load({kD, kW, 0xFF, 0x0A, kD, kW});
  job.Serialize(load.archive());
  EXPECT_FALSE(job.HoldsThread());
  EXPECT_TRUE(job.NeedsStart());
  EXPECT_FALSE(job.IsPaused());
  EXPECT_TRUE(job.IsFinished());
  EXPECT_TRUE(job.IsAutoDelete());  // per use: the kind, not the byte
}

TEST(DwarfSerialize, OwnerIsStoredByItsNumber) {
  FakeCore core;
  struct Case {
    int32_t thread;
    Bytes threadNo;
  };
  const Case cases[] = {{0, {0x00}}, {7, {0x07}}, {200, {0x80, 0xC8, 0x00, 0x00, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    ProbeJob job;
    job.SetThread(core.Slot(c.thread));
    job.SetFlags(true, false, false, false, true);
    Bytes expected = {kD, kW};
    expected.insert(expected.end(), c.threadNo.begin(), c.threadNo.end());
    expected.insert(expected.end(), {0x11, kD, kW});
    EXPECT_EQ(Store([&](TArchive* a) { job.Serialize(a); }), expected);

    ProbeJob loaded;
    LoadFixture load(expected);
    loaded.Serialize(load.archive());
    EXPECT_EQ(loaded.GetThread(), core.Slot(c.thread));
  }
}

TEST(DwarfSerialize, LoadedThreadNumbers) {
  FakeCore core;
  struct Case {
    Bytes threadNo;
    int32_t owner;  // thread slot afterwards; -1 = none, -2 = the owner set before (9)
  };
  const Case cases[] = {
      {{0x03}, 3},
      {{0xFF}, -2},                          // -1 keeps the owner
      {{0xFB}, -2},                          // so does any negative number
      {{0x80, 0x00, 0x00, 0x00, 0x80}, -2},  // INT32_MIN
      {{0x05}, -1},                          // an empty slot: no owner
      {{0x80, 0xFF, 0x00, 0x00, 0x00}, 255},
  };
  for (const Case& c : cases) {
    Bytes bytes = {kD, kW};
    bytes.insert(bytes.end(), c.threadNo.begin(), c.threadNo.end());
    bytes.insert(bytes.end(), {0x00, kD, kW});
    ProbeJob job;
    job.SetThread(core.Slot(9));
    LoadFixture load(bytes);
    job.Serialize(load.archive());
    Thread* expected = c.owner == -2 ? core.Slot(9) : c.owner == -1 ? nullptr : core.Slot(c.owner);
    EXPECT_EQ(job.GetThread(), expected);
  }
}

TEST(DwarfSerialize, ThreadNumberBeyondTheSlotsIsDamage) {
  FakeCore core;
  const Bytes numbers[] = {{0x80, 0x00, 0x01, 0x00, 0x00},   // 256
                           {0x80, 0xFF, 0xFF, 0xFF, 0x7F}};  // INT32_MAX
  for (const Bytes& number : numbers) {
    Bytes bytes = {kD, kW};
    bytes.insert(bytes.end(), number.begin(), number.end());
    bytes.insert(bytes.end(), {0x00, kD, kW});
    ProbeJob job;
    LoadFixture load(bytes);
    ExpectDamage([&] { job.Serialize(load.archive()); });
    EXPECT_EQ(job.GetThread(), nullptr);
  }
}

// ---- saving and loading jobs ----

TEST(WriteJob, StoredForms) {
  FakeCore core;
  TJobList list(&core);
  GraphicJobDouble zoom(JobGrZome);
  zoom.SetThread(core.Slot(3));
  GraphicJobDouble scroll(0xC00E);
  struct Case {
    const char* name;
    Dwarf* job;
    Bytes bytes;
  };
  const Case cases[] = {
      {"end mark", nullptr, {0x00}},
      {"resident", core.Singleton(JobLogView), {}},
      {"singleton", core.Singleton(JobTextOut), {0x01}},
      {"music fade", core.Singleton(JobBgmFade), {0x80, 0x00, 0x01, 0x00, 0x00}},
      {"voice fade", core.Fade(255), {0x80, 0x00, 0x02, 0x00, 0x00}},
      {"per use", &zoom, {0x80, 0x00, 0x40, 0x00, 0x00, kD, kW, 0x03, 0x13, kD, kW}},
      {"effect", &scroll, {0x80, 0x0E, 0xC0, 0x00, 0x00, kD, kW, 0xFF, 0x13, kD, kW}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool result = false;
    EXPECT_EQ(Store([&](TArchive* a) { result = list.WriteJob(a, c.job); }), c.bytes);
    EXPECT_TRUE(result);
  }
}

TEST(SerializeJobs, ListOfResidentJobsOnlyIsTheEndMark) {
  FakeCore core;
  TJobList list(&core);
  for (int32_t code : {JobLogView, JobTextOff, JobTextSkip, JobTextAuto, JobSubmenu}) {
    list.Add(core.Singleton(code));
  }
  EXPECT_EQ(Store([&](TArchive* a) { list.SerializeJobs(a); }), Bytes{0x00});
}

TEST(SerializeJobs, RoundTripOfAMixedList) {
  FakeCore core;
  TJobList list(&core);
  list.Add(core.Singleton(JobLogView));
  list.Add(core.Singleton(JobTextOut));
  GraphicJobDouble zoom(JobGrZome);
  zoom.SetThread(core.Slot(3));
  list.Add(&zoom);
  list.Add(core.Fade(2));
  GraphicJobDouble scroll(0xC011);
  scroll.SetThread(core.Slot(0));
  scroll.Step();  // the double finishes at its first step
  list.Add(&scroll);

  const Bytes expected = {
      0x01,                                                       // TextOutDwarf by code
      0x80, 0x00, 0x40, 0x00, 0x00, kD, kW, 0x03, 0x13, kD, kW,  // the zoom job, thread 3
      0x80, 0x03, 0x01, 0x00, 0x00,                               // the fade of channel 2
      0x80, 0x11, 0xC0, 0x00, 0x00, kD, kW, 0x00, 0x19, kD, kW,  // an effect, thread 0
      0x00,                                                       // end
  };
  EXPECT_EQ(Store([&](TArchive* a) { list.SerializeJobs(a); }), expected);

  // A core after a reset lists only its resident jobs.
  TJobList loaded(&core);
  loaded.Add(core.Singleton(JobLogView));
  LoadFixture load(expected);
  loaded.SerializeJobs(load.archive());
  EXPECT_EQ(load.position(), expected.size());
  ASSERT_EQ(loaded.GetCount(), 5u);
  std::vector<Dwarf*> jobs(loaded.GetJobs().begin(), loaded.GetJobs().end());
  EXPECT_EQ(jobs[0], core.Singleton(JobLogView));
  EXPECT_EQ(jobs[1], core.Singleton(JobTextOut));
  EXPECT_EQ(TypeOf(jobs[2]), std::type_index(typeid(GraphicJobDouble)));
  EXPECT_EQ(jobs[2]->GetJobCode(), JobGrZome);
  EXPECT_NE(jobs[2], &zoom);
  EXPECT_EQ(jobs[2]->GetThread(), core.Slot(3));
  EXPECT_TRUE(jobs[2]->HoldsThread());
  EXPECT_TRUE(jobs[2]->NeedsStart());
  EXPECT_TRUE(jobs[2]->IsAutoDelete());
  EXPECT_EQ(jobs[3], core.Fade(2));
  EXPECT_EQ(TypeOf(jobs[4]), std::type_index(typeid(GraphicJobDouble)));
  EXPECT_EQ(jobs[4]->GetJobCode(), 0xC011);
  EXPECT_EQ(jobs[4]->GetThread(), core.Slot(0));
  EXPECT_FALSE(jobs[4]->NeedsStart());
  EXPECT_TRUE(jobs[4]->IsFinished());
  loaded.DeleteOwnedAndEmpty();
}

TEST(ReadJob, DamageCreatesNoJob) {
  FakeCore core;
  TJobList list(&core);
  list.Add(core.Singleton(JobLogView));
  list.Add(core.Singleton(JobClick));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"unknown code", {0x10}},
      {"the game's voice job", {0x0F}},
      {"beyond the fades", {0x80, 0x01, 0x02, 0x00, 0x00}},
      {"beyond the effects", {0x80, 0x12, 0x40, 0x00, 0x00}},
      {"negative code", {0xC0}},
      {"resident job", {0x06}},
      {"singleton listed already", {0x02}},
      // A per-use job whose state is cut short or out of step is deleted again (the leak
      // checker sees it otherwise).
      {"state cut short", {0x80, 0x00, 0x40, 0x00, 0x00, kD}},
      {"state out of step", {0x80, 0x00, 0x40, 0x00, 0x00, 0x54, 0x68, 0x00, 0x00, 0x54, 0x68}},
      {"owner beyond the slots", {0x80, 0x00, 0x40, 0x00, 0x00, kD, kW, 0x80, 0x00, 0x01, 0x00,
                                  0x00, 0x13, kD, kW}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFixture load(c.bytes);
    ExpectDamage([&] { list.ReadJob(load.archive()); });
    EXPECT_EQ(list.GetCount(), 2u);
  }
}

TEST(ReadJob, EndMarkAndSingletons) {
  FakeCore core;
  TJobList list(&core);
  LoadFixture load({0x00, 0x07, 0x80, 0x00, 0x01, 0x00, 0x00});
  EXPECT_EQ(list.ReadJob(load.archive()), nullptr);
  EXPECT_EQ(list.ReadJob(load.archive()), core.Singleton(JobClickGoto));
  EXPECT_EQ(list.ReadJob(load.archive()), core.Singleton(JobBgmFade));
  // A stream that has run out reads as the end mark.
  EXPECT_EQ(list.ReadJob(load.archive()), nullptr);
}

// ---- the list ----

TEST(JobListSteps, FinishedJobsAreUnlinkedAndAutoDeleteOnesDeleted) {
  FakeCore core;
  TJobList list(&core);
  int destroyed = 0;
  auto* perUse = new ProbeJob(&destroyed);
  perUse->finishOnProcess = true;
  ProbeJob kept;  // finishes but is not auto-delete
  kept.SetFlags(true, true, false, false, false);
  kept.finishOnProcess = true;
  ProbeJob running;
  ProbeJob appended;
  running.onProcess = [&] {
    if (!list.Contains(&appended)) list.Add(&appended);
  };
  list.Add(perUse);
  list.Add(&kept);
  list.Add(&running);

  list.StepJobs();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(kept.processes, 1);
  EXPECT_EQ(running.processes, 1);
  EXPECT_EQ(appended.processes, 1);  // appended during the walk: stepped in the same pass
  EXPECT_EQ(list.GetJobs(), (std::list<Dwarf*>{&running, &appended}));
  list.StepJobs();
  EXPECT_EQ(running.processes, 2);
}

TEST(JobListSteps, ResidentSingletonsStayListedAfterReset) {
  FakeCore core;
  TJobList list(&core);
  auto* logView = static_cast<SingletonDouble*>(core.Singleton(JobLogView));
  auto* textOut = static_cast<SingletonDouble*>(core.Singleton(JobTextOut));
  list.Add(logView);
  logView->Reset();
  EXPECT_FALSE(logView->IsFinished());
  EXPECT_FALSE(logView->HoldsThread());
  EXPECT_FALSE(logView->IsAutoDelete());
  // A non-resident singleton that somehow got armed finishes at its first step and is unlinked,
  // not deleted.
  textOut->SetThread(core.Slot(3));
  list.Add(textOut);
  list.StepJobs();
  list.StepJobs();
  EXPECT_EQ(list.GetJobs(), (std::list<Dwarf*>{logView}));
  textOut->Reset();
  EXPECT_EQ(textOut->GetThread(), nullptr);
  EXPECT_TRUE(textOut->IsFinished());
  EXPECT_TRUE(textOut->NeedsStart());
}

// A job with an idle state: its byte Busy is 0 and the shared condition of its key holds.
class IdleProbeJob : public ProbeJob {
 public:
  IdleProbeJob(const void* key, bool (*shared)(Dwarf&)) {
    SetFlags(false, false, false, false, false);
    probe_.WatchZero(Busy);
    probe_.Shared = shared;
    probe_.SharedKey = key;
    idleProbe_ = &probe_;
  }
  uint8_t Busy = 0;

 private:
  TIdleProbe probe_;
};

// The shared condition of the jobs below, counting how often the walk asks for it.
struct {
  bool holds = true;
  int asked = 0;
} gShared;
bool SharedCondition(Dwarf&) {
  ++gShared.asked;
  return gShared.holds;
}

TEST(JobListSteps, AnIdleJobIsNotSteppedAndTheSharedConditionIsAskedOnceUntilAJobSteps) {
  FakeCore core;
  TJobList list(&core);
  const char keyA = 0;
  const char keyB = 0;
  IdleProbeJob a1(&keyA, SharedCondition);
  IdleProbeJob a2(&keyA, SharedCondition);
  ProbeJob plain;  // no probe: always stepped
  IdleProbeJob a3(&keyA, SharedCondition);
  IdleProbeJob b1(&keyB, SharedCondition);
  IdleProbeJob a4(&keyA, SharedCondition);
  std::vector<IdleProbeJob*> idle{&a1, &a2, &a3, &b1, &a4};
  for (Dwarf* job : std::initializer_list<Dwarf*>{&a1, &a2, &plain, &a3, &b1, &a4}) list.Add(job);
  auto processes = [&] {
    std::vector<int> counts;
    for (const IdleProbeJob* job : idle) counts.push_back(job->processes);
    return counts;
  };

  // a1 asks, a2 takes it over; after the plain job a3 asks again; b1 has its own key, and a4
  // asks after b1's answer.
  gShared = {true, 0};
  list.StepJobs();
  EXPECT_EQ(processes(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(plain.processes, 1);
  EXPECT_EQ(gShared.asked, 4);
  // Nothing is kept from one walk to the next.
  list.StepJobs();
  EXPECT_EQ(gShared.asked, 8);

  // A paused or finished job is stepped, and then does nothing: it does not hold its owner.
  struct Case {
    const char* what;
    std::function<void(FakeCore&)> set;
    std::vector<int> stepped;
    std::vector<int32_t> held;
  };
  const Case cases[] = {
      {"a busy byte", [&](FakeCore&) { a2.Busy = 1; }, {0, 1, 0, 0, 0}, {}},
      {"the condition not holding", [&](FakeCore&) { gShared.holds = false; }, {1, 1, 1, 1, 1}, {}},
      {"not started", [&](FakeCore&) { a3.SetFlags(false, true, false, false, false); },
       {0, 0, 1, 0, 0}, {}},
      {"paused",
       [&](FakeCore& fresh) {
         a1.SetFlags(true, false, true, false, false);
         a1.SetThread(fresh.Slot(3));
       },
       {0, 0, 0, 0, 0}, {}},
      {"finished: unlinked",
       [&](FakeCore& fresh) {
         b1.SetFlags(true, false, false, true, false);
         b1.SetThread(fresh.Slot(3));
       },
       {0, 0, 0, 0, 0}, {}},
      {"holding", [&](FakeCore& fresh) {
         a4.SetFlags(true, false, false, false, false);
         a4.SetThread(fresh.Slot(7));
       },
       {0, 0, 0, 0, 0}, {7}},
  };
  for (const Case& c : cases) {
    FakeCore fresh;
    TJobList walk(&fresh);
    for (IdleProbeJob* job : idle) {
      job->SetFlags(false, false, false, false, false);
      job->SetThread(nullptr);
      job->Busy = 0;
      job->processes = 0;
      walk.Add(job);
    }
    gShared = {true, 0};
    c.set(fresh);
    walk.StepJobs();
    EXPECT_EQ(processes(), c.stepped) << c.what;
    EXPECT_EQ(fresh.held, c.held) << c.what;
    EXPECT_EQ(walk.Contains(&b1), !b1.IsFinished()) << c.what;
  }
}

TEST(JobListReset, NonResidentJobsLeaveAndAutoDeleteOnesAreDeleted) {
  FakeCore core;
  TJobList list(&core);
  int destroyed = 0;
  ProbeJob resident;
  resident.resident = true;
  resident.SetFlags(false, false, false, false, false);
  ProbeJob singleton;
  singleton.singleton = true;
  singleton.SetFlags(false, true, false, false, false);
  list.Add(new ProbeJob(&destroyed));
  list.Add(&resident);
  list.Add(&singleton);
  list.Add(new ProbeJob(&destroyed));
  list.RemoveNonResident();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(list.GetJobs(), (std::list<Dwarf*>{&resident}));
}

TEST(JobListFinish, FinishesEveryJobButTheOneKept) {
  TJobList list(nullptr);
  ProbeJob a, b, c;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  list.FinishJobsExcept(&b);
  EXPECT_EQ(a.finishes, 1);
  EXPECT_EQ(b.finishes, 0);
  EXPECT_EQ(c.finishes, 1);
  list.FinishJobsExcept(nullptr);
  EXPECT_EQ(b.finishes, 1);
  EXPECT_TRUE(list.Unlink(&b));
  EXPECT_FALSE(list.Unlink(&b));
  EXPECT_EQ(list.GetCount(), 2u);
}

TEST(JobListClear, DeletesOnlyJobsNobodyElseOwns) {
  TJobList list(nullptr);
  int destroyed = 0;
  ProbeJob resident(&destroyed);
  resident.resident = true;
  ProbeJob singleton(&destroyed);
  singleton.singleton = true;
  singleton.SetFlags(false, true, false, true, false);
  list.Add(&resident);
  list.Add(new ProbeJob(&destroyed));
  list.Add(&singleton);
  list.DeleteOwnedAndEmpty();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
