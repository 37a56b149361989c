// The user of a terminal program: with no hook installed, dialogs are shown on stderr and, when stdin is a
// terminal, answered there. Without a terminal nobody can answer, so each dialog takes its safe way out.
#pragma once

#include <cstdint>

namespace ww::platform::posix {

// Message box. On a terminal: "o" answers OK, "c" Cancel (asked again for anything else); a box with only OK
// takes any line; end of input answers Cancel, or OK for a box that has only OK. Without a terminal the box
// is printed and answered at once: OK when OK is its only button, otherwise Cancel.
int32_t ConsoleMessageBox(void* context, void* owner, const char* text, const char* caption, uint32_t type);
// Folder browser. On a terminal: reads the path of an existing folder (asked again for one that is not a
// folder); an empty line or end of input cancels (returns 0). Without a terminal it is always cancelled.
int32_t ConsoleBrowseForFolder(void* context, void* owner, const char* title, char* path, uint32_t capacity);

}  // namespace ww::platform::posix
