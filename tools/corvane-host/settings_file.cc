#include "settings_file.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <fstream>

#include "host_paths.h"

namespace corvane {
namespace {

#if !defined(_WIN32)
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool SameWord(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}
#endif

}  // namespace

std::string ReadTargetDirectory(const std::string& iniPath) {
#if defined(_WIN32)
  // The same call the plug-in reads it with, in the same code page.
  char value[2048] = "";
  GetPrivateProfileStringA(/*lpAppName=*/"WaveWriterOutput", /*lpKeyName=*/"TargetDirectory", /*lpDefault=*/"",
                           /*lpReturnedString=*/value, /*nSize=*/sizeof value, /*lpFileName=*/iniPath.c_str());
  return value;
#else
  std::ifstream in(iniPath, std::ios::binary);
  if (!in) return std::string();
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (!text.empty() && text[0] == '[') {
      const size_t close = text.find(']');
      inSection = close != std::string::npos && SameWord(Trim(text.substr(1, close - 1)), "WaveWriterOutput");
      continue;
    }
    const size_t equals = text.find('=');
    if (!inSection || equals == std::string::npos || !SameWord(Trim(text.substr(0, equals)), "TargetDirectory")) {
      continue;
    }
    std::string value = Trim(text.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::string();
#endif
}

std::string ResolveTargetDirectory(const std::string& directory, const std::string& currentDirectory) {
  const bool absolute = (directory.size() >= 2 && directory[1] == ':') || (!directory.empty() && directory[0] == '\\');
  const std::string hostForm = HostFormOf(directory);
  return absolute ? hostForm : JoinPath(currentDirectory, hostForm);
}

}  // namespace corvane
