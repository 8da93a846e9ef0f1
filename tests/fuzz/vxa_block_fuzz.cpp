// Fuzz harness: the block decoder ("VXA0" raw and "VXA1" compressed blocks), one block held in
// memory and a sequence of blocks read from a stream. A compressed block must give the plain
// decoder's bytes, or be refused exactly when the plain decoder refuses it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "resources/vxa_archive.h"
#include "support/vxa_reference_decoder.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The plain decoder's outcome for a "VXA1" block with a header the reader accepts; false when
// the block is not one.
bool PlainDecode(const uint8_t* data, size_t size, std::optional<std::vector<uint8_t>>* result) {
  if (size < 24 || std::memcmp(data, "VXA1", 4) != 0) return false;
  const uint32_t n = Le32(data + 4);
  const uint32_t literals = Le32(data + 12);
  const uint32_t area = Le32(data + 16);
  const uint32_t bitBytes = Le32(data + 20);
  if (n > kVxaWorkBufferBytes || literals > area || 24 + uint64_t{area} + bitBytes > kVxaWorkBufferBytes ||
      24 + uint64_t{area} + bitBytes > size) {
    return false;
  }
  *result = vxa_reference::Decode(data + 24, literals, data + 24 + literals, bitBytes, n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> output(kVxaWorkBufferBytes);
  if (size > 0xFFFFFFFFu) return 0;
  bool ok = false;
  uint32_t got = 0;
  try {
    got = TVxaArchive::ReadBlockToBuffer(output.data(), data, static_cast<uint32_t>(size));
    ok = true;
  } catch (const ZorException&) {
  }
  std::optional<std::vector<uint8_t>> plain;
  if (PlainDecode(data, size, &plain)) {
    if (ok != plain.has_value()) __builtin_trap();
    if (ok && (plain->size() != got || (got != 0 && std::memcmp(plain->data(), output.data(), got) != 0))) {
      __builtin_trap();
    }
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
  // Text long enough for the decoder's wide steps: repeats at many distances and lengths.
  std::string text;
  for (int k = 0; text.size() < 1500; ++k) {
    text += "op" + std::to_string(k % 7) + std::string(static_cast<size_t>(k % 5), 'x') + std::string("\x01\x00\x00", 3) +
            std::string(static_cast<size_t>(k % 3 + 1), static_cast<char>('a' + k % 4));
  }
  const std::vector<std::string> inputs = {"aaaaaaaaaaaaaaaa", "abcabcabcabcabcabd",
                                           std::string(1000, 'z') + "tail", "x", text};
  for (const std::string& input : inputs) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (packer::BlockKind kind : {packer::BlockKind::Raw, packer::BlockKind::Compressed}) {
      for (uint32_t blockBytes : {64u, 4096u}) {
        const std::vector<uint8_t> blocks = packer::EncodeBlocks(bytes, input.size(), kind, blockBytes);
        seeds.emplace_back(blocks.begin(), blocks.end());
      }
    }
  }
  return seeds;
}
