// The three things corvane-host does. Each returns the program's exit code.
#pragma once

#include "command_line.h"

namespace corvane {

int RunPlay(const Options& options);
int RunSettings(const Options& options);
int RunInfo(const Options& options);

// The plug-in library that the options name, as this program opens it.
std::string PluginPathOf(const Options& options);

}  // namespace corvane
