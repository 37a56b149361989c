#include "platform/posix/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/uio.h>
#include <unistd.h>

#include "platform/posix/short_of_memory.h"

namespace ww::platform::posix {
namespace {

// strerror_r comes in two shapes, by C library and feature macros; either way this yields the text.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

// The listener and its context, under one lock that a line holds while the listener takes it: lines are
// rare (one per failure), and a listener only records them.
struct Listener {
  std::mutex lock;
  void (*line)(void* context, const char* text) = nullptr;
  void* context = nullptr;
};

// Never destroyed, and taking no memory: a line may come late in the process, or when memory runs short.
Listener& TheListener() { return Immortal<Listener>(); }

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
  // One write for the line and its end, so that lines of two threads never interleave; a gather write takes
  // the two pieces where they are, so no line, however long, needs memory to be joined to its break.
  const int error = errno;  // a line about a failure must not change the failure's reason
  {
    Listener& listener = TheListener();
    std::lock_guard<std::mutex> hold(listener.lock);
    if (listener.line != nullptr) {
      listener.line(listener.context, line != nullptr ? line : "");
      errno = error;
      return;
    }
  }
  static char lineBreak[] = "\n";
  iovec pieces[2] = {{const_cast<char*>(line != nullptr ? line : ""), line != nullptr ? std::strlen(line) : 0},
                     {lineBreak, 1}};
  iovec* rest = pieces;
  int left = 2;
  while (left > 0) {
    const ssize_t written = ::writev(STDERR_FILENO, rest, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // nowhere else to tell
    // A short write (a full pipe, a signal) goes on from where it stopped.
    size_t done = static_cast<size_t>(written);
    while (left > 0 && done >= rest->iov_len) {
      done -= rest->iov_len;
      ++rest;
      --left;
    }
    if (left > 0) {
      rest->iov_base = static_cast<char*>(rest->iov_base) + done;
      rest->iov_len -= done;
    }
  }
  errno = error;
}

}  // namespace ww::platform::posix

extern "C" void WaveWriterSetDebugListener(void (*line)(void* context, const char* text), void* context) {
  ww::platform::posix::Listener& listener = ww::platform::posix::TheListener();
  std::lock_guard<std::mutex> hold(listener.lock);
  listener.line = line;
  listener.context = context;
}
