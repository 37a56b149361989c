// What the user asked corvane-host to do, read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class Command { kNone, kPlay, kSettings, kInfo, kRepair, kHelp };

struct Options {
  Command command = Command::kNone;
  std::string pluginPath;  // empty: the library beside this program
  bool realtime = false;
  bool interactive = false;
  std::string folder;  // answer for the folder browser; empty: cancel it
  // play: the plug-in runs in a scratch current directory, so no WaveWriter.ini of the user's is read or
  // written.
  bool ignoreSettings = false;
  // play, settings: the plug-in's debug lines are kept for the summary but not printed.
  bool hideDebug = false;
  std::vector<std::string> files;

  // settings: click the directory field once, then close the page.
  bool click = false;

  // For tests of a plug-in.
  // Stops the run with Close(1) once this many audio bytes have been delivered (-1: never).
  int64_t stopAfterBytes = -1;
  // Published in the information block instead of the real paths, one per file in order.
  std::vector<std::string> publishAs;
  // Answer to NegotiateBufferSize (0 keeps the plug-in's proposal).
  uint32_t blockSize = 0;
};

// Parses argv[1..]. On a mistake returns false and a message for the user. Arguments that are all files
// ending in ".wav" (a file dropped on the program) mean `repair`; `dropped` then says so.
bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error, bool* dropped = nullptr);

// True for a name that ends in ".wav", in any case.
bool EndsWithWav(const std::string& name);

// The usage text.
const char* UsageText();

}  // namespace corvane
