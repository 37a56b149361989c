/*
 * Creates, writes and closes the plain file through the Win32 calls, passing the handle between
 * them as a number.
 */
#include <windows.h>

#include "plain_write.h"

namespace bench {

intptr_t CreatePlainFile(const std::string& path, std::string* why) {
  // Share mode 0 keeps others from opening the file until it is closed; CREATE_ALWAYS empties one
  // already there.
  HANDLE file = CreateFileA(/*lpFileName=*/path.c_str(), /*dwDesiredAccess=*/GENERIC_WRITE, /*dwShareMode=*/0,
                            /*lpSecurityAttributes=*/nullptr, /*dwCreationDisposition=*/CREATE_ALWAYS,
                            /*dwFlagsAndAttributes=*/FILE_FLAG_SEQUENTIAL_SCAN, /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  return reinterpret_cast<intptr_t>(file);
}

bool WritePlainFile(intptr_t file, const void* data, uint32_t bytes, std::string* why) {
  DWORD put = 0;
  // One call must take everything: if 4096 bytes are asked for and 1000 written, this fails rather
  // than writing the remaining 3096.
  if (WriteFile(/*hFile=*/reinterpret_cast<HANDLE>(file), /*lpBuffer=*/data, /*nNumberOfBytesToWrite=*/bytes,
                /*lpNumberOfBytesWritten=*/&put, /*lpOverlapped=*/nullptr) &&
      put == bytes) {
    return true;
  }
  *why = "a write failed (error " + std::to_string(GetLastError()) + ")";
  return false;
}

bool ClosePlainFile(intptr_t file) { return CloseHandle(/*hObject=*/reinterpret_cast<HANDLE>(file)) != FALSE; }

}  // namespace bench
