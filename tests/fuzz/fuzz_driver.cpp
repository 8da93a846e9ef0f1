// The main program of a harness outside libFuzzer. Without arguments it runs every seed of the
// harness through LLVMFuzzerTestOneInput (the replay test); with files or folders it runs those
// (to replay a finding under the ordinary build); with --write-seeds DIR it writes the seeds into
// DIR as files named by their content, for a corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> FuzzSeeds();

namespace {

void Run(const std::string& bytes) {
  // A copy of exactly the input's size, so a read past its end is caught by the sanitizer.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Run(bytes);
  return true;
}

// FNV-1a, 64 bits: a stable file name for a seed.
std::string NameOf(const std::string& bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "seed-%016llx", static_cast<unsigned long long>(h));
  return name;
}

int WriteSeeds(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  int written = 0;
  for (const std::string& seed : FuzzSeeds()) {
    const std::filesystem::path file = dir / NameOf(seed);
    const std::filesystem::path temp = file.string() + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", temp.c_str());
        return 1;
      }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") return WriteSeeds(argv[2]);
  if (argc == 1) {
    const std::vector<std::string> seeds = FuzzSeeds();
    for (const std::string& seed : seeds) Run(seed);
    // The empty input and every seed cut short are the first things a fuzzer tries.
    Run(std::string());
    for (const std::string& seed : seeds) {
      if (seed.size() > 1) Run(seed.substr(0, seed.size() / 2));
    }
    std::printf("%zu seeds ran clean\n", seeds.size());
    return 0;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) ok = RunFile(entry.path()) && ok;
      }
    } else {
      ok = RunFile(path) && ok;
    }
  }
  return ok ? 0 : 1;
}
