#include "platform/posix/console_user.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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

// One line of stdin without its line break; false at end of input or on a read error.
bool ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF) return !line->empty() && !std::ferror(stdin);
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void Prompt(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

int32_t AnswerOnTerminal(bool hasCancel) {
  Prompt(hasCancel ? "(o = OK, c = Cancel): " : "(Enter = OK): ");
  std::string line;
  while (ReadLine(&line)) {
    if (!hasCancel) return kIdOk;
    const std::string answer = Trimmed(line);
    if (answer == "o" || answer == "O") return kIdOk;
    if (answer == "c" || answer == "C") return kIdCancel;
    Prompt("(o = OK, c = Cancel): ");
  }
  return hasCancel ? kIdCancel : kIdOk;
}

bool IsFolder(const std::string& nativePath) {
  struct stat status {};
  return ::stat(nativePath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder as the browser gives it: without trailing separators, except the root itself.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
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
  std::string line;
  for (;;) {
    Prompt("Folder (empty = cancel): ");
    if (!ReadLine(&line)) return 0;
    const std::string typed = WithoutTrailingSeparators(Trimmed(line));
    if (typed.empty()) return 0;
    const std::string native = ToNativePath(typed.c_str());
    if (!IsFolder(native)) {
      std::fprintf(stderr, "%s is not a folder.\n", native.c_str());
      continue;
    }
    const std::string chosen = ToPluginPath(native);
    if (path == nullptr || chosen.size() + 1 > capacity) return 0;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 1;
  }
}

}  // namespace ww::platform::posix
