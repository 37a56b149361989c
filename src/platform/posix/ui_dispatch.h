// How the backend reaches the installed UI hook (ui_hook.cc): each call goes to the hook that is installed
// when it starts, and a hook being replaced is not torn down while a call is still inside it.
#pragma once

#include <cstdint>

namespace ww::platform::posix {

// Returns the hook's answer; 0 when no box could be shown.
int32_t AskMessageBox(void* owner, const char* text, const char* caption, uint32_t type);
// Returns what the hook returns; `path` holds `capacity` bytes.
int32_t AskForFolder(void* owner, const char* title, char* path, uint32_t capacity);

}  // namespace ww::platform::posix
