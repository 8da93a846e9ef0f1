// Helpers for tests of serialisers: store through an archive into bytes, load from given bytes,
// and expect the damage error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/archive.h"
#include "base/error.h"
#include "base/stream.h"

namespace archive_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes ContentsOf(TMemoryStream& stream) {
  const uint8_t* data = stream.GetBuffer();
  return data == nullptr ? Bytes() : Bytes(data, data + stream.GetSize());
}

// Runs a storing step on a fresh memory stream and returns what it wrote. The step takes the
// archive as a pointer or as a reference.
template <typename Fn>
Bytes Store(Fn&& fn) {
  TMemoryStream stream;
  TArchive archive(&stream, true);
  if constexpr (std::is_invocable_v<Fn&, TArchive&>) {
    fn(archive);
  } else {
    fn(&archive);
  }
  return ContentsOf(stream);
}

// A loading archive over a copy of the given bytes.
class LoadFixture {
 public:
  explicit LoadFixture(Bytes bytes)
      : bytes_(std::move(bytes)),
        stream_(bytes_.data(), static_cast<uint32_t>(bytes_.size()), 0),
        archive_(&stream_, false) {}
  TArchive* archive() { return &archive_; }
  TMemoryStream& stream() { return stream_; }
  uint32_t position() { return stream_.Tell(); }

 private:
  Bytes bytes_;
  TMemoryStream stream_;
  TArchive archive_;
};

// Expects fn to throw TError ErrExchangeCode.
template <typename Fn>
void ExpectDamage(Fn&& fn) {
  try {
    fn();
    ADD_FAILURE() << "no TError was thrown";
  } catch (const TError& e) {
    EXPECT_EQ(e.GetCode(), ErrExchangeCode);
  }
}

}  // namespace archive_bytes
