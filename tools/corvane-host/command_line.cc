/*
 * Turns argv into an Options record, or into a message that says what is wrong with it. One table
 * ties an option to its commands, its setter and its help; the parser and the option lists of the
 * usage text both read it. The command word comes first, because it decides which options are
 * known and whether files are accepted. The arguments are then taken from left to right, and last
 * comes a check of what only the whole line can show. Arguments that are all WAV names skip these
 * steps and mean repair.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace corvane {
namespace {

// The commands an option belongs to, as a set of bits.
enum CommandBit : unsigned {
  // One bit each, so that a table entry can join its commands with | and FindOption can test them
  // with &.
  kForPlay = 1u << 0,
  kForSettings = 1u << 1,
  kForInfo = 1u << 2,
  kForRepair = 1u << 3,
  kForEvery = kForPlay | kForSettings | kForInfo | kForRepair,
};

// Gives 0 for kNone and kHelp, so that FindOption matches no option for them.
unsigned BitOf(Command command) {
  switch (command) {
    case Command::kPlay: return kForPlay;
    case Command::kSettings: return kForSettings;
    case Command::kInfo: return kForInfo;
    case Command::kRepair: return kForRepair;
    case Command::kNone:
    case Command::kHelp: break;
  }
  return 0;
}

// The parts of the usage text that list options, each with the column its help text starts at.
struct Section {
  const char* heading;
  size_t column;
};
// Table entries point at these two objects and SectionText compares the addresses, so a copy of a
// Section would list no options.
constexpr Section kOptions{"Options:\n", 22};
constexpr Section kForTests{"For tests of a plug-in (play):\n", 24};

struct OptionEntry {
  const char* name;
  const char* valueName;  // as the usage text shows the value; nullptr: the option takes none
  // CommandBit values. Under a command whose bit is not set the option is reported as unknown.
  unsigned commands;
  const Section* section;
  // Sets what the option stands for; `value` is nullptr for an option without one. On a bad value returns
  // false and the message.
  bool (*set)(const char* value, Options* options, std::string* error);
  // Lines after the first start at the column of the first.
  const char* help;
};

// Reads a whole decimal number from 0 to `limit`, and leaves `value` alone on failure. The minus
// sign is refused up front because strtoull would accept it and wrap the number around. "12k"
// fails because parsing stops at the 'k', and "0x10" because it stops at the 'x'.
bool ParseUnsigned(const char* text, uint64_t limit, uint64_t* value) {
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  *value = parsed;
  return true;
}

// The field is a template argument, so each field gets a plain function of its own whose address
// fits OptionEntry::set.
template <bool Options::*kFlag>
bool SetFlag(const char*, Options* options, std::string*) {
  options->*kFlag = true;
  return true;
}

// Needs a value that is not null, so a table entry that uses it must have a valueName. An option
// given twice keeps the last value.
template <std::string Options::*kText>
bool SetText(const char* value, Options* options, std::string*) {
  options->*kText = value;
  return true;
}

// 0 is a valid count here, apart from the -1 that stands for never. The 32-bit limit also makes
// the cast to int64_t lossless.
bool SetStopAfterBytes(const char* value, Options* options, std::string* error) {
  uint64_t bytes = 0;
  if (!ParseUnsigned(value, UINT32_MAX, &bytes)) {
    *error = "--stop-after-bytes needs a byte count";
    return false;
  }
  options->stopAfterBytes = static_cast<int64_t>(bytes);
  return true;
}

// Adds instead of replacing: the position in the list decides which file the path is for, so the
// option is repeated once per file.
bool SetPublishAs(const char* value, Options* options, std::string*) {
  options->publishAs.push_back(value);
  return true;
}

// 0 is refused because Options::blockSize uses it for "keep the plug-in's proposal". The upper
// limit, 64 * 1024 * 1024 = 67108864, is repeated as a number in the message and has to change
// with it.
bool SetBlockSize(const char* value, Options* options, std::string* error) {
  uint64_t bytes = 0;
  if (!ParseUnsigned(value, 64u * 1024 * 1024, &bytes) || bytes == 0) {
    *error = "--block-size needs a byte count from 1 to 67108864";
    return false;
  }
  options->blockSize = static_cast<uint32_t>(bytes);
  return true;
}

// In the order the usage text lists them.
constexpr OptionEntry kOptionTable[] = {
    {"--plugin", "PATH", kForEvery, &kOptions, SetText<&Options::pluginPath>,
     "the library to load (default: WaveWriter.dll or WaveWriter.so beside this program)"},
    {"--realtime", nullptr, kForPlay, &kOptions, SetFlag<&Options::realtime>,
     "deliver the audio at its own pace instead of as fast as the plug-in takes it"},
    {"--interactive", nullptr, kForPlay | kForSettings, &kOptions, SetFlag<&Options::interactive>,
     "the plug-in's dialogs are yours to answer (otherwise corvane-host answers the\n"
     "warning with OK and the folder browser with --folder, or cancels it)"},
    {"--folder", "DIR", kForPlay | kForSettings, &kOptions, SetText<&Options::folder>,
     "the folder to pick in the folder browser, checked before the run (a Unix path is\n"
     "translated under wine; any drive the wine prefix maps works)"},
    {"--ignore-settings", nullptr, kForPlay, &kOptions, SetFlag<&Options::ignoreSettings>,
     "run the plug-in with a fresh settings file, not the WaveWriter.ini of the\n"
     "current directory (which names a folder and overrides --folder)"},
    {"--hide-debug", nullptr, kForPlay | kForSettings, &kOptions, SetFlag<&Options::hideDebug>,
     "do not print the plug-in's debug lines (the summary still names the causes)"},
    {"--click", nullptr, kForSettings, &kOptions, SetFlag<&Options::click>,
     "settings: click the directory field once, then close the page"},
    {"--stop-after-bytes", "N", kForPlay, &kForTests, SetStopAfterBytes,
     "stop the run with Close(1) once N audio bytes have been delivered"},
    {"--publish-as", "PATH", kForPlay, &kForTests, SetPublishAs,
     "publish PATH in the information block instead of the next file's own path\n"
     "(once per file, in order)"},
    {"--block-size", "N", kForPlay, &kForTests, SetBlockSize,
     "answer the plug-in's buffer size proposal with N bytes"},
};

// Matches the full name only, so neither "--plug" nor "--folder=DIR" is found. The pointer refers
// to the constant table and stays valid.
const OptionEntry* FindOption(const std::string& name, Command command) {
  for (const OptionEntry& option : kOptionTable) {
    if (name == option.name && (option.commands & BitOf(command)) != 0) return &option;
  }
  return nullptr;
}

std::string Synopsis(const OptionEntry& option) {
  std::string synopsis = option.name;
  if (option.valueName != nullptr) synopsis += std::string(" ") + option.valueName;
  return synopsis;
}

// Builds one list by walking the whole table and keeping the entries of this section. "  --plugin
// PATH" is 15 characters, so with column 22 it gets 7 spaces before its help; "
// --stop-after-bytes N" is 22, so with column 24 it gets 2.
std::string SectionText(const Section& section) {
  std::string text = section.heading;
  for (const OptionEntry& option : kOptionTable) {
    if (option.section != &section) continue;
    const std::string synopsis = "  " + Synopsis(option);
    // A synopsis too long for the column still keeps two spaces before its help.
    text += synopsis + std::string(synopsis.size() + 2 > section.column ? 2 : section.column - synopsis.size(), ' ');
    for (const char* c = option.help; *c != '\0'; ++c) {
      text += *c;
      // Indents the next help line to the column where the first one began.
      if (*c == '\n') text += std::string(section.column, ' ');
    }
    text += '\n';
  }
  return text;
}

// The synopsis lines at the top are written by hand, while the option lists come from the table. A
// new option for play, settings or info therefore needs its table entry and a change here.
std::string MakeUsageText() {
  return "usage:\n"
         "  corvane-host play [--plugin PATH] [--realtime] [--interactive] [--folder DIR]\n"
         "                    [--ignore-settings] [--hide-debug] FILE...\n"
         "  corvane-host settings [--plugin PATH] [--interactive] [--folder DIR] [--click] [--hide-debug]\n"
         "  corvane-host info [--plugin PATH]\n"
         "  corvane-host repair FILE...      (also: corvane-host FILE.wav..., or files dropped on it)\n"
         "\n"
         "Loads an output plug-in the way the Corvane player does and drives it through its operation table.\n"
         "  play      plays the PCM WAV files (8, 16, 24 or 32-bit integer, 1 to 8 channels) as one gapless\n"
         "            playlist, prints one progress line per file, then where each recording went and\n"
         "            what the plug-in failed. Exit status 1 when a track was not recorded whole, the\n"
         "            plug-in showed an error box or a call of it failed.\n"
         "  settings  shows the plug-in's settings page (a window on Windows, the console elsewhere).\n"
         "  info      prints the plug-in's PluginInfo and its operation table (the plug-in runs in a\n"
         "            scratch folder, so its WaveWriter.ini is left nowhere).\n"
         "  repair    mends the header of recordings that a killed player left unfinished.\n" +
         SectionText(kOptions) + SectionText(kForTests);
}

// argv[1]. Returns false with the message for a word that names no command.
bool ParseCommand(const std::string& word, Command* command, std::string* error) {
  struct Name {
    const char* word;
    Command command;
  };
  static constexpr Name kNames[] = {
      {"play", Command::kPlay},     {"settings", Command::kSettings}, {"info", Command::kInfo},
      {"repair", Command::kRepair}, {"help", Command::kHelp},         {"--help", Command::kHelp},
      {"-h", Command::kHelp},
  };
  for (const Name& name : kNames) {
    if (word == name.word) {
      *command = name.command;
      return true;
    }
  }
  *error = "unknown command '" + word + "'";
  return false;
}

// Only files, each a .wav (a bare ".wav" is no file's name): what the Explorer passes for files dropped on the program.
bool AllWavFiles(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The dash test keeps an option-like word such as "-x.wav" from being taken as a file. The
    // length test wants at least one character before ".wav".
    if (argv[i][0] == '-' || std::string(argv[i]).size() < 5 || !EndsWithWav(argv[i])) return false;
  }
  return argc > 1;
}

bool TakesFiles(Command command) { return command == Command::kPlay || command == Command::kRepair; }

// argv[2..]: the options and files of `commandWord`.
bool ParseArguments(int argc, char** argv, const std::string& commandWord, Options* options, std::string* error) {
  // Set by "--", after which even an argument such as "-take.wav" is a file.
  bool endOfOptions = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // The test for an empty argument must come before argument[0] is looked at. An empty argument
    // and a lone "-" count as files.
    if (endOfOptions || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!TakesFiles(options->command)) {
        *error = "'" + commandWord + "' takes no files ('" + argument + "')";
        return false;
      }
      options->files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      endOfOptions = true;
      continue;
    }
    // Depends on options->command, which ParseCommandLine has set by now.
    const OptionEntry* option = FindOption(argument, options->command);
    if (option == nullptr) {
      *error = "unknown option '" + argument + "' for '" + commandWord + "'";
      return false;
    }
    const char* value = nullptr;
    if (option->valueName != nullptr) {
      if (i + 1 >= argc) {
        *error = std::string(option->name) + " needs a value";
        return false;
      }
      // The next argument is taken as it stands, even when it starts with a dash: "--folder
      // --click" names a folder called "--click". The increment keeps the loop from reading it
      // again.
      value = argv[++i];
    }
    if (!option->set(value, options, error)) return false;
  }
  return true;
}

// What the options and files say together.
bool CheckComplete(const std::string& commandWord, const Options& options, std::string* error) {
  if (TakesFiles(options.command) && options.files.empty()) {
    *error = commandWord + " needs at least one FILE";
    return false;
  }
  // Fewer values than files are accepted. This can only be judged at the end, since files may
  // follow the options.
  if (options.publishAs.size() > options.files.size()) {
    *error = "more --publish-as values than files";
    return false;
  }
  return true;
}

}  // namespace

// The length test also keeps size() - 4 from wrapping below zero. Only A to Z are lowered, by
// hand, so the result does not depend on the locale: "TAKE.WAV" passes.
bool EndsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".wav";
}

const char* UsageText() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  static const std::string text = MakeUsageText();
  return text.c_str();
}

// Starts from fresh defaults, so nothing of an earlier parse remains. After a failure `options`
// may be partly filled and only `error` is of use.
bool ParseCommandLine(int argc, char** argv, Options* options, std::string* error, bool* dropped) {
  *options = Options();
  if (dropped != nullptr) *dropped = false;
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  // Tried before the command word, since a dropped file stands where the command would. One other
  // name among them ends this reading: "a.wav notes.txt" is reported as the unknown command
  // 'a.wav'.
  if (AllWavFiles(argc, argv)) {
    options->command = Command::kRepair;
    for (int i = 1; i < argc; ++i) options->files.push_back(argv[i]);
    if (dropped != nullptr) *dropped = true;
    return true;
  }
  const std::string commandWord = argv[1];
  if (!ParseCommand(commandWord, &options->command, error)) return false;
  // Whatever follows a help word is ignored, so it cannot fail on a bad option.
  if (options->command == Command::kHelp) return true;
  return ParseArguments(argc, argv, commandWord, options, error) && CheckComplete(commandWord, *options, error);
}

}  // namespace corvane
