// The effect fuzz harness's seeds, run through the harness in the ordinary test build, and small
// damaged forms of them (every seed cut short at a few places, and with single bytes flipped),
// which the harness must take or refuse cleanly (it traps when a refused input leaves an effect
// bound to a layer). The harness's entry points are renamed here, so that it can share the test
// program with the other harnesses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput EffectFuzzTestOneInput
#define FuzzSeeds EffectFuzzSeeds
#include "../fuzz/effect_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef FuzzSeeds

namespace {

TEST(EffectFuzzSeeds, SeedsAndTheirDamagedFormsRunClean) {
  const std::vector<std::string> seeds = EffectFuzzSeeds();
  ASSERT_GE(seeds.size(), 6u);
  for (const std::string& seed : seeds) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    EffectFuzzTestOneInput(bytes, seed.size());
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 32) {
      EffectFuzzTestOneInput(bytes, cut);
    }
    for (size_t at = 0; at < seed.size(); at += 1 + seed.size() / 64) {
      std::string flipped = seed;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      EffectFuzzTestOneInput(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size());
    }
  }
}

}  // namespace
