// Numbers a script gives as an index (a thread, a save slot, a button, a panel...) are checked
// against their range before anything uses them: a number outside it makes the command do
// nothing, and a script warning (WarnOutOfRange) names the command and the number.
#pragma once

#include <cstdint>
#include <string>

// Whether first <= value <= last. When not, the hub's script warning gets OutOfRangeName.
bool ScriptIndexInRange(int32_t command, int32_t value, int32_t first, int32_t last);
// The warning's name: the command number and the value, "0x1703: 300".
std::string OutOfRangeName(int32_t command, int32_t value);
