// The archive serializer loading each kind of saved object, the first input byte choosing which:
// a script thread, a value stack, the variable areas G and C, a job list, one message frame, the
// scene's layers, the document set and the core's singleton jobs. What loads is written again;
// objects of the engine are reset after each input.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"
#include "engine/core.h"
#include "engine/job.h"
#include "engine/job_list.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "engine/value.h"
#include "fuzz/fuzz_engine.h"
#include "scene/doc_frame.h"

namespace {

enum Kind : uint8_t {
  KindThread,
  KindValueStack,
  KindAreaG,
  KindAreaC,
  KindJobList,
  KindDocFrame,
  KindGraphic,
  KindDocuments,
  KindSingleton,
  KindCount,
};

// Loads (or, with a storing archive, saves) one object of the kind.
void Serialize(uint8_t kind, uint8_t detail, TArchive* archive) {
  fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
  gCore& core = e.Core();
  gMemory* memory = e.Engine().GetMemory();
  switch (kind) {
    case KindThread: {
      if (archive->IsStoring()) {
        if (Thread* t = core.GetThread(0)) t->Serialize(archive);
        return;
      }
      Thread thread(&core);
      thread.Serialize(archive);
      TMemoryStream again;
      TArchive out(&again, true);
      thread.Serialize(&out);
      return;
    }
    case KindValueStack: {
      if (archive->IsStoring()) {
        ValueStack stack;
        stack.Push(std::make_unique<TIntValue>(7));
        stack.Push(std::make_unique<TStrValue>("text"));
        stack.Serialize(archive, memory);
        return;
      }
      ValueStack stack;
      stack.Serialize(archive, memory);
      while (TValue* v = stack.Pop()) {
        try {
          (void)v->GetInt();
        } catch (TError&) {
        }
        delete v;
      }
      return;
    }
    case KindAreaG:
      memory->SerializeAreaG(archive);
      return;
    case KindAreaC:
      memory->SerializeAreaC(archive);
      return;
    case KindJobList: {
      TJobList list(&core);
      list.SerializeJobs(archive);
      if (archive->IsLoading()) list.StepJobs();
      return;
    }
    case KindDocFrame: {
      static gDocFrame frame(3);
      if (archive->IsLoading()) frame.Reset();
      frame.Serialize(archive);
      return;
    }
    case KindGraphic:
      e.Engine().GetGraphic()->Serialize(archive);
      return;
    case KindDocuments:
      e.Engine().GetDoc()->Serialize(archive);
      return;
    case KindSingleton: {
      static const int32_t kCodes[] = {JobTextOut, JobClick,    JobMenu,     JobWaitSound,
                                       JobWaitTime, JobLogView, JobClickGoto, JobQuake,
                                       JobMedia,   JobTextOff,  JobTextSkip, JobTextAuto,
                                       JobSubmenu, JobScreenFade, JobBgmFade};
      Dwarf* job = core.GetSingletonJob(kCodes[detail % std::size(kCodes)]);
      if (job != nullptr) job->Serialize(archive);
      return;
    }
    default:
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::FuzzEngine& e = fuzz::FuzzEngine::Get();
  const uint8_t kind = data[0] % KindCount;
  const uint8_t detail = data[1];
  std::vector<uint8_t> bytes(data + 2, data + size);
  TMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  bool loaded = false;
  try {
    TArchive archive(&stream, false);
    Serialize(kind, detail, &archive);
    loaded = true;
  } catch (TError&) {
  }
  if (loaded) {
    try {
      (void)fuzz::FuzzEngine::Saved([&](TArchive* a) { Serialize(kind, detail, a); });
    } catch (TError&) {
    }
  }
  if (kind == KindGraphic) e.Engine().GetGraphic()->Reset();
  if (kind == KindDocuments) e.Engine().GetDoc()->Reset();
  if (kind == KindSingleton || kind == KindJobList) {
    // A loaded singleton may now be listed or armed: play a frame, then start again.
    e.Frames(1);
    e.Restart();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  fuzz::FuzzEngine::Get();
  for (uint8_t kind = 0; kind < KindCount; ++kind) {
    const std::string saved =
        fuzz::FuzzEngine::Saved([&](TArchive* a) { Serialize(kind, 1, a); });
    seeds.push_back(std::string{static_cast<char>(kind), '\x01'} + saved);
  }
  return seeds;
}
