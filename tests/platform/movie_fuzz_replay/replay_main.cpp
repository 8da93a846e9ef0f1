// Runs the movie fuzz harness's seeds (and any files named on the command line) through it once,
// so the normal build checks the harness under the sanitizers until the shared fuzz build runs
// every harness's seeds itself.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

std::vector<std::string> FuzzSeeds();
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// With "--mutate N" first, also N variants of each seed with a few bytes changed (a fixed
// sequence, so a failure repeats).
int main(int argc, char** argv) {
  std::vector<std::string> inputs = FuzzSeeds();
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--mutate") {
    const int count = std::stoi(argv[2]);
    first = 3;
    uint32_t state = 1;
    const size_t seeds = inputs.size();
    for (size_t s = 0; s < seeds; ++s) {
      for (int n = 0; n < count; ++n) {
        std::string variant = inputs[s];
        for (int k = 0; k < 1 + n % 8 && !variant.empty(); ++k) {
          state = state * 1103515245u + 12345u;
          variant[(state >> 8) % variant.size()] = static_cast<char>(state >> 24);
        }
        inputs.push_back(std::move(variant));
      }
    }
  }
  for (int i = first; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (inputs.size() < 2) {
    std::fprintf(stderr, "the harness made too few seeds\n");
    return 1;
  }
  for (const std::string& input : inputs) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu inputs\n", inputs.size());
  return 0;
}
