// The shell's folder browser, rooted at the computer's drives, returning only file-system folders.
#pragma once

#include <windows.h>

#include <cstdint>

namespace ww::platform::win32 {

// `owner` when it is a live window, otherwise no owner. The host's window a caller remembers may have been
// destroyed since (a settings dialog that has closed); a dialog owned by a dead window is not shown at all.
HWND LiveOwnerOrNone(HWND owner);

// True and the chosen folder's path in `path` when the user picked a folder with a file-system path that
// fits `capacity` (terminator included); false otherwise, with `path` untouched. An owner that is not a live
// window is replaced by no owner.
bool BrowseForFileSystemFolder(HWND owner, const char* title, char* path, uint32_t capacity);

}  // namespace ww::platform::win32
