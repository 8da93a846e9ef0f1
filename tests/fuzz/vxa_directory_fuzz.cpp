// Fuzz harness: the archive directory reader (every directory variant, with the member
// extraction that follows), on an archive file of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_warning.h"
#include "packer/packer.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/vxa_archive.h"

namespace {

// Writes each input to a pak file in a temporary directory, opens it as an archive and extracts
// the members its directory lists. One Setup serves the whole process: it installs the file
// service and a silent warning sink before it configures the archive. The service pointer aims at
// a member of Setup, which is why the object is a function static and not a local of each run.
struct Setup {
  Setup() {
    platform::Services().files = &files;
    SetDataWarningSink([](const std::string&) {});
    archive.SetFileName("/game/fuzz.pak");
    archive.SetKeepOpen(true);
    archive.SetEventCallback([](int, const std::string&, TVxaHandle*) { return 0; });
  }
  platform::TempDirFiles files;
  // One archive object for every input (its work buffers are made once).
  TVxaArchive archive;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& setup = TheSetup();
  {
    // CreateAlways drops the previous input's bytes, and the inner scope lets go of the file
    // object before the archive opens the same path.
    auto file = setup.files.Open("/game/fuzz.pak", platform::FileAccess::Write,
                                 platform::FileCreation::CreateAlways, nullptr);
    if (!file) return 0;
    if (size > 0) file->Write(data, size);
  }
  TVxaArchive& archive = setup.archive;
  archive.SetFileName("/game/fuzz.pak");
  const bool opened = archive.Open();
  if (!opened) return 0;
  const int count = archive.GetCount();
  // The count comes from the input, so at most 64 members are tried.
  for (int i = 0; i < count && i < 64; ++i) {
    archive.GetName(i);
    const uint64_t bytes = archive.GetOriginalSize(i);
    // Extraction sizes come from the directory: only those the file could hold are tried.
    if (bytes > 4 * size + 65536) continue;
    // For a 100-byte input the limit is 4 * 100 + 65536 = 65936 bytes, so a larger claimed size
    // never reaches this allocation.
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    archive.ExtractToBuffer(i, out.data());
  }
  archive.Close();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  // The set includes a member of no bytes and one of 300 equal bytes, which compresses well.
  const std::vector<packer::Member> members = {
      {"bg\\a.png", {'p', 'n', 'g', 'p', 'n', 'g', 'p', 'n', 'g'}, 0},
      {"b", {}, 0},
      {"script\\main.q9", std::vector<uint8_t>(300, 'x'), 0}};
  using packer::BlockKind;
  using packer::DirectoryKind;
  struct Variant {
    DirectoryKind directory;
    bool outer;
    bool compressDirectory;
    bool compressMembers;
  };
  for (const Variant& v : {Variant{DirectoryKind::Vxa0, false, false, false}, Variant{DirectoryKind::Vxa0, true, true, true},
                           Variant{DirectoryKind::Vxa1, false, true, false}, Variant{DirectoryKind::Vxa3, true, false, true},
                           Variant{DirectoryKind::Vxa3, true, true, true}}) {
    packer::PackOptions options;
    options.directory = v.directory;
    options.outerHeader = v.outer;
    options.compressDirectory = v.compressDirectory;
    options.compressMembers = v.compressMembers;
    options.blocks = BlockKind::Compressed;
    std::vector<uint8_t> bytes;
    std::string error;
    // A variant that cannot be built adds no seed, and its error text is dropped.
    if (packer::BuildArchive(members, options, &bytes, &error)) seeds.emplace_back(bytes.begin(), bytes.end());
  }
  return seeds;
}
