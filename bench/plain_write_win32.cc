#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "plain_write.h"

namespace bench {

bool PlainWriteLoop(const std::string& path, const uint8_t* window, uint64_t windowBytes, uint64_t total,
                    uint32_t block, bool copyFirst, uint32_t leadBytes, double* seconds, std::string* why) {
  std::vector<uint8_t> copy(copyFirst ? block : 0);
  const std::vector<uint8_t> lead(leadBytes);
  const auto start = std::chrono::steady_clock::now();
  HANDLE file = CreateFileA(/*lpFileName=*/path.c_str(), /*dwDesiredAccess=*/GENERIC_WRITE, /*dwShareMode=*/0,
                            /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/CREATE_ALWAYS,
                            /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  DWORD leadPut = 0;
  bool ok = leadBytes == 0 || (WriteFile(/*hFile=*/file, /*lpBuffer=*/lead.data(), /*nNumberOfBytesToWrite=*/leadBytes,
                                         /*lpNumberOfBytesWritten=*/&leadPut, /*lpOverlapped=*/nullptr) &&
                               leadPut == leadBytes);
  for (uint64_t done = 0; ok && done < total;) {
    const uint64_t at = done % windowBytes;
    const DWORD piece = static_cast<DWORD>(std::min<uint64_t>({block, total - done, windowBytes - at}));
    const uint8_t* from = window + at;
    if (copyFirst) from = static_cast<const uint8_t*>(std::memcpy(copy.data(), from, piece));
    DWORD put = 0;
    ok = WriteFile(/*hFile=*/file, /*lpBuffer=*/from, /*nNumberOfBytesToWrite=*/piece,
                   /*lpNumberOfBytesWritten=*/&put, /*lpOverlapped=*/nullptr) &&
         put == piece;
    done += put;
  }
  if (!ok) *why = "writing " + path + " failed (error " + std::to_string(GetLastError()) + ")";
  if (!CloseHandle(/*hObject=*/file) && ok) {
    *why = "closing " + path + " failed";
    ok = false;
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok;
}

}  // namespace bench
