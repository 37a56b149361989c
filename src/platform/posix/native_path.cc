#include "platform/posix/native_path.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/posix/code_page.h"

namespace ww::platform::posix {

NativePath::NativePath(const char* pluginPath) {
  const char* const from = pluginPath != nullptr ? pluginPath : "";
  const size_t length = std::strlen(from);
  if (length + 1 > sizeof text_) {
    text_[0] = '\0';
    ok_ = false;
    errno = ENAMETOOLONG;
    return;
  }
  std::memcpy(text_, from, length + 1);
  // The second byte of a double-byte character may be 0x5C: it stays, as it is no separator.
  for (size_t at = 0; at < length; ++at) {
    if (IsLeadByte(static_cast<uint8_t>(text_[at])) && at + 1 < length) {
      ++at;
    } else if (text_[at] == '\\') {
      text_[at] = '/';
    }
  }
}

void ToPluginPath(char* path) {
  for (char* at = path; *at != '\0'; ++at) {
    if (*at == '/') *at = '\\';
  }
}

uint32_t CurrentDirectory(char* buffer, uint32_t capacity) {
  // A directory deeper than the room could not start any path above this layer either; getcwd's ERANGE
  // says so.
  char directory[kPathRoom];
  if (::getcwd(directory, sizeof directory) == nullptr) return 0;
  ToPluginPath(directory);
  const size_t length = std::strlen(directory);
  if (length + 1 > capacity || buffer == nullptr) return static_cast<uint32_t>(length + 1);
  std::memcpy(buffer, directory, length + 1);
  return static_cast<uint32_t>(length);
}

}  // namespace ww::platform::posix
