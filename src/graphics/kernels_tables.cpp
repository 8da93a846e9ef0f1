// The eight dispatch tables of the blit kernels, indexed by the view's flag bits & 0x1F
// (bit 0 colour key, bits 1-2 blend mode, bit 3 source alpha, bit 4 mask).

#include "graphics/kernels.h"

namespace {

// Entries 0, 1, 8 and 16 have kernels of their own; entries 2-7 and 9-15 share one kernel, and
// so do entries 17-31.
template <class Kernel>
constexpr std::array<Kernel, 32> MakeTable(Kernel plain, Kernel keyed, Kernel sourceAlpha,
                                           Kernel generic, Kernel masked, Kernel maskedMore) {
  // Value-initialised to null pointers; the loop then assigns all 32 entries, so no index from the
  // masked flag bits reaches a null kernel.
  std::array<Kernel, 32> t{};
  for (int i = 0; i < 32; ++i) {
    if (i == 0) {
      t[i] = plain;
    } else if (i == 1) {
      t[i] = keyed;
    } else if (i == 8) {
      // Source alpha alone; with a colour key as well the index is 8 + 1 = 9, which falls through
      // to generic.
      t[i] = sourceAlpha;
    } else if (i < 16) {
      // Must stay below the tests for 0, 1 and 8, which would otherwise be caught here.
      t[i] = generic;
    } else if (i == 16) {
      t[i] = masked;
    } else {
      // The mask bit plus at least one other, such as 17 (mask and key) or 24 (mask and source
      // alpha).
      t[i] = maskedMore;
    }
  }
  return t;
}

}  // namespace

// constinit forces the table to be built at compile time, so code running during static
// initialisation can already dispatch through it.
constinit const std::array<TBlitKernel, 32> gBlitTableOpaque = MakeTable<TBlitKernel>(
    BlitCopy, BlitKey, BlitSrcAlpha, BlitGeneric, BlitMasked, BlitMaskedGeneric);
constinit const std::array<TBlitKernel, 32> gBlitTableAlpha = MakeTable<TBlitKernel>(
    BlitCopyOnAlpha, BlitKeyOnAlpha, BlitSrcAlphaOnAlpha, BlitGenericOnAlpha, BlitMaskedOnAlpha,
    BlitMaskedGenericOnAlpha);
// Stretches pass the same kernel for both masked slots, so entry 16 is served like 17-31.
constinit const std::array<TStretchKernel, 32> gStretchTableOpaque = MakeTable<TStretchKernel>(
    StretchCopy, StretchKey, StretchSrcAlpha, StretchGeneric, StretchMaskedGeneric,
    StretchMaskedGeneric);
constinit const std::array<TStretchKernel, 32> gStretchTableAlpha = MakeTable<TStretchKernel>(
    StretchCopyOnAlpha, StretchKeyOnAlpha, StretchSrcAlphaOnAlpha, StretchGenericOnAlpha,
    StretchMaskedGenericOnAlpha, StretchMaskedGenericOnAlpha);
// FillBlit is also the generic kernel here, so it receives combined flags such as 9, key with
// source alpha.
constinit const std::array<TBlitKernel, 32> gFillBlitTableOpaque = MakeTable<TBlitKernel>(
    FillBlit, FillBlitKey, FillBlitSrcAlpha, FillBlit, FillBlitMasked, FillBlitMasked);
constinit const std::array<TBlitKernel, 32> gFillBlitTableAlpha = MakeTable<TBlitKernel>(
    FillBlitOnAlpha, FillBlitOnAlpha, FillBlitOnAlpha, FillBlitOnAlpha, FillBlitMaskedOnAlpha,
    FillBlitMaskedOnAlpha);
// Only bit 4 matters here: entries 0-15 share one kernel and 16-31 the other.
constinit const std::array<TStretchKernel, 32> gFillStretchTableOpaque = MakeTable<TStretchKernel>(
    FillStretch, FillStretch, FillStretch, FillStretch, FillStretchMasked, FillStretchMasked);
constinit const std::array<TStretchKernel, 32> gFillStretchTableAlpha = MakeTable<TStretchKernel>(
    FillStretchOnAlpha, FillStretchOnAlpha, FillStretchOnAlpha, FillStretchOnAlpha,
    FillStretchMaskedOnAlpha, FillStretchMaskedOnAlpha);
