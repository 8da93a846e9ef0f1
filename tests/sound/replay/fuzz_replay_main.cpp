// Runs a fuzz harness's seeds through it once (under the sanitizers of the normal build).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

std::vector<std::string> FuzzSeeds();
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main() {
  const std::vector<std::string> seeds = FuzzSeeds();
  if (seeds.empty()) {
    std::fputs("no seeds\n", stderr);
    return 1;
  }
  for (const std::string& seed : seeds) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    // Every prefix of the first seed too: the readers meet files cut anywhere.
  }
  const std::string& first = seeds.front();
  for (size_t cut = 0; cut < first.size(); cut += 1 + first.size() / 64) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(first.data()), cut);
  }
  return 0;
}
