// POSIX: the plug-in's platform layer takes '\' paths and turns them back into '/' ones, so the host hands
// it the absolute path with its separators swapped.
#include <filesystem>
#include <string>
#include <system_error>

#include "host_paths.h"

namespace corvane {

bool RunningUnderWine() { return false; }

std::string HostPath(const std::string& argument) { return argument; }

std::string PluginForm(const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  std::string result = error ? hostPath : absolute.lexically_normal().string();
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

}  // namespace corvane
