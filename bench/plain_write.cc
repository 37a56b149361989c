/*
 * Times one file's whole life, from creation to close, by sending a caller's window of bytes,
 * repeated as needed, through the system-call helpers built per platform.
 */
#include "plain_write.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace bench {

bool PlainWriteLoop(const std::string& path, const uint8_t* window, uint64_t windowBytes, uint64_t total,
                    uint32_t block, bool copyFirst, uint32_t leadBytes, double* seconds, std::string* why) {
  // Allocated before the clock starts, so the figure leaves it out.
  std::vector<uint8_t> copy(copyFirst ? block : 0);
  const std::vector<uint8_t> lead(leadBytes);
  const auto start = std::chrono::steady_clock::now();
  const intptr_t file = CreatePlainFile(path, why);
  if (file == -1) return false;
  bool ok = leadBytes == 0 || WritePlainFile(file, lead.data(), leadBytes, why);
  for (uint64_t done = 0; ok && done < total;) {
    // Needs windowBytes and block above 0. Pieces also stop at the window's end: a 10-byte window
    // with 4-byte blocks gives 4, 4, 2, then 4 from the start again.
    const uint64_t at = done % windowBytes;
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>({block, total - done, windowBytes - at}));
    const uint8_t* from = window + at;
    if (copyFirst) from = static_cast<const uint8_t*>(std::memcpy(copy.data(), from, piece));
    ok = WritePlainFile(file, from, piece, why);
    done += piece;
  }
  if (!ClosePlainFile(file) && ok) {
    *why = "closing " + path + " failed";
    ok = false;
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok;
}

}  // namespace bench
