#include "platform/posix/native_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/posix/code_page.h"

namespace ww::platform::posix {

std::string ToNativePath(const char* pluginPath) {
  std::string path = pluginPath != nullptr ? pluginPath : "";
  // The second byte of a double-byte character may be 0x5C: it stays, as it is no separator.
  for (size_t at = 0; at < path.size(); ++at) {
    if (IsLeadByte(static_cast<uint8_t>(path[at])) && at + 1 < path.size()) {
      ++at;
    } else if (path[at] == '\\') {
      path[at] = '/';
    }
  }
  return path;
}

std::string ToPluginPath(const std::string& nativePath) {
  std::string path = nativePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

uint32_t CurrentDirectory(char* buffer, uint32_t capacity) {
  std::vector<char> native(4096);
  while (::getcwd(native.data(), native.size()) == nullptr) {
    if (errno != ERANGE || native.size() > (size_t{1} << 20)) return 0;
    native.resize(native.size() * 2);
  }
  const std::string directory = ToPluginPath(native.data());
  if (directory.size() + 1 > capacity || buffer == nullptr) return static_cast<uint32_t>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<uint32_t>(directory.size());
}

}  // namespace ww::platform::posix
