// Fuzz harness: the block decoder ("VXA0" raw and "VXA1" compressed blocks), one block held in
// memory and a sequence of blocks read from a stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "resources/vxa_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> output(kVxaWorkBufferBytes);
  if (size > 0xFFFFFFFFu) return 0;
  try {
    TVxaArchive::ReadBlockToBuffer(output.data(), data, static_cast<uint32_t>(size));
  } catch (const ZorException&) {
  }
  // The same bytes as a member's blocks, expanding to a size the first block announces.
  TZorMemoryStream in;
  in.Attach(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  TZorMemoryStream out;
  TVxaArchive archive;
  const uint64_t want = size >= 8 ? (data[4] | (data[5] << 8) | (uint32_t{data[6]} << 16)) % (1u << 20) + 1 : 1;
  try {
    archive.CopyDecompressed(out, in, want);
  } catch (const ZorException&) {
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  const std::vector<std::string> inputs = {"aaaaaaaaaaaaaaaa", "abcabcabcabcabcabd",
                                           std::string(1000, 'z') + "tail", "x"};
  for (const std::string& input : inputs) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (packer::BlockKind kind : {packer::BlockKind::Raw, packer::BlockKind::Compressed}) {
      const std::vector<uint8_t> blocks = packer::EncodeBlocks(bytes, input.size(), kind, 64);
      seeds.emplace_back(blocks.begin(), blocks.end());
    }
  }
  return seeds;
}
