// The block decoder, the number code, the copy loops and the CRC-32.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "resources/vxa_archive.h"
#include "support/vxa_reference_decoder.h"
#include "vxa_test_support.h"

namespace {

using namespace vxa_bytes;

// The rule of the number code holds: z zeros, a 1, then z - 1 bits, giving 2^(z-1) + those bits
// for z >= 2. (The sample "00100 -> 4" contradicts it: by the rule 00100 reads as 2 with one 0
// left over, and 4 is 000100.)
struct NumberCase {
  const char* bits;
  uint32_t value;
  uint64_t bitsLeft;  // of the padded bytes, after the number
};

TEST(VxaNumberCode, ReadsTheRule) {
  const std::vector<NumberCase> cases = {
      {"1", 0, 7},          {"01", 1, 6},       {"0010", 2, 4},      {"0011", 3, 4},
      {"00100", 2, 4},      {"000100", 4, 2},   {"000111", 7, 2},    {"00001000", 8, 0},
      {"000000000100000001", 257, 6},  // nine zeros: 2^8 + 1
  };
  for (const NumberCase& c : cases) {
    const Bytes bytes = BitString(c.bits);
    VxaBitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t value = 0xDEAD;
    ASSERT_TRUE(reader.ReadNumber(&value)) << c.bits;
    EXPECT_EQ(value, c.value) << c.bits;
    EXPECT_EQ(reader.BitsLeft(), c.bitsLeft) << c.bits;
  }
}

TEST(VxaNumberCode, ThirtyTwoZerosStopCountingAndRunsOutSafely) {
  // 32 zeros, then 31 bits of ones: 2^31 + 2^31 - 1, without a 1 bit consumed after the zeros.
  const Bytes bytes = BitString(std::string(32, '0') + std::string(31, '1'));
  VxaBitReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  uint32_t value = 0;
  ASSERT_TRUE(reader.ReadNumber(&value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // Codes that run past the end of the bits fail instead of reading beyond them.
  for (const char* bits : {"", "0000", "00000000 00000000", "001"}) {
    const Bytes b = BitString(bits);
    VxaBitReader cut(b.data(), static_cast<uint32_t>(b.size()));
    uint32_t v = 0;
    // "001" is padded to 00100000: z = 2 then one bit: fine; the others run out.
    if (std::string(bits) == "001") {
      EXPECT_TRUE(cut.ReadNumber(&v));
    } else {
      EXPECT_FALSE(cut.ReadNumber(&v)) << bits;
    }
  }
}

uint32_t Decode(const Bytes& block, std::vector<uint8_t>* out) {
  out->assign(kVxaWorkBufferBytes, 0xEE);
  const uint32_t n = TVxaArchive::ReadBlockToBuffer(out->data(), block.data(), static_cast<uint32_t>(block.size()));
  out->resize(n);
  return n;
}

std::string DecodeText(const Bytes& block) {
  std::vector<uint8_t> out;
  Decode(block, &out);
  return std::string(out.begin(), out.end());
}

int FailureCode(const Bytes& block) {
  std::vector<uint8_t> out;
  try {
    Decode(block, &out);
  } catch (const ZorException& e) {
    return e.code;
  }
  return 0;
}

TEST(VxaBlocks, DecodesRunsAndOverlappingMatches) {
  // A run of 3 that ends the block: no match is read.
  EXPECT_EQ(DecodeText(CompressedBlock(3, "abc", BitString("0011"))), "abc");
  // The run of 3 records (a, a) last at position 2; the match of coded length 2 copies 3 bytes
  // from position 2, byte by byte.
  EXPECT_EQ(DecodeText(CompressedBlock(6, "aaa", BitString("0011 0010"))), "aaaaaa");
  // A run of 0 (the single bit 1) may start a block only when a match can follow: here the
  // context 0 of the block start has no position yet.
  EXPECT_EQ(FailureCode(CompressedBlock(2, "", BitString("1 1"))), ZorException::kCorrupt);
  // A run of 4 whose context (a, b) repeats: literals need no match.
  EXPECT_EQ(DecodeText(CompressedBlock(4, "abab", BitString("000100"))), "abab");
  EXPECT_EQ(DecodeText(RawBlock("raw bytes")), "raw bytes");
  // A block of N = 0 reads no bits at all: it is empty, even with no bit stream.
  EXPECT_EQ(DecodeText(CompressedBlock(0, "", Bytes{})), "");
}

TEST(VxaBlocks, DamageIsCorruptData) {
  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes badMagic = RawBlock("x");
  badMagic[3] = '2';
  Bytes tooLarge = CompressedBlock(kVxaWorkBufferBytes + 1, "a", BitString("01"));
  Bytes rawTooLarge;
  PutText(rawTooLarge, "VXA0");
  Put32(rawTooLarge, kVxaWorkBufferBytes);  // 8 + N is beyond the work buffer
  rawTooLarge.resize(kVxaWorkBufferBytes + 8);
  Bytes literalsCut = CompressedBlock(3, "abc", BitString("0011"));
  Set32(literalsCut, 16, 2);  // the literal area is shorter than L
  Bytes cut = CompressedBlock(6, "aaa", BitString("0011 0010"));
  cut.pop_back();  // the bit stream is cut short of its declared size
  const std::vector<Case> cases = {
      {"magic", badMagic},
      {"output beyond the work buffer", tooLarge},
      {"raw block beyond the work buffer", rawTooLarge},
      {"literal area shorter than L", literalsCut},
      {"bytes missing", cut},
      // Output shorter than declared: the bits end before N bytes were produced.
      {"short output", CompressedBlock(10, "abc", BitString("0011"))},
      {"run beyond N", CompressedBlock(2, "abc", BitString("0011"))},
      {"run beyond the literals", CompressedBlock(5, "ab", BitString("0011"))},
      {"match beyond N", CompressedBlock(4, "aaa", BitString("0011 0010"))},
      {"header only", Bytes{'V', 'X', 'A', '1', 3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCode(c.block), ZorException::kCorrupt) << c.name;
  }
}

// Inputs for the encoder: each must come back byte for byte through the reader's decoder.
std::vector<std::string> EncoderInputs() {
  std::mt19937 random(7);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 300000) text += "The quick brown fox jumps over the lazy dog. 吾輩は猫である。\r\n";
  std::string lowEntropy(200000, '\0');
  for (char& c : lowEntropy) c = static_cast<char>("abca"[random() % 4]);
  // Repeats of every period from 1 to 24 over lengths around the decoder's 16-byte copy steps,
  // between short stretches of noise: matches that overlap their own output and ones that do not.
  std::string periodic;
  while (periodic.size() < 150000) {
    const size_t period = 1 + random() % 24;
    const size_t length = 1 + random() % 70;
    std::string unit(period, '\0');
    for (char& c : unit) c = static_cast<char>("xyzw"[random() % 4]);
    for (size_t k = 0; k < length; ++k) periodic += unit[k % period];
    for (size_t k = random() % 20; k > 0; --k) periodic += static_cast<char>(random());
  }
  return {"a", "ab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(262144, '\0'), noise, text, lowEntropy,
          std::string("\0\0\0\x01\0\0", 6), periodic};
}

TEST(VxaEncoder, EveryBlockKindDecodesWithTheReader) {
  struct Variant {
    packer::BlockKind kind;
    packer::Parse parse;
  };
  const Variant variants[] = {{packer::BlockKind::Raw, packer::Parse::Optimal},
                              {packer::BlockKind::Compressed, packer::Parse::Optimal},
                              {packer::BlockKind::Compressed, packer::Parse::Greedy},
                              {packer::BlockKind::Best, packer::Parse::Optimal},
                              {packer::BlockKind::Best, packer::Parse::Greedy}};
  for (const std::string& input : EncoderInputs()) {
    for (const Variant& variant : variants) {
      const packer::BlockKind kind = variant.kind;
      const auto* data = reinterpret_cast<const uint8_t*>(input.data());
      const std::vector<uint8_t> blocks =
          packer::EncodeBlocks(data, input.size(), kind, packer::kBlockBytes, variant.parse);
      TZorMemoryStream in;
      in.Attach(const_cast<uint8_t*>(blocks.data()), static_cast<uint32_t>(blocks.size()));
      TZorMemoryStream out;
      TVxaArchive archive;
      archive.CopyDecompressed(out, in, input.size());
      ASSERT_EQ(out.Tell(), static_cast<int64_t>(input.size()));
      EXPECT_EQ(std::memcmp(out.GetData(), input.data(), input.size()), 0)
          << input.size() << " bytes, kind " << static_cast<int>(kind) << ", parse "
          << static_cast<int>(variant.parse);
      EXPECT_EQ(in.Tell(), static_cast<int64_t>(blocks.size())) << "every block was read";
    }
  }
}

uint32_t Le32At(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(VxaEncoder, BlocksDecodeIntoExactlyTheirOwnSize) {
  // Small blocks make many block ends: each block decodes into a buffer of exactly its N bytes
  // (the decoder never writes past N, whatever its copy steps) and gives back its bytes.
  const std::string input = EncoderInputs().back();
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  for (uint32_t blockBytes : {37u, 100u, 4096u}) {
    const std::vector<uint8_t> blocks =
        packer::EncodeBlocks(data, input.size(), packer::BlockKind::Compressed, blockBytes);
    size_t at = 0;
    size_t produced = 0;
    while (at < blocks.size()) {
      ASSERT_GE(blocks.size() - at, 24u);
      const uint32_t n = Le32At(blocks.data() + at + 4);
      const size_t size = 24 + size_t{Le32At(blocks.data() + at + 16)} +
                          Le32At(blocks.data() + at + 20);
      ASSERT_LE(size, blocks.size() - at);
      std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
      ASSERT_EQ(TVxaArchive::ReadBlockToBuffer(out.get(), blocks.data() + at, static_cast<uint32_t>(size)), n);
      ASSERT_LE(produced + n, input.size());
      ASSERT_EQ(std::memcmp(out.get(), data + produced, n), 0) << "block at " << at << ", size " << blockBytes;
      produced += n;
      at += size;
    }
    EXPECT_EQ(produced, input.size());
  }
}

// The reader's decoder against the plain one (tests/support/vxa_reference_decoder.h): the same
// bytes for every block the plain one accepts, a refusal for every block it refuses. The blocks
// are the encoder's, damaged ones (bits flipped, N, L and B changed, bytes cut) and random
// bit streams, at sizes around the decoder's copy steps and block ends.
struct Outcome {
  bool ok;
  std::vector<uint8_t> bytes;
};

Outcome FastOutcome(const Bytes& block) {
  // Exactly N bytes of output room (read from the block), so ASan sees any write past N.
  const uint32_t n = block.size() >= 8 ? Le32At(block.data() + 4) : 0;
  std::unique_ptr<uint8_t[]> out(new uint8_t[n > kVxaWorkBufferBytes ? 0 : n]);
  try {
    const uint32_t got = TVxaArchive::ReadBlockToBuffer(out.get(), block.data(), static_cast<uint32_t>(block.size()));
    return {true, std::vector<uint8_t>(out.get(), out.get() + got)};
  } catch (const ZorException& e) {
    EXPECT_EQ(e.code, ZorException::kCorrupt);
    return {false, {}};
  }
}

Outcome PlainOutcome(const Bytes& block) {
  if (block.size() < 24 || std::memcmp(block.data(), "VXA1", 4) != 0) return {false, {}};
  const uint32_t n = Le32At(block.data() + 4);
  const uint32_t literals = Le32At(block.data() + 12);
  const uint32_t area = Le32At(block.data() + 16);
  const uint32_t bitBytes = Le32At(block.data() + 20);
  if (n > kVxaWorkBufferBytes || literals > area || 24 + uint64_t{area} + bitBytes > kVxaWorkBufferBytes ||
      24 + uint64_t{area} + bitBytes > block.size()) {
    return {false, {}};
  }
  auto bytes = vxa_reference::Decode(block.data() + 24, literals, block.data() + 24 + literals, bitBytes, n);
  if (!bytes) return {false, {}};
  return {true, *bytes};
}

void ExpectSameOutcome(const Bytes& block, const std::string& what) {
  const Outcome fast = FastOutcome(block);
  const Outcome plain = PlainOutcome(block);
  ASSERT_EQ(fast.ok, plain.ok) << what;
  if (fast.ok) {
    ASSERT_EQ(fast.bytes.size(), plain.bytes.size()) << what;
    ASSERT_TRUE(fast.bytes == plain.bytes) << what;
  }
}

TEST(VxaDecoder, GivesThePlainDecodersBytesAndRefusals) {
  std::mt19937 random(23);
  std::vector<Bytes> blocks;
  // The encoder's blocks (both parses) of every input above and of short pieces of them.
  for (const std::string& input : EncoderInputs()) {
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    for (uint32_t blockBytes : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 33u, 4096u, 262144u}) {
      for (packer::Parse parse : {packer::Parse::Optimal, packer::Parse::Greedy}) {
        const size_t size = std::min<size_t>(input.size(), blockBytes == 262144u ? input.size() : 3 * blockBytes);
        const std::vector<uint8_t> encoded =
            packer::EncodeBlocks(data, size, packer::BlockKind::Compressed, blockBytes, parse);
        for (size_t at = 0; at + 24 <= encoded.size();) {
          if (std::memcmp(encoded.data() + at, "VXA0", 4) == 0) {  // a raw block: nothing to decode
            at += 8 + size_t{Le32At(encoded.data() + at + 4)};
            continue;
          }
          const size_t length = 24 + size_t{Le32At(encoded.data() + at + 16)} + Le32At(encoded.data() + at + 20);
          blocks.emplace_back(encoded.begin() + static_cast<std::ptrdiff_t>(at),
                              encoded.begin() + static_cast<std::ptrdiff_t>(at + length));
          at += length;
        }
      }
    }
  }
  const size_t encoded = blocks.size();
  for (size_t k = 0; k < encoded; ++k) {
    const Bytes& good = blocks[k];
    ExpectSameOutcome(good, "encoded block " + std::to_string(k));
    if (good.size() > 30000 && k % 4 != 0) continue;  // the large ones damaged less often
    for (int damage = 0; damage < 6; ++damage) {
      Bytes bad = good;
      switch (damage) {
        case 0:  // bits flipped anywhere past the header
          for (int f = 0; f < 3; ++f) {
            const size_t at = 24 + random() % (bad.size() - 24 + (bad.size() == 24));
            if (at < bad.size()) bad[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          }
          break;
        case 1:  // N one more or one less, or anything
          Set32(bad, 4, Le32At(bad.data() + 4) + (random() % 3) - 1);
          break;
        case 2:  // fewer literals
          if (Le32At(bad.data() + 12) > 0) {
            Set32(bad, 12, Le32At(bad.data() + 12) - 1);
            Set32(bad, 16, Le32At(bad.data() + 16) - 1);
            Set32(bad, 20, Le32At(bad.data() + 20) + 1);
          }
          break;
        case 3:  // fewer bit-stream bytes
          if (Le32At(bad.data() + 20) > 0) {
            Set32(bad, 20, Le32At(bad.data() + 20) - 1);
            bad.pop_back();
          }
          break;
        case 4:  // the last bytes of the bits zero
          for (size_t z = 0; z < 2 && bad.size() > 24; ++z) bad[bad.size() - 1 - z] = 0;
          break;
        default:  // the bits of another block
          if (k + 1 < encoded) {
            const Bytes& other = blocks[k + 1];
            const size_t keep = 24 + Le32At(bad.data() + 12);
            bad.resize(keep);
            bad.insert(bad.end(), other.begin() + 24 + Le32At(other.data() + 12), other.end());
            Set32(bad, 20, static_cast<uint32_t>(bad.size() - keep));
          }
          break;
      }
      ExpectSameOutcome(bad, "block " + std::to_string(k) + ", damage " + std::to_string(damage));
    }
  }
  // Random blocks: few literals over a small alphabet and random bits, so that matches find
  // their contexts; N from 1 to 80.
  for (int t = 0; t < 4000; ++t) {
    const uint32_t n = 1 + random() % 80;
    std::string literals(random() % 40, '\0');
    for (char& ch : literals) ch = static_cast<char>("ab\0\xff"[random() % 4]);
    Bytes bits(random() % 24);
    for (uint8_t& b : bits) b = static_cast<uint8_t>(random() & random());  // more zeros: longer codes
    ExpectSameOutcome(CompressedBlock(n, literals, bits), "random block " + std::to_string(t));
  }
}

// The optimal parse searches every parse the greedy one could make, so it is never larger; on
// data with many short matches (the low-entropy and the periodic input) it is smaller. A wrong
// bit count in its costs, or matches it misses, show here first.
TEST(VxaEncoder, OptimalParseIsNeverLargerThanGreedy) {
  const std::vector<std::string> inputs = EncoderInputs();
  for (size_t k = 0; k < inputs.size(); ++k) {
    const auto* data = reinterpret_cast<const uint8_t*>(inputs[k].data());
    const size_t greedy = packer::EncodeBlocks(data, inputs[k].size(), packer::BlockKind::Compressed,
                                               packer::kBlockBytes, packer::Parse::Greedy).size();
    const size_t optimal = packer::EncodeBlocks(data, inputs[k].size(), packer::BlockKind::Compressed,
                                                packer::kBlockBytes, packer::Parse::Optimal).size();
    EXPECT_LE(optimal, greedy) << "input " << k;
    if (k == 6 || k == 8) {
      EXPECT_LT(optimal, greedy) << "input " << k;
    }
  }
}

TEST(VxaEncoder, CompressesRepetitiveDataAndNeverGrowsBestBlocksBeyondRaw) {
  const std::vector<std::string> inputs = EncoderInputs();
  const std::string& text = inputs[5];
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_LT(packer::EncodeBlocks(data, text.size(), packer::BlockKind::Best).size(), text.size() / 4);
  const std::string& noise = inputs[4];
  EXPECT_LE(packer::EncodeBlocks(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(),
                                 packer::BlockKind::Best).size(),
            noise.size() + 8);
}

struct Progress {
  std::vector<uint64_t> done;
  static int Record(uint64_t done, uint64_t size, TVxaHandle*) {
    instance->done.push_back(done);
    EXPECT_EQ(size, 0u);  // the copy alone has no member size
    return 1;
  }
  static Progress* instance;
};
Progress* Progress::instance = nullptr;

TEST(VxaCopy, StoredMembersMoveInSteps) {
  std::vector<uint8_t> data(600000);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7);
  Progress progress;
  Progress::instance = &progress;
  TVxaArchive archive;
  archive.SetProgressCallback(&Progress::Record);
  TZorMemoryStream in;
  in.Attach(data.data(), static_cast<uint32_t>(data.size()));
  TZorMemoryStream out;
  archive.CopyStored(out, in, data.size());
  EXPECT_EQ(progress.done, (std::vector<uint64_t>{262144, 524288, 600000}));
  EXPECT_EQ(std::memcmp(out.GetData(), data.data(), data.size()), 0);
  // Input that ends early is corrupt data; an output that takes less is a short write.
  TZorMemoryStream shortIn;
  shortIn.Attach(data.data(), 1000);
  TZorMemoryStream sink;
  try {
    archive.CopyStored(sink, shortIn, 2000);
    ADD_FAILURE() << "a short read went through";
  } catch (const ZorException& e) {
    EXPECT_EQ(e.code, ZorException::kCorrupt);
  }
  uint8_t small[10];
  TZorMemoryStream fixed;
  fixed.Attach(small, sizeof small);
  in.Seek(0);
  try {
    archive.CopyStored(fixed, in, 100);
    ADD_FAILURE() << "a short write went through";
  } catch (const ZorException& e) {
    EXPECT_EQ(e.code, ZorException::kShortWrite);
  }
}

TEST(VxaCopy, DecompressedMembersRefuseEmptyAndOverlongBlocks) {
  TVxaArchive archive;
  for (const Bytes& blocks : {RawBlock(""), RawBlock("abcdef")}) {
    TZorMemoryStream in;
    in.Attach(const_cast<uint8_t*>(blocks.data()), static_cast<uint32_t>(blocks.size()));
    TZorMemoryStream out;
    try {
      archive.CopyDecompressed(out, in, 3);  // a block of 0 bytes, or more than remain
      ADD_FAILURE();
    } catch (const ZorException& e) {
      EXPECT_EQ(e.code, ZorException::kCorrupt);
    }
  }
}

TEST(VxaCrc, IsTheStandardCrc) {
  TCrc32 crc;
  EXPECT_EQ(crc.Compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc.Compute("", 0), 0u);
  const std::string a = "first piece, ";
  const std::string b = "and the second piece";
  const std::string ab = a + b;
  EXPECT_EQ(crc.Combine(crc.Compute(a.data(), static_cast<uint32_t>(a.size())),
                        crc.Compute(b.data(), static_cast<uint32_t>(b.size())), b.size()),
            crc.Compute(ab.data(), static_cast<uint32_t>(ab.size())));
  EXPECT_EQ(crc.Update(b.data(), static_cast<uint32_t>(b.size()), crc.Compute(a.data(), static_cast<uint32_t>(a.size()))),
            crc.Compute(ab.data(), static_cast<uint32_t>(ab.size())));
}

}  // namespace
