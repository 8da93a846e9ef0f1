// The saved-menu fuzz harness's seeds, run through the harness in the ordinary test build, and
// their damaged forms (cut short, single bytes flipped), which the harness must take or refuse
// cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Renamed here, so that this program can also hold the other harnesses' seed tests.
#define LLVMFuzzerTestOneInput MenuFuzzTestOneInput
#define FuzzSeeds MenuFuzzSeeds
#include "../fuzz/menu_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#undef FuzzSeeds

namespace {

TEST(MenuFuzzSeeds, SeedsAndTheirDamagedFormsRunClean) {
  const std::vector<std::string> seeds = MenuFuzzSeeds();
  ASSERT_GE(seeds.size(), 3u);
  for (const std::string& seed : seeds) {
    MenuFuzzTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (size_t cut = 0; cut < seed.size(); ++cut) {
      MenuFuzzTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), cut);
    }
    for (size_t at = 1; at < seed.size(); ++at) {
      std::string flipped = seed;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      MenuFuzzTestOneInput(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size());
    }
  }
}

}  // namespace
