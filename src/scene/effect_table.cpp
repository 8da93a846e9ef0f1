// The layer jobs and the transition effects by type, as the job lists make them.
#include <cstdint>

#include "engine/job_list.h"
#include "scene/blend_effect.h"
#include "scene/effect.h"
#include "scene/layer_jobs.h"
#include "scene/mask_effects.h"
#include "scene/scroll_effect.h"
#include "scene/slice_effect.h"

namespace {

// Turns a job code into a new heap object: three layer jobs are matched directly, transition
// effects go through a table of makers, and the job lists reach both through one installed
// function pointer.
template <class T>
Dwarf* Make() {
  return new T;
}

using Maker = Dwarf* (*)();
// The position is the effect type, so order matters: type 4 makes GdeMaskRamp. A missing entry
// would leave a null pointer that the lookup below calls.
constexpr Maker kEffects[kEffectTypeCount] = {
    Make<GdeCut>,          Make<GdeBlendMode0>,   Make<GdeBlendMode2>,
    Make<GdeBlendMode6>,   Make<GdeMaskRamp>,     Make<GdeMaskRampReverse>,
    Make<GdeMaskTriangle>, Make<GdeMaskDiagonal>, Make<GdeMaskDiagonalReverse>,
    Make<GdeSliceInX>,     Make<GdeSliceOutX>,    Make<GdeSliceInY>,
    Make<GdeSliceOutY>,    Make<GdeAMask>,        Make<GdeScrollRight>,
    Make<GdeScrollLeft>,   Make<GdeScrollDown>,   Make<GdeScrollUp>,
};

}  // namespace

Dwarf* MakeSceneGraphicJob(int32_t code) {
  switch (code) {
    case JobGrZome: return new GrZomeDwarf;
    case JobBlend: return new BlendDwarf;
    case JobBgsSplit: return new BgsSplitDwarf;
    default: break;
  }
  // Unsigned, so one comparison rejects both sides: JobEffect - 1 wraps to 0xFFFFFFFF, while
  // JobEffect + 17 gives 17, the last entry.
  const uint32_t type = static_cast<uint32_t>(code) - static_cast<uint32_t>(JobEffect);
  if (type >= static_cast<uint32_t>(kEffectTypeCount)) return nullptr;
  return kEffects[type]();
}

void InstallSceneGraphicJobs() { InstallGraphicJobMaker(&MakeSceneGraphicJob); }
