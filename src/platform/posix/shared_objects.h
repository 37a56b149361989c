// Named shared memory and named events, created or opened by name as CreateFileMappingA and CreateEventA do.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

Handle CreateNamedMapping(const char* name, uint32_t byteCount);
void* MapView(Handle mapping);
void UnmapView(void* view);
void CloseMapping(Handle mapping);

Handle CreateNamedEvent(const char* name);
void CloseEvent(Handle event);

}  // namespace ww::platform::posix
