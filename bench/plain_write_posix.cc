#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>
#include <cstring>

#include "plain_write.h"

namespace bench {

bool PlainWriteLoop(const std::string& path, const uint8_t* window, uint64_t windowBytes, uint64_t total,
                    uint32_t block, bool copyFirst, uint32_t leadBytes, double* seconds, std::string* why) {
  std::vector<uint8_t> copy(copyFirst ? block : 0);
  const std::vector<uint8_t> lead(leadBytes);
  const auto start = std::chrono::steady_clock::now();
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) {
    *why = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = leadBytes == 0 || write(file, lead.data(), leadBytes) == static_cast<ssize_t>(leadBytes);
  for (uint64_t done = 0; ok && done < total;) {
    const uint64_t at = done % windowBytes;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>({block, total - done, windowBytes - at}));
    const uint8_t* from = window + at;
    if (copyFirst) from = static_cast<const uint8_t*>(std::memcpy(copy.data(), from, piece));
    const ssize_t put = write(file, from, piece);
    ok = put > 0;
    if (ok) done += static_cast<uint64_t>(put);
  }
  if (!ok) *why = "writing " + path + " failed: " + std::strerror(errno);
  if (close(file) != 0 && ok) {
    *why = "closing " + path + " failed";
    ok = false;
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok;
}

}  // namespace bench
