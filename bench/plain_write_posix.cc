#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plain_write.h"

namespace bench {

intptr_t CreatePlainFile(const std::string& path, std::string* why) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) *why = "cannot create " + path + ": " + std::strerror(errno);
  return file;
}

bool WritePlainFile(intptr_t file, const void* data, uint32_t bytes, std::string* why) {
  // A short write is finished off, as a write loop on a real disk has to.
  for (uint32_t done = 0; done < bytes;) {
    const ssize_t put = write(static_cast<int>(file), static_cast<const uint8_t*>(data) + done, bytes - done);
    if (put <= 0) {
      *why = std::string("a write failed: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<uint32_t>(put);
  }
  return true;
}

bool ClosePlainFile(intptr_t file) { return close(static_cast<int>(file)) == 0; }

}  // namespace bench
