// The encoder of the order-2 context-prediction blocks.
//
// In this format the match a position may start is fixed by the data alone: every position is
// recorded under its two-byte context whatever the parse, so the candidate at position j is the
// last earlier position with j's context, and the longest match there is the common length of
// the bytes from the candidate and from j. The parse only chooses where runs of literals end and
// how long each match is.
// - The greedy parse takes the candidate's match whenever its first byte is right, as long as it
//   goes; otherwise the byte becomes a literal.
// - The optimal parse looks for the fewest coded bits over all parses (literals at 8 bits, the
//   number codes of runs and matches), by dynamic programming over the positions. Since the
//   candidates do not depend on the parse, its only freedom is to end a match early where
//   another one starting inside it goes further, or to leave a short match as literals; on
//   typical data it is 0.2-0.7 % smaller than the greedy parse with as many runs and matches.
#include <algorithm>
#include <cstring>

#include "packer/packer.h"

namespace packer {
namespace {

constexpr uint32_t kWorkBytes = 0x40020;  // the reader's work buffer
constexpr uint32_t kUnset = 0xFFFFFFFFu;

class BitWriter {
 public:
  // The number code: 1 for 0; else as many zeros as v has bits, then the bits of v.
  void Number(uint32_t v) {
    if (v == 0) {
      Put(1, 1);
      return;
    }
    const int width = 32 - __builtin_clz(v);
    Put(0, width);
    Put(v, width);
  }
  std::vector<uint8_t> Finish() {
    if (count_ != 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    count_ = 0;
    acc_ = 0;
    return std::move(bytes_);
  }

 private:
  // The low `width` bits of v (width <= 32), most significant first.
  void Put(uint32_t v, int width) {
    acc_ = (acc_ << width) | v;
    count_ += width;
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }

  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;  // the low count_ bits are still to be written
  int count_ = 0;
};

// Bits of the number code of v.
inline uint32_t NumberBits(uint32_t v) {
  return v == 0 ? 1 : 2 * static_cast<uint32_t>(32 - __builtin_clz(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void AppendRaw(std::vector<uint8_t>& out, const uint8_t* data, uint32_t n) {
  out.insert(out.end(), {'V', 'X', 'A', '0'});
  Put32(out, n);
  out.insert(out.end(), data, data + n);
}

// One step of a parse: a run of literals, then a match of `match` bytes (0: the block ends
// after the run).
struct Step {
  uint32_t run;
  uint32_t match;
};

// The work space of one block, kept from block to block.
struct Scratch {
  std::vector<uint32_t> table;
  std::vector<uint32_t> candidate;
  std::vector<uint32_t> longest;
  struct Node {
    uint32_t a;          // A[q] (below)
    uint32_t b;          // B[q]
    uint32_t matchFrom;  // where the match ending at q starts, for A[q]
    uint32_t runFrom;    // where the run ending at q starts, for B[q]
  };
  std::vector<Node> nodes;
  std::vector<uint8_t> literals;
};

// The candidate of every position: the last earlier position recorded under the same context
// (kUnset when there is none), as the decoder's table holds it.
void Candidates(const uint8_t* data, uint32_t n, Scratch& scratch) {
  scratch.table.assign(65536, kUnset);
  scratch.candidate.resize(n);
  uint32_t* const table = scratch.table.data();
  uint32_t* const candidate = scratch.candidate.data();
  uint32_t c = 0;
  for (uint32_t j = 0; j < n; ++j) {
    candidate[j] = table[c];
    table[c] = j;
    c = ((c << 8) | data[j]) & 0xFFFF;
  }
}

std::vector<Step> GreedyParse(const uint8_t* data, uint32_t n, const uint32_t* candidate) {
  std::vector<Step> steps;
  uint32_t j = 0;
  uint32_t pending = 0;  // literals since the last match
  while (j < n) {
    const uint32_t p = candidate[j];
    if (p != kUnset && data[p] == data[j]) {
      uint32_t length = 1;
      while (j + length < n && data[p + length] == data[j + length]) ++length;
      steps.push_back({pending, length});
      pending = 0;
      j += length;
    } else {
      ++pending;
      ++j;
    }
  }
  if (pending > 0) steps.push_back({pending, 0});
  return steps;
}

// The longest match at every position. Where the candidate of j + 1 is the one of j moved on by
// a byte, the match there is the one at j less a byte, so the bytes are compared afresh only
// where the candidates jump. Afresh, a block compares at most 64 bytes per position in all;
// past that, fresh comparisons stop after 64 bytes and the lengths that follow from such a cut
// one grow by a byte at a time while the bytes agree. (A cut length is shorter than the longest
// match, never longer, so the parse stays valid.)
void MatchLengths(const uint8_t* data, uint32_t n, Scratch& scratch) {
  constexpr uint32_t kCutAfter = 64;
  const uint32_t* const candidate = scratch.candidate.data();
  scratch.longest.resize(n);
  uint32_t* const length = scratch.longest.data();
  uint64_t budget = uint64_t{kCutAfter} * n;
  bool cut = false;  // length[j - 1] stopped at the limit, not at a difference or the end
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t p = candidate[j];
    if (p == kUnset) {
      length[j] = 0;
      cut = false;
      continue;
    }
    const uint32_t room = n - j;
    uint32_t m;
    if (j > 0 && length[j - 1] > 0 && candidate[j - 1] + 1 == p) {
      m = length[j - 1] - 1;
      if (cut) {
        if (m < room && data[p + m] == data[j + m]) {
          ++m;
        } else {
          cut = false;
        }
      }
    } else {
      const uint32_t limit = budget >= room ? room : std::min(room, kCutAfter);
      m = 0;
      while (m + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, data + p + m, 8);
        std::memcpy(&y, data + j + m, 8);
        if (x != y) break;
        m += 8;
      }
      while (m < limit && data[p + m] == data[j + m]) ++m;
      budget -= std::min<uint64_t>(budget, m);
      cut = m == limit && limit < room;
    }
    length[j] = m;
  }
}

// Matches up to this long are tried at every length; longer ones at the lengths where the
// number code grows (2^k) and at their longest.
constexpr uint32_t kEveryLength = 16;

// The parse with the fewest bits, by dynamic programming over the positions. States: A[q], the
// cheapest coding of the first q bytes that ends with a match (or q = 0), so a run comes next;
// B[q], one that ends with a run, so a match (or the block's end) comes next:
//   A[q] = min over matches s..q (q - s <= longest[s]) of B[s] + bits(q - s - 1)
//   B[q] = min(A[q] + bits(0), B[q - 1] with its run one literal longer)
// The second rule extends only the best run into q - 1 rather than taking the minimum over
// every run length, whose code grows with the length: on the benchmark's data the exact minimum
// (a sliding window per code length) gave the same size to within 0.01 % at half the speed.
std::vector<Step> OptimalParse(const uint8_t* data, uint32_t n, Scratch& scratch) {
  MatchLengths(data, n, scratch);
  const uint32_t* const longest = scratch.longest.data();
  constexpr uint32_t kInf = 0xFFFFFFFFu;
  scratch.nodes.assign(n + 1, Scratch::Node{kInf, kInf, 0, 0});
  Scratch::Node* const node = scratch.nodes.data();
  node[0].a = 0;
  uint32_t lastB = kInf;  // B[q - 1] and where its run starts, kept out of memory
  uint32_t lastFrom = 0;
  for (uint32_t q = 0; q <= n; ++q) {
    // B[q]: a run of 0 after A[q], or the run into q - 1 one longer.
    uint32_t best = node[q].a == kInf ? kInf : node[q].a + 1;
    uint32_t bestFrom = q;
    if (lastB != kInf) {
      const uint32_t r = q - 1 - lastFrom;
      const uint32_t cost = lastB + 8 + NumberBits(r + 1) - NumberBits(r);
      if (cost < best) {
        best = cost;
        bestFrom = lastFrom;
      }
    }
    node[q].b = best;
    node[q].runFrom = bestFrom;
    lastB = best;
    lastFrom = bestFrom;
    if (q == n || best == kInf) continue;
    // Matches from q.
    const uint32_t m = longest[q];
    const auto relax = [&](uint32_t length) {
      const uint32_t cost = best + NumberBits(length - 1);
      if (cost < node[q + length].a) {
        node[q + length].a = cost;
        node[q + length].matchFrom = q;
      }
    };
    const uint32_t every = std::min(m, kEveryLength);
    for (uint32_t length = 1; length <= every; ++length) relax(length);
    for (uint32_t length = 2 * kEveryLength; length < m; length *= 2) relax(length);
    if (m > kEveryLength) relax(m);
  }
  // Back from the cheaper end.
  std::vector<Step> steps;
  uint32_t q = n;
  bool inMatch = node[n].a <= node[n].b;
  uint32_t match = 0;
  while (q > 0 || !inMatch) {
    if (inMatch) {
      const uint32_t s = node[q].matchFrom;
      match = q - s;
      q = s;
      inMatch = false;
    } else {
      const uint32_t p = node[q].runFrom;
      steps.push_back({q - p, match});
      match = 0;
      q = p;
      inMatch = true;
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::vector<uint8_t> EncodeWith(const uint8_t* data, uint32_t n, Parse parse, Scratch& scratch) {
  if (n == 0 || n > kBlockBytes) return {};
  Candidates(data, n, scratch);
  const std::vector<Step> steps = parse == Parse::Greedy ? GreedyParse(data, n, scratch.candidate.data())
                                                         : OptimalParse(data, n, scratch);
  std::vector<uint8_t>& literals = scratch.literals;
  literals.clear();
  BitWriter bits;
  uint32_t j = 0;
  for (const Step& step : steps) {
    literals.insert(literals.end(), data + j, data + j + step.run);
    bits.Number(step.run);
    j += step.run;
    if (step.match > 0) {
      bits.Number(step.match - 1);
      j += step.match;
    }
  }
  const std::vector<uint8_t> stream = bits.Finish();
  if (24 + uint64_t{literals.size()} + stream.size() > kWorkBytes) return {};
  std::vector<uint8_t> block;
  block.reserve(24 + literals.size() + stream.size());
  block.insert(block.end(), {'V', 'X', 'A', '1'});
  Put32(block, n);
  Put32(block, 0);
  Put32(block, static_cast<uint32_t>(literals.size()));
  Put32(block, static_cast<uint32_t>(literals.size()));
  Put32(block, static_cast<uint32_t>(stream.size()));
  block.insert(block.end(), literals.begin(), literals.end());
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

}  // namespace

std::vector<uint8_t> EncodeCompressedBlock(const uint8_t* data, uint32_t n, Parse parse) {
  Scratch scratch;
  return EncodeWith(data, n, parse, scratch);
}

std::vector<uint8_t> EncodeBlocks(const uint8_t* data, size_t size, BlockKind kind,
                                  uint32_t blockBytes, Parse parse) {
  if (blockBytes == 0 || blockBytes > kBlockBytes) blockBytes = kBlockBytes;
  std::vector<uint8_t> out;
  Scratch scratch;
  for (size_t at = 0; at < size;) {
    const auto n = static_cast<uint32_t>(size - at < blockBytes ? size - at : blockBytes);
    if (kind == BlockKind::Raw) {
      AppendRaw(out, data + at, n);
    } else {
      std::vector<uint8_t> block = EncodeWith(data + at, n, parse, scratch);
      if (block.empty() || (kind == BlockKind::Best && block.size() >= uint64_t{n} + 8)) {
        AppendRaw(out, data + at, n);
      } else {
        out.insert(out.end(), block.begin(), block.end());
      }
    }
    at += n;
  }
  return out;
}

}  // namespace packer
