// The system's error of the last failed call, its text, and the debug output (standard error here, or a
// host's own listener: the way a debug viewer listens on Windows).
#pragma once

#include <cstdint>

extern "C" {

// Takes each debug line instead of standard error, or restores standard error when `line` is null. A host
// that loads the plug-in with dlopen finds it by name, as it finds WaveWriterSetUiHook. Returns only when no
// line is inside the listener it replaces, so its context may go at once; a listener must not install
// another from inside its own call. Exported by the POSIX build only.
__attribute__((visibility("default"))) void WaveWriterSetDebugListener(void (*line)(void* context,
                                                                                  const char* text),
                                                                      void* context);

}  // extern "C"

namespace ww::platform::posix {

uint32_t LastError();
uint32_t DescribeError(uint32_t code, char* text, uint32_t capacity);
void WriteDebugLine(const char* line);

}  // namespace ww::platform::posix
