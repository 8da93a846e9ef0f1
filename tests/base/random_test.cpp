#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An independent MT19937 written from the published algorithm in its original three-loop form,
// with the seeding of the 1998 reference code (Knuth's 69069 generator, two 16-bit halves per
// state word) and its integer output.
class ReferenceMt {
public:
  explicit ReferenceMt(uint32_t seed) {
    for (int i = 0; i < kN; ++i) {
      mt_[i] = seed & 0xffff0000u;
      seed = 69069u * seed + 1u;
      mt_[i] |= (seed & 0xffff0000u) >> 16;
      seed = 69069u * seed + 1u;
    }
  }

  uint32_t Next() {
    static const uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
    if (mti_ >= kN) {
      int kk = 0;
      uint32_t y;
      for (; kk < kN - kM; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + kM] ^ (y >> 1) ^ mag01[y & 0x1];
      }
      for (; kk < kN - 1; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + (kM - kN)] ^ (y >> 1) ^ mag01[y & 0x1];
      }
      y = (mt_[kN - 1] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
      mt_[kN - 1] = mt_[kM - 1] ^ (y >> 1) ^ mag01[y & 0x1];
      mti_ = 0;
    }
    uint32_t y = mt_[mti_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }

private:
  static constexpr int kN = 624;
  static constexpr int kM = 397;
  uint32_t mt_[kN];
  int mti_ = kN;
};

std::vector<uint32_t> Outputs(ReferenceMt& mt, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(mt.Next());
  return out;
}

std::vector<uint32_t> Outputs(TRandom& random, int count) {
  std::vector<uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(random.Next());
  return out;
}

// Three blocks and a bit, so that every regeneration path is crossed more than once.
constexpr int kLong = 3 * 624 + 100;

TEST(Random, SeededOutputMatchesTheReferenceGenerator) {
  for (uint32_t seed : {4357u, 0u, 1u, 5489u, 19650218u, 0x80000000u, 0xFFFFFFFFu}) {
    ReferenceMt reference(seed);
    TRandom random;
    random.Seed(seed);
    EXPECT_EQ(Outputs(random, kLong), Outputs(reference, kLong)) << "seed " << seed;
  }
}

// Fixed values for seed 4357, worked out separately from both implementations here. The seeding
// matters: the variant that fills the state with s[i] = 69069 * s[i - 1] starts with 3510405877
// instead, and is not this generator.
TEST(Random, KnownOutputsForSeed4357) {
  const std::vector<uint32_t> first = {2867219139u, 1585203162u, 3113124129u, 2953900839u,
                                       2463794868u};
  const uint32_t output625 = 1044672925u;
  ReferenceMt reference(4357);
  EXPECT_EQ(Outputs(reference, 5), first);
  TRandom seeded;
  seeded.Seed(4357);
  EXPECT_EQ(Outputs(seeded, 5), first);
  TRandom unseeded;
  EXPECT_EQ(unseeded.Next(), output625);
}

TEST(Random, UnseededGeneratorStartsWithTheSecondBlockOfSeed4357) {
  ReferenceMt reference(4357);
  Outputs(reference, 624);
  TRandom random;
  EXPECT_EQ(Outputs(random, kLong), Outputs(reference, kLong));
}

TEST(Random, SeedingAgainRestartsTheSequence) {
  TRandom random;
  random.Seed(77);
  std::vector<uint32_t> first = Outputs(random, 700);
  random.Seed(77);
  EXPECT_EQ(Outputs(random, 700), first);
  // A seeded generator only regenerates once at the end of a block, unlike an unseeded one.
  random.Seed(4357);
  ReferenceMt reference(4357);
  EXPECT_EQ(Outputs(random, 1300), Outputs(reference, 1300));
}

TEST(Random, GenerateSkipsToTheNextBlock) {
  TRandom random;
  random.Seed(4357);
  random.Next();
  random.Generate();
  ReferenceMt reference(4357);
  Outputs(reference, 624);
  EXPECT_EQ(Outputs(random, 10), Outputs(reference, 10));
  // Straight after seeding too: the seed's own block counts as made.
  TRandom fresh;
  fresh.Seed(4357);
  fresh.Generate();
  ReferenceMt second(4357);
  Outputs(second, 624);
  EXPECT_EQ(Outputs(fresh, 10), Outputs(second, 10));
}

}  // namespace
