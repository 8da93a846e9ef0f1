// packer: packs a folder into an archive of the engine's format, lists and extracts archives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sjis.h"
#include "packer/packer.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// Command-line front end of the packer: main reads the command from the first argument, turns the
// flags of pack into PackOptions and leaves the work to the packer functions, which report through
// one shared error string. Usage prints the optional problem and the help text to stderr and
// returns 2, so callers can return its result directly. The exit status is 0 for success, 1 when
// the work failed and 2 for a wrong command line.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "packer: %s\n", problem.c_str());
  std::fprintf(stderr,
               "usage: packer pack FOLDER ARCHIVE [--directory vxa0|vxa1|vxa3] [--no-outer]\n"
               "                   [--compress-directory] [--no-crc] [--stored]\n"
               "                   [--blocks raw|compressed|best] [--block-size N] [--no-data]\n"
               "                   [--greedy]\n"
               "       packer list ARCHIVE\n"
               "       packer extract ARCHIVE FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Each command needs at least one argument after its name, so argv[2] exists from here on; pack
  // and extract test for argv[3] themselves.
  if (argc < 3) return Usage("");
  const std::string command = argv[1];
  // The real disk: the archives and folders are files of this machine.
  platform::InstallHeadless();
  platform::PosixFiles disk;
  // The guard is declared after disk and so is destroyed before it; the registered pointer never
  // outlives the object.
  platform::ScopedService<platform::Files> files(&platform::ServiceSet::files, &disk);
  std::string error;

  if (command == "pack") {
    if (argc < 4) return Usage("pack needs a folder and an archive");
    packer::PackOptions options;
    // Options apply from left to right, so when one is repeated the last value wins.
    for (int k = 4; k < argc; ++k) {
      const std::string arg = argv[k];
      // A value option given as the last argument matches none of the branches that need a value
      // and ends as an unknown option.
      const bool hasValue = k + 1 < argc;
      if (arg == "--directory" && hasValue) {
        // Advancing k consumes the value, so the loop does not read it again as an option.
        const std::string v = argv[++k];
        if (v == "vxa0") {
          options.directory = packer::DirectoryKind::Vxa0;
        } else if (v == "vxa1") {
          options.directory = packer::DirectoryKind::Vxa1;
        } else if (v == "vxa3") {
          options.directory = packer::DirectoryKind::Vxa3;
        } else {
          return Usage("unknown directory kind " + v);
        }
      } else if (arg == "--no-outer") {
        options.outerHeader = false;
      } else if (arg == "--compress-directory") {
        options.compressDirectory = true;
      } else if (arg == "--no-crc") {
        options.directoryCrc = false;
      } else if (arg == "--stored") {
        options.compressMembers = false;
      } else if (arg == "--greedy") {
        options.parse = packer::Parse::Greedy;
      } else if (arg == "--no-data") {
        options.noData = true;
      } else if (arg == "--blocks" && hasValue) {
        const std::string v = argv[++k];
        if (v == "raw") {
          options.blocks = packer::BlockKind::Raw;
        } else if (v == "compressed") {
          options.blocks = packer::BlockKind::Compressed;
        } else if (v == "best") {
          options.blocks = packer::BlockKind::Best;
        } else {
          return Usage("unknown block kind " + v);
        }
      } else if (arg == "--block-size" && hasValue) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(argv[++k], &end, 10);
        // Text after the digits leaves end short of the terminator, so 64k is refused. An empty
        // value parses as 0, and -1 wraps to a huge unsigned number; the range test refuses both.
        if (end == nullptr || *end != '\0' || v == 0 || v > packer::kBlockBytes) {
          return Usage("--block-size takes 1 to 262144");
        }
        options.blockBytes = static_cast<uint32_t>(v);
      } else {
        return Usage("unknown option " + arg);
      }
    }
    std::vector<packer::Member> members;
    std::vector<uint8_t> bytes;
    // The steps run in this order and the first failure skips the rest, leaving its message in
    // error. The archive is built wholly in memory, so a failed read or build does not touch an
    // existing archive.
    if (!packer::ReadFolder(argv[2], &members, &error) ||
        !packer::BuildArchive(members, options, &bytes, &error) ||
        !packer::WriteFileAtomically(argv[3], bytes, &error)) {
      std::fprintf(stderr, "packer: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "packer: %zu members, %zu bytes\n", members.size(), bytes.size());
    return 0;
  }
  if (command == "list") {
    std::vector<packer::ListedMember> members;
    if (!packer::ListArchive(argv[2], &members, &error)) {
      std::fprintf(stderr, "packer: %s\n", error.c_str());
      return 1;
    }
    for (const packer::ListedMember& m : members) {
      // The casts match %llu on platforms where uint64_t is unsigned long. The listing goes to
      // stdout, while messages go to stderr.
      std::printf("%12llu %12llu %08x %s\n", static_cast<unsigned long long>(m.size),
                  static_cast<unsigned long long>(m.stored), m.crc, SjisToUtf8String(m.name).c_str());
    }
    return 0;
  }
  if (command == "extract") {
    if (argc < 4) return Usage("extract needs an archive and a folder");
    if (!packer::ExtractArchive(argv[2], argv[3], &error)) {
      std::fprintf(stderr, "packer: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Usage("unknown command " + command);
}
