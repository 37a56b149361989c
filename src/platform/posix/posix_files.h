// Files for writing, as the WAV writer uses them: created (truncating), written sequentially, rewound,
// measured and closed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

Handle CreateFileForWriting(const char* path);
bool WriteFile(Handle file, const void* data, uint32_t byteCount, uint32_t* written);
bool SeekToStart(Handle file);
bool SeekToEnd(Handle file);
bool GetFileSize(Handle file, uint32_t* size);
bool CloseFile(Handle file);

}  // namespace ww::platform::posix
