// The row of a column slice: each pixel copied from one of two source rows by its column's
// parity.
#pragma once

#include <cstdint>

// out[c] = odd[c] for odd columns c, even[c] for even ones, for c in [left, right). The three
// pointers address column 0 of their rows (only [left, right) is read or written); out may not
// overlap either source inside that range.
void SelectColumnsByParity(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                           int32_t right);
