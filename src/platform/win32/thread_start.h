// Starts a thread whose message queue exists before its creator learns its id, so that a thread message
// posted right after the start is never lost for lack of a queue.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::win32 {

// CreateThread with `stackSize` and no creation flags. On success `*thread` holds the handle (the caller
// closes it) and `*threadId` the id; on failure neither is touched.
bool StartThreadWithQueue(ThreadRoutine routine, void* argument, uint32_t stackSize, HANDLE* thread,
                          DWORD* threadId);

}  // namespace ww::platform::win32
