#include "engine/command_ranges.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/thread_host.h"

std::string OutOfRangeName(int32_t command, int32_t value) {
  char text[40];
  std::snprintf(text, sizeof text, "0x%04x: %d", static_cast<unsigned>(command), value);
  return text;
}

bool ScriptIndexInRange(int32_t command, int32_t value, int32_t first, int32_t last) {
  if (value >= first && value <= last) return true;
  if (gEngineHub != nullptr) gEngineHub->ScriptWarning(WarnOutOfRange, OutOfRangeName(command, value));
  return false;
}
