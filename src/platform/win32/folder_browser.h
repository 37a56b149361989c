// The shell's folder browser, rooted at the computer's drives, returning only file-system folders.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ww::platform::win32 {

// True and the chosen folder's path in `path` when the user picked a folder with a file-system path that
// fits `capacity` (terminator included); false otherwise, with `path` untouched.
bool BrowseForFileSystemFolder(HWND owner, const char* title, char* path, uint32_t capacity);

}  // namespace ww::platform::win32
