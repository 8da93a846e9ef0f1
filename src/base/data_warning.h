// Warnings about damaged data files that are treated as missing (a broken archive, a broken
// picture list): one line naming the file and what is wrong. They go to standard error unless a
// sink is installed (tests install one to see them).
#pragma once

#include <functional>
#include <string>

using TDataWarningSink = std::function<void(const std::string& text)>;

// Installs the sink (an empty function restores standard error); returns the previous one.
TDataWarningSink SetDataWarningSink(TDataWarningSink sink);
void DataWarning(const std::string& text);
