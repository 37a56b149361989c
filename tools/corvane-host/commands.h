// The things corvane-host does with a plug-in. Each returns the program's exit code. The fourth command,
// repair, works on recorded files alone (repair_command.h).
#pragma once

#include "command_line.h"

namespace corvane {

int RunPlay(const Options& options);
int RunSettings(const Options& options);
int RunInfo(const Options& options);

// The plug-in library that the options name, as this program opens it.
std::string PluginPathOf(const Options& options);

}  // namespace corvane
