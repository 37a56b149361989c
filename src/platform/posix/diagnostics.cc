#include "platform/posix/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace ww::platform::posix {
namespace {

// strerror_r comes in two shapes, by C library and feature macros; either way this yields the text.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

uint32_t LastError() { return static_cast<uint32_t>(errno); }

uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity) {
  if (text == nullptr || capacity == 0) return 0;
  char buffer[256];
  buffer[0] = '\0';
  const char* found = TextOf(::strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
  if (found == nullptr) found = "";
  const size_t length = std::min<size_t>(std::strlen(found), capacity - 1);
  std::memcpy(text, found, length);
  text[length] = '\0';
  return static_cast<uint32_t>(length);
}

void WriteDebugLine(const char* line) {
  // One write for the line and its end, so that lines of two threads never interleave.
  const std::string whole = std::string(line != nullptr ? line : "") + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ww::platform::posix
