// Paths as the player hands them around: the form this program opens, and the absolute '\' form that goes
// into the information block and the folder browser's answer.
#pragma once

#include <string>

namespace corvane {

// The path as this program opens it. Under wine a Unix path (one that starts with '/') is turned into the
// DOS path that wine itself would use for it; anywhere else the argument is kept as it is.
std::string HostPath(const std::string& argument);

// The absolute path with '\' separators, as a Windows player publishes it and as the plug-in expects it.
std::string PluginForm(const std::string& hostPath);

// True when this Windows program runs under wine (whose folder browser reaches folders on C: only).
bool RunningUnderWine();

}  // namespace corvane
