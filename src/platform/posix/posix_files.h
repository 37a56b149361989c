// Files for writing, as the WAV writer uses them: created (truncating), written sequentially, rewound,
// measured and closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

Handle CreateFileForWriting(const char* path);
bool WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written);
bool SeekToStart(Handle file);
bool SeekToEnd(Handle file);
bool GetFileSize(Handle file, uint32_t* size);
bool TruncateFile(Handle file, uint32_t length);
bool CloseFile(Handle file);
bool RemoveFile(const char* path);

// write() may take less than asked (a signal, a nearly full disk): this goes on until all `size` bytes went
// or a write fails, and says how many went in `written` (which may be null).
bool WriteAll(int descriptor, const void* data, size_t size, size_t* written);

}  // namespace ww::platform::posix
