// The POSIX stand-in has no windows: message boxes and the folder browser go to a replaceable hook. Tests
// install one that records each call and answers it as scripted; without a hook, the console plays the user.
// The hook is a plain C interface so that a host which loads the plug-in with dlopen can install its own.
#pragma once

#include <cstdint>

extern "C" {

struct WaveWriterUiHook {
  // Answers a message box: returns 1 (OK), 2 (Cancel) or 0 (no box shown).
  int32_t (*messageBox)(void* context, void* owner, const char* text, const char* caption, uint32_t type);
  // Answers the folder browser: returns 1 and writes the chosen path ('\' separators, terminated, at most
  // `capacity` bytes) into `path`, or returns 0 on cancel.
  int32_t (*browseForFolder)(void* context, void* owner, const char* title, char* path, uint32_t capacity);
  void* context;
};

// Installs `hook` (copied), or restores the console when it is null. Exported by the POSIX build only.
__attribute__((visibility("default"))) void WaveWriterSetUiHook(const WaveWriterUiHook* hook);

}  // extern "C"

// How the backend reaches the installed hook: each call goes to the hook that is installed when it starts,
// and a hook being replaced is not torn down while a call is still inside it.
namespace ww::platform::posix {

// Returns the hook's answer; 0 when no box could be shown.
int32_t AskMessageBox(void* owner, const char* text, const char* caption, uint32_t type);
// Returns what the hook returns; `path` holds `capacity` bytes.
int32_t AskForFolder(void* owner, const char* title, char* path, uint32_t capacity);

}  // namespace ww::platform::posix
