// Text for assembled scripts: UTF-8 converted to Shift-JIS and written as assembler escapes, so
// that no trail byte is read as a backslash.
#pragma once

#include <cstdio>
#include <string>

#include "base/sjis.h"

inline std::string EscapedSjis(const std::string& utf8) {
  std::string out;
  char hex[8];
  for (const unsigned char byte : Utf8ToSjisString(utf8)) {
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
  }
  return out;
}
