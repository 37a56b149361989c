#include "platform/posix/console_user.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/posix/text.h"

namespace ww::platform::posix {
namespace {

// Two threads may show dialogs at once; their questions and answers must not interleave.
std::mutex& ConsoleLock() {
  static std::mutex lock;
  return lock;
}

bool HasTerminal() { return ::isatty(STDIN_FILENO) == 1; }

enum class ReadLineResult { kLine, kTooLong, kEnd };

// One line of stdin without its line break, into `line` (kPathRoom bytes: no answer asked for here is
// longer than a path, and so the console needs no heap memory). A longer line is read to its end and
// reported as too long; end of input or a read error before anything was typed ends the answers.
ReadLineResult ReadLine(char* line) {
  size_t length = 0;
  bool tooLong = false;
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF) {
      if ((length == 0 && !tooLong) || std::ferror(stdin)) return ReadLineResult::kEnd;
      break;
    }
    if (c == '\n') break;
    if (length + 1 < kPathRoom) {
      line[length++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  return tooLong ? ReadLineResult::kTooLong : ReadLineResult::kLine;
}

void Prompt(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

int32_t AnswerOnTerminal(bool hasCancel) {
  Prompt(hasCancel ? "(o = OK, c = Cancel): " : "(Enter = OK): ");
  char line[kPathRoom];
  for (ReadLineResult read = ReadLine(line); read != ReadLineResult::kEnd; read = ReadLine(line)) {
    if (!hasCancel) return kIdOk;
    const char* const answer = TrimInPlace(line);
    if (read == ReadLineResult::kLine && (std::strcmp(answer, "o") == 0 || std::strcmp(answer, "O") == 0)) {
      return kIdOk;
    }
    if (read == ReadLineResult::kLine && (std::strcmp(answer, "c") == 0 || std::strcmp(answer, "C") == 0)) {
      return kIdCancel;
    }
    Prompt("(o = OK, c = Cancel): ");
  }
  return hasCancel ? kIdCancel : kIdOk;
}

bool IsFolder(const char* nativePath) {
  struct stat status {};
  return ::stat(nativePath, &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder as the browser gives it: without trailing separators, except the root itself.
void DropTrailingSeparators(char* path) {
  size_t length = std::strlen(path);
  while (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) --length;
  path[length] = '\0';
}

}  // namespace

int32_t ConsoleMessageBox(void* /*context*/, void* /*owner*/, const char* text, const char* caption,
                          uint32_t type) {
  std::lock_guard<std::mutex> hold(ConsoleLock());
  const bool hasCancel = (type & 0xF) == kMbOkCancel;
  std::fprintf(stderr, "\n[%s]\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  if (HasTerminal()) return AnswerOnTerminal(hasCancel);
  Prompt(hasCancel ? "(no terminal to answer: Cancel)\n" : "(no terminal to answer: OK)\n");
  return hasCancel ? kIdCancel : kIdOk;
}

int32_t ConsoleBrowseForFolder(void* /*context*/, void* /*owner*/, const char* title, char* path,
                               uint32_t capacity) {
  std::lock_guard<std::mutex> hold(ConsoleLock());
  std::fprintf(stderr, "\n%s\n", title != nullptr ? title : "");
  if (!HasTerminal()) {
    Prompt("(no terminal to answer: cancelled)\n");
    return 0;
  }
  char line[kPathRoom];
  for (;;) {
    Prompt("Folder (empty = cancel): ");
    const ReadLineResult read = ReadLine(line);
    if (read == ReadLineResult::kEnd) return 0;
    if (read == ReadLineResult::kTooLong) {
      Prompt("That is longer than any folder's path.\n");
      continue;
    }
    char* const typed = TrimInPlace(line);
    DropTrailingSeparators(typed);
    if (*typed == '\0') return 0;
    const NativePath native(typed);  // it fits: it came in a buffer of the same room
    if (!IsFolder(native.c_str())) {
      std::fprintf(stderr, "%s is not a folder.\n", native.c_str());
      continue;
    }
    // The plug-in's form of the folder is what was typed with every separator a '\\'.
    ToPluginPath(typed);
    const size_t length = std::strlen(typed);
    if (path == nullptr || length + 1 > capacity) return 0;
    std::memcpy(path, typed, length + 1);
    return 1;
  }
}

}  // namespace ww::platform::posix
