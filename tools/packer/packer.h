// The archive packer: builds archives in every layout the engine's reader accepts, with an
// encoder of our own for the compressed blocks, and lists and extracts archives through the
// engine's own reader. README.md describes the command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

// How member data (and a compressed directory) is cut into blocks.
enum class BlockKind {
  Raw,         // "VXA0" blocks only
  Compressed,  // "VXA1" blocks only (even when a block does not get smaller)
  Best,        // per block the smaller of the two
};

// How the encoder chooses its runs and matches.
enum class Parse {
  Greedy,   // the predicted match wherever its first byte is right, as long as it goes: fast
  Optimal,  // the fewest bits over all parses (fewer, longer runs and matches)
};

// Blocks hold at most this many output bytes.
inline constexpr uint32_t kBlockBytes = 0x40000;

// One "VXA1" block (header included) for n bytes (1 .. kBlockBytes); empty when the encoded
// block would not fit the reader's work buffer.
std::vector<uint8_t> EncodeCompressedBlock(const uint8_t* data, uint32_t n,
                                           Parse parse = Parse::Optimal);
// The data as a sequence of blocks of at most blockBytes output each.
std::vector<uint8_t> EncodeBlocks(const uint8_t* data, size_t size, BlockKind kind,
                                  uint32_t blockBytes = kBlockBytes, Parse parse = Parse::Optimal);

// The directory layouts.
enum class DirectoryKind {
  Vxa0,  // "VXA0": members with data
  Vxa1,  // "VXA1": a directory only, members carry no data
  Vxa3,  // "VXA3": 64-bit sizes and times (always behind the outer header)
};

struct PackOptions {
  DirectoryKind directory = DirectoryKind::Vxa3;
  bool outerHeader = true;          // the "VXAX" header (required for VXA3, and by the filter)
  bool compressDirectory = false;
  bool directoryCrc = true;         // VXA0/VXA1: a CRC-32 ends the block (VXA3 always has one)
  bool compressMembers = true;      // members as blocks; else stored as they are
  BlockKind blocks = BlockKind::Best;
  uint32_t blockBytes = kBlockBytes;
  Parse parse = Parse::Optimal;
  bool noData = false;              // VXA3: the flag that members carry no data
};

struct Member {
  std::string name;  // engine name: Shift-JIS, "\" between folders
  std::vector<uint8_t> data;
  uint64_t fileTime = 0;  // FILETIME of the last write
};

// The archive bytes; false (with error) when a member cannot be stored in that layout (a name
// too long, sizes beyond 32 bits in a VXA0/VXA1 directory, VXA3 without the outer header).
bool BuildArchive(const std::vector<Member>& members, const PackOptions& options,
                  std::vector<uint8_t>* out, std::string* error);

// Every regular file below folder (host path), named by its path relative to it with "\"
// separators (UTF-8 names converted to Shift-JIS), in byte order of the names.
bool ReadFolder(const std::string& folder, std::vector<Member>* members, std::string* error);
// Writes bytes to path through a temporary file beside it and a rename.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string* error);

struct ListedMember {
  std::string name;
  uint64_t size = 0;
  uint64_t stored = 0;
  uint32_t crc = 0;
};
// The members of an archive (host path) as the engine's reader sees them.
bool ListArchive(const std::string& path, std::vector<ListedMember>* members, std::string* error);
// Every member extracted below folder; member names that would leave it are refused.
bool ExtractArchive(const std::string& path, const std::string& folder, std::string* error);

}  // namespace packer
