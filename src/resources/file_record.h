// The 428-byte file record of the filter interface: what an archive filter reports about one
// member. All zero for a file on disk; an archive member has a non-empty method text.
#pragma once

#include <cstdint>

struct TFilterFileRecord {
  char method[8];           // archive method text, NUL-padded; all zero: no archive member
  uint32_t position;        // the member's index in the archive
  uint32_t compressedSize;  // stored size (low 32 bits)
  uint32_t size;            // uncompressed size (low 32 bits)
  int32_t timeStamp;        // last-write time, 32-bit seconds since 1970
  char path[200];           // directory part of the member name, NUL-terminated
  char fileName[200];       // file-name part, NUL-terminated
  uint32_t crc;             // CRC-32 of the member
};
static_assert(sizeof(TFilterFileRecord) == 428, "the filter file record is 428 bytes");
