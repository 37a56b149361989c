// corvane-host: a stand-in for the Corvane player that loads an output plug-in the way the player does and
// plays real audio through it. See `corvane-host help`.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "host_paths.h"
#include "repair_command.h"

int main(int argc, char** argv) {
  corvane::Options options;
  std::string error;
  if (!corvane::ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "corvane-host: %s\n\n%s", error.c_str(), corvane::UsageText());
    return 2;
  }
  switch (options.command) {
    case corvane::Command::kPlay: return corvane::RunPlay(options);
    case corvane::Command::kSettings: return corvane::RunSettings(options);
    case corvane::Command::kInfo: return corvane::RunInfo(options);
    case corvane::Command::kRepair: {
      std::vector<std::string> files;
      for (const std::string& file : options.files) files.push_back(corvane::HostPath(file));
      return corvane::RunRepair(files);
    }
    case corvane::Command::kHelp:
    case corvane::Command::kNone: break;
  }
  std::fputs(corvane::UsageText(), stdout);
  return 0;
}
