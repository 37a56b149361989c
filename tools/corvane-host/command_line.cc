#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

bool ParseUnsigned(const char* text, uint64_t limit, uint64_t* value) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  *value = parsed;
  return true;
}

}  // namespace

const char* UsageText() {
  return "usage:\n"
         "  corvane-host play [--plugin PATH] [--realtime] [--interactive] [--folder DIR] FILE...\n"
         "  corvane-host settings [--plugin PATH] [--interactive] [--folder DIR] [--click]\n"
         "  corvane-host info [--plugin PATH]\n"
         "  corvane-host repair FILE...\n"
         "\n"
         "Loads an output plug-in the way the Corvane player does and drives it through its operation table.\n"
         "  play      plays the PCM WAV files (8, 16, 24 or 32-bit integer, 1 to 8 channels) as one gapless\n"
         "            playlist and prints one progress line per file.\n"
         "  settings  shows the plug-in's settings page (a window on Windows, the console elsewhere).\n"
         "  info      prints the plug-in's PluginInfo and its operation table.\n"
         "  repair    mends the header of recordings that a killed player left unfinished.\n"
         "Options:\n"
         "  --plugin PATH   the library to load (default: WaveWriter.dll or WaveWriter.so beside this program)\n"
         "  --realtime      deliver the audio at its own pace instead of as fast as the plug-in takes it\n"
         "  --interactive   the plug-in's dialogs are yours to answer (otherwise corvane-host answers the\n"
         "                  warning with OK and the folder browser with --folder, or cancels it)\n"
         "  --folder DIR    the folder to pick in the folder browser (under wine: a folder on C:, or a Unix\n"
         "                  path below the prefix's drive_c, which is translated)\n"
         "  --click         settings: click the directory field once, then close the page\n"
         "For tests of a plug-in (play):\n"
         "  --stop-after-bytes N  stop the run with Close(1) once N audio bytes have been delivered\n"
         "  --publish-as PATH     publish PATH in the information block instead of the next file's own path\n"
         "                        (once per file, in order)\n"
         "  --block-size N        answer the plug-in's buffer size proposal with N bytes\n";
}

bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error) {
  *options = Options();
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string command = argv[1];
  if (command == "play") {
    options->command = Command::kPlay;
  } else if (command == "settings") {
    options->command = Command::kSettings;
  } else if (command == "info") {
    options->command = Command::kInfo;
  } else if (command == "repair") {
    options->command = Command::kRepair;
  } else if (command == "help" || command == "--help" || command == "-h") {
    options->command = Command::kHelp;
    return true;
  } else {
    *error = "unknown command '" + command + "'";
    return false;
  }

  const bool play = options->command == Command::kPlay;
  const bool takesFiles = play || options->command == Command::kRepair;
  const bool settings = options->command == Command::kSettings;
  bool endOfOptions = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (endOfOptions || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!takesFiles) {
        *error = "'" + command + "' takes no files ('" + argument + "')";
        return false;
      }
      options->files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      endOfOptions = true;
    } else if (argument == "--plugin") {
      const char* text = value("--plugin");
      if (text == nullptr) return false;
      options->pluginPath = text;
    } else if (argument == "--realtime" && play) {
      options->realtime = true;
    } else if (argument == "--interactive" && (play || settings)) {
      options->interactive = true;
    } else if (argument == "--folder" && (play || settings)) {
      const char* text = value("--folder");
      if (text == nullptr) return false;
      options->folder = text;
    } else if (argument == "--click" && settings) {
      options->click = true;
    } else if (argument == "--stop-after-bytes" && play) {
      const char* text = value("--stop-after-bytes");
      uint64_t bytes = 0;
      if (text == nullptr) return false;
      if (!ParseUnsigned(text, UINT32_MAX, &bytes)) {
        *error = "--stop-after-bytes needs a byte count";
        return false;
      }
      options->stopAfterBytes = static_cast<int64_t>(bytes);
    } else if (argument == "--publish-as" && play) {
      const char* text = value("--publish-as");
      if (text == nullptr) return false;
      options->publishAs.push_back(text);
    } else if (argument == "--block-size" && play) {
      const char* text = value("--block-size");
      uint64_t bytes = 0;
      if (text == nullptr) return false;
      if (!ParseUnsigned(text, 64u * 1024 * 1024, &bytes) || bytes == 0) {
        *error = "--block-size needs a byte count from 1 to 67108864";
        return false;
      }
      options->blockSize = static_cast<uint32_t>(bytes);
    } else {
      *error = "unknown option '" + argument + "' for '" + command + "'";
      return false;
    }
  }
  if (takesFiles && options->files.empty()) {
    *error = command + " needs at least one FILE";
    return false;
  }
  if (options->publishAs.size() > options->files.size()) {
    *error = "more --publish-as values than files";
    return false;
  }
  return true;
}

}  // namespace corvane
