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
  bool dropped = false;
  if (!corvane::ParseCommandLine(argc, argv, &options, &error, &dropped)) {
    std::fprintf(stderr, "corvane-host: %s (see corvane-host --help)\n", error.c_str());
    return 2;
  }
  switch (options.command) {
    case corvane::Command::kPlay: return corvane::RunPlay(options);
    case corvane::Command::kSettings: return corvane::RunSettings(options);
    case corvane::Command::kInfo: return corvane::RunInfo(options);
    case corvane::Command::kRepair: {
      std::vector<std::string> files;
      for (const std::string& file : options.files) files.push_back(corvane::HostPath(file));
      const int status = corvane::RunRepair(files);
      // Files dropped on the program in the Explorer open a console that closes with it: the user would
      // never read what became of them.
      if (dropped && corvane::ConsoleOpenedForThisProgram()) corvane::WaitForKeyBeforeClosing();
      return status;
    }
    case corvane::Command::kHelp:
    case corvane::Command::kNone: break;
  }
  std::fputs(corvane::UsageText(), stdout);
  return 0;
}
