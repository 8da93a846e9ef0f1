// The row of a column slice: each pixel copied from one of two source rows by its column's
// parity.
#pragma once

#include <cstdint>

// out[c] = (odd[c] for odd columns c, even[c] for even ones) | set, for c in [left, right). The three
// pointers address column 0 of their rows (only [left, right) is read or written); out may not
// overlap either source inside that range. With the widest vector unit the processor has.
void SelectColumnsByParity(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                           int32_t right, uint32_t set);

// The same through one unit: 0 plain, 1 SSE2, 2 AVX2 (each falls back to the narrower ones for
// the pixels it leaves, and to the widest the processor has when asked for more). For tests.
void SelectColumnsByParityAt(int32_t unit, uint32_t* out, const uint32_t* even,
                             const uint32_t* odd, int32_t left, int32_t right, uint32_t set);

// out[c] = (odd[c >> 1] for odd columns c, even[c >> 1] for even ones) | set, for c in
// [left, right): the row of a column slice from half rows that hold only the pixels of one column
// parity (even[j] is column 2j's pixel, odd[j] column 2j + 1's). The three pointers address
// column 0 of their rows (only what [left, right) needs is read or written); out may not overlap
// either source. With the widest vector unit the processor has.
void InterleaveColumns(uint32_t* out, const uint32_t* even, const uint32_t* odd, int32_t left,
                       int32_t right, uint32_t set);

// The same through one unit, as SelectColumnsByParityAt. For tests.
void InterleaveColumnsAt(int32_t unit, uint32_t* out, const uint32_t* even, const uint32_t* odd,
                         int32_t left, int32_t right, uint32_t set);
