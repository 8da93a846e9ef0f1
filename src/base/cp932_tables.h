// The constant code page 932 tables behind the Shift-JIS <-> UTF-16 conversions. The data is
// generated (src/base/cp932_tables.cpp, by tools/cp932gen/cp932gen.py).
#pragma once

#include <cstdint>

// One double-byte Shift-JIS code and the UTF-16 unit it stands for.
struct Cp932Pair {
  uint16_t sjis;
  uint16_t utf16;
};

// Marks a byte of kCp932SingleByte that is no single-byte character.
inline constexpr uint16_t kCp932NoMapping = 0xFFFF;

// UTF-16 unit of each byte taken as a single-byte character: 0x00..0x7F themselves, 0x80 '?',
// 0xA1..0xDF the half-width katakana U+FF61..U+FF9F, every other byte kCp932NoMapping.
extern const uint16_t kCp932SingleByte[256];

// Every double-byte code of code page 932 outside the user-defined area (lead bytes
// 0xF0..0xF9), sorted by ascending Shift-JIS code.
inline constexpr int kCp932PairCount = 7724;
extern const Cp932Pair kCp932Pairs[kCp932PairCount];
