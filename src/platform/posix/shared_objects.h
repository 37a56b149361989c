// Named shared memory and named events, created or opened by name as CreateFileMappingA and CreateEventA do.
//
// Windows keeps such names apart per session; POSIX shared memory has one name space for the whole machine.
// So every name lives in a namespace: the object for `name` in namespace `space` is "/" + space + "." + name,
// or the plain "/" + name for an empty (or null) space. Two runs of the tests on one machine each set their
// own, and so never open each other's information block; the host and the plug-in it loads read the same
// variable in one process, and so always meet.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

// The namespace of this process's named objects: the environment variable WW_OBJECT_NAMESPACE, read once on
// first use (the host and the plug-in must not see it change under them); empty when it is unset.
const char* ObjectNamespace();

Handle CreateNamedMapping(const char* space, const char* name, uint32_t byteCount);
void* MapView(Handle mapping);
void UnmapView(void* view);
void CloseMapping(Handle mapping);

Handle CreateNamedEvent(const char* space, const char* name);
void CloseEvent(Handle event);

}  // namespace ww::platform::posix
