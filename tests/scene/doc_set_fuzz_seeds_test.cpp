// The document-set fuzz harness's seeds, run through the harness in the ordinary test build, and
// small damaged forms of them (every seed cut short at a few places, and with single bytes
// flipped), which the harness must take or refuse cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../fuzz/doc_set_fuzz.cpp"

namespace {

TEST(DocSetFuzzSeeds, SeedsAndTheirDamagedFormsRunClean) {
  const std::vector<std::string> seeds = FuzzSeeds();
  ASSERT_GE(seeds.size(), 3u);
  // The seeds load: the second one brings its symbol, current frame and backlog history back.
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seeds[1].data()), seeds[1].size());
  EXPECT_EQ(TheSetup().doc.GetSymbolTable(), "A");
  EXPECT_EQ(TheSetup().doc.GetFrameNo(), 3);
  EXPECT_EQ(LogOf(TheSetup().doc)->EntryCount(), 2);
  for (const std::string& seed : seeds) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 16) {
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), cut);
    }
    for (size_t at = 0; at < seed.size(); at += 1 + seed.size() / 32) {
      std::string flipped = seed;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size());
    }
  }
}

}  // namespace
